// The error record of the language-model tools: a code and its ready-made text, owned by the caller.
//
// Every operation that takes one accepts a null record, and then runs the same way and reports nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include "core/base/fixed_text.h"
#include "core/base/heap.h"
#include "core/base/status.h"

namespace vrn {

inline constexpr size_t kLmErrorTextSize = 1024;

struct zarn_lm_error {
  uint32_t code = 0;  // 0 for no error.
  FixedText<kLmErrorTextSize> text;
};

// Codes that the language-model tools set. Those without a text of their own read "<code>: Unknown lm error".
enum LmErrorCode : uint32_t {
  kLmOk = 0,
  kLmBadOrder = 1,
  kLmCannotReadArpa = 2,
  kLmBadCountsOrder = 3,
  kLmCannotReadCounts = 4,
  kLmParse = 5,
  kLmMissingUnigram = 6,
  kLmMissingLowerOrder = 7,
  kLmMissingNgram = 8,
  kLmBadBigram = 9,
  kLmBadTrigram = 10,
  kLmCutRecord = 12,
  kLmGrammarConversion = 13,
  kLmUndefinedType = 14,
  kLmNoTrainer = 15,
  kLmNoWordBuffer = 16,
  kLmNoProbabilities = 17,
  kLmCannotWrite = 19,
  kLmStoreFailed = 20,
  kLmUnigramsAboveOne = 21,
  kLmEmptyOrder = 22,
  kLmLineCountMismatch = 23,
  kLmNothingBuilt = 24,
  kLmZeroOrder = 26,
  kLmOrderTooHigh = 27,
  kLmTableFull = 28,
  kLmUnknownModelType = 29,
  kLmNoOutput = 31,
  kLmCannotOpenCounts = 33,
  kLmTooManyBuckets = 35,
  kLmOutOfMemory = 36,
};

// A failure of the tools as a Status: Failed, with the code as its detail and the code's text as its message.
Status lmFailure(uint32_t code);

// A failure that names no code: the operation made nothing and, in its named form, leaves the record as it was.
inline Status lmNothingMade() { return DataFlowRC::Failed; }

// Stores a failure of the tools' making, replacing the whole earlier text: the record is a view of it. Prints nothing.
void lmErrorSet(zarn_lm_error* error, const Status& failure);

// What the named forms do with the Status of their work: a failure with a code is stored, anything else leaves the
// record as it was.
inline void lmErrorKeep(zarn_lm_error* error, const Status& status) {
  if (!status.ok() && status.detail() != kLmOk) lmErrorSet(error, status);
}

// lmErrorSet of lmFailure(code).
void zarn_lm_set_error(zarn_lm_error* error, uint32_t code);

// Code 0; the text stays as it was.
inline void zarn_lm_error_clear(zarn_lm_error* error) {
  if (error) error->code = kLmOk;
}

// True when the record holds a code other than 0.
inline bool zarn_lm_failed(const zarn_lm_error* error) { return error && error->code != kLmOk; }

// lmErrorKeep, unless the record holds a failure already: the first one stays.
inline void lmErrorKeepFirst(zarn_lm_error* error, const Status& status) {
  if (!zarn_lm_failed(error)) lmErrorKeep(error, status);
}

// Runs `work`, which answers a Status, so that running out of memory on this thread fails it with kLmOutOfMemory and
// the text of the request that could not be met ("Failed to malloc() N bytes.") instead of ending the process. What
// the work had changed when memory ran out stays half done: a trainer that failed so is only to be freed.
template <typename Work>
Status lmGuarded(Work&& work) {
  char text[64];
  {
    const HeapFailureScope scope;
    try {
      return work();
    } catch (const std::bad_alloc& error) {
      std::snprintf(text, sizeof text, "%s", error.what());
    }
  }
  // The message needs memory too; without it the code goes alone.
  try {
    const HeapFailureScope scope;
    return Status(DataFlowRC::Failed, static_cast<int32_t>(kLmOutOfMemory), text);
  } catch (const std::bad_alloc&) {
    return Status(DataFlowRC::Failed, static_cast<int32_t>(kLmOutOfMemory));
  }
}

}  // namespace vrn
