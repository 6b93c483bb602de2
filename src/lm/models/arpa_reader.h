// Reading ARPA back-off models into language-model transducers, and the opener through which the transducer library
// loads a model given as ARPA text.
//
// The text is read as zarn/text/arpa_text.h says, and each n-gram is handed to the LM builder.
#pragma once

#include <cstdint>

#include "core/util/lm_error.h"
#include "core/util/zarn_error.h"
#include "lm/models/lm_builder.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/text/arpa_text.h"

namespace vrn {

// A new transducer over the tables (made anew when null), or null with the code of readArpaFile, or 14 for an LM type
// other than 1 or 2. With pushWeights the weights are pushed towards the start.
RcPtr<dynatrans> zarn_lm_read_arpa(const char* path, uint8_t pushWeights, uint8_t lmType, zarn_symtab* inputs,
                                   zarn_symtab* outputs, zarn_lm_error* err);
RcPtr<dynatrans> zarn_lm_read_arpa_pushed(const char* path, zarn_symtab* inputs, zarn_symtab* outputs,
                                          zarn_lm_error* err);

// One n-gram line of order n: 0 when it was added, all ones when it held none (and code 5 for a damaged number).
uint32_t zarn_lm_arpa_read_line(zarn_lm* lm, zarn_trans* fst, const char* line, uint32_t n, zarn_lm_error* err);

// The number after the first "ngram 1=", or 0.
uint32_t zarn_lm_arpa_unigram_count(const char* path);

// Reads the file with the process-wide option as its push flag and LM type 1: the transducer, or BadData with the
// path and the reader's account of the failure.
ZarnOr<TransPtr> openArpaFile(const char* path, zarn_symtab* inputs, zarn_symtab* outputs);
// The same with the transducer apart: 0 with it, or none and 0x3000000.
ZarnCode zarn_open_arpa_file(TransPtr* out, void* unused, const char* path, zarn_symtab* inputs, zarn_symtab* outputs);
void zarn_set_arpa_option(int32_t option);
int32_t zarn_arpa_option();

}  // namespace vrn
