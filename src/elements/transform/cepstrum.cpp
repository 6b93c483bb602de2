// "transform-cepstrum": turns each frame of log filter-bank energies into cepstra.
#include "dsp/features/cepstrum.h"

#include "elements/vector/vector_element.h"

namespace vrn {
namespace {

class CepstrumTransform final : public LockstepElement {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Transform, "transform-cepstrum", "cepstral transformation"};

  // A new record forces an initialisation because both the check for usability and the port sizes
  // come from it.
  static constexpr auto settings() {
    return settingTable(setting<&CepstrumTransform::constants_>(Key::Config).required().invalidates());
  }

 private:
  Status init() override {
    // Checked before the dimensions are used, so no ports are declared from unusable constants.
    // With 40 energies and 13 cepstra the vectors take 80 and 26 bytes.
    if (!isUsableCepstrum(*constants_)) return DataFlowRC::InitFailed;
    return declare({input("source", constants_->inputDimension * sizeof(int16_t)),
                    output("transform", constants_->cepstrumCount * sizeof(int16_t))});
  }

  Status step(PortSpan inputs, PortSpan outputs) override {
    modFeatureCepstrumApply(*constants_, inputs[0].front<int16_t>(), outputs[0].front<int16_t>());
    return DataFlowRC::Ok;
  }

  // Read directly by each step. Nothing is derived from it that would have to be kept alive or
  // rebuilt.
  RecordRef<CepstrumConstants> constants_;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_transformCepstrum, CepstrumTransform)

}  // namespace vrn
