// "psdfilter-mel": turns each power spectrum into the log energies of a bank of triangular filters.
#include "dataflow/element/element.h"
#include "dsp/features/mel_filter.h"

namespace vrn {
namespace {

class PsdMelFilter final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::PsdFilter, "psdfilter-mel", "power spectrum triangular filter bank"};

  static constexpr auto settings() {
    return settingTable(setting<&PsdMelFilter::config_>(Key::Config).required().invalidates(),
                        setting<&PsdMelFilter::usesEnergy_>(Key::UseLogEnergy).within(kZeroOrOne),
                        setting<&PsdMelFilter::plusOne_>(Key::LogPlusOne).within(kZeroOrOne),
                        result<&PsdMelFilter::valueSize>(Key::OutputElementSize),
                        result<&PsdMelFilter::readBands>(Key::OutputElementsPerFrame));
  }

 private:
  Status init() override {
    // The filter is replaced before activeConfig_, because the old filter still borrows the old
    // record. If creation fails, filter_ is null and no ports are declared.
    filter_ = modFeatureFilterCreate(*config_, plusOne_);
    activeConfig_ = config_;
    if (!filter_) return DataFlowRC::InitFailed;
    return declare({input("magnitude", modFeatureFilterGetDim(*filter_, MelFilterDim::Bins) * sizeof(uint32_t)),
                    input("right-shift", sizeof(int16_t)),
                    output("feature", modFeatureFilterGetDim(*filter_, MelFilterDim::Bands) * valueSize()),
                    output("log-energy", sizeof(int16_t)).chunks(usesEnergy_, 1)});
  }

  // The exponent from "right-shift" belongs to the spectrum at the same place in "magnitude", so
  // both inputs always advance together.
  Status push(PortSpan inputs, PortSpan outputs) override {
    const std::span<const uint32_t> power = inputs[0].front<uint32_t>();
    DataFlowPort& energy = outputs[1];
    // A null pointer tells the filter to leave out the log energy, which happens when the optional
    // port offers no room.
    const size_t used =
        modFeatureFilterFrame(*filter_, inputs[1].front<int16_t>()[0], power, outputs[0].front<int16_t>(),
                              energy.available != 0 ? energy.as<int16_t>().data() : nullptr);
    // The filter has to use up every bin. On failure no port has been moved yet, so the frame is
    // not counted as consumed.
    if (used != power.size()) {
      return fail(DataFlowRC::Failed, "Expected %zu from psd filter, but received %zu instead.", power.size(), used);
    }
    inputs[0].moved = inputs[1].moved = outputs[0].moved = 1;
    // The port takes at most one value, so what is available, 0 or 1, is also the number written.
    energy.moved = energy.available;
    return DataFlowRC::Ok;
  }

  // In bytes. init() sizes the "feature" port with it too, so the reported size and the real one
  // can't drift apart.
  size_t valueSize() const { return sizeof(int16_t); }

  // Builds a temporary filter just to count its bands, so the answer is there before
  // initialisation and follows the record last set, not the active one. Each read pays for making
  // that filter.
  Status readBands(int32_t& bands) const {
    if (!config_) return DataFlowRC::SettingNotAvailable;
    const RcPtr<MelFilter> filter = modFeatureFilterCreate(*config_, plusOne_);
    if (!filter) return DataFlowRC::InitFailed;
    bands = modFeatureFilterGetDim(*filter, MelFilterDim::Bands);
    return DataFlowRC::Ok;
  }

  RecordRef<MelFilterConfig> config_;
  bool usesEnergy_ = false;
  bool plusOne_ = false;

  RecordRef<MelFilterConfig> activeConfig_;  // The one that the filter borrows.
  // Must stay below activeConfig_, since members are destroyed in reverse order and the filter
  // borrows that record.
  RcPtr<MelFilter> filter_;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_psdfilterMel, PsdMelFilter)

}  // namespace vrn
