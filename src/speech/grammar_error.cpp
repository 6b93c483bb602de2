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

using Text = decltype(grammarError::text);

DataFlowRC codeOf(GrammarErrorCode code) {
  if (code == GRM_OK) return DataFlowRC::Ok;
  return code == GRM_E_OUT_OF_MEMORY ? DataFlowRC::NoMemory : DataFlowRC::Failed;
}

[[gnu::format(printf, 2, 0)]] Status describeV(GrammarErrorCode code, const char* detail, va_list arguments) {
  Text formatted;  // An argument may lie in the text of a record that the failure will replace.
  formatted.formatV(detail, arguments);
  Text text;
  text.format("%s: %s", textOf(code), formatted.c_str());
  return {codeOf(code), static_cast<int32_t>(code), text.view()};
}

}  // namespace

Status grammarFailure(GrammarErrorCode code) { return {codeOf(code), static_cast<int32_t>(code), textOf(code)}; }

Status grammarFailure(GrammarErrorCode code, const char* detail, ...) {
  if (*detail == '\0') return grammarFailure(code);
  va_list arguments;
  va_start(arguments, detail);
  Status failure = describeV(code, detail, arguments);
  va_end(arguments);
  return failure;
}

void grammarErrorClear(grammarError* error) {
  if (!error) return;
  error->code = GRM_OK;
  error->text.clear();
}

bool grammarErrorSet(grammarError* error, const Status& failure) {
  if (!error) return false;
  error->code = static_cast<GrammarErrorCode>(failure.detail());
  error->text.assign(failure.message());
  return false;
}

bool grammarErrorSet(grammarError* error, GrammarErrorCode code) {
  return error ? grammarErrorSet(error, grammarFailure(code)) : false;
}

bool grammarErrorSet(grammarError* error, GrammarErrorCode code, const char* detail, ...) {
  if (!error || *detail == '\0') return grammarErrorSet(error, code);
  va_list arguments;
  va_start(arguments, detail);
  const Status failure = describeV(code, detail, arguments);
  va_end(arguments);
  return grammarErrorSet(error, failure);
}

}  // namespace vrn
