/*
 * Turns a numeric error code into a Status with its text, and copies such a Status into the
 * caller's record. The code travels as the Status's signed detail and is cast back when stored, so
 * it survives unchanged.
 */
#include "core/util/lm_error.h"

#include <cstring>

#include "core/base/format.h"

namespace vrn {
namespace {

struct LmErrorText {
  uint32_t code;
  const char* text;
};

constexpr LmErrorText kTexts[] = {
    {kLmOk, ""},
    {kLmBadOrder, "N-gram order not supported; must be 1, 2, or 3."},
    {kLmCannotReadArpa, "Cannot read from arpa file"},
    {kLmBadCountsOrder, "N-gram order not supported for counts; must be 2 or 3."},
    {kLmCannotReadCounts, "Cannot read from N-gram counts file"},
    {kLmParse, "LM parsing error"},
    {kLmMissingUnigram, "Missing unigram"},
    {kLmMissingLowerOrder, "Missing lower order N-gram"},
    {kLmMissingNgram, "Missing N-gram"},
    {kLmBadBigram, "LM error in parsing bigram"},
    {kLmBadTrigram, "LM error in parsing trigram"},
    {kLmGrammarConversion, "Grammar to language model conversion failed"},
    {kLmUndefinedType, "Undefined ngram type"},
};

}  // namespace

Status lmFailure(uint32_t code) {
  const auto detail = static_cast<int32_t>(code);
  for (const LmErrorText& entry : kTexts) {
    // Code 0 gives Ok with an empty text, so setting it through zarn_lm_set_error empties the
    // record's text too, unlike zarn_lm_error_clear.
    if (entry.code == code) return {code == kLmOk ? DataFlowRC::Ok : DataFlowRC::Failed, detail, entry.text};
  }
  FixedText<kLmErrorTextSize> text;
  // Code 12 has no entry and reads "12: Unknown lm error". Codes above INT32_MAX print as negative
  // numbers.
  text.format("%d: Unknown lm error", detail);
  return {DataFlowRC::Failed, detail, text.view()};
}

void lmErrorSet(zarn_lm_error* error, const Status& failure) {
  if (!error) return;
  error->code = static_cast<uint32_t>(failure.detail());
  error->text.assign(failure.message());
}

void zarn_lm_set_error(zarn_lm_error* error, uint32_t code) {
  if (error) lmErrorSet(error, lmFailure(code));
}

}  // namespace vrn
