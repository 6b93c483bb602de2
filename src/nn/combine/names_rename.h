// Keeping the phones of two models apart before they are combined, by renaming those of the second.
#pragma once

#include "speech/grammar_error.h"
#include "speech/search_model.h"

namespace vrn {

inline constexpr int kRenameOk = 0;
inline constexpr int kRenameBadModel = -1;  // Missing or damaged.
inline constexpr int kRenameNoSuffix = -2;

// Each phone label of `second` that `first` has too gets its namesUniqueName, in that search and in its name set.
// `first` may be null. A failure is GRM_E_SEARCH_MISMATCH, and is also printed on standard output.
int namesAppendSearch(const searchfC* first, searchfC* second, Names* names, std::string_view suffix,
                      grammarError* error);

// The name with the suffix, which is not empty, as many times as it takes to be no phone label of a valid search.
String namesUniqueName(std::string_view name, std::string_view suffix, const searchfC& search);

// Silence, garbage, any and nota, which all models share.
bool namesIsSpecialPhone(std::string_view name);

// Renames a phone or temporary phoneme, unless it is special or has been renamed since the pool had `oldPoolSize`
// bytes. The new name lies elsewhere.
bool namesRenameEntry(Names& names, size_t phone, std::string_view newName, uint32_t oldPoolSize);

}  // namespace vrn
