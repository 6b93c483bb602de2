// The default concurrency tables, on POSIX threads.
#include <pthread.h>

#include <iterator>

#include "core/base/arithmetic.h"
#include "core/base/heap.h"
#include "core/platform/concurrency.h"

namespace vrn {
namespace {

int toCode(int posixResult) { return posixResult == 0 ? kCncrOk : kCncrFailed; }

// Makes a handle of a new T that `init` has set up.
template <typename T, typename Init>
int createHandle(void** handle, Init init) {
  // The braces zero the object, so a Thread starts out unjoined with a null result. `*handle` is
  // set only once `init` has succeeded.
  T* object = ::new (heapMalloc(sizeof(T))) T{};
  if (init(object) != 0) {
    heapFree(object);
    return kCncrFailed;
  }
  *handle = object;
  return kCncrOk;
}

// The running thread never touches this, so it can be freed at any time.
struct Thread {
  pthread_t id;
  // Once this is true, `id` must be neither joined nor detached again.
  bool joined;
  void* result;
};

int threadCreate(void** handle, CncrThreadFunction function, void* argument) {
  return createHandle<Thread>(handle,
                              [&](Thread* thread) { return pthread_create(&thread->id, nullptr, function, argument); });
}

int threadJoin(void* handle, void** result) {
  Thread& thread = *static_cast<Thread*>(handle);
  // A second join skips pthread_join and hands out the stored result. After a failed one `joined`
  // stays false, so that threadRelease still detaches.
  if (!thread.joined && pthread_join(thread.id, &thread.result) != 0) return kCncrFailed;
  thread.joined = true;
  if (result) *result = thread.result;
  return kCncrOk;
}

int threadRelease(void* handle) {
  const Thread& thread = *static_cast<Thread*>(handle);
  if (!thread.joined) pthread_detach(thread.id);
  heapFree(handle);
  return kCncrOk;
}

pthread_mutex_t* asMutex(void* handle) { return static_cast<pthread_mutex_t*>(handle); }

int initRecursive(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  const int result = pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  return result;
}

int mutexCreate(void** handle, int /*kind*/) { return createHandle<pthread_mutex_t>(handle, initRecursive); }
int mutexLock(void* handle) { return toCode(pthread_mutex_lock(asMutex(handle))); }
int mutexUnlock(void* handle) { return toCode(pthread_mutex_unlock(asMutex(handle))); }
// Frees nothing: as the `destroy` of CncrMutexOps it may be given a static mutex, which is not on
// the heap. mutexDestroy adds the freeing for created ones.
int mutexFinish(void* handle) { return toCode(pthread_mutex_destroy(asMutex(handle))); }

int mutexDestroy(void* handle) {
  const int code = mutexFinish(handle);
  heapFree(handle);
  return code;
}

pthread_cond_t* asCond(void* handle) { return static_cast<pthread_cond_t*>(handle); }

int condCreate(void** handle) {
  return createHandle<pthread_cond_t>(handle, [](pthread_cond_t* cond) { return pthread_cond_init(cond, nullptr); });
}

// The wait undoes only one level of a recursive lock: a mutex locked twice would stay held, and no
// other thread could take it to change the condition.
int condWait(void* cond, void* mutex) { return toCode(pthread_cond_wait(asCond(cond), asMutex(mutex))); }
int condBroadcast(void* cond) { return toCode(pthread_cond_broadcast(asCond(cond))); }

int condDestroy(void* cond) {
  const int code = toCode(pthread_cond_destroy(asCond(cond)));
  heapFree(cond);
  return code;
}

int staticInit(void** slot, int number) {
  static pthread_mutex_t mutexes[toInt(StaticMutex::StartUp)];
  static pthread_mutex_t slotGuard = PTHREAD_MUTEX_INITIALIZER;
  static pthread_once_t once = PTHREAD_ONCE_INIT;

  if (number < 1 || number > std::ssize(mutexes)) return kCncrUnavailable;
  // The first caller sets up all the mutexes, and any others wait here until that is done.
  pthread_once(&once, [] {
    for (pthread_mutex_t& mutex : mutexes) initRecursive(&mutex);
  });
  pthread_mutex_lock(&slotGuard);
  // Number 3 gives mutexes[2]. A filled slot is kept, and one that Cncr_MutexOpsReset has cleared
  // gets the same mutex again.
  if (!*slot) *slot = &mutexes[number - 1];
  pthread_mutex_unlock(&slotGuard);
  return kCncrOk;
}

}  // namespace

int Cncr_DefaultTable(CncrOps& table) {
  // These mutexes are locked through the other table, so that must be there too.
  if (!Cncr_StaticMutex(StaticMutex::StartUp)) return kCncrFailed;
  // The order must be that of the members of CncrOps. The compiler would not notice threadRelease,
  // mutexDestroy, condDestroy or condBroadcast changing places, as their types are the same.
  table = {threadCreate, threadRelease, threadJoin, mutexCreate,  mutexDestroy,
           condCreate,   condDestroy,   condWait,   condBroadcast};
  return kCncrOk;
}

// Needs no other table, which ends the chain: filling the default CncrOps installs this one first.
int Cncr_WinMutexOpsDefault(CncrMutexOps& table) {
  table = {staticInit, mutexFinish, mutexLock, mutexUnlock};
  return kCncrOk;
}

}  // namespace vrn
