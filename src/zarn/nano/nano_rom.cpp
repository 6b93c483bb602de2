/*
 * Turns a transducer into a flat record with 32-bit counts, and builds a transducer back over such
 * a record. On the way out, the input is first brought to nano form and sorted by id, its counts
 * are checked, and only then are the shape, finals, packed words and symbol tables copied. On the
 * way in, the shape is rebuilt and the arrays are checked against it before anything reads them;
 * the tables are settled next, and the packed contents are checked last, through the finished
 * transducer.
 */
#include <cstring>

#include "zarn/base/symbol_table_io.h"
#include "zarn/nano/nano_forms.h"

namespace vrn {
namespace {

constexpr ZarnError kBadRecord = zarnError(ZarnKind::BadData, ZarnComponent::Nanotrans);
// Applies only to a transducer that has to be converted; one that is already nano keeps its own
// weight width.
constexpr int32_t kRecordWeightBits = 8;
constexpr uint64_t kWordBits = 32;

// Rounds up, so a partly filled last word counts: 8 bytes take 2 words, 9 bytes take 3.
uint64_t wordsOfBytes(uint64_t bytes) { return (bytes + 3) / 4; }

void fillImage(ZarnSymtabImage& image, SymbolTable& table) {
  const Owned<SymtabImageBuffer> buffer = zarn_symtab_to_image(table);
  image = buffer->image;
  // The struct copy also brought the buffer's text pointer and length. They are cleared so that
  // setArray starts from an empty array, not from memory that goes away with the buffer on return.
  image.texts = nullptr;
  image.textBytes = 0;
  setArray(image.texts, image.textBytes, buffer->texts);
}

// The transducer as a nano one: itself, or a conversion with the record's weight bits over its own tables.
ZarnOr<RcPtr<nanotrans>> asNano(const zarn_trans& given) {
  if (given.kind() == TransKind::Nano) {
    // This is the same object and not a copy, so the sort in fillNanoRom acts on the caller's
    // transducer, const or not.
    return RcPtr<nanotrans>(static_cast<nanotrans*>(const_cast<zarn_trans*>(&given)));
  }
  return toNano(given, kRecordWeightBits, zarn_input_symbols(given), zarn_output_symbols(given));
}

void recordShape(const NanoShape& s, ZarnNanoRom& record) {
  record.offset = s.offset;
  // The narrowing of the counts here loses nothing because fillNanoRom has already refused values
  // above UINT32_MAX.
  record.states = static_cast<uint32_t>(s.states);
  record.arcs = static_cast<uint32_t>(s.arcs);
  record.finalCountField = static_cast<uint32_t>(s.finalCountField);
  record.capacity = static_cast<uint32_t>(s.capacity);
  record.sbits = s.sbits;
  record.ibits = s.ibits;
  record.obits = s.obits;
  record.wbits = s.wbits;
  record.arcbits = s.arcbits;
  record.wshift = static_cast<uint32_t>(s.wshift);
  record.arcOffsetBits = s.arcOffsetBits;
  record.stateNBits = s.stateNBits;
  record.stateBits = s.stateBits;
  record.sorted = s.sorted ? 1 : 0;
  record.start = s.start;
  record.hpacked = s.hpacked ? 1 : 0;
  // Only the low byte survives: 0x1FF is stored as 0xFF.
  record.reserved = static_cast<uint8_t>(s.reserved & 0xFF);
}

NanoShape shapeOfRecord(const ZarnNanoRom& record) {
  NanoShape shape;
  shape.states = record.states;
  shape.arcs = record.arcs;
  shape.capacity = record.capacity;
  shape.finalCountField = record.finalCountField;
  shape.sbits = record.sbits;
  shape.ibits = record.ibits;
  shape.obits = record.obits;
  shape.wbits = record.wbits;
  shape.arcbits = record.arcbits;
  // A negative shift survives the unsigned field: -2 is stored as 0xFFFFFFFE and comes back as -2.
  shape.wshift = static_cast<int32_t>(record.wshift);
  shape.arcOffsetBits = record.arcOffsetBits;
  shape.stateNBits = record.stateNBits;
  shape.stateBits = record.stateBits;
  shape.offset = record.offset;
  shape.sorted = record.sorted != 0;
  shape.start = record.start;
  shape.hpacked = record.hpacked != 0;
  shape.reserved = record.reserved;
  return shape;
}

// Bits past the last field are not the record's: they are cleared, so that equal transducers give equal records.
void clearBitsPast(uint32_t* words, uint64_t count, uint64_t bits) {
  // With 70 bits in 4 words, word 2 keeps its low 6 bits (mask 0x3F) and the loop clears word 3.
  // With 64 bits no word is shared, so the mask is skipped and the loop starts at word 2.
  if (count > 0 && bits % kWordBits != 0 && bits / kWordBits < count) {
    words[bits / kWordBits] &= (uint32_t{1} << (bits % kWordBits)) - 1;
  }
  for (uint64_t i = (bits + kWordBits - 1) / kWordBits; i < count; ++i) words[i] = 0;
}

}  // namespace

ZarnStatus fillNanoRom(const zarn_trans& given, ZarnNanoRom& record) {
  ZarnOr<RcPtr<nanotrans>> made = asNano(given);
  if (!made.ok()) return made.takeStatus();
  const RcPtr<nanotrans> t = std::move(*made);
  // Has to come before the words are copied, so that the record holds the arcs in id order.
  t->sortArcs(ArcOrder::ById);
  const NanoShape& s = t->shape();
  const uint64_t arcWords = wordsOfBytes(s.arcBytes());
  const uint64_t stateWords = wordsOfBytes(s.stateBytes());
  // The word counts are tested too, since the record stores them beside the arrays. This test and
  // the lookahead one precede the first write, so a refusal leaves the record untouched.
  for (const uint64_t count : {s.states, s.arcs, s.capacity, s.finalCountField, arcWords, stateWords}) {
    if (count > UINT32_MAX) return zarnError(ZarnKind::TooLargeForRom, ZarnComponent::Nanotrans);
  }
  if (t->lookahead()) return zarnError(ZarnKind::NotSupported, ZarnComponent::Nanotrans);

  recordShape(s, record);
  setArray(record.finals.values, record.finals.count, t->finalStates());
  // Takes just the words that the packed bytes fill, as the transducer's own array may run longer.
  setArray(record.arcWords, record.arcWordCount, t->arcWords().first(arcWords));
  setArray(record.stateWords, record.stateWordCount, t->stateWords().first(stateWords));
  clearBitsPast(record.arcWords, record.arcWordCount, s.arcbits * s.arcs);
  clearBitsPast(record.stateWords, record.stateWordCount, uint64_t{s.stateBits} * s.states);
  if (!t->omitsSymbols()) {
    // One count, tablesIncluded, serves both sides, so the tables are stored together or not at
    // all.
    allocateArray(record.inputTable, record.tablesIncluded, 1);
    allocateArray(record.outputTable, record.tablesIncluded, 1);
    fillImage(record.inputTable[0], *t->inputSymbols());
    fillImage(record.outputTable[0], *t->outputSymbols());
  }
  return ZarnError::Ok;
}

ZarnCode zarn_nano_fill_rom(const zarn_trans& t, ZarnNanoRom& record) { return zarnCode(fillNanoRom(t, record)); }

ZarnOr<RecordPtr<ZarnNanoRom>> nanoToRom(const zarn_trans& t) {
  RecordPtr<ZarnNanoRom> made = newRecord<ZarnNanoRom>();
  VRN_TRY(fillNanoRom(t, *made));
  return made;
}

ZarnCode zarn_nano_to_rom(const zarn_trans& t, RecordPtr<ZarnNanoRom>& record) {
  return splitZarnResult(nanoToRom(t), record);
}

namespace {

bool recordIsWhole(const ZarnNanoRom& record, const NanoShape& shape) {
  // The shape comes first because the array lengths required below are computed from its widths
  // and counts.
  return zarn_nano_shape_sound(shape) &&
         arrayHolds(record.arcWords, record.arcWordCount, wordsOfBytes(shape.arcBytes())) &&
         arrayHolds(record.stateWords, record.stateWordCount, wordsOfBytes(shape.stateBytes())) &&
         isWhole(record.finals.values, record.finals.count) && record.tablesIncluded <= 1 &&
         isWhole(record.inputTable, record.tablesIncluded) && isWhole(record.outputTable, record.tablesIncluded);
}

// Either may be null when the record holds no tables and the caller gave none.
struct RecordTables {
  RcPtr<zarn_symtab> in;
  RcPtr<zarn_symtab> out;
};

// The given tables, or the record's own where none is given; given ones must equal those the record holds.
ZarnOr<RecordTables> tablesOfRecord(const ZarnNanoRom& record, zarn_symtab* inputs, zarn_symtab* outputs) {
  RecordTables tables{RcPtr<zarn_symtab>(inputs), RcPtr<zarn_symtab>(outputs)};
  // Without stored tables there is nothing to compare with, so the caller's pointers go back as
  // given.
  if (record.tablesIncluded != 1) return tables;
  ZarnOr<RcPtr<zarn_symtab>> readIn = symtabFromImage(record.inputTable[0]);
  ZarnOr<RcPtr<zarn_symtab>> readOut = symtabFromImage(record.outputTable[0]);
  if (!readIn.ok() || !readOut.ok()) return kBadRecord;
  const RcPtr<zarn_symtab> storedIn = std::move(*readIn);
  const RcPtr<zarn_symtab> storedOut = std::move(*readOut);
  // Each side is compared on its own, so a caller may give one table and take the other from the
  // record.
  if ((inputs && !zarn_symtab_equal(inputs, storedIn.get())) ||
      (outputs && !zarn_symtab_equal(outputs, storedOut.get()))) {
    return zarnError(ZarnKind::TablesDiffer);
  }
  if (!inputs) tables.in = storedIn;
  if (!outputs) tables.out = storedOut;
  return tables;
}

}  // namespace

ZarnOr<RcPtr<nanotrans>> nanoFromRom(const ZarnNanoRom& record, zarn_symtab* inputs, zarn_symtab* outputs) {
  const NanoShape shape = shapeOfRecord(record);
  // Must precede tablesOfRecord, which reads element 0 of both table arrays.
  if (!recordIsWhole(record, shape)) return kBadRecord;
  ZarnOr<RecordTables> tables = tablesOfRecord(record, inputs, outputs);
  if (!tables.ok()) return tables.takeStatus();
  RcPtr<nanotrans> t = makeRc<nanotrans>(shape, record.stateWords, record.arcWords,
                                         arrayOf(record.finals.values, record.finals.count), tables->in, tables->out);
  // The earlier check covers the shape and array sizes; the packed values are checked here, once
  // there is a transducer to read them through.
  if (!t->soundContents()) return kBadRecord;
  // Keeps the omission across a round trip: fillNanoRom stores no tables for a transducer with
  // this flag.
  t->setOmitSymbols(record.tablesIncluded == 0);
  return t;
}

ZarnCode zarn_nano_from_rom(const ZarnNanoRom& record, RcPtr<nanotrans>& result, zarn_symtab* inputs,
                            zarn_symtab* outputs) {
  return splitZarnResult(nanoFromRom(record, inputs, outputs), result);
}

}  // namespace vrn
