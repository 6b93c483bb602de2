// Element types that this library knows by name only. A model that uses one fails to load, and is told which.
#include "dataflow/element/element.h"

namespace vrn {
namespace {

class AbsentElement : public Element {
  Status create() override {
    return fail(DataFlowRC::InitFailed, "Element type \"%s\" is not implemented in this library.", flow().type->name);
  }
};

struct AdaptEnroll final : AbsentElement {
  static constexpr ElementInfo kInfo{ElementClass::Adapt, "adapt-enroll", "model adaptation (UDT/EFT)"};
};

struct SpotFilterAdapt final : AbsentElement {
  static constexpr ElementInfo kInfo{ElementClass::SpotFilter, "spotfilter-adapt",
                                     "continuous adaptation of fixed-phrase spotters"};
};

struct ConvertEmbed final : AbsentElement {
  static constexpr ElementInfo kInfo{ElementClass::Convert, "convert-embed", "DSP format converter"};
};

}  // namespace

VRN_ELEMENT(dataFlow_register_adaptEnroll, AdaptEnroll)
VRN_ELEMENT(dataFlow_register_spotfilterAdapt, SpotFilterAdapt)
VRN_ELEMENT(dataFlow_register_convertEmbed, ConvertEmbed)

}  // namespace vrn
