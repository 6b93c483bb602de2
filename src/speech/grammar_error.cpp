#include "speech/grammar_error.h"

namespace vrn {
namespace {

const char* textOf(GrammarErrorCode error) {
  switch (error) {
    case GRM_OK:
      return "";
#define VRN_ROW(name, code, text) \
  case name:                      \
    return text;
      VRN_GRAMMAR_ERRORS(VRN_ROW)
#undef VRN_ROW
  }
  return "Uknown error";  // Verbatim, as callers match it.
}

}  // namespace

void grammarErrorClear(grammarError* error) { grammarErrorSet(error, GRM_OK); }

bool grammarErrorSet(grammarError* error, GrammarErrorCode code) {
  if (!error) return false;
  error->code = code;
  error->text.format("%s", textOf(code));
  return false;
}

bool grammarErrorSet(grammarError* error, GrammarErrorCode code, const char* detail, ...) {
  if (!error || *detail == '\0') return grammarErrorSet(error, code);

  decltype(error->text) formatted;  // An argument may be the record's own text.
  va_list arguments;
  va_start(arguments, detail);
  formatted.formatV(detail, arguments);
  va_end(arguments);

  error->code = code;
  error->text.format("%s: %s", textOf(code), formatted.c_str());
  return false;
}

}  // namespace vrn
