/*
 * Checks Status, a code with an optional message and number, and StatusOr, which holds either an
 * object or such a failure. VRN_TRY hands failures up through passOn, and makeCount plays a create
 * function whose answers are unpacked in several ways. Messages are cut at kMaxMessage, whichever
 * way they were made.
 */
#include "core/base/status.h"

#include "core/base/status_or.h"

#include <gtest/gtest.h>

#include <string>

namespace vrn {
namespace {

TEST(Status, ACodeAloneHasNoMessageAndSuccessIsTheDefault) {
  EXPECT_TRUE(Status().ok());
  EXPECT_FALSE(failed(Status()));
  const Status code = DataFlowRC::NoValue;
  EXPECT_TRUE(failed(code));
  EXPECT_EQ(code, DataFlowRC::NoValue);
  EXPECT_FALSE(code.hasMessage());
  EXPECT_EQ(code.message(), "");
}

TEST(Status, ADescriptionNamesItsSubjectAndIsCutAtTheLongestMessage) {
  const Status status = Status::describe(DataFlowRC::OutOfRange, "task.e", "%s must be > 0, not %i.", "size", -3);
  EXPECT_EQ(status.code(), DataFlowRC::OutOfRange);
  EXPECT_EQ(status.message(), "task.e: size must be > 0, not -3.");

  const std::string tail(2 * Status::kMaxMessage, 'x');
  const Status longOne = Status::describe(DataFlowRC::Failed, "task.e", "%s", tail.c_str());
  // The subject and its separator, "task.e: ", take 8 characters of the limit, which leaves
  // kMaxMessage - 8 for the description.
  EXPECT_EQ(longOne.message(), "task.e: " + tail.substr(0, Status::kMaxMessage - 8));

  const std::string name(Status::kMaxMessage + 50, 'n');
  // A subject that fills the limit alone leaves no room for the description.
  EXPECT_EQ(Status::describe(DataFlowRC::Failed, name.c_str(), "lost").message(), name.substr(0, Status::kMaxMessage));
  EXPECT_EQ(Status(DataFlowRC::Failed, tail).message().size(), Status::kMaxMessage);
}

// The macro passes on either kind of result, and a Status keeps its message on the way.
Status passOn(Status inner) {
  VRN_TRY(std::move(inner));
  // A bare code works in the macro as well as a Status does. Skip, returned below, shows that
  // neither line left the function early.
  VRN_TRY(DataFlowRC::Ok);
  return DataFlowRC::Skip;
}

TEST(Status, TryPassesAFailureOnWithItsMessage) {
  EXPECT_EQ(passOn({}), DataFlowRC::Skip);
  const Status passed = passOn(Status(DataFlowRC::Stop, "halted"));
  EXPECT_EQ(passed.code(), DataFlowRC::Stop);
  EXPECT_EQ(passed.message(), "halted");
}

TEST(Status, AnEnginesOwnNumberTravelsWithTheCodeAndOnlyAGivenMessageIsKept) {
  // An integer as second argument is the detail number, not a message.
  const Status bare(DataFlowRC::InvalidArgument, 7);
  EXPECT_EQ(bare.code(), DataFlowRC::InvalidArgument);
  EXPECT_EQ(bare.detail(), 7);
  EXPECT_FALSE(bare.hasMessage());

  const Status passed = passOn(Status(DataFlowRC::Failed, -1, "Syntax error: line 3"));
  EXPECT_EQ(passed.detail(), -1);
  EXPECT_EQ(passed.message(), "Syntax error: line 3");
  EXPECT_EQ(Status(DataFlowRC::Failed, "x").detail(), 0);
}

// An owning answer, as the create functions give.
StatusOr<Owned<int>> makeCount(int count) {
  // Both returns convert implicitly: a Status makes a failed answer, an object a successful one.
  if (count < 0) return Status::describe(DataFlowRC::OutOfRange, "count", "%d is negative.", count);
  return makeOwned<int>(count);
}

TEST(StatusOr, HoldsTheObjectOrTheFailureWithItsMessage) {
  StatusOr<Owned<int>> made = makeCount(3);
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE(made.status().ok());
  EXPECT_EQ(**made, 3);
  // value() on an rvalue moves the object out, so ownership passes to taken.
  Owned<int> taken = std::move(made).value();
  EXPECT_EQ(*taken, 3);

  StatusOr<Owned<int>> refused = makeCount(-2);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(failed(refused));
  // takeStatus carries the message along with the code.
  const Status why = refused.takeStatus();
  EXPECT_EQ(why.code(), DataFlowRC::OutOfRange);
  EXPECT_EQ(why.message(), "count: -2 is negative.");

  // On failure the fallback comes back in place of the object, and the message is lost.
  EXPECT_EQ(makeCount(-1).valueOr(nullptr), nullptr);
  EXPECT_EQ(*makeCount(5).valueOr(nullptr), 5);
}

TEST(StatusOr, ASuccessWithoutAnObjectIsStillAFailure) {
#ifdef NDEBUG
  // A successful Status with no object would leave nothing to dereference, so it is turned into
  // Failed. This part is compiled only where NDEBUG is defined.
  const StatusOr<int> empty{Status()};
  EXPECT_FALSE(empty.ok());
  EXPECT_EQ(empty.status().code(), DataFlowRC::Failed);
#endif
  const StatusOr<int> coded{DataFlowRC::NoValue};
  EXPECT_EQ(coded.status().code(), DataFlowRC::NoValue);
}

}  // namespace
}  // namespace vrn
