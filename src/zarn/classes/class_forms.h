// The stored forms of the class transducer. Neither keeps the class weights: a class transducer read back has them
// all 0 until they are set again.
//
// The stream form is the body of a "Zarn" object tagged "classtrans2 transducer":
//
//   x-version 3                 the version line
//   <sorted> <classes>          decimal
//   embedded                    u32, little-endian: 1 for a member of a tree, whose parent holds the classes
//   name index                  a "uhash" object of class name (with its "~") to class number; not when embedded
//   reserved                    a second "uhash" object, which readers discard; not when embedded
//   main network                a "nanotrans" object, without tables when embedded
//   classes                     not when embedded: each a "nanotrans" object without tables, or an embedded class
//                               transducer, in class-number order
//
// Older writers left out the embedded word (version 2, whose index numbers classes from 1), also the reserved object
// (version 1, whose version line may read "version 1"), or the version line, the sorted flag and the index (the
// first line then holds the class count alone).
//
// The record form is ZarnClassRom (core/records/zarn.h): nano records that a transducer reads in place.
#pragma once

#include "core/container/record.h"
#include "core/records/zarn.h"
#include "zarn/classes/classtrans.h"

namespace vrn {

inline constexpr std::string_view kClassTag = "classtrans2 transducer";

// The stream form from behind the tag line, over the caller's tables or, where the caller gives none, the main
// network's. An embedded transducer read on its own has no classes until a parent gives it its set. BadData from
// "Classtrans2:" for what is short, malformed or numbers a class that does not come; UnsupportedVersion for a version
// it does not know; DefinitionLoop for classes that refer to themselves; what the nested readers say otherwise. A
// nested object of another kind gives 0x3000000.
ZarnOr<RcPtr<classtrans2>> readClasstrans2(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs,
                                           int tableFlag);

// A record of the transducer, which owns its arrays: NotSupported from "Classtrans2:" for another kind. Converting
// sorts the arcs of the networks, as stored records are sorted.
ZarnOr<RecordPtr<ZarnClassRom>> classtrans2ToRom(zarn_trans* t);
ZarnCode zarn_classtrans2_to_rom(zarn_trans* t, RecordPtr<ZarnClassRom>& rom);

// A transducer over the record, which must outlive it; the record is checked here, once.
ZarnOr<RcPtr<classtrans2>> classtrans2FromRom(const ZarnClassRom& rom, zarn_symtab* inputs, zarn_symtab* outputs);
ZarnCode zarn_classtrans2_from_rom(const ZarnClassRom& rom, RcPtr<classtrans2>& result, zarn_symtab* inputs,
                                   zarn_symtab* outputs);

// "s_version".
const char* classtrans2_version_text();

}  // namespace vrn
