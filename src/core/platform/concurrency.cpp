/*
 * Forwards thread, mutex and condition calls to two replaceable function tables, `ops` and
 * `mutexOps`. Creating an object or fetching a static mutex first installs the default table if
 * there is none; the other operations on objects take the table as they find it and answer
 * kCncrNotInstalled when it is missing. A created mutex gets its handle from `ops` but is locked
 * through `mutexOps`, so the two tables must agree on what a mutex handle is.
 */
#include "core/platform/concurrency.h"

#include <sched.h>

#include <array>
#include <atomic>

#include "core/base/arithmetic.h"

namespace vrn {
namespace {

// A table that is installed exactly once, however many threads are the first to need it. No mutex can guard this,
// since the mutexes come from these tables.
template <typename Table>
class InstalledTable {
 public:
  // Acquire pairs with the store in install(), so a thread that sees Installed also sees the whole
  // table.
  const Table* get() const { return state_.load(std::memory_order_acquire) == State::Installed ? &table_ : nullptr; }

  // `fillDefault` runs in the state Installing, so it must not ask for this same table: it would
  // wait for itself for ever.
  int install(const Table* table, int (*fillDefault)(Table&)) {
    // A failed exchange overwrites `seen`, so each round sets it back to Empty. A weak exchange
    // may also fail on Empty, which just tries again.
    for (State seen = State::Empty; !state_.compare_exchange_weak(seen, State::Installing); seen = State::Empty) {
      if (seen == State::Installed) return kCncrAlreadyInstalled;
      // Another thread is filling the table; let it run rather than spin against it.
      if (seen == State::Installing) sched_yield();
    }
    if (table) table_ = *table;
    const int code = table ? kCncrOk : fillDefault(table_);
    // A failed fill goes back to Empty, so that a later call can try again.
    state_.store(code == kCncrOk ? State::Installed : State::Empty);
    return code;
  }

  int ensure(int (*fillDefault)(Table&)) {
    // The code from install() is dropped, since losing the race gives kCncrAlreadyInstalled
    // although the table is there; the second get() decides.
    if (!get()) install(nullptr, fillDefault);
    return get() ? kCncrOk : kCncrUnavailable;
  }

  void reset() { state_.store(State::Empty); }

  template <typename Function, typename... Args>
  int call(Function Table::*slot, Args... args) const {
    const Table* table = get();
    if (!table) return kCncrNotInstalled;
    return table->*slot ? (table->*slot)(args...) : kCncrUnavailable;
  }

 private:
  enum class State { Empty, Installing, Installed };

  std::atomic<State> state_{State::Empty};
  Table table_{};
};

// With constant initialisation, the initialisers of other static objects can already use these.
constinit InstalledTable<CncrOps> ops;
constinit InstalledTable<CncrMutexOps> mutexOps;
constinit std::array<CncrLockable, toInt(StaticMutex::StartUp)> staticMutexes;

template <typename Object, typename Function, typename... Args>
RcPtr<Object> create(Function CncrOps::*slot, Args... args) {
  if (Cncr_EnsureInit() != kCncrOk) return nullptr;
  void* handle = nullptr;
  if (ops.call(slot, &handle, args...) != kCncrOk) return nullptr;
  RcPtr<Object> object = makeRc<Object>();
  object->handle = handle;
  return object;
}

}  // namespace

int Cncr_Init(const CncrOps* table) { return ops.install(table, Cncr_DefaultTable); }

int Cncr_EnsureInit() { return ops.ensure(Cncr_DefaultTable); }

int Cncr_Reset() {
  ops.reset();
  return kCncrOk;
}

int Cncr_MutexOpsInit(const CncrMutexOps* table) { return mutexOps.install(table, Cncr_WinMutexOpsDefault); }

int Cncr_MutexOpsEnsureInit() { return mutexOps.ensure(Cncr_WinMutexOpsDefault); }

int Cncr_MutexOpsReset() {
  mutexOps.reset();
  staticMutexes = {};  // Their handles mean nothing to the next table.
  return kCncrOk;
}

CncrThread::~CncrThread() { ops.call(&CncrOps::threadRelease, handle); }

CncrMutex::~CncrMutex() { ops.call(&CncrOps::mutexDestroy, handle); }

CncrCond::~CncrCond() { ops.call(&CncrOps::condDestroy, handle); }

RcPtr<CncrThread> Cncr_ThreadCreate(CncrThreadFunction function, void* argument) {
  return create<CncrThread>(&CncrOps::threadCreate, function, argument);
}

RcPtr<CncrMutex> Cncr_MutexCreate() { return create<CncrMutex>(&CncrOps::mutexCreate, 0); }

RcPtr<CncrCond> Cncr_CondCreate() { return create<CncrCond>(&CncrOps::condCreate); }

CncrLockable* Cncr_StaticMutex(StaticMutex number) {
  if (number < StaticMutex::Registry || number > StaticMutex::StartUp) return nullptr;
  if (Cncr_MutexOpsEnsureInit() != kCncrOk) return nullptr;
  // Numbers start at 1, so Heap, which is 3, has entry 2. staticInit is called at every request,
  // not just the first, and must cope with a filled slot.
  CncrLockable& mutex = staticMutexes[toInt(number) - 1];
  return mutexOps.call(&CncrMutexOps::staticInit, &mutex.handle, toInt(number)) == kCncrOk ? &mutex : nullptr;
}

int Cncr_ThreadJoin(CncrThread& thread, void** result) { return ops.call(&CncrOps::threadJoin, thread.handle, result); }

int Cncr_MutexLock(CncrLockable& mutex) { return mutexOps.call(&CncrMutexOps::lock, mutex.handle); }

int Cncr_MutexUnlock(CncrLockable& mutex) { return mutexOps.call(&CncrMutexOps::unlock, mutex.handle); }

int Cncr_CondWait(CncrCond& cond, CncrLockable& mutex) {
  return ops.call(&CncrOps::condWait, cond.handle, mutex.handle);
}

int Cncr_CondBroadcast(CncrCond& cond) { return ops.call(&CncrOps::condBroadcast, cond.handle); }

int heapLock() {
  CncrLockable* mutex = Cncr_StaticMutex(StaticMutex::Heap);
  return mutex ? Cncr_MutexLock(*mutex) : kCncrUnavailable;
}

int heapUnlock() {
  CncrLockable* mutex = Cncr_StaticMutex(StaticMutex::Heap);
  return mutex ? Cncr_MutexUnlock(*mutex) : kCncrUnavailable;
}

}  // namespace vrn
