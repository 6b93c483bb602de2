// Queries of an opened model: word indices, scores and sentence starts.
//
// An entry of a layer holds, from its first bit: the word index, the values (unquantised: the probability without
// its sign, then the backoff as a float; quantised: the backoff bin, then the probability bin), then the start of its
// range in the next layer. An entry's range ends where the next entry's begins. Ranges that the file gives are
// checked against the layer they point into, and a broken one is empty.

#include <algorithm>
#include <bit>
#include <cstring>

#include "stt/lm/little_endian.h"
#include "stt/lm/lmq_model.h"
#include "stt/lm/murmur_hash.h"

namespace vrn {

namespace {

constexpr uint32_t kNegativeZero = 0x80000000u;
constexpr size_t kUnigramRecord = 16;

float loadFloat(const uint8_t* bytes) { return std::bit_cast<float>(loadU32Le(bytes)); }

uint64_t readField(const uint8_t* bits, uint64_t address, uint32_t width) {
  const uint64_t word = loadU64Le(bits + address / 8) >> (address % 8);
  return width == 64 ? word : word & ((uint64_t{1} << width) - 1);
}

struct Range {
  uint64_t begin = 0;
  uint64_t end = 0;
  bool empty() const { return begin >= end; }
};

// Ranges that run backwards or past the layer they index hold nothing.
Range checked(Range range, uint64_t entries) {
  return range.begin <= range.end && range.end <= entries ? range : Range{};
}

uint64_t entryPointer(const LmqLayer& layer, uint64_t entry, uint64_t address) {
  const uint64_t low = readField(layer.bits, address, layer.pointerBits);
  if (layer.offsets == nullptr) return low;
  // The high part is the number of offsets not above the entry, less one.
  uint64_t lo = 0;
  uint64_t hi = layer.offsetCount;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (loadU64Le(layer.offsets + 8 * mid) > entry) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return ((lo - 1) << layer.pointerBits) | low;
}

Range nextRange(const LmqLayer& layer, uint64_t entry) {
  const uint64_t valueEnd = layer.wordBits + layer.probabilityBits + layer.backoffBits;
  const uint64_t begin = entryPointer(layer, entry, entry * layer.entryBits + valueEnd);
  const uint64_t end = entryPointer(layer, entry + 1, (entry + 1) * layer.entryBits + valueEnd);
  return checked({begin, end}, layer.next->entries);
}

float probabilityOf(const LmqLayer& layer, uint64_t entry) {
  const uint64_t address = entry * layer.entryBits + layer.wordBits;
  if (layer.probabilityTable != nullptr) {
    const uint64_t bin = readField(layer.bits, address + layer.backoffBits, layer.probabilityBits);
    return loadFloat(layer.probabilityTable + 4 * bin);
  }
  return std::bit_cast<float>(static_cast<uint32_t>(readField(layer.bits, address, 31)) | kNegativeZero);
}

// The backoff's bits, so that -0.0 ("no extension") stays apart from 0.0.
uint32_t backoffBitsOf(const LmqLayer& layer, uint64_t entry) {
  const uint64_t address = entry * layer.entryBits + layer.wordBits;
  if (layer.backoffTable != nullptr) {
    const uint64_t bin = readField(layer.bits, address, layer.backoffBits);
    return std::bit_cast<uint32_t>(loadFloat(layer.backoffTable + 4 * bin));
  }
  return static_cast<uint32_t>(readField(layer.bits, address + 31, 32));
}

// Interpolation search for a word among the entries of a range, whose word indices ascend.
bool findWord(const LmqLayer& layer, Range range, uint64_t vocabularySize, uint64_t word, uint64_t& found) {
  if (range.empty()) return false;
  uint64_t before = range.begin - 1;
  uint64_t beforeValue = 0;
  uint64_t after = range.end;
  uint64_t afterValue = vocabularySize;
  while (after - before > 1) {
    // beforeValue < word < afterValue, so the pivot lies strictly between before and after.
    const unsigned __int128 spread = static_cast<unsigned __int128>(after - before - 1) * (word - beforeValue);
    const uint64_t pivot = before + 1 + static_cast<uint64_t>(spread / (afterValue - beforeValue + 1));
    const uint64_t value = readField(layer.bits, pivot * layer.entryBits, layer.wordBits);
    if (value < word) {
      before = pivot;
      beforeValue = value;
    } else if (value > word) {
      after = pivot;
      afterValue = value;
    } else {
      found = pivot;
      return true;
    }
  }
  return false;
}

struct Unigram {
  float probability;
  uint32_t backoff;
  Range range;
};

Unigram unigram(const LmqModel& model, uint32_t word) {
  const uint8_t* record = model.unigrams + kUnigramRecord * word;
  Unigram result{
      loadFloat(record), loadU32Le(record + 4), {loadU64Le(record + 8), loadU64Le(record + kUnigramRecord + 8)}};
  result.range = checked(result.range, model.layers[0].entries);
  return result;
}

}  // namespace

uint32_t lmqWordIndex(const LmqModel& model, std::string_view text) {
  const uint64_t hash = murmurHash64A(text);
  if (hash == model.unknownId || model.vocabularyIdCount == 0) return 0;
  auto id = [&](uint64_t i) { return loadU64Le(model.vocabularyIds + 8 * i); };
  uint64_t lo = 0;
  uint64_t hi = model.vocabularyIdCount - 1;
  for (uint64_t low = id(lo), high = id(hi); low != high; low = id(lo), high = id(hi)) {
    if (hash <= low || hash > high) break;
    const double share =
        static_cast<double>(hash - low) * static_cast<double>(hi - lo) / static_cast<double>(high - low);
    const uint64_t pivot = std::min(hi, lo + static_cast<uint64_t>(share));
    const uint64_t value = id(pivot);
    if (value < hash) {
      lo = pivot + 1;
    } else if (value > hash) {
      hi = pivot - 1;
    } else {
      return static_cast<uint32_t>(pivot + 1);
    }
  }
  return id(lo) == hash ? static_cast<uint32_t>(lo + 1) : 0;
}

void lmqBeginState(const LmqModel& model, LmqState& state) {
  state = LmqState{};
  state.words[0] = model.beginIndex;
  state.backoffs[0] = std::bit_cast<float>(unigram(model, model.beginIndex).backoff);
  state.length = 1;
}

float lmqScore(const LmqModel& model, const LmqState& in, uint32_t word, LmqState& out, int* matchedLength) {
  const uint64_t vocabularySize = model.counts[0];
  if (word >= vocabularySize) word = 0;
  const Unigram first = unigram(model, word);
  out.words[0] = word;
  out.backoffs[0] = std::bit_cast<float>(first.backoff);
  out.length = first.backoff != kNegativeZero ? 1 : 0;
  float probability = first.probability;
  int matched = 1;
  Range range = first.range;
  bool independent = range.empty();

  for (int k = 0; k < in.length && !independent; ++k) {
    const uint32_t context = in.words[k];
    const LmqLayer& layer = model.layers[k];
    uint64_t entry = 0;
    if (k + 2 == model.order) {
      independent = true;
      if (findWord(layer, range, vocabularySize, context, entry)) {
        probability = probabilityOf(layer, entry);
        matched = model.order;
      }
      break;
    }
    const bool found = findWord(layer, range, vocabularySize, context, entry);
    if (found) range = nextRange(layer, entry);
    if (!found || range.empty()) independent = true;
    if (!found) break;
    const uint32_t backoff = backoffBitsOf(layer, entry);
    out.backoffs[k + 1] = std::bit_cast<float>(backoff);
    probability = probabilityOf(layer, entry);
    matched = k + 2;
    if (backoff != kNegativeZero) out.length = k + 2;
  }

  if (in.length > 0) {
    for (int j = 1; j < out.length; ++j) out.words[j] = in.words[j - 1];
  }
  for (int j = matched - 1; j < in.length; ++j) probability += in.backoffs[j];
  if (matchedLength != nullptr) *matchedLength = matched;
  return probability;
}

int lmqStateCompare(const LmqState& a, const LmqState& b) {
  if (a.length != b.length) return a.length < b.length ? -1 : 1;
  return std::memcmp(a.words, b.words, sizeof a.words[0] * static_cast<size_t>(std::max(a.length, 0)));
}

}  // namespace vrn
