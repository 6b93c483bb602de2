/*
 * Exercises threads, mutexes and condition variables, first with the default operations and then
 * with tables supplied by the test, and ends with a check of the clock. Thread and mutex
 * operations live in two separately installed tables that outlast a single test. The fixture
 * therefore resets both before and after each test.
 */
#include "core/platform/concurrency.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <latch>
#include <thread>

#include "core/platform/clock.h"
#include "support/counting_heap.h"

namespace vrn {
namespace {

class Threads : public testing::Test {
 protected:
  // This body runs after heap_ is constructed, and the destructor's before heap_ is destroyed, so
  // both resets happen while the counting heap exists.
  Threads() { uninstall(); }
  ~Threads() override { uninstall(); }

  static void uninstall() {
    Cncr_Reset();
    Cncr_MutexOpsReset();
  }

  test::CountingHeap heap_;
};

TEST_F(Threads, PassEveryItemFromProducerToConsumer) {
  static constexpr int kItems = 1000;
  // A slot for one item, where 0 means empty; that is why the items start at 1.
  struct Mailbox {
    RcPtr<CncrMutex> mutex = Cncr_MutexCreate();
    RcPtr<CncrCond> changed = Cncr_CondCreate();
    int item = 0;
  } box;

  const RcPtr<CncrThread> producer = Cncr_ThreadCreate(
      [](void* argument) {
        Mailbox& box = *static_cast<Mailbox*>(argument);
        for (int item = 1; item <= kItems; ++item) {
          const LockGuard lock(box.mutex);
          while (box.item != 0) Cncr_CondWait(*box.changed, *box.mutex);
          // Locks the same mutex again on the same thread, which works only if it is recursive. It
          // comes after the wait, so that the wait begins with the mutex held once.
          const LockGuard recursive(box.mutex);
          box.item = item;
          Cncr_CondBroadcast(*box.changed);
        }
        return argument;
      },
      &box);

  for (int item = 1; item <= kItems; ++item) {
    const LockGuard lock(box.mutex);
    while (box.item == 0) Cncr_CondWait(*box.changed, *box.mutex);
    EXPECT_EQ(std::exchange(box.item, 0), item);
    Cncr_CondBroadcast(*box.changed);
  }
  void* result = nullptr;
  EXPECT_EQ(Cncr_ThreadJoin(*producer, &result), kCncrOk);
  EXPECT_EQ(result, &box);
}

TEST_F(Threads, RunOnAfterTheirRelease) {
  // The latches are static because the thread may still be inside count_down when the test
  // returns.
  static std::latch released(1);
  static std::latch finished(1);
  const auto work = [](void*) -> void* {
    released.wait();
    finished.count_down();
    return nullptr;
  };
  // The handle is dropped at the end of this statement, while the thread is still blocked on the
  // first latch.
  ASSERT_TRUE(Cncr_ThreadCreate(work, nullptr));
  released.count_down();
  finished.wait();
}

TEST_F(Threads, RacingFirstUsersShareOneStaticMutex) {
  int count = 0;
  std::array<std::thread, 8> threads;
  for (std::thread& thread : threads) {
    thread = std::thread([&] {
      EXPECT_TRUE(Cncr_CondCreate());
      const LockGuard lock(StaticMutex::Registry);
      // A plain int suffices because the lock guards it; the total is reliable only if all eight
      // threads got the same mutex.
      ++count;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(count, 8);
  EXPECT_EQ(Cncr_StaticMutex(StaticMutex{5}), nullptr);
}

TEST_F(Threads, AnApplicationsTableIsInstalledOnceAndItsGapsAreReported) {
  CncrOps table{};
  table.threadCreate = [](void**, CncrThreadFunction, void*) { return kCncrFailed; };
  table.mutexCreate = [](void**, int) { return kCncrOk; };
  ASSERT_EQ(Cncr_Init(&table), kCncrOk);
  EXPECT_EQ(Cncr_Init(nullptr), kCncrAlreadyInstalled);
  EXPECT_FALSE(Cncr_ThreadCreate(nullptr, nullptr));
  EXPECT_FALSE(Cncr_CondCreate());

  const RcPtr<CncrMutex> mutex = Cncr_MutexCreate();
  // The table installed above does not cover locking. Without a mutex table the result is
  // kCncrNotInstalled; with one that lacks the operation it is kCncrUnavailable.
  EXPECT_EQ(Cncr_MutexLock(*mutex), kCncrNotInstalled);
  const CncrMutexOps none{};
  ASSERT_EQ(Cncr_MutexOpsInit(&none), kCncrOk);
  EXPECT_EQ(Cncr_MutexLock(*mutex), kCncrUnavailable);
}

TEST_F(Threads, TheHeapLockIsStaticMutexThreeAndPassesOnItsCodes) {
  struct Calls {
    int number = 0;
    void* locked = nullptr;
    void* unlocked = nullptr;
  };
  // Lambdas that become plain function pointers cannot capture, so they record their calls in
  // statics. The assignment clears what an earlier run in the same process left.
  static Calls calls;
  calls = {};
  static int slot = 0;
  CncrMutexOps table{};
  table.staticInit = [](void** handle, int number) {
    calls.number = number;
    *handle = &slot;
    return kCncrOk;
  };
  table.lock = [](void* mutex) {
    calls.locked = mutex;
    return 7;
  };
  table.unlock = [](void* mutex) {
    calls.unlocked = mutex;
    return 9;
  };
  ASSERT_EQ(Cncr_MutexOpsInit(&table), kCncrOk);
  EXPECT_EQ(heapLock(), 7);
  EXPECT_EQ(calls.number, 3);
  EXPECT_EQ(calls.locked, &slot);
  EXPECT_EQ(heapUnlock(), 9);
  EXPECT_EQ(calls.unlocked, &slot);

  table.staticInit = [](void**, int) { return kCncrFailed; };
  // A table is already installed, so it has to be removed before the changed one can be accepted.
  Cncr_MutexOpsReset();
  ASSERT_EQ(Cncr_MutexOpsInit(&table), kCncrOk);
  EXPECT_NE(heapLock(), kCncrOk);
  EXPECT_NE(heapUnlock(), kCncrOk);
}

TEST(Clock, RefusesAnUnknownId) {
  ClockTime time{};
  ASSERT_EQ(clockGetTime(ClockId::Realtime, time), 0);
  EXPECT_NEAR(time.seconds, std::time(nullptr), 2);
  EXPECT_EQ(clockGetTime(ClockId{2}, time), -1);
  EXPECT_EQ(errno, ENOTSUP);
}

}  // namespace
}  // namespace vrn
