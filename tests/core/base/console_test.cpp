/*
 * Installs capturing sinks and checks that formatted text and flushes reach the innermost one,
 * with the two streams kept apart.
 */
#include "core/base/console.h"

#include <gtest/gtest.h>

#include <string>

#include "support/console_capture.h"

namespace vrn {
namespace {

TEST(Console, AnInstalledSinkReceivesTextsOfAnyLengthAndFlushes) {
  test::ConsoleCapture capture;
  const std::string longWord(1000, 'x');
  printOut("%s=%d\n", "a", 1);
  consolePrint(Console::Err, "%s|", longWord.c_str());
  flushOut();
  EXPECT_EQ(capture.out, "a=1\n");
  EXPECT_EQ(capture.err, longWord + "|");
  EXPECT_EQ(capture.outFlushes, 1);
}

TEST(Console, RemovingASinkRestoresTheOneBefore) {
  test::ConsoleCapture outer;
  {
    test::ConsoleCapture inner;
    printOut("inner");
    EXPECT_EQ(inner.out, "inner");
  }
  // With inner gone, outer receives again; its text holds nothing of what was printed while inner
  // was installed.
  printOut("outer");
  EXPECT_EQ(outer.out, "outer");
}

}  // namespace
}  // namespace vrn
