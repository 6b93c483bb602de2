// The skeleton that the front ends' FFTs share: radix-2 decimation in time. What a butterfly computes, and how its
// results are kept in range, is up to each transform.
//
// There are two ways to lay the points out, with one interface and the same results. A transform calls load, then
// forEachButterfly for the spans 1, 2, 4, ..., and then store. Between stages it may inspect and scale values(), whose
// order is the layout's own. A butterfly is called as butterfly(Point& upper, Point& lower, Point twiddle).
#pragma once

#include <bit>

#include "core/base/arithmetic.h"
#include "core/base/memory.h"

namespace vrn {

template <typename T>
struct Point {
  T re;
  T im;
};

// e^(i pi step / points) for step < points, from the quarter-wave table of an FFT of that many complex points.
template <typename T>
Point<T> twiddleAt(std::span<const T> table, size_t points, size_t step) {
  const size_t quarter = points / 2;
  if (step <= quarter) return {table[step], table[quarter - step]};
  if constexpr (std::floating_point<T>) {
    return {-table[points - step], table[step - quarter]};
  } else {
    return {wrappingNegate(table[points - step]), table[step - quarter]};
  }
}

// Counts upwards in an index below `count`, a power of two, whose bits are reversed.
constexpr size_t nextBitReversed(size_t index, size_t count) {
  size_t bit = count / 2;
  for (; index & bit; bit /= 2) index ^= bit;
  return index | bit;
}

// Works in the caller's (re, im) pairs, and needs no memory.
template <typename T>
class InPlaceLayout {
 public:
  explicit InPlaceLayout(std::span<const T> twiddles) : twiddles_(twiddles) {}

  void load(std::span<T> data) {
    data_ = data;
    const size_t points = data.size() / 2;
    for (size_t i = 0, reversed = 0; i < points; ++i, reversed = nextBitReversed(reversed, points)) {
      if (reversed > i) std::swap_ranges(&data[2 * i], &data[2 * i] + 2, &data[2 * reversed]);
    }
  }

  std::span<T> values() { return data_; }

  template <typename Butterfly>
  void forEachButterfly(size_t span, Butterfly butterfly) {
    const size_t points = data_.size() / 2;
    const size_t stride = points / span;
    for (size_t position = 0; position < span; ++position) {
      const Point<T> twiddle = twiddleAt(twiddles_, points, position * stride);
      for (size_t i = position; i < points; i += 2 * span) {
        T* first = &data_[2 * i];
        T* second = &data_[2 * (i + span)];
        Point<T> upper{first[0], first[1]};
        Point<T> lower{second[0], second[1]};
        butterfly(upper, lower, twiddle);
        first[0] = upper.re;
        first[1] = upper.im;
        second[0] = lower.re;
        second[1] = lower.im;
      }
    }
  }

  void store(std::span<T>) {}

 private:
  std::span<const T> twiddles_;
  std::span<T> data_;
};

// Pease's constant geometry, with the real parts apart from the imaginary ones. Every stage pairs point j with point
// j + N / 2 and writes them side by side into a second buffer: one long regular loop, which compilers can vectorise.
template <typename T>
class ShuffledLayout {
 public:
  // `size` counts values: two for each point.
  ShuffledLayout(std::span<const T> twiddles, size_t size) : points_(size / 2), in_(size), out_(size), bins_(points_) {
    for (size_t i = 1; i < points_; ++i) bins_[i] = static_cast<uint32_t>(nextBitReversed(bins_[i - 1], points_));
    for (size_t span = 1; span < points_; span *= 2) {
      for (size_t j = 0; j < points_ / 2; ++j) {
        const Point<T> twiddle = twiddleAt(twiddles, points_, bins_[j % span]);
        cosines_.push_back(twiddle.re);
        sines_.push_back(twiddle.im);
      }
    }
  }

  void load(std::span<const T> data) {
    for (size_t i = 0; i < points_; ++i) {
      in_[i] = data[2 * i];
      in_[points_ + i] = data[2 * i + 1];
    }
  }

  std::span<T> values() { return in_; }

  template <typename Butterfly>
  void forEachButterfly(size_t span, Butterfly butterfly) {
    const size_t first = std::countr_zero(span) * (points_ / 2);
    runStage(in_.data(), &cosines_[first], &sines_[first], out_.data(), &out_[points_], points_ / 2, butterfly);
    in_.swap(out_);
  }

  void store(std::span<T> data) const {
    for (size_t i = 0; i < points_; ++i) {
      data[2 * bins_[i]] = in_[i];
      data[2 * bins_[i] + 1] = in_[points_ + i];
    }
  }

 private:
  template <typename Butterfly>
  static void runStage(const T* in, const T* cosines, const T* sines, T* __restrict outRe, T* __restrict outIm,
                       size_t half, Butterfly butterfly) {
    for (size_t j = 0; j < half; ++j) {
      Point<T> upper{in[j], in[2 * half + j]};
      Point<T> lower{in[half + j], in[3 * half + j]};
      butterfly(upper, lower, Point<T>{cosines[j], sines[j]});
      outRe[2 * j] = upper.re;
      outRe[2 * j + 1] = lower.re;
      outIm[2 * j] = upper.im;
      outIm[2 * j + 1] = lower.im;
    }
  }

  size_t points_;
  Vector<T> in_;
  Vector<T> out_;
  Vector<uint32_t> bins_;  // The bin that each position holds at the end: the position with its bits reversed.
  Vector<T> cosines_;      // Of each butterfly of each stage.
  Vector<T> sines_;
};

}  // namespace vrn
