// The transducers of a recogniser: HC from the net's name set, L from the pronunciations, G from the language model.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "core/container/record.h"
#include "core/records/names.h"
#include "make_recogniser/vocabulary.h"
#include "zarn/graph/trans.h"
#include "zarn/text/arpa_text.h"

namespace vrn::examples {

// A copy of a phone net's name set in which each spoken phone also has states named "X-L" and "X-R", copies of its
// edge states that hear any neighbour, which is what HC is built from, and the soundless phone "." that parts words.
RecordPtr<Names> withEdgeStates(const Names& names);

// G: the ARPA model, or without one any sequence of the words, each as likely. Throws when the model cannot be read.
// The words are only read without a model; the options are the reader's.
TransPtr grammarOf(const std::string& arpaPath, const std::vector<Word>& words, const ArpaOptions& options = {});

// The lexicon marks the pauses between words with "<wp>": a grammar that L is composed with lets them by everywhere.
void letPausesBy(zarn_trans& grammar);

// The language model split in two for a search that applies it while it searches. The graph over the words pays each
// word's unigram cost, which the graph's weights carry ahead to where the word's sounds begin; the model applied while
// searching pays the rest, so that both together pay what the model says. Applied whole where the word's label stands
// (where words with the same first sounds part, often their end), the model's cost would fall on every way out of a
// word at once, and a beam narrower than it would keep only the hypotheses that stay inside.
struct SplitModel {
  TransPtr rest;  // Each n-gram's cost less the unigram cost of its word.
  std::unordered_map<std::string, float> unigramCosts;
};

// The ARPA model, or without one any sequence of the words, each as likely, split as above. Throws when the model
// cannot be read.
SplitModel splitModelOf(const std::string& arpaPath, const std::vector<Word>& words);

// Any sequence of the words, each at the given cost (none for a word without one), for a search that applies the rest
// of the language model itself.
TransPtr wordLoopOf(const std::vector<Word>& words, const std::unordered_map<std::string, float>& costs);

// L o G, finished for searching. Throws on failure.
TransPtr lexiconAndGrammar(const Names& names, const std::string& lexicon, zarn_trans& grammar);

// HC over the phones of LG, finished for searching.
TransPtr hmmAndContext(const Names& names, zarn_trans& lg);

// HC o LG, finished for searching.
TransPtr composed(zarn_trans& hc, zarn_trans& lg);

}  // namespace vrn::examples
