// "feature-fbank": log mel energies of 16-bit audio.
#include "dsp/features/fbank.h"
#include "elements/features/front_end_element.h"

namespace vrn {
namespace {

class FbankExtractor final : public FrontEndElement {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Feature, "feature-fbank", "integer filter bank feature extractor"};

  static constexpr auto settings() {
    using Self = FbankExtractor;
    return settingTable(commonSettings(kZeroOrOneValue),
                        setting<&Self::config_>(Key::Config).required().invalidates().then<&Self::rebuild>(),
                        setting<&Self::useAgc_>(Key::UseAgc).within(kZeroOrOneValue).then<&Self::rebuild>());
  }

  FbankExtractor() : FrontEndElement(kFramesPerPush, Tail::Dropped) {}

 private:
  static constexpr size_t kFramesPerPush = 4;

  void rebuild() {
    const uint32_t options = useAgc_ ? kFbankGainControl : 0;
    configure(config_.object(), config_ ? fbankCreateOb(*config_, options) : nullptr, timingOf(config_));
  }

  RecordRef<FbankConstants> config_;
  bool useAgc_ = false;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_featureFbank, FbankExtractor)

}  // namespace vrn
