/*
 * Exercises the list of shared objects in an adaptObject, where tasks that need the same data hold
 * one entry together. sharedDataAdd looks for an entry by type, CRC and then content, through the
 * source's sameAs, and takes a copy from the source when none fits. sharedDataRemoveTask takes a
 * task off the reference lists and frees an entry once its list is empty. Values is the stored
 * object and Source the thing it is copied from; both carry a reference to the test's counter,
 * which shows when an object is destroyed.
 */
#include "task/base/shared_data.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "support/console_capture.h"

namespace vrn {
namespace {

using testing::ElementsAre;

// Lets a unique_ptr end an adaptObject through Adapt_destroy, the counterpart of Adapt_create,
// instead of delete.
struct AdaptDeleter {
  void operator()(adaptObject* adapt) const { Adapt_destroy(adapt); }
};
using AdaptPtr = std::unique_ptr<adaptObject, AdaptDeleter>;

AdaptPtr newAdapt() {
  adaptObject* adapt = nullptr;
  EXPECT_EQ(Adapt_create(&adapt), kAdaptOk);
  // Tracing is off unless a test raises it, so the tests print no trace lines of their own accord.
  adapt->verbosity = 0;
  return AdaptPtr(adapt);
}

// A shared object of a few values that counts how often it is freed.
class Values final : public SharedObject {
 public:
  Values(std::vector<int> values, int& freed) : values(std::move(values)), freed_(freed) {}
  // The call is counted before the result is chosen, so a free that fails shows up in the counter
  // too. An object without values is the one that fails.
  AdaptRC destroy(adaptObject&) override {
    ++freed_;
    return values.empty() ? kAdaptBadCount : kAdaptOk;
  }
  std::vector<int> values;

 private:
  // A reference to the test's variable, so the count can still be read once the object is gone.
  int& freed_;
};

class Source final : public SharedSource {
 public:
  Source(std::vector<int> values, int& freed, AdaptRC copyCode = kAdaptOk)
      : values_(std::move(values)), freed_(freed), copyCode_(copyCode) {}
  bool sameAs(const SharedObject& object) const override {
    // The cast needs no check, since Values is the one kind of object these tests put into the
    // list.
    return static_cast<const Values&>(object).values == values_;
  }
  // With a copyCode other than kAdaptOk it returns that code and leaves out untouched, which plays
  // a copy that fails.
  AdaptRC copy(adaptObject&, Owned<SharedObject>& out) const override {
    if (copyCode_ == kAdaptOk) out = makeOwned<Values>(values_, freed_);
    return copyCode_;
  }

 private:
  std::vector<int> values_;
  int& freed_;
  AdaptRC copyCode_;
};

int32_t add(adaptObject& adapt, const Source& source, int32_t task, uint32_t crc = 0x1234,
            int32_t type = kSharedFeatureObC) {
  // Neither an index nor the -1 that a failed add writes, so a call that set nothing would be
  // noticed.
  int32_t index = -2;
  EXPECT_EQ(sharedDataAdd(&adapt, type, crc, &source, task, true, &index), kAdaptOk);
  return index;
}

TEST(SharedData, TasksShareAnEntryThatTheLastToGoFrees) {
  const AdaptPtr adapt = newAdapt();
  int freed = 0;
  const Source features({1, 2, 3}, freed);
  const Source noise({4}, freed);
  EXPECT_EQ(add(*adapt, features, 0), 0);
  EXPECT_EQ(add(*adapt, noise, 0, 0x99, kSharedNoiseWave), 1);
  EXPECT_EQ(add(*adapt, features, 1), 0);
  EXPECT_EQ(add(*adapt, features, 1), 0);
  EXPECT_EQ(add(*adapt, noise, 1, 0x99, kSharedNoiseWave), 1);
  ASSERT_EQ(adapt->shared.size(), 2u);
  // Task 1 was added twice but is listed once, so a single removal is enough to let go of the
  // entry.
  EXPECT_THAT(adapt->shared[0].refList, ElementsAre(0, 1));

  EXPECT_EQ(sharedDataRemoveTask(adapt.get(), 0), kAdaptOk);
  EXPECT_THAT(adapt->shared[0].refList, ElementsAre(1));
  EXPECT_EQ(freed, 0);
  EXPECT_EQ(sharedDataRemoveTask(adapt.get(), 1), kAdaptOk);
  // Task 1 was the last holder of both entries, so this one call frees two objects.
  EXPECT_EQ(freed, 2);
  // A freed entry stays in the list with CRC 0 and no object, so the indexes of the other entries
  // do not shift.
  EXPECT_EQ(adapt->shared[0].crc, 0u);
  EXPECT_FALSE(adapt->shared[1].object);
  EXPECT_EQ(sharedDataRemoveTask(adapt.get(), 1), kAdaptOk);  // No entry holds it any more.

  // Free entries are reused before the list grows.
  EXPECT_EQ(add(*adapt, noise, 5, 0x77, kSharedNoiseWave), 0);
  // The new CRC 0x77 went into the freed entry 0, so the list did not grow to three.
  EXPECT_EQ(adapt->shared.size(), 2u);
}

TEST(SharedData, EqualCrcsShareOnlyEqualContents) {
  const AdaptPtr adapt = newAdapt();
  int freed = 0;
  const Source first({1, 2}, freed);
  const Source collides({9, 9}, freed);
  const Source otherKind({1, 2}, freed);
  EXPECT_EQ(add(*adapt, first, 0), 0);
  // Type and CRC equal those of entry 0, but sameAs says no, so the search goes on and a second
  // entry is made.
  EXPECT_EQ(add(*adapt, collides, 1), 1);
  EXPECT_EQ(add(*adapt, otherKind, 1, 0x1234, kSharedNoiseFeature), 2);
  // Entry 0 has the same CRC and comes first; it must be passed over to reach entry 1.
  EXPECT_EQ(add(*adapt, collides, 2), 1);
  EXPECT_EQ(add(*adapt, first, 2, 0x4321), 3);  // Same content under another CRC is another object.
  EXPECT_THAT(static_cast<const Values&>(*adapt->shared[1].object).values, ElementsAre(9, 9));
  EXPECT_THAT(adapt->shared[1].refList, ElementsAre(1, 2));
  EXPECT_THAT(adapt->shared[0].refList, ElementsAre(0));
}

TEST(SharedData, RefusalsAndFailuresLeaveNoEntryBehind) {
  const AdaptPtr adapt = newAdapt();
  int freed = 0;
  const Source fine({1}, freed);
  const Source broken({2}, freed, kAdaptInternal);
  int32_t index = -2;
  // The argument false forbids adding, so an object that is not there yet is reported as not
  // found.
  EXPECT_EQ(sharedDataAdd(adapt.get(), kSharedFeatureObC, 5, &fine, 0, false, &index), kAdaptNotFound);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(sharedDataAdd(adapt.get(), kSharedFeatureObC, 5, &broken, 0, true, &index), kAdaptInternal);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(sharedDataAdd(adapt.get(), 1, 5, &fine, 0, true, &index), kAdaptUnknownTaskType);
  EXPECT_EQ(adapt->errorText(), "unknown type of shared data");
  // CRC 0 marks a free entry and so cannot identify an object.
  EXPECT_EQ(sharedDataAdd(adapt.get(), kSharedFeatureObC, 0, &fine, 0, true, &index), kAdaptNoCrc);
  EXPECT_EQ(sharedDataAdd(nullptr, kSharedFeatureObC, 5, &fine, 0, true, &index), kAdaptMissing);
  EXPECT_EQ(sharedDataAdd(adapt.get(), kSharedFeatureObC, 5, nullptr, 0, true, &index), kAdaptMissing);
  ASSERT_EQ(adapt->shared.size(), 1u);  // The failed copy's entry, free again.
  EXPECT_EQ(adapt->shared[0].crc, 0u);
  EXPECT_TRUE(adapt->shared[0].refList.empty());

  // The entry is taken by the next insertion; a free entry that still holds a list is refused.
  EXPECT_EQ(add(*adapt, fine, 0, 5), 0);
  // Appends an entry with no CRC, hence free, but with task 7 still on its list.
  adapt->shared.emplace_back().refList.assign(1, 7);
  // The source would fail its copy with kAdaptInternal, so this code shows that the list is
  // checked before anything is copied.
  EXPECT_EQ(sharedDataAdd(adapt.get(), kSharedFeatureObC, 6, &broken, 1, true, &index), kAdaptSharedBookkeeping);
  EXPECT_EQ(adapt->errorText(), "reusing slot, but refList is not NULL");
  EXPECT_EQ(sharedDataRemoveTask(adapt.get(), 0), kAdaptOk);
  EXPECT_EQ(freed, 1);
}

TEST(SharedData, RemovalFreesEveryEntryAndReturnsTheFirstFailure) {
  const AdaptPtr adapt = newAdapt();
  int freed = 0;
  const Source failsToFree({}, freed);
  const Source fine({3}, freed);
  add(*adapt, failsToFree, 4, 1);
  add(*adapt, fine, 4, 2);
  // The first object fails to free, but the second is freed all the same, and the caller gets the
  // first one's code.
  EXPECT_EQ(sharedDataRemoveTask(adapt.get(), 4), kAdaptBadCount);
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(adapt->shared[1].crc, 0u);
  EXPECT_EQ(sharedDataFree(adapt.get(), nullptr), kAdaptOk);
  // The entry was freed above; freeing it again does nothing and is no error, and neither is a
  // null entry.
  EXPECT_EQ(sharedDataFree(adapt.get(), &adapt->shared[0]), kAdaptOk);
}

TEST(SharedData, TracesWhatItFindsAndRemoves) {
  const AdaptPtr adapt = newAdapt();
  int freed = 0;
  const Source fine({3}, freed);
  add(*adapt, fine, 0);
  // Raised after the first add, so the trace starts with the second one, which finds the entry.
  adapt->verbosity = 3;
  test::ConsoleCapture console;
  add(*adapt, fine, 1);
  sharedDataRemoveTask(adapt.get(), 0);
  // Task 8 never added anything, which gives a warning in the trace.
  sharedDataRemoveTask(adapt.get(), 8);
  EXPECT_EQ(console.out,
            "\t\tFOUND!\n\t\ttasks that use this shared object: 0 1 \n"
            "\tremoving task idx 0 from shared refList\n\t\t\tOLD LIST: 0 1 \n\t\t\tNEW LIST: 1 \n"
            "\tremoving task idx 8 from shared refList\n\t\tWarning: task has no shared data\n");
}

}  // namespace
}  // namespace vrn
