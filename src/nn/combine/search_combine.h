// Joining two phrase-spot searches into one that spots the phrases of both.
//
// Its graph is the disjoint union of the two. Its outputs are those of the joined nets and of combinedNames: the
// regular ones of the first search, those of the second, and the three special ones once.
#pragma once

#include "core/base/status_or.h"
#include "speech/grammar_error.h"
#include "speech/search_model.h"

namespace vrn {

// The markup is put before each word of its search. The result is bound to no name set. With one search null, a copy
// of the other; with both, GRM_E_PARAMETER. A grammar failure of GRM_E_SEARCH_MISMATCH unless both are valid, have
// one net, no loops and no language model, agree in frame length and way of scoring, and fit one record.
StatusOr<RecordPtr<searchfC>> combineSearches(const searchfC* a, const searchfC* b, std::string_view markupA,
                                              std::string_view markupB);

// The same, answering null. The record is cleared first, and holds the mismatch of two searches.
RecordPtr<searchfC> searchCombine(const searchfC* a, const searchfC* b, std::string_view markupA,
                                  std::string_view markupB, grammarError* error);

// Appends a label, which lies elsewhere, to a search that has fewer than 65535.
void searchAddName(searchfC& search, std::string_view name, std::string_view prefix = {});

}  // namespace vrn
