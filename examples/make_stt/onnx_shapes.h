// The shapes that an ONNX model file declares for its graph's inputs and outputs, read from the file's protocol-buffer
// form without a runtime.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrn {

// The dimensions of the named input or output; a symbolic one is -1. Nothing when the name is not there or the bytes
// are not a model.
std::optional<std::vector<int64_t>> onnxValueShape(std::string_view model, std::string_view name);

}  // namespace vrn
