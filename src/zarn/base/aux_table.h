// The final weights and final output strings of a transducer's states, kept beside the transducer for the states
// that have them.
//
// Its stored form is little-endian, unlike containers: the weight count (u64), the weights (f32 each), then the
// string index and the weight index as "uhash" objects whose keys are state numbers of 4 bytes, then the table of
// the output strings in the binary form of symbol tables.
#pragma once

#include <cstdint>

#include "core/collections/byte_hash.h"
#include "core/stream/byte_stream.h"
#include "zarn/base/symbol_table.h"

namespace vrn {

class AuxTable {
 public:
  AuxTable() : strings_(zarn_symtab_new(0)) {}

  // 0 for a state without a final weight.
  float weight(uint32_t state) const;
  void setWeight(uint32_t state, float weight);

  // Null for a state without a final string; the text belongs to the table.
  const char* string(uint32_t state) const;
  void setString(uint32_t state, std::string_view text);

  uint64_t weightCount() const { return weights_.size(); }
  const SymbolTable& strings() const { return *strings_; }

  // The bytes that memory limits count.
  uint64_t memorySize() const;

  // Success, or WriteFailed.
  ZarnStatus write(ByteStream& stream) const;
  // None for data that is short or malformed, or that refers to a weight or string it does not hold.
  static Owned<AuxTable> read(ByteStream& stream);

 private:
  Vector<float> weights_;
  uhash stringIndex_;  // State to string id.
  uhash weightIndex_;  // State to index into the weights.
  RcPtr<SymbolTable> strings_;
};

using zarn_auxtab = AuxTable;

}  // namespace vrn
