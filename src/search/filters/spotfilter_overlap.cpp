// "spotfilter-overlap": drops a result that begins before the last one passed has ended and a delay has gone by.
#include "search/filters/result_filter.h"

namespace vrn {
namespace {

// The setting is often mapped together with a decoder's, whose values from here on are not times.
constexpr uint32_t kFirstSpecialDelay = 0xFFFE;

class OverlapFilter final : public ResultFilter {
 public:
  static constexpr ElementInfo kInfo{ElementClass::SpotFilter, "spotfilter-overlap",
                                     "phrase-spot result overlap filter"};

  static constexpr auto settings() { return settingTable(setting<&OverlapFilter::delayMs_>(Key::Delay).required()); }

 private:
  Status init() override {
    lastEnd_.reset();
    return declareResultPorts();
  }

  Status onEvent(DataFlowEvent event) override {
    if (isReset(event)) lastEnd_.reset();
    return DataFlowRC::Ok;
  }

  bool accepts(const DataFlowDecoderResult& result) override {
    const uint32_t delay = delayMs_ < kFirstSpecialDelay ? saturate<uint32_t>(delayMs_ / result.frameMs) : 0;
    if (lastEnd_ && beginFrameOf(result, result.words) <= *lastEnd_ + delay) return false;
    lastEnd_ = endFrameOf(result, result.words);
    return true;
  }

  uint32_t delayMs_ = 0;
  std::optional<uint32_t> lastEnd_;  // An absolute frame.
};

}  // namespace

VRN_ELEMENT(dataFlow_register_spotfilterOverlap, OverlapFilter)

}  // namespace vrn
