// "spotfilter2-time": passes a result of its first input only if it ends a set time after the last one of its second.
#include "search/filters/result_filter.h"

namespace vrn {
namespace {

constexpr Range kDurations = kNotNegative.saying("%s must be >= 0, not %.0f.");

double endMsOf(const DataFlowDecoderResult& result) { return endFrameOf(result, result.phrase) * result.frameMs; }

class TimeFilter final : public ResultFilter {
 public:
  static constexpr ElementInfo kInfo{ElementClass::SpotFilter2, "spotfilter2-time",
                                     "phrase-spot result temporal filter"};

  static constexpr auto settings() {
    return settingTable(setting<&TimeFilter::durationMs_>(Key::Duration).required().within(kDurations));
  }

 private:
  Status init() override {
    return declare({resultPort(Direction::In, "spot-result:0").optional(),
                    resultPort(Direction::In, "spot-result:1").optional(), resultPort(Direction::Out)});
  }

  Status onEvent(DataFlowEvent event) override {
    if (isReset(event)) referenceMs_ = -durationMs_;
    return DataFlowRC::Ok;
  }

  Status push(PortSpan inputs, PortSpan outputs) override {
    if (DataFlowPort& references = inputs[1]; references.available != 0) {
      DataFlowDecoderResult* reference = nullptr;
      VRN_TRY(peekResult(references, reference));
      referenceMs_ = endMsOf(*reference);
      references.moved = references.available;
    }
    return filterNext(inputs[0], outputs[0]);
  }

  bool accepts(const DataFlowDecoderResult& result) override { return endMsOf(result) >= referenceMs_ + durationMs_; }

  double durationMs_ = 0;
  double referenceMs_ = 0;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_spotfilter2Time, TimeFilter)

}  // namespace vrn
