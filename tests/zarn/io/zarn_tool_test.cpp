#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/paths.h"
#include "support/trans_paths.h"
#include "zarn/text/att_text.h"

namespace vrn {
namespace {

test::CommandResult zarnTool(const std::string& arguments) {
  return test::runCommand(test::buildPath("bin/zarn-tool") + " " + arguments);
}

TEST(ZarnTool, CopiesBetweenTheForms) {
  const test::TempDir dir;
  const RcPtr<dynatrans> t = test::randomTransducer(11);
  ASSERT_EQ(zarn_write_att_file(*t, 6, (dir / "in.att").c_str(), true), kZarnOk);
  ASSERT_EQ(zarnTool("copy " + dir / "in.att " + dir / "mid.dot").exitCode, 0);
  ASSERT_EQ(zarnTool("copy -b 2 " + dir / "mid.dot " + dir / "out.att").exitCode, 0);
  ASSERT_EQ(zarnTool("copy " + dir / "mid.dot " + dir / "out.zarn").exitCode, 0);
  EXPECT_TRUE(test::readFile(dir / "out.zarn").starts_with("Zarn\ndynatrans\n"));
  String error;
  RcPtr<dynatrans> back;
  ASSERT_EQ(zarn_read_att_file(back, error, (dir / "out.att").c_str(), nullptr, nullptr), kZarnOk) << error;
  EXPECT_TRUE(test::samePaths(test::listPaths(*t), test::listPaths(*back)));
}

TEST(ZarnTool, PrintsTheTextsOfAFailure) {
  const test::TempDir dir;
  test::writeFile(dir / "bad.att", "0 1 a b c d\n");
  const test::CommandResult bad = zarnTool("copy " + dir / "bad.att " + dir / "out.dot");
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_THAT(bad.err, testing::StartsWith("Unable to read or make sense of file data.\nSpaces are not allowed"));
  const test::CommandResult missing = zarnTool("copy " + dir / "missing.dot " + dir / "out.att");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "Dynatrans: Unable to read or make sense of file data.\n");
  test::writeFile(dir / "good.att", "0 1 a b\n1\n");
  EXPECT_EQ(zarnTool("copy " + dir / "good.att /dev/full").err, "Unable to write to file.\n");
  EXPECT_EQ(zarnTool("copy " + dir / "good.att " + dir / "x.txt").err, "");
  EXPECT_EQ(zarnTool("copy " + dir / "x.txt " + dir / "y.att").err, "Unknown file type.\n");
  EXPECT_EQ(zarnTool("copy").exitCode, 2);
}

}  // namespace
}  // namespace vrn
