// The integer PMVDR front end: 16-bit PCM to perceptual minimum-variance distortionless-response cepstra and two pitch
// features, by default 26 values every 15 ms.
//
// The power spectrum is resampled on a warped frequency axis and turned into an autocorrelation. Linear prediction on
// that gives the MVDR envelope, whose logarithm is transformed to cepstra. The frame's log power takes the place of c0.
#pragma once

#include "core/records/pmvdr.h"
#include "dsp/features/batch.h"
#include "dsp/features/linear_prediction.h"
#include "dsp/features/psd.h"
#include "dsp/features/sample_window.h"

namespace vrn {

// Options. With neither, the running mean follows the output instead of the input.
inline constexpr uint16_t kPmvdrPlainMean = 1 << 0;
inline constexpr uint16_t kPmvdrNoMean = 1 << 1;

inline constexpr size_t kPmvdrPitchFeatures = 2;
inline constexpr size_t kPmvdrLogTableSize = 1024;
inline constexpr uint16_t kPmvdrUnitFactor = 1 << 13;

struct pmvdrConfig {
  float shiftMs;  // Both are cut to whole milliseconds.
  float windowMs;
  uint32_t sampleRate;
  uint32_t lowEdgeHz;
  uint32_t order;
  uint32_t highestCepstrum;
  Vector<int16_t> means;   // A quarter of each value's mean. Missing entries are 0.
  Vector<int16_t> scales;  // Q12. Missing entries are 1, so 1/4096.
  uint16_t meanWindow;
  uint16_t meanFactor = kPmvdrUnitFactor;  // Q13; the running means are multiplied by it in every frame.
  uint16_t options = 0;
};

pmvdrConfig pmvdrDefaultConfig();

// Null for a configuration that could not be run.
RecordPtr<PmvdrConstants> pmvdrCreateC(const pmvdrConfig& config);

// The analysis that the constants call for; null if they are damaged.
RecordPtr<PsdConfig> pmvdrCheckConstants(const PmvdrConstants& constants);

// Made by pmvdrCreateOb. The energy is in Q8 decibels. A flush adds no frames.
class Pmvdr final : public FrontEnd {
 public:
  Pmvdr(const PmvdrConstants& constants, RecordPtr<PsdConfig> psdConfig, SimdLevel simd);

  size_t dimension() const override { return constants_.dimension; }
  size_t framesFor(size_t sampleCount, bool) const override { return window_.framesFor(sampleCount); }
  size_t update(std::span<const int16_t> samples, FeatureRows rows, bool flush) override;
  void reset(ResetDepth depth) override;

 private:
  struct Level {
    uint32_t mantissa;
    int exponent;
  };

  void computeFrame(std::span<const int16_t> frame, RowWriter& writer);
  int16_t log1p(uint32_t mantissa, int exponent) const;
  int16_t energyOf(std::span<const int16_t> samples) const;
  Level meanPower(int exponent) const;
  void autocorrelateWarped();
  void findPitch(std::span<int16_t> features);
  int invertEnvelope();
  void computeCepstra(Level power, int envelopeExponent);
  int16_t normalize(size_t index, int32_t cepstrum);

  const PmvdrConstants& constants_;
  RecordPtr<PsdConfig> psdConfig_;
  PsdAnalysis psd_;
  SampleWindow window_;
  Vector<int32_t> energyWindow_;
  LinearPredictor predictor_;

  Vector<uint32_t> power_;  // From DC to Nyquist, as are the next two.
  Vector<uint32_t> warped_;
  Vector<uint32_t> envelope_;
  Vector<int32_t> autocorrelation_;
  Vector<int32_t> lagEnergies_;
  Vector<int32_t> cepstra_;  // The buffer of the two short transforms.
  Vector<int16_t> output_;

  Vector<int16_t> runningMeans_;
  uint32_t meanCount_ = 0;
};

// The gain that brings the log envelope to the frame's power: power x ln 10 / logMean, with logMean in Q10 and at least
// 1. A power above 910721 is divided first.
uint32_t mvdrGain(uint32_t power, uint32_t logMean);

// The constants are borrowed. Null if they are damaged.
Owned<Pmvdr> pmvdrCreateOb(const PmvdrConstants& constants, SimdLevel simd = cpuSimdLevel());

inline void pmvdrResetOb(Pmvdr& pmvdr, ResetDepth depth) { pmvdr.reset(depth); }

inline size_t pmvdrGetNumFrames(const Pmvdr& pmvdr, size_t sampleCount) { return pmvdr.framesFor(sampleCount, false); }

inline size_t pmvdrUpdate(Pmvdr& pmvdr, std::span<const int16_t> samples, FeatureRows rows) {
  return pmvdr.update(samples, rows, false);
}

// A whole recording, through `pmvdr` or, if that is null, through a temporary one on `constants`.
std::optional<FeatureBatch> pmvdrGetFeats(Pmvdr* pmvdr, const PmvdrConstants* constants, ContextSource context,
                                          Priming priming, std::span<const int16_t> samples);

}  // namespace vrn
