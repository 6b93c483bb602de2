// The process-wide clock by which pushes are timed and limited. The first registration installs a monotonic one.
#pragma once

#include <cstdint>

namespace vrn {

using DataFlowClock = uint64_t (*)();

// Without `force`, a clock that is installed stays. Null removes the clock.
void dataFlowSetClock(DataFlowClock clock, double ticksPerSecond, bool force);

// Both are 0 without a clock.
uint64_t dataFlowClockNow();
double clockTicksPerSecond();

}  // namespace vrn
