// The records in which task models keep the tables of the transducer library.
#pragma once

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

}  // namespace vrn
