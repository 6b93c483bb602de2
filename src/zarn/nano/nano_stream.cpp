#include <cstring>

#include "zarn/base/bloom_io.h"
#include "zarn/base/symbol_order.h"
#include "zarn/base/symbol_table_io.h"
#include "zarn/base/tagged.h"
#include "zarn/nano/nano_forms.h"

namespace vrn {
namespace {

constexpr ZarnError kBadData = zarnError(ZarnKind::BadData, ZarnComponent::Nanotrans);
constexpr size_t kVersionTagSize = 10;
constexpr const char* kVersionTags[] = {"zarn2014a", "zarn2015a", "zarn2016a", "zarn2017a"};
constexpr uint32_t kLargestClampedShift = 0x7FFFFFFF;
constexpr uint32_t kOldShiftBase = 6;
constexpr uint32_t kShapeFields = 9;

// The formats that changed what is stored, each from the one named on.
constexpr uint32_t kSortedFlagFormat = 3;
constexpr uint32_t kNumberedFormat = 4;  // The last tag, with the format as a number after it; and the lookahead.
constexpr uint32_t kHpackedFormat = 5;
constexpr uint32_t kRefusedFormat = 6;
constexpr uint32_t kOffsetWordFormat = 7;
constexpr uint32_t kOrderedTablesFormat = 8;
constexpr uint32_t kReservedFormat = 9;
constexpr uint32_t kOffsetFormat = 10;
constexpr uint32_t kPlainShiftFormat = 11;  // The weight shift as it is, no longer against the weight bits.
constexpr uint32_t kOmittedTablesFormat = 12;
constexpr uint32_t kFinalsTableFormat = 13;
constexpr uint32_t kLastClampedShiftFormat = 13;  // From the plain shift to here, it is read clamped.
static_assert(std::size(kVersionTags) == kNumberedFormat);

// The bytes of the low-order part of an array of words, least significant first on every host.
void putWords(zarn_io::Writer& out, std::span<const uint32_t> words, uint64_t bytes) {
  String text(bytes, '\0');
  for (uint64_t i = 0; i < bytes; ++i) text[i] = static_cast<char>((words[i / 4] >> (8 * (i % 4))) & 0xFF);
  out.put(text);
}

// `bytes` bytes into words, with at least `words` words and one spare.
bool readWords(ByteStream& stream, uint64_t bytes, uint64_t words, Vector<uint32_t>& result) {
  String text;
  if (!zarn_io::readBytes(stream, bytes, text)) return false;
  result.assign(std::max((bytes + 3) / 4, words) + 1, 0);
  for (uint64_t i = 0; i < bytes; ++i) result[i / 4] |= uint32_t{static_cast<uint8_t>(text[i])} << (8 * (i % 4));
  return true;
}

// The stored table of one side, or the caller's table in its place when the two are equal.
ZarnStatus readTable(ByteStream& stream, zarn_symtab* caller, bool withoutIndex, RcPtr<zarn_symtab>& stored) {
  ZarnOr<RcPtr<zarn_symtab>> read = readSymtab(stream, withoutIndex);
  if (!read.ok()) return kBadData;
  stored = std::move(*read);
  if (caller && zarn_symtab_equal(caller, stored.get())) stored = RcPtr<zarn_symtab>(caller);
  return ZarnError::Ok;
}

}  // namespace

const char* zarn_nano_format_version() {
  static_assert(kNanoFormat == 14);
  return "14";
}

ZarnStatus nanotrans::write(ByteStream& stream) const {
  zarn_io::Writer out(stream);
  writeZarnHead(out, kNanoTag);
  out.put({kVersionTags[kNumberedFormat - 1], kVersionTagSize});
  out.putU32(kNanoFormat);
  out.putU64(shape_.states);
  out.putU64(shape_.arcs);
  out.putU64(shape_.finalCountField);
  for (const uint32_t value :
       {shape_.sbits, shape_.ibits, shape_.obits, shape_.wbits, shape_.arcbits, static_cast<uint32_t>(shape_.wshift),
        shape_.arcOffsetBits, shape_.stateNBits, shape_.stateBits, uint32_t{shape_.sorted}, uint32_t{shape_.hpacked}}) {
    out.putU32(value);
  }
  uint32_t offsetBits = 0;
  std::memcpy(&offsetBits, &shape_.offset, sizeof offsetBits);
  out.putU32(offsetBits);
  out.putU64(shape_.start);
  out.putU32(shape_.reserved);
  putWords(out, stateWords(), shape_.stateBytes());
  putWords(out, arcWords(), shape_.arcBytes());
  out.putU32(omitSymbols_ ? 1 : 0);
  VRN_TRY(out.finish());
  if (!omitSymbols_) {
    for (zarn_symtab* table : {inputs_.get(), outputs_.get()}) {
      VRN_TRY(writeSymtab(*table, stream));
    }
  }
  const std::span<const uint32_t> finals = finalStates();
  out.putU64(finals.size());
  for (const uint32_t state : finals) out.putU32(state);
  VRN_TRY(out.finish());
  const AuxTable empty;
  VRN_TRY((finalsTable_ ? *finalsTable_ : empty).write(stream));
  out.putU32(lookahead_ ? 1 : 0);
  VRN_TRY(out.finish());
  return lookahead_ ? writeBloom(*lookahead_, stream) : ZarnError::Ok;
}

Owned<StateSet> zarn_nano_read_finals(ByteStream& stream) {
  uint64_t stored = 0;
  if (!zarn_io::readU64(stream, stored)) return nullptr;
  const uint64_t count = stored & UINT32_MAX;
  String bytes;
  if (!zarn_io::readBytes(stream, 4 * count, bytes)) return nullptr;
  Owned<StateSet> finals = makeOwned<StateSet>();
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t state = 0;
    for (int b = 3; b >= 0; --b) state = state << 8 | static_cast<uint8_t>(bytes[4 * i + b]);
    finals->add(state);
  }
  return finals;
}

namespace {

// The version of the stored form: the tag names the first ones, a number after the last tag the later ones.
ZarnOr<uint32_t> readVersion(ByteStream& stream) {
  char tag[kVersionTagSize];
  if (!zarn_io::readExactly(stream, tag, sizeof tag)) return kBadData;
  uint32_t v = 0;
  for (uint32_t i = 0; i < std::size(kVersionTags); ++i) {
    if (std::strncmp(tag, kVersionTags[i], sizeof tag) == 0) v = i + 1;
  }
  if (v == 0) return zarnError(ZarnKind::BadMagic, ZarnComponent::Nanotrans);
  if (v == kNumberedFormat && !zarn_io::readU32(stream, v)) return kBadData;
  if (v > kNanoFormat) return zarnError(ZarnKind::UnsupportedVersion, ZarnComponent::Nanotrans);
  if (v == kRefusedFormat) return zarnError(ZarnKind::NotSupported);
  return v;
}

// The counts and the field widths.
bool readWidths(ByteStream& stream, uint32_t v, NanoShape& shape) {
  uint32_t fields[kShapeFields];
  if (!zarn_io::readU64(stream, shape.states) || !zarn_io::readU64(stream, shape.arcs) ||
      !zarn_io::readU64(stream, shape.finalCountField)) {
    return false;
  }
  for (uint32_t& field : fields) {
    if (!zarn_io::readU32(stream, field)) return false;
  }
  shape.capacity = shape.arcs;
  shape.sbits = fields[0];
  shape.ibits = fields[1];
  shape.obits = fields[2];
  shape.wbits = fields[3];
  shape.arcbits = fields[4];
  uint32_t shift = fields[5];
  if (v >= kPlainShiftFormat && v <= kLastClampedShiftFormat) shift = std::min(shift, kLargestClampedShift);
  shape.wshift =
      v < kPlainShiftFormat ? static_cast<int32_t>(shift + shape.wbits - kOldShiftBase) : static_cast<int32_t>(shift);
  shape.arcOffsetBits = fields[6];
  shape.stateNBits = fields[7];
  shape.stateBits = fields[8];
  return true;
}

// The flags and words that each format added, the start state among them.
ZarnStatus readFlags(ByteStream& stream, uint32_t v, NanoShape& shape) {
  uint32_t word = 0;
  if (v >= kSortedFlagFormat) {
    if (!zarn_io::readU32(stream, word)) return kBadData;
    shape.sorted = word != 0;
  }
  if (v >= kHpackedFormat) {
    if (!zarn_io::readU32(stream, word)) return kBadData;
    shape.hpacked = word != 0;
  }
  if (v >= kOffsetWordFormat) {
    if (!zarn_io::readU32(stream, word)) return kBadData;
    if (v >= kOffsetFormat) {
      std::memcpy(&shape.offset, &word, sizeof word);
    } else if (word != 0) {
      return zarnError(ZarnKind::NotSupported);
    }
  }
  uint64_t start = 0;
  if (!zarn_io::readU64(stream, start)) return kBadData;
  shape.start = static_cast<uint32_t>(start);
  if (v >= kReservedFormat && !zarn_io::readU32(stream, shape.reserved)) return kBadData;
  return ZarnError::Ok;
}

ZarnStatus readShape(ByteStream& stream, uint32_t v, NanoShape& shape) {
  if (!readWidths(stream, v, shape)) return kBadData;
  VRN_TRY(readFlags(stream, v, shape));
  if (!zarn_nano_shape_sound(shape)) return kBadData;
  return ZarnError::Ok;
}

// The symbol tables: stored, or the caller's when the stored form left them out. `omitted` tells which.
ZarnStatus readSymbols(ByteStream& stream, uint32_t v, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag,
                       RcPtr<zarn_symtab>& in, RcPtr<zarn_symtab>& out, uint32_t& omitted) {
  omitted = 0;
  if (v >= kOmittedTablesFormat && !zarn_io::readU32(stream, omitted)) return kBadData;
  if (omitted != 0) {
    if (!inputs || !outputs) return kBadData;
    in = RcPtr<zarn_symtab>(inputs);
    out = RcPtr<zarn_symtab>(outputs);
    return ZarnError::Ok;
  }
  if (failed(readTable(stream, inputs, tableFlag != 0, in)) ||
      failed(readTable(stream, outputs, tableFlag != 0, out))) {
    return kBadData;
  }
  return ZarnError::Ok;
}

// The lookahead filter that the numbered formats may hold.
ZarnStatus readLookahead(ByteStream& stream, uint32_t v, Owned<ZarnBloom>& lookahead) {
  if (v < kNumberedFormat) return ZarnError::Ok;
  uint32_t word = 0;
  if (!zarn_io::readU32(stream, word)) return kBadData;
  if (word != 1) return ZarnError::Ok;
  String kind;
  if (failed(readZarnHead(stream, kind)) || kind != kBloomTag) return kBadData;
  ZarnOr<Owned<ZarnBloom>> bloom = readBloom(stream);
  if (!bloom.ok()) return kBadData;
  lookahead = std::move(*bloom);
  return ZarnError::Ok;
}

// The final weights and outputs, which older formats do not hold.
Owned<AuxTable> readFinalsTable(ByteStream& stream, uint32_t v) {
  return v >= kFinalsTableFormat ? AuxTable::read(stream) : makeOwned<AuxTable>();
}

// The arcs take the ids of a caller's table that differs from the stored one, and of the numeric order before the
// ordered tables.
ZarnStatus settleSymbols(nanotrans& t, uint32_t v, const zarn_symtab& stored, zarn_symtab* inputs,
                         zarn_symtab* outputs) {
  RcPtr<zarn_symtab> ordered;
  if (!inputs && v < kOrderedTablesFormat) {
    ordered = zarn_symtab_normalise(stored);
    if (!ordered) return kBadData;
  }
  t.replaceSymbols(inputs ? inputs : ordered.get(), outputs);
  return ZarnError::Ok;
}

}  // namespace

ZarnOr<RcPtr<nanotrans>> readNano(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag) {
  const RcPtr<ByteStream> held(&stream);
  ZarnOr<uint32_t> version = readVersion(stream);
  if (!version.ok()) return version.takeStatus();
  const uint32_t v = *version;
  NanoShape shape;
  VRN_TRY(readShape(stream, v, shape));

  Vector<uint32_t> stateWords;
  Vector<uint32_t> arcWords;
  if (!readWords(stream, shape.stateBytes(), shape.stateWords(), stateWords) ||
      !readWords(stream, shape.arcBytes(), shape.arcWordsFor(shape.capacity), arcWords)) {
    return kBadData;
  }
  uint32_t omitted = 0;
  RcPtr<zarn_symtab> in;
  RcPtr<zarn_symtab> out;
  VRN_TRY(readSymbols(stream, v, inputs, outputs, tableFlag, in, out, omitted));
  Owned<StateSet> finals = zarn_nano_read_finals(stream);
  if (!finals) return kBadData;
  Owned<AuxTable> finalsTable = readFinalsTable(stream, v);
  if (!finalsTable) return kBadData;
  Owned<ZarnBloom> lookahead;
  VRN_TRY(readLookahead(stream, v, lookahead));

  RcPtr<nanotrans> t = makeRc<nanotrans>(shape, std::move(stateWords), std::move(arcWords), std::move(*finals),
                                         std::move(finalsTable), in, out);
  if (!t->soundContents()) return kBadData;
  t->setLookahead(std::move(lookahead));
  t->setOmitSymbols(omitted != 0);
  if (omitted == 0) {
    VRN_TRY(settleSymbols(*t, v, *in, inputs, outputs));
  }
  t->sortArcs(ArcOrder::ById);
  return t;
}

RcPtr<nanotrans> zarn_nano_read(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs,
                                int tableFlag) {
  return splitZarnCode(readNano(stream, inputs, outputs, tableFlag), code);
}

}  // namespace vrn
