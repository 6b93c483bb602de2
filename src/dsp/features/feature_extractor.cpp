#include "dsp/features/feature_extractor.h"

#include <cmath>
#include <numbers>
#include <numeric>

#include "dsp/features/mel_scale.h"

namespace vrn {
namespace {

constexpr size_t kLastBand = kLogMelBands - 1;

}  // namespace

FeatureExtractor::FeatureExtractor(bool useVad) {
  constexpr int kVadMode = 1;
  if (useVad) vad_ = featureVadCreate(kSampleRate, kVadMode);
  makeWindow();
  makeMelFilters();
}

// Periodic Hann.
void FeatureExtractor::makeWindow() {
  constexpr float kTurn = 2 * std::numbers::pi_v<float>;
  for (size_t i = 0; i < kWindowLength; ++i)
    window_[i] = (1 - std::cos(static_cast<float>(i) * kTurn / kWindowLength)) / 2;
}

// Band i peaks at point i. The first has only its falling half, and the last takes a flat share of all above its peak.
void FeatureExtractor::makeMelFilters() {
  constexpr float kLastBandWeight = 0.25F;
  const auto melOfBin = [](size_t bin) { return melSlaneyFromBin(kSampleRate, kFftSize, static_cast<int>(bin)); };
  const float highest = melOfBin(kBins - 1);
  const auto point = [&](size_t k) { return static_cast<float>(k) / kLogMelBands * highest; };
  uint8_t band = 0;
  for (size_t bin = 0; bin < kBins; ++bin) {
    const float mel = melOfBin(bin);
    while (band < kLastBand && mel > point(band + 1)) ++band;
    bandOfBin_[bin] = band;
    weightOfBin_[bin] = band == kLastBand ? kLastBandWeight : (point(band + 1) - mel) / (point(band + 1) - point(band));
  }
}

void FeatureExtractor::reset(bool keepStatistics) {
  held_ = emitted_ = 0;
  queue_.clear();
  if (vad_) featureVadReset(*vad_);
  if (!keepStatistics) statistics_.initStatistics();
}

// Each bin's power is weighted as if it were the bin below. Nets were trained on that.
LogMelVector FeatureExtractor::applyMelFilters(std::span<const float> power) const {
  LogMelVector energies{};
  for (size_t bin = 0; bin < kBins; ++bin) {
    const size_t band = bandOfBin_[bin];
    const float share = power[bin + 1] * weightOfBin_[bin];
    energies[band] += share;
    if (band < kLastBand) energies[band + 1] += power[bin + 1] - share;
  }
  return energies;
}

LogMelVector FeatureExtractor::logMel(std::span<const int16_t, kWindowLength> samples) {
  const float mean = static_cast<float>(std::accumulate(samples.begin(), samples.end(), 0)) / kWindowLength;
  const auto centered = [&](size_t i) { return static_cast<float>(samples[i]) - mean; };
  // Pre-emphasis is a plain difference. The window starts at 0, so the sample before the frame is not needed.
  std::array<float, kWindowLength> frame;
  frame[0] = 0;
  for (size_t i = 1; i < kWindowLength; ++i) frame[i] = (centered(i) - centered(i - 1)) * window_[i];

  std::array<float, kBins + 1> power;
  realFftPowerSpectrum(fft_, frame, power);
  LogMelVector vector = applyMelFilters(power);
  for (float& value : vector) value = std::log(std::max(1.0F, value));
  return vector;
}

void FeatureExtractor::takeFrame() {
  const std::span samples(samples_);
  const bool isSpeech = !vad_ || featureVadProcess(*vad_, samples.first<kHop>()) == VadDecision::Speech;
  const LogMelVector vector = logMel(samples.first<kWindowLength>());
  std::shift_left(samples_.begin(), samples_.end(), kHop);
  held_ -= kHop;

  if (isSpeech) statistics_.updateStatistics(vector);
  queue_.push_back(vector);
  if (queue_.size() == 1) padPending();
  if (statistics_.size() == LogMelStatistics::kWindow) emitPending();
}

void FeatureExtractor::padPending() { queue_.resize(queue_.size() + 2, LogMelVector(queue_.back())); }

void FeatureExtractor::emitPending() {
  if (emitted_ + 1 >= queue_.size()) return;
  statistics_.computeMeanStd();
  for (; emitted_ + 1 < queue_.size(); ++emitted_) queue_[emitted_] = statistics_.normalizeFrame(queue_[emitted_]);
}

std::span<const LogMelVector> FeatureExtractor::computeFeatures(std::span<const int16_t> samples, int sampleRate,
                                                                bool endOfStream) {
  if (!samples.empty() && sampleRate != kSampleRate) throw UnsupportedSampleRate();
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<ptrdiff_t>(std::exchange(emitted_, 0)));
  while (!samples.empty()) {
    const size_t count = std::min(samples.size(), kFrameSpan - held_);
    std::copy_n(samples.data(), count, &samples_[held_]);
    samples = samples.subspan(count);
    held_ += count;
    if (held_ == kFrameSpan) takeFrame();
  }
  if (endOfStream && !queue_.empty()) padPending();
  emitPending();
  return std::span(queue_).first(emitted_);
}

}  // namespace vrn
