// Short-time power spectra, with their phases, in fixed point. psd_synth.h has the way back to audio.
//
// A spectrum is fftSize / 2 bins, without the Nyquist term, and one exponent: a bin's power is value x 2^exponent.
// Phases are angles of fixed_math.h, with the sign that the FFT's e^(+i...) gives them.
#pragma once

#include "core/base/rc.h"
#include "core/container/record.h"
#include "core/records/spectrum.h"
#include "dsp/features/spectrum_analyzer.h"

namespace vrn {

inline constexpr int kMaxSpectrumSampleRate = 96000;

// Null unless the rate is in range, the pre-emphasis is not negative, the window has 4 to 32768 samples, and the shift
// is at least one sample and at most the window.
RecordPtr<PsdConfig> modFeaturePsdConfigHamming(int sampleRate, double preEmphasis, double windowMs, double shiftMs);
RecordPtr<PsdConfig> modFeaturePsdConfigHann(int sampleRate, double preEmphasis, double windowMs, double shiftMs);
// The flat window is -1, since Q15 has no 1. Synthesis restores the sign.
RecordPtr<PsdConfig> modFeaturePsdConfigRect(int sampleRate, double preEmphasis, double windowMs, double shiftMs);

// Whether a stored configuration can be run.
bool isUsablePsdConfig(const PsdConfig& config);

// Both in Q15, of a usable configuration.
Vector<int32_t> psdWindow(const PsdConfig& config);
int32_t psdPreEmphasis(const PsdConfig& config);

// Keeps nothing from one frame to the next.
struct PsdAnalysis {
  static constexpr const char* kRcName = "feature-frame-psd";

  PsdAnalysis(const PsdConfig& config, SimdLevel simd);

  const PsdConfig& config;
  SpectrumAnalyzer analyzer;
  Vector<int32_t> products;
};

// The configuration is borrowed. Null if it is damaged.
RcPtr<PsdAnalysis> modFeaturePsdCreate(const PsdConfig& config, SimdLevel simd = cpuSimdLevel());

// `samples` starts with the one before the frame, and a frame that is cut short is padded with zeros. `phases` may be
// empty. Returns how many samples the caller advances: the shift, or as many as there were.
size_t modFeaturePsdFrame(PsdAnalysis& analysis, std::span<const int16_t> samples, std::span<uint32_t> power,
                          int16_t& exponent, std::span<int16_t> phases = {});

// The same with the window applied in 32 bits, which loses less of a frame that pre-emphasis all but cancels.
size_t modFeaturePsdFrame32(PsdAnalysis& analysis, std::span<const int16_t> samples, std::span<uint32_t> power,
                            int& exponent, std::span<int16_t> phases = {});

enum class PsdDim { Samples, Exponents, Bins };

// How many of those one frame reads or writes; -1 for any other query.
int modFeaturePsdGetDim(const PsdAnalysis& analysis, PsdDim query);

}  // namespace vrn
