/*
 * Runs submitted tasks on worker threads that share one queue under one mutex. submit copies a
 * task into the queue; a worker takes it out, which frees the slot, runs it without the lock, then
 * lowers the count that wait watches. Ending goes through the same queue, so tasks submitted
 * earlier are taken out first.
 */
#include "search/lvcsr/support/task_pool.h"

#include <cstring>

namespace vrn {

TaskPool::TaskPool(uint64_t threads)
    : queue_(threads, sizeof(Task)),
      mutex_(Cncr_MutexCreate()),
      space_(Cncr_CondCreate()),
      work_(Cncr_CondCreate()),
      idle_(Cncr_CondCreate()) {}

Owned<TaskPool> TaskPool::create(uint64_t threads) {
  // A pool without workers would wait for ever on its first task.
  if (threads == 0 || Cncr_EnsureInit() != 0) return nullptr;
  Owned<TaskPool> pool(::new (heapMalloc(sizeof(TaskPool))) TaskPool(threads));
  if (!pool->mutex_ || !pool->space_ || !pool->work_ || !pool->idle_) return nullptr;
  for (uint64_t i = 0; i < threads; ++i) {
    // Fewer workers than asked for are accepted, down to one.
    RcPtr<CncrThread> worker = Cncr_ThreadCreate(work, pool.get());
    if (!worker) break;
    pool->workers_.push_back(std::move(worker));
  }
  if (pool->workers_.empty()) return nullptr;
  Cncr_CondBroadcast(*pool->space_);
  return pool;
}

TaskPool::~TaskPool() {
  // An empty task tells one worker to end.
  for (size_t i = 0; i < workers_.size(); ++i) submit(nullptr, nullptr);
  for (RcPtr<CncrThread>& worker : workers_) Cncr_ThreadJoin(*worker);
}

void TaskPool::submit(TaskFunction function, void* argument) {
  const Task task{function, argument};
  LockGuard lock(mutex_.get());
  while (queue_.push(std::as_bytes(std::span(&task, 1))) != 0) Cncr_CondWait(*space_, *mutex_);
  // Raised under the same lock as the push, so no worker can lower the count first.
  ++pending_;
  Cncr_CondBroadcast(*work_);
}

void TaskPool::wait() {
  LockGuard lock(mutex_.get());
  while (pending_ > 0) Cncr_CondWait(*idle_, *mutex_);
}

void* TaskPool::work(void* argument) {
  TaskPool& pool = *static_cast<TaskPool*>(argument);
  for (;;) {
    Task task{};
    {
      LockGuard lock(pool.mutex_.get());
      while (pool.queue_.pop(std::as_writable_bytes(std::span(&task, 1))) != 0)
        Cncr_CondWait(*pool.work_, *pool.mutex_);
      Cncr_CondBroadcast(*pool.space_);
    }
    // An empty task ends this worker and stays counted in `pending_`, so a wait after it would not
    // return.
    if (!task.function) return nullptr;
    task.function(task.argument);
    LockGuard lock(pool.mutex_.get());
    --pool.pending_;
    Cncr_CondBroadcast(*pool.idle_);
  }
}

}  // namespace vrn
