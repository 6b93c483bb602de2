// Turning the binary count files of KenLM's counting step into this toolkit's text count files.
//
// A count file is a run of records without header: n u32 word ids, then a u64 count, little-endian; an id is the
// position of its word in the vocabulary file (words ended by NUL bytes). The full conversion enters the records into a
// Katz trainer and writes the trainer's counts; the simple one writes each record with its prefixes straight away; the
// splitter spreads the records over bucket files by the leading bytes of their first word, so that very large count
// sets can be processed piecewise.
#pragma once

#include <cstdint>

#include "core/base/memory.h"
#include "core/util/lm_error.h"
#include "lm/katz/katz_trainer.h"

namespace vrn {

// Both return false on success and true on failure, with the code printed.
bool zarn_convert_kenlm_counts(const char* countsPath, const char* outPath, const char* vocabPath, uint16_t n);
bool zarn_convert_kenlm_counts_simple(const char* countsPath, const char* outPath, const char* vocabPath, uint16_t n);

// Appends the records to the files prefix + bucket number + "." + suffix. Records whose count is not above
// minCounts[n-1] (when minCountsLength is n) give their count to their first n-1 words only; words outside the filter
// list become "<unk>"; records with more than maxUnk unknown words (maxUnk >= 0) write nothing. Results through err.
void zarn_split_kenlm_counts(const char* countsPath, const char* outPrefix, const char* outSuffix, uint16_t n,
                             const char* vocabPath, const char* filterPath, uint16_t prefixLength,
                             const uint16_t* minCounts, uint16_t minCountsLength, uint8_t eosBoundary, int32_t maxUnk,
                             zarn_lm_error* err);

// The name of a bucket file: the prefix, the number in nine places (8 - digits zeros, then the number, so that bucket 0
// is nine zeros), "." unless the suffix begins with one, and the suffix.
String split_file_name(uint32_t bucket, const char* prefix, const char* suffix);

// Reports whether the child lists of every order account for all entries of the order above.
void check_katz_children_32(const katzTrainer* kt);

// A self-test of the 32-bit-value table: 100,000 and then 10,000,000 random 8-byte keys, each looked up right after
// its insertion, with the failures printed. Seeds the process's random source from the clock. Takes seconds.
void test_v32hash();

}  // namespace vrn
