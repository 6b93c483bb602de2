/*
 * Checks the result holder, which keeps short texts inside itself and longer ones on the heap, and
 * the bounded formatting and splitting helpers. The holder's own text is often passed back as an
 * argument, so it must stay readable until the new text is complete.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/base/result.h"
#include "support/counting_heap.h"

namespace vrn {
namespace {

TEST(ResultHolder, KeepsTextsOfAnyLengthAndTakesItsOwnAsAnArgument) {
  const test::CountingHeap heap;
  for (const size_t length : {1, 99, 199, 200, 20000}) {
    const std::string text(length, 'x');
    GS_Result result;
    GS_SpfResult(&result, "<%s", text.c_str());
    GS_ResultSet(&result, result.text() + 1);
    // Up to 199 characters and a terminator fit inside the holder. For 199 the "<" had forced a
    // heap block, which must be gone once the shorter text is set.
    EXPECT_EQ(heap.liveBlocks(), length < 200 ? 0u : 1u);
    GS_ResultAppend(&result, {"-", result.text()});
    GS_ApfResult(&result, "%.1s>", result.text());
    EXPECT_EQ(result.text(), text + "-" + text + "x>");
  }
}

TEST(ResultHolder, NeedsNoHeapForAShortText) {
  const test::CountingHeap heap;
  GS_Result result;
  const std::string word(60, 'w');
  GS_SpfResult(&result, "%s", word.c_str());
  GS_ApfResult(&result, "%s", word.c_str());
  // The total is 3 x 60 + 1 = 181 characters, still within the holder.
  GS_ResultAppend(&result, {word, "!"});
  EXPECT_EQ(result.text(), word + word + word + "!");
  EXPECT_EQ(heap.allocations(), 0u);
}

TEST(ResultHolder, DisposesOfAHandedOverTextOnceAndLeavesABorrowedOneAlone) {
  char text[] = "a";
  GS_Result result;
  GS_ResultSet(&result, text, nullptr);
  EXPECT_EQ(result.text(), text);
  // The disposer raises the first letter, so each call leaves a trace: "b" at the end means
  // exactly one call. Appending has to copy the "a" before it disposes of the old text.
  GS_ResultSet(&result, text, [](void* old) { ++*static_cast<char*>(old); });
  GS_ResultAppend(&result, {"z"});
  EXPECT_STREQ(result.text(), "az");
  GS_ResultClear(&result);
  EXPECT_STREQ(result.text(), "");
  EXPECT_STREQ(text, "b");
}

TEST(Format, CutsToTheBufferAndTerminates) {
  char buffer[GS_SPFL];
  EXPECT_EQ(std::strlen(GS_Spf(buffer, "%300d", 1)), GS_SPFL - 1);
  // Three bytes hold "12" and the terminator, while the return value is the full length of 5.
  EXPECT_EQ(formatInto({buffer, 3}, "%d", 12345), 5u);
  EXPECT_STREQ(buffer, "12");
}

TEST(Format, SplittingKeepsEmptyTokens) {
  char text[] = "a,,b";
  char* cursor = text;
  for (const char* token : {"a", "", "b"}) EXPECT_STREQ(strSplitNext(cursor, ","), token);
  EXPECT_EQ(strSplitNext(cursor, ","), nullptr);
}

}  // namespace
}  // namespace vrn
