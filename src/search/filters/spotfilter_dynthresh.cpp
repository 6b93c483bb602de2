// "spotfilter-dynthresh": makes the decoder more willing for a while after a near miss, as the user will try again.
//
// Normally the decoder runs with "threshold" added to its score offset, so that it also reports the phrases that fall
// short by up to that much. Such a near miss is dropped, and lowers the bar: the decoder is moved to a second operating
// point until the next result, or until "duration" has gone by. Time is taken from a sample event, whose handler this
// element takes over and offers again as its own "callback".
#include <cmath>

#include "core/base/units.h"
#include "search/filters/result_filter.h"

namespace vrn {
namespace {

constexpr Range kAmounts = kNotNegative.saying("%s must be > 0, not %.3f.");
constexpr double kSampleCountWrap = UINT32_MAX;

class DynamicThresholdFilter final : public ResultFilter {
  using Self = DynamicThresholdFilter;

 public:
  static constexpr ElementInfo kInfo{ElementClass::SpotFilter, "spotfilter-dynthresh",
                                     "phrase-spot dynamic search point selection filter"};

  static constexpr auto settings() {
    // clang-format off
    return settingTable(
        setting<&Self::pointKey_>(Key::OperatingPointKey).required(),
        setting<&Self::sampleCountKey_>(Key::SampleCountKey).required(),
        setting<&Self::sampleEventKey_>(Key::SampleEventKey).required().invalidates(),
        setting<&Self::sampleRateKey_>(Key::SampleRateSetting).required(),
        setting<&Self::offsetKey_>(Key::ScoreOffsetKey).required(),
        Setting(Key::Callback),
        setting<&Self::durationMs_>(Key::Duration).required().within(kAmounts).invalidates(),
        setting<&Self::normalPoint_>(Key::OperatingPoint).required().then<&Self::applyAgain>(),
        setting<&Self::loweredPoint_>(Key::OperatingPoint1).required().then<&Self::applyAgain>(),
        setting<&Self::scoreOffset_>(Key::ScoreOffset).required().then<&Self::applyAgain>(),
        setting<&Self::threshold_>(Key::Threshold).required().within(kAmounts).then<&Self::applyAgain>());
    // clang-format on
  }

  ~DynamicThresholdFilter() override { link_->filter = nullptr; }

 private:
  // The sample handler is held by another element, and may outlive this one.
  struct Link {
    static constexpr const char* kRcName = "spotfilter-dynthresh link";
    Self* filter;
  };

  Status init() override {
    int32_t sampleRate = 0;
    VRN_TRY(dataFlowGetInt(flow(), sampleRateKey_, sampleRate));
    durationSamples_ = std::floor(sampleRate * durationMs_ / kMsPerSecond);
    VRN_TRY(declareResultPorts());
    return isLowered_ ? enter(false) : applyOnce();
  }

  Status onEvent(DataFlowEvent event) override {
    if (event == DataFlowEvent::InitComplete) return takeOverSampleEvent();
    if (event == DataFlowEvent::LoadComplete) return applyOnce();
    // Until a state has first been applied, the keys or values to write may still be missing.
    return isReset(event) && isApplied_ ? enter(false) : DataFlowRC::Ok;
  }

  Status process(DataFlowDecoderResult& result, bool& passes) override {
    const TreeLock lock(*flow().tree);  // The sample event may come on another thread.
    if (isLowered_) return enter(false);

    const double margin = threshold_ * DataFlowDecoderResult::kDefaultScoreScale;
    if (margin > (result.phrase ? result.phrase->durScore : 0)) {
      passes = false;
      VRN_TRY(dataFlowGetDouble(flow(), sampleCountKey_, loweredAt_));
      return enter(true);
    }
    if (result.phrase) {
      result.phrase->durScore -= saturate32(margin);
      result.phrase->totalScore = wrappingSub(result.phrase->totalScore, saturate32(margin));
    }
    return DataFlowRC::Ok;
  }

  // ---- Steering the decoder.

  Status enter(bool lowered) {
    isLowered_ = lowered;
    VRN_TRY(dataFlowSetInt(flow(), pointKey_, lowered ? loweredPoint_ : normalPoint_));
    return dataFlowSetDouble(flow(), offsetKey_, lowered ? scoreOffset_ : scoreOffset_ + threshold_);
  }

  Status applyOnce() {
    constexpr Key kNeeded[] = {Key::OperatingPointKey, Key::ScoreOffsetKey, Key::ScoreOffset, Key::OperatingPoint,
                               Key::OperatingPoint1};
    if (isApplied_ || !std::ranges::all_of(kNeeded, [this](Key key) { return isSet(key); })) return DataFlowRC::Ok;
    VRN_TRY(enter(isLowered_));
    isApplied_ = true;
    return DataFlowRC::Ok;
  }

  Status applyAgain() { return isApplied_ ? enter(isLowered_) : DataFlowRC::Ok; }

  // ---- Keeping time.

  Status takeOverSampleEvent() {
    const auto call = [link = link_](Element& /*root*/, const char* /*key*/) {
      Self* filter = link->filter;
      if (!filter) return DataFlowRC::Ok;
      const DataFlowRC rc = takeStatus(filter->flow(), filter->onSamples());
      dataFlowSetRC(filter->flow(), DataFlowRC::Ok);  // The code is for the element that raised the event to judge.
      return rc;
    };
    return dataFlowSetHandler(flow(), sampleEventKey_, makeHandler(call));
  }

  Status onSamples() {
    if (isLowered_) {
      double count = 0;
      VRN_TRY(dataFlowGetDouble(flow(), sampleCountKey_, count));
      if (count < loweredAt_) count += kSampleCountWrap;
      if (count >= loweredAt_ + durationSamples_) VRN_TRY(enter(false));
    }
    return raise(Key::Callback);
  }

  // The names of other elements' settings.
  String pointKey_;
  String offsetKey_;
  String sampleCountKey_;
  String sampleEventKey_;
  String sampleRateKey_;

  int32_t normalPoint_ = 0;
  int32_t loweredPoint_ = 0;
  double scoreOffset_ = 0;
  double threshold_ = 0;
  double durationMs_ = 0;
  double durationSamples_ = 0;

  bool isApplied_ = false;  // The decoder has been given a state.
  bool isLowered_ = false;
  double loweredAt_ = 0;  // A sample count.
  RcPtr<Link> link_ = makeRc<Link>(Link{this});
};

}  // namespace

VRN_ELEMENT(dataFlow_register_spotfilterDynthresh, DynamicThresholdFilter)

}  // namespace vrn
