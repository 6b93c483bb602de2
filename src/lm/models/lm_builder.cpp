/*
 * Turns a Kneser-Ney model, or single n-grams handed in one at a time, into the arcs of a back-off
 * language model in an fst, and prints the same n-grams as ARPA text when a path is given.
 * writeKnArpaLm walks the unigrams, bigrams and trigrams, and each line goes through
 * zarn_lm_add_state down to zarn_lm_add_arc. Fst states stand for word histories; the zarn_lm
 * record maps the joined history text to its state number and is shared by all these steps. With
 * orders above 1 the "<s>" unigram has to come before the longer n-grams, because it ties the
 * history "<s>" to the fixed state after the start.
 */
#include "lm/models/lm_builder.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "core/base/console.h"
#include "core/base/format.h"
#include "core/stream/file_streams.h"
#include "lm/models/arpa_reader.h"
#include "lm/models/lm_write.h"
#include "lm/words/lm_files.h"
#include "lm/words/word_table.h"
#include "zarn/base/symbol_table.h"

namespace vrn {
namespace {

// The fixed states: "<s>" leads from 0 to 1. In an order-1 model the words loop on 1; in higher
// orders 1 backs off to 2, where the unigram arcs leave. Numbers handed out from lastState + 1
// must not run into these three.
constexpr uint64_t kStartState = 0;
constexpr uint64_t kAfterStart = 1;
constexpr uint64_t kEmptyHistory = 2;
constexpr const char* kEpsilon = "\xCE\xB5";
constexpr const char* kStart = "<s>";
constexpr const char* kEnd = "</s>";

bool isEnd(const char* word) { return std::strcmp(word, kEnd) == 0; }

// States are counted in 64 bits in the record, but the fst is given 32-bit ids, so every state
// passes through this cast.
uint32_t stateId(uint64_t state) { return static_cast<uint32_t>(state); }

// The state that "</s>" leads to, entered as a history of its own when no n-gram has named it yet.
uint64_t endState(zarn_lm& lm) {
  const char* const words[] = {kEnd};
  return zarn_lm_history_state(&lm, words, 0, 0);
}

// Binds a history to a given state, replacing an earlier binding. The recent entries must change
// along with the map, since zarn_lm_history_state asks them first and would otherwise go on
// returning the old state.
uint64_t enter(zarn_lm& lm, std::string_view text, uint64_t state) {
  for (zarn_lm::Recent& r : lm.recent)
    if (r.text == text) r.state = state;
  lm.states.insert_or_assign(String(text), state);
  return state;
}

// Looks a history up without creating it, unlike zarn_lm_history_state, which gives an unknown one
// a new number.
std::optional<uint64_t> known(const zarn_lm& lm, std::string_view text) {
  const auto found = lm.states.find(text);
  if (found == lm.states.end()) return std::nullopt;
  return found->second;
}

// The target is this function's own copy: zarn_lm_add_arc may redirect it for "</s>", and the
// caller's state number does not change.
void addWordArc(zarn_trans* fst, uint64_t from, uint64_t to, const char* word, float logProb) {
  zarn_lm_add_arc(fst, from, &to, word, word, logProb);
}

// Reads the back-off label and outputs kEpsilon, so taking the arc shortens the history without
// emitting a word.
void addBackoffArc(const zarn_lm& lm, zarn_trans* fst, uint64_t from, uint64_t to, float backoff) {
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): zarn_lm_new makes no model without a back-off label.
  zarn_lm_add_arc(fst, from, &to, lm.backoffLabel->c_str(), kEpsilon, backoff);
}

// In orders above 1 a plain word gets two arcs: from the empty history to the word's own state,
// and from there back to the empty history with the back-off weight. "</s>" gets no back-off arc,
// and "<s>" no word arc, because zarn_lm_new has already added the one that reads it.
void addUnigram(zarn_lm& lm, zarn_trans* fst, const char* word, float logProb, float backoff) {
  const uint8_t kind = zarn_lm_word_kind_any(word, nullptr);
  if (lm.order == 1) {
    if (kind == kStartWord) return;
    if (kind == kEndWord) {
      const std::optional<uint64_t> state = known(lm, kEnd);
      // On first use the end takes the number lastState holds, without advancing it; entering it
      // makes later calls find the same state.
      const uint64_t end = state ? *state : enter(lm, kEnd, lm.lastState);
      addWordArc(fst, kAfterStart, end, word, logProb);
      return;
    }
    addWordArc(fst, kAfterStart, kAfterStart, word, logProb);
    return;
  }
  if (kind == kEndWord) {
    addWordArc(fst, kEmptyHistory, endState(lm), word, logProb);
    return;
  }
  if (kind == kStartWord) {
    // Without these bindings a bigram such as "<s> a" would leave from a freshly numbered state
    // that the start arc does not reach.
    enter(lm, kStart, kAfterStart);
    enter(lm, kEpsilon, kEmptyHistory);
    addBackoffArc(lm, fst, kAfterStart, kEmptyHistory, backoff);
    return;
  }
  const char* const words[] = {word};
  const uint64_t own = zarn_lm_history_state(&lm, words, 0, 0);
  addBackoffArc(lm, fst, own, kEmptyHistory, backoff);
  addWordArc(fst, kEmptyHistory, own, word, logProb);
}

// The next field of an ARPA line, up to a blank, a tab or the end of the line.
std::string_view nextField(std::string_view& rest) {
  // Only blanks and tabs are skipped, so at a line end the field comes out empty and the position
  // stays there; callers take an empty field as the end.
  const size_t start = std::min(rest.find_first_not_of(" \t"), rest.size());
  rest.remove_prefix(start);
  const size_t end = std::min(rest.find_first_of(" \t\r\n"), rest.size());
  const std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end);
  return field;
}

// Prints into the ARPA file when there is one, and remembers whether every write reached it.
class ArpaFile {
 public:
  // False when a path was given and the file cannot be created.
  bool open(const char* path) {
    // No path is a success without a stream: the arcs are still built, only the text is left out.
    if (!path) return true;
    stream_ = streamFromFileName(path, "w");
    if (!stream_ || streamOpen(*stream_) != StreamCode::Ok) {
      stream_ = nullptr;
      return false;
    }
    return true;
  }
  ByteStream* stream() const { return stream_.get(); }
  // False when a write or the close failed.
  bool close() {
    if (!stream_) return true;
    // The stream's state is read before closing, and both results count, because buffered text may
    // fail to reach the file only at the close. Clearing the stream afterwards keeps the
    // destructor from closing it again.
    const bool written = streamOk(*stream_);
    const bool closed = streamClose(*stream_) == StreamCode::Ok;
    stream_ = nullptr;
    return written && closed;
  }
  // Closes the file on the early returns of the writer, where the result no longer matters.
  ~ArpaFile() {
    if (stream_) streamClose(*stream_);
  }

 private:
  RcPtr<ByteStream> stream_;
};

// Tags are left out only when skipTags is exactly 1; any other value keeps them.
bool isTagWord(const zarn_kn_lm& model, uint64_t id, int32_t skipTags) {
  return skipTags == 1 && is_tag_label(model.vocab->word(static_cast<uint32_t>(id)));
}

bool hasTag(const zarn_kn_lm& model, int32_t skipTags, std::initializer_list<uint64_t> ids) {
  return std::any_of(ids.begin(), ids.end(), [&](uint64_t id) { return isTagWord(model, id, skipTags); });
}

template <typename Fn>
uint8_t forEachBigramLine(const zarn_kn_lm& model, int32_t skipTags, bool report, Fn&& fn) {
  const uint64_t n = model.d;
  Vector<uint64_t> followers;
  // A model of order 1 makes no round here, so it yields no bigram lines and no error.
  for (uint64_t w1 = 0; model.order >= 2 && w1 < n; ++w1) {
    const u64hash* set = model.biSet.at(w1);
    if (!set) continue;
    if (w1 >= model.bigramIndex.size()) return kLmBadBigram;
    followers.clear();
    // The set holds w1*N + w2, so taking off w1*N leaves the follower: with N = 1000 and w1 = 3,
    // the value 3007 gives w2 = 7.
    set->forEach([&](const u64hash::Entry& e) { followers.push_back(e.value - w1 * n); });
    // An order-2 model lists each word's followers by id, as its own writer does.
    if (model.order == 2) std::sort(followers.begin(), followers.end());
    for (const uint64_t w2 : followers) {
      uint8_t found = 0;
      const double count = get_lm_dhash2(model.bi, w1, w2, &found);
      if (!found) {
        if (report)
          printOut("ERROR: Bigram does not really exist! --> i=%" PRIu64 " j=%" PRIu64 " value=%.6f\n", w1, w2, count);
        continue;
      }
      const uint64_t slot = kn_bigram_slot(model, w1, w2);
      // A missing slot is all ones. The size check also drops slots beyond the table of
      // probabilities, so fn may index logProb[1] with the slot directly.
      if (slot == u64hash::kMissing || slot >= model.logProb[1].size() || hasTag(model, skipTags, {w1, w2})) continue;
      const uint64_t ids[] = {w1, w2};
      fn(ids, 2, slot);
    }
  }
  return kLmOk;
}

template <typename Fn>
uint8_t forEachTrigramLine(const zarn_kn_lm& model, int32_t skipTags, bool report, Fn&& fn) {
  const uint64_t n = model.d;
  for (uint64_t w1 = 0; model.order >= 3 && w1 < n; ++w1) {
    const u64hash* set = model.triSet.at(w1);
    if (!set) continue;
    if (w1 >= model.trigramIndex.size()) return kLmBadTrigram;
    set->forEach([&](const u64hash::Entry& e) {
      // The set holds w2*N + w3 under the first word: with N = 1000, the value 5009 splits into w2
      // = 5 and w3 = 9.
      const uint64_t ids[] = {w1, e.value / n, e.value % n};
      uint8_t found = 0;
      const double count = get_lm_dhash3(model.tri, ids[0], ids[1], ids[2], &found);
      if (!found) {
        if (report)
          printOut("ERROR: Trigram does not really exist! --> i=%" PRIu64 " j=%" PRIu64 " k=%" PRIu64 " value=%.6f\n",
                   ids[0], ids[1], ids[2], count);
        // Leaves only this entry; the walk goes on with the next one.
        return;
      }
      const uint64_t slot = kn_trigram_slot(model, ids[0], ids[1], ids[2]);
      if (slot == u64hash::kMissing || slot >= model.logProb[2].size() ||
          hasTag(model, skipTags, {ids[0], ids[1], ids[2]})) {
        return;
      }
      fn(ids, 3, slot);
    });
  }
  return kLmOk;
}

// Calls fn(ids, n, slot) for every bigram and then every trigram that gets an ARPA line, in the order of the lines:
// a seen n-gram with a count and a slot in the in-memory model, holding no tag word when those are left out (a tag
// has no unigram, so nothing may lead to or from it). Messages about seen n-grams without a count are printed when
// report is set. Returns the code of an n-gram whose first word the in-memory model cannot index, before any call
// of fn for that order.
template <typename Fn>
uint8_t forEachLongLine(const zarn_kn_lm& model, int32_t skipTags, bool report, Fn&& fn) {
  if (const uint8_t code = forEachBigramLine(model, skipTags, report, fn); code != kLmOk) return code;
  return forEachTrigramLine(model, skipTags, report, fn);
}

}  // namespace

// Returns null for order 0 or a type without a back-off label, in both cases before the fst is
// touched. The type has to be set before its label, which is chosen from it.
Owned<zarn_lm> zarn_lm_new(uint16_t order, uint8_t lmType, zarn_trans* fst) {
  if (order == 0) return nullptr;
  Owned<zarn_lm> lm = makeOwned<zarn_lm>();
  lm->order = order;
  zarn_lm_set_type(lm.get(), lmType);
  zarn_lm_set_type_label(lm.get());
  if (!lm->backoffLabel) return nullptr;
  if (fst) fst->addArc(stateId(kStartState), stateId(kAfterStart), kStart, kStart, -0.0F);
  return lm;
}

void zarn_lm_finish(zarn_trans*) {}

void zarn_lm_set_type(zarn_lm* lm, uint8_t type) {
  if (lm) lm->lmType = type;
}

// Type 0 counts as not set and leaves the label as it was, while an unknown type clears it, which
// makes zarn_lm_new give up.
void zarn_lm_set_type_label(zarn_lm* lm) {
  if (!lm) return;
  if (lm->lmType == 0) {
    printOut("Error! lm type should be set first\n");
    return;
  }
  if (lm->lmType == kLmTypeBang)
    lm->backoffLabel = String("!0");
  else if (lm->lmType == kLmTypeStar)
    lm->backoffLabel = String("*0");
  else {
    printOut("Unknown lm type %d\n", static_cast<int>(lm->lmType));
    lm->backoffLabel.reset();
  }
}

// Joins the words from one index to the other, both included, with single blanks. A from above to
// walks backwards: for a, b, c the range 0 to 2 gives "a b c" and 2 to 0 gives "c b a". The pair 0
// and 255, which is what 0 and -1 become in eight bits, leaves the text unchanged.
void join_words_range(const char* const* words, uint8_t from, uint8_t to, String* text) {
  if (!words || !text || (from == 0 && to == 255)) return;
  text->assign(words[from]);
  const int step = from <= to ? 1 : -1;
  for (int i = from; i != to;) {
    i += step;
    *text += ' ';
    *text += words[i];
  }
}

// Returns the state of a history, numbering it on first sight. The recent entries are tried before
// the map and are overwritten in turn, the oldest first. The text is built in lm->history, which
// each call overwrites.
uint64_t zarn_lm_history_state(zarn_lm* lm, const char* const* words, uint8_t from, uint8_t to) {
  join_words_range(words, from, to, &lm->history);
  for (const zarn_lm::Recent& r : lm->recent)
    if (r.text == lm->history) return r.state;
  // The new number is only offered here: when the history is already in the map its old state
  // stays, and lastState must not advance.
  const auto [entry, added] = lm->states.try_emplace(lm->history, lm->lastState + 1);
  if (added) ++lm->lastState;
  const uint64_t state = entry->second;
  zarn_lm::Recent& slot = lm->recent[lm->nextRecent++ % lm->recent.size()];
  slot.text = lm->history;
  slot.state = state;
  return state;
}

// Adds an arc with the log probability negated into a cost, so -0.5 becomes 0.5. Arcs that output
// "</s>" all end in one final state: the first makes its target final, and later ones have *to
// rewritten to that state.
uint32_t zarn_lm_add_arc(zarn_trans* fst, uint64_t from, uint64_t* to, const char* input, const char* output,
                         float value) {
  bool makeFinal = false;
  if (std::strcmp(output, kEnd) == 0) {
    const std::span<const uint32_t> finals = zarn_final_states(*fst);
    if (!finals.empty())
      *to = finals[0];
    else
      makeFinal = true;
  }
  const uint32_t result = fst->addArc(stateId(from), stateId(*to), input, output, -value);
  if (makeFinal) fst->addFinal(stateId(*to));
  return result;
}

// Kind 1 is an n-gram below the highest order, kind 2 one of the highest. In an order-3 model the
// bigram "a b" goes from "a" to its own state "a b", which backs off to "b"; the trigram "a b c"
// goes from "a b" straight to "b c", since no longer history is kept.
void zarn_lm_add_ngram_arcs(zarn_lm* lm, zarn_trans* fst, uint8_t n, const char* const* words, float logProb,
                            float backoff, uint8_t kind) {
  if (n < 2 || (kind != 1 && kind != 2)) return;
  const auto last = static_cast<uint8_t>(n - 1);
  const uint64_t history = zarn_lm_history_state(lm, words, 0, last - 1);
  // Nothing follows the sentence end, so it gets neither a history of its own nor a back-off arc.
  if (isEnd(words[last])) {
    addWordArc(fst, history, endState(*lm), words[last], logProb);
    return;
  }
  if (kind == 1) {
    const uint64_t own = zarn_lm_history_state(lm, words, 0, last);
    addBackoffArc(*lm, fst, own, zarn_lm_history_state(lm, words, 1, last), backoff);
    addWordArc(fst, history, own, words[last], logProb);
    return;
  }
  addWordArc(fst, history, zarn_lm_history_state(lm, words, 1, last), words[last], logProb);
}

void zarn_lm_add_state(zarn_lm* lm, zarn_trans* fst, const char* const* words, uint8_t n, float logProb, float backoff,
                       zarn_lm_error*) {
  if (!lm || !fst || !words || n == 0 || n > lm->order) return;
  // All words are checked before the first state or arc is made, so a rejected n-gram leaves no
  // trace in the model.
  for (uint8_t i = 0; i < n; ++i) {
    if (words[i]) continue;
    printOut(n == 1 ? "Error1! Empty word(s) in zarn_lm_add_state --> n=%d-grams\n"
                    : "Error2! Empty word(s) in zarn_lm_add_state --> n=%d-grams\n",
             static_cast<int>(n));
    return;
  }
  if (n == 1) {
    // An absent back-off weight becomes 0, the logarithm of 1, so that backing off costs nothing.
    addUnigram(*lm, fst, words[0], logProb, backoff == kNoBackoff ? 0 : backoff);
    return;
  }
  zarn_lm_add_ngram_arcs(lm, fst, n, words, logProb, backoff, n < lm->order ? 1 : 2);
}

void zarn_lm_add_arpa_line(zarn_lm* lm, zarn_trans* fst, const char* line, uint8_t n, zarn_lm_error* err) {
  if (n < 1 || n > 3) {
    printOut("Error! Don't know how to add %i-gram\n", static_cast<int>(n));
    return;
  }
  // The reader of ARPA files takes the line apart; a back-off weight that an n-gram of the highest order carries is
  // not used by its arcs.
  if (lm && line) zarn_lm_arpa_read_line(lm, fst, line, n, err);
}

namespace {

// The words of the first section, the sentence start first, without the tag words that are left out.
Vector<uint32_t> arpaUnigrams(const zarn_kn_lm& model, int32_t skipTags) {
  // The vocabulary may count more words than the per-word arrays have room for, and these ids
  // later index logProb[0] and backoff[0].
  const uint64_t w = std::min<uint64_t>(model.vocab->count, model.d);
  Vector<uint32_t> unigrams;
  const uint32_t bos = model.vocab->bosId;
  // Moved to the front because its unigram binds the start states. With five words and bosId 3 the
  // order is 3, 0, 1, 2, 4; the loop below then passes over it.
  if (bos < w && !isTagWord(model, bos, skipTags)) unigrams.push_back(bos);
  for (uint32_t id = 0; id < w; ++id) {
    if (id != bos && !isTagWord(model, id, skipTags)) unigrams.push_back(id);
  }
  return unigrams;
}

// The header counts the lines below, so a first walk counts them; a model whose n-grams have no place in the
// in-memory model yet, or whose tag words are left out, still gets a header that matches its text.
uint8_t writeArpaHeader(ArpaFile& file, const zarn_kn_lm& model, int32_t skipTags, uint64_t unigramCount) {
  uint64_t lines[3] = {unigramCount, 0, 0};
  // Walks with reporting off, so that messages about missing counts appear once, in the walk that
  // writes the lines. A bad index returns before any text is printed.
  const uint8_t code =
      forEachLongLine(model, skipTags, false, [&](const uint64_t*, uint8_t n, uint64_t) { ++lines[n - 1]; });
  if (code != kLmOk) return code;
  lmPrint(file.stream(), "\n\\data\\\nngram 1=%" PRIu64 "\n", lines[0]);
  if (model.order >= 2) lmPrint(file.stream(), "ngram 2=%" PRIu64 "\n", lines[1]);
  if (model.order >= 3) lmPrint(file.stream(), "ngram 3=%" PRIu64 "\n", lines[2]);
  lmPrint(file.stream(), "\n\\1-grams:\n");
  return kLmOk;
}

}  // namespace

// Writes the text and builds the arcs in one pass. Order 0 or an unusable type gives no model
// without counting as a failure; a file that cannot be created or fully written, or an n-gram that
// cannot be indexed, gives a failure code.
StatusOr<Owned<zarn_lm>> writeKnArpaLm(zarn_kn_lm* model, const char* path, uint8_t lmType, zarn_trans* fst,
                                       int32_t skipTags) {
  if (!model) return lmFailure(kLmCannotWrite);
  ArpaFile file;
  if (!file.open(path)) {
    consolePrint(Console::Err, "Can not create arpa file: %s\n", path);
    return lmFailure(kLmCannotWrite);
  }
  if (model->order == 0) return lmNothingMade();
  Owned<zarn_lm> lm = zarn_lm_new(model->order, lmType, fst);
  if (!lm) return lmNothingMade();
  const auto word = [&](uint64_t id) { return model->vocab->word(static_cast<uint32_t>(id)); };
  const Vector<uint32_t> unigrams = arpaUnigrams(*model, skipTags);
  if (const uint8_t code = writeArpaHeader(file, *model, skipTags, unigrams.size()); code != kLmOk) {
    return lmFailure(code);
  }
  // The text gets the values in double precision, the arcs the same values narrowed to float.
  const auto line = [&](const uint64_t* ids, uint8_t n, double lp, double bow) {
    if (file.stream()) kn_print_arpa_line(*file.stream(), *model, ids, n, lp, bow);
    const char* words[3] = {};
    for (uint8_t k = 0; k < n; ++k) words[k] = word(ids[k]);
    zarn_lm_add_state(lm.get(), fst, words, n, static_cast<float>(lp), static_cast<float>(bow), nullptr);
  };
  // The ids are stored in 32 bits; the loop variable widens each one so that its address can be
  // passed as an array of one 64-bit id.
  for (const uint64_t id : unigrams) line(&id, 1, model->logProb[0][id], model->backoff[0][id]);
  uint8_t section = 1;
  // The result can be ignored, as the header's walk over the same unchanged model has already
  // returned any bad index. The section counter moves up to the line's order: if the first long
  // line is a trigram, the headers of both sections are printed before it.
  forEachLongLine(*model, skipTags, true, [&](const uint64_t* ids, uint8_t n, uint64_t slot) {
    while (section < n) lmPrint(file.stream(), "\n\\%u-grams:\n", static_cast<unsigned>(++section));
    line(ids, n, model->logProb[n - 1][slot], model->backoff[n - 1][slot]);
  });
  // A section without lines still has its header.
  while (section < std::min<uint16_t>(model->order, 3))
    lmPrint(file.stream(), "\n\\%u-grams:\n", static_cast<unsigned>(++section));
  lmPrint(file.stream(), "\n\\end\\\n");
  // Closed explicitly so that a late write error still turns into a failure instead of a returned
  // model.
  if (!file.close()) {
    consolePrint(Console::Err, "Can not write arpa file: %s\n", path);
    return lmFailure(kLmCannotWrite);
  }
  return lm;
}

// The record form of writeKnArpaLm: it clears err, keeps a failure there and answers null when no
// model was made.
Owned<zarn_lm> zarn_kn_lm_write_arpa_lm(zarn_kn_lm* model, const char* path, uint8_t lmType, zarn_trans* fst,
                                        int32_t skipTags, zarn_lm_error* err) {
  zarn_lm_error_clear(err);
  StatusOr<Owned<zarn_lm>> written = writeKnArpaLm(model, path, lmType, fst, skipTags);
  lmErrorKeep(err, written.status());
  return std::move(written).valueOr(nullptr);
}

// The smoothing value is the only sign of what the untyped pointer refers to, so with
// kKneserNeyModel the caller must pass a zarn_kn_lm.
StatusOr<Owned<zarn_lm>> buildLmFromModel(void* model, const char* path, uint8_t lmType, zarn_trans* fst,
                                          uint8_t smoothing, uint8_t skipTags) {
  if (!model) return lmFailure(kLmNoTrainer);
  if (smoothing != kKneserNeyModel) return lmFailure(kLmUnknownModelType);
  return writeKnArpaLm(static_cast<zarn_kn_lm*>(model), path, lmType, fst, skipTags);
}

Owned<zarn_lm> zarn_lm_build_from_model(void* model, const char* path, uint8_t lmType, zarn_trans* fst,
                                        uint8_t smoothing, uint8_t skipTags, zarn_lm_error* err) {
  // The record is cleared where a Kneser-Ney model is written.
  if (model && smoothing == kKneserNeyModel) zarn_lm_error_clear(err);
  StatusOr<Owned<zarn_lm>> built = buildLmFromModel(model, path, lmType, fst, smoothing, skipTags);
  lmErrorKeep(err, built.status());
  return std::move(built).valueOr(nullptr);
}

// Stores a copy of the text; null text empties the target, which differs from storing an empty
// string.
void replace_string(const char* text, std::optional<String>* target) {
  if (!target) return;
  if (text)
    *target = String(text);
  else
    target->reset();
}

// Creates a table only where the slot is still empty, so one that is already shared is kept.
void ensure_symtab(RcPtr<zarn_symtab>* symtab) {
  if (symtab && !*symtab) *symtab = zarn_symtab_new(0);
}

// Reads at most max numbers from the first line: "0.5 0.25" with max 1 gives one value, and a line
// break ends the list. The count is set to 0 first, so it is valid on every return.
Vector<float> parse_float_list(const char* text, uint32_t* count, uint32_t max) {
  if (count) *count = 0;
  Vector<float> values;
  if (!text || max == 0) return values;
  std::string_view rest(text);
  String token;
  while (values.size() < max) {
    const std::string_view field = nextField(rest);
    if (field.empty()) break;
    // The field is a view into the text without a terminator of its own, while parseDouble takes a
    // C string, so it is copied into a reused buffer.
    token.assign(field);
    values.push_back(static_cast<float>(parseDouble(token.c_str(), nullptr)));
  }
  if (count) *count = static_cast<uint32_t>(values.size());
  return values;
}

}  // namespace vrn
