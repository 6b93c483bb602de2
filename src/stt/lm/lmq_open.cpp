// Opening a model: the header checks and the location of every section.
//
// Every section is sized from the counts in 64 bits, with overflow checks, before it is placed; a section that runs
// past the end of the bytes makes the model truncated. Nothing is scanned, so opening costs O(order).

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/base/arithmetic.h"
#include "core/base/format.h"
#include "stt/lm/little_endian.h"
#include "stt/lm/lmq_model.h"
#include "stt/lm/murmur_hash.h"

namespace vrn {

namespace {

constexpr char kReferenceHeader[88] =
    "mmap lm http://kheafield.com/code format version 5\n"
    "\0\0\0\0\0"
    "\x00\x00\x00\x00"               // 0.0f
    "\x00\x00\x80\x3f"               // 1.0f
    "\x00\x00\x00\xbf"               // -0.5f
    "\x01\x00\x00\x00"               // 1
    "\xff\xff\xff\xff"               // 0xffffffff
    "\x00\x00\x00\x00"               // zero fill
    "\x01\x00\x00\x00\x00\x00\x00";  // u64 1; the final zero byte is the literal's terminator.

constexpr size_t kParameterOffset = 88;
// Where the fields of the parameters are.
constexpr size_t kOrderField = 0;
constexpr size_t kTypeField = 8;
constexpr size_t kHasVocabularyField = 12;
constexpr size_t kSearchVersionField = 16;
constexpr size_t kCountsOffset = 108;
constexpr size_t kMinimumSize = 108;
constexpr uint32_t kSearchVersion = 1;
constexpr uint8_t kQuantVersion = 2;
constexpr uint8_t kCompressionVersion = 0;
constexpr uint32_t kMaxQuantBits = 25;
constexpr uint32_t kMaxFieldBits = 57;
constexpr uint64_t kSpareBytes = 8;
// The widths of unquantized fields: a probability is a float whose sign bit is not stored, as it is never positive.
constexpr uint32_t kFloatProbabilityBits = 31;
constexpr uint32_t kFloatBackoffBits = 32;

enum ModelType : int32_t {
  kProbing = 0,
  kProbingRest = 1,
  kTrie = 2,
  kTrieQuant = 3,
  kTrieCompressed = 4,
  kTrieQuantCompressed = 5,
};

const char* const kTypeNames[] = {
    "probing hash tables",    "probing hash tables with rest consts", "trie",
    "trie with quantization", "trie with compressed pointers",        "trie with quantization and compressed pointers",
};

const char* typeName(int32_t type) { return type >= 0 && type <= kTrieQuantCompressed ? kTypeNames[type] : "unknown"; }

bool isQuantized(int32_t type) { return type == kTrieQuant || type == kTrieQuantCompressed; }
bool isCompressed(int32_t type) { return type == kTrieCompressed || type == kTrieQuantCompressed; }

// x >> n, with every bit shifted out when n reaches the width.
uint64_t shiftOut(uint64_t x, uint32_t n) { return n >= 64 ? 0 : x >> n; }

uint32_t requiredBits(uint64_t value) { return value == 0 ? 0 : 64 - std::countl_zero(value); }

[[gnu::format(printf, 3, 4)]] int fail(LmqModel& model, int code, const char* pattern, ...) {
  if (model.code != kLmqOk) return model.code;
  va_list arguments;
  va_start(arguments, pattern);
  String text = formatV(pattern, arguments);
  va_end(arguments);
  model.message = format("lmq%s(): %s", model.operation, text.c_str());
  model.code = code;
  return code;
}

int failSilently(LmqModel& model, int code) {
  if (model.code == kLmqOk) model.code = code;
  return model.code;
}

// Walks the sections in file order. Each take fails, and stays failed, once the bytes run out or a size overflows.
class SectionCursor {
 public:
  SectionCursor(std::span<const uint8_t> bytes, uint64_t start) : bytes_(bytes), offset_(start) {}

  bool ok() const { return ok_; }
  uint64_t offset() const { return offset_; }
  uint64_t remaining() const { return ok_ && offset_ <= bytes_.size() ? bytes_.size() - offset_ : 0; }

  // The next `size` bytes, or null.
  const uint8_t* take(uint64_t size) {
    if (!ok_ || offset_ > bytes_.size() || size > bytes_.size() - offset_) {
      ok_ = false;
      return nullptr;
    }
    const uint8_t* section = bytes_.data() + offset_;
    offset_ += size;
    return section;
  }

  void failed() { ok_ = false; }

 private:
  std::span<const uint8_t> bytes_;
  uint64_t offset_;
  bool ok_ = true;
};

// size = a * b + c, false on overflow.
bool sizeOf(uint64_t a, uint64_t b, uint64_t c, uint64_t& size) {
  uint64_t product = 0;
  return !__builtin_mul_overflow(a, b, &product) && !__builtin_add_overflow(product, c, &size);
}

// Bytes of a bit array of `entries` entries of `width` bits, with its spare bytes.
bool bitArrayBytes(uint64_t entries, uint32_t width, uint64_t& bytes) {
  uint64_t bits = 0;
  if (!sizeOf(entries, width, 7, bits)) return false;
  bytes = bits / 8 + kSpareBytes;
  return true;
}

// The number of pointer bits kept out of a layer's entries, the one that makes the layer smallest.
uint32_t chopBits(uint64_t nextSize, uint64_t entriesWithEnd, uint32_t configured) {
  const uint32_t required = requiredBits(nextSize);
  const uint32_t bound = std::min(required, configured);
  uint32_t best = 0;
  int64_t bestCost = 0;
  for (uint32_t chop = 0; chop <= bound; ++chop) {
    // Counts from a damaged file can overflow the cost; it then wraps, which changes no sound file's choice.
    const auto offsets = static_cast<int64_t>(shiftOut(nextSize, required - chop));
    const int64_t cost = wrappingSub(wrappingMul(offsets, int64_t{64}),
                                     wrappingMul(static_cast<int64_t>(entriesWithEnd), int64_t{chop}));
    if (chop == 0 || cost < bestCost) {
      best = chop;
      bestCost = cost;
    }
  }
  return best;
}

struct Geometry {
  uint32_t wordBits;
  uint32_t probabilityBits;
  uint32_t backoffBits;
  bool quantized;
  bool compressed;
};

// Places the layer of order `order` (2 to N): a code, kLmqFormat for a field too wide to read in one load.
int placeLayer(const LmqModel& model, SectionCursor& cursor, const Geometry& geometry, int order, LmqLayer& layer) {
  const bool highest = order == model.order;
  layer.entries = model.counts[order - 1];
  layer.wordBits = geometry.wordBits;
  layer.probabilityBits = geometry.probabilityBits;
  layer.backoffBits = highest ? 0 : geometry.backoffBits;

  // Every layer stores one entry more than it has: a middle layer's last one ends the last range.
  uint64_t stored = 0;
  if (__builtin_add_overflow(layer.entries, 1, &stored)) return kLmqTruncated;

  if (highest) {
    layer.pointerBits = 0;
  } else {
    const uint64_t nextSize = model.counts[order];
    const uint32_t required = requiredBits(nextSize);
    if (geometry.compressed) {
      const uint64_t start = cursor.offset();
      const uint32_t chop = chopBits(nextSize, stored, static_cast<uint32_t>(model.compressionBits));
      layer.pointerBits = required - chop;
      if (layer.pointerBits > kMaxFieldBits) return kLmqFormat;
      layer.offsetCount = (nextSize >> layer.pointerBits) + 1;
      uint64_t offsetBytes = 0;
      if (!sizeOf(layer.offsetCount, 8, 15, offsetBytes)) return kLmqTruncated;
      const uint8_t* head = cursor.take(offsetBytes);
      if (head == nullptr) return kLmqTruncated;
      layer.offsets = head + ((start + 7) / 8 * 8 + 8 - start);
    } else {
      layer.pointerBits = required;
    }
  }
  if (layer.pointerBits > kMaxFieldBits || layer.wordBits > kMaxFieldBits) return kLmqFormat;

  layer.entryBits = layer.wordBits + layer.probabilityBits + layer.backoffBits + layer.pointerBits;
  uint64_t bytes = 0;
  if (!bitArrayBytes(stored, layer.entryBits, bytes)) return kLmqTruncated;
  layer.bits = cursor.take(bytes);
  return layer.bits != nullptr ? kLmqOk : kLmqTruncated;
}

// The header's checks: the magic text, the model type, the search version and the order. Fills the order and the
// counts.
int readHeader(LmqModel& model, int32_t& type) {
  const std::span<const uint8_t> bytes = model.bytes;
  if (bytes.size() < kMinimumSize || std::memcmp(bytes.data(), kReferenceHeader, sizeof kReferenceHeader) != 0) {
    return fail(model, kLmqFormat, "Model data header magic does not match.");
  }
  std::memcpy(model.parameters, bytes.data() + kParameterOffset, sizeof model.parameters);
  const int order = model.parameters[kOrderField];
  type = static_cast<int32_t>(loadU32Le(model.parameters + kTypeField));
  const uint32_t searchVersion = loadU32Le(model.parameters + kSearchVersionField);

  SectionCursor cursor(bytes, kCountsOffset);
  const uint8_t* counts = cursor.take(8 * uint64_t(order));
  if (counts == nullptr) return failSilently(model, kLmqTruncated);

  if (type < kTrie || type > kTrieQuantCompressed) {
    return fail(model, kLmqType,
                "Unsupported model type \"%s\", must be a trie with optional quantization and/or optional pointer "
                "compression.",
                typeName(type));
  }
  if (searchVersion != kSearchVersion) {
    return fail(model, kLmqSearch, "Unsupported model search version %i, must be %i.", static_cast<int>(searchVersion),
                static_cast<int>(kSearchVersion));
  }
  if (order > LMQ_MAX_ORDER) {
    return fail(model, kLmqOrder, "Model n-gram order %i is larger than the compiled-in LMQ_MAX_ORDER limit of %i.",
                order, LMQ_MAX_ORDER);
  }
  if (order < 2) return failSilently(model, kLmqFormat);
  model.order = order;
  for (int k = 0; k < order; ++k) model.counts[k] = loadU64Le(counts + 8 * k);
  return kLmqOk;
}

// The vocabulary: its leading count, then one hash per word but "<unk>", in a section sized by the word count.
int placeVocabulary(LmqModel& model, SectionCursor& cursor) {
  const uint64_t words = model.counts[0];
  uint64_t vocabularyBytes = 0;
  if (!sizeOf(words, 8, 8, vocabularyBytes)) return kLmqTruncated;
  const uint8_t* vocabulary = cursor.take(vocabularyBytes);
  if (vocabulary == nullptr) return kLmqTruncated;
  model.vocabularyIdCount = loadU64Le(vocabulary);
  if (model.vocabularyIdCount == 0 || model.vocabularyIdCount >= words) return kLmqFormat;
  model.vocabularyIds = vocabulary + 8;
  return kLmqOk;
}

// The quantization header and its tables: for each middle order a probability and a backoff table, then the
// probability table of the highest order. Sets the field widths of the geometry.
int placeQuantization(LmqModel& model, SectionCursor& cursor, Geometry& geometry, const uint8_t*& tables) {
  const uint8_t* head = cursor.take(8);
  if (head == nullptr) return failSilently(model, kLmqTruncated);
  if (head[0] != kQuantVersion) {
    return fail(model, kLmqQuantVersion, "Unsupported quantization version %i, must be %i.", head[0], kQuantVersion);
  }
  geometry.probabilityBits = head[1];
  geometry.backoffBits = head[2];
  if (geometry.probabilityBits == 0 || geometry.probabilityBits > kMaxQuantBits || geometry.backoffBits == 0 ||
      geometry.backoffBits > kMaxQuantBits) {
    return failSilently(model, kLmqFormat);
  }
  const uint64_t middleTable = 4 * ((uint64_t{1} << geometry.probabilityBits) + (uint64_t{1} << geometry.backoffBits));
  uint64_t tableBytes = 0;
  if (!sizeOf(uint64_t(model.order - 2), middleTable, 4 * (uint64_t{1} << geometry.probabilityBits), tableBytes)) {
    return failSilently(model, kLmqTruncated);
  }
  tables = cursor.take(tableBytes);
  if (tables == nullptr) return failSilently(model, kLmqTruncated);
  model.probabilityBits = geometry.probabilityBits;
  model.backoffBits = geometry.backoffBits;
  return kLmqOk;
}

// The pointer compression header: its version and the number of pointer bits that may be kept out of the entries.
int readCompression(LmqModel& model, SectionCursor& cursor) {
  const uint8_t* head = cursor.take(0);
  if (cursor.remaining() < 2) return failSilently(model, kLmqTruncated);
  if (head[0] != kCompressionVersion) {
    return fail(model, kLmqCompressionVersion, "Unsupported pointer compression version %i, must be %i.", head[0],
                kCompressionVersion);
  }
  model.compressionBits = head[1];
  return kLmqOk;
}

// The layers of orders 2 to N, each linked to the next and, when quantized, to its own tables.
int placeLayers(LmqModel& model, SectionCursor& cursor, const Geometry& geometry, const uint8_t* quantization) {
  const int order = model.order;
  for (int k = 2; k <= order; ++k) {
    LmqLayer& layer = model.layers[k - 2];
    if (const int code = placeLayer(model, cursor, geometry, k, layer); code != kLmqOk) return code;
    if (k < order) layer.next = &model.layers[k - 1];
    if (quantization != nullptr) {
      const uint64_t probabilityTable = 4 * (uint64_t{1} << geometry.probabilityBits);
      const uint64_t backoffTable = 4 * (uint64_t{1} << geometry.backoffBits);
      layer.probabilityTable = quantization + uint64_t(k - 2) * (probabilityTable + backoffTable);
      layer.backoffTable = k < order ? layer.probabilityTable + probabilityTable : nullptr;
    }
  }
  return kLmqOk;
}

int buildIndex(LmqModel& model) {
  int32_t type = 0;
  if (const int code = readHeader(model, type); code != kLmqOk) return code;
  const int order = model.order;
  const std::span<const uint8_t> bytes = model.bytes;
  SectionCursor cursor(bytes, kCountsOffset + 8 * uint64_t(order) + 4);
  if (const int code = placeVocabulary(model, cursor); code != kLmqOk) return failSilently(model, code);

  const uint64_t words = model.counts[0];
  Geometry geometry{requiredBits(words), kFloatProbabilityBits, kFloatBackoffBits, isQuantized(type),
                    isCompressed(type) && order > 2};
  const uint8_t* quantization = nullptr;
  if (geometry.quantized) {
    if (const int code = placeQuantization(model, cursor, geometry, quantization); code != kLmqOk) return code;
  }

  uint64_t unigramBytes = 0;
  if (!sizeOf(words, 16, 32, unigramBytes)) return failSilently(model, kLmqTruncated);
  model.unigrams = cursor.take(unigramBytes);
  if (model.unigrams == nullptr) return failSilently(model, kLmqTruncated);

  if (geometry.compressed) {
    if (const int code = readCompression(model, cursor); code != kLmqOk) return code;
  }
  if (const int code = placeLayers(model, cursor, geometry, quantization); code != kLmqOk) {
    return failSilently(model, code);
  }

  if (model.parameters[kHasVocabularyField] != 0) {
    model.listingSize = cursor.remaining();
    if (model.listingSize == 0 || bytes[bytes.size() - 1] != 0) return failSilently(model, kLmqTruncated);
    model.listing = reinterpret_cast<const char*>(bytes.data() + cursor.offset());
  }

  model.unknownId = murmurHash64A("<unk>");
  model.beginIndex = lmqWordIndex(model, "<s>");
  return kLmqOk;
}

Owned<LmqModel> openModel(const char* operation) {
  Owned<LmqModel> model = makeOwned<LmqModel>();
  model->operation = operation;
  return model;
}

}  // namespace

const char* lmqCodeText(int code) {
  static const char* const kTexts[] = {
      "No error",
      "Operation failed.",
      "LmqModel handle is NULL.",
      "Model format not recognized.",
      "Model search is not supported.",
      "Model type is not supported.",
      "Model data is truncated.",
      "Model order is larger than the compiled-in LMQ_MAX_ORDER limit.",
      "Unsupported quantization version.",
      "Unsupported array compression version.",
  };
  return code >= 0 && code < static_cast<int>(std::size(kTexts)) ? kTexts[code] : nullptr;
}

Owned<LmqModel> lmqAllocModel(std::span<const uint8_t> bytes) {
  Owned<LmqModel> model = openModel("AllocModel");
  model->bytes = bytes;
  buildIndex(*model);
  return model;
}

Owned<LmqModel> lmqLoadModel(const char* path) {
  Owned<LmqModel> model = openModel("LoadModel");
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    fail(*model, kLmqFailed, "\"%s\": %s.", path, GS_ErrnoText());
    return model;
  }
  // Read to the end rather than trusting a size the system reports, which need not be the size of what reads give.
  constexpr size_t kChunk = size_t{1} << 16;
  size_t size = 0;
  errno = 0;
  for (;;) {
    model->ownedBytes.resize(size + kChunk);
    const size_t got = std::fread(model->ownedBytes.data() + size, 1, kChunk, file);
    size += got;
    if (got < kChunk) break;
  }
  model->ownedBytes.resize(size);
  const bool read = std::ferror(file) == 0;
  const int error = errno;
  std::fclose(file);
  if (!read) {
    errno = error != 0 ? error : EIO;
    fail(*model, kLmqFailed, "\"%s\": %s.", path, GS_ErrnoText());
    return model;
  }
  model->bytes = model->ownedBytes;
  buildIndex(*model);
  return model;
}

int lmqRC(const LmqModel* model) { return model == nullptr ? kLmqNullHandle : model->code; }

const char* lmqErrorText(const LmqModel* model) {
  if (model == nullptr) return lmqCodeText(kLmqNullHandle);
  if (model->code == kLmqOk) return lmqCodeText(kLmqOk);
  if (!model->message.empty()) return model->message.c_str();
  const char* text = lmqCodeText(model->code);
  return text != nullptr ? text : "";
}

void lmqClearError(LmqModel* model) {
  if (model == nullptr) return;
  model->code = kLmqOk;
  model->message = String();
}

int lmqVocab(LmqModel* model, FunctionRef<bool(uint32_t index, std::string_view word)> visit) {
  if (model == nullptr) return kLmqNullHandle;
  if (model->code != kLmqOk) return model->code;
  model->operation = "Vocab";
  if (model->listing == nullptr) return fail(*model, kLmqFailed, "Model does not include a vocabulary listing.");
  const char* cursor = model->listing;
  const char* const end = model->listing + model->listingSize;
  for (uint64_t i = 0; i < model->counts[0] && cursor < end; ++i) {
    const auto* terminator = static_cast<const char*>(std::memchr(cursor, 0, static_cast<size_t>(end - cursor)));
    const std::string_view word(cursor, static_cast<size_t>(terminator - cursor));
    if (!visit(lmqWordIndex(*model, word), word)) break;
    cursor = terminator + 1;
  }
  return model->code;
}

LmqInfo lmqInfo(const LmqModel& model) {
  LmqInfo info{};
  std::memcpy(info.counts, model.counts, sizeof info.counts);
  info.typeName = typeName(static_cast<int32_t>(loadU32Le(model.parameters + kTypeField)));
  info.hasVocabulary = loadU32Le(model.parameters + kHasVocabularyField);
  info.probabilityBits = model.probabilityBits;
  info.backoffBits = model.backoffBits;
  info.compressionBits = static_cast<uint32_t>(model.compressionBits);
  info.order = model.parameters[kOrderField];
  return info;
}

}  // namespace vrn
