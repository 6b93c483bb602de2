// "feature-pmvdr": perceptual MVDR cepstra of 16-bit audio, with two pitch features.
#include "core/base/units.h"
#include "dsp/features/pmvdr.h"
#include "elements/features/front_end_element.h"

namespace vrn {
namespace {

class PmvdrExtractor final : public FrontEndElement {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Feature, "feature-pmvdr",
                                     "PMVDR feature extractor with integer calculations"};

  static constexpr auto settings() {
    return settingTable(commonSettings(), setting<&PmvdrExtractor::setConfig>(Key::Config).required().invalidates());
  }

  PmvdrExtractor() : FrontEndElement(kFramesPerPush, Tail::Flushed) {}

 private:
  static constexpr size_t kFramesPerPush = 2;

  // The stored duration is in whole milliseconds, so the frame period comes from the shift.
  static Timing exactTimingOf(const PmvdrConstants& c) {
    return {c.shift, c.sampleRate, c.sampleRate != 0 ? c.shift * kMsPerSecond / c.sampleRate : 0};
  }

  void setConfig(const RecordRef<PmvdrConstants>& config) {
    configure(config.object(), config ? pmvdrCreateOb(*config) : nullptr, config ? exactTimingOf(*config) : Timing{});
  }
};

}  // namespace

VRN_ELEMENT(dataFlow_register_featurePmvdr, PmvdrExtractor)

}  // namespace vrn
