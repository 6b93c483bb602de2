/*
 * Compares two word sets in one hash table: every model word enters as unmatched, each token found
 * there turns its word to matched, and what stays unmatched at the end is extra.
 */
#include "stt/beam/vocabulary_check.h"

#include <cinttypes>

#include "core/base/console.h"
#include "core/base/format.h"
#include "core/collections/byte_hash.h"

namespace vrn {

namespace {

constexpr uint64_t kUnmatched = 1;
constexpr uint64_t kMatched = 0;

const char* plural(uint64_t count) { return count == 1 ? "" : "s"; }

}  // namespace

VocabularyCheck checkLmVocabulary(LmqModel& lm, std::span<const std::string_view> tokens) {
  uhash words(tokens.size());
  lmqVocab(&lm, [&](uint32_t, std::string_view word) {
    words.insert(word, kUnmatched);
    return true;
  });

  VocabularyCheck check;
  for (const std::string_view token : tokens) {
    // A missing token is not entered in the table, so one listed twice counts twice.
    if (words.find(token) == uhash::kMissing) {
      check.missingText += token;
      check.missingText += ' ';
      ++check.missing;
    } else {
      words.insert(token, kMatched);
    }
  }
  // The sentence marks are entered as matched after the token loop, so they never count as extra,
  // yet a token of that name which the model lacks is still reported as missing.
  words.insert("<s>", kMatched);
  words.insert("</s>", kMatched);
  words.forEach([&](const uhash::Entry& entry) {
    if (entry.value == kMatched) return;
    check.extraText += entry.key();
    check.extraText += ' ';
    ++check.extra;
  });

  if (check.code() != 0) {
    check.message = format("%" PRIu64 " AM token%s missing from LM, %" PRIu64 " extra token%s in LM.", check.missing,
                           plural(check.missing), check.extra, plural(check.extra));
    if (check.missing != 0)
      consolePrint(Console::Err, "ERROR: AM tokens missing from LM: %s\n", check.missingText.c_str());
  }
  if (check.extra != 0) consolePrint(Console::Err, "ERROR: LM tokens not in the AM: %s\n", check.extraText.c_str());
  return check;
}

}  // namespace vrn
