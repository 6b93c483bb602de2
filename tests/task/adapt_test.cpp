#include "task/base/adapt.h"

#include <gtest/gtest.h>

#include <string>

#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "task/data/absent_objects.h"

namespace vrn {
namespace {

using test::ConsoleCapture;

struct AdaptDeleter {
  void operator()(adaptObject* adapt) const { Adapt_destroy(adapt); }
};
using AdaptPtr = std::unique_ptr<adaptObject, AdaptDeleter>;

AdaptPtr newAdapt() {
  adaptObject* adapt = nullptr;
  EXPECT_EQ(Adapt_create(&adapt), kAdaptOk);
  return AdaptPtr(adapt);
}

// A task that counts its destruction and answers a chosen code.
class FakeTask final : public AdaptTask {
 public:
  FakeTask(int& destroyed, AdaptRC code) : destroyed_(destroyed), code_(code) {}
  AdaptRC destroy(adaptObject&, int32_t) override {
    ++destroyed_;
    return code_;
  }

 private:
  int& destroyed_;
  AdaptRC code_;
};

class FakeShared final : public SharedObject {
 public:
  explicit FakeShared(int& destroyed) : destroyed_(destroyed) {}
  AdaptRC destroy(adaptObject&) override { return ++destroyed_, kAdaptOk; }

 private:
  int& destroyed_;
};

TEST(AdaptObject, StartsWithVerbosityOneAndNothingElse) {
  EXPECT_EQ(Adapt_create(nullptr), kAdaptMissing);
  const AdaptPtr adapt = newAdapt();
  EXPECT_EQ(adapt->verbosity, 1);
  EXPECT_EQ(adapt->reserved, 0);
  EXPECT_TRUE(adapt->tasks.empty() && adapt->shared.empty() && adapt->callbacks.empty());
  EXPECT_EQ(adapt->errorText(), "");
}

TEST(AdaptObject, DestroyingNullOrAFreshObjectPrintsNothing) {
  ConsoleCapture console;
  EXPECT_EQ(Adapt_destroy(nullptr), kAdaptOk);
  adaptObject* adapt = nullptr;
  Adapt_create(&adapt);
  EXPECT_EQ(Adapt_destroy(adapt), kAdaptOk);
  EXPECT_EQ(console.out, "");
}

TEST(AdaptObject, ErrorsArePrintedByVerbosityAndTheLastIsKept) {
  const AdaptPtr adapt = newAdapt();
  ConsoleCapture console;
  EXPECT_EQ(Adapt_errorSet(adapt.get(), "first"), kAdaptOk);
  EXPECT_EQ(Adapt_errorSet(adapt.get(), "second"), kAdaptOk);
  adapt->verbosity = 0;
  EXPECT_EQ(Adapt_errorSet(adapt.get(), "quiet"), kAdaptOk);
  EXPECT_EQ(Adapt_errorSet(adapt.get(), nullptr), kAdaptMissing);
  EXPECT_EQ(Adapt_errorSet(nullptr, "unrecorded"), kAdaptOk);
  EXPECT_EQ(console.out, "Error: first\nError: second\nError: unrecorded\n");
  EXPECT_EQ(adapt->errorText(), "quiet");
}

TEST(AdaptObject, AMessageTooLongForItsLengthIsCut) {
  const AdaptPtr adapt = newAdapt();
  adapt->verbosity = 0;
  const std::string message(70000, 'x');
  EXPECT_EQ(Adapt_errorSet(adapt.get(), message.c_str()), kAdaptOk);
  EXPECT_EQ(adapt->errorText(), message.substr(0, kAdaptMaxErrorLength));
}

TEST(AdaptObject, FailGivesItsCodeAndFormattedText) {
  const AdaptPtr adapt = newAdapt();
  ConsoleCapture console;
  EXPECT_EQ(Adapt_fail(adapt.get(), kAdaptNotFound, "task with name '%s' not found", "wake"), kAdaptNotFound);
  EXPECT_EQ(console.out, "Error: task with name 'wake' not found\n");
  EXPECT_EQ(adapt->errorText(), "task with name 'wake' not found");
}

int progress(void*, const AdaptProgress*) { return 1; }
int stop(void*, const AdaptProgress*) { return 0; }

TEST(AdaptObject, ACallbackPerKeyIsReplacedAndRemoved) {
  const AdaptPtr adapt = newAdapt();
  int first = 0;
  int second = 0;
  EXPECT_EQ(Adapt_callbackSet(nullptr, kAdaptProgressKey, &first, progress), kAdaptOk);
  Adapt_callbackSet(adapt.get(), kAdaptProgressKey, &first, progress);
  Adapt_callbackSet(adapt.get(), 5, &first, progress);
  Adapt_callbackSet(adapt.get(), kAdaptProgressKey, &second, stop);
  ASSERT_EQ(adapt->callbacks.size(), 2u);
  EXPECT_EQ(adapt->callbacks[0].userData, &second);
  EXPECT_EQ(adapt->callbacks[0].function, &stop);

  ConsoleCapture console;
  EXPECT_EQ(Adapt_callbackRemove(adapt.get(), 9), kAdaptOk);
  EXPECT_EQ(console.out, "Warning: Callback not found\n");
  Adapt_callbackRemove(adapt.get(), kAdaptProgressKey);
  ASSERT_EQ(adapt->callbacks.size(), 1u);
  EXPECT_EQ(adapt->callbacks[0].key, 5);
  Adapt_callbackRemove(adapt.get(), 5);
  EXPECT_TRUE(adapt->callbacks.empty());
  console.clear();
  Adapt_callbackRemove(adapt.get(), 5);
  EXPECT_EQ(console.out, "");
}

TEST(AdaptObject, DestroyFreesEveryPartAndReturnsTheFirstFailure) {
  int destroyed = 0;
  int sharedDestroyed = 0;
  test::CountingHeap heap;
  adaptObject* adapt = nullptr;
  Adapt_create(&adapt);
  adapt->verbosity = 0;
  adapt->tasks.resize(5);
  adapt->tasks[0] = {kAdaptTriggerTask, makeOwned<FakeTask>(destroyed, kAdaptOk)};
  adapt->tasks[2] = {kAdaptTriggerTask, makeOwned<FakeTask>(destroyed, kAdaptInternal)};
  adapt->tasks[3] = {7, makeOwned<FakeTask>(destroyed, kAdaptOk)};
  adapt->tasks[4] = {kAdaptTriggerTask, makeOwned<FakeTask>(destroyed, kAdaptMissing)};
  adapt->shared.resize(2);
  adapt->shared[1].object = makeOwned<FakeShared>(sharedDestroyed);
  adapt->shared[1].refList.push_back(4);
  Adapt_errorSet(adapt, "kept until the end");
  EXPECT_EQ(Adapt_destroy(adapt), kAdaptInternal);
  EXPECT_EQ(destroyed, 3);  // The slot of an unknown type is emptied without a call.
  EXPECT_EQ(sharedDestroyed, 1);
}

TEST(AdaptObject, TracesNameEachSlotAndEntry) {
  int destroyed = 0;
  adaptObject* adapt = nullptr;
  Adapt_create(&adapt);
  adapt->verbosity = 3;
  adapt->tasks.resize(2);
  adapt->tasks[1] = {kAdaptTriggerTask, makeOwned<FakeTask>(destroyed, kAdaptOk)};
  adapt->shared.resize(1);
  ConsoleCapture console;
  Adapt_destroy(adapt);
  EXPECT_EQ(console.out,
            "\nNuking task 0 with type 0\n\nNuking task 1 with type 1\n\nNuking shared...\n"
            "\tdestroying shared idx sIdx = 0\nDone nuking shared...\n\n");
}

TEST(AbsentObjects, DestroyersFreeNothingAndRefuseAnObject) {
  const AdaptPtr adapt = newAdapt();
  adapt->verbosity = 0;
  EXPECT_EQ(Adapt_pcaObjectDestroy(adapt.get(), nullptr), kAdaptOk);
  EXPECT_EQ(Adapt_contAdaptObjectDestroy1(nullptr, nullptr), kAdaptOk);
  alignas(8) unsigned char object[8] = {};
  EXPECT_EQ(Adapt_pcaUserDestroy(adapt.get(), reinterpret_cast<AdaptPcaUser1*>(object)), kAdaptUnsupported);
  EXPECT_EQ(adapt->errorText(), "Adapt_pcaUserDestroy(): objects of this kind are not supported");
}

}  // namespace
}  // namespace vrn
