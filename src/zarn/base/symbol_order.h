// What the labels of a symbol table are, and the copy that gives numeric labels consecutive ids.
#pragma once

#include "zarn/base/symbol_table.h"

namespace vrn {

enum class SymbolKind : int {
  Numbers = 1,  // Every ordinary label is a number, none above a million.
  Phones = 2,   // Phone names, or class labels.
  Words = 3,
};

// Looks at the ordinary labels, those that are not special.
SymbolKind zarn_symtab_kind(const SymbolTable& table);

// The largest ordinary label made only of digits (the empty text counting as 0), or 0.
uint32_t zarn_symtab_max_number(const SymbolTable& table);

// A copy with the special labels first, then the other labels that are not numbers, then the numbers 0 to the largest
// one as a block whose first id is the copy's numeric base. Of all-digit texts only plain decimals ("0", "17", not
// "007" or the empty text) are numbers. The label "9" alone does not make a table numeric. None when the block would
// go above a million.
RcPtr<SymbolTable> zarn_symtab_normalise(const SymbolTable& table);

}  // namespace vrn
