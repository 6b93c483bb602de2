// The LOUD transducer: a back-off n-gram language model read as a transducer, with no state or arc table at all.
//
// The model's contexts (word histories) form a backward trie: the children of the context (w2 ... wk) are the contexts
// (w1 w2 ... wk), each labelled with its oldest word w1. The trie is stored as a level-order unary degree sequence in a
// rank/select vector (the context vector): the bits 1 0 for a super-root whose only child is node 0 ("<s>", weight 0),
// then for every node in level order a 1 per child and a 0. Node 1 is the empty history, under node 0; its children
// are the one-word contexts, their children the two-word ones, and so on, children ordered by the text of their word.
// Node k sits at the (k + 1)-th one, and its context record k holds its word and its back-off cost.
//
// The n-gram vector has, for every node in the same order, a 1 per n-gram that extends its history and a 0; the
// n-gram at position p is record rank1(p), with its word and cost, n-grams of a node ordered by word id. Node 0 has the
// single n-gram "<s>", node 1 every one-word n-gram but "<s>". Records are bit fields (core/collections/bit_fields.h):
// the quantised cost low, the word id above it.
//
// States are the positions of the nodes' ones, and the final state F = L1 - 2 (past every node); the start is 0, the
// empty history 2. Arc 2p is the n-gram at position p (or an added loop beyond the n-grams); arc 2s + 1 is the
// back-off arc of state s, "ε" in and 0 out, to the parent of s. The target of an n-gram is the longest suffix of its
// history and word that is a context.
#pragma once

#include <cstdint>
#include <optional>

#include "core/collections/bit_fields.h"
#include "zarn/base/symbol_table.h"
#include "zarn/graph/trans.h"
#include "zarn/loud/bitvec.h"

namespace vrn {

// The model, shared by the transducers made over it.
class LoudModel {
 public:
  static constexpr const char* kRcName = "zarn_loud_lm";
  // The most records and vector positions a model may hold: arc ids are twice a position, in 32 bits.
  static constexpr uint64_t kMostLength = uint64_t{1} << 30;

  // Empty: C = contexts + 2 context records, G = n-grams + 1 n-gram records, both vectors zeroed (lengths 2C + 1 and
  // C + G), over the table, which it retains.
  LoudModel(uint64_t ngrams, uint64_t contexts, float offset, int32_t shift, uint32_t weightBits, uint32_t wordBits,
            RcPtr<zarn_symtab> symbols);

  // Empty fields, for the reader to fill.
  struct ForReading {};
  explicit LoudModel(ForReading) {}

  // Records by word text, which the table learns: false, with nothing changed, for an index beyond the array.
  bool setContext(std::string_view word, float weight, uint64_t index);
  bool setNgram(std::string_view word, float weight, uint64_t index);
  // Records, of a word already in the table.
  void setContextRecord(uint64_t index, uint32_t word, float weight);
  void setNgramRecord(uint64_t index, uint32_t word, float weight);
  void markContext(uint64_t position) { contextVector_->set(position); }
  void markNgram(uint64_t position) { ngramVector_->set(position); }
  // Builds both vectors' indexes; after the last change.
  void index();

  uint32_t quantise(float weight) const;
  float dequantise(uint32_t q) const { return static_cast<float>(q) * inverseScale_ + offset_; }

  uint32_t contextWord(uint64_t record) const {
    return zarn_bits_read(contexts_.data(), record * recordBits_ + weightBits_, wordBits_);
  }
  float contextWeight(uint64_t record) const {
    return dequantise(zarn_bits_read(contexts_.data(), record * recordBits_, weightBits_));
  }
  uint32_t ngramWord(uint64_t record) const {
    return zarn_bits_read(ngrams_.data(), record * recordBits_ + weightBits_, wordBits_);
  }
  float ngramWeight(uint64_t record) const {
    return dequantise(zarn_bits_read(ngrams_.data(), record * recordBits_, weightBits_));
  }

  // ---- Navigation over context-vector positions ----
  uint64_t parent(uint64_t p) const { return contextVector_->select1(contextVector_->rank0(p)) - 1; }
  uint64_t firstChild(uint64_t p) const { return contextVector_->select0(contextVector_->rank1(p) + 1); }
  uint64_t childEnd(uint64_t p) const { return contextVector_->select0(contextVector_->rank1(p) + 2) - 1; }
  bool hasChildren(uint64_t p) const { return firstChild(p) < childEnd(p); }
  uint64_t firstArc(uint64_t p) const { return ngramVector_->select0(contextVector_->rank1(p)); }
  uint64_t arcEnd(uint64_t p) const { return ngramVector_->select0(contextVector_->rank1(p) + 1) - 1; }
  // The context position that owns n-gram position q.
  uint64_t arcSource(uint64_t q) const { return contextVector_->select1(ngramVector_->rank0(q) + 1) - 1; }
  // The position in lo .. hi of a context whose word has this text, by bisection over the texts; none without one.
  std::optional<uint64_t> findWord(std::string_view text, uint64_t lo, uint64_t hi) const;
  std::optional<uint64_t> findChild(uint64_t p, std::string_view text) const;
  // The one-word context of a word id, if there is one.
  std::optional<uint64_t> oneWordContext(uint32_t word) const;
  // The longest suffix of the history at state n followed by the word that is a context: F after "</s>", the empty
  // history for a word without a one-word context.
  uint64_t nextState(uint64_t n, uint32_t word) const;

  // Whether read fields make a trie that every walk stays inside: lengths and counts that fit, every parent before
  // its child, word ids within the table.
  bool sound() const;

  uint32_t wordBits() const { return wordBits_; }
  uint32_t weightBits() const { return weightBits_; }
  uint32_t recordBits() const { return recordBits_; }
  int32_t shift() const { return shift_; }
  float offset() const { return offset_; }
  uint64_t contexts() const { return contextCount_; }
  uint64_t ngrams() const { return ngramCount_; }
  uint64_t contextLength() const { return 2 * contextCount_ + 1; }
  uint64_t ngramLength() const { return contextCount_ + ngramCount_; }
  const ZarnBitvec& contextVector() const { return *contextVector_; }
  const ZarnBitvec& ngramVector() const { return *ngramVector_; }
  zarn_symtab& symbols() const { return *symbols_; }
  uint64_t contextBytes() const { return (recordBits_ * contextCount_ - 1) / 8 + 1; }
  uint64_t ngramBytes() const { return (recordBits_ * ngramCount_ - 1) / 8 + 1; }
  std::span<const uint32_t> contextWords() const { return contexts_; }
  std::span<const uint32_t> ngramWords() const { return ngrams_; }

  // ---- The stored form of the model ----
  ZarnStatus write(ByteStream& stream) const;
  static RcPtr<LoudModel> read(ByteStream& stream, int tableFlag);

  // A diagnostic print of both vectors as columns of bits, words, weights and positions.
  void print() const;

 private:
  void finish();

  uint32_t wordBits_ = 0;
  uint32_t weightBits_ = 0;
  uint32_t recordBits_ = 0;
  int32_t shift_ = 0;
  float scale_ = 1;
  float inverseScale_ = 1;
  float offset_ = 0;
  uint64_t contextCount_ = 0;
  Vector<uint32_t> contexts_;
  uint64_t ngramCount_ = 0;
  Vector<uint32_t> ngrams_;
  Owned<ZarnBitvec> contextVector_;
  Owned<ZarnBitvec> ngramVector_;
  RcPtr<zarn_symtab> symbols_;
  Vector<uint64_t> oneWord_;  // By word id: the position of its one-word context, or kNone.
};

using zarn_loud_lm = LoudModel;

class loudertrans final : public zarn_trans {
 public:
  struct Loop {
    uint32_t input;
    uint32_t output;
    float weight;
  };

  explicit loudertrans(RcPtr<LoudModel> model);
  // With the fields of a stored transducer.
  loudertrans(RcPtr<LoudModel> model, uint32_t historyStart, uint32_t rootEnd, Vector<Loop> loops);

  TransKind kind() const override { return TransKind::Loud; }

  const char* arcInputText(uint32_t arc) const override;
  const char* arcOutputText(uint32_t arc) const override;
  uint32_t arcInput(uint32_t arc) const override;
  uint32_t arcOutput(uint32_t arc) const override;
  float arcWeight(uint32_t arc) const override;
  bool arcTargetIsFinal(uint32_t arc) const override;
  uint32_t arcTarget(uint32_t arc) const override;
  // The arc's source as the data defines it: the state that owns the n-gram, the loop's state, or the state whose
  // back-off arc it is.
  uint32_t arcSource(uint32_t arc) const override;

  uint32_t addSelfLoops(const char* input, const char* output, float weight) override;

  zarn_symtab* inputSymbols() const override { return &model_->symbols(); }
  zarn_symtab* outputSymbols() const override { return &model_->symbols(); }

  bool isStart(uint32_t state) const override { return state == 0; }
  bool isFinal(uint32_t state) const override { return state == final_; }
  std::span<const uint32_t> startStates() const override { return {&kStart, 1}; }
  std::span<const uint32_t> finalStates() const override { return {&final_, 1}; }

  uint64_t numStates() const override { return model_->contextVector().rank0(model_->contextLength()); }
  uint64_t numArcs() const override { return 0; }
  uint32_t memorySize() const override;
  uint32_t dataSize() const override;

  void sortArcs(ArcOrder) override {}
  bool isSorted() const override { return true; }
  // The n-gram arc of the state for the word, by bisection over the state's n-grams; back-off arcs and loops are not
  // searched.
  std::optional<uint32_t> findLabel(uint32_t state, uint32_t label) const override;

  ArcIter arcsOut(uint32_t state) const override;

  ZarnStatus write(ByteStream& stream) const override;

  const LoudModel& model() const { return *model_; }
  uint32_t historyStart() const { return historyStart_; }
  uint32_t rootEnd() const { return rootEnd_; }
  uint32_t epsilon() const { return epsilon_; }
  std::span<const Loop> loops() const { return loops_; }
  uint32_t finalState() const { return final_; }

 private:
  static constexpr uint32_t kStart = 0;

  bool isLoop(uint32_t arc) const { return arc % 2 == 0 && arc / 2 >= model_->ngramLength() && !loops_.empty(); }
  const Loop& loop(uint32_t arc) const { return loops_[(arc / 2) % loops_.size()]; }

  RcPtr<LoudModel> model_;
  uint32_t epsilon_ = 0;
  uint32_t historyStart_ = 0;
  uint32_t rootEnd_ = 0;
  uint32_t final_ = 0;
  Vector<Loop> loops_;
};

// A transducer over the model; the history start, root end and "ε" come from the model.
RcPtr<loudertrans> zarn_loud_new(RcPtr<LoudModel> model);

// The word of the n-gram at position q of the n-gram vector, or of the context at position p of the context vector;
// BadLouds for a position beyond its vector. The code forms leave `text` as it was on failure.
ZarnOr<const char*> loudArcWord(const LoudModel& model, uint64_t q);
ZarnOr<const char*> loudContextWord(const LoudModel& model, uint64_t p);
ZarnCode zarn_loud_arc_word(const LoudModel& model, uint64_t q, const char*& text);
ZarnCode zarn_loud_context_word(const LoudModel& model, uint64_t p, const char*& text);

// The n-gram arc of a state for a word id, or none.
std::optional<uint32_t> zarn_loud_find_label(const loudertrans& t, uint32_t state, uint32_t word);

// ---- Its stored form, tagged "loudertrans" ----

inline constexpr std::string_view kLoudTag = "loudertrans";

// From behind the tag line. ExternalSymbols from "Loudertrans:" when a caller gives a table; BadData for anything
// short, of another version, or that does not hold together.
ZarnOr<RcPtr<loudertrans>> readLoud(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag);
RcPtr<loudertrans> zarn_loud_read(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs,
                                  int tableFlag);

}  // namespace vrn
