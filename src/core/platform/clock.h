// The monotonic clock and the time of day.
#pragma once

#include <cstdint>

namespace vrn {

inline constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

struct ClockTime {
  int64_t seconds;
  int32_t nanoseconds;
};

enum class ClockId : int { Monotonic = 0, Realtime = 1 };

// Each returns 0, or -1 with `errno` set and the time unchanged. Real time counts from 1970-01-01 UTC.
int clockGetTime(ClockId id, ClockTime& time);
int clockMonotonic(ClockTime& time);
int clockRealtime(ClockTime& time);

}  // namespace vrn
