// The stored forms of the nano transducer, and its reader of AT&T text.
//
// The stream form is the body of a "Zarn" object tagged "nanotrans", little-endian:
//
//   version tag      10 bytes: "zarn2014a", "zarn2015a", "zarn2016a" (formats 1-3) or "zarn2017a" and a u32 format
//   counts           u64 states, u64 arcs (also the capacity), u64 final-state count field
//   widths           u32 Sbits, ibits, obits, wbits, arcbits, weight shift, arcoffsetbits, stateNbits, statebits
//   flags            u32 sorted (format 3 on), u32 hpacked (5 on)
//   offset           f32 (10 on; formats 7-9 hold a u32 that must be 0; format 6 is refused)
//   start            u64, of which the low 32 bits count
//   reserved         u32 (9 on), carried and written back
//   packed states    ceil(statebits x states / 8) bytes, then the packed arcs likewise
//   tables           u32 "symbols omitted" (12 on), then both symbol tables unless omitted
//   finals           u64 count, of which the low 32 bits count, then that many u32, ascending
//   side table       final weights and outputs (13 on)
//   lookahead        u32 flag (4 on); when 1, a "bloom" object
//
// Up to format 10 the stored shift x gives wshift = x + wbits - 6; formats 11 to 13 hold the shift itself, a value
// above 0x7FFFFFFF read as 0x7FFFFFFF. Before format 8 a stored input table is put in numeric order when read. The
// writer writes format 14.
//
// The record form is ZarnNanoRom (core/records/zarn.h); a transducer made over one reads its arrays in place.
#pragma once

#include <cstdio>

#include "core/base/memory.h"
#include "core/container/record.h"
#include "core/records/zarn.h"
#include "zarn/nano/nanotrans.h"

namespace vrn {

inline constexpr std::string_view kNanoTag = "nanotrans";

// The stream form from behind the tag line. With omitted symbols both caller tables are needed; otherwise a caller's
// table replaces an equal stored one, or takes in its texts, with the ids moved. Everything stored is checked before it
// is used: BadMagic, UnsupportedVersion or BadData from "Nanotrans:", or NotSupported.
ZarnOr<RcPtr<nanotrans>> readNano(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag);
// The same, with the code apart: none after a failure.
RcPtr<nanotrans> zarn_nano_read(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs,
                                int tableFlag);

// The final list alone (u64 count, then the states); none when short.
Owned<StateSet> zarn_nano_read_finals(ByteStream& stream);

// "14".
const char* zarn_nano_format_version();

// A record of the transducer (converted first with 8 weight bits when it is of another kind), which owns its arrays:
// TooLargeForRom when a count exceeds 32 bits, NotSupported with a lookahead index.
ZarnOr<RecordPtr<ZarnNanoRom>> nanoToRom(const zarn_trans& t);
ZarnStatus fillNanoRom(const zarn_trans& t, ZarnNanoRom& record);
ZarnCode zarn_nano_to_rom(const zarn_trans& t, RecordPtr<ZarnNanoRom>& record);
ZarnCode zarn_nano_fill_rom(const zarn_trans& t, ZarnNanoRom& record);

// A transducer over the record, which must outlive it and is never written: a change copies its arrays first. The
// record is checked once, here: BadData from "Nanotrans:" for one that does not hold together, TablesDiffer when a
// caller's table is not the stored one.
ZarnOr<RcPtr<nanotrans>> nanoFromRom(const ZarnNanoRom& record, zarn_symtab* inputs, zarn_symtab* outputs);
ZarnCode zarn_nano_from_rom(const ZarnNanoRom& record, RcPtr<nanotrans>& result, zarn_symtab* inputs,
                            zarn_symtab* outputs);

// Reads AT&T text (one arc or final state a line) straight into a nano transducer, in two passes: the first sizes it
// and gathers the labels, the second adds the arcs, each state's arcs as one run in the order of the file. Arc weights
// are clipped to [-16, 16]. EmptyFile for a file under 10 bytes or one that cannot be read, and with a message for a
// line that does not parse.
// A file that changes between the passes gives EmptyFile, with a message, rather than a transducer cut short.
ZarnOr<RcPtr<nanotrans>> readNanoAtt(const char* path, int32_t wbits, zarn_symtab* inputs, zarn_symtab* outputs);
// The same from a file open for reading, which must be able to seek back to its start, and stays the caller's.
ZarnOr<RcPtr<nanotrans>> readNanoAtt(std::FILE* file, int32_t wbits, zarn_symtab* inputs, zarn_symtab* outputs);
// The same, with the result and the message apart.
ZarnCode zarn_nano_read_att(RcPtr<nanotrans>& result, const char* path, int32_t wbits, zarn_symtab* inputs,
                            zarn_symtab* outputs, String& error);

}  // namespace vrn
