// Input labels with more than one output, and a copy of a transducer in which each of their arcs is told apart.
//
// A grammar in which one input label leads to several outputs cannot be determinized as it is. Each arc of such a
// label is split in two: the first half reads the label and emits nothing, the second reads a symbol of its own,
// "εd" and a number, and emits the output. A search reads those symbols as empty, so the paths stay the same, while
// the two halves make the machine determinizable.
#pragma once

#include <cstdint>

#include "core/base/memory.h"
#include "core/collections/byte_hash.h"
#include "zarn/graph/trans.h"

namespace vrn {

class ByteStream;

class zarn_ambiguity {
 public:
  // Records every (input text, output text) pair of the arcs that t's start states reach.
  explicit zarn_ambiguity(const zarn_trans& t);

  // The most distinct outputs that one input label has.
  uint64_t largestOutputCount() const { return largest_; }
  bool ambiguous() const { return largest_ > 1; }

  // Calls fn(input, outputs) for every input label, in the map's order; `outputs` lists the set's keys in its order.
  template <typename Fn>
  void forEachInput(Fn&& fn) const {
    inputs_.forEach([&](const zarn_strmap::Entry& entry) { fn(entry.key(), outputs_[entry.value - 1]); });
  }
  bool isAmbiguous(std::string_view input) const;

  // t retained when no label is ambiguous; otherwise a new dynamic transducer over new tables, which the record also
  // keeps. Final weights and final outputs are copied.
  TransPtr disambiguate(zarn_trans& t);
  const TransPtr& disambiguated() const { return disambiguated_; }

 private:
  zarn_strmap inputs_;     // Input text to its set's index, plus one.
  Vector<uhash> outputs_;  // Only the keys matter.
  uint64_t largest_ = 0;
  TransPtr disambiguated_;
};

inline Owned<zarn_ambiguity> zarn_ambiguity_new(const zarn_trans& t) { return makeOwned<zarn_ambiguity>(t); }
inline bool zarn_is_ambiguous(const zarn_ambiguity& record) { return record.ambiguous(); }
inline TransPtr zarn_disambiguate(zarn_ambiguity& record, zarn_trans& t) { return record.disambiguate(t); }
// The transducer that the record keeps stays with whoever holds a reference to it.
inline void zarn_ambiguity_free(Owned<zarn_ambiguity> record) { record.reset(); }

// "Ambiguity report:", then for every ambiguous input an empty line and one line "input:output" per output. False when
// a write fell short.
bool zarn_ambiguity_report(const zarn_ambiguity& record, ByteStream& stream);

}  // namespace vrn
