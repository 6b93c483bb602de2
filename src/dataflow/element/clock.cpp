#include "dataflow/element/clock.h"

#include <atomic>

#include "core/platform/concurrency.h"

namespace vrn {
namespace {

// Changed under the static mutex, but read around every push without it.
std::atomic<DataFlowClock> installedClock = nullptr;
std::atomic<double> installedRate = 0;

}  // namespace

void dataFlowSetClock(DataFlowClock clock, double ticksPerSecond, bool force) {
  const LockGuard lock(StaticMutex::Registry);
  if (!force && installedClock) return;
  installedRate = clock ? ticksPerSecond : 0;
  installedClock = clock;
}

uint64_t dataFlowClockNow() {
  const DataFlowClock clock = installedClock;
  return clock ? clock() : 0;
}

double clockTicksPerSecond() { return installedRate; }

}  // namespace vrn
