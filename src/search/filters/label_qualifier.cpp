#include "search/filters/label_qualifier.h"

#include "core/container/keyed_values.h"
#include "search/common/wake_word_label.h"

namespace vrn {

Status LabelQualifier::onEvent(DataFlowEvent event) {
  isLoaded_ |= event == DataFlowEvent::LoadComplete;
  return DataFlowRC::Ok;
}

Status LabelQualifier::onOtherSetting(const char* name, DataFlowSetting& /*setting*/) {
  return fail(DataFlowRC::SettingNotFound, "Setting \"%s\" not found.", name);
}

Status LabelQualifier::readLabels(const RecordRef<KeyedStringArray>& array, Labels& labels) const {
  const auto strings = array ? stringsOf(*array) : Vector<std::string_view>();
  if (!strings) return fail(DataFlowRC::InvalidArgument, "The label array is damaged.");
  labels = Labels(strings->begin(), strings->end());
  return DataFlowRC::Ok;
}

std::optional<size_t> LabelQualifier::indexOf(const Labels& labels, std::string_view label) {
  const auto found = std::find(labels.begin(), labels.end(), label);
  return found == labels.end() ? std::nullopt : std::optional<size_t>(found - labels.begin());
}

// While a model loads, the point arrives before the thresholds.
Status LabelQualifier::setOperatingPoint(size_t point) {
  if (isLoaded_) VRN_TRY(requirePoint(point));
  point_ = point;
  return DataFlowRC::Ok;
}

Status LabelQualifier::requirePoint(size_t point) const {
  if (point != 0 && thresholds_[point - 1]) return DataFlowRC::Ok;
  return fail(DataFlowRC::ConfigMissing, "%s %zu is not defined.", keyName(Key::OperatingPoint), point);
}

Status LabelQualifier::checkThresholds() const {
  constexpr int64_t kNoArray = -1;
  int64_t count = kNoArray;
  for (const RecordRef<KeyedDouble>& array : thresholds_) {
    if (!array) continue;
    const int64_t size = std::ssize(valuesOf(*array));
    if (count != kNoArray && count != size) {
      return fail(DataFlowRC::InconsistentSettings,
                  "All thresholds value arrays must have the same number of elements.");
    }
    count = size;
  }
  if (count == std::ssize(outputNames_)) return DataFlowRC::Ok;
  return fail(DataFlowRC::InconsistentSettings,
              "Threshold label array has %zu elements, but thresholds value arrays have %" PRId64 " elements.",
              outputNames_.size(), count);
}

Status LabelQualifier::findThreshold(const String& label, double& threshold) const {
  if (threshold_ >= 0) {
    threshold = threshold_;
    return DataFlowRC::Ok;
  }
  const std::optional<size_t> index = indexOf(outputNames_, label);
  if (!index) {
    return fail(DataFlowRC::ConfigMissing, "Spotter label \"%s\" not found in the threshold vocabulary.",
                label.c_str());
  }
  VRN_TRY(requirePoint(point_));
  const std::span<const double> values = valuesOf(*thresholds_[point_ - 1]);
  if (*index >= values.size()) {
    return fail(DataFlowRC::InconsistentSettings, "Label index beyond threshold array for \"%s\".", label.c_str());
  }
  threshold = values[*index];
  return DataFlowRC::Ok;
}

void LabelQualifier::relabel(DataFlowDecoderResult& result, const String& label) const {
  if (phraseLabelOf(result) == label) return;
  for (seglist* list : {result.phrase.get(), result.words.get()}) {
    if (list && !list->empty()) list->segments.front().label = label;
  }
  result.mappedLabel = sttMapWakeWordLabel(flow(), label);
}

}  // namespace vrn
