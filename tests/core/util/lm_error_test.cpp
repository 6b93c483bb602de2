#include "core/util/lm_error.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vrn {
namespace {

TEST(LmError, EachCodeGetsItsOwnTextOrTheGenericOneAsTheRecordAndAsAStatus) {
  const struct {
    uint32_t code;
    const char* text;
  } cases[] = {
      {0, ""},
      {1, "N-gram order not supported; must be 1, 2, or 3."},
      {3, "N-gram order not supported for counts; must be 2 or 3."},
      {10, "LM error in parsing trigram"},
      {11, "11: Unknown lm error"},
      {12, "12: Unknown lm error"},
      {13, "Grammar to language model conversion failed"},
      {14, "Undefined ngram type"},
      {19, "19: Unknown lm error"},
      {0x80000000u, "-2147483648: Unknown lm error"},
  };
  for (const auto& c : cases) {
    zarn_lm_error error;
    zarn_lm_set_error(&error, c.code);
    EXPECT_EQ(error.code, c.code);
    EXPECT_STREQ(error.text.c_str(), c.text) << c.code;
    const Status failure = lmFailure(c.code);
    EXPECT_EQ(failure.ok(), c.code == 0);
    EXPECT_EQ(static_cast<uint32_t>(failure.detail()), c.code);
    EXPECT_EQ(failure.message(), c.text);
  }
}

TEST(LmError, ANewCodeReplacesTheWholeTextAndClearingKeepsIt) {
  zarn_lm_error error;
  zarn_lm_set_error(&error, 3);
  zarn_lm_set_error(&error, 6);
  EXPECT_STREQ(error.text.c_str(), "Missing unigram");
  EXPECT_EQ(std::strlen(error.text.c_str()), std::strlen("Missing unigram"));

  zarn_lm_error_clear(&error);
  EXPECT_EQ(error.code, 0u);
  EXPECT_STREQ(error.text.c_str(), "Missing unigram");
}

TEST(LmError, ANullRecordIsIgnored) {
  zarn_lm_set_error(nullptr, 5);
  zarn_lm_error_clear(nullptr);
  EXPECT_FALSE(zarn_lm_failed(nullptr));
}

}  // namespace
}  // namespace vrn
