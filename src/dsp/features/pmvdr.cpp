#include "dsp/features/pmvdr.h"

#include <numeric>

#include "dsp/fixed/fft.h"
#include "dsp/fixed/tables.h"

namespace vrn {
namespace {

// Stored means, the log power and the pitch features are all multiplied by this.
constexpr int kFeatureScale = 4;

// The sum of a spectrum from `firstBin` on, once it is scaled as high as a sum of `roomForBins` allows.
uint32_t normalizedSum(std::span<const uint32_t> spectrum, size_t firstBin, size_t roomForBins, int& exponent) {
  const auto ceiling = static_cast<uint32_t>(UINT32_MAX / std::max(roomForBins, spectrum.size()));
  const int shift = normalizingShift(peakOf(spectrum), ceiling / 2, ceiling);
  exponent += shift;
  uint32_t sum = 0;
  for (const uint32_t bin : spectrum.subspan(firstBin)) sum += shiftBy(bin, -shift);
  return sum;
}

// The even sequence that has this real spectrum, which is asked for each bin from DC to Nyquist.
template <typename ValueOfBin>
void transformBack(ValueOfBin valueOf, std::span<const int32_t> twiddles, std::span<int32_t> sequence, int& exponent) {
  const size_t nyquist = sequence.size() / 2;
  for (size_t bin = 0; bin < nyquist; ++bin) {
    sequence[2 * bin] = valueOf(bin);
    sequence[2 * bin + 1] = 0;
  }
  sequence[1] = valueOf(nyquist);
  modFeatureLibIrfft32(twiddles.first(twiddleCount(sequence.size())), sequence, exponent);
}

// The product in 32 bits, and at least 1; adds to the exponent what that takes.
uint32_t reducedProduct(uint32_t a, uint32_t b, int& exponent) {
  const uint64_t smaller = std::min(a, b);
  const uint64_t larger = std::max(a, b);
  int shift = 10;
  uint64_t product = smaller * larger >> shift;
  if (smaller * larger > UINT32_MAX) {
    while ((product = smaller * (larger >> shift)) > UINT32_MAX) ++shift;
  }
  exponent += shift;
  return std::max(static_cast<uint32_t>(product), 1U);
}

}  // namespace

Pmvdr::Pmvdr(const PmvdrConstants& c, RecordPtr<PsdConfig> psdConfig, SimdLevel simd)
    : constants_(c),
      psdConfig_(std::move(psdConfig)),
      psd_(*psdConfig_, simd),
      window_(FrameGeometry::of(c)),
      energyWindow_(mirrorWindow<uint16_t>({c.halfWindow, c.windowLength / 2U}, c.windowLength)),
      predictor_(c.order),
      power_(c.fftSize / 2 + 1),
      warped_(power_.size()),
      envelope_(c.mvdrFftSize / 2 + 1),
      autocorrelation_(c.fftSize),
      lagEnergies_(c.fftSize),
      cepstra_(c.mvdrFftSize),
      output_(c.dimension),
      runningMeans_(c.dimension) {}

size_t Pmvdr::update(std::span<const int16_t> samples, FeatureRows rows, bool) {
  RowWriter writer(rows, dimension());
  window_.feed(samples, [&](std::span<const int16_t> frame) { computeFrame(frame, writer); });
  return writer.written();
}

void Pmvdr::reset(ResetDepth depth) {
  window_.reset();
  if (depth == ResetDepth::Partial) return;
  std::ranges::fill(runningMeans_, 0);
  meanCount_ = 0;
}

void Pmvdr::computeFrame(std::span<const int16_t> frame, RowWriter& writer) {
  constexpr int kHalvedByWindow = 2;
  int exponent = 0;
  modFeaturePsdFrame32(psd_, frame, std::span(power_).first(power_.size() - 1), exponent);
  const Level power = meanPower(exponent + kHalvedByWindow);

  std::array<int16_t, kPmvdrPitchFeatures> pitch{};
  autocorrelateWarped();
  findPitch(pitch);
  computeCepstra(power, invertEnvelope());

  // The last values go through the normalisation only to be replaced, but they do advance the count of the mean.
  for (size_t i = 0; i < output_.size(); ++i) output_[i] = normalize(i, cepstra_[i]);
  std::ranges::copy(pitch, output_.end() - kPmvdrPitchFeatures);
  if (!writer.hasRoom()) return;
  std::ranges::copy(output_, writer.row().begin());
  writer.finishRow(writer.wantsEnergy() ? energyOf(frame.subspan(1)) : int16_t{0});
}

// ln(1 + mantissa x 2^exponent) in Q10.
int16_t Pmvdr::log1p(uint32_t mantissa, int exponent) const {
  constexpr int kTableBits = 10;
  constexpr int kLowestExponent = -52;  // Below it, the 1 would not fit 64 bits, and the rest is nothing beside it.
  const int cut = excessBits(mantissa, kLogMantissaBits);
  exponent += cut;
  if (exponent < kLowestExponent) return 0;
  const uint64_t sum = (uint64_t{mantissa >> cut} << kTableBits) + shiftBy(uint64_t{kPmvdrLogTableSize}, -exponent);
  const int halvings = excessBits(sum, kTableBits + 1);
  const uint64_t index = std::max<uint64_t>(sum >> halvings, kPmvdrLogTableSize) - kPmvdrLogTableSize;
  return wrap16(logOfPowerOfTwo(exponent + halvings) + constants_.logTable[index]);
}

int16_t Pmvdr::energyOf(std::span<const int16_t> samples) const {
  constexpr int64_t kDbQ8PerLogQ10 = 71155;  // Q16.
  uint32_t sum = 0;
  uint32_t weights = 0;
  int shift = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto weight = static_cast<uint32_t>(energyWindow_[i]);
    const uint32_t windowed = magnitudeOf(samples[i]) * weight >> 15;
    for (; (windowed * windowed >> shift) > UINT32_MAX - sum; ++shift) sum /= 2;
    sum += windowed * windowed >> shift;
    weights += weight;
  }
  const uint32_t mean = sum / std::max(weights >> 15 >> shift, 1U);
  return mean < 2 ? int16_t{0} : saturate16(log1p(mean, 0) * kDbQ8PerLogQ10 >> 16);
}

Pmvdr::Level Pmvdr::meanPower(int exponent) const {
  const PmvdrConstants& c = constants_;
  const uint32_t sum = normalizedSum(power_, c.lowestBin, power_.size(), exponent);
  return {std::max(sum / (uint32_t{c.fftSize} * c.windowLength / 2), 1U), exponent};
}

// Only the shape of the result matters, so its exponent is dropped.
void Pmvdr::autocorrelateWarped() {
  constexpr uint32_t kFloor = 0x1FFFF;
  const PmvdrConstants& c = constants_;
  for (size_t bin = 0; bin < warped_.size(); ++bin) {
    const uint64_t below = power_[c.warpBelow[bin]];
    const uint64_t above = power_[c.warpAbove[bin]];
    const auto fraction = static_cast<uint32_t>(c.warpPositions[bin] - c.warpBelow[bin] * kOneQ15);
    warped_[bin] =
        static_cast<uint32_t>(above < below ? std::max<uint64_t>(below - ((below - above) * fraction >> 15), 1)
                                            : below + ((above - below) * fraction >> 15));
  }
  int exponent = 0;
  modFeatureLibNormalizeU32(warped_, kFloor, 2 * kFloor, exponent);
  transformBack([&](size_t bin) { return wrap32(warped_[bin]); }, arrayOf(c.twiddles, c.twiddleCount), autocorrelation_,
                exponent);
}

// Finds the run of lags with the most energy. The features are the logarithm of that energy against the one at lag 0,
// and the run's place among those searched.
void Pmvdr::findPitch(std::span<int16_t> features) {
  const PmvdrConstants& c = constants_;
  int exponent = 15;
  std::ranges::copy(autocorrelation_, lagEnergies_.begin());
  modFeatureLibNormalize32(lagEnergies_, INT16_MAX / 2, INT16_MAX, exponent);
  lagEnergies_[0] = std::max(lagEnergies_[0], 1);
  for (int32_t& value : lagEnergies_) value = value * value >> 15;

  const int32_t* energies = lagEnergies_.data() + c.shortestPitchLag;
  const int places = c.windowLength - c.pitchSmoothing - c.shortestPitchLag;
  int32_t sum = std::accumulate(energies, energies + c.pitchSmoothing, 0);
  int32_t best = sum;
  int bestPlace = 0;
  for (int place = 1; place < places; ++place) {
    sum += energies[place + c.pitchSmoothing - 1] - energies[place - 1];
    if (sum > best) {
      best = sum;
      bestPlace = place;
    }
  }
  const int strength = best == 0 ? 0 : log1p(best, exponent) - log1p(lagEnergies_[0], exponent);
  features[0] = saturate16(kFeatureScale * strength);
  features[1] = saturate16(kFeatureScale * (places == 0 ? INT16_MAX : bestPlace * kOneQ10 / places));
}

// Fills envelope_ with the squared reciprocal of the MVDR envelope, and returns its exponent.
int Pmvdr::invertEnvelope() {
  constexpr int64_t kLagZeroLift = 8233;  // Q13. As a floor of white noise would, it keeps the recursion stable.
  constexpr uint32_t kSequenceCeiling = (1 << 17) - 1;
  autocorrelation_[0] = wrap32(autocorrelation_[0] * kLagZeroLift >> 13);
  int exponent = mvdrSequence(predictor_.solve(autocorrelation_), cepstra_);
  modFeatureLibNormalize32(cepstra_, kSequenceCeiling / 2, kSequenceCeiling, exponent);
  modFeatureLibRfft32({constants_.mvdrTwiddles, twiddleCount(cepstra_.size())}, cepstra_, exponent);
  modFeatureLibNormalize32(cepstra_, kOneQ15 / 2, kOneQ15, exponent);

  const auto square = [&](size_t i) { return static_cast<uint32_t>(cepstra_[i] * cepstra_[i]); };
  envelope_.front() = square(0);
  envelope_.back() = square(1);
  for (size_t bin = 1; bin + 1 < envelope_.size(); ++bin) envelope_[bin] = square(2 * bin) + square(2 * bin + 1);
  return 2 * exponent;
}

// Leaves the cepstra in Q11 at the start of cepstra_.
void Pmvdr::computeCepstra(Level power, int envelopeExponent) {
  constexpr int kLogBits = 10;
  constexpr int kCepstrumBits = 11;
  const PmvdrConstants& c = constants_;

  // The gain is the frame's power over the decimal logarithm of the envelope's mean.
  const uint32_t sum = normalizedSum(envelope_, c.lowestMvdrBin, power_.size(), envelopeExponent);
  const uint32_t mean = sum / ((2U * c.order + 1) * c.mvdrFftSize / 2);
  const uint32_t logMean = mean == 0 ? 1 : std::max<int>(log1p(mean, envelopeExponent), 1);
  const uint32_t gain = mvdrGain(power.mantissa, logMean);
  // The bins are taken unscaled, but with the exponent of their sum. That gain lands in c0, which is replaced.
  const auto logOfBin = [&](size_t bin) {
    int exponent = power.exponent + envelopeExponent;
    const uint32_t product = reducedProduct(gain, envelope_[bin], exponent);
    return log1p(product, exponent);
  };
  int exponent = -kLogBits;
  transformBack(logOfBin, arrayOf(c.mvdrTwiddles, c.mvdrTwiddleCount), cepstra_, exponent);
  scaleBlock(std::span(cepstra_).first(c.dimension), exponent + kCepstrumBits);
  cepstra_[0] = kFeatureScale * log1p(power.mantissa, power.exponent);
}

// The count advances with every value and not with every frame, and jumps once it is full. Models have seen that.
int16_t Pmvdr::normalize(size_t index, int32_t cepstrum) {
  const PmvdrConstants& c = constants_;
  const int64_t past = meanCount_ < c.meanWindow ? meanCount_++ : c.meanWindow + 1;
  const int64_t value =
      (int64_t{cepstrum} - int64_t{kFeatureScale} * c.means[index]) * static_cast<uint16_t>(c.scales[index]) >> 12;
  int16_t& mean = runningMeans_[index];
  const int64_t output = value - mean;

  int64_t next = 0;
  if (c.options & kPmvdrPlainMean) {
    next = (past * mean + value) / (past + 1);
  } else if (!(c.options & kPmvdrNoMean)) {
    next = (past * mean + output) / (past + 1);
  }
  mean = saturate16(next * c.meanFactor >> 13);
  return saturate16(output);
}

uint32_t mvdrGain(uint32_t power, uint32_t logMean) {
  constexpr uint32_t kLn10 = 2358;                 // Q10.
  constexpr uint32_t kLargestExactPower = 910721;  // Models were trained with the division first from the next one on.
  if (power <= kLargestExactPower) return power * kLn10 / logMean;
  return saturate<uint32_t>(uint64_t{power / logMean} * kLn10);
}

Owned<Pmvdr> pmvdrCreateOb(const PmvdrConstants& constants, SimdLevel simd) {
  auto psdConfig = pmvdrCheckConstants(constants);
  return psdConfig ? makeOwned<Pmvdr>(constants, std::move(psdConfig), simd) : nullptr;
}

std::optional<FeatureBatch> pmvdrGetFeats(Pmvdr* pmvdr, const PmvdrConstants* constants, ContextSource context,
                                          Priming priming, std::span<const int16_t> samples) {
  const auto create = [&]() -> Owned<FrontEnd> { return pmvdrCreateOb(*constants); };
  return featuresInContext(pmvdr, constants ? create : FrontEndFactory(), context, priming, samples);
}

}  // namespace vrn
