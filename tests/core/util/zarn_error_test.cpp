#include "core/util/zarn_error.h"

#include <gtest/gtest.h>

#include <string>

namespace vrn {
namespace {

TEST(ZarnError, NamesKindAndComponentApart) {
  struct Case {
    ZarnCode code;
    const char* component;
    const char* kind;
    const char* whole;
  };
  const Case cases[] = {
      {0, "No error.", "No error.", "No error."},
      {0x3000008, "Dynatrans:", "Unable to read or make sense of file data.", "Unknown error code"},
      {0x2000000, "No error.", "Unable to open file.", "Unable to open file."},
      {0x0e, "Uhash:", "No error.", "Uhash:"},
      {18, "Unknown component.", "No error.", "Unknown component."},
      {0x9000000, "No error.", "Unknown file type.", "Unknown file type."},
      {0x5000010, "Unknown error code", "Unable to allocate memory.", "Unknown error code"},
      {0x09, "Fcomptrans", "No error.", "Fcomptrans"},
      {0x1a00000f, "Regex Parser:", "Warnings follow.", "Unknown error code"},
      {0x1b000000, "No error.", "Unknown error code", "Unknown error code"},
      {0x15000004, "Classtrans2:", "Unknown error code", "Unknown error code"},
      {0xFF0000FF, "Unknown error code", "Unknown error code", "Unknown error code"},
      // The middle bytes belong to neither part.
      {0x03001200, "No error.", "Unable to read or make sense of file data.", "Unknown error code"},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.code);
    EXPECT_STREQ(zarn_error_component_text(entry.code), entry.component);
    EXPECT_STREQ(zarn_error_kind_text(entry.code), entry.kind);
    EXPECT_STREQ(zarn_error_text(entry.code), entry.whole);
  }
}

TEST(ZarnError, HasATextForEveryListedKindAndComponent) {
  int kinds = 0;
  int components = 0;
  for (ZarnCode value = 1; value < 256; ++value) {
    kinds += std::string(zarn_error_kind_text(value << kZarnKindShift)) != "Unknown error code";
    components += std::string(zarn_error_component_text(value)) != "Unknown error code";
  }
  EXPECT_EQ(kinds, 25);
  EXPECT_EQ(components, 13);
  EXPECT_EQ(zarnCode(ZarnKind::BadData, ZarnComponent::Dynatrans), 0x3000008U);
  EXPECT_EQ(zarnCode(ZarnKind::TooManyArcs), 0x19000000U);
}

TEST(ZarnError, AStatusKeepsTheNumberAndItsMessageTogether) {
  const ZarnStatus status(zarnError(ZarnKind::BadData, ZarnComponent::Uhash), "line 3");
  EXPECT_EQ(zarnCode(status), 0x0300000eU);
  EXPECT_STREQ(zarn_error_component_text(status.code()), "Uhash:");
  EXPECT_EQ(status.message(), "line 3");

  // The forms with the code apart answer none and the number, or the object and 0.
  ZarnCode code = 0;
  EXPECT_EQ(splitZarnCode(ZarnOr<Owned<int>>(status.copy()), code), nullptr);
  EXPECT_EQ(code, 0x0300000eU);
  const Owned<int> made = splitZarnCode(ZarnOr<Owned<int>>(makeOwned<int>(4)), code);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(*made, 4);
  EXPECT_EQ(code, kZarnOk);
  Owned<int> result = makeOwned<int>(5);
  EXPECT_EQ(splitZarnResult(ZarnOr<Owned<int>>(zarnError(ZarnKind::EmptyFile)), result), 0x11000000U);
  EXPECT_EQ(result, nullptr);
}

}  // namespace
}  // namespace vrn
