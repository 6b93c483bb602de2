// "featfilter-context": runs the operations of a feature context over each window, and passes on every n-th result.
#include "elements/context/context_element.h"

namespace vrn {
namespace {

class ContextFilter final : public ContextElement {
 public:
  static constexpr ElementInfo kInfo{ElementClass::FeatureFilter, "featfilter-context",
                                     "feature context sliding window"};

 private:
  Status init() override {
    period_ = stride_;
    passAt_ = stride_ > 1 ? skipFirst_ : 0;
    countdown_ = 0;
    return createContext(false);
  }

  // A window that is not passed on need not be worked on, unless that would fail.
  Status push(PortSpan inputs, PortSpan outputs) override {
    if (countdown_ == passAt_ || context().fault != ContextOpCode::Ok) {
      VRN_TRY(apply(inputs[0]));
      outputs[0].append(fcontextGetBuffer(context()).data(), 1);
    }
    inputs[0].moved = 1;
    countdown_ = (countdown_ == 0 ? period_ : countdown_) - 1;
    return DataFlowRC::Ok;
  }

  Status onEvent(DataFlowEvent event) override {
    if (isReset(event)) countdown_ = 0;
    return DataFlowRC::Ok;
  }

  int32_t period_ = 1;  // The stride as of the last initialisation.
  int32_t passAt_ = 0;  // The countdown at which a result goes out.
  int32_t countdown_ = 0;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_featfilterContext, ContextFilter)

}  // namespace vrn
