// The integer filter-bank front end: 16-bit PCM to normalised log mel energies, by default 40 every 15 ms.
//
// A configuration is turned once into constants, which models store and any number of streams can share.
#pragma once

#include "core/container/record.h"
#include "core/records/fbank.h"
#include "dsp/features/batch.h"
#include "dsp/features/mel_bands.h"
#include "dsp/features/sample_window.h"
#include "dsp/features/spectrum_analyzer.h"
#include "dsp/fixed/tables.h"

namespace vrn {

struct fbankConfig {
  float shiftMs;
  float windowMs;
  uint32_t sampleRate;
  uint32_t lowEdgeHz;
  uint32_t filterCount;
  WindowKind windowKind = WindowKind::Hamming;
  Vector<int16_t> means;       // Q10, one for each filter; empty for zeros.
  Vector<int16_t> scales;      // Q12, one for each filter; empty for ones.
  Vector<float> weightCurves;  // Filters of other shapes than triangles are not supported; this has to stay empty.
};

fbankConfig fbankDefaultConfig();
fbankConfig fbankCreateConfig(float shiftMs, float windowMs, uint32_t sampleRate, uint32_t lowEdgeHz,
                              uint32_t filterCount, std::span<const int16_t> means = {},
                              std::span<const int16_t> scales = {});

// Null for a configuration that could not be run.
RecordPtr<FbankConstants> fbankCreateC(const fbankConfig& config);

// Options.
inline constexpr uint32_t kFbankGainControl = 1 << 0;

// Made by fbankCreateOb. Values are Q10 logarithms, less the filter's mean and times its scale. The energy is the Q10
// logarithm of the mean over the bins.
class Fbank final : public FrontEnd {
 public:
  Fbank(const FbankConstants& constants, FilterSums filters, uint32_t options, SimdLevel simd);

  size_t dimension() const override { return constants_.filterCount; }
  size_t framesFor(size_t sampleCount, bool flush) const override;
  size_t update(std::span<const int16_t> samples, FeatureRows rows, bool flush) override;
  void reset(ResetDepth depth) override;

  friend bool fbankGetOption(const Fbank& fbank, uint32_t bits) { return (fbank.options_ & bits) != 0; }
  friend void fbankSetOption(Fbank& fbank, uint32_t bits, bool on) {
    fbank.options_ = on ? fbank.options_ | bits : fbank.options_ & ~bits;
  }

 private:
  void computeFrame(std::span<const int16_t> frame, RowWriter& writer);
  int controlGain(int exponent);

  const FbankConstants& constants_;
  uint32_t options_;
  SampleWindow window_;
  SpectrumAnalyzer analyzer_;
  Vector<uint32_t> power_;
  FilterSums filters_;
  LogTableRecord log_;
  int16_t energyOffset_;
  int gainFloor_ = 0;
};

// The constants are borrowed. Null if they are damaged.
Owned<Fbank> fbankCreateOb(const FbankConstants& constants, uint32_t options = 0, SimdLevel simd = cpuSimdLevel());

inline void fbankResetOb(Fbank& fbank) { fbank.reset(ResetDepth::Full); }

inline size_t fbankGetNumFrames(const Fbank& fbank, size_t sampleCount) { return fbank.framesFor(sampleCount, false); }

// A flush pads the held samples with zeros, for as many frames as start among them.
inline size_t fbankUpdate(Fbank& fbank, std::span<const int16_t> samples, FeatureRows rows, bool flush = false) {
  return fbank.update(samples, rows, flush);
}

// A whole recording, through `fbank` or, if that is null, through a temporary one on `constants`.
std::optional<FeatureBatch> fbankGetFeats(Fbank* fbank, const FbankConstants* constants, ContextSource context,
                                          Priming priming, std::span<const int16_t> samples);

}  // namespace vrn
