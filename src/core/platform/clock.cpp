/*
 * Reads a POSIX clock through one helper, which fills in the caller's time only after
 * clock_gettime has succeeded; an id that names neither clock gives -1 with ENOTSUP in `errno`.
 */
#include "core/platform/clock.h"

#include <cerrno>
#include <ctime>

namespace vrn {
namespace {

int readClock(clockid_t clock, ClockTime& time) {
  timespec now{};
  if (clock_gettime(clock, &now) != 0) return -1;
  time = {now.tv_sec, static_cast<int32_t>(now.tv_nsec)};
  return 0;
}

}  // namespace

int clockMonotonic(ClockTime& time) { return readClock(CLOCK_MONOTONIC, time); }

int clockRealtime(ClockTime& time) { return readClock(CLOCK_REALTIME, time); }

int clockGetTime(ClockId id, ClockTime& time) {
  if (id == ClockId::Monotonic) return clockMonotonic(time);
  if (id == ClockId::Realtime) return clockRealtime(time);
  errno = ENOTSUP;
  return -1;
}

}  // namespace vrn
