/*
 * Turns samples into rows of mean-normalised cepstra with their first and second differences over
 * time. Each windowed frame puts its cepstra into a small ring, and the row written is that of the
 * frame lag() behind the newest, once its later neighbours are known. The first frame stands in
 * for those before it, and a flush repeats the last one. A running mean is updated just before
 * each row that uses it.
 */
#include "dsp/features/mfcc.h"
#include "dsp/features/messages.h"

#include <array>

namespace vrn {
namespace {

// Sizes the nine pointers in writeFrame, so a longer lag would index outside them.
constexpr int kLongestLag = 4;

struct Derivatives {
  int value;
  int delta;
  int second;
};

// x(k) is one coefficient, k frames after the centre. Wider windows scale the value up to match their deltas.
template <typename Trajectory>
Derivatives derivativesOf(Trajectory x, int mean, int frames, bool precise) {
  const auto both = [&](int k) { return x(k) + x(-k); };
  const auto across = [&](int k) { return x(k) - x(-k); };
  const int value = x(0) - mean;
  if (frames == 3) return {value, across(1), both(1) - 2 * x(0)};
  if (frames == 5) return {2 * value, across(1) + across(2), both(2) - 2 * x(0)};
  if (frames == 7) return {2 * value, across(1) + across(2), (2 * both(3) + both(2) - both(1) - 4 * x(0)) >> 1};
  if (precise) {
    // For a coefficient that rises by 10 a frame, the delta is (4 x 20 + 8 x 40) / 10 = 40, four
    // times the slope, as the value is four times itself. The weights of the second difference add
    // up to 0, so a constant gives 0.
    return {4 * value, (4 * across(1) + 8 * across(2)) / 10,
            (16 * (both(4) + both(3) - both(1)) + 4 * both(2) - 40 * x(0)) / 100};
  }
  // The same weights, as right shifts of the operands, on a scale of 128.
  const auto coarseBoth = [&](int k, int bits) { return (x(k) >> bits) + (x(-k) >> bits); };
  const auto coarseAcross = [&](int k, int bits) { return (x(k) >> bits) - (x(-k) >> bits); };
  // Shifting first discards low bits: a value of 37 gives 128 rather than 148, and -1 gives -128.
  return {(value >> 5) * 128, (coarseAcross(1, 5) + coarseAcross(2, 4)) * 128 / 10,
          (coarseBoth(4, 3) + coarseBoth(3, 3) + coarseBoth(2, 5) - coarseBoth(1, 3) - 5 * (x(0) >> 4)) * 128 / 100};
}

}  // namespace

Mfcc::Mfcc(const MfccConstants& constants, SimdLevel simd)
    : constants_(constants),
      window_(FrameGeometry::of(constants)),
      work_(constants, simd),
      history_(size_t{constants.cepstrumCount} * constants.deltaWindow),
      means_(constants.cepstrumCount) {}

size_t Mfcc::framesFor(size_t sampleCount, bool flush) const {
  const auto lagging = static_cast<size_t>(std::min<int64_t>(newest_, lag()));
  const size_t pending = window_.framesFor(sampleCount) + lagging;
  // With a lag of 4, 2 frames taken in and 5 to come, 7 are pending: 3 rows come out now, or 7
  // with a flush. The minimum keeps the unsigned difference from wrapping.
  return flush ? pending : pending - std::min<size_t>(pending, lag());
}

size_t Mfcc::update(std::span<const int16_t> samples, FeatureRows rows, bool flush) {
  RowWriter writer(rows, dimension());
  window_.feed(samples, [&](std::span<const int16_t> frame) {
    imfccddFrameStep(work_, frame, cepstraOf(newest_));
    if (newest_ == 0) {
      // Fills the slots of frames -1 to -lag(), which the first rows read as their past.
      for (int past = 1; past <= lag(); ++past) std::ranges::copy(cepstraOf(0), cepstraOf(-past).begin());
    }
    advance(writer);
  });
  if (flush && newest_ > 0) {
    for (int i = 0; i < lag(); ++i) {
      // advance moves newest_ on, so each round copies the previous copy.
      std::ranges::copy(cepstraOf(newest_ - 1), cepstraOf(newest_).begin());
      advance(writer);
    }
  }
  return writer.written();
}

// The ring needs no clearing, as the next first frame refills its past. A partial reset keeps the
// means, but they only carry over with kMfccCountedMean; otherwise the weight restarts at 0 and
// the first row replaces them.
void Mfcc::reset(ResetDepth depth) {
  window_.reset();
  newest_ = 0;
  if (depth == ResetDepth::Full) {
    std::ranges::fill(means_, 0);
    meanCount_ = 0;
  }
}

std::span<int16_t> Mfcc::cepstraOf(int64_t frame) {
  // Adding the window first keeps the remainder from going negative: in a window of 9, frame -4
  // goes to slot 5.
  const auto slot = static_cast<size_t>((frame + constants_.deltaWindow) % constants_.deltaWindow);
  return std::span(history_).subspan(slot * means_.size(), means_.size());
}

// With the newest cepstra in place, gives the frame at the centre of the delta window if there is one yet.
void Mfcc::advance(RowWriter& writer) {
  if (newest_ >= lag() && writer.hasRoom()) {
    imfccddMeanUpdate();
    writeFrame(writer.row());
    // Passes on the centre frame's first coefficient as it was before the mean was subtracted.
    writer.finishRow(cepstraOf(newest_ - lag())[0]);
  }
  ++newest_;
}

// A plain mean until the mean window is full, and an exponential one from then on.
void Mfcc::imfccddMeanUpdate() {
  // Without kMfccCentredMean the mean takes in the oldest frame of the delta window, so it trails
  // the row by lag() frames.
  const int64_t frame = newest_ - (constants_.options & kMfccCentredMean ? lag() : 2 * lag());
  const std::span<const int16_t> cepstra = cepstraOf(frame);
  const int window = constants_.meanWindow;
  const bool isCounted = constants_.options & kMfccCountedMean;
  int64_t weight = std::clamp<int64_t>(frame, 0, window);
  // With a window of 100 the weight runs from 0 to 99, then stays at 101.
  if (isCounted) weight = meanCount_ < window ? meanCount_++ : window + 1;  // Trained models expect the jump.

  const int guardBits = isCounted ? 2 : 0;
  for (size_t i = 0; i < means_.size(); ++i) {
    // Division truncates towards zero and the shift rounds down, so guard bits only alter negative
    // means: -5 / 2 gives -2 without them and -3 with them.
    means_[i] = saturateSymmetric16((((cepstra[i] + weight * means_[i]) << guardBits) / (weight + 1)) >> guardBits);
  }
}

void Mfcc::writeFrame(std::span<int16_t> row) {
  std::array<const int16_t*, 2 * kLongestLag + 1> frames{};
  for (int k = -lag(); k <= lag(); ++k) frames[kLongestLag + k] = cepstraOf(newest_ - lag() + k).data();

  const size_t count = means_.size();
  for (size_t i = 0; i < count; ++i) {
    const auto trajectory = [&](int k) -> int { return frames[kLongestLag + k][i]; };
    const auto [value, delta, second] =
        derivativesOf(trajectory, means_[i], constants_.deltaWindow, constants_.options & kMfccPreciseDeltas);
    // A row holds all values, then all deltas, then all second differences: with 13 coefficients
    // they start at 0, 13 and 26.
    row[i] = saturateSymmetric16(value);
    row[count + i] = saturateSymmetric16(delta);
    row[2 * count + i] = saturateSymmetric16(second);
  }
}

Owned<Mfcc> imfccddCreateOb(const MfccConstants& constants, SimdLevel simd) {
  return isUsableMfccConstants(constants) ? makeOwned<Mfcc>(constants, simd) : nullptr;
}

std::optional<FeatureBatch> imfccddGetFeats(Mfcc* mfcc, const MfccConstants* constants, Priming priming,
                                            std::span<const int16_t> samples) {
  if (!mfcc && !constants) {
    feature_messages::noFrontEnd();
    return std::nullopt;
  }
  Owned<FrontEnd> temporary;
  const auto create = [&]() -> Owned<FrontEnd> { return imfccddCreateOb(*constants); };
  FrontEnd* frontEnd = batchFrontEnd(mfcc, create, temporary);
  if (!frontEnd) return std::nullopt;

  if (priming == Priming::Prime) {
    // Too few samples for a single row without flushing end the call here, with an empty batch.
    if (frontEnd->framesFor(samples.size(), false) == 0) return FeatureBatch{frontEnd->dimension()};
    collectFrames(*frontEnd, samples, false);
    // The samples run through twice, and only to settle the mean: these rows are dropped, and the
    // partial reset restarts the frame count for the pass that is returned.
    collectFrames(*frontEnd, samples, true);
    frontEnd->reset(ResetDepth::Partial);
  }
  FeatureBatch batch = collectFrames(*frontEnd, samples, true);
  // Leaves a caller's front end without any mean from this recording.
  frontEnd->reset(ResetDepth::Full);
  return batch;
}

}  // namespace vrn
