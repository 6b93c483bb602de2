// Checks and prints for finding faults in a search; nothing in the search calls them. Prints go to the console.
#pragma once

#include "core/records/names.h"
#include "search/lvcsr/search.h"

namespace vrn {

// A hash of the active tokens' scores, in their order: two searches that should agree can be compared frame by frame.
uint64_t zarn_search_fingerprint(const zarn_search& search);
// Accounts for every reference that a token of the lists and the queue holds: prints "vcheck: in use/reached" and
// ":left", then, when some are left, the tokens that cause it and where they are held. Answers what is left.
uint64_t zarn_search_vcheck(const zarn_search& search);
// Where the lists and the queue hold a token, known by the low 32 bits of its address.
void zarn_search_find_leak(const zarn_search& search, uint32_t key);
// Lets every token go and ends the process with status 0.
[[noreturn]] void zarn_search_release_all_and_exit(zarn_search& search);

// The path of the active token at `index`, oldest first: for each token the score it lost to the next, its output and
// input texts, its place from the newest, its arc and that arc's target; ".pau" (unless silences are shown) and "ε"
// removed. BadParameters for a bad index, OutOfMemory when the buffer is missing or too small.
ZarnStatus writeTraceText(const zarn_search& search, uint64_t index, char* buffer, size_t size);
// The same as a code: 0x13000000 or 0x5000000.
ZarnCode zarn_search_trace_text(const zarn_search& search, uint64_t index, char* buffer, size_t size);
// "[[ words ]]" of a token's path, and "<< words >>" of its best history, newest first.
void zarn_print_path(const zarn_trans& graph, const zarn_token& token);
void zarn_print_wordlinks(const zarn_trans& graph, const zarn_token& token);
// For every phone and pair of neighbours: the phone's middle state, its entries for the left and right neighbour
// (65535 for one that it has none for), and the three names (".pau" as "ε").
void zarn_names_print_contexts(const Names& names);

int zarn_ptr_in_list(const zarn_token_list& list, const void* pointer);
int zarn_return_zero();

}  // namespace vrn
