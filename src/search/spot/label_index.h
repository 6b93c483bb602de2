// Look-ups over the labels of a search model, made once so that no result has to scan the graph.
#pragma once

#include <optional>

#include "core/base/memory.h"
#include "core/records/search.h"

namespace vrn {

class LabelIndex {
 public:
  LabelIndex() = default;

  // The model must be valid and outlive the index.
  explicit LabelIndex(const searchfC& model);

  const searchfC* model() const { return model_; }

  // The labels that read `text`, in ascending order, and so the words first.
  std::span<const uint16_t> labelsReading(std::string_view text) const;
  std::optional<uint16_t> firstWordReading(std::string_view text) const;

  // The lowest state that has the label among its successors.
  std::optional<uint32_t> firstStateOf(uint16_t label) const;

 private:
  static constexpr uint32_t kUnreached = UINT32_MAX;

  const searchfC* model_ = nullptr;
  Vector<uint16_t> byText_;
  Vector<uint32_t> firstState_;
};

}  // namespace vrn
