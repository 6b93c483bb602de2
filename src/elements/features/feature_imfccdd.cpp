// "feature-imfccdd": cepstra of 16-bit audio, with their deltas and second deltas.
#include "dsp/features/mfcc.h"
#include "elements/features/front_end_element.h"

namespace vrn {
namespace {

class MfccExtractor final : public FrontEndElement {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Feature, "feature-imfccdd", "integer IMFCCDD feature extractor"};

  static constexpr auto settings() {
    return settingTable(commonSettings(), setting<&MfccExtractor::setConfig>(Key::Config).required().invalidates());
  }

  MfccExtractor() : FrontEndElement(kFramesPerPush, Tail::Flushed) {}

 private:
  static constexpr size_t kFramesPerPush = 5;

  void setConfig(const RecordRef<MfccConstants>& config) {
    configure(config.object(), config ? imfccddCreateOb(*config) : nullptr, timingOf(config));
  }
};

}  // namespace

VRN_ELEMENT(dataFlow_register_featureImfccdd, MfccExtractor)

}  // namespace vrn
