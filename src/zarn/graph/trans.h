// The handle of every weighted transducer of the library, and the generic operations through which the rest of the
// system reaches one.
//
// A transducer is a set of states joined by arcs; each arc carries an input label id, an output label id (indexes into
// the transducer's two symbol tables, 0 being the empty label "ε") and a weight. Weights are costs in single precision
// that add up along a path. A final state may add a final weight and emit a final output text at the end of a path.
//
// Each kind of transducer is a class that derives from zarn_trans and answers its virtual operations in the forward
// direction. Callers never call those directly: they use the free functions below, which also apply the reversed view.
// A reversible kind may be turned around in place; the functions then trade six pairs of operations (target and source
// of an arc, start and final marks, start and final lists, marking either, unmarking either, outgoing and incoming
// walks), so that the machine reads backwards while nothing in it moves.
//
// The base answers what a kind does not support: changes do nothing and answer 0, lists are empty, the size figures
// are 0. Transducers are reference-counted; a kind's constructor hands back the only reference.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

#include "core/base/memory.h"
#include "core/base/rc.h"
#include "core/util/zarn_error.h"
#include "zarn/graph/arc_iter.h"

namespace vrn {

class ByteStream;
class SymbolTable;
using zarn_symtab = SymbolTable;

// The kinds, in the order of their names below.
enum class TransKind : uint8_t { Dynamic, Nano, Loud, Class, Composition, Determinized, Mutrans, Filemic };

// How sort_arcs orders the arcs that leave each state.
enum class ArcOrder : uint32_t {
  ById = 0,    // input label id, output label id, weight, then the later arc first
  ByText = 1,  // the same with the label texts, compared as unsigned bytes
};

// One arc as the kinds that keep arcs in an array by id hold it; the size figures reckon it at its 20 bytes.
struct ArcRecord {
  uint32_t input;
  uint32_t output;
  float weight;
  uint32_t source;
  uint32_t target;
};
inline constexpr uint64_t kArcRecordBytes = 20;
static_assert(sizeof(ArcRecord) == kArcRecordBytes);

// The room that the size figures reckon for a table that has outgrown `count` records: half as much again, so that a
// memory limit set against the figures means the same whatever the allocator does.
inline uint64_t reckonedGrowth(uint64_t count) { return static_cast<uint64_t>(static_cast<double>(count) * 1.5); }

class zarn_trans {
 public:
  using RcFamily = zarn_trans;
  static constexpr const char* kRcName = "zarn_trans";

  zarn_trans(const zarn_trans&) = delete;
  zarn_trans& operator=(const zarn_trans&) = delete;
  virtual ~zarn_trans() = default;

  virtual TransKind kind() const = 0;
  bool reversed() const { return reversed_; }

  // ---- Arcs; every id must name an arc that was added ----
  virtual const char* arcInputText(uint32_t arc) const;  // Owned by the input table.
  virtual const char* arcOutputText(uint32_t arc) const;
  virtual uint32_t arcInput(uint32_t arc) const = 0;
  virtual uint32_t arcOutput(uint32_t arc) const = 0;
  virtual float arcWeight(uint32_t arc) const = 0;
  virtual void setArcWeight(uint32_t arc, float weight);
  virtual bool arcTargetIsFinal(uint32_t arc) const;  // Of the forward target, in either view.
  virtual uint32_t arcTarget(uint32_t arc) const = 0;
  virtual uint32_t arcSource(uint32_t arc) const = 0;

  // ---- Changes; each answers the kind's code for them ----
  virtual uint32_t addArc(uint32_t from, uint32_t to, const char* input, const char* output, float weight);
  virtual uint32_t addArcIds(uint32_t from, uint32_t to, uint32_t input, uint32_t output, float weight);
  virtual uint32_t deleteArc(uint32_t arc);
  virtual uint32_t deleteState(uint32_t state);
  virtual uint32_t addSelfLoops(const char* input, const char* output, float weight);

  // ---- Tables, borrowed ----
  virtual zarn_symtab* inputSymbols() const = 0;
  virtual zarn_symtab* outputSymbols() const = 0;

  // ---- Start and final states ----
  virtual bool isStart(uint32_t state) const = 0;
  virtual bool isFinal(uint32_t state) const = 0;
  // Ascending; owned by the transducer and valid until it changes.
  virtual std::span<const uint32_t> startStates() const = 0;
  virtual std::span<const uint32_t> finalStates() const = 0;
  virtual uint32_t addStart(uint32_t state);
  virtual uint32_t addFinal(uint32_t state);
  virtual uint32_t removeStart(uint32_t state);
  virtual uint32_t removeFinal(uint32_t state);
  virtual void setFinalWeight(uint32_t state, float weight);  // Does not mark the state final.
  virtual void setFinalOutput(uint32_t state, const char* text);
  virtual const char* finalOutput(uint32_t state) const;  // Null when there is none.
  virtual float finalWeight(uint32_t state) const;        // 0 when none was set.

  // ---- Sizes ----
  virtual uint64_t numStates() const = 0;
  virtual uint64_t numArcs() const = 0;
  virtual uint32_t maxOutArcs() const;
  virtual uint32_t memorySize() const;  // Heap bytes held, by the kind's own reckoning.
  virtual uint32_t dataSize() const;
  virtual std::optional<String> describe() const;  // Statistics, for the kinds that keep any.

  // ---- Order and lookup ----
  // Turns the transducer around in place; false for a kind that cannot be.
  virtual bool reverse();
  virtual void sortArcs(ArcOrder order);
  virtual void sortStateArcs(uint32_t state);  // By ids; the sorted flag stays as it was.
  virtual bool isSorted() const;
  // An arc that leaves the state with this input label, found by bisection over arcs sorted by ids; among equal
  // labels the bisection picks one.
  virtual std::optional<uint32_t> findLabel(uint32_t state, uint32_t label) const;

  // ---- Walks; a state with nothing to walk gives an empty one ----
  virtual ArcIter arcsOut(uint32_t state) const = 0;
  virtual ArcIter arcsIn(uint32_t state) const;

  // ---- Forms ----
  // The kind's stream form, "Zarn" header included. Every write is checked.
  virtual ZarnStatus write(ByteStream& stream) const;
  // Whether an enclosing object owns part of the data; answers the previous value. Only some kinds keep the flag.
  virtual int setEmbedded(int flag);

  // Holds `owner`, such as the stored record that the transducer reads in place, for as long as the transducer lives.
  void keepAlive(RcPtr<void> owner) { owner_ = std::move(owner); }

 protected:
  zarn_trans() = default;

  // For the reversible kinds, in their reverse().
  void flipDirection() { reversed_ = !reversed_; }

 private:
  bool reversed_ = false;
  RcPtr<void> owner_;
};

using TransPtr = RcPtr<zarn_trans>;

// ---- The generic operations ----

// The kind's name: "dynamic transducer", "nano transducer" and so on.
const char* zarn_type_name(const zarn_trans& t);
const char* zarn_type_name(TransKind kind);

inline const char* zarn_arc_ilabel_text(const zarn_trans& t, uint32_t arc) { return t.arcInputText(arc); }
inline const char* zarn_arc_olabel_text(const zarn_trans& t, uint32_t arc) { return t.arcOutputText(arc); }
inline uint32_t zarn_arc_ilabel(const zarn_trans& t, uint32_t arc) { return t.arcInput(arc); }
inline uint32_t zarn_arc_olabel(const zarn_trans& t, uint32_t arc) { return t.arcOutput(arc); }
inline float zarn_arc_weight(const zarn_trans& t, uint32_t arc) { return t.arcWeight(arc); }
inline void zarn_arc_set_weight(zarn_trans& t, uint32_t arc, float weight) { t.setArcWeight(arc, weight); }
inline bool zarn_arc_next_is_final(const zarn_trans& t, uint32_t arc) { return t.arcTargetIsFinal(arc); }
inline uint32_t zarn_arc_next_state(const zarn_trans& t, uint32_t arc) {
  return t.reversed() ? t.arcSource(arc) : t.arcTarget(arc);
}
inline uint32_t zarn_arc_prev_state(const zarn_trans& t, uint32_t arc) {
  return t.reversed() ? t.arcTarget(arc) : t.arcSource(arc);
}

inline uint32_t zarn_add_arc(zarn_trans& t, uint32_t from, uint32_t to, const char* input, const char* output,
                             float weight) {
  return t.addArc(from, to, input, output, weight);
}
inline uint32_t zarn_add_arc_ids(zarn_trans& t, uint32_t from, uint32_t to, uint32_t input, uint32_t output,
                                 float weight) {
  return t.addArcIds(from, to, input, output, weight);
}
// These answer 0 whatever the kind did.
inline uint32_t zarn_delete_arc(zarn_trans& t, uint32_t arc) {
  t.deleteArc(arc);
  return 0;
}
inline uint32_t zarn_delete_state(zarn_trans& t, uint32_t state) {
  t.deleteState(state);
  return 0;
}
inline uint32_t zarn_add_self_loops(zarn_trans& t, const char* input, const char* output, float weight) {
  return t.addSelfLoops(input, output, weight);
}

inline zarn_symtab* zarn_input_symbols(const zarn_trans& t) { return t.inputSymbols(); }
inline zarn_symtab* zarn_output_symbols(const zarn_trans& t) { return t.outputSymbols(); }

inline bool zarn_is_start(const zarn_trans& t, uint32_t state) {
  return t.reversed() ? t.isFinal(state) : t.isStart(state);
}
inline bool zarn_is_final(const zarn_trans& t, uint32_t state) {
  return t.reversed() ? t.isStart(state) : t.isFinal(state);
}
inline std::span<const uint32_t> zarn_start_states(const zarn_trans& t) {
  return t.reversed() ? t.finalStates() : t.startStates();
}
inline std::span<const uint32_t> zarn_final_states(const zarn_trans& t) {
  return t.reversed() ? t.startStates() : t.finalStates();
}
inline uint32_t zarn_add_start(zarn_trans& t, uint32_t state) {
  return t.reversed() ? t.addFinal(state) : t.addStart(state);
}
inline uint32_t zarn_add_final(zarn_trans& t, uint32_t state) {
  return t.reversed() ? t.addStart(state) : t.addFinal(state);
}
inline uint32_t zarn_remove_start(zarn_trans& t, uint32_t state) {
  return t.reversed() ? t.removeFinal(state) : t.removeStart(state);
}
inline uint32_t zarn_remove_final(zarn_trans& t, uint32_t state) {
  return t.reversed() ? t.removeStart(state) : t.removeFinal(state);
}
inline void zarn_set_final_weight(zarn_trans& t, uint32_t state, float weight) { t.setFinalWeight(state, weight); }
inline void zarn_set_final_output(zarn_trans& t, uint32_t state, const char* text) { t.setFinalOutput(state, text); }
inline const char* zarn_final_output(const zarn_trans& t, uint32_t state) { return t.finalOutput(state); }
inline float zarn_final_weight(const zarn_trans& t, uint32_t state) { return t.finalWeight(state); }

inline uint64_t zarn_num_states(const zarn_trans& t) { return t.numStates(); }
inline uint64_t zarn_num_arcs(const zarn_trans& t) { return t.numArcs(); }
inline uint32_t zarn_max_out_arcs(const zarn_trans& t) { return t.maxOutArcs(); }
inline uint32_t zarn_memory_size(const zarn_trans& t) { return t.memorySize(); }
// The sum of a kind's parts as its memory size: past what 32 bits count, the largest count stands for it, so that a
// limit on the size still fires.
inline uint32_t zarnSizeSum(std::initializer_list<uint64_t> parts) {
  uint64_t total = 0;
  for (const uint64_t part : parts) total = part > UINT64_MAX - total ? UINT64_MAX : total + part;
  return total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}
inline uint32_t zarn_data_size(const zarn_trans& t) { return t.dataSize(); }
inline std::optional<String> zarn_describe(const zarn_trans& t) { return t.describe(); }

// Adds one reference and answers the new count. zarn_release of null does nothing.
uint32_t zarn_retain(zarn_trans& t);
void zarn_release(zarn_trans* t);

// 1 when turned round, 0 for a kind that cannot be. Twice gives back the first view.
inline uint32_t zarn_reverse(zarn_trans& t) { return t.reverse() ? 1 : 0; }
inline zarn_trans& zarn_sort_arcs(zarn_trans& t) {
  t.sortArcs(ArcOrder::ById);
  return t;
}
inline zarn_trans& zarn_sort_arcs_text(zarn_trans& t) {
  t.sortArcs(ArcOrder::ByText);
  return t;
}
inline void zarn_sort_state_arcs(zarn_trans& t, uint32_t state) { t.sortStateArcs(state); }
inline bool zarn_is_sorted(const zarn_trans& t) { return t.isSorted(); }
inline std::optional<uint32_t> zarn_find_label(const zarn_trans& t, uint32_t state, uint32_t label) {
  return t.findLabel(state, label);
}

inline ArcIter zarn_arcs_out(const zarn_trans& t, uint32_t state) {
  return t.reversed() ? t.arcsIn(state) : t.arcsOut(state);
}
inline ArcIter zarn_arcs_in(const zarn_trans& t, uint32_t state) {
  return t.reversed() ? t.arcsOut(state) : t.arcsIn(state);
}

// Holds the stream for the duration of the write.
ZarnStatus writeTrans(const zarn_trans& t, ByteStream& stream);
ZarnCode zarn_write(const zarn_trans& t, ByteStream& stream);
inline int zarn_set_embedded(zarn_trans& t, int flag) { return t.setEmbedded(flag); }

}  // namespace vrn
