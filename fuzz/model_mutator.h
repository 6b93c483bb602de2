// Damages a task model one record at a time, and keeps the lengths of the records around it true. Blind changes to the
// bytes seldom get past those.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vrn::fuzz {

using ByteMutator = std::function<void(std::string& bytes)>;

// Nothing if the bytes are not framed as a model.
std::optional<std::string> mutateModel(std::string_view model, uint32_t seed, const ByteMutator& mutateBytes);

}  // namespace vrn::fuzz
