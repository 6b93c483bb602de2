#include "core/base/status.h"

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

TEST(Status, ADescriptionNamesItsSubjectAndIsCutAsTheDetailBuffersAre) {
  const Status status = Status::describe(DataFlowRC::OutOfRange, "task.e", "%s must be > 0, not %i.", "size", -3);
  EXPECT_EQ(status.code(), DataFlowRC::OutOfRange);
  EXPECT_EQ(status.message(), "task.e: size must be > 0, not -3.");

  const std::string tail(400, 'x');
  const Status longOne = Status::describe(DataFlowRC::Failed, "task.e", "%s", tail.c_str());
  EXPECT_EQ(longOne.message(), "task.e: " + tail.substr(0, Status::kMaxMessage - 8));

  const std::string name(300, 'n');
  EXPECT_EQ(Status::describe(DataFlowRC::Failed, name.c_str(), "lost").message(), name.substr(0, Status::kMaxMessage));
  EXPECT_EQ(Status(DataFlowRC::Failed, tail).message().size(), Status::kMaxMessage);
}

// The macro passes on either kind of result, and a Status keeps its message on the way.
Status passOn(Status inner) {
  VRN_TRY(std::move(inner));
  VRN_TRY(DataFlowRC::Ok);
  return DataFlowRC::Skip;
}

TEST(Status, TryPassesAFailureOnWithItsMessage) {
  EXPECT_EQ(passOn({}), DataFlowRC::Skip);
  const Status passed = passOn(Status(DataFlowRC::Stop, "halted"));
  EXPECT_EQ(passed.code(), DataFlowRC::Stop);
  EXPECT_EQ(passed.message(), "halted");
}

}  // namespace
}  // namespace vrn
