// "featfilter-context": runs the operations of a feature context over each window, and passes on every n-th result.
#include <cstring>

#include "dataflow/element/element.h"
#include "dsp/features/feature_context.h"

namespace vrn {
namespace {

class ContextFilter final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::FeatureFilter, "featfilter-context",
                                     "feature context sliding window"};

  static constexpr auto settings() {
    using Self = ContextFilter;
    return settingTable(
        setting<&Self::config_>(Key::Config).required().invalidates(),
        setting<&Self::skipFirst_>(Key::SkipFirst).within(kZeroOrOne.saying("%s must be 0 or 1, not \"%i\"")),
        setting<&Self::stride_>(Key::StrideOut0).within(kPositive.saying("%s must be > 0, not \"%i\"")),
        setting<&Self::setScalarSize>(Key::ScalarSize).required());
  }

 private:
  // As of the last initialisation.
  struct Active {
    RecordRef<fcontextObC> definition;
    Owned<fcontextOb> context;
    int32_t stride = 1;
    int32_t passAt = 0;  // The countdown at which a result goes out.
  };

  DataFlowRC setScalarSize(int32_t size) {
    if (size != sizeof(int16_t) && size != sizeof(float)) {
      return fail(DataFlowRC::OutOfRange, "Scalar size must be %zu or %zu not \"%i\"", sizeof(int16_t), sizeof(float),
                  size);
    }
    scalarSize_ = size;
    return DataFlowRC::Ok;
  }

  DataFlowRC init() override {
    active_ = {config_, fcontextCreate(*config_, scalarSize_ == sizeof(float)), stride_, skipFirst_ && stride_ > 1};
    if (!active_.context) return DataFlowRC::NoMemory;
    countdown_ = 0;
    return declare({input("feature", fcontextGetWindowSize(*active_.context) * scalarSize_),
                    output("feature", fcontextGetOutputSize(*active_.context) * scalarSize_)});
  }

  DataFlowRC push(PortSpan inputs, PortSpan outputs) override {
    const bool passes = countdown_ == active_.passAt;
    const std::span window = fcontextGetBuffer(*active_.context);
    if (passes || active_.context->fault != ContextOpCode::Ok) {
      std::memcpy(window.data(), inputs[0].data, window.size());
      if (const ContextOpCode code = fcontextApplyOps(*active_.context); code != ContextOpCode::Ok) {
        return fail(DataFlowRC::Failed, "fcontextPipe error: %s", fcontextErrorText(code));
      }
      outputs[0].append(window.data(), 1);
    }
    inputs[0].moved = 1;
    countdown_ = (countdown_ == 0 ? active_.stride : countdown_) - 1;
    return DataFlowRC::Ok;
  }

  DataFlowRC onEvent(DataFlowEvent event) override {
    if (isReset(event)) countdown_ = 0;
    return DataFlowRC::Ok;
  }

  RecordRef<fcontextObC> config_;
  bool skipFirst_ = true;
  int32_t stride_ = 1;
  size_t scalarSize_ = 0;

  Active active_;
  int32_t countdown_ = 0;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_featfilterContext, ContextFilter)

}  // namespace vrn
