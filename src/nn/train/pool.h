// The trainer's pool of worker threads.
//
// The caller's thread is the driver. It commands the workers through one status word each, under one mutex and one
// condition variable: it waits until all have one value, and then gives all the next. A pass runs
//
//   Idle -> command -> accepted -> proceed -> (WeightsReady -> WeightsAveraged)* -> done -> Resume -> Idle
//
// with driver and workers writing in turn. From "accepted" to "proceed", and from "done" on, the workers touch nothing,
// and the driver may use whatever it shares with them. Within a pass they claim their samples themselves.
#pragma once

#include <atomic>
#include <optional>

#include "core/platform/concurrency.h"
#include "nn/train/train_data.h"

namespace vrn {

enum class NnStatus : uint32_t {
  Quit = 0,
  Started = 1,
  Go = 2,
  Idle = 3,
  Resume = 4,
  Train = 10,
  TrainAccepted = 11,
  TrainProceed = 12,
  WeightsReady = 13,
  WeightsAveraged = 14,
  TrainDone = 19,
  Validate = 20,
  ValidateAccepted = 21,
  ValidateProceed = 22,
  ValidateDone = 29,
  Evaluate = 30,
  EvaluateAccepted = 31,
  EvaluateProceed = 32,
  EvaluateDone = 39,
  Pca = 40,
  PcaAccepted = 41,
  PcaProceed = 42,
  PcaDone = 49,
  Fatal = 999,
};

// One kind of pass. A "point" is the number by which messages and error codes name a place that waits.
struct NnPass {
  NnStatus command;
  NnStatus accepted;
  NnStatus proceed;
  NnStatus done;
  int acceptPoint;  // The worker's.
  int donePoint;
};

inline constexpr NnPass kTrainPass{
    NnStatus::Train, NnStatus::TrainAccepted, NnStatus::TrainProceed, NnStatus::TrainDone, 103, 105};
inline constexpr NnPass kValidatePass{
    NnStatus::Validate, NnStatus::ValidateAccepted, NnStatus::ValidateProceed, NnStatus::ValidateDone, 106, 107};
inline constexpr NnPass kEvaluatePass{
    NnStatus::Evaluate, NnStatus::EvaluateAccepted, NnStatus::EvaluateProceed, NnStatus::EvaluateDone, 133, 134};
inline constexpr NnPass kPcaPass{
    NnStatus::Pca, NnStatus::PcaAccepted, NnStatus::PcaProceed, NnStatus::PcaDone, 143, 144};

// One kind of worker.
struct NnWorkerRole {
  int startPoint;
  int idlePoint;
  std::span<const NnPass> passes;
  const char* commands;  // The values it knows when idle, for the message about one that it does not.
};

// What has been done in a pass. Single precision would stop counting long before the end of a large set.
struct NnPassSums {
  uint64_t samples = 0;
  double error = 0;
  double correct = 0;

  NnPassSums& operator+=(const NnPassSums& other);
  double meanError() const { return samples != 0 ? error / static_cast<double>(samples) : 0; }
  double correctPercent() const { return samples != 0 ? 100 * correct / static_cast<double>(samples) : 0; }
};

struct NnPool;

struct NnWorkerContext {
  NnPool* pool = nullptr;     // Null for a worker that runs on the caller's thread.
  uint32_t deviceIndex = 0;   // Among the threads of its device name.
  uint32_t threadNumber = 0;  // Among all.
  uint32_t errorCode = 0;     // An NnError, or point x 256 + 10 after a failed exchange.
  std::atomic<NnStatus> status = NnStatus::Quit;
  NnPassSums progress;  // Of the current pass.
  uint64_t total = 0;   // Samples over all passes.
  RcPtr<CncrThread> thread;

  void fail(NnError error) { errorCode = static_cast<uint32_t>(error); }
};

// The whole life of a worker thread: it sets itself up, calls nnWorkerServe, and on any failure nnWorkerEndFatally.
using NnWorkerFunction = FunctionRef<void(NnWorkerContext&)>;

// Where an operation on the mutex or the condition variable failed.
enum class NnSyncFailure { None = 0, Lock = 1, Broadcast = 2, Wait = 3, Unlock = 4 };

// Shuts down when destroyed, so declare it after all that its workers use.
struct NnPool {
  NnPool() = default;
  NnPool(const NnPool&) = delete;
  NnPool& operator=(const NnPool&) = delete;
  ~NnPool();

  // Under the mutex: runs `change`, wakes everyone if that answers true, and then waits for `until`, if given.
  NnSyncFailure synchronise(FunctionRef<bool()> change, FunctionRef<bool()> until = {});

  Vector<Owned<NnWorkerContext>> contexts;
  NnWorkerFunction work;
  CncrLockable* mutex = nullptr;
  RcPtr<CncrCond> cond;
  std::atomic<bool> quitting = false;
  uint64_t progress = 0;  // Samples of the current pass, over all workers.
  uint64_t wakeAt = 0;    // The driver sleeps until then.
};

// The driver's side. What answers false has printed why.

// Gets the mutex and the condition variable. nnPoolCreate does so too, for a driver that need not know earlier.
NnError nnPoolPrepare(NnPool& pool);

// Starts the threads one at a time, each finishing its set-up before the next begins, and leaves none on failure.
// `work` must outlive the pool.
NnError nnPoolCreate(NnPool& pool, std::span<const char* const> devices, NnWorkerFunction work, int verbosity);

// Waits until all workers have `awaited`, and gives them `next`. Either may be left out.
[[nodiscard]] bool nnPoolSignal(NnPool& pool, std::optional<NnStatus> awaited, std::optional<NnStatus> next, int point);

// Waits until all have accepted the pass, clears their progress, and lets them proceed.
[[nodiscard]] bool nnPoolProceed(NnPool& pool, const NnPass& pass, int point);

struct NnPoolProgress {
  NnPassSums sums;
  bool weightsReady = false;  // Some workers wait for an average, and the others are done.
  bool over = false;          // All are done, or one has failed, which the next exchange reports.
};

// Waits until the pass has covered `target` samples, or until it cannot go on without the driver.
std::optional<NnPoolProgress> nnPoolWaitProgress(NnPool& pool, const NnPass& pass, uint64_t target);

// Lets the workers that wait for an average go on.
[[nodiscard]] bool nnPoolReleaseAveraged(NnPool& pool);

void nnPoolPrintStats(const NnPool& pool);

// Ends and joins all threads, wherever they are in the protocol.
void nnPoolShutdown(NnPool& pool);

// The worker's side. What answers false has set `errorCode`.

// Sets the status and waits for `expected` or Quit; without one, for any change. A Quit is never overwritten.
[[nodiscard]] bool nnWorkerSignal(NnWorkerContext& context, NnStatus status, std::optional<NnStatus> expected,
                                  int point);

// Reports "started" and runs passes on command, until told to quit or until one answers false.
[[nodiscard]] bool nnWorkerServe(NnWorkerContext& context, const NnWorkerRole& role,
                                 FunctionRef<bool(const NnPass&)> runPass);

// Adds to the worker's progress.
[[nodiscard]] bool nnWorkerAdvance(NnWorkerContext& context, const NnPassSums& done);

// Marks the worker as failed, for good.
void nnWorkerEndFatally(NnWorkerContext& context);

// The same with a farewell that gives the error code.
void nnWorkerCheckOut(NnWorkerContext& context);

}  // namespace vrn
