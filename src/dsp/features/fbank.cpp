/*
 * Computes log filter-bank energies in integers, one row for each frame. SampleWindow cuts the
 * samples into frames, the analyzer turns a frame into a power spectrum with a shared exponent,
 * and the filters sum it into bands. The logarithm puts the exponent back, and the means and
 * scales normalise the result. Held samples and the gain floor persist between updates until a
 * reset. fbankCreateOb checks the constants, on which the later steps rely.
 */
#include "dsp/features/fbank.h"

namespace vrn {
namespace {

LogTableRecord clampedLogOf(const FbankConstants& c) { return {c.logTable, c.logTableSize, kOneQ10, true}; }

bool hasUsableTables(const FbankConstants& c) {
  // Filters overlap their neighbours, so n of them take n + 2 edges, the outer two included.
  return c.filterCount >= 2 && c.means && c.scales && isUsableLogTable(clampedLogOf(c)) &&
         arrayOf(c.halfWindow, c.halfWindowLength).size() >= c.windowLength / 2U &&
         arrayOf(c.edges, c.edgeCount).size() >= c.filterCount + 2U &&
         isTwiddleTable(arrayOf(c.twiddles, c.twiddleCount), c.fftSize);
}

std::span<const uint16_t> edgesOf(const FbankConstants& c) { return {c.edges, c.filterCount + 2U}; }

// Stands for mantissa * 2^exponent.
struct ScaledSum {
  uint32_t mantissa = 0;
  int exponent = 0;
};

// A sum that does not fit 31 bits is halved as it grows, and its later terms are scaled to match. That rounds otherwise
// than halving at the end. A term's two halves are also scaled apart, as a 32-bit machine would have them.
ScaledSum sumWithHalving(FilterSums::Filter filter, std::span<const uint32_t> power) {
  ScaledSum sum;
  for (size_t i = 0; i < filter.weights.size(); ++i) {
    const uint32_t bin = power[filter.firstBin + i];
    const uint32_t weight = filter.weights[i];
    // A weight of one adds the whole bin. Otherwise the bin is split so that products stay within
    // 32 bits: the upper half counts 65536 / 32768 = 2 times the weight. A bin of 3 * 65536 at
    // weight 16384 adds 3 * 2 * 16384 = 98304, which is half of it.
    if (weight == kOneQ15) {
      sum.mantissa += shiftRight(bin, sum.exponent);
    } else {
      sum.mantissa += shiftRight((bin & UINT16_MAX) * weight, sum.exponent + 15);
      sum.mantissa += shiftRight((bin >> 16) * 2 * weight, sum.exponent);
    }
    if (sum.mantissa >> kBandSumBits) sum = {sum.mantissa >> 1, sum.exponent + 1};
  }
  return sum;
}

}  // namespace

// Members are initialised in the order of their declaration, and energyOffset_ reads log_, so log_
// has to stay declared before it.
Fbank::Fbank(const FbankConstants& constants, FilterSums filters, uint32_t options, SimdLevel simd)
    : constants_(constants),
      options_(options),
      window_(FrameGeometry::of(constants)),
      analyzer_(mirrorWindow<uint16_t>({constants.halfWindow, constants.windowLength / 2U}, constants.windowLength),
                kStandardPreEmphasis, arrayOf(constants.twiddles, constants.twiddleCount), constants.fftSize, simd),
      power_(constants.fftSize / 2),
      filters_(std::move(filters)),
      log_(clampedLogOf(constants)),
      energyOffset_(melEnergyOffset(edgesOf(constants), log_)) {}

size_t Fbank::framesFor(size_t sampleCount, bool flush) const {
  return window_.framesFor(sampleCount) + (flush ? window_.flushFramesFor(sampleCount) : 0);
}

size_t Fbank::update(std::span<const int16_t> samples, FeatureRows rows, bool flush) {
  RowWriter writer(rows, dimension());
  const auto onFrame = [&](std::span<const int16_t> frame) { computeFrame(frame, writer); };
  window_.feed(samples, onFrame);
  if (flush) window_.flush(onFrame);
  return writer.written();
}

// Both depths do the same, as there are no running means to keep here.
void Fbank::reset(ResetDepth) {
  window_.reset();
  gainFloor_ = 0;
}

// Lifts quiet input. The floor, in 32nds of a bit, drops at once to three quarters of a quiet frame's exponent and
// then creeps back to 0. Returns the exponent above the floor, which has a limit.
int Fbank::controlGain(int exponent) {
  constexpr int kStepsPerBit = 32;
  constexpr int kFloorStepsPerBit = 24;
  constexpr int kHighestExponent = 13;
  const int level = kFloorStepsPerBit * exponent;
  // From a floor of 0, exponent -4 gives level -96, which becomes the floor, and the result is
  // (-128 + 96) / 32 = -1. With no quiet frame after it, the floor needs 96 more frames to return
  // to 0.
  gainFloor_ = level < gainFloor_ ? level : std::min(gainFloor_ + 1, 0);
  return std::min((kStepsPerBit * exponent - gainFloor_) / kStepsPerBit, kHighestExponent);
}

void Fbank::computeFrame(std::span<const int16_t> frame, RowWriter& writer) {
  const int exponent = analyzer_.analyze(frame, power_);
  const int logExponent = options_ & kFbankGainControl ? controlGain(exponent) : exponent;
  // Comes after the gain control, so that the floor follows frames that have no row as well.
  if (!writer.hasRoom()) return;

  const LogTableRecord log = log_;
  const bool wantsEnergy = writer.wantsEnergy();
  const std::span<const uint64_t> sums = filters_.apply(power_);
  const std::span<int16_t> row = writer.row();
  BandTotal total;
  for (size_t i = 0; i < row.size(); ++i) {
    // The filters' 64-bit sum is used when it fits; a larger one is computed again from the bins,
    // to get the rounding of stepwise halving.
    const ScaledSum sum = sums[i] >> kBandSumBits ? sumWithHalving(filters_.filter(i), power_)
                                                  : ScaledSum{static_cast<uint32_t>(sums[i])};
    // Takes the exponent from before gain control, so the energy reports the input's real level.
    if (wantsEnergy) total.add(sum.mantissa, exponent + sum.exponent);
    // Gives digital silence level 0 without taking a logarithm; the mean and scale still apply to
    // it.
    const bool isSilent = logExponent == 0 && sum.mantissa == 0;
    const int16_t level =
        isSilent ? int16_t{0} : modFeatureLibLog(log, sum.mantissa, logExponent + sum.exponent + kWindowLossBits);
    row[i] = normalizeBand(level, constants_.means[i], constants_.scales[i]);
  }
  writer.finishRow(wrap16(modFeatureLibLog(log, total.mantissa, total.exponent) - energyOffset_));
}

Owned<Fbank> fbankCreateOb(const FbankConstants& constants, uint32_t options, SimdLevel simd) {
  const auto geometry = FrameGeometry::of(constants);
  // Has to precede edgesOf, which takes the edge count on trust from the filter count.
  if (!geometry.isValid() || !hasUsableTables(constants)) return nullptr;
  auto filters = melFilterSums(edgesOf(constants), arrayOf(constants.weights, constants.weightCount),
                               FirstWeight::AfterEdge, geometry.bins(), simd);
  if (!filters) return nullptr;
  return makeOwned<Fbank>(constants, std::move(*filters), options, simd);
}

std::optional<FeatureBatch> fbankGetFeats(Fbank* fbank, const FbankConstants* constants, ContextSource context,
                                          Priming priming, std::span<const int16_t> samples) {
  const auto create = [&]() -> Owned<FrontEnd> { return fbankCreateOb(*constants); };
  // The factory dereferences constants, so it is passed on only when there are some. A temporary
  // front end has no options set, hence no gain control.
  return featuresInContext(fbank, constants ? create : FrontEndFactory(), context, priming, samples);
}

}  // namespace vrn
