// The records in which task models keep the tables of the transducer library.
#pragma once

#include <cstddef>

#include "core/container/description.h"

namespace vrn {

// The texts of a symbol table, each with its NUL, in id order.
struct ZarnSymtabImage {
  uint8_t digest[20];  // SHA-1 of the texts without their NULs, joined.
  uint8_t* texts;
  uint32_t count;      // Symbols.
  uint32_t textBytes;  // Of the text block, NULs included.
  uint32_t numericBase;
};
VRN_RECORD(ZarnSymtabImage, "zarn/rom/table/0",
           VRN_FIELD(digest),
           VRN_ARRAY(texts, textBytes),
           VRN_FIELD(count),
           VRN_FIELD(textBytes),
           VRN_FIELD(numericBase));

// A sorted list of states.
struct ZarnStateSetRecord {
  uint32_t count;
  uint32_t* values;  // Ascending.
};
VRN_RECORD(ZarnStateSetRecord, "zarn/rom/stateset/0",
           VRN_FIELD(count),
           VRN_ARRAY(values, count));
static_assert(sizeof(ZarnStateSetRecord) == 16 && offsetof(ZarnStateSetRecord, values) == 8);

// A nano transducer over which a transducer can be made where it lies: its packed states and arcs, with the widths
// and counts that read them, and its tables unless it leaves them to its user. It has no final weights or outputs.
// The final-state count field and the reserved byte are carried, never read.
struct ZarnNanoRom {
  ZarnStateSetRecord finals;
  ZarnSymtabImage* inputTable;  // One, or none when the tables are left out.
  ZarnSymtabImage* outputTable;
  uint32_t* arcWords;  // Packed arcs, least significant bit first.
  uint32_t* stateWords;
  float offset;
  uint32_t arcWordCount;  // (ceil(arcbits x arcs / 8) + 3) / 4
  uint32_t stateWordCount;
  uint32_t states;
  uint32_t arcs;
  uint32_t finalCountField;
  uint32_t capacity;
  uint32_t sbits;
  uint32_t ibits;
  uint32_t obits;
  uint32_t wbits;
  uint32_t arcbits;
  uint32_t wshift;  // Signed, kept in a word.
  uint32_t arcOffsetBits;
  uint32_t stateNBits;
  uint32_t stateBits;
  uint32_t sorted;
  uint32_t start;
  uint32_t tablesIncluded;  // 1, or 0 when the tables are left out.
  uint8_t hpacked;
  uint8_t reserved;
};
VRN_RECORD(ZarnNanoRom, "zarn/rom/rec/0",
           VRN_FIELD(finals),
           VRN_ARRAY(inputTable, tablesIncluded),
           VRN_ARRAY(outputTable, tablesIncluded),
           VRN_ARRAY(arcWords, arcWordCount),
           VRN_ARRAY(stateWords, stateWordCount),
           VRN_FIELD(offset),
           VRN_FIELD(arcWordCount),
           VRN_FIELD(stateWordCount),
           VRN_FIELD(states),
           VRN_FIELD(arcs),
           VRN_FIELD(finalCountField),
           VRN_FIELD(capacity),
           VRN_FIELD(sbits),
           VRN_FIELD(ibits),
           VRN_FIELD(obits),
           VRN_FIELD(wbits),
           VRN_FIELD(arcbits),
           VRN_FIELD(wshift),
           VRN_FIELD(arcOffsetBits),
           VRN_FIELD(stateNBits),
           VRN_FIELD(stateBits),
           VRN_FIELD(sorted),
           VRN_FIELD(start),
           VRN_FIELD(tablesIncluded),
           VRN_FIELD(hpacked),
           VRN_FIELD(reserved));
static_assert(sizeof(ZarnNanoRom) == 128);
static_assert(offsetof(ZarnNanoRom, inputTable) == 16 && offsetof(ZarnNanoRom, outputTable) == 24);
static_assert(offsetof(ZarnNanoRom, arcWords) == 32 && offsetof(ZarnNanoRom, stateWords) == 40);
static_assert(offsetof(ZarnNanoRom, offset) == 48 && offsetof(ZarnNanoRom, arcWordCount) == 52);
static_assert(offsetof(ZarnNanoRom, states) == 60 && offsetof(ZarnNanoRom, capacity) == 72);
static_assert(offsetof(ZarnNanoRom, sbits) == 76 && offsetof(ZarnNanoRom, wshift) == 96);
static_assert(offsetof(ZarnNanoRom, arcOffsetBits) == 100 && offsetof(ZarnNanoRom, stateBits) == 108);
static_assert(offsetof(ZarnNanoRom, sorted) == 112 && offsetof(ZarnNanoRom, start) == 116);
static_assert(offsetof(ZarnNanoRom, tablesIncluded) == 120 && offsetof(ZarnNanoRom, hpacked) == 124);
static_assert(offsetof(ZarnNanoRom, reserved) == 125);

// The scalars of an LVCSR search that a container keeps. No search can be run from them.
struct ZarnSessionRecord {
  uint32_t prePrune;
  float framesize;   // Milliseconds.
  float likelihood;  // Last given for the "any" model.
  uint16_t mindval;
  uint16_t maxdval;
  uint32_t fresh;
};
VRN_RECORD(ZarnSessionRecord, "zarn/session",
           VRN_FIELD(prePrune),
           VRN_FIELD(framesize),
           VRN_FIELD(likelihood),
           VRN_FIELD(mindval),
           VRN_FIELD(maxdval),
           VRN_FIELD(fresh));

// A class transducer: its main network inline, and a nano record for each class, whose tables it leaves to the main
// network's. The class names are kept as the stream form of their index. Class weights are not kept.
struct ZarnClassRom {
  ZarnNanoRom main;
  ZarnNanoRom* classes;  // By class number.
  uint8_t* image;        // The name index's stream form.
  uint8_t* nested;       // By class: 1 when the class is a class transducer, whose main network its record holds.
  uint8_t* classSorted;  // By class: whether it was sorted; not read back.
  uint32_t classCount;
  uint32_t sorted;
  uint32_t imageSize;
};
VRN_RECORD(ZarnClassRom, "zarn/rom/classtrans2/0",
           VRN_FIELD(main),
           VRN_ARRAY(classes, classCount),
           VRN_ARRAY(image, imageSize),
           VRN_ARRAY(nested, classCount),
           VRN_ARRAY(classSorted, classCount),
           VRN_FIELD(classCount),
           VRN_FIELD(sorted),
           VRN_FIELD(imageSize));
static_assert(sizeof(ZarnClassRom) == 176);
static_assert(offsetof(ZarnClassRom, classes) == 128 && offsetof(ZarnClassRom, image) == 136);
static_assert(offsetof(ZarnClassRom, nested) == 144 && offsetof(ZarnClassRom, classSorted) == 152);
static_assert(offsetof(ZarnClassRom, classCount) == 160 && offsetof(ZarnClassRom, sorted) == 164);
static_assert(offsetof(ZarnClassRom, imageSize) == 168);

}  // namespace vrn
