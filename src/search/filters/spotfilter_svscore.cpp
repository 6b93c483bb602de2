// "spotfilter-svscore": drops results whose speaker score is below a threshold.
#include "search/filters/result_filter.h"

namespace vrn {
namespace {

// Compares the speaker score that a result already carries with one required threshold between 0
// and 1, and keeps no state between results.
constexpr Range kScores{0, 1, "%s must be between 0 and 1, not %.3f."};

class SpeakerScoreFilter final : public ResultFilter {
 public:
  static constexpr ElementInfo kInfo{ElementClass::SpotFilter, "spotfilter-svscore",
                                     "phrase-spot result speaker verification score filter"};

  static constexpr auto settings() {
    return settingTable(setting<&SpeakerScoreFilter::threshold_>(Key::Threshold).required().within(kScores));
  }

 private:
  // The limit itself passes: with a threshold of 0.5, a score of exactly 0.5 is kept.
  bool accepts(const DataFlowDecoderResult& result) override { return result.svScore >= threshold_; }

  double threshold_ = 0;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_spotfilterSvscore, SpeakerScoreFilter)

}  // namespace vrn
