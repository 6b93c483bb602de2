/*
 * Checks the words of a compiled grammar against a list of ids, packs the result into one parser
 * record, and translates recognised words with that record. Building can fail, whereas mapping
 * reports no failure and gives kNoWid for a word outside the parser's table. The record holds
 * three arrays: a wid for each word, an offset for each wid, and the text that the offsets point
 * into. Both mapping functions read the record through the same bounds-checked lookup, so a word
 * gets the same wid from either.
 */
#include "grammar/compile/widorder.h"

#include "core/base/maps.h"
#include "grammar/compile/characters.h"

namespace vrn {
namespace {

Status findWids(std::span<const std::string_view> wordLabels, const widorderList& list, std::span<uint16_t> wordToWid) {
  HashMap<std::string_view, uint16_t> widOfText;
  // The keys are views into the list's text, so the map must not outlive the list. For the entries
  // "a", "b", "a" it holds a=0 and b=1, because try_emplace keeps the first.
  for (size_t wid = 0; wid < list.wordCount(); ++wid) widOfText.try_emplace(list.word(wid), static_cast<uint16_t>(wid));

  Vector<bool> used(list.wordCount());
  for (size_t word = 0; word < wordLabels.size(); ++word) {
    const std::string_view text = labelArgument(wordLabels[word]).value_or(wordLabels[word]);
    const auto found = widOfText.find(text);
    if (found == widOfText.end()) {
      return grammarFailure(GRM_E_WORD_MISMATCH, "Right side word id '%s' is not specified in widorder",
                            String(text).c_str());
    }
    wordToWid[word] = found->second;
    used[found->second] = true;
  }
  for (size_t wid = 0; wid < list.wordCount(); ++wid) {
    if (used[wid]) continue;  // A repeated entry is never used: words take the first.
    return grammarFailure(GRM_E_WORD_MISMATCH, "Right side word id '%s' is not used in grammar",
                          String(list.word(wid)).c_str());
  }
  return {};
}

// A parser can come from a file, so these two stay inside its arrays whatever they hold.
uint16_t widOf(const widorderParser& parser, uint16_t word) {
  const std::span wids = arrayOf(parser.wordToWid, parser.wordCount);
  return word < wids.size() ? wids[word] : kNoWid;
}

std::string_view textOfWid(const widorderParser& parser, uint16_t wid) {
  const std::span offsets = arrayOf(parser.widOffset, parser.widCount);
  const std::span texts = arrayOf(parser.widText, parser.textSize);
  // The offset must lie inside the text before a reference to it is formed, and what remains of
  // the text after it is the limit given to textOf.
  if (wid >= offsets.size() || offsets[wid] >= texts.size()) return {};
  return textOf(&texts[offsets[wid]], texts.size() - offsets[wid]);
}

}  // namespace

StatusOr<RecordPtr<widorderParser>> widorderBuildParser(std::span<const std::string_view> wordLabels,
                                                        Owned<widorderList> list) {
  if (!list) return grammarFailure(GRM_E_WORD_MISMATCH, "No parser data structure given");
  // The casts to uint16_t in findWids rely on this limit. At most 65535 entries give wids up to
  // 65534, so no listed word can be given kNoWid.
  if (std::max({wordLabels.size(), list->wordCount(), list->text.size()}) > UINT16_MAX) {
    return grammarFailure(GRM_E_SEARCH_SIZE, "Too many words");
  }
  RecordPtr<widorderParser> parser = newRecord<widorderParser>();
  const std::span wordToWid = allocateArray(parser->wordToWid, parser->wordCount, wordLabels.size());
  VRN_TRY(findWids(wordLabels, *list, wordToWid));
  setArray(parser->widOffset, parser->widCount, list->wordOffset);
  setArray(parser->widText, parser->textSize, list->text);
  return parser;
}

Vector<uint16_t> widorderMapWords(const widorderParser& parser, std::span<const uint16_t> words) {
  Vector<uint16_t> wids;
  wids.reserve(words.size());
  for (const uint16_t word : words) wids.push_back(widOf(parser, word));
  return wids;
}

Owned<seglist> widorderMapSeglist(const widorderParser& parser, const seglist& words) {
  auto mapped = makeOwned<seglist>();
  mapped->totalScore = words.totalScore;
  mapped->hasIds = true;
  for (const Segment& word : words.segments) {
    const uint16_t wid = widOf(parser, word.id);
    mapped->segments.push_back({.begin = word.begin,
                                .end = word.end,
                                .score = word.score,
                                .id = wid,
                                .label = String(textOfWid(parser, wid))});
  }
  return mapped;
}

}  // namespace vrn
