// The speech-to-text front end: 16 kHz audio to 80 normalised log mel energies every 10 ms, in single precision.
//
// A vector is normalised when it is handed out: at the end of a call while the statistics are still filling, and one
// frame after it was computed from then on. Until then the output depends on how the input is split. The first vector
// of a stream comes three times, and the newest is always held back. One thread at a time.
#pragma once

#include <exception>

#include "dsp/features/log_mel_statistics.h"
#include "dsp/features/real_fft.h"
#include "dsp/vad/feature_vad.h"

namespace vrn {

struct UnsupportedSampleRate : std::exception {
  const char* what() const noexcept override { return "FeatureExtractor: unsupported sampling rate."; }
};

class FeatureExtractor {
 public:
  static constexpr int kSampleRate = 16000;
  static constexpr float kHopMs = 10;
  static constexpr size_t kHop = 160;
  static constexpr size_t kWindowLength = 400;
  static constexpr size_t kFeatureCount = kLogMelBands;

  // With a voice-activity detector, only speech enters the statistics.
  explicit FeatureExtractor(bool useVad);

  // Starts a new stream.
  void reset(bool keepStatistics);

  // The vectors that the samples complete, valid until the next call. There is at most one for each hop begun, and two
  // more at either end of a stream; the last 560 samples or fewer are never framed. Allocates only to make room for
  // more vectors than any call before gave. Throws UnsupportedSampleRate, with nothing changed, if there are samples of
  // another rate.
  std::span<const LogMelVector> computeFeatures(std::span<const int16_t> samples, int sampleRate, bool endOfStream);

  const LogMelStatistics& statistics() const { return statistics_; }

 private:
  static constexpr size_t kFftSize = 512;
  static constexpr size_t kBins = kFftSize / 2;
  static constexpr size_t kFrameSpan = kWindowLength + kHop + 1;  // A frame is taken once this much has arrived.

  void makeWindow();
  void makeMelFilters();
  void takeFrame();
  LogMelVector logMel(std::span<const int16_t, kWindowLength> samples);
  LogMelVector applyMelFilters(std::span<const float> power) const;
  void padPending();
  void emitPending();

  std::array<float, kWindowLength> window_{};
  std::array<uint8_t, kBins> bandOfBin_{};
  std::array<float, kBins> weightOfBin_{};  // The rest of a bin goes to the next band.
  RealFft fft_{kFftSize};
  Owned<FeatureVad> vad_;
  LogMelStatistics statistics_;

  std::array<int16_t, kFrameSpan> samples_{};
  size_t held_ = 0;
  Vector<LogMelVector> queue_;  // The output of the latest call, and then the pending vectors.
  size_t emitted_ = 0;
};

}  // namespace vrn
