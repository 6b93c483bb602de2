// Building a LOUD transducer from an ARPA back-off language model.
//
// The header's "ngram N=count" lines give the order and the entries of each section; an entry is a base-10 log
// probability, its words, and an optional back-off weight. Costs are the negated logs, clipped to [-16, 16]. Every
// entry of an order below the highest whose last word is not "</s>" is a context. The vocabulary is put in the table
// in unsigned byte order, then the trie is laid out level by level (loudertrans.h).
#pragma once

#include "core/util/lm_error.h"
#include "zarn/loud/loudertrans.h"

namespace vrn {

// None on failure, with the code in the record: 2 when the file cannot be opened, 4 for an "ngram" line that does not
// parse, 5 when the file ends before a header or an entry it announced (or a section holds fewer entries than its
// count), 7 for an n-gram whose history, or a context whose shorter context, is no context, 8 for an entry that does
// not parse. Without a table a new one is made. `weightBits` is 1 to 32.
RcPtr<loudertrans> zarn_loud_from_arpa(const char* path, zarn_symtab* symbols, uint32_t weightBits,
                                       zarn_lm_error* error);

}  // namespace vrn
