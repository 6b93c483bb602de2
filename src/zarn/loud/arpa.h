// Building a LOUD transducer from an ARPA back-off language model.
//
// The text is read as every ARPA model is (zarn/text/arpa_text.h), n-grams above the header's order passed over; an
// entry is a base-10 log probability, its words, and an optional back-off weight. Costs are the negated logs, clipped
// to [-16, 16]. Every
// entry of an order below the highest whose last word is not "</s>" is a context. The vocabulary is put in the table
// in unsigned byte order, then the trie is laid out level by level (loudertrans.h).
#pragma once

#include "core/util/lm_error.h"
#include "zarn/loud/loudertrans.h"
#include "zarn/text/arpa_text.h"

namespace vrn {

// None on failure, with the code in the record: the reader's (readArpaFile, which prints the failing line, under the
// options), 7 for an n-gram whose history, or a context whose
// shorter context, is no context, 28 for a model too large for the layout. Without a table a new one is made.
// `weightBits` is 1 to 32.
RcPtr<loudertrans> zarn_loud_from_arpa(const char* path, zarn_symtab* symbols, uint32_t weightBits,
                                       zarn_lm_error* error, const ArpaOptions& options = {});

}  // namespace vrn
