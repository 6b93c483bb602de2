// The base of the element types that run the operations of a feature context over whole windows on "feature".
#pragma once

#include <cstring>

#include "dataflow/element/element.h"
#include "dsp/features/feature_context.h"

namespace vrn {

class ContextElement : public Element {
 public:
  static constexpr auto settings() {
    using Self = ContextElement;
    return settingTable(
        setting<&Self::definition_>(Key::Config).required().invalidates(),
        setting<&Self::setScalarSize>(Key::ScalarSize).required(),
        setting<&Self::skipFirst_>(Key::SkipFirst).within(kZeroOrOne.saying("%s must be 0 or 1, not \"%i\"")),
        setting<&Self::stride_>(Key::StrideOut0).within(kPositive.saying("%s must be > 0, not \"%i\"")));
  }

 protected:
  // For `init`: makes the context, and declares both "feature" ports.
  Status createContext(bool isInputOptional) {
    context_ = fcontextCreate(*definition_, scalarSize_ == sizeof(float));
    activeDefinition_ = definition_;
    if (!context_) return DataFlowRC::NoMemory;
    return declare({input("feature", fcontextGetWindowSize(*context_) * scalarSize_).optional(isInputOptional),
                    output("feature", fcontextGetOutputSize(*context_) * scalarSize_)});
  }

  // Leaves the result for the port's first window at the start of the context's buffer.
  Status apply(const DataFlowPort& windows) {
    std::memcpy(fcontextGetBuffer(*context_).data(), windows.data, windows.elementSize);
    const ContextOpCode code = fcontextApplyOps(*context_);
    if (code == ContextOpCode::Ok) return DataFlowRC::Ok;
    return fail(DataFlowRC::Failed, "fcontextPipe error: %s", fcontextErrorText(code));
  }

  fcontextOb& context() { return *context_; }

  // Which windows these select differs between the types.
  int32_t stride_ = 1;
  int32_t skipFirst_ = 1;

 private:
  Status setScalarSize(int32_t size) {
    if (size != sizeof(int16_t) && size != sizeof(float)) {
      return fail(DataFlowRC::OutOfRange, "Scalar size must be %zu or %zu not \"%i\"", sizeof(int16_t), sizeof(float),
                  size);
    }
    scalarSize_ = size;
    return DataFlowRC::Ok;
  }

  RecordRef<fcontextObC> definition_;
  size_t scalarSize_ = 0;

  RecordRef<fcontextObC> activeDefinition_;  // The one that the context borrows.
  Owned<fcontextOb> context_;
};

}  // namespace vrn
