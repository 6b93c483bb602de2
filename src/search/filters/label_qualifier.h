// The base of the qualifiers whose nets score a set of labels. Each of the "output-names" has a threshold for every
// operating point, and a result can leave under another label than it came with.
#pragma once

#include "core/records/keyed.h"
#include "search/filters/result_filter.h"

namespace vrn {

class LabelQualifier : public ResultFilter {
  using Self = LabelQualifier;

 protected:
  using Labels = Vector<String>;

  // Rows for the tables of the types.
  static constexpr Setting operatingPointRow() {
    return setting<&Self::setOperatingPoint>(Key::OperatingPoint)
        .within({1, kPointCount, "%s must be [1, 21], not %i."})
        .heldIn<&Self::point_>();
  }
  static constexpr Setting outputNamesRow() { return setting<&Self::setOutputNames>(Key::OutputNames).required(); }
  static constexpr Setting reclassifyRow() { return setting<&Self::reclassifies_>(Key::Reclassify).within(kZeroOrOne); }
  static constexpr auto thresholdRows() {
    return settingTable(setting<&Self::threshold_>(Key::Threshold), setting<&Self::thresholds_>(Key::Thresholds1));
  }

  Status onEvent(DataFlowEvent event) override;
  Status onOtherSetting(const char* name, DataFlowSetting& setting) override;

  // Null gives none. A damaged array is refused, and leaves `labels` as they are.
  Status readLabels(const RecordRef<KeyedStringArray>& array, Labels& labels) const;
  static std::optional<size_t> indexOf(const Labels& labels, std::string_view label);

  // There must be an array of thresholds, even where "threshold" replaces them, and each must fit the output names.
  Status checkThresholds() const;
  Status findThreshold(const String& label, double& threshold) const;

  // Does nothing to a result that has the label already.
  void relabel(DataFlowDecoderResult& result, const String& label) const;

  Labels outputNames_;
  bool reclassifies_ = true;

 private:
  static constexpr size_t kPointCount = 21;

  Status setOperatingPoint(size_t point);
  Status setOutputNames(const RecordRef<KeyedStringArray>& names) { return readLabels(names, outputNames_); }
  Status requirePoint(size_t point) const;

  std::array<RecordRef<KeyedDouble>, kPointCount> thresholds_;  // From point 1 on.
  double threshold_ = -1;                                       // For every label, unless it is negative.
  size_t point_ = 0;
  bool isLoaded_ = false;
};

inline std::string_view phraseLabelOf(const DataFlowDecoderResult& result) {
  return result.phrase ? result.phrase->firstLabel() : "";
}

}  // namespace vrn
