// Wall-clock time of the work that a benchmark measures, in seconds.
#pragma once

#include <chrono>
#include <cstddef>

namespace vrn {

// Of one run of `work`.
double secondsOf(auto&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Of one call, averaged over `rounds` calls in a row.
double secondsPer(size_t rounds, auto&& call) {
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < rounds; ++i) call();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / static_cast<double>(rounds);
}

}  // namespace vrn
