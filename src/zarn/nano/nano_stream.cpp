#include <cstring>

#include "zarn/base/bloom_io.h"
#include "zarn/base/symbol_order.h"
#include "zarn/base/symbol_table_io.h"
#include "zarn/base/tagged.h"
#include "zarn/nano/nano_forms.h"

namespace vrn {
namespace {

constexpr ZarnCode kBadData = zarnCode(ZarnKind::BadData, ZarnComponent::Nanotrans);
constexpr uint32_t kFormat = 14;
constexpr size_t kVersionTagSize = 10;
constexpr const char* kVersionTags[] = {"zarn2014a", "zarn2015a", "zarn2016a", "zarn2017a"};
constexpr uint32_t kLargestClampedShift = 0x7FFFFFFF;
constexpr uint32_t kOldShiftBase = 6;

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

// The stored table of one side, or the caller's table in its place when the two are equal. `moved` tells that the
// arcs must take the caller's ids.
ZarnCode readTable(ByteStream& stream, zarn_symtab* caller, bool withoutIndex, RcPtr<zarn_symtab>& stored) {
  stored = zarn_symtab_read(stream, withoutIndex);
  if (!stored) return kBadData;
  if (caller && zarn_symtab_equal(caller, stored.get())) stored = RcPtr<zarn_symtab>(caller);
  return kZarnOk;
}

}  // namespace

const char* zarn_nano_format_version() { return "14"; }

ZarnCode nanotrans::write(ByteStream& stream) const {
  zarn_io::Writer out(stream);
  writeZarnHead(out, kNanoTag);
  out.put({kVersionTags[3], kVersionTagSize});
  out.putU32(kFormat);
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
  if (const ZarnCode code = out.finish(); code != kZarnOk) return code;
  if (!omitSymbols_) {
    for (zarn_symtab* table : {inputs_.get(), outputs_.get()}) {
      if (const ZarnCode code = zarn_symtab_write(*table, stream); code != kZarnOk) return code;
    }
  }
  const std::span<const uint32_t> finals = finalStates();
  out.putU64(finals.size());
  for (const uint32_t state : finals) out.putU32(state);
  if (const ZarnCode code = out.finish(); code != kZarnOk) return code;
  const AuxTable empty;
  if (const ZarnCode code = (finalsTable_ ? *finalsTable_ : empty).write(stream); code != kZarnOk) return code;
  out.putU32(lookahead_ ? 1 : 0);
  if (const ZarnCode code = out.finish(); code != kZarnOk) return code;
  return lookahead_ ? zarn_bloom_write(*lookahead_, stream) : kZarnOk;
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

RcPtr<nanotrans> zarn_nano_read(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs,
                                int tableFlag) {
  const RcPtr<ByteStream> held(&stream);
  code = kBadData;
  char tag[kVersionTagSize];
  if (!zarn_io::readExactly(stream, tag, sizeof tag)) return nullptr;
  uint32_t v = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (std::strncmp(tag, kVersionTags[i], sizeof tag) == 0) v = i + 1;
  }
  if (v == 0) {
    code = zarnCode(ZarnKind::BadMagic, ZarnComponent::Nanotrans);
    return nullptr;
  }
  if (v == 4 && !zarn_io::readU32(stream, v)) return nullptr;
  if (v > kFormat) {
    code = zarnCode(ZarnKind::UnsupportedVersion, ZarnComponent::Nanotrans);
    return nullptr;
  }
  if (v == 6) {
    code = zarnCode(ZarnKind::NotSupported);
    return nullptr;
  }

  NanoShape shape;
  uint32_t fields[9];
  if (!zarn_io::readU64(stream, shape.states) || !zarn_io::readU64(stream, shape.arcs) ||
      !zarn_io::readU64(stream, shape.finalCountField)) {
    return nullptr;
  }
  for (uint32_t& field : fields) {
    if (!zarn_io::readU32(stream, field)) return nullptr;
  }
  shape.capacity = shape.arcs;
  shape.sbits = fields[0];
  shape.ibits = fields[1];
  shape.obits = fields[2];
  shape.wbits = fields[3];
  shape.arcbits = fields[4];
  uint32_t shift = fields[5];
  if (v >= 11 && v <= 13) shift = std::min(shift, kLargestClampedShift);
  shape.wshift = v <= 10 ? static_cast<int32_t>(shift + shape.wbits - kOldShiftBase) : static_cast<int32_t>(shift);
  shape.arcOffsetBits = fields[6];
  shape.stateNBits = fields[7];
  shape.stateBits = fields[8];
  uint32_t word = 0;
  if (v >= 3) {
    if (!zarn_io::readU32(stream, word)) return nullptr;
    shape.sorted = word != 0;
  }
  if (v >= 5) {
    if (!zarn_io::readU32(stream, word)) return nullptr;
    shape.hpacked = word != 0;
  }
  if (v >= 7) {
    if (!zarn_io::readU32(stream, word)) return nullptr;
    if (v >= 10) {
      std::memcpy(&shape.offset, &word, sizeof word);
    } else if (word != 0) {
      code = zarnCode(ZarnKind::NotSupported);
      return nullptr;
    }
  }
  uint64_t start = 0;
  if (!zarn_io::readU64(stream, start)) return nullptr;
  shape.start = static_cast<uint32_t>(start);
  if (v >= 9 && !zarn_io::readU32(stream, shape.reserved)) return nullptr;
  if (!zarn_nano_shape_sound(shape)) return nullptr;

  Vector<uint32_t> stateWords;
  Vector<uint32_t> arcWords;
  if (!readWords(stream, shape.stateBytes(), shape.stateWords(), stateWords) ||
      !readWords(stream, shape.arcBytes(), shape.arcWordsFor(shape.capacity), arcWords)) {
    return nullptr;
  }

  uint32_t omitted = 0;
  if (v >= 12 && !zarn_io::readU32(stream, omitted)) return nullptr;
  RcPtr<zarn_symtab> in;
  RcPtr<zarn_symtab> out;
  if (omitted != 0) {
    if (!inputs || !outputs) return nullptr;
    in = RcPtr<zarn_symtab>(inputs);
    out = RcPtr<zarn_symtab>(outputs);
  } else if (readTable(stream, inputs, tableFlag != 0, in) != kZarnOk ||
             readTable(stream, outputs, tableFlag != 0, out) != kZarnOk) {
    return nullptr;
  }

  Owned<StateSet> finals = zarn_nano_read_finals(stream);
  if (!finals) return nullptr;
  Owned<AuxTable> finalsTable;
  if (v >= 13) {
    finalsTable = AuxTable::read(stream);
    if (!finalsTable) return nullptr;
  } else {
    finalsTable = makeOwned<AuxTable>();
  }
  Owned<ZarnBloom> lookahead;
  if (v >= 4) {
    if (!zarn_io::readU32(stream, word)) return nullptr;
    if (word == 1) {
      String kind;
      if (readZarnHead(stream, kind) != kZarnOk || kind != kBloomTag) return nullptr;
      ZarnCode bloomCode = kZarnOk;
      lookahead = zarn_bloom_read(stream, bloomCode);
      if (!lookahead) return nullptr;
    }
  }

  RcPtr<nanotrans> t = makeRc<nanotrans>(shape, std::move(stateWords), std::move(arcWords), std::move(*finals),
                                         std::move(finalsTable), in, out);
  if (!t->soundContents()) return nullptr;
  t->setLookahead(std::move(lookahead));
  t->setOmitSymbols(omitted != 0);
  // The arcs take the ids of a caller's table that differs from the stored one, and of the numeric order before
  // format 8.
  if (omitted == 0) {
    RcPtr<zarn_symtab> ordered;
    if (!inputs && v < 8) {
      ordered = zarn_symtab_normalise(*in);
      if (!ordered) return nullptr;
    }
    t->replaceSymbols(inputs ? inputs : ordered.get(), outputs);
  }
  t->sortArcs(ArcOrder::ById);
  code = kZarnOk;
  return t;
}

}  // namespace vrn
