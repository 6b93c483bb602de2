/*
 * Answers every question about a state or arc of a back-off n-gram transducer by arithmetic on two
 * bit vectors and two packed record arrays. A model is filled record by record and bit by bit,
 * then index() builds the rank and select data and the lookup of one-word contexts; only then may
 * a transducer be made over it. An arc id is first sorted into back-off arc, added loop or n-gram;
 * rank then leads to its record and select to its source or parent state. Transducers over one
 * model share its symbol table, which their constructors and addSelfLoops may extend. The stored
 * form passes a check of the whole trie before anything walks it.
 */
#include "zarn/loud/loudertrans.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/base/console.h"
#include "core/base/format.h"
#include "zarn/base/stream_io.h"
#include "zarn/base/symbol_table_io.h"
#include "zarn/base/tagged.h"

namespace vrn {
namespace {

// Marks a word id in oneWord_ that has no one-word context.
constexpr uint64_t kNone = UINT64_MAX;
constexpr uint32_t kVersion = 2;
// The widest a word or weight field may be, since both are handled as 32-bit values; a whole
// record may thus reach 64 bits.
constexpr uint32_t kMostBits = 32;
constexpr std::string_view kEndMark = "done";
constexpr std::string_view kSentenceEnd = "</s>";
constexpr std::string_view kSentenceStart = "<s>";
constexpr ZarnError kBadData = zarnError(ZarnKind::BadData, ZarnComponent::Loudertrans);

float power(int32_t exponent) { return std::ldexp(1.0F, exponent); }

// Writes the words lowest byte first whatever the byte order of the machine: byte 5 is bits 8 to
// 15 of word 1. The count comes from the record bits, so the spare word at the end of the arrays
// is not stored.
void putBytes(zarn_io::Writer& out, std::span<const uint32_t> words, uint64_t bytes) {
  String text(bytes, '\0');
  for (uint64_t i = 0; i < bytes; ++i) text[i] = static_cast<char>((words[i / 4] >> (8 * (i % 4))) & 0xFF);
  out.put(text);
}

bool readRecords(ByteStream& stream, uint64_t bytes, Vector<uint32_t>& words) {
  String text;
  if (!zarn_io::readBytes(stream, bytes, text)) return false;
  // Allots the same spare word as the model's constructor does: 33 bits of records are 5 bytes,
  // which give 2 words and 1 spare. Starting from zero matters, as the bytes are merged in with
  // OR.
  words.assign((bytes + 3) / 4 + 1, 0);
  for (uint64_t i = 0; i < bytes; ++i) words[i / 4] |= uint32_t{static_cast<uint8_t>(text[i])} << (8 * (i % 4));
  return true;
}

// The walk over a state's arcs: its back-off arc, then its loops, then its n-grams.
//   a: the state, and the pending back-off arc in bit 32
//   b: the next n-gram position
//   c: the n-grams left, and the loops left in the high word
struct LoudWalk {
  static const loudertrans& owner(const ArcIter& walk) { return static_cast<const loudertrans&>(walk.trans()); }
  static bool backoff(const ArcIter& walk) { return (walk.position().a >> 32) != 0; }
  static uint32_t state(const ArcIter& walk) { return static_cast<uint32_t>(walk.position().a); }
  static uint64_t ngramsLeft(const ArcIter& walk) { return walk.position().c & UINT32_MAX; }
  static uint64_t loopsLeft(const ArcIter& walk) { return walk.position().c >> 32; }

  static constexpr ArcIterOps kOps{
      .done = [](const ArcIter& walk) { return !backoff(walk) && loopsLeft(walk) == 0 && ngramsLeft(walk) == 0; },
      .next =
          [](ArcIter& walk) {
            ArcIter::Position& at = walk.position();
            // The order of these tests must match the one in value, or the walk would step past
            // one kind of arc while reporting another.
            if (backoff(walk)) {
              at.a &= UINT32_MAX;
            } else if (loopsLeft(walk) > 0) {
              // Takes one from the high word only, so the n-gram count in the low word is
              // untouched.
              at.c -= uint64_t{1} << 32;
            } else if (ngramsLeft(walk) > 0) {
              ++at.b;
              --at.c;
            }
          },
      .value =
          [](const ArcIter& walk) {
            const uint64_t s = state(walk);
            if (backoff(walk)) return static_cast<uint32_t>(2 * s + 1);
            if (loopsLeft(walk) > 0) {
              const uint64_t loops = owner(walk).loops().size();
              // Loops come out from the last to the first. With 10 n-gram positions, 2 loops a
              // state and state 3, two loops left give 2 * (10 + 6 + 2) - 2 = 34 and one left
              // gives 32; arcSource turns both back into state 3.
              return static_cast<uint32_t>(2 * (owner(walk).model().ngramLength() + s * loops + loopsLeft(walk)) - 2);
            }
            return static_cast<uint32_t>(2 * walk.position().b);
          },
      .count =
          [](const ArcIter& walk) {
            // The arcs still to come, the current one included, so it falls by one with each step.
            return static_cast<uint32_t>(loopsLeft(walk) + ngramsLeft(walk) + (backoff(walk) ? 1 : 0));
          },
      .close = nullptr,
  };
};

}  // namespace

// ---- The model ----

LoudModel::LoudModel(uint64_t ngrams, uint64_t contexts, float offset, int32_t shift, uint32_t weightBits,
                     uint32_t wordBits, RcPtr<zarn_symtab> symbols)
    : wordBits_(wordBits),
      weightBits_(weightBits),
      recordBits_(weightBits + wordBits),
      shift_(shift),
      offset_(offset),
      contextCount_(contexts + 2),
      ngramCount_(ngrams + 1),
      symbols_(std::move(symbols)) {
  // Both factors are powers of two: shift 3 stores a weight in steps of 1/8, and a negative shift
  // makes the steps larger than 1.
  scale_ = power(shift_);
  inverseScale_ = power(-shift_);
  // Rounds the bits up to whole words and adds one spare, all zero.
  contexts_.assign((recordBits_ * contextCount_ + 31) / 32 + 1, 0);
  ngrams_.assign((recordBits_ * ngramCount_ + 31) / 32 + 1, 0);
  // The lengths are computed from contextCount_ and ngramCount_, which must be set by now.
  contextVector_ = makeOwned<ZarnBitvec>(contextLength());
  ngramVector_ = makeOwned<ZarnBitvec>(ngramLength());
}

// Rounds to the nearest step above the offset and clamps to the field. With offset 0, shift 3 and
// 4 bits, 1.3 becomes 10.9 and is stored as 10, which reads back as 1.25; 2.5 becomes 20.5 and is
// held at 15.
uint32_t LoudModel::quantise(float weight) const {
  const float scaled = (weight - offset_) * scale_ + 0.5F;
  // Written as a negation so that NaN also ends here, along with values below the offset; neither
  // may reach the cast to an unsigned integer.
  if (!(scaled >= 1.0F)) return 0;
  const double most = std::ldexp(1.0, static_cast<int>(weightBits_)) - 1;
  // Compared as double because a float cannot hold 2^32 - 1, the limit of a 32-bit field, exactly.
  if (static_cast<double>(scaled) >= most) return static_cast<uint32_t>(most);
  return static_cast<uint32_t>(scaled);
}

// The weight takes the low bits of the record and the word those above it: with 8 weight and 12
// word bits, record 3 has its weight at bit 60 and its word at bit 68. A field of width 0 is
// skipped. The index is not checked here; setContext does that for its callers.
void LoudModel::setContextRecord(uint64_t index, uint32_t word, float weight) {
  if (weightBits_ > 0) zarn_bits_put(contexts_.data(), quantise(weight), index * recordBits_, weightBits_);
  if (wordBits_ > 0) zarn_bits_put(contexts_.data(), word, index * recordBits_ + weightBits_, wordBits_);
}

void LoudModel::setNgramRecord(uint64_t index, uint32_t word, float weight) {
  if (weightBits_ > 0) zarn_bits_put(ngrams_.data(), quantise(weight), index * recordBits_, weightBits_);
  if (wordBits_ > 0) zarn_bits_put(ngrams_.data(), word, index * recordBits_ + weightBits_, wordBits_);
}

bool LoudModel::setContext(std::string_view word, float weight, uint64_t index) {
  // Tested before the word is added, so a refused index leaves the symbol table as it was.
  if (index >= contextCount_) return false;
  setContextRecord(index, symbols_->add(word), weight);
  return true;
}

bool LoudModel::setNgram(std::string_view word, float weight, uint64_t index) {
  if (index >= ngramCount_) return false;
  setNgramRecord(index, symbols_->add(word), weight);
  return true;
}

// The vectors come first because finish() navigates with rank and select. Bits or context words
// changed later need another call.
void LoudModel::index() {
  contextVector_->build();
  ngramVector_->build();
  finish();
}

// Walks the children of the empty history, at position 2, and notes each one's position under its
// word id. The table has the size of the symbol table at this moment; words added afterwards have
// ids beyond it, which oneWordContext answers with none.
void LoudModel::finish() {
  oneWord_.assign(symbols_->count(), kNone);
  const uint64_t first = firstChild(2);
  const uint64_t end = childEnd(2);
  for (uint64_t p = first; p < end && p < contextLength(); ++p) {
    const uint64_t record = contextVector_->rank1(p);
    if (record >= contextCount_) break;
    const uint32_t word = contextWord(record);
    if (word < oneWord_.size()) oneWord_[word] = p;
  }
}

// Both ends are inclusive and every position from lo to hi must hold a one, as the children of one
// node do. The search halves record offsets, not positions' ranks, so a single rank1 serves it
// all: with lo 4 and base 2, offset 2 is record 4 at position 6. It relies on siblings being in
// byte order of their texts.
std::optional<uint64_t> LoudModel::findWord(std::string_view text, uint64_t lo, uint64_t hi) const {
  if (lo > hi || hi >= contextLength()) return std::nullopt;
  // The positions hold consecutive ones, so their records are consecutive too.
  const uint64_t base = contextVector_->rank1(lo);
  uint64_t left = 0;
  uint64_t right = hi - lo + 1;
  while (left < right) {
    const uint64_t mid = left + (right - left) / 2;
    const std::string_view probe = symbols_->text(contextWord(base + mid));
    const int order = probe.compare(text);
    if (order == 0) return lo + mid;
    if (order < 0) {
      left = mid + 1;
    } else {
      right = mid;
    }
  }
  return std::nullopt;
}

std::optional<uint64_t> LoudModel::findChild(uint64_t p, std::string_view text) const {
  const uint64_t first = firstChild(p);
  const uint64_t end = childEnd(p);
  // A leaf has first equal to end; without this test, end - 1 would fall before first.
  if (first >= end) return std::nullopt;
  return findWord(text, first, end - 1);
}

std::optional<uint64_t> LoudModel::oneWordContext(uint32_t word) const {
  if (word >= oneWord_.size() || oneWord_[word] == kNone) return std::nullopt;
  return oneWord_[word];
}

// Since a context's children put one older word in front of it, the longest match is found by
// starting at the new word and going down through the history, most recent word first. For history
// "a b" and word "c" it tries "c", then "b c", then "a b c", and stays at the last one that
// exists.
uint64_t LoudModel::nextState(uint64_t n, uint32_t word) const {
  if (std::string_view(symbols_->text(word)) == kSentenceEnd) return contextLength() - 2;
  const std::optional<uint64_t> one = oneWordContext(word);
  if (!one) return 2;
  // A leaf cannot be lengthened by any history, so the walk up from n is spared.
  if (!hasChildren(*one)) return *one;

  // The history's words, oldest first, as the walk up from n meets them.
  constexpr size_t kInline = 16;
  uint32_t inlineWords[kInline];
  Vector<uint32_t> moreWords;
  size_t count = 0;
  // Position 2 is the empty history and position 0 the start, neither of which adds a word. Each
  // parent has lost the oldest word of its child.
  while (n > 2) {
    const uint64_t record = contextVector_->rank1(n);
    if (record >= contextCount_) break;
    const uint32_t w = contextWord(record);
    if (count < kInline) {
      inlineWords[count] = w;
    } else {
      // The 17th word moves the first 16 into the vector, so from then on it holds the whole
      // history in order.
      if (moreWords.empty()) moreWords.assign(inlineWords, inlineWords + kInline);
      moreWords.push_back(w);
    }
    ++count;
    n = parent(n);
  }
  // Taken only after the last push_back, which could have moved the vector's storage.
  const uint32_t* words = moreWords.empty() ? inlineWords : moreWords.data();
  uint64_t at = *one;
  // Runs backwards from the most recent word to the oldest.
  for (size_t i = count; i-- > 0;) {
    // Looked up by text, because siblings are ordered by text and not by id.
    const std::optional<uint64_t> child = findChild(at, symbols_->text(words[i]));
    // Longer suffixes lie below the missing child, so none of them can exist either.
    if (!child) break;
    at = *child;
  }
  return at;
}

bool LoudModel::sound() const {
  const ZarnBitvec& c = *contextVector_;
  const ZarnBitvec& g = *ngramVector_;
  // The bounds on widths, counts and vector sizes come first, because the scans below index by
  // them.
  if (wordBits_ > kMostBits || weightBits_ > kMostBits || recordBits_ != wordBits_ + weightBits_ || recordBits_ == 0 ||
      contextCount_ < 2 || ngramCount_ < 1 || contextCount_ > kMostLength || ngramCount_ > kMostLength ||
      c.bits() < contextLength() || g.bits() < ngramLength()) {
    return false;
  }
  // The context vector: C ones, all inside it, the super-root and node 0 in their places, and every parent before its
  // child, so that every walk towards the root ends.
  if (c.ones() != contextCount_ || c.rank1(contextLength()) != c.ones() || !c.get(0) || c.get(1) || !c.get(2) ||
      c.get(3)) {
    return false;
  }
  uint64_t zeros = 0;
  uint64_t node = 0;
  for (uint64_t p = 0; p < contextLength(); ++p) {
    if (!c.get(p)) {
      ++zeros;
      continue;
    }
    // The parent of this node is node zeros - 1, which must have a lower number. In 1 0 1 0 0 1
    // the last bit is node 2 with 3 zeros before it, so it would be its own parent and a walk to
    // the root would never end. Node 0 is exempt: it has no zero before it.
    if (node > 0 && zeros - 1 >= node) return false;
    ++node;
  }
  // The n-gram vector: at most G ones, inside it, and a closing zero for every node.
  if (g.ones() > ngramCount_ || g.rank1(ngramLength()) != g.ones() || ngramLength() - g.ones() < contextCount_) {
    return false;
  }
  const uint64_t words = symbols_->count();
  // A field of wordBits_ bits can hold ids past the table, so each record is looked at.
  for (uint64_t r = 0; r < contextCount_; ++r) {
    if (contextWord(r) >= words) return false;
  }
  for (uint64_t r = 0; r < ngramCount_; ++r) {
    if (ngramWord(r) >= words) return false;
  }
  return true;
}

// The order of fields here is the one read() expects. Each vector is preceded by its length in
// bits, which read() compares with the length that follows from the counts.
ZarnStatus LoudModel::write(ByteStream& stream) const {
  zarn_io::Writer out(stream);
  out.putU32(wordBits_);
  out.putU32(weightBits_);
  out.putU32(recordBits_);
  out.putU32(static_cast<uint32_t>(shift_));
  uint32_t offsetBits = 0;
  // The offset travels as its bit pattern, so it reads back exactly.
  std::memcpy(&offsetBits, &offset_, sizeof offsetBits);
  out.putU32(offsetBits);
  out.putU64(contextCount_);
  putBytes(out, contexts_, contextBytes());
  out.putU64(ngramCount_);
  putBytes(out, ngrams_, ngramBytes());
  out.putU64(contextLength());
  // The vector writes to the stream by itself, so the writer is finished first to keep the parts
  // in order.
  VRN_TRY(out.finish());
  VRN_TRY(contextVector_->write(stream));
  out.putU64(ngramLength());
  VRN_TRY(out.finish());
  VRN_TRY(ngramVector_->write(stream));
  return writeSymtab(*symbols_, stream);
}

// Fills an empty model field by field and answers null at the first thing that fails. The vectors
// and symbols must all be present before sound(), and sound() must hold before finish() follows
// any link.
RcPtr<LoudModel> LoudModel::read(ByteStream& stream, int tableFlag) {
  RcPtr<LoudModel> m = makeRc<LoudModel>(LoudModel::ForReading{});
  uint32_t shift = 0;
  uint32_t offsetBits = 0;
  uint64_t contextLength = 0;
  uint64_t ngramLength = 0;
  if (!zarn_io::readU32(stream, m->wordBits_) || !zarn_io::readU32(stream, m->weightBits_) ||
      !zarn_io::readU32(stream, m->recordBits_) || !zarn_io::readU32(stream, shift) ||
      !zarn_io::readU32(stream, offsetBits) || !zarn_io::readU64(stream, m->contextCount_)) {
    return nullptr;
  }
  m->shift_ = static_cast<int32_t>(shift);
  std::memcpy(&m->offset_, &offsetBits, sizeof offsetBits);
  // Widths and counts are bounded before they size a buffer. A record width of 0 must stop here,
  // as contextBytes() subtracts 1 from the total number of bits.
  if (m->recordBits_ == 0 || m->recordBits_ > 2 * kMostBits || m->contextCount_ == 0 ||
      m->contextCount_ > kMostLength || !readRecords(stream, m->contextBytes(), m->contexts_) ||
      !zarn_io::readU64(stream, m->ngramCount_) || m->ngramCount_ == 0 || m->ngramCount_ > kMostLength ||
      !readRecords(stream, m->ngramBytes(), m->ngrams_) || !zarn_io::readU64(stream, contextLength) ||
      contextLength != m->contextLength()) {
    return nullptr;
  }
  m->contextVector_ = ZarnBitvec::read(stream);
  if (!m->contextVector_ || !zarn_io::readU64(stream, ngramLength) || ngramLength != m->ngramLength()) return nullptr;
  m->ngramVector_ = ZarnBitvec::read(stream);
  if (!m->ngramVector_) return nullptr;
  m->symbols_ = zarn_symtab_read(stream, tableFlag != 0);
  if (!m->symbols_) return nullptr;
  m->scale_ = power(m->shift_);
  m->inverseScale_ = power(-m->shift_);
  if (!m->sound()) return nullptr;
  m->finish();
  return m;
}

// Prints four rows for each vector with one column a position, each column wide enough for its
// word, weight and position number. A position with a zero bit shows no word and weight 0.00.
void LoudModel::print() const {
  const auto column = [&](const ZarnBitvec& v, uint64_t length, bool contexts) {
    String bits;
    String words;
    String weights;
    String positions;
    for (uint64_t p = 0; p < length; ++p) {
      const bool one = v.get(p);
      const uint64_t record = v.rank1(p);
      const bool known = one && record < (contexts ? contextCount_ : ngramCount_);
      const char* word = known ? symbols_->text(contexts ? contextWord(record) : ngramWord(record)) : "";
      const float weight = known ? (contexts ? contextWeight(record) : ngramWeight(record)) : 0.0F;
      const String weightText = format("%.2f", static_cast<double>(weight));
      const String positionText = format("%" PRIu64, p);
      size_t wordWidth = std::strlen(word);
      if (wordWidth > 0 && (static_cast<unsigned char>(word[0]) >= 0x80 || word[0] == 'e')) --wordWidth;
      const int width = static_cast<int>(std::max({wordWidth, weightText.size(), positionText.size()}) + 1);
      appendFormat(bits, "%*s", width, one ? "1" : "0");
      appendFormat(words, "%*s", width, word);
      appendFormat(weights, "%*.2f", width, static_cast<double>(weight));
      appendFormat(positions, "%*" PRIu64, width, p);
    }
    printOut("%s\n%s\n%s\n%s\n", bits.c_str(), words.c_str(), weights.c_str(), positions.c_str());
  };
  column(*contextVector_, contextLength(), true);
  column(*ngramVector_, ngramLength(), false);
}

// ---- The transducer ----

loudertrans::loudertrans(RcPtr<LoudModel> model) : model_(std::move(model)) {
  epsilon_ = model_->symbols().add(kEpsilonText);
  // A trie of C contexts has 2C + 1 bits, and at least its last two are zeros: with C = 2 it is 1
  // 0 1 0 0 and the final state is 3. This number can therefore never be a context's position.
  final_ = static_cast<uint32_t>(model_->contextLength() - 2);
  const ZarnBitvec& c = model_->contextVector();
  // One past the first zero, which is 2 in a well-formed trie. arcsOut gives a back-off arc only
  // to states above it, so the start and the empty history have none.
  rootEnd_ = static_cast<uint32_t>(c.select0(1));
  // Without a context for "<s>" (a model of one order), a sentence begins in the empty history.
  const auto start = model_->findChild(2, kSentenceStart);
  historyStart_ = static_cast<uint32_t>(start.value_or(2));
}

// Takes the start, root end and loops as given; readLoud checks them before it calls this.
loudertrans::loudertrans(RcPtr<LoudModel> model, uint32_t historyStart, uint32_t rootEnd, Vector<Loop> loops)
    : model_(std::move(model)), historyStart_(historyStart), rootEnd_(rootEnd), loops_(std::move(loops)) {
  epsilon_ = model_->symbols().add(kEpsilonText);
  final_ = static_cast<uint32_t>(model_->contextLength() - 2);
}

RcPtr<loudertrans> zarn_loud_new(RcPtr<LoudModel> model) { return makeRc<loudertrans>(std::move(model)); }

const char* loudertrans::arcInputText(uint32_t arc) const { return model_->symbols().text(arcInput(arc)); }
const char* loudertrans::arcOutputText(uint32_t arc) const { return model_->symbols().text(arcOutput(arc)); }

// Odd ids must be sorted out first, then loops: a loop's position lies beyond the n-gram vector
// and has no record there.
uint32_t loudertrans::arcInput(uint32_t arc) const {
  if (arc % 2 == 1) return epsilon_;
  if (isLoop(arc)) return loop(arc).input;
  return model_->ngramWord(model_->ngramVector().rank1(arc / 2));
}

uint32_t loudertrans::arcOutput(uint32_t arc) const {
  // A back-off arc has "ε" as its input but the plain id 0 as its output; the two need not be the
  // same symbol.
  if (arc % 2 == 1) return 0;
  if (isLoop(arc)) return loop(arc).output;
  return model_->ngramWord(model_->ngramVector().rank1(arc / 2));
}

float loudertrans::arcWeight(uint32_t arc) const {
  // The back-off cost is kept in the context record of the state that is left, not of its parent.
  if (arc % 2 == 1) return model_->contextWeight(model_->contextVector().rank1(arc / 2));
  if (isLoop(arc)) return loop(arc).weight;
  return model_->ngramWeight(model_->ngramVector().rank1(arc / 2));
}

uint32_t loudertrans::arcTarget(uint32_t arc) const {
  const uint64_t p = arc / 2;
  if (arc % 2 == 1) return static_cast<uint32_t>(model_->parent(p));
  if (isLoop(arc)) return arcSource(arc);
  // The n-gram at position 0 is the start's own "<s>", and leads to the stored start history
  // without a search.
  if (p == 0) return historyStart_;
  return static_cast<uint32_t>(model_->nextState(model_->arcSource(p), arcInput(arc)));
}

uint32_t loudertrans::arcSource(uint32_t arc) const {
  const uint64_t p = arc / 2;
  if (arc % 2 == 1) return static_cast<uint32_t>(p);
  // Undoes the numbering of the walk: with 10 n-gram positions and 2 loops a state, arc 34 is
  // position 17, and (17 - 10) / 2 is state 3.
  if (isLoop(arc)) return static_cast<uint32_t>((p - model_->ngramLength()) / loops_.size());
  return static_cast<uint32_t>(model_->arcSource(p));
}

// A back-off arc leads to a context, never to the final state, so it needs no lookup. A loop on
// the final state does count.
bool loudertrans::arcTargetIsFinal(uint32_t arc) const { return arc % 2 == 0 && arcTarget(arc) == final_; }

// Adds one loop to every state but the start. The number of loops is part of each loop's id, so
// ids taken earlier change meaning: with 10 n-gram positions, state 3 has loop 26 while there is
// one loop, and loops 32 and 34 once there are two. Answers 1, with nothing changed, when the ids
// would no longer fit, and 0 otherwise; a null text counts as empty.
uint32_t loudertrans::addSelfLoops(const char* input, const char* output, float weight) {
  // Loop ids run up to twice (L2 + (F + 1) x E), which must stay within 32 bits.
  const uint64_t loops = loops_.size() + 1;
  if (2 * (model_->ngramLength() + (uint64_t{final_} + 1) * loops) > UINT32_MAX) return 1;
  zarn_symtab& table = model_->symbols();
  loops_.push_back({table.add(input ? input : ""), table.add(output ? output : ""), weight});
  return 0;
}

uint32_t loudertrans::memorySize() const {
  const LoudModel& m = *model_;
  const auto bytesOf = [&](uint64_t records) {
    const uint64_t bits = uint64_t{m.recordBits()} * records;
    // The test for zero keeps bits - 1 from wrapping round.
    return bits == 0 ? 0 : (bits - 1) / 8;
  };
  return zarnSizeSum({80 + 80 + 178, m.symbols().memorySize(), bytesOf(m.contexts()), bytesOf(m.ngrams())});
}

uint32_t loudertrans::dataSize() const {
  const LoudModel& m = *model_;
  const uint64_t bytes = (m.recordBits() * m.ngrams() - 1) / 8 + 4 * m.contexts() + m.contextVector().indexSize() +
                         m.ngramVector().indexSize() + m.symbols().textBytes() + 1;
  return static_cast<uint32_t>(bytes);
}

ZarnOr<const char*> loudArcWord(const LoudModel& model, uint64_t q) {
  if (q >= model.ngramLength()) return zarnError(ZarnKind::BadLouds);
  // A position that holds a zero answers the record of the next one; behind the last one the rank
  // equals the number of ones, which the minimum brings back into the array.
  const uint64_t record = std::min(model.ngramVector().rank1(q), model.ngrams() - 1);
  return model.symbols().text(model.ngramWord(record));
}

ZarnOr<const char*> loudContextWord(const LoudModel& model, uint64_t p) {
  if (p >= model.contextLength()) return zarnError(ZarnKind::BadLouds);
  const uint64_t record = std::min(model.contextVector().rank1(p), model.contexts() - 1);
  return model.symbols().text(model.contextWord(record));
}

namespace {

// Splits a result into its code and its text, touching the text only on success.
ZarnCode splitWord(ZarnOr<const char*> word, const char*& text) {
  if (word.ok()) text = *word;
  return zarnCode(word);
}

}  // namespace

ZarnCode zarn_loud_arc_word(const LoudModel& model, uint64_t q, const char*& text) {
  return splitWord(loudArcWord(model, q), text);
}

ZarnCode zarn_loud_context_word(const LoudModel& model, uint64_t p, const char*& text) {
  return splitWord(loudContextWord(model, p), text);
}

// Bisects on word ids, which is how the n-grams of a state are ordered, unlike the contexts, which
// go by text. With the first n-gram at position 7, a hit at offset 2 is arc 2 * (7 + 2) = 18.
std::optional<uint32_t> zarn_loud_find_label(const loudertrans& t, uint32_t state, uint32_t word) {
  const LoudModel& m = t.model();
  // Only a one bit below the final state is a context; the final state has no n-grams.
  if (state >= t.finalState() || !m.contextVector().get(state)) return std::nullopt;
  const uint64_t first = m.firstArc(state);
  const uint64_t end = m.arcEnd(state);
  if (first >= end) return std::nullopt;
  const uint64_t base = m.ngramVector().rank1(first);
  uint64_t lo = 0;
  uint64_t hi = end - first;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    const uint32_t found = m.ngramWord(base + mid);
    if (found == word) return static_cast<uint32_t>(2 * (first + mid));
    if (found < word) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return std::nullopt;
}

std::optional<uint32_t> loudertrans::findLabel(uint32_t state, uint32_t label) const {
  return zarn_loud_find_label(*this, state, label);
}

// Packs the whole walk into three numbers. A state with a back-off arc, 2 loops and 3 n-grams
// starts with bit 32 set in the first and 2 in the high, 3 in the low word of the third, and
// yields 6 arcs. A number that is no state gives an empty walk.
ArcIter loudertrans::arcsOut(uint32_t state) const {
  const LoudModel& m = *model_;
  // The final state sits on a zero bit, so it needs its own test; it can have loops but neither
  // n-grams nor a back-off arc.
  const bool node = state < final_ && m.contextVector().get(state);
  if (!node && state != final_) return {};
  uint64_t first = 0;
  uint64_t count = 0;
  if (node) {
    first = m.firstArc(state);
    count = m.arcEnd(state) - first;
  }
  const uint64_t backoff = state > rootEnd_ && state != final_ ? 1 : 0;
  const uint64_t loops = state != 0 ? loops_.size() : 0;
  return {LoudWalk::kOps, *this, {state | backoff << 32, first, count | loops << 32}};
}

ZarnStatus loudertrans::write(ByteStream& stream) const {
  zarn_io::Writer out(stream);
  writeZarnHead(out, kLoudTag);
  out.putU32(kVersion);
  VRN_TRY(out.finish());
  VRN_TRY(model_->write(stream));
  out.putU32(historyStart_);
  out.putU32(rootEnd_);
  out.putU32(static_cast<uint32_t>(loops_.size()));
  for (const Loop& l : loops_) {
    out.putU32(l.input);
    out.putU32(l.output);
    uint32_t bits = 0;
    std::memcpy(&bits, &l.weight, sizeof bits);
    out.putU32(bits);
  }
  out.put(kEndMark);
  return out.finish();
}

ZarnOr<RcPtr<loudertrans>> readLoud(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag) {
  const RcPtr<ByteStream> held(&stream);
  // The stored model brings its own symbol table, and its records refer to ids in that one.
  if (inputs || outputs) {
    return zarnError(ZarnKind::ExternalSymbols, ZarnComponent::Loudertrans);
  }
  uint32_t version = 0;
  if (!zarn_io::readU32(stream, version) || version != kVersion) return kBadData;
  RcPtr<LoudModel> model = LoudModel::read(stream, tableFlag);
  if (!model) return kBadData;
  uint32_t historyStart = 0;
  uint32_t rootEnd = 0;
  uint32_t count = 0;
  if (!zarn_io::readU32(stream, historyStart) || !zarn_io::readU32(stream, rootEnd) ||
      !zarn_io::readU32(stream, count)) {
    return kBadData;
  }
  const ZarnBitvec& c = model->contextVector();
  const uint64_t length = model->contextLength();
  // The start history is 0 or the position of a context below the final state, so that arcs can be
  // walked from it.
  if ((historyStart != 0 && (historyStart >= length - 2 || !c.get(historyStart))) || rootEnd >= length) return kBadData;
  Vector<loudertrans::Loop> loops;
  // Every transducer's table holds "ε"; with it in place, the count bounds every id a loop may carry.
  model->symbols().add(kEpsilonText);
  const uint64_t words = model->symbols().count();
  // The list grows as loops arrive, so a large count in a short stream ends at the first failed
  // read instead of reserving space for all of it.
  for (uint32_t i = 0; i < count; ++i) {
    loudertrans::Loop l{};
    uint32_t bits = 0;
    if (!zarn_io::readU32(stream, l.input) || !zarn_io::readU32(stream, l.output) || !zarn_io::readU32(stream, bits) ||
        l.input >= words || l.output >= words) {
      return kBadData;
    }
    std::memcpy(&l.weight, &bits, sizeof bits);
    loops.push_back(l);
  }
  // The limit that addSelfLoops keeps: length - 1 is the final state + 1, the number of state ids
  // that loops are numbered over.
  if (2 * (model->ngramLength() + (length - 1) * uint64_t{count}) > UINT32_MAX) return kBadData;
  char mark[4];
  // The mark closes the form, so data that ends early or has slipped out of step is refused here
  // even if every field before it passed.
  if (!zarn_io::readExactly(stream, mark, sizeof mark) || std::string_view(mark, sizeof mark) != kEndMark) {
    return kBadData;
  }
  RcPtr<loudertrans> t = makeRc<loudertrans>(std::move(model), historyStart, rootEnd, std::move(loops));
  return t;
}

RcPtr<loudertrans> zarn_loud_read(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs,
                                  int tableFlag) {
  return splitZarnCode(readLoud(stream, inputs, outputs, tableFlag), code);
}

}  // namespace vrn
