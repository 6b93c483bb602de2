// The arithmetic of the feature-context operations, for int16_t and float values.
//
// Each works in place on a window of frames that lie one after the other, `dim` elements to a frame, and leaves its
// result at the front. The caller has checked that the operation fits the window. Integer quotients are truncated.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <type_traits>

namespace vrn {

inline constexpr uint32_t kDeltaAccelFrames = 9;
inline constexpr uint32_t kDelta5Frames = 5;

template <typename T>
void fcontextDeltaAccel(std::span<T> window, size_t dim) {
  for (size_t e = 0; e < dim; ++e) {
    const auto f = [&](size_t frame) { return window[frame * dim + e]; };
    const auto delta = (f(5) - f(3) + 2 * (f(6) - f(2))) / 10;
    const auto accel =
        (4 * f(0) + 4 * f(1) + f(2) - 4 * f(3) - 10 * f(4) - 4 * f(5) + f(6) + 4 * f(7) + 4 * f(8)) / 100;
    window[e] = f(4);
    window[dim + e] = static_cast<T>(delta);
    window[2 * dim + e] = static_cast<T>(accel);
  }
}

template <typename T>
void fcontextDelta5(std::span<T> window, size_t dim) {
  for (size_t e = 0; e < dim; ++e) {
    const auto f = [&](size_t frame) { return window[frame * dim + e]; };
    const auto delta = (f(3) - f(1) + 2 * (f(4) - f(0))) / 10;
    window[e] = f(2);
    window[dim + e] = static_cast<T>(delta);
  }
}

template <typename T>
void fcontextAverage(std::span<T> window, size_t dim, size_t centre) {
  using Sum = std::conditional_t<std::is_integral_v<T>, int64_t, T>;
  const size_t frames = window.size() / dim;
  for (size_t e = 0; e < dim; ++e) {
    const auto mean = [&](size_t first, size_t end) {
      Sum sum = 0;
      for (size_t frame = first; frame < end; ++frame) sum += window[frame * dim + e];
      return static_cast<T>(sum / static_cast<Sum>(end - first));
    };
    const T before = mean(0, centre);
    const T after = mean(centre + 1, frames);
    window[e] = window[centre * dim + e];
    window[dim + e] = before;
    window[2 * dim + e] = after;
  }
}

template <typename T>
void fcontextKeepFrames(std::span<T> window, size_t dim, uint64_t mask) {
  for (size_t kept = 0; mask != 0; mask &= mask - 1, ++kept) {
    const size_t frame = std::countr_zero(mask);
    if (frame != kept) std::copy_n(&window[frame * dim], dim, &window[kept * dim]);
  }
}

template <typename T>
void fcontextKeepElements(std::span<T> window, size_t dim, uint64_t mask) {
  size_t kept = 0;
  for (size_t start = 0; start < window.size(); start += dim) {
    for (uint64_t bits = mask; bits != 0; bits &= bits - 1) window[kept++] = window[start + std::countr_zero(bits)];
  }
}

}  // namespace vrn
