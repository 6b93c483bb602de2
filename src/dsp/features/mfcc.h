// The integer MFCC front end: 16-bit PCM to frames of cepstra less their running mean, then their deltas, then their
// second deltas. Output lags by half the delta window; the ends of a stream are extended by repeating their frame.
#pragma once

#include "dsp/features/batch.h"
#include "dsp/features/mfcc_frame.h"
#include "dsp/features/sample_window.h"

namespace vrn {

// Made by imfccddCreateOb. A frame's energy is its first cepstrum, before the mean is taken off.
class Mfcc final : public FrontEnd {
 public:
  Mfcc(const MfccConstants& constants, SimdLevel simd);

  size_t dimension() const override { return 3 * means_.size(); }
  size_t framesFor(size_t sampleCount, bool flush) const override;
  size_t update(std::span<const int16_t> samples, FeatureRows rows, bool flush) override;
  void reset(ResetDepth depth) override;

 private:
  int lag() const { return constants_.deltaWindow / 2; }
  std::span<int16_t> cepstraOf(int64_t frame);
  void advance(RowWriter& writer);
  void imfccddMeanUpdate();
  void writeFrame(std::span<int16_t> row);

  const MfccConstants& constants_;
  SampleWindow window_;
  MfccFrameWork work_;
  Vector<int16_t> history_;  // A ring of the cepstra in the delta window.
  Vector<int16_t> means_;
  int64_t newest_ = 0;  // The number of the frame that enters the ring, counted from the last reset.
  int meanCount_ = 0;
};

// The constants are borrowed. Null if they are damaged.
Owned<Mfcc> imfccddCreateOb(const MfccConstants& constants, SimdLevel simd = cpuSimdLevel());

inline void imfccddResetOb(Mfcc& mfcc, ResetDepth depth) { mfcc.reset(depth); }

inline size_t imfccddGetNumFrames(const Mfcc& mfcc, size_t sampleCount, bool flush) {
  return mfcc.framesFor(sampleCount, flush);
}

// A flush gives the frames that lag; samples that do not fill a window give none.
inline size_t imfccddUpdate(Mfcc& mfcc, std::span<const int16_t> samples, FeatureRows rows, bool flush = false) {
  return mfcc.update(samples, rows, flush);
}

// A whole recording, through `mfcc`, which is fully reset before and after, or, if that is null, through a temporary
// one on `constants`. With priming, a recording too short for a frame without a flush gives none.
std::optional<FeatureBatch> imfccddGetFeats(Mfcc* mfcc, const MfccConstants* constants, Priming priming,
                                            std::span<const int16_t> samples);

}  // namespace vrn
