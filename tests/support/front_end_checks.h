// What every FrontEnd promises, as checks.
#pragma once

#include <gtest/gtest.h>

#include <random>

#include "dsp/features/batch.h"
#include "support/counting_heap.h"
#include "support/recordings.h"

namespace vrn::test {

// Any split of the signal gives the frames of one call, as many at each step as were announced, with no allocation.
inline void expectSameFramesForAnySplit(FrontEnd& frontEnd, const Samples& signal) {
  frontEnd.reset(ResetDepth::Full);
  const FeatureBatch whole = collectFrames(frontEnd, signal, true);
  std::mt19937 random(6);
  for (const size_t longestPiece : {2, 300, 3000}) {
    FeatureBatch pieces{whole.dimension, Vector<int16_t>(whole.values.size()), Vector<int16_t>(whole.frameCount())};
    const CountingHeap heap;
    frontEnd.reset(ResetDepth::Full);
    std::span<const int16_t> rest = signal;
    FeatureRows rows{pieces.values, pieces.energies};
    for (bool isLast = false; !isLast;) {
      const size_t length = std::min<size_t>(random() % (longestPiece + 1), rest.size());
      isLast = length == rest.size();
      const size_t announced = frontEnd.framesFor(length, isLast);
      ASSERT_EQ(frontEnd.update(rest.first(length), rows, isLast), announced);
      rest = rest.subspan(length);
      rows = {rows.values.subspan(announced * whole.dimension), rows.energies.subspan(announced)};
    }
    EXPECT_EQ(heap.allocations(), 0U);
    EXPECT_TRUE(rows.values.empty());
    EXPECT_EQ(pieces.values, whole.values);
    EXPECT_EQ(pieces.energies, whole.energies);
  }
}

// How far values lie from those of a model.
class Deviation {
 public:
  void add(double actual, double expected) {
    sumOfSquares_ += (actual - expected) * (actual - expected);
    largest_ = std::max(largest_, std::abs(actual - expected));
    ++count_;
  }

  double rms() const { return std::sqrt(sumOfSquares_ / count_); }  // Not a number when nothing was added.
  double largest() const { return largest_; }

 private:
  double sumOfSquares_ = 0;
  double largest_ = 0;
  double count_ = 0;
};

}  // namespace vrn::test
