// A reader of n-gram back-off language models in the binary trie format, read in place.
//
// A model is a byte block: a fixed header with the n-gram counts, the sorted hashes of the words, optional
// quantisation tables, the unigram records, one bit-packed layer per higher order and an optional listing of the
// words. Opening checks the header and sizes every section from the counts; it does not scan the n-gram data, so it
// costs the same for any model size. Queries then read the layers through bounds that opening established.
//
// Operations return the codes below and keep the first failure's text in the handle as "lmq<Operation>(): <text>".
// Scores are log10 probabilities.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/base/function_ref.h"
#include "core/base/memory.h"

namespace vrn {

inline constexpr int LMQ_MAX_ORDER = 20;

enum LmqCode : int {
  kLmqOk = 0,
  kLmqFailed = 1,
  kLmqNullHandle = 2,
  kLmqFormat = 3,
  kLmqSearch = 4,
  kLmqType = 5,
  kLmqTruncated = 6,
  kLmqOrder = 7,
  kLmqQuantVersion = 8,
  kLmqCompressionVersion = 9,
};

// The text of a code, or null beyond the table.
const char* lmqCodeText(int code);

// A context: the most recent words first, with the log10 backoff of each context n-gram.
struct LmqState {
  uint32_t words[LMQ_MAX_ORDER - 1];
  float backoffs[LMQ_MAX_ORDER - 1];
  int32_t length;
};

struct LmqInfo {
  uint64_t counts[LMQ_MAX_ORDER];
  const char* typeName;
  uint32_t hasVocabulary;
  uint32_t probabilityBits;
  uint32_t backoffBits;
  uint32_t compressionBits;
  uint32_t order;
};

// One bit-packed layer of n-grams of one order.
struct LmqLayer {
  const uint8_t* bits = nullptr;     // The bit array; 8 spare bytes follow its last entry.
  const uint8_t* offsets = nullptr;  // With pointer compression: the high parts of the range starts.
  uint64_t offsetCount = 0;
  uint64_t entries = 0;  // Real entries; a layer with a next layer has one more, which ends the last range.
  uint32_t wordBits = 0;
  uint32_t entryBits = 0;
  uint32_t probabilityBits = 0;               // 31 without quantisation: the float without its sign.
  uint32_t backoffBits = 0;                   // 32 without quantisation; 0 for the highest order.
  uint32_t pointerBits = 0;                   // Bits of a range start held in the entry.
  const uint8_t* probabilityTable = nullptr;  // Quantisation bins, or null.
  const uint8_t* backoffTable = nullptr;
  const LmqLayer* next = nullptr;
};

struct LmqModel {
  std::span<const uint8_t> bytes;
  Vector<uint8_t> ownedBytes;  // Set when the reader loaded the file itself.

  const uint8_t* vocabularyIds = nullptr;
  uint64_t vocabularyIdCount = 0;
  const uint8_t* unigrams = nullptr;
  LmqLayer layers[LMQ_MAX_ORDER - 1];  // Orders 2 to N.
  const char* listing = nullptr;       // The words, or null.
  size_t listingSize = 0;

  uint8_t parameters[20] = {};  // Order, probing multiplier, type, has-vocabulary flag, search version.
  uint64_t counts[LMQ_MAX_ORDER] = {};
  uint64_t unknownId = 0;
  uint32_t beginIndex = 0;
  int32_t order = 0;
  int32_t compressionBits = 0;
  uint32_t probabilityBits = 31;
  uint32_t backoffBits = 32;

  int32_t code = kLmqOk;
  String message;
  const char* operation = "";
};

// Opens a model over the caller's bytes, which must outlive the handle unchanged. The handle comes back also when
// opening fails; its code says why.
Owned<LmqModel> lmqAllocModel(std::span<const uint8_t> bytes);
// Reads a whole file, then opens it as above.
Owned<LmqModel> lmqLoadModel(const char* path);
inline void lmqRelease(Owned<LmqModel>) {}

int lmqRC(const LmqModel* model);
const char* lmqErrorText(const LmqModel* model);
void lmqClearError(LmqModel* model);

// The index of a word: 0 for "<unk>" and for every word that the model lacks.
uint32_t lmqWordIndex(const LmqModel& model, std::string_view word);
void lmqBeginState(const LmqModel& model, LmqState& state);
// The score of `word` after `in`, and the context after it in `out` (not the same object as `in`). The model must
// have opened without error. `matched`, when given, receives the length of the n-gram that gave the probability.
float lmqScore(const LmqModel& model, const LmqState& in, uint32_t word, LmqState& out, int* matched = nullptr);
int lmqStateCompare(const LmqState& a, const LmqState& b);

// Visits the listing in order until the visitor returns false.
int lmqVocab(LmqModel* model, FunctionRef<bool(uint32_t index, std::string_view word)> visit);
LmqInfo lmqInfo(const LmqModel& model);

}  // namespace vrn
