// The pronunciation of an enrollment's transcription, and the enrollment checks, which cannot be made here.
#include <cctype>
#include <cstring>

#include "core/base/console.h"
#include "task/trigger/trigger_enrollment.h"

namespace vrn {
namespace {

// A plain range test that does not depend on the locale and accepts a negative char, unlike
// std::isdigit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Makes one pass that copies only what it keeps. "h E1 l oU1 ." loses both digits, its dot and the
// space before that dot, which leaves "h E l oU".
String cleanPronunciation(std::string_view phones) {
  String kept;
  const size_t length = phones.size();
  for (size_t k = 0; k < length; ++k) {
    const char c = phones[k];
    // A digit goes only when it ends a phone that a space follows: "E1 " loses it, while a digit
    // standing alone or at the very end of the input stays. Repeated spaces are judged against the
    // kept text, not the input, so "a . b" becomes "a b" once its dot is gone. The length tests
    // come before phones[k + 1] to keep the reads in range.
    const bool drop = c == '.' || (c == ' ' && !kept.empty() && kept.back() == ' ') ||
                      (k > 0 && isDigit(c) && phones[k - 1] != ' ' && k + 1 < length && phones[k + 1] == ' ') ||
                      (kept.empty() && c == ' ') || (k + 2 == length && c == ' ' && phones[k + 1] == '.');
    if (!drop) kept.push_back(c);
  }
  return kept;
}

// Normalizes the transcription, predicts its phones and cleans them. *out is emptied first and
// filled only at the end, so a failure in between leaves it empty instead of holding an older
// pronunciation.
AdaptRC transcriptionToPronun(adaptObject* adapt, const TriggerTask* task, const TriggerEnrollInput* input,
                              String* out) {
  if (!out) return Adapt_fail(adapt, kAdaptMissing, "addTriggerEnrollment(): pronunOut is NULL");
  out->clear();
  if (!task || !input) return Adapt_fail(adapt, kAdaptMissing, "called addTriggerEnrollment() with NULL pointer(s)");
  // The transcription ends at its terminator or at its length, whichever comes first.
  const std::string_view transcription = textOf(input->transcription, input->transcriptionLength);
  if (Adapt_tracing(adapt)) {
    printOut("transcription is '%.*s' (%d)\n", static_cast<int>(transcription.size()), transcription.data(),
             int{input->transcriptionLength});
  }
  // Only the first entry of the list is used; an empty list and a null first entry fail alike.
  const txtToPhn* phones = task->textToPhone.empty() ? nullptr : task->textToPhone[0].get();
  if (!phones) return Adapt_fail(adapt, kAdaptInternal, "addTriggerEnrollment(): transcription not supported");
  if (!phones->textNorm)
    return Adapt_fail(adapt, kAdaptInternal, "addTriggerEnrollment(): textNormRules not initalized");
  uint32_t error = 0;
  std::optional<String> normalized =
      textNormApply(String(transcription), *phones->textNorm, kEndOfTextRules, 0, nullptr, &error);
  if (!normalized) {
    printOut("tnormErr = %u\n", error);
    return Adapt_fail(adapt, kAdaptInternal, "addTriggerEnrollment(): textnorm error");
  }
  if (Adapt_tracing(adapt)) printOut("normalized transcription = '%s'\n", normalized->c_str());
  if (!phones->predictor) return Adapt_fail(adapt, kAdaptInternal, "addTriggerEnrollment(): can't get pronunciation");
  uint16_t counter = 0;
  const std::optional<String> predicted =
      pronunPredict(*phones->predictor, *normalized, std::nullopt, 0, true, &counter);
  if (!predicted) return Adapt_fail(adapt, kAdaptInternal, "addTriggerEnrollment(): can't get pronunciation");
  if (Adapt_tracing(adapt)) printOut("estimated pronunciation = '%s', score = %hu\n", predicted->c_str(), counter);
  String cleaned = cleanPronunciation(*predicted);
  if (Adapt_tracing(adapt)) printOut("final pronunciation = '%s'\n", cleaned.c_str());
  *out = std::move(cleaned);
  return kAdaptOk;
}

// Clears the caller's pointer before failing, so that no stale check can be taken for a result.
AdaptRC enrollmentCheckTrigger(adaptObject* adapt, TriggerTask*, TriggerUser*, int32_t, EnrollmentCheckTrigger** out) {
  if (out) *out = nullptr;
  return Adapt_fail(adapt, kAdaptUnsupported, "enrollmentCheckTrigger(): enrollment checks are not supported");
}

AdaptRC enrollmentQuickCheckTrigger(adaptObject* adapt, TriggerTask*, const int16_t*, uint32_t, uint16_t, int32_t,
                                    EnrollmentCheckTrigger** out) {
  if (out) *out = nullptr;
  return Adapt_fail(adapt, kAdaptUnsupported, "enrollmentQuickCheckTrigger(): enrollment checks are not supported");
}

}  // namespace vrn
