/*
 * Drives the worker pool through creation, passes, failures and shutdown, with no real training in
 * it. TestPool acts as both owner and thread body: begin() and end() signal from the main thread,
 * while operator() serves commands in each worker by calling the stored pass. A worker that fails
 * at its start, or stops serving, checks out.
 */
#include "nn/train/pool.h"

#include <gmock/gmock.h>

#include <thread>

#include "nn/train/sample_queue.h"
#include "support/broken_platform.h"
#include "support/console_capture.h"
#include "support/counting_heap.h"

namespace vrn {
namespace {

using testing::HasSubstr;

constexpr NnWorkerRole kRole{.startPoint = 141, .idlePoint = 142, .passes = {&kPcaPass, 1}, .commands = "0 or 40"};

// A pool whose workers run `pass` on command.
struct TestPool {
  NnError create(std::vector<const char*> devices) { return nnPoolCreate(pool, devices, *this, 0); }
  bool begin() { return nnPoolSignal(pool, NnStatus::Idle, NnStatus::Pca, 41) && nnPoolProceed(pool, kPcaPass, 42); }
  bool end() {
    // The last argument marks the place of the call and reappears in error messages; the
    // failing-worker test looks for this 43.
    return nnFollowVisits(pool, kPcaPass, {}, 0, 1) && nnPoolSignal(pool, NnStatus::PcaDone, NnStatus::Resume, 43);
  }

  void operator()(NnWorkerContext& context) {
    if (context.threadNumber == failsToStart) context.fail(NnError::SizeMismatch);
    if (context.errorCode || !nnWorkerServe(context, kRole, [&](const NnPass&) { return pass(context); })) {
      nnWorkerCheckOut(context);
    }
  }

  std::function<bool(NnWorkerContext&)> pass;
  uint32_t failsToStart = ~0U;
  // Declared last and so destroyed first, while the pass that its threads call still exists.
  NnPool pool;
};

TEST(TrainerThreadPool, ReadsDeviceNames) {
  const test::CountingHeap heap;
  TestPool test;
  EXPECT_EQ(test.create({"CPUx0"}), NnError::BadThreadCount);
  EXPECT_EQ(test.create({"CPUx2", "CPUx-3"}), NnError::BadThreadCount);
  EXPECT_EQ(test.create({"GPUx2"}), NnError::BadDeviceName);
  EXPECT_EQ(test.create({}), NnError::NoDevice);
  EXPECT_EQ(test.create({nullptr}), NnError::NoDevice);
  ASSERT_EQ(test.create({"CPUx2", nullptr, "CPUx3"}), NnError::None);
  std::vector<uint32_t> indices;
  // Thread numbers run on across devices, but the device index restarts: 20 is thread 2 as the
  // first worker of the second device.
  for (const auto& context : test.pool.contexts) indices.push_back(context->threadNumber * 10 + context->deviceIndex);
  EXPECT_THAT(indices, testing::ElementsAre(0, 11, 20, 31, 42));
}

TEST(TrainerThreadPool, GivesEveryLiveSampleToOneWorker) {
  DnnTrainData data{.count = 1003, .labels = Vector<int16_t>(1003)};
  for (size_t i = 0; i < data.count; i += 7) data.labels[i] = kSkipLabel;
  // Needs no lock as long as the queue gives a sample to one worker at a time, since distinct
  // elements can be written in parallel. A sample handed out twice would show as a count above 3.
  std::vector<int> visits(data.count);
  SampleQueue queue(data);
  TestPool test{[&](auto& context) { return nnVisitSamples(context, queue, [&](uint32_t s) { ++visits[s]; }); }};
  ASSERT_EQ(test.create({"CPUx5"}), NnError::None);
  for (int round = 0; round < 3; ++round, queue.next = 0) ASSERT_TRUE(test.begin() && test.end());
  for (size_t i = 0; i < data.count; ++i) ASSERT_EQ(visits[i], i % 7 == 0 ? 0 : 3);
}

TEST(TrainerThreadPool, AFailingWorkerEndsThePoolWithItsCode) {
  for (uint32_t threads = 2; threads <= 8; ++threads) {
    const std::string device = "CPUx" + std::to_string(threads);
    test::ConsoleCapture captured;
    {
      TestPool early{.failsToStart = threads - 1};
      EXPECT_EQ(early.create({device.c_str()}), NnError::SizeMismatch);
      EXPECT_TRUE(early.pool.contexts.empty());

      // The others are still in their pass when the pool is shut down.
      TestPool late{[](NnWorkerContext& context) {
        // Thread 1 fails by itself and the rest spin until the pool is quitting, so shutdown has
        // to release workers that are not waiting for a command. Two threads are the least that
        // include a thread 1.
        if (context.threadNumber == 1) context.errorCode = 0xab;
        while (context.errorCode == 0 && !context.pool->quitting) std::this_thread::yield();
        return context.errorCode == 0;
      }};
      EXPECT_EQ(late.create({device.c_str()}), NnError::None);
      EXPECT_FALSE(late.begin() && late.end());
    }
    EXPECT_THAT(captured.err,
                testing::AllOf(HasSubstr("checking out err=0x8\n"), HasSubstr("Fatal error 0xab in thread 1 (43)\n")));
  }
}

TEST(TrainerThreadPool, AnUnknownCommandIsReportedAndIgnored) {
  TestPool test{[](auto&) { return true; }};
  ASSERT_EQ(test.create({"CPUx1"}), NnError::None);
  test::ConsoleCapture captured;
  EXPECT_TRUE(nnPoolSignal(test.pool, NnStatus::Idle, NnStatus::Evaluate, 31) && test.begin() && test.end());
  // Ends the worker before its output is compared.
  nnPoolShutdown(test.pool);
  EXPECT_EQ(captured.err, "T[0] got unexpected status of 30, when waiting on 0 or 40\n");
}

TEST(TrainerThreadPool, SurvivesAPlatformThatFails) {
  const auto createOn = [](void (*damage)(CncrOps&)) {
    const test::BrokenPlatform platform(damage);
    test::ConsoleCapture captured;
    // The temporary pool is destroyed at the end of this statement, so its cleanup also runs on
    // the damaged platform.
    EXPECT_NE(TestPool().create({"CPUx2"}), NnError::None);
    return captured.err;
  };
  EXPECT_EQ(createOn([](CncrOps& ops) { ops.condCreate = nullptr; }), "");
  EXPECT_EQ(createOn([](CncrOps& ops) { ops.threadCreate = nullptr; }), "thread failure\n");
  createOn([](CncrOps& ops) { ops.condWait = nullptr; });
}

}  // namespace
}  // namespace vrn
