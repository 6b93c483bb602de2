// A mel filter bank on its own: from one power spectrum of psd.h to a normalised log energy for each band.
#pragma once

#include "core/base/rc.h"
#include "core/container/record.h"
#include "core/records/spectrum.h"
#include "dsp/features/mel_bands.h"

namespace vrn {

inline constexpr size_t kMaxMelBands = 127;

// The window only sizes the FFT. Means (Q10) and scales (Q12) are both empty, or both one for each band. Null for
// arguments out of range.
RecordPtr<MelFilterConfig> modFeatureFilterConfigCreate(int sampleRate, int lowHz, int highHz, double windowMs,
                                                        size_t bands, std::span<const int16_t> means = {},
                                                        std::span<const int16_t> scales = {});

// The standard bands, with their trained means and scales.
RecordPtr<MelFilterConfig> modFeatureFilterConfig40();

// 80 triangles of equal area on Slaney's scale, for a 512-point FFT at 16 kHz. A row for each band, a column for each
// bin, rounded to five significant digits.
inline constexpr size_t kMel80Bands = 80;
inline constexpr size_t kMel80Bins = 256;
void modFeatureMelWeights80(std::span<float, kMel80Bands * kMel80Bins> weights);

// Those bands, not normalised. The second form's table holds log10(i / 512), while exponents still count ln 2 each.
RecordPtr<MelFilterConfig> modFeatureFilterConfig80();
RecordPtr<MelFilterConfig> modFeatureFilterConfig80Log10();

// Keeps nothing from one frame to the next.
struct MelFilter {
  static constexpr const char* kRcName = "feature-frame-filter";

  const MelFilterConfig& config;
  LogTableRecord log;
  FilterSums bands;
  bool plusOne;  // Add 1 to every sum before taking its logarithm.
};

// The configuration is borrowed. Null if it is damaged.
RcPtr<MelFilter> modFeatureFilterCreate(const MelFilterConfig& config, bool plusOne, SimdLevel simd = cpuSimdLevel());

// `energy`, the Q10 logarithm of the mean over the bins, may be null. Returns how many bins were read: fftSize / 2.
size_t modFeatureFilterFrame(MelFilter& filter, int16_t exponent, std::span<const uint32_t> power,
                             std::span<int16_t> bands, int16_t* energy = nullptr);

enum class MelFilterDim { Bands, Bins };

// How many of those one frame writes or reads; -1 for any other query.
int modFeatureFilterGetDim(const MelFilter& filter, MelFilterDim query);

}  // namespace vrn
