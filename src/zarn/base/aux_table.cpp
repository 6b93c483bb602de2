#include "zarn/base/aux_table.h"

#include <bit>

#include "zarn/base/hash_text.h"
#include "zarn/base/stream_io.h"
#include "zarn/base/symbol_table_io.h"
#include "zarn/base/tagged.h"

namespace vrn {
namespace {

constexpr size_t kStateKeySize = 4;

// The state number as its key: 4 bytes, the lowest first.
struct StateKey {
  explicit StateKey(uint32_t state) {
    for (char& byte : bytes) {
      byte = static_cast<char>(state & 0xFF);
      state >>= 8;
    }
  }
  operator std::string_view() const { return {bytes, sizeof bytes}; }
  char bytes[kStateKeySize];
};

// A "uhash" object whose keys are all states and whose values are all below `limit`.
Owned<uhash> readIndex(ByteStream& stream, uint64_t limit) {
  String tag;
  if (failed(readZarnHead(stream, tag)) || tag != kUhashTag) return nullptr;
  ZarnOr<Owned<uhash>> read = readUhashText(stream);
  if (!read.ok()) return nullptr;
  Owned<uhash> index = std::move(*read);
  bool sound = true;
  index->forEach(
      [&](const uhash::Entry& entry) { sound = sound && entry.length == kStateKeySize && entry.value < limit; });
  return sound ? std::move(index) : nullptr;
}

}  // namespace

float AuxTable::weight(uint32_t state) const {
  const uint64_t at = weightIndex_.find(StateKey(state));
  return at == uhash::kMissing ? 0.0F : weights_[at];
}

void AuxTable::setWeight(uint32_t state, float weight) {
  uint64_t at = weightIndex_.find(StateKey(state));
  if (at == uhash::kMissing) {
    at = weights_.size();
    weights_.push_back(0);
    weightIndex_.insert(StateKey(state), at);
  }
  weights_[at] = weight;
}

const char* AuxTable::string(uint32_t state) const {
  const uint64_t id = stringIndex_.find(StateKey(state));
  return id == uhash::kMissing ? nullptr : strings_->text(static_cast<uint32_t>(id));
}

void AuxTable::setString(uint32_t state, std::string_view text) {
  stringIndex_.insert(StateKey(state), strings_->add(text));
}

uint64_t AuxTable::memorySize() const {
  return 40 + 4 * weights_.size() + stringIndex_.memorySize() + stringIndex_.keyBytes() + weightIndex_.memorySize() +
         weightIndex_.keyBytes() + strings_->memorySize() + strings_->textBytes();
}

ZarnStatus AuxTable::write(ByteStream& stream) const {
  zarn_io::Writer out(stream);
  out.putU64(weights_.size());
  for (const float weight : weights_) out.putU32(std::bit_cast<uint32_t>(weight));
  ZarnStatus status = out.finish();
  if (status.ok()) status = writeHashText(stringIndex_, stream);
  if (status.ok()) status = writeHashText(weightIndex_, stream);
  // Writing refreshes the digest of the strings, which is theirs alone.
  if (status.ok()) status = writeSymtab(*strings_, stream);
  return status.ok() ? ZarnError::Ok : zarnError(ZarnKind::WriteFailed);
}

Owned<AuxTable> AuxTable::read(ByteStream& stream) {
  uint64_t count = 0;
  if (!zarn_io::readU64(stream, count) || count > UINT64_MAX / 4) return nullptr;
  String bytes;
  if (!zarn_io::readBytes(stream, 4 * count, bytes)) return nullptr;

  Owned<AuxTable> table = makeOwned<AuxTable>();
  table->weights_.resize(count);
  for (uint64_t at = 0; at < count; ++at) {
    uint32_t bits = 0;
    for (int byte = 3; byte >= 0; --byte) bits = bits << 8 | static_cast<unsigned char>(bytes[4 * at + byte]);
    table->weights_[at] = std::bit_cast<float>(bits);
  }
  // The string ids are checked once the strings are there.
  Owned<uhash> stringIndex = readIndex(stream, UINT32_MAX);
  Owned<uhash> weightIndex = stringIndex ? readIndex(stream, count) : nullptr;
  RcPtr<SymbolTable> strings = weightIndex ? readSymtab(stream).valueOr(nullptr) : nullptr;
  if (!strings) return nullptr;
  bool sound = true;
  stringIndex->forEach([&](const uhash::Entry& entry) { sound = sound && entry.value < strings->count(); });
  if (!sound) return nullptr;
  table->stringIndex_ = std::move(*stringIndex);
  table->weightIndex_ = std::move(*weightIndex);
  table->strings_ = std::move(strings);
  return table;
}

}  // namespace vrn
