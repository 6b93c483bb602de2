// A static bit vector with rank and select in near-constant time: the storage of the level-order tries of LOUD
// transducers.
//
// Bits are set one by one, then the index is built once, and the vector is read-only after that. Bit p is bit
// 63 - (p mod 64) of word p / 64, so each word holds its 64 positions most significant bit first.
//
// The index follows the Poppy layout. Lower blocks of 2048 bits each have one 64-bit entry: bits 0-31 count the ones
// before the block within its upper block (2^32 bits), and three 10-bit fields count the ones of the block's first
// three 512-bit basic blocks. Upper entries count the ones before each upper block. Select samples note, for every
// 8192nd one (and zero), the lower block that holds it; the sample arrays end with a copy of their last entry, which
// the stored form keeps. Storage runs one spare block beyond the bits asked for.
//
// Stream form, little-endian: u32 version 2, u64 words, u64 upper count and the upper entries, u64 blocks and the lower
// entries, the words (256 bytes a block), then the select1 and the select0 samples, each a u64 count and the entries.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "core/base/memory.h"
#include "core/stream/byte_stream.h"
#include "core/util/zarn_error.h"

namespace vrn {

class ZarnBitvec {
 public:
  static constexpr uint64_t kBlockBits = 2048;
  static constexpr uint64_t kBasicBits = 512;
  static constexpr uint64_t kSampleRate = 8192;
  static constexpr uint64_t kUpperBlocks = uint64_t{1} << 21;  // Lower blocks in an upper block.

  // For n bits, n at least 1: floor((n - 1) / 2048) + 2 blocks, all zero.
  explicit ZarnBitvec(uint64_t n);

  void set(uint64_t p) { words_[p / 64] |= uint64_t{1} << (63 - p % 64); }
  void clear(uint64_t p) { words_[p / 64] &= ~(uint64_t{1} << (63 - p % 64)); }
  bool get(uint64_t p) const { return ((words_[p / 64] >> (63 - p % 64)) & 1) != 0; }

  // A whole word: 0, or 0xFFFFFFFF at or beyond the capacity.
  int32_t setWord(uint64_t index, uint64_t value);
  // The word, with flag 0; beyond the capacity flag 1 and all ones.
  uint64_t getWord(uint64_t index, int32_t& flag) const;

  // Computes the index from the bits: after the last change, before any rank or select.
  void build();

  // The ones at positions 0 .. p - 1; all of them for p at or beyond the end.
  uint64_t rank1(uint64_t p) const;
  uint64_t rank0(uint64_t p) const { return std::min(p, bits()) - rank1(p); }

  // 1 + the position of the j-th one (zero); 0 for j = 0, and bits() + 1 when there are fewer than j.
  uint64_t select1(uint64_t j) const;
  uint64_t select0(uint64_t j) const;
  // select0(j) and select0(j + 1); answers the second.
  uint64_t select0Pair(uint64_t j, uint64_t& first, uint64_t& second) const {
    first = select0(j);
    second = select0(j + 1);
    return second;
  }

  uint64_t capacity() const { return words_.size(); }  // In 64-bit words.
  uint64_t blocks() const { return blocks_; }
  uint64_t bits() const { return blocks_ * kBlockBits; }
  uint64_t ones() const { return ones_; }
  uint64_t indexSize() const {
    return (blocks_ * 33 + select0_.size() + select1_.size() + upper_.size()) * sizeof(uint64_t);
  }
  static constexpr uint64_t headerSize() { return 80; }

  // kZarnOk or WriteFailed.
  ZarnStatus write(ByteStream& stream) const;
  // None for a later version, counts that do not fit one another, or data that is short. The index is always built
  // again from the bits, so a damaged one cannot lead a search outside the vector.
  static Owned<ZarnBitvec> read(ByteStream& stream);

 private:
  ZarnBitvec() = default;

  uint64_t onesBefore(uint64_t block) const { return upper_[block / kUpperBlocks] + (lower_[block] & UINT32_MAX); }
  uint64_t zerosBefore(uint64_t block) const { return block * kBlockBits - onesBefore(block); }
  // The block that holds the j-th one (or zero), from the samples.
  uint64_t findBlock(uint64_t j, const Vector<uint64_t>& samples, bool zeros) const;
  void sample(Vector<uint64_t>& samples, bool zeros, uint64_t total) const;
  void skipBasicBlocks(uint64_t block, bool zeros, uint64_t& k, uint64_t& word) const;
  // Rank and select as written, and compiled again for processors that count ones in one instruction.
  uint64_t rank1Of(uint64_t p) const;
  uint64_t select1Of(uint64_t j) const;
  uint64_t select0Of(uint64_t j) const;
  uint64_t rank1Fast(uint64_t p) const;
  uint64_t select1Fast(uint64_t j) const;
  uint64_t select0Fast(uint64_t j) const;

  uint64_t blocks_ = 0;
  uint64_t ones_ = 0;
  Vector<uint64_t> upper_;
  Vector<uint64_t> lower_;  // One spare entry.
  Vector<uint64_t> words_;
  Vector<uint64_t> select1_;
  Vector<uint64_t> select0_;
};

using zarn_bitvec = ZarnBitvec;

// Ones among the b most significant bits of a word.
constexpr uint32_t zarn_popcount_prefix(uint64_t word, uint32_t b) {
  return b == 0 ? 0 : static_cast<uint32_t>(std::popcount(word >> (64 - b)));
}

// The position, from the most significant bit and counted from 0, of the k-th one (k from 1); 0xFFFFFFFF when there
// are fewer.
uint32_t zarn_select_in_word_naive(uint64_t word, uint64_t k);

// The word at the index in lower-case hexadecimal without leading zeros, all ones beyond the capacity; answers the
// length of the text.
size_t zarn_bitvec_word_hex(char (&text)[17], const ZarnBitvec& v, uint64_t index);

}  // namespace vrn
