// Results of an utterance, read from the best tokens once it has ended.
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string_view>

#include "core/base/arithmetic.h"
#include "core/base/format.h"
#include "search/lvcsr/search.h"
#include "search/lvcsr/steps.h"

namespace vrn {
namespace {

constexpr ZarnError kNoRoom = zarnError(ZarnKind::OutOfMemory);

// Only the space parts words; a tab or a line break stays inside one.
bool isBlank(char c) { return c == ' '; }

// Writes into a caller's buffer and never past it.
class BufferWriter {
 public:
  BufferWriter(char* buffer, size_t size) : buffer_(buffer), size_(size) {}

  bool usable() const { return buffer_ && size_ > 0; }
  // The text and a blank.
  bool addWord(std::string_view text) {
    // Room is needed for the text, its blank and the terminator: "hello" into an empty buffer
    // takes 7 bytes, and 6 are refused. A refused word leaves what was written before it as it
    // was.
    if (!usable() || length_ + text.size() + 1 >= size_) return false;
    std::memcpy(buffer_ + length_, text.data(), text.size());
    length_ += text.size();
    buffer_[length_++] = ' ';
    buffer_[length_] = '\0';
    return true;
  }
  // Ends the text at its last blank; the empty text when nothing was written.
  void finish() {
    // The blank that addWord left after the last word becomes the terminator. Nothing is checked
    // here, so a caller must have seen usable() answer true first.
    if (length_ > 0) --length_;
    buffer_[length_] = '\0';
  }
  char* text() { return buffer_; }

 private:
  char* buffer_;
  size_t size_;
  size_t length_ = 0;
};

// No message: a caller that meets it asks again with more room.
ZarnStatus copyText(std::string_view text, char* buffer, size_t size) {
  // The size must exceed the length by one for the terminator: "stop" needs 5 bytes. The text is
  // never cut to fit.
  if (!buffer || size <= text.size()) return kNoRoom;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return {};
}

ZarnStatus noResult(uint64_t index, uint64_t count) {
  return ZarnStatus::describe(zarnError(ZarnKind::BadParameters), "LVCSR search",
                              "no result %" PRIu64 " among %" PRIu64, index, count);
}

// Reverses the words of a label text into the writer, which later reverses the whole.
bool addReversed(BufferWriter& out, const char* text) {
  // The copy is needed because the reversal works in place and the graph's label must not change.
  // A null label becomes an empty word, which still writes its blank.
  String word(text ? text : "");
  zarn_reverse_words(word.data());
  return out.addWord(word);
}

// The output text of the state that the arc leads to; null when that state is not final.
const char* finalText(const zarn_trans& graph, uint32_t arc) {
  const uint32_t state = zarn_arc_next_state(graph, arc);
  return zarn_is_final(graph, state) ? zarn_final_output(graph, state) : nullptr;
}

bool startsWith(const char* text, std::string_view prefix) {
  return text && std::string_view(text).starts_with(prefix);
}

// A frame size from a setting may be of any size, so times hold at the 32-bit limits.
int32_t millisecondsOf(const zarn_search& search, const zarn_token& token) {
  // The product is taken in 64 bits and then clamped, so a large frame size cannot wrap it. A
  // duration of 3 at a frame size of 10 gives 30 ms.
  return saturate32(int64_t{token.duration} * saturate32(search.framesize));
}

// Adds in 64 bits and clamps, so a time near the limit stays there and does not turn negative.
int32_t later(int32_t time, int32_t milliseconds) { return saturate32(int64_t{time} + milliseconds); }

// The callback is optional; without one the walks below run to their end.
bool stopAsked(const zarn_search& search) { return search.stop_callback && search.stop_callback(search.stopData); }

}  // namespace

// The n-best texts and scores, made on the first request after an utterance.
static const zarn_lattice* nbestOf(zarn_search& search) {
  // A list needs both a setting of at least 2 and a lattice. On null the callers fall back to the
  // first active token. The resultsMade flag spares a second build, so asking for a text and then
  // its score uses the same list.
  if (search.nbest < 2 || !search.lattice) return nullptr;
  if (!search.lattice->resultsMade) zarn_lattice_nbest(search);
  return search.lattice.get();
}

// Without an n-best list there is one result while any token is active.
static uint64_t bestResults(const zarn_search& search) { return search.active->count == 0 ? 0 : 1; }

// An n-best text is copied as the lattice made it; the rejection test and the word filter below
// apply only to the single best token.
ZarnStatus writeResultText(zarn_search& search, uint64_t index, char* buffer, size_t size) {
  if (const zarn_lattice* lattice = nbestOf(search)) {
    if (index >= lattice->texts.size()) return noResult(index, lattice->texts.size());
    return copyText(lattice->texts[index], buffer, size);
  }
  if (index >= bestResults(search)) return noResult(index, bestResults(search));
  zarn_token& best = *search.active->entries[0];
  // The limit grows with the utterance, as the likelihood is per frame: with 100 frames and a
  // likelihood of -5 it is -500, so a best score of -520 answers kNota in place of the words.
  if (best.score < static_cast<float>(search.nframes) * search.nota_frame_likelihood) {
    return copyText(kNota, buffer, size);
  }
  // With a language model the words come from the token's word links, otherwise from the arcs
  // along its parents. Both write the unfiltered text, so the buffer must hold the marks that the
  // filter then removes, even when the final text is much shorter.
  VRN_TRY(search.lm ? writeWordLinksText(*search.graph, best, buffer, size)
                    : writePathWordsText(*search.graph, best, 0, buffer, size));
  zarn_result_filter_words(buffer);
  return {};
}

// Takes the same choice between list and best token as the text does, so one index names the same
// result in both. The score of the best token is given even where the text would be kNota.
ZarnOr<float> resultScore(zarn_search& search, uint64_t index) {
  if (const zarn_lattice* lattice = nbestOf(search)) {
    if (index >= lattice->scores.size()) return noResult(index, lattice->scores.size());
    return lattice->scores[index];
  }
  if (index >= bestResults(search)) return noResult(index, bestResults(search));
  return search.active->entries[0]->score;
}

ZarnCode zarn_search_result_text(zarn_search& search, uint64_t index, char* buffer, size_t size) {
  return zarnCode(writeResultText(search, index, buffer, size));
}

// On failure `score` keeps the value the caller had in it.
ZarnCode zarn_search_result_score(zarn_search& search, uint64_t index, float& score) {
  ZarnOr<float> answer = resultScore(search, index);
  if (!answer.ok()) return zarnCode(answer);
  score = *answer;
  return kZarnOk;
}

// Works in place: kept words move forward over dropped ones, so "<s> call ε home </s>" becomes
// "call home". Words starting with "<", the epsilon text or "." go, except kNota itself. Runs of
// blanks shrink to one.
int zarn_result_filter_words(char* text) {
  char* out = text;
  const char* start = nullptr;
  const char* end = nullptr;
  const char* cursor = text;
  while (zarn_next_word(cursor, start, end)) {
    const std::string_view word(start, static_cast<size_t>(end - start));
    // The cursor moves on before anything is written. The output never reaches beyond the end of
    // the word just read, so the unread text is still whole.
    cursor = end;
    if (word.starts_with('<') || word.starts_with(kEpsilonText) || (word.starts_with('.') && word != kNota)) continue;
    if (out != text) *out++ = ' ';
    // The source and the target may overlap when only a little was dropped, hence memmove.
    std::memmove(out, word.data(), word.size());
    out += word.size();
  }
  *out = '\0';
  return 0;
}

// Follows the best link back to the start of the history and writes the words oldest first. When
// room runs out midway the buffer may hold the first words only, and the status is the sign of it.
ZarnStatus writeWordLinksText(const zarn_trans& graph, zarn_token& token, char* buffer, size_t size) {
  BufferWriter out(buffer, size);
  if (!out.usable()) return kNoRoom;
  Vector<const zarn_wordlink*> chain;
  const zarn_wordlink* const best = token.links()[0];
  for (const zarn_wordlink* link = best; link; link = link->previous) {
    // A rebased link repeats its previous one; a word said twice through one arc is two links of its own.
    if (!link->rebased) chain.push_back(link);
  }
  std::ranges::reverse(chain);
  for (const zarn_wordlink* link : chain) {
    if (!out.addWord(zarn_arc_olabel_text(graph, link->arc))) return kNoRoom;
  }
  if (best) {
    // The final output comes from the arc of the best link itself, even when that link is rebased
    // and gave no word to the chain.
    const char* last = finalText(graph, best->arc);
    if (last && !out.addWord(last)) return kNoRoom;
  }
  out.finish();
  return {};
}

// Walks from the newest token to the oldest without collecting them, so the text is built
// backwards and turned round at the end. Labels "call" and "new york" are written as "york new
// call" and come out as "call new york". Each label is reversed on its own first, which keeps the
// order of the words inside it.
ZarnStatus writePathWordsText(const zarn_trans& graph, const zarn_token& token, int use_input, char* buffer,
                              size_t size) {
  BufferWriter out(buffer, size);
  if (!out.usable()) return kNoRoom;
  for (const zarn_token* t = &token; t; t = t->parent) {
    // A run of tokens on one arc is one visit; a parent on the same arc is the model's self-loop.
    if (t->parent && t->parent->arc == t->arc && t->duration > 1) continue;
    // A nonzero use_input reads the input labels, zero the output labels. Epsilon labels are
    // written like any other; dropping them is left to zarn_result_filter_words.
    const char* text = use_input ? zarn_arc_ilabel_text(graph, t->arc) : zarn_arc_olabel_text(graph, t->arc);
    if (!addReversed(out, text)) return kNoRoom;
  }
  if (const char* last = finalText(graph, token.arc); last && !addReversed(out, last)) return kNoRoom;
  out.finish();
  // Needs the terminator that finish() has just placed, since the reversal finds the end of the
  // text by it.
  zarn_reverse_words(out.text());
  return {};
}

ZarnCode zarn_wordlinks_text(const zarn_trans& graph, zarn_token& token, char* buffer, size_t size) {
  return zarnCode(writeWordLinksText(graph, token, buffer, size));
}

ZarnCode zarn_path_words_text(const zarn_trans& graph, const zarn_token& token, int use_input, char* buffer,
                              size_t size) {
  return zarnCode(writePathWordsText(graph, token, use_input, buffer, size));
}

// Finds the next word at or after `text`, as the half-open range from start to end. Passing `end`
// back in continues the scan. At the end of the text it answers false and leaves both pointers as
// they were.
bool zarn_next_word(const char* text, const char*& start, const char*& end) {
  while (*text && isBlank(*text)) ++text;
  if (!*text) return false;
  start = text;
  while (*text && !isBlank(*text)) ++text;
  end = text;
  return true;
}

// `end` is one past the last byte and is not moved.
void zarn_reverse_bytes(char* start, char* end) { std::reverse(start, end); }

// Reverses the order of the words and keeps each one readable: "call new york" first becomes "llac
// wen kroy", then the whole is reversed to "york new call". As the bytes of a word are turned
// twice, characters of several bytes survive.
void zarn_reverse_words(char* text) {
  char* const whole = text;
  const char* start = nullptr;
  const char* end = nullptr;
  while (zarn_next_word(text, start, end)) {
    // The pointers lead into `text`, which is writable; only the scanner's signature makes them
    // const.
    zarn_reverse_bytes(const_cast<char*>(start), const_cast<char*>(end));
    text = const_cast<char*>(end);
  }
  zarn_reverse_bytes(whole, whole + std::strlen(whole));
}

// Gives the path oldest first, with one token for each run on an arc: durations 3, 2 and 1 on one
// arc leave the token of 3. A null token gives an empty path, and so does a stop, so callers then
// find nothing to align rather than half a path.
void zarn_search_unroll_path(const zarn_search& search, zarn_token* token, Vector<zarn_token*>& path) {
  path.clear();
  for (zarn_token* t = token; t; t = t->parent) {
    if (stopAsked(search)) {
      path.clear();
      return;
    }
    // The newest token of a run on one arc stands for the run; a self-loop child always has duration above 1.
    if (!path.empty() && path.back()->arc == t->arc && path.back()->duration > 1) continue;
    path.push_back(t);
  }
  std::ranges::reverse(path);
}

// Times start at 0 and each state begins where the one before it ended: durations 3 and 2 at a
// frame size of 10 give 0 to 30 and 30 to 50. The tokens, times and scores stay equally long, also
// when a stop ends the loop early.
uint64_t zarn_search_state_alignment(const zarn_trans& graph, const zarn_search& search, zarn_token* token,
                                     StateAlignment& out) {
  out.times.clear();
  out.scores.clear();
  // The path is unrolled into the tokens, which then keep only those of a model: each is written at or before its
  // place in the path, after the token behind it has been read.
  Vector<zarn_token*>& path = out.tokens;
  zarn_search_unroll_path(search, token, path);
  size_t kept = 0;
  int32_t time = 0;
  for (size_t j = 0; j < path.size(); ++j) {
    if (stopAsked(search)) break;
    zarn_token* const e = path[j];
    // A token without a model is not listed and takes no time, but it can still supply the score
    // of the state before it, through `after`.
    if (e->model == kNoModel) continue;
    const int32_t end = later(time, millisecondsOf(search, *e));
    // Read before the write to path[kept] below. As kept is never above j, the token at j + 1 is
    // still untouched. The last token has none behind it and stands for itself.
    const zarn_token* const after = j + 1 < path.size() ? path[j + 1] : e;
    // A state keeps its own score only when the next arc puts out epsilon and is not a word end.
    // Before a word or a word end, the score of that next token is taken.
    const bool ownScore = startsWith(zarn_arc_olabel_text(graph, after->arc), kEpsilonText) &&
                          !startsWith(zarn_arc_ilabel_text(graph, after->arc), "\xCE\xB5#");
    out.times.push_back({time, end});
    out.scores.push_back(ownScore ? e->score : after->score);
    path[kept++] = e;
    time = end;
  }
  path.resize(kept);
  return kept;
}

// Output labels open words, and a word end, an input starting with "ε#", closes them. With a frame
// size of 10, 5 frames and a word end, then "call" over 20 frames and a word end, give "<s>" from
// 0 to 50 and "call" from 50 to 250.
uint64_t zarn_search_word_alignment(const zarn_trans& graph, const zarn_search& search, zarn_token* token,
                                    WordAlignment& out) {
  out = {};
  Vector<zarn_token*> path;
  zarn_search_unroll_path(search, token, path);
  int32_t time = 0;
  int32_t previousEnd = 0;
  // Gives the words without times one common span and score, from the previous end to this one.
  // Afterwards times and scores are as long as words, which the loop relies on when it changes the
  // last entry.
  const auto closeOpen = [&](int32_t end, float score) {
    while (out.times.size() < out.words.size()) {
      out.times.push_back({previousEnd, end});
      out.scores.push_back(score);
    }
    previousEnd = end;
  };
  for (const zarn_token* e : path) {
    if (stopAsked(search)) {
      // Words still open have no times yet: only the closed ones count.
      out.words.resize(out.times.size());
      return out.words.size();
    }
    const char* input = zarn_arc_ilabel_text(graph, e->arc);
    const char* output = zarn_arc_olabel_text(graph, e->arc);
    // Arcs with an epsilon input consume no frames, and word ends are among them, so they do not
    // move the clock.
    if (!startsWith(input, kEpsilonText)) time = later(time, millisecondsOf(search, *e));
    if (output && !startsWith(output, kEpsilonText)) out.words.emplace_back(output);
    if (!startsWith(input, "\xCE\xB5#")) continue;
    // A word end.
    if (out.words.empty()) out.words.emplace_back("<s>");
    if (out.times.size() < out.words.size()) {
      closeOpen(time, e->score);
    } else {
      // No word is open here, so the stretch since the last word end is added to the last closed
      // word, which also takes the newer score.
      out.times.back().end = time;
      out.scores.back() = e->score;
      previousEnd = time;
    }
  }
  // Words still open when the path ends without a word end are closed at its last time, and only
  // there is the cross-word penalty added to the score.
  if (!path.empty()) closeOpen(time, path.back()->score + search.cross_word_penalty);
  return out.words.size();
}

// The words of a token's best history, oldest first, each timed from its link to the next.
static void historyWords(const zarn_trans& graph, const zarn_search& search, const zarn_token& token,
                         WordAlignment& out) {
  Vector<const zarn_wordlink*> chain;
  for (const zarn_wordlink* link = token.links()[0]; link; link = link->previous) {
    const char* word = zarn_arc_olabel_text(graph, link->arc);
    // An entry arc without a word starts a history without one.
    if (!link->rebased && word && !startsWith(word, kEpsilonText)) chain.push_back(link);
  }
  std::ranges::reverse(chain);
  // A processed frame stands for the frames skipped before it.
  const auto msOf = [&](int64_t frame) {
    // With a frame_skip of 1 and a frame size of 10, processed frame 7 lies at 7 * 2 * 10 = 140
    // ms.
    return static_cast<int32_t>(frame * (search.frame_skip + 1) * saturate32(search.framesize));
  };
  for (size_t i = 0; i < chain.size(); ++i) {
    out.words.emplace_back(zarn_arc_olabel_text(graph, chain[i]->arc));
    // The last word has no link after it and runs to the end of the utterance.
    const int64_t end = i + 1 < chain.size() ? chain[i + 1]->frame : search.nframes;
    out.times.push_back({msOf(chain[i]->frame), msOf(end)});
    out.scores.push_back(chain[i]->total);
  }
}

// The words that a result shows of an alignment, as the result filter keeps them.
static Vector<String> shownWords(const WordAlignment& words) {
  String text;
  for (const String& word : words.words) text.append(word).append(" ");
  // The filter shortens the text in place, but the string keeps its old size. The loop below
  // therefore reads up to the terminator through c_str() and must not use the size.
  zarn_result_filter_words(text.data());
  Vector<String> shown;
  const char* start = nullptr;
  const char* end = nullptr;
  for (const char* cursor = text.c_str(); zarn_next_word(cursor, start, end); cursor = end)
    shown.emplace_back(start, end);
  return shown;
}

// Prefers the path's alignment and turns to the word links only with a language model and a best
// link. The links are what writeResultText shows in that case, so the words listed here agree with
// the result.
uint64_t zarn_search_best_words(const zarn_trans& graph, const zarn_search& search, WordAlignment& out) {
  out = {};
  if (search.active->count == 0) return 0;
  zarn_token* const best = search.active->entries[0];
  const uint64_t count = zarn_search_word_alignment(graph, search, best, out);
  if (!search.lm || !best->links()[0]) return count;
  WordAlignment history;
  historyWords(graph, search, *best, history);
  // Where the history is the token's own path, the path times its words at their ends.
  if (shownWords(history) == shownWords(out)) return count;
  out = std::move(history);
  return out.words.size();
}

// Writes the arcs newest first, one entry for each processed frame. `bytes` is the size of the
// array in bytes, 4 to an entry. 0xFFFFFFFF means that it was too small; the entries that fitted
// are already written.
uint32_t zarn_search_best_arcs(const zarn_search& search, uint32_t* array, size_t bytes) {
  if (search.active->count == 0) return 0;
  const size_t room = bytes / 4;
  uint32_t count = 0;
  const uint32_t step = search.frame_skip + 1;
  for (const zarn_token* t = search.active->entries[0]; t; t = t->parent) {
    // A token of a stay whose frames in the middle were let go stands for each of them.
    const zarn_token* const p = t->parent;
    const bool stayed = p && p->arc == t->arc && t->duration > 1 && t->duration > p->duration;
    // With a frame_skip of 1 the step is 2, so a duration of 6 after a parent's 2 stands for (6 -
    // 2) / 2 = 2 entries. A difference smaller than the step still counts as one.
    const uint32_t frames = stayed ? std::max<uint32_t>(1, (t->duration - p->duration) / step) : 1;
    for (uint32_t i = 0; i < frames; ++i) {
      if (count == room) return 0xFFFFFFFF;
      array[count++] = t->arc;
    }
  }
  return count;
}

// The index counts active tokens, not n-best results. An index past the last one clears the output
// and answers 0.
uint64_t zarn_search_word_arrays(const zarn_trans& graph, const zarn_search& search, uint64_t index, TimedLabels& out) {
  out = {};
  if (index >= search.active->count) return 0;
  WordAlignment words;
  zarn_search_word_alignment(graph, search, search.active->entries[index], words);
  // Bounded by the times, so a word that never got a span could not be read past the end of the
  // other arrays.
  for (size_t i = 0; i < words.times.size(); ++i) {
    out.starts.push_back(static_cast<float>(words.times[i].start));
    out.ends.push_back(static_cast<float>(words.times[i].end));
    out.labels.push_back(words.words[i]);
    out.scores.push_back(words.scores[i]);
  }
  return out.labels.size();
}

// Indexed by active token like the word arrays, with the name of each state's model as the label.
uint64_t zarn_search_state_arrays(const zarn_trans& graph, const zarn_search& search, uint64_t index,
                                  TimedLabels& out) {
  out = {};
  if (index >= search.active->count) return 0;
  StateAlignment states;
  zarn_search_state_alignment(graph, search, search.active->entries[index], states);
  for (size_t i = 0; i < states.tokens.size(); ++i) {
    out.starts.push_back(static_cast<float>(states.times[i].start));
    out.ends.push_back(static_cast<float>(states.times[i].end));
    out.labels.emplace_back(lvcsrModelName(search, states.tokens[i]->model));
    out.scores.push_back(states.scores[i]);
  }
  return out.labels.size();
}

namespace {

// Joins neighbouring states of one phone into a segment. The states are left in the caller's
// `states`, which is not touched when no token is active.
template <typename Label>
uint64_t bestPhones(const zarn_trans& graph, const zarn_search& search, StateAlignment& states,
                    BasicSeglist<Label>& out) {
  out.segments.clear();
  if (search.active->count == 0) return 0;
  zarn_search_state_alignment(graph, search, search.active->entries[0], states);
  // Turns milliseconds back into frames, 50 ms at a frame size of 10 being frame 5. The segment
  // holds 16 bits, so frames above 65535 do not fit.
  const auto frameOf = [&](int32_t ms) { return static_cast<uint16_t>(saturate32(ms / search.framesize)); };
  for (size_t i = 0; i < states.tokens.size(); ++i) {
    const std::string_view name = lvcsrModelName(search, states.tokens[i]->model);
    // The phone is the part before the first "-", so "ah-2" gives "ah"; a name without one is
    // taken whole.
    const std::string_view phone = name.substr(0, name.find('-'));
    const int32_t score = saturate32(states.scores[i]);
    if (!out.segments.empty() && std::string_view(out.segments.back().label) == phone) {
      // The segment grows to this state's end and takes its score, so the last state's score
      // stands for the phone. Two equal phones in a row also become one segment.
      out.segments.back().end = frameOf(states.times[i].end);
      out.segments.back().score = score;
      continue;
    }
    out.segments.push_back({.begin = frameOf(states.times[i].start),
                            .end = frameOf(states.times[i].end),
                            .score = score,
                            .label = Label(phone)});
  }
  return out.count();
}

}  // namespace

uint64_t zarn_search_phone_seglist(const zarn_trans& graph, const zarn_search& search, seglist& out) {
  out = {};
  StateAlignment states;
  return bestPhones(graph, search, states, out);
}

// The caller passes the room for the states, so its vectors can be used again from one call to the
// next.
uint64_t zarn_search_best_phones(const zarn_trans& graph, const zarn_search& search, StateAlignment& room,
                                 BorrowedSeglist& out) {
  return bestPhones(graph, search, room, out);
}

// One line for each word, such as "50 250 call", with times in ms. Null, not an empty text, when
// there are no words.
Owned<String> zarn_search_words_text(const zarn_trans& graph, const zarn_search& search) {
  WordAlignment words;
  if (zarn_search_best_words(graph, search, words) == 0) return nullptr;
  auto text = makeOwned<String>();
  for (size_t i = 0; i < words.words.size(); ++i) {
    appendFormat(*text, "%d %d %s\n", words.times[i].start, words.times[i].end, words.words[i].c_str());
  }
  return text;
}

}  // namespace vrn

namespace vrn {
namespace {

// The name of the state that an arc's input label text numbers.
std::string_view stateNameOf(const zarn_trans& graph, const zarn_search& search, uint32_t arc, long& number) {
  const char* text = zarn_arc_ilabel_text(graph, arc);
  char* end = nullptr;
  // A label that does not begin with a number gives 0 here and is told from a real 0 by `end ==
  // text` below. A null label gives -1. The number is handed out even when the name is
  // "<unknown>".
  number = text ? std::strtol(text, &end, 10) : -1;
  // cmp_greater_equal compares by value, whatever the signedness of the count.
  if (!search.names || !text || end == text || number < 0 || std::cmp_greater_equal(number, search.nameCount)) {
    return "<unknown>";
  }
  return search.names->names[static_cast<size_t>(number)];
}

std::string_view phoneOf(std::string_view state) { return state.substr(0, state.find('-')); }

}  // namespace

Owned<String> zarn_search_phones_states_text(const zarn_trans& graph, const zarn_search& search, zarn_token* token) {
  StateAlignment states;
  zarn_search_state_alignment(graph, search, token, states);
  const size_t count = states.tokens.size();
  Vector<std::string_view> names;
  for (size_t i = 0; i < count; ++i) {
    long number = 0;
    // Names come from the arc's input label here, while the phone segments above take them from
    // the token's model.
    names.push_back(stateNameOf(graph, search, states.tokens[i]->arc, number));
  }
  // A run of states of one phone is one phone, from the first start to the last end, with the last score.
  auto text = makeOwned<String>("phones =");
  // `last` ends as the first state after the run and becomes the next `first`. It starts at first
  // + 1, so each turn takes at least one state and the loop ends.
  for (size_t first = 0, last = 0; first < count; first = last) {
    const std::string_view phone = phoneOf(names[first]);
    for (last = first + 1; last < count && phoneOf(names[last]) == phone; ++last) {
    }
    // The names are views without a terminator of their own, so the length is passed with the
    // pointer.
    appendFormat(*text, " {%d %d %.*s %0.4f}", states.times[first].start, states.times[last - 1].end,
                 static_cast<int>(phone.size()), phone.data(), static_cast<double>(states.scores[last - 1]));
  }
  *text += "\nstates =";
  for (size_t i = 0; i < count; ++i) {
    appendFormat(*text, " {%d %d %.*s %0.4f}", states.times[i].start, states.times[i].end,
                 static_cast<int>(names[i].size()), names[i].data(), static_cast<double>(states.scores[i]));
  }
  return text;
}

Owned<String> zarn_search_alignment_text(const zarn_trans& graph, const zarn_search& search) {
  if (search.active->count == 0) return nullptr;
  Owned<String> text = zarn_search_phones_states_text(graph, search, search.active->entries[0]);
  *text += "\nwords =";
  WordAlignment words;
  // The words may be timed from the word links while the phones and states above follow the path,
  // so their borders need not meet.
  zarn_search_best_words(graph, search, words);
  for (size_t i = 0; i < words.words.size(); ++i) {
    appendFormat(*text, " {%d %d %s %0.4f}", words.times[i].start, words.times[i].end, words.words[i].c_str(),
                 static_cast<double>(words.scores[i]));
  }
  return text;
}

Owned<String> zarn_search_lscore_text(const zarn_trans& graph, const zarn_search& search) {
  if (search.active->count == 0) return nullptr;
  StateAlignment states;
  // Null also when the path holds no token with a model, or when a stop emptied it.
  if (zarn_search_state_alignment(graph, search, search.active->entries[0], states) == 0) return nullptr;
  auto text = makeOwned<String>("lscore =");
  for (size_t i = 0; i < states.tokens.size(); ++i) {
    long number = 0;
    // Called for the number alone; the name is dropped. The score printed is the token's
    // graphScore, not the one in the alignment.
    stateNameOf(graph, search, states.tokens[i]->arc, number);
    appendFormat(*text, " {%d %d %ld %0.4f}", states.times[i].start, states.times[i].end, number,
                 static_cast<double>(states.tokens[i]->graphScore));
  }
  return text;
}

}  // namespace vrn
