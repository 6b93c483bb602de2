// Changes to a finished phrase-spot search model, which must be valid.
#pragma once

#include "speech/search_model.h"

namespace vrn {

// Switches speaker verification on, for all states but those of the listed phones, whose names are separated by blanks.
void upgradeToSVSearch(searchfC& model, const Names& names, std::string_view phonemes);

// Takes kSearchTwoSvNets from `flags`. The difference is in Q10.
void upgradeToTwoSVNets(searchfC& model, uint16_t flags, int16_t svDiff);

// A copy that reports each phrase as one word with this text.
RecordPtr<searchfC> searchfCChangeWordMarkup(const searchfC& model, std::string_view text);

// Puts a word label first among the successors of each state that has one.
void searchfCWordArcsFirst(searchfC& model);

}  // namespace vrn
