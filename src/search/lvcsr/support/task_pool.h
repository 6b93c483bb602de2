// A pool of worker threads that run submitted tasks, each on one worker at a time.
#pragma once

#include <cstdint>

#include "core/base/memory.h"
#include "core/platform/concurrency.h"
#include "search/lvcsr/support/frame_queue.h"

namespace vrn {

using TaskFunction = void (*)(void* argument);

class TaskPool {
 public:
  // None for no threads, or when the platform has no threads to give.
  static Owned<TaskPool> create(uint64_t threads);
  // Lets every worker finish its tasks, then joins them.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  uint64_t threads() const { return workers_.size(); }
  // Waits while the queue is full.
  void submit(TaskFunction function, void* argument);
  // Returns when no submitted task is left to run.
  void wait();

 private:
  struct Task {
    TaskFunction function;
    void* argument;
  };
  explicit TaskPool(uint64_t threads);
  static void* work(void* pool);

  FrameQueue queue_;
  Vector<RcPtr<CncrThread>> workers_;
  RcPtr<CncrMutex> mutex_;
  RcPtr<CncrCond> space_;
  RcPtr<CncrCond> work_;
  RcPtr<CncrCond> idle_;
  int32_t pending_ = 0;
};

using zarn_task_pool = TaskPool;

}  // namespace vrn
