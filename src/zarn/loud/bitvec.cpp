/*
 * Answers rank and select over a bit vector kept in 64-bit words, where position 0 is a word's
 * most significant bit. build derives two levels of cumulative counts and a set of sampled block
 * numbers from the words. A rank adds those counts to a few popcounts; a select goes from a sample
 * to a block by binary search, then to a basic block, a word and a bit. setWord changes a word and
 * nothing else, so build must run after the last change and before a query, while read calls build
 * itself.
 */
#include "zarn/loud/bitvec.h"

#include <algorithm>
#include <bit>

#include "core/base/format.h"
#include "core/platform/cpu.h"
#include "zarn/base/stream_io.h"

namespace vrn {
namespace {

// write stores this version; read also accepts 1 and takes it through the same steps.
constexpr uint32_t kVersion = 2;
constexpr uint64_t kWordsPerBlock = ZarnBitvec::kBlockBits / 64;
constexpr uint64_t kWordsPerBasic = ZarnBitvec::kBasicBits / 64;
// Bounds a stored block count before it is multiplied into a number of words.
constexpr uint64_t kMostBlocks = uint64_t{1} << 40;

// Read once, before main: the searches over a language model rank and select at every word.
const bool kHasPopcount = cpuHasPopcount();

// Rounds up, so a last group that is only partly filled still has its entry: kUpperBlocks blocks
// need 1, and one block more needs 2.
uint64_t upperCount(uint64_t blocks) { return (blocks + ZarnBitvec::kUpperBlocks - 1) / ZarnBitvec::kUpperBlocks; }

// 1 + the position, from the most significant bit, of the k-th one of a word that has at least k.
[[gnu::always_inline]] inline uint64_t selectInWord(uint64_t word, uint64_t k) {
  uint64_t position = 0;
  for (uint32_t width = 32; width >= 1; width /= 2) {
    // Halves the window each time, passing the upper half when it holds fewer than k ones. For a
    // word that starts 0101 and k = 2, nothing is passed down to width 4; width 2 sees "01", so k
    // becomes 1 and position 2; width 1 sees 0, so position becomes 3, and the answer is 4.
    const auto high = static_cast<uint64_t>(std::popcount(word >> (64 - width)));
    if (high < k) {
      k -= high;
      position += width;
      word <<= width;
    }
  }
  return position + 1;
}

bool readArray(ByteStream& stream, uint64_t count, Vector<uint64_t>& values) {
  String bytes;
  // The limit keeps count * 8 from wrapping. The values are allocated only after the bytes have
  // been read, so a count beyond what the stream holds fails first.
  if (count > (UINT64_MAX / 8) || !zarn_io::readBytes(stream, count * 8, bytes)) return false;
  values.assign(count, 0);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t value = 0;
    // The bytes are least significant first, so they are taken from the last to the first: 01 02
    // and six zeros give 0x0201.
    for (int b = 7; b >= 0; --b) value = value << 8 | static_cast<uint8_t>(bytes[8 * i + b]);
    values[i] = value;
  }
  return true;
}

}  // namespace

uint32_t zarn_select_in_word_naive(uint64_t word, uint64_t k) {
  for (uint32_t position = 0; position < 64; ++position) {
    // Unlike selectInWord, this gives the position counted from 0. With k = 0 the decrement wraps
    // and never comes to 0 within the word, so the answer is 0xFFFFFFFF.
    if (((word >> (63 - position)) & 1) != 0 && --k == 0) return position;
  }
  return 0xFFFFFFFF;
}

size_t zarn_bitvec_word_hex(char (&text)[17], const ZarnBitvec& v, uint64_t index) {
  int32_t flag = 0;
  // The flag is ignored: an index past the end prints as sixteen f's, which with the terminator
  // just fill the buffer. Leading zeros are not printed.
  return formatInto(text, "%" PRIx64, v.getWord(index, flag));
}

// One block more than n bits need is kept, so even n = 1 gives two blocks; read likewise refuses
// fewer than two.
ZarnBitvec::ZarnBitvec(uint64_t n) : blocks_((n - 1) / kBlockBits + 2) {
  upper_.assign((blocks_ - 2 + kUpperBlocks + 1) / kUpperBlocks, 0);
  lower_.assign(blocks_ + 1, 0);
  words_.assign(blocks_ * kWordsPerBlock, 0);
}

int32_t ZarnBitvec::setWord(uint64_t index, uint64_t value) {
  if (index >= words_.size()) return static_cast<int32_t>(0xFFFFFFFF);
  words_[index] = value;
  return 0;
}

uint64_t ZarnBitvec::getWord(uint64_t index, int32_t& flag) const {
  flag = index >= words_.size() ? 1 : 0;
  return flag != 0 ? UINT64_MAX : words_[index];
}

void ZarnBitvec::build() {
  upper_.assign(std::max(upper_.size(), upperCount(blocks_)), 0);
  lower_.assign(blocks_ + 1, 0);
  uint64_t cumulative = 0;
  uint64_t total = 0;
  for (uint64_t block = 0; block < blocks_; ++block) {
    if (block % kUpperBlocks == 0) {
      // The low half of a lower entry counts ones from the start of its group only, so that it
      // fits 32 bits; the upper entry holds all the ones before the group.
      cumulative = 0;
      upper_[block / kUpperBlocks] = total;
    }
    uint64_t entry = cumulative;
    uint64_t blockOnes = 0;
    for (uint64_t basic = 0; basic < 4; ++basic) {
      uint64_t count = 0;
      for (uint64_t w = 0; w < kWordsPerBasic; ++w) {
        count += static_cast<uint64_t>(std::popcount(words_[block * kWordsPerBlock + basic * kWordsPerBasic + w]));
      }
      // Three ten-bit counts lie at bits 32, 42 and 52. The fourth is left out because nothing
      // needs it: a position in the last basic block has just the first three before it.
      if (basic < 3) entry |= count << (32 + 10 * basic);
      blockOnes += count;
    }
    lower_[block] = entry;
    cumulative += blockOnes;
    total += blockOnes;
  }
  for (uint64_t u = upperCount(blocks_); u < upper_.size(); ++u) upper_[u] = total;
  ones_ = total;
  // Sampling looks up the counts before each block, so both levels have to be complete by now.
  sample(select1_, false, ones_);
  // Zeros are counted over all positions but the last.
  const uint64_t last = get(bits() - 1) ? 1 : 0;
  sample(select0_, true, bits() - 1 - (ones_ - last));
}

void ZarnBitvec::sample(Vector<uint64_t>& samples, bool zeros, uint64_t total) const {
  samples.assign(total / kSampleRate + 2, 0);
  uint64_t block = 0;
  // Entry j is the block that holds one (or zero) number kSampleRate * j + 1. The numbers sought
  // only grow, so `block` never moves back and a single pass serves all entries. When no such bit
  // exists, it stops at the last block.
  for (uint64_t j = 0; j <= total / kSampleRate; ++j) {
    const uint64_t wanted = kSampleRate * j + 1;
    while (block + 1 < blocks_ && (zeros ? zerosBefore(block + 1) : onesBefore(block + 1)) < wanted) ++block;
    samples[j] = block;
  }
  samples.back() = samples[samples.size() - 2];
}

[[gnu::always_inline]] inline uint64_t ZarnBitvec::rank1Of(uint64_t p) const {
  // Past the end the answer is the total, which also keeps the lookups below within their arrays.
  if (p >= bits()) return ones_;
  const uint64_t block = p / kBlockBits;
  uint64_t count = onesBefore(block);
  const uint64_t basic = (p % kBlockBits) / kBasicBits;
  for (uint64_t b = 0; b < basic; ++b) count += (lower_[block] >> (32 + 10 * b)) & 0x3FF;
  const uint64_t word = p / 64;
  for (uint64_t w = block * kWordsPerBlock + basic * kWordsPerBasic; w < word; ++w) {
    count += static_cast<uint64_t>(std::popcount(words_[w]));
  }
  return count + zarn_popcount_prefix(words_[word], static_cast<uint32_t>(p % 64));
}

uint64_t ZarnBitvec::findBlock(uint64_t j, const Vector<uint64_t>& samples, bool zeros) const {
  // Bit j lies between the samples on either side of it: numbers 1 to kSampleRate use sample 0,
  // and kSampleRate + 1 is the first to use sample 1.
  const uint64_t k = (j - 1) / kSampleRate;
  uint64_t lo = samples[k];
  // The last sample is a copy of the one before; past it the one sought may lie in any later block.
  uint64_t hi = k + 2 >= samples.size() ? blocks_ - 1 : samples[k + 1];
  while (lo < hi) {
    // Rounded up, because `lo` may be set to `mid`: with lo = 4 and hi = 5, rounding down would
    // give 4 again and never end. The search keeps fewer than j bits before `lo`, and ends at the
    // last block for which that holds.
    const uint64_t mid = lo + (hi - lo + 1) / 2;
    if ((zeros ? zerosBefore(mid) : onesBefore(mid)) < j) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

// Passes the basic blocks of a block that hold fewer than k ones (or zeros), by their stored counts.
void ZarnBitvec::skipBasicBlocks(uint64_t block, bool zeros, uint64_t& k, uint64_t& word) const {
  // Three counts are enough: when all are passed, the bit must lie in the fourth basic block. `k`
  // and `word` move together, so the caller goes on from there with what is left of k.
  for (uint64_t basic = 0; basic < 3; ++basic) {
    const uint64_t ones = (lower_[block] >> (32 + 10 * basic)) & 0x3FF;
    const uint64_t count = zeros ? kBasicBits - ones : ones;
    if (k <= count) return;
    k -= count;
    word += kWordsPerBasic;
  }
}

[[gnu::always_inline]] inline uint64_t ZarnBitvec::select1Of(uint64_t j) const {
  // The answer is 1 + the position, which leaves 0 free for j = 0; bits() + 1 says that there are
  // not that many ones.
  if (j == 0) return 0;
  if (j > ones_) return bits() + 1;
  const uint64_t block = findBlock(j, select1_, false);
  uint64_t k = j - onesBefore(block);
  uint64_t w = block * kWordsPerBlock;
  skipBasicBlocks(block, false, k, w);
  // The loop has no bound of its own. It ends because j is at most ones_ and the counts agree with
  // the words, so the block found does hold the bit.
  for (;; ++w) {
    const auto count = static_cast<uint64_t>(std::popcount(words_[w]));
    if (k <= count) return w * 64 + selectInWord(words_[w], k);
    k -= count;
  }
}

[[gnu::always_inline]] inline uint64_t ZarnBitvec::select0Of(uint64_t j) const {
  if (j == 0) return 0;
  if (j > bits() - ones_) return bits() + 1;
  const uint64_t block = findBlock(j, select0_, true);
  uint64_t k = j - zerosBefore(block);
  uint64_t w = block * kWordsPerBlock;
  skipBasicBlocks(block, true, k, w);
  for (;; ++w) {
    // Inverting the word turns its zeros into ones, so the same count and the same search serve
    // both kinds.
    const uint64_t inverted = ~words_[w];
    const auto count = static_cast<uint64_t>(std::popcount(inverted));
    if (k <= count) return w * 64 + selectInWord(inverted, k);
    k -= count;
  }
}

#if VRN_X86
// The shared bodies are forced inline so that they are compiled here for the popcount instruction;
// as separate calls they would keep the baseline code.
VRN_TARGET_POPCNT uint64_t ZarnBitvec::rank1Fast(uint64_t p) const { return rank1Of(p); }
VRN_TARGET_POPCNT uint64_t ZarnBitvec::select1Fast(uint64_t j) const { return select1Of(j); }
VRN_TARGET_POPCNT uint64_t ZarnBitvec::select0Fast(uint64_t j) const { return select0Of(j); }
#else
uint64_t ZarnBitvec::rank1Fast(uint64_t p) const { return rank1Of(p); }
uint64_t ZarnBitvec::select1Fast(uint64_t j) const { return select1Of(j); }
uint64_t ZarnBitvec::select0Fast(uint64_t j) const { return select0Of(j); }
#endif

uint64_t ZarnBitvec::rank1(uint64_t p) const { return kHasPopcount ? rank1Fast(p) : rank1Of(p); }
uint64_t ZarnBitvec::select1(uint64_t j) const { return kHasPopcount ? select1Fast(j) : select1Of(j); }
uint64_t ZarnBitvec::select0(uint64_t j) const { return kHasPopcount ? select0Fast(j) : select0Of(j); }

ZarnStatus ZarnBitvec::write(ByteStream& stream) const {
  zarn_io::Writer out(stream);
  out.putU32(kVersion);
  out.putU64(words_.size());
  out.putU64(upper_.size());
  for (const uint64_t value : upper_) out.putU64(value);
  out.putU64(blocks_);
  // lower_ has one entry more than there are blocks; that one is not written, and build makes it
  // again after a read.
  for (uint64_t block = 0; block < blocks_; ++block) out.putU64(lower_[block]);
  for (const uint64_t word : words_) out.putU64(word);
  for (const Vector<uint64_t>* samples : {&select1_, &select0_}) {
    out.putU64(samples->size());
    for (const uint64_t value : *samples) out.putU64(value);
  }
  return out.finish();
}

Owned<ZarnBitvec> ZarnBitvec::read(ByteStream& stream) {
  uint32_t version = 0;
  uint64_t capacity = 0;
  uint64_t count = 0;
  Owned<ZarnBitvec> v(new (heapMalloc(sizeof(ZarnBitvec))) ZarnBitvec());
  // The tests run in the order of the stream's fields, as write puts them, and stop at the first
  // failure.
  if (!zarn_io::readU32(stream, version) || version < 1 || version > kVersion || !zarn_io::readU64(stream, capacity) ||
      !zarn_io::readU64(stream, count) || !readArray(stream, count, v->upper_) ||
      !zarn_io::readU64(stream, v->blocks_)) {
    return nullptr;
  }
  const uint64_t blocks = v->blocks_;
  // The limits on `blocks` come before its product with kWordsPerBlock, and the sizes must agree
  // before the larger arrays are read.
  if (blocks < 2 || blocks > kMostBlocks || capacity != blocks * kWordsPerBlock || count != upperCount(blocks) ||
      !readArray(stream, blocks, v->lower_) || !readArray(stream, capacity, v->words_)) {
    return nullptr;
  }
  for (Vector<uint64_t>* samples : {&v->select1_, &v->select0_}) {
    if (!zarn_io::readU64(stream, count) || !readArray(stream, count, *samples)) return nullptr;
  }
  // The stored counts and samples are read to pass over them in the stream; build computes them
  // afresh from the words, and ones_ too, which is not stored.
  v->build();
  return v;
}

}  // namespace vrn
