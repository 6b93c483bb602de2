// The nano transducer: the compact, read-mostly kind that searches, grammars and lexicons are turned into before use.
//
// Every state and every arc is a fixed-width bit record in one packed array (core/collections/bit_fields.h); label
// ids, target states and quantised weights take only the bits their ranges need.
//
//   arc a, at bit a x arcbits:      input id (ibits), output id (obits), weight (wbits), target (Sbits)
//   state s, at bit s x statebits:  first arc (arcoffsetbits), arc count (stateNbits), final flag (1 bit)
//
// The arcs of a state are one run, so arcs are added grouped by source state, up to the capacity given at creation.
// A weight w is kept as q = floor((w - offset) x 2^wshift + 0.5), held to 0 .. 2^wbits - 1, and read back as
// q x 2^-wshift + offset, all in single precision.
//
// A transducer made over a stored record (nano_rom.h) reads the record's arrays where they lie; the first change
// copies them, so the record is never written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/collections/bit_fields.h"
#include "core/collections/bloom.h"
#include "core/collections/state_set.h"
#include "zarn/base/aux_table.h"
#include "zarn/base/symbol_table.h"
#include "zarn/graph/trans.h"

namespace vrn {

// The smallest w with 2^w >= n; 0 for n of 0 or 1.
constexpr uint32_t zarn_nano_width(uint64_t n) {
  uint32_t w = 0;
  while (w < 64 && (uint64_t{1} << w) < n) ++w;
  return w;
}

// How a set of weights is quantised.
struct NanoWeightScale {
  int32_t wshift = 0;
  float offset = 0;
};

// The scale for weights from `smallest` to `largest` in `wbits` bits. A weight of 0 is kept exactly; when every weight
// is above half a step, or all are equal, the offset is the smallest weight instead.
NanoWeightScale zarn_nano_weight_scale(float smallest, float largest, int32_t wbits);

// The format of the stream form that this build writes.
inline constexpr uint32_t kNanoFormat = 14;

// The widths and counts of a transducer; what the stored forms carry.
struct NanoShape {
  uint64_t states = 0;
  uint64_t arcs = 0;
  uint64_t capacity = 0;
  uint64_t finalCountField = 0;  // Carried through the stored forms, never read.
  uint32_t sbits = 0;
  uint32_t ibits = 0;
  uint32_t obits = 0;
  uint32_t wbits = 0;
  uint32_t arcbits = 0;
  int32_t wshift = 0;
  uint32_t arcOffsetBits = 0;
  uint32_t stateNBits = 0;
  uint32_t stateBits = 0;
  float offset = 0;
  uint32_t start = 0;
  uint32_t reserved = 0;
  bool sorted = false;
  bool hpacked = false;

  uint64_t arcBytes() const { return (arcbits * arcs + 7) / 8; }
  uint64_t stateBytes() const { return (uint64_t{stateBits} * states + 7) / 8; }
  uint64_t arcWordsFor(uint64_t count) const { return (arcbits * count + 31) / 32; }
  uint64_t stateWords() const { return (uint64_t{stateBits} * states + 31) / 32; }
  // A state's fields: the offset of its first arc, its arc count, then its final flag.
  uint32_t finalFlagBit() const { return arcOffsetBits + stateNBits; }
};

class nanotrans final : public zarn_trans {
 public:
  // A whole arc, read in one call.
  struct Arc {
    uint32_t input;
    uint32_t output;
    uint32_t weight;  // Quantised.
    uint32_t target;
  };

  // Empty, over the tables, with arrays zeroed for the shape's states and capacity.
  nanotrans(const NanoShape& shape, RcPtr<zarn_symtab> inputs, RcPtr<zarn_symtab> outputs);
  // Over borrowed arrays, which must outlive the transducer and hold the shape's words; the shape has been checked.
  nanotrans(const NanoShape& shape, const uint32_t* stateWords, const uint32_t* arcWords,
            std::span<const uint32_t> finals, RcPtr<zarn_symtab> inputs, RcPtr<zarn_symtab> outputs);
  // Over arrays and tables read from a stream.
  nanotrans(const NanoShape& shape, Vector<uint32_t> stateWords, Vector<uint32_t> arcWords, StateSet finals,
            Owned<AuxTable> finalsTable, RcPtr<zarn_symtab> inputs, RcPtr<zarn_symtab> outputs);
  ~nanotrans() override;

  TransKind kind() const override { return TransKind::Nano; }

  Arc arc(uint32_t id) const {
    const uint64_t at = uint64_t{id} * shape_.arcbits;
    return {zarn_bits_read(arcs_, at, shape_.ibits), zarn_bits_read(arcs_, at + shape_.ibits, shape_.obits),
            zarn_bits_read(arcs_, at + shape_.ibits + shape_.obits, shape_.wbits),
            zarn_bits_read(arcs_, at + shape_.ibits + shape_.obits + shape_.wbits, shape_.sbits)};
  }
  uint32_t firstArc(uint32_t state) const {
    return zarn_bits_read(states_, uint64_t{state} * shape_.stateBits, shape_.arcOffsetBits);
  }
  uint32_t arcCount(uint32_t state) const {
    return zarn_bits_read(states_, uint64_t{state} * shape_.stateBits + shape_.arcOffsetBits, shape_.stateNBits);
  }
  bool finalFlag(uint32_t state) const {
    return zarn_bits_read(states_, uint64_t{state} * shape_.stateBits + shape_.finalFlagBit(), 1) != 0;
  }
  float dequantise(uint32_t q) const { return static_cast<float>(q) * inverseScale_ + shape_.offset; }
  uint32_t quantise(float weight) const;

  uint32_t arcInput(uint32_t id) const override {
    return zarn_bits_read(arcs_, uint64_t{id} * shape_.arcbits, shape_.ibits);
  }
  uint32_t arcOutput(uint32_t id) const override {
    return zarn_bits_read(arcs_, uint64_t{id} * shape_.arcbits + shape_.ibits, shape_.obits);
  }
  float arcWeight(uint32_t id) const override {
    return dequantise(zarn_bits_read(arcs_, uint64_t{id} * shape_.arcbits + shape_.ibits + shape_.obits, shape_.wbits));
  }
  uint32_t arcTarget(uint32_t id) const override {
    return zarn_bits_read(arcs_, uint64_t{id} * shape_.arcbits + shape_.ibits + shape_.obits + shape_.wbits,
                          shape_.sbits);
  }
  // Arcs do not record their source: asking ends the process.
  uint32_t arcSource(uint32_t id) const override;
  void setArcWeight(uint32_t id, float weight) override;
  bool arcTargetIsFinal(uint32_t id) const override { return finalFlag(arcTarget(id)); }

  uint32_t addArc(uint32_t from, uint32_t to, const char* input, const char* output, float weight) override;
  uint32_t addArcIds(uint32_t from, uint32_t to, uint32_t input, uint32_t output, float weight) override;
  uint32_t deleteArc(uint32_t) override { return kNoSymbol; }
  uint32_t deleteState(uint32_t) override { return kNoSymbol; }
  uint32_t addSelfLoops(const char*, const char*, float) override { return 1; }

  zarn_symtab* inputSymbols() const override { return inputs_.get(); }
  zarn_symtab* outputSymbols() const override { return outputs_.get(); }

  bool isStart(uint32_t state) const override { return state == shape_.start; }
  bool isFinal(uint32_t state) const override { return state < shape_.states && finalFlag(state); }
  std::span<const uint32_t> startStates() const override { return {&shape_.start, 1}; }
  std::span<const uint32_t> finalStates() const override { return borrowed_ ? borrowedFinals_ : finals_.values(); }
  uint32_t addStart(uint32_t state) override;
  uint32_t addFinal(uint32_t state) override;
  uint32_t removeStart(uint32_t) override { return kNoSymbol; }
  uint32_t removeFinal(uint32_t state) override;
  void setFinalWeight(uint32_t state, float weight) override;
  void setFinalOutput(uint32_t state, const char* text) override;
  const char* finalOutput(uint32_t state) const override {
    return finalsTable_ ? finalsTable_->string(state) : nullptr;
  }
  float finalWeight(uint32_t state) const override { return finalsTable_ ? finalsTable_->weight(state) : 0.0F; }

  uint64_t numStates() const override { return shape_.states; }
  uint64_t numArcs() const override { return shape_.arcs; }
  uint32_t maxOutArcs() const override;
  uint32_t memorySize() const override;
  uint32_t dataSize() const override;
  std::optional<String> describe() const override;

  void sortArcs(ArcOrder order) override;
  void sortStateArcs(uint32_t state) override;
  bool isSorted() const override { return shape_.sorted; }
  std::optional<uint32_t> findLabel(uint32_t state, uint32_t label) const override;

  ArcIter arcsOut(uint32_t state) const override;

  ZarnStatus write(ByteStream& stream) const override;
  int setEmbedded(int flag) override;

  // ---- What the stored forms and the other kinds read ----
  const NanoShape& shape() const { return shape_; }
  bool borrowed() const { return borrowed_; }
  bool omitsSymbols() const { return omitSymbols_; }
  void setOmitSymbols(bool omit) { omitSymbols_ = omit; }
  const AuxTable* finalsTable() const { return finalsTable_.get(); }
  const ZarnBloom* lookahead() const { return lookahead_.get(); }
  void setLookahead(Owned<ZarnBloom> index) { lookahead_ = std::move(index); }
  std::span<const uint32_t> stateWords() const { return {states_, shape_.stateWords()}; }
  std::span<const uint32_t> arcWords() const { return {arcs_, shape_.arcWordsFor(shape_.arcs)}; }
  void setHpacked(bool value) { shape_.hpacked = value; }

  // Adds an arc at a chosen id below the capacity, so that a reader can place each state's arcs in its own run; the
  // first arc of each state must be placed first. Answers the id.
  uint32_t addArcAt(uint32_t id, uint32_t from, uint32_t to, uint32_t input, uint32_t output, float weight);

  // Whether every run of arcs lies within the arcs, and every target, label and final state within its range: what a
  // reader checks once, so that nothing read later can leave the arrays.
  bool soundContents() const;

  // Replaces either table (null keeps it), moving the arcs' ids to the new table's ids for the same texts.
  void replaceSymbols(zarn_symtab* inputs, zarn_symtab* outputs);

 private:
  void initialise();
  // A borrowed transducer copies its record before its first change.
  void own();
  void putStateField(uint32_t state, uint32_t offset, uint32_t width, uint32_t value);
  void putArc(uint32_t id, const Arc& arc);
  void sortRun(uint32_t state);
  void remapField(uint32_t fieldOffset, uint32_t& width, zarn_symtab& from, zarn_symtab& to, bool input);

  NanoShape shape_;
  float scale_ = 1;
  float inverseScale_ = 1;
  const uint32_t* states_ = nullptr;  // What is read: the own arrays, or the record's.
  const uint32_t* arcs_ = nullptr;
  Vector<uint32_t> stateStore_;
  Vector<uint32_t> arcStore_;
  StateSet finals_;
  std::span<const uint32_t> borrowedFinals_;
  Owned<AuxTable> finalsTable_;  // None over a record.
  RcPtr<zarn_symtab> inputs_;
  RcPtr<zarn_symtab> outputs_;
  Owned<ZarnBloom> lookahead_;
  bool borrowed_ = false;
  bool omitSymbols_ = false;
};

// Whether stored widths and counts can describe a transducer: widths of at most 32 bits that add up, counts that ids
// of 32 bits can number, and a start among the states.
bool zarn_nano_shape_sound(const NanoShape& shape);

// ---- Making one ----

// An empty transducer for `arcs` arcs and `states` states over both tables (which it retains), with the widths that
// their counts need; every state's first arc is arcs - 1. TooLargeForPlatform from "Nanotrans:" when the arcs' bits
// do not fit in 64 bits, or a width beyond 32 bits.
ZarnOr<RcPtr<nanotrans>> makeNano(uint64_t arcs, uint64_t states, zarn_symtab* inputs, zarn_symtab* outputs,
                                  NanoWeightScale scale, int32_t wbits, uint32_t stateNBits);
ZarnCode zarn_nano_new(uint64_t arcs, uint64_t states, zarn_symtab* inputs, zarn_symtab* outputs, NanoWeightScale scale,
                       int32_t wbits, uint32_t stateNBits, RcPtr<nanotrans>& result);

// Converts any transducer: its reachable arcs, by breadth-first walk, with weights in `wbits` bits (1 to 32). Missing
// tables are made, and a new input table is put in numeric order where it can be. Several start states are joined
// under a new one by empty arcs. BadParameters for a weight that is not finite or an empty input text, BadLouds for a
// LOUD source.
ZarnOr<RcPtr<nanotrans>> toNano(const zarn_trans& source, int32_t wbits, zarn_symtab* inputs, zarn_symtab* outputs);
ZarnCode zarn_to_nano(RcPtr<nanotrans>& result, const zarn_trans& source, int32_t wbits, zarn_symtab* inputs,
                      zarn_symtab* outputs);

// The same with 8 weight bits and new tables; none on failure.
RcPtr<nanotrans> zarn_to_nano_simple(const zarn_trans& source);

// ---- Operations for any kind that answer for nano transducers alone ----

// NotSupported from "Nanotrans:" for another kind.
ZarnStatus setNanoSymbols(zarn_trans& t, zarn_symtab* inputs, zarn_symtab* outputs);
ZarnCode zarn_nano_set_symbols(zarn_trans& t, zarn_symtab* inputs, zarn_symtab* outputs);
// The lookahead index: a filter over (output text, state) for every text that a state can emit next, through any run
// of arcs with an empty output. 1 for another kind.
uint32_t zarn_nano_build_lookahead(zarn_trans& t, uint32_t partitions);
// Whether the stored forms leave both tables out; answers the previous flag, and 0 for another kind.
int zarn_nano_omit_symbols(zarn_trans& t, int flag);
uint32_t zarn_nano_set_hpacked(zarn_trans& t);
uint32_t zarn_nano_hpacked(const zarn_trans& t);
// An arc of the state with the input label, or the state's first arc when there is none (found false).
bool zarn_nano_find_label(const nanotrans& t, uint32_t state, uint32_t label, uint32_t& arc);

// The key of (text, state) in the lookahead index: at most 124 bytes of the text, then the state in 4 bytes, the
// lowest first.
inline constexpr size_t kLookaheadKeyBytes = 128;
size_t zarn_nano_lookahead_key(std::string_view text, uint32_t state, char (&key)[kLookaheadKeyBytes]);

// Diagnostics on standard output.
void zarn_nano_print_arcs(const nanotrans& t);
void zarn_nano_dump(const nanotrans& t);

// Prints "nano transducer has totally failed." and the message, and ends the process: for broken invariants only.
[[noreturn, gnu::format(printf, 1, 2)]] void zarn_nano_fatal(const char* format, ...);

}  // namespace vrn
