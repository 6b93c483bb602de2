// The transducers of a recogniser: HC from the net's name set, L from the pronunciations, G from the language model.
#pragma once

#include <string>
#include <vector>

#include "core/container/record.h"
#include "core/records/names.h"
#include "make_recogniser/vocabulary.h"
#include "zarn/graph/trans.h"

namespace vrn::examples {

// A copy of a phone net's name set in which each spoken phone also has states named "X-L" and "X-R", copies of its
// edge states that hear any neighbour, which is what HC is built from, and the soundless phone "." that parts words.
RecordPtr<Names> withEdgeStates(const Names& names);

// G: the ARPA model, or without one any sequence of the words, each as likely. Throws when the model cannot be read.
// The words are only read without a model.
TransPtr grammarOf(const std::string& arpaPath, const std::vector<Word>& words);

// The lexicon marks the pauses between words with "<wp>": a grammar that L is composed with lets them by everywhere.
void letPausesBy(zarn_trans& grammar);

// Any sequence of the words at no cost, for a search that applies the language model itself.
TransPtr wordLoopOf(const std::vector<Word>& words);

// L o G, finished for searching. Throws on failure.
TransPtr lexiconAndGrammar(const Names& names, const std::string& lexicon, zarn_trans& grammar);

// HC over the phones of LG, finished for searching.
TransPtr hmmAndContext(const Names& names, zarn_trans& lg);

// HC o LG, finished for searching.
TransPtr composed(zarn_trans& hc, zarn_trans& lg);

}  // namespace vrn::examples
