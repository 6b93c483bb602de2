// How the grammar operations report a failure: a Status, and the record in which a caller that keeps one holds it.
#pragma once

#include <cstdint>

#include "core/base/fixed_text.h"
#include "core/base/status.h"

namespace vrn {

// The codes and their texts. The texts are verbatim: callers show and match them as they stand, so they are never
// corrected or reworded.
// clang-format off
#define VRN_GRAMMAR_ERRORS(ROW) \
  ROW(GRM_E_PARAMETER, 1, "Parameter error") \
  ROW(GRM_E_UTF8_DECODE, 2, "Utf8 decode error") \
  ROW(GRM_E_SYNTAX, 3, "Syntax error") \
  ROW(GRM_E_UNDEFINED_VARIABLE, 4, "Undefined variable") \
  ROW(GRM_E_UNKNOWN_TOKEN, 5, "Unknown token") \
  ROW(GRM_E_UNDEFINED_CONTEXT, 6, "Undefined context") \
  ROW(GRM_E_SEARCH_SIZE, 7, "Search size") \
  ROW(GRM_E_MISSING_MODEL, 8, "Missing model") \
  ROW(GRM_E_SYNTAX_MISMATCH, 9, "Syntax mismatch") \
  ROW(GRM_E_WORD_MISMATCH, 10, "Word mismatch") \
  ROW(GRM_E_NO_INITIAL, 11, "No initial") \
  ROW(GRM_E_INTERNAL_1, 12, "Internal 1") \
  ROW(GRM_E_INTERNAL_2, 13, "Internal 2") \
  ROW(GRM_E_INTERNAL_3, 14, "Internal 3") \
  ROW(GRM_E_INTERNAL_4, 15, "Internal 4") \
  ROW(GRM_E_OUT_OF_MEMORY, 16, "Out of memory") \
  ROW(GRM_E_NET_EXTRAS_MISMATCH, 17, "Net extras mismatch") \
  ROW(GRM_E_NO_PHRASES, 18, "No phrases") \
  ROW(GRM_E_NO_PRIORS, 19, "No priors") \
  ROW(GRM_E_NO_GARBAGES, 20, "No garbages") \
  ROW(GRM_E_MISSING_WORD, 21, "Missing word") \
  ROW(GRM_E_NOT_IN_GRAMMAR, 22, "Not in grammar") \
  ROW(GRM_E_BAD_RANGE, 23, "Bad range") \
  ROW(GRM_E_MAXIMUM_FA, 24, "Maximum FA") \
  ROW(GRM_E_BAD_PG, 25, "Bad PG") \
  ROW(GRM_E_INVALID_FILE, 26, "Invalid file") \
  ROW(GRM_E_PRUNING, 27, "Pruning error") \
  ROW(GRM_E_TUNE_MISMATCH, 28, "Tune mismatch") \
  ROW(GRM_E_TUNE_SYNC, 29, "Tune sync") \
  ROW(GRM_E_UNKNOWN_DIALECT, 30, "Unknown dialect") \
  ROW(GRM_E_DECOY, 31, "Decoy") \
  ROW(GRM_E_SEARCH_MISMATCH, 32, "Search mismatch") \
  ROW(GRM_E_NO_PHONES, 33, "No phones") \
  ROW(GRM_E_DISTPRIORS, 34, "Distpriors") \
  ROW(GRM_E_PHONOLOGY_ENGINE_BUG, 35, "Phonology engine bug") \
  ROW(GRM_E_WIDORDER, 36, "Widorder") \
  ROW(GRM_E_MULTIPLE_PRONUN, 37, "Multiple pronun") \
  ROW(GRM_E_NEED_MORE_NETS, 38, "Need more nets") \
  ROW(GRM_E_DURMOD, 39, "Durmod") \
  ROW(GRM_E_NO_PRONUN, 40, "No pronun")
// clang-format on

enum GrammarErrorCode : uint32_t {
  GRM_OK = 0,
#define VRN_ROW(name, code, text) name = (code),
  VRN_GRAMMAR_ERRORS(VRN_ROW)
#undef VRN_ROW
};

// A grammar failure is a Status like any other: NoMemory for GRM_E_OUT_OF_MEMORY and Failed for the rest, with the
// grammar code as its detail and, as its message, the code's text, then ": " and the detail if there is one.
Status grammarFailure(GrammarErrorCode code);
[[gnu::format(printf, 2, 3)]] Status grammarFailure(GrammarErrorCode code, const char* detail, ...);

// The record is a view of such a Status, kept where the caller can read it.
struct grammarError {
  GrammarErrorCode code = GRM_OK;
  FixedText<1024> text;
};
static_assert(decltype(grammarError::text)::kCapacity <= Status::kMaxMessage, "A Status holds any text of the record.");

// Each ignores a null record. Setting returns false, which a caller can return in turn; a long text is cut.
void grammarErrorClear(grammarError* error);
bool grammarErrorSet(grammarError* error, const Status& failure);
bool grammarErrorSet(grammarError* error, GrammarErrorCode code);
[[gnu::format(printf, 3, 4)]] bool grammarErrorSet(grammarError* error, GrammarErrorCode code, const char* detail, ...);

}  // namespace vrn
