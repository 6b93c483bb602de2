/*
 * Turns pronunciation text into L by hanging one chain per distinct word and pronunciation between
 * the start and word-end states. fixedStates has to run first, since addChain numbers new states
 * by the current state count and relies on 0 to 5 being taken. Each line is cut by scanLine, its
 * phones are replaced through the map, and a counter per pronunciation supplies the closing "#"
 * symbol. The result is returned as built, minimized, or minimized and then looped back by closed.
 */
#include "zarn/networks/lexicon.h"

#include <algorithm>
#include <cinttypes>

#include "core/base/format.h"
#include "core/util/text.h"
#include "speech/names.h"
#include "zarn/base/symbol_table.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/graph/operations.h"
#include "zarn/nano/nanotrans.h"
#include "zarn/optimize/minimize.h"
#include "zarn/text/att_text.h"

namespace vrn {
namespace {

constexpr uint64_t kPhoneMapSize = 100;
constexpr int32_t kClosureWeightBits = 2;

// The fixed states.
constexpr uint32_t kStart = 0;
constexpr uint32_t kWordEnd = 1;
constexpr uint32_t kPauseFirst = 2;
constexpr uint32_t kPauseSecond = 3;
constexpr uint32_t kPause = 4;
constexpr uint32_t kPauseEnd = 5;

const char* const kEps = kEpsilonText.data();

// Both are views into the lexicon text, which must outlive them.
struct LexiconLine {
  std::string_view word;
  std::string_view pronunciation;
};

// A word (up to the first blank or tab) and the rest of the line, each after any white space.
std::optional<LexiconLine> scanLine(std::string_view line) {
  takeWhile(line, kWhiteSpace);
  const std::string_view word = takeFront(line, line.find_first_of(" \t"));
  takeWhile(line, kWhiteSpace);
  // A word without a pronunciation is dropped here. A word such as "(2)" passes, but is empty once
  // cut at its "(", and the caller skips it.
  if (word.empty() || line.empty()) return std::nullopt;
  if (line.ends_with('\r')) line.remove_suffix(1);
  return LexiconLine{textBefore(word, "("), line};
}

// Calls fn for each piece of the text between blanks; runs of blanks part only once.
template <typename Fn>
void forEachPhone(std::string_view text, Fn&& fn) {
  for (std::string_view phone = takeWord(text, " "); !phone.empty(); phone = takeWord(text, " ")) fn(phone);
}

// Joining with single blanks gives lines that differ only in their spacing the same text, which
// the duplicate test and the sharing counts depend on. A replacement is not looked up again.
String mappedPronunciation(std::string_view pronunciation, const zarn_phone_map* map) {
  String joined;
  forEachPhone(pronunciation, [&](std::string_view phone) {
    if (!joined.empty()) joined += ' ';
    const std::optional<std::string_view> replacement = map ? map->find(phone) : std::nullopt;
    joined += replacement.value_or(phone);
  });
  return joined;
}

RcPtr<dynatrans> fixedStates(zarn_symtab* inputs, zarn_symtab* outputs, bool closure, bool minimize) {
  RcPtr<dynatrans> l = zarn_dynatrans_new(inputs, outputs);
  l->addArc(kWordEnd, kPauseFirst, ".", kEps, 0);
  l->addArc(kPauseFirst, kPauseSecond, ".", kEps, 0);
  // With a closure, closed adds a direct return from the word end, so the next word can follow
  // without the two "." arcs.
  if (!closure) l->addArc(kPauseSecond, kStart, kEps, kEps, 0);
  l->addArc(kPauseSecond, kPause, ".pau", "<wp>", 0);
  l->addArc(kPause, kPauseEnd, "#3", kEps, 0);
  l->addArc(kPauseEnd, kStart, kEps, kEps, 0);
  // Stored graphs were compiled with this second arc, and must stay equal to new ones.
  if (!closure && !minimize) l->addArc(kPauseEnd, kStart, kEps, kEps, 0);
  l->addFinal(kWordEnd);
  l->addFinal(kPauseEnd);
  l->addArc(kStart, kWordEnd, "#0", "<s>", 0);
  return l;
}

// The chain of the pronunciation's symbols from the start to the word end; the first arc emits the word.
void addChain(dynatrans& l, std::string_view word, std::string_view symbols) {
  Vector<std::string_view> pieces;
  forEachPhone(symbols, [&](std::string_view piece) { pieces.push_back(piece); });
  const uint32_t wordId = l.outputSymbols()->add(word);
  uint32_t from = kStart;
  for (size_t k = 0; k < pieces.size(); ++k) {
    // Each new arc brings its target state into being, which moves the count on for the next
    // piece. For the first word, "r iy d #0" runs 0, 6, 7, 8, 1. The caller appends a "#" symbol
    // to every chain, so the pieces are never empty.
    const uint32_t to = k + 1 == pieces.size() ? kWordEnd : static_cast<uint32_t>(zarn_num_states(l));
    l.addArcIds(from, to, l.inputSymbols()->add(pieces[k]), k == 0 ? wordId : 0, 0);
    from = to;
  }
}

// The minimized L with a way back from each final state, in nano form with its lookahead index.
TransPtr closed(zarn_trans& minimized, uint32_t closure) {
  RcPtr<dynatrans> copy = zarn_copy_shared_symbols(minimized);
  // Minimizing may renumber states, so the start is asked for rather than taken to be 0.
  const uint32_t start = zarn_start_states(*copy).empty() ? kStart : zarn_start_states(*copy).front();
  // A copy, because the loop below adds arcs to the transducer that owns the list.
  const Vector<uint32_t> finals(zarn_final_states(*copy).begin(), zarn_final_states(*copy).end());
  for (const uint32_t state : finals) copy->addArcIds(state, start, 0, 0, 0);
  RcPtr<nanotrans> nano;
  // On failure the caller's lexicon becomes null, while zarn_lexicon_from_text still answers its
  // count.
  if (zarn_to_nano(nano, *copy, kClosureWeightBits, copy->inputSymbols(), copy->outputSymbols()) != kZarnOk) {
    return nullptr;
  }
  zarn_nano_build_lookahead(*nano, closure);
  return nano;
}

}  // namespace

zarn_phone_map::zarn_phone_map() : index_(kPhoneMapSize) {}

void zarn_phone_map::add(std::string_view name, std::string_view replacement) {
  index_.insert(name, replacements_.size());
  replacements_.emplace_back(replacement);
}

std::optional<std::string_view> zarn_phone_map::find(std::string_view name) const {
  const uint64_t* at = index_.lookup(name);
  if (!at) return std::nullopt;
  // The view points into replacements_, so a later add may invalidate it.
  return replacements_[*at];
}

Owned<zarn_phone_map> zarn_am_phone_map(const Names& names) {
  Owned<zarn_phone_map> map = makeOwned<zarn_phone_map>();
  const std::span<const TempPhoneme> categories = tempsOf(names);
  for (size_t k = 0; k < categories.size(); ++k) {
    const TempPhoneme& category = categories[k];
    // Besides categories without a duration range, this passes over those whose base is not a
    // phone number.
    if (category.minDur == 0 || category.maxDur == 0 || category.basePhone >= names.phoneCount) continue;
    // Category names follow the phone names: with 40 phones, category 2 has name 42.
    map->add(namesPhoneName(names, names.phoneCount + k), namesPhoneName(names, category.basePhone));
  }
  return map;
}

uint64_t zarn_lexicon_from_text(std::string_view text, TransPtr& lexicon, zarn_symtab* inputs, zarn_symtab* outputs,
                                const zarn_phone_map* map, uint32_t closure, bool minimize) {
  RcPtr<dynatrans> l = fixedStates(inputs, outputs, closure != 0, minimize);
  uhash seen;          // "word pronunciation"
  uhash sharedCounts;  // pronunciation -> words that have it
  uint64_t largest = 0;
  while (!text.empty()) {
    const std::optional<LexiconLine> line = scanLine(takeField(text, "\n"));
    if (!line || line->word.empty() || line->word.starts_with('#')) continue;

    const String pronunciation = mappedPronunciation(line->pronunciation, map);
    String key(line->word);
    key.append(" ").append(pronunciation);
    // A repeated line must neither add a second chain nor use up a number. The key is made after
    // mapping, so two lines that differ only in a category name and its phone count as one. Words
    // hold no blank, so the first blank in the key always ends the word.
    if (seen.lookup(key)) continue;
    seen.insert(key, 1);
    const uint64_t* counted = sharedCounts.lookup(pronunciation);
    const uint64_t earlier = counted ? *counted : 0;
    sharedCounts.insert(pronunciation, earlier + 1);
    largest = std::max(largest, earlier + 1);
    // The number is how many earlier words had this pronunciation: "read" ends in "#0", then
    // "reed" in "#1", and the answer is at least 2.
    addChain(*l, line->word, format("%s #%" PRIu64, pronunciation.c_str(), earlier));
  }
  l->addArc(kStart, kStart, "*0", "!0", 0);

  // A closure alone also leads to minimizing, whatever the flag says.
  if (!minimize && closure == 0) {
    lexicon = l;
    return largest;
  }
  TransPtr minimized = zarn_minimize(*l);
  lexicon = closure != 0 ? closed(*minimized, closure) : minimized;
  return largest;
}

uint64_t zarn_lexicon_from_file(const char* path, TransPtr& lexicon, zarn_symtab* inputs, zarn_symtab* outputs) {
  const std::optional<String> text = zarn_read_whole_file(path);
  // Returns before lexicon is assigned, so the caller's pointer keeps its old value. The special
  // answer tells this apart from a readable file without words, which gives 0.
  if (!text) return kLexiconUnreadable;
  return zarn_lexicon_from_text(*text, lexicon, inputs, outputs, nullptr, 0, false);
}

}  // namespace vrn
