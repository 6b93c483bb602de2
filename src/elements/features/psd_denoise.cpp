// "psdmag-denoise": suppresses the noise in each power spectrum. The exponent passes unchanged.
#include <cmath>

#include "dsp/noise/denoise.h"
#include "elements/vector/vector_element.h"

namespace vrn {
namespace {

constexpr uint32_t kSampleRate = 16000;
constexpr float kWindowMs = 24;
constexpr float kShiftMs = 15;

// The analysis window halves the signal, and the denoiser's levels are those of the true power.
constexpr int kWindowLossBits = 2;

// Exponents are limited to this, so that sums of powers stay finite in single precision. Audio never comes near it.
constexpr int kMaxExponent = 64;

constexpr Range kBins{1, INT16_MAX, "must be > 0, not %i"};
constexpr Range kFactors{0.01, 5, "must be 0.01 <= value <= 5.0, not %f"};
constexpr Range kFloors{0.001, 0.2, "must be 0.001 <= value <= 0.2, not %f"};
constexpr Range kWindows{50, 500, "must be 50 <= value <= 500, not %f"};
constexpr Range kAlphas{0.95, 1, "must be 0.95 <= value < 1, not %f", DataFlowRC::OutOfRange,
                        [](double alpha) { return alpha < 1; }};

class PsdDenoiser final : public LockstepElement {
 public:
  static constexpr ElementInfo kInfo{ElementClass::PsdMagnitude, "psdmag-denoise",
                                     "power spectrum density denoise filter"};

  static constexpr auto settings() {
    using Self = PsdDenoiser;
    using Params = DenoiseParams;
    // clang-format off
    return settingTable(
        setting<&Self::bins_>(Key::VectorSize).required().within(kBins),
        parameter<&Params::asrMode>(Key::AsrMode).within(kZeroOrOneValue),
        parameter<&Params::noiseGate>(Key::NoiseGate).within(kZeroOrOneValue),
        parameter<&Params::overEstimation>(Key::NoiseOverEstimationFactor).within(kFactors),
        parameter<&Params::minimumGain>(Key::MinGain).within(kFloors),
        parameter<&Params::minimumZeta>(Key::MinZeta).within(kFloors),
        parameter<&Params::mcraWindowMs>(Key::McraWindowScale).within(kWindows),
        parameter<&Params::alpha>(Key::Alpha).within(kAlphas));
    // clang-format on
  }

  PsdDenoiser() { denoiseParamsInit(params_, kSampleRate, kWindowMs, kShiftMs, 1, true, true); }

 private:
  template <auto kParameter>
  void set(float value) {
    params_.*kParameter = static_cast<std::remove_reference_t<decltype(params_.*kParameter)>>(value);
  }
  template <auto kParameter>
  std::remove_cvref_t<decltype(DenoiseParams().*kParameter)> held() const {
    return params_.*kParameter;
  }
  template <auto kParameter>
  static constexpr Setting parameter(Key key) {
    return setting<&PsdDenoiser::set<kParameter>>(key).template heldIn<&PsdDenoiser::held<kParameter>>();
  }

  Status init() override {
    denoiser_ = denoiseCreate(params_);
    frame_.assign(bins_ + 1, 0);
    return declare({input("magnitude", bins_ * sizeof(uint32_t)), input("right-shift", sizeof(int16_t)),
                    output("magnitude", bins_ * sizeof(uint32_t)), output("right-shift", sizeof(int16_t))});
  }

  // Every bin is raised by 1 on the way in, so that none is empty. The Nyquist bin is only that.
  Status step(PortSpan inputs, PortSpan outputs) override {
    const int16_t exponent = inputs[1].front<int16_t>()[0];
    const float scale = std::ldexp(1.0F, std::clamp(exponent + kWindowLossBits, -kMaxExponent, kMaxExponent));
    std::ranges::transform(inputs[0].front<uint32_t>(), frame_.begin(),
                           [&](uint32_t power) { return static_cast<float>(power) * scale + 1; });
    frame_.back() = 1;

    denoiseProcessFrame(*denoiser_, frame_, denoiseGateFrame(*denoiser_, frame_));

    const std::span<uint32_t> out = outputs[0].front<uint32_t>();
    const double inverse = 1.0 / scale;
    for (size_t i = 0; i < out.size(); ++i) out[i] = saturate<uint32_t>(frame_[i] * inverse + 0.5 - 1);
    outputs[1].front<int16_t>()[0] = exponent;
    return DataFlowRC::Ok;
  }

  size_t bins_ = 0;
  DenoiseParams params_{};

  RecordPtr<Denoiser> denoiser_;
  Vector<float> frame_;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_psdmagDenoise, PsdDenoiser)

}  // namespace vrn
