#include "search/spot/label_index.h"

#include <algorithm>
#include <numeric>

#include "speech/search_model.h"

namespace vrn {

LabelIndex::LabelIndex(const searchfC& model)
    : model_(&model), byText_(model.labelCount), firstState_(model.labelCount, kUnreached) {
  std::iota(byText_.begin(), byText_.end(), uint16_t{0});
  std::ranges::sort(byText_, {}, [&](uint16_t label) { return std::pair(labelText(model, label), label); });

  for (uint32_t state = model.stateCount; state-- > 0;) {
    forEachLabel(model, state, [&](uint16_t label) { firstState_[label] = state; });
  }
}

std::span<const uint16_t> LabelIndex::labelsReading(std::string_view text) const {
  const auto textOfLabel = [&](uint16_t label) { return labelText(*model_, label); };
  return {std::ranges::lower_bound(byText_, text, {}, textOfLabel),
          std::ranges::upper_bound(byText_, text, {}, textOfLabel)};
}

std::optional<uint16_t> LabelIndex::firstWordReading(std::string_view text) const {
  const std::span<const uint16_t> labels = labelsReading(text);
  if (labels.empty() || labels.front() >= model_->wordCount) return std::nullopt;
  return labels.front();
}

std::optional<uint32_t> LabelIndex::firstStateOf(uint16_t label) const {
  if (firstState_[label] == kUnreached) return std::nullopt;
  return firstState_[label];
}

}  // namespace vrn
