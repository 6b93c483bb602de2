// Threads, mutexes and condition variables. The library reaches the operating system's only through two replaceable
// tables, whose defaults are installed at first use.
//
// Every mutex is recursive. Wait on a condition only with its mutex locked exactly once, and in a loop.
#pragma once

#include "core/base/rc.h"

namespace vrn {

// Answers of the operations here. One that reaches a table passes on whatever that returned.
inline constexpr int kCncrOk = 0;
inline constexpr int kCncrFailed = 1;
inline constexpr int kCncrUnavailable = 8;  // The table has no such function, or no static mutex has that number.
inline constexpr int kCncrNotInstalled = 9;
inline constexpr int kCncrAlreadyInstalled = 10;

using CncrThreadFunction = void* (*)(void* argument);

// Handles are the platform's own.
struct CncrOps {
  int (*threadCreate)(void** thread, CncrThreadFunction function, void* argument);
  int (*threadRelease)(void* thread);
  int (*threadJoin)(void* thread, void** result);
  int (*mutexCreate)(void** mutex, int kind);
  int (*mutexDestroy)(void* mutex);
  int (*condCreate)(void** cond);
  int (*condDestroy)(void* cond);
  int (*condWait)(void* cond, void* mutex);
  int (*condBroadcast)(void* cond);
};

// The static mutexes, which exist before anything is allocated, and the locking of every mutex, static or created.
struct CncrMutexOps {
  int (*staticInit)(void** slot, int number);
  int (*destroy)(void* mutex);
  int (*lock)(void* mutex);
  int (*unlock)(void* mutex);
};

// Install a copy of a table, or the default for null. Resetting one is for tear-down, when nothing uses it.
int Cncr_Init(const CncrOps* table);
int Cncr_EnsureInit();
int Cncr_Reset();
int Cncr_MutexOpsInit(const CncrMutexOps* table);
int Cncr_MutexOpsEnsureInit();
int Cncr_MutexOpsReset();

// Fill a table with the POSIX defaults.
int Cncr_DefaultTable(CncrOps& table);
int Cncr_WinMutexOpsDefault(CncrMutexOps& table);

// A thread that is released without having been joined runs on, and its result is lost.
struct CncrThread {
  static constexpr const char* kRcName = "CncrThread";
  ~CncrThread();
  void* handle = nullptr;
};

// What can be locked: a static mutex, or a created one.
struct CncrLockable {
  void* handle = nullptr;
};

struct CncrMutex : CncrLockable {
  static constexpr const char* kRcName = "CncrMutex";
  ~CncrMutex();
};

struct CncrCond {
  static constexpr const char* kRcName = "CncrCond";
  ~CncrCond();
  void* handle = nullptr;
};

enum class StaticMutex : int { Registry = 1, Spare = 2, Heap = 3, StartUp = 4 };

// These give null when the platform refuses.
RcPtr<CncrThread> Cncr_ThreadCreate(CncrThreadFunction function, void* argument);
RcPtr<CncrMutex> Cncr_MutexCreate();
RcPtr<CncrCond> Cncr_CondCreate();
CncrLockable* Cncr_StaticMutex(StaticMutex number);  // Lives as long as the process.
inline CncrLockable* Cncr_MutexCreate(StaticMutex number) { return Cncr_StaticMutex(number); }

int Cncr_ThreadJoin(CncrThread& thread, void** result = nullptr);
int Cncr_MutexLock(CncrLockable& mutex);
int Cncr_MutexUnlock(CncrLockable& mutex);
int Cncr_CondWait(CncrCond& cond, CncrLockable& mutex);
int Cncr_CondBroadcast(CncrCond& cond);

// Serialise callers that change the allocator.
int heapLock();
int heapUnlock();

// Holds a mutex to the end of the scope. A null mutex guards nothing.
class [[nodiscard]] LockGuard {
 public:
  explicit LockGuard(CncrLockable* mutex) : mutex_(mutex) {
    if (mutex_) Cncr_MutexLock(*mutex_);
  }
  explicit LockGuard(const RcPtr<CncrMutex>& mutex) : LockGuard(mutex.get()) {}
  explicit LockGuard(StaticMutex number) : LockGuard(Cncr_StaticMutex(number)) {}
  ~LockGuard() {
    if (mutex_) Cncr_MutexUnlock(*mutex_);
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  CncrLockable* mutex_;
};

// Lets go of a held mutex to the end of the scope.
class [[nodiscard]] UnlockGuard {
 public:
  explicit UnlockGuard(CncrLockable& mutex) : mutex_(mutex) { Cncr_MutexUnlock(mutex_); }
  ~UnlockGuard() { Cncr_MutexLock(mutex_); }
  UnlockGuard(const UnlockGuard&) = delete;
  UnlockGuard& operator=(const UnlockGuard&) = delete;

 private:
  CncrLockable& mutex_;
};

}  // namespace vrn
