/*
 * Runs the status protocol between the driver and its worker threads, from the start of the
 * threads to their joining. Both sides go through NnPool::synchronise, which changes state and
 * waits for an answer under one hold of the mutex. The driver waits in nnPoolSignal for a status
 * that all workers share, or in nnPoolWaitProgress for progress within a pass; the workers answer
 * from nnWorkerServe. A failed worker turns Fatal, which ends the driver's waits, and
 * nnPoolShutdown then releases and joins the rest.
 */
#include "nn/train/pool.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>

#include "core/base/arithmetic.h"
#include "nn/train/messages.h"

namespace vrn {
namespace {

constexpr std::string_view kDevicePrefix = "CPUx";
constexpr int kCreationPoint = 1;
constexpr uint32_t kPointScale = 256;
constexpr uint32_t kProtocolError = 10;

size_t countAt(const NnPool& pool, NnStatus status) {
  return static_cast<size_t>(
      std::ranges::count_if(pool.contexts, [&](const auto& context) { return context->status == status; }));
}

const NnWorkerContext* findFailed(const NnPool& pool) {
  const auto found = std::ranges::find_if(pool.contexts, [](const auto& c) { return c->status == NnStatus::Fatal; });
  return found == pool.contexts.end() ? nullptr : found->get();
}

bool checkSignal(NnSyncFailure failure) {
  if (failure != NnSyncFailure::None) train_messages::signalingError();
  return failure == NnSyncFailure::None;
}

// For the ends of workers and of the pool, which must be announced even if the mutex has broken.
void announce(NnPool& pool, FunctionRef<bool()> change) {
  // If the broadcast was what failed, `change` has already run and now runs again, so it must do
  // no harm when repeated.
  if (pool.synchronise(change) == NnSyncFailure::None) return;
  change();
  Cncr_CondBroadcast(*pool.cond);
}

void* runThread(void* argument) {
  auto& context = *static_cast<NnWorkerContext*>(argument);
  context.pool->work(context);
  return nullptr;
}

NnError startWorker(NnPool& pool, uint32_t deviceIndex) {
  // Taken before the context is added, so numbers start at 0. With "CPUx2" and "CPUx3" the thread
  // numbers run from 0 to 4, and the device indices are 0, 1, 0, 1, 2.
  const auto threadNumber = static_cast<uint32_t>(pool.contexts.size());
  NnWorkerContext& context = *pool.contexts.emplace_back(makeOwned<NnWorkerContext>());
  context.pool = &pool;
  context.deviceIndex = deviceIndex;
  context.threadNumber = threadNumber;
  context.thread = Cncr_ThreadCreate(runThread, &context);
  if (!context.thread) {
    train_messages::threadFailure();
    return NnError::NoThreads;
  }
  // A new context has status Quit, so any other value means that the thread has either reported
  // "started" or failed. Until then no other thread is started, which lets set-up code append to
  // shared lists without a lock.
  if (pool.synchronise({}, [&] { return context.status != NnStatus::Quit; }) != NnSyncFailure::None) {
    return NnError::NoThreads;
  }
  if (context.status != NnStatus::Fatal) return NnError::None;
  // A worker that could not set itself up says why; one whose handshake failed holds the place of that instead.
  return context.errorCode < kPointScale ? static_cast<NnError>(context.errorCode) : NnError::NoThreads;
}

NnError startWorkers(NnPool& pool, std::span<const char* const> devices, int verbosity) {
  for (const char* name : devices) {
    if (!name) continue;
    if (!std::string_view(name).starts_with(kDevicePrefix)) return NnError::BadDeviceName;
    // "CPUx4" gives 4. Without digits the result is 0, which is refused below.
    const int threads = saturate32(std::strtol(name + kDevicePrefix.size(), nullptr, 10));
    if (threads <= 0) return NnError::BadThreadCount;
    if (verbosity > 1) train_messages::usingThreads(threads);
    for (int k = 0; k < threads; ++k) {
      if (const NnError error = startWorker(pool, static_cast<uint32_t>(k)); error != NnError::None) return error;
    }
  }
  if (pool.contexts.empty()) return NnError::NoDevice;
  // Workers that are set up wait at Started until the last one has arrived, so none takes commands
  // before the pool is complete.
  return nnPoolSignal(pool, NnStatus::Started, NnStatus::Go, kCreationPoint) ? NnError::None : NnError::NoThreads;
}

bool servePass(NnWorkerContext& context, const NnPass& pass, FunctionRef<bool(const NnPass&)> runPass) {
  if (!nnWorkerSignal(context, pass.accepted, pass.proceed, pass.acceptPoint)) return false;
  // Quit is no failure: nnWorkerServe sees it in the status and ends its loop.
  if (context.status == NnStatus::Quit) return true;
  if (!runPass(pass)) return false;
  // Must come before "done" is reported, because after that the driver may read the total, and it
  // clears the progress at the next pass.
  context.total += context.progress.samples;
  return nnWorkerSignal(context, pass.done, NnStatus::Resume, pass.donePoint);
}

}  // namespace

NnPassSums& NnPassSums::operator+=(const NnPassSums& other) {
  samples += other.samples;
  error += other.error;
  correct += other.correct;
  return *this;
}

NnPool::~NnPool() { nnPoolShutdown(*this); }

// The condition is tested under the same hold of the mutex as the change, so no wake-up can slip
// in between, and it is tested again after each wake-up. After a failed lock nothing has been
// changed. After a failed broadcast or wait the mutex is still unlocked, and the first failure is
// the one reported.
NnSyncFailure NnPool::synchronise(FunctionRef<bool()> change, FunctionRef<bool()> until) {
  if (Cncr_MutexLock(*mutex) != kCncrOk) return NnSyncFailure::Lock;
  auto failure = NnSyncFailure::None;
  if (change && change() && Cncr_CondBroadcast(*cond) != kCncrOk) failure = NnSyncFailure::Broadcast;
  while (failure == NnSyncFailure::None && until && !until()) {
    if (Cncr_CondWait(*cond, *mutex) != kCncrOk) failure = NnSyncFailure::Wait;
  }
  const bool unlocked = Cncr_MutexUnlock(*mutex) == kCncrOk;
  return failure == NnSyncFailure::None && !unlocked ? NnSyncFailure::Unlock : failure;
}

NnError nnPoolPrepare(NnPool& pool) {
  // The condition variable is created last, so its presence shows that everything is ready and a
  // second call has nothing to do.
  if (!pool.cond && Cncr_EnsureInit() == kCncrOk) {
    pool.mutex = Cncr_MutexCreate(StaticMutex::StartUp);
    if (pool.mutex) pool.cond = Cncr_CondCreate();
  }
  return pool.cond ? NnError::None : NnError::NoThreads;
}

NnError nnPoolCreate(NnPool& pool, std::span<const char* const> devices, NnWorkerFunction work, int verbosity) {
  // Set before any thread starts, since runThread and nnWorkerSignal read these.
  pool.work = work;
  pool.quitting = false;
  NnError error = nnPoolPrepare(pool);
  if (error == NnError::None) error = startWorkers(pool, devices, verbosity);
  if (error != NnError::None) nnPoolShutdown(pool);
  return error;
}

bool nnPoolSignal(NnPool& pool, std::optional<NnStatus> awaited, std::optional<NnStatus> next, int point) {
  const NnWorkerContext* failed = nullptr;
  // One failure is enough to end the wait, as a Fatal worker will never reach the awaited status.
  const auto arrived = [&] { return (failed = findFailed(pool)) || countAt(pool, *awaited) == pool.contexts.size(); };
  const auto advance = [&] {
    // Looked up again, for a worker may have failed since the wait, or there was no wait. After a
    // failure no status is written, so Fatal is kept and the others stay where they are until the
    // shutdown.
    failed = findFailed(pool);
    if (failed) return false;
    for (const auto& context : pool.contexts) context->status = *next;
    return true;
  };
  if (awaited && !checkSignal(pool.synchronise({}, arrived))) return false;
  if (next && !checkSignal(pool.synchronise(advance))) return false;
  if (failed) {
    train_messages::threadFatal(failed->errorCode, failed->threadNumber, point);
  }
  return !failed;
}

bool nnPoolProceed(NnPool& pool, const NnPass& pass, int point) {
  if (!nnPoolSignal(pool, pass.accepted, std::nullopt, point)) return false;
  // No lock is needed, because workers that have accepted wait for the next status and touch none
  // of this.
  pool.progress = 0;
  for (const auto& context : pool.contexts) context->progress = {};
  return nnPoolSignal(pool, std::nullopt, pass.proceed, point);
}

std::optional<NnPoolProgress> nnPoolWaitProgress(NnPool& pool, const NnPass& pass, uint64_t target) {
  NnPoolProgress state;
  // The alarm is set under the same hold of the mutex as the first test below, so a worker cannot
  // pass the target unnoticed.
  const auto setAlarm = [&] {
    pool.wakeAt = target;
    return false;
  };
  const auto needsDriver = [&] {
    const size_t done = countAt(pool, pass.done);
    state.over = done == pool.contexts.size() || findFailed(pool);
    // With four workers, one done and three at WeightsReady make an average due. If all four are
    // done, the pass is over instead.
    state.weightsReady = !state.over && done + countAt(pool, NnStatus::WeightsReady) == pool.contexts.size();
    if (!state.over && !state.weightsReady && pool.progress < target) return false;
    // Reached just once, as the wait ends with the answer true, so nothing is summed twice.
    for (const auto& context : pool.contexts) state.sums += context->progress;
    return true;
  };
  if (pool.synchronise(setAlarm, needsDriver) == NnSyncFailure::None) return state;
  train_messages::communicationError();
  return std::nullopt;
}

bool nnPoolReleaseAveraged(NnPool& pool) {
  return checkSignal(pool.synchronise([&] {
    // Workers that are done must keep that status, which the driver still has to count. This is
    // why nnPoolSignal, which sets them all, does not serve here.
    for (const auto& context : pool.contexts) {
      if (context->status == NnStatus::WeightsReady) context->status = NnStatus::WeightsAveraged;
    }
    return true;
  }));
}

void nnPoolPrintStats(const NnPool& pool) {
  uint64_t total = 0;
  for (const auto& context : pool.contexts) total += context->total;
  // There is no other kind of device to share the work with.
  if (total != 0) train_messages::threadTotal(total);
}

void nnPoolShutdown(NnPool& pool) {
  // Lets the destructor follow an earlier shutdown.
  if (pool.contexts.empty()) return;
  announce(pool, [&] {
    // From here on nnWorkerSignal leaves the status alone, so a worker still in a pass cannot
    // replace Quit with its next report.
    pool.quitting = true;
    for (const auto& context : pool.contexts) {
      if (context->status != NnStatus::Fatal) context->status = NnStatus::Quit;
    }
    return true;
  });
  // Joined without the mutex, which the workers need on their way out. The contexts go last, since
  // the threads use them to the end.
  for (const auto& context : pool.contexts) {
    if (context->thread) Cncr_ThreadJoin(*context->thread);
  }
  pool.contexts.clear();
}

bool nnWorkerSignal(NnWorkerContext& context, NnStatus status, std::optional<NnStatus> expected, int point) {
  NnPool& pool = *context.pool;
  const auto report = [&] {
    if (!pool.quitting) context.status = status;
    return true;
  };
  const auto answered = [&] {
    const NnStatus now = context.status;
    return now == NnStatus::Quit || (expected ? now == *expected : now != status);
  };
  const NnSyncFailure failure =
      context.status == NnStatus::Fatal ? NnSyncFailure::Lock : pool.synchronise(report, answered);
  if (failure == NnSyncFailure::None) return true;
  train_messages::protocolError(context.threadNumber, point, toInt(failure));
  // At point 103 this gives 103 * 256 + 10 = 26378. As points start at 1, such a code is never
  // below 256, the range left to NnError.
  context.errorCode = static_cast<uint32_t>(point) * kPointScale + kProtocolError;
  return false;
}

bool nnWorkerServe(NnWorkerContext& context, const NnWorkerRole& role, FunctionRef<bool(const NnPass&)> runPass) {
  if (!nnWorkerSignal(context, NnStatus::Started, NnStatus::Go, role.startPoint)) return false;
  while (context.status != NnStatus::Quit) {
    // Waits for any change, as the next command may be any pass or Quit. An unknown command is
    // reported, and the worker turns idle again.
    if (!nnWorkerSignal(context, NnStatus::Idle, std::nullopt, role.idlePoint)) return false;
    const NnStatus command = context.status;
    const auto pass = std::ranges::find(role.passes, command, &NnPass::command);
    if (pass != role.passes.end()) {
      if (!servePass(context, *pass, runPass)) return false;
    } else if (command != NnStatus::Quit) {
      train_messages::unexpectedStatus(context.threadNumber, toInt(command), role.commands);
    }
  }
  return true;
}

bool nnWorkerAdvance(NnWorkerContext& context, const NnPassSums& done) {
  NnPool* pool = context.pool;
  if (!pool) {
    context.progress += done;
    return true;
  }
  const auto add = [&] {
    const uint64_t before = pool->progress;
    context.progress += done;
    pool->progress += done.samples;
    // Wakes the driver only on crossing the target. With an alarm at 1000, going from 990 to 1010
    // wakes it, and going on to 1030 does not.
    return before < pool->wakeAt && pool->progress >= pool->wakeAt;
  };
  if (pool->synchronise(add) == NnSyncFailure::None) return true;
  context.fail(NnError::NoThreads);
  return false;
}

void nnWorkerEndFatally(NnWorkerContext& context) {
  const auto mark = [&] {
    context.status = NnStatus::Fatal;
    return true;
  };
  if (context.pool) {
    announce(*context.pool, mark);
  } else {
    mark();
  }
}

void nnWorkerCheckOut(NnWorkerContext& context) {
  nnWorkerEndFatally(context);
  train_messages::threadCheckOut(context.threadNumber, context.errorCode);
}

}  // namespace vrn
