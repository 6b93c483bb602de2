// The text side of building a recogniser from a grammar: phrase lists turned into grammar text, and the lexicon text
// that gives every word of a grammar transducer its pronunciations.
//
// A word is normalised, its tokens are given letter-to-sound pronunciations, the result is framed by optional pauses
// ("*sil", the boundary, a pause and the boundary again), run through the phonology rules and read back as one
// expression; the pauses that stay at either end are cut off again. Each variant of the expression becomes one line
// "word phone phone ...". Special words have fixed pronunciations, and the auxiliary labels of a grammar transducer
// (slot markers "ε@N" and the disambiguation symbols "εdN") get auxiliary symbols ("#@N", "#dN") that the HMM
// transducer passes over.
#pragma once

#include <string_view>

#include "core/base/memory.h"
#include "core/base/status.h"
#include "grammar/network/graph.h"
#include "grammar/phonology/rule_set.h"
#include "grammar/text/predictor.h"
#include "grammar/text/text_norm.h"
#include "speech/names.h"
#include "zarn/graph/trans.h"

namespace vrn {

// A phrase list, one phrase a line (or between ";"), "#" starting a comment up to the end of the line, as the grammar
// "g = <s> ( phrase | phrase ... ) </s>;". The phrases go in as they are, so they may use grammar syntax. A list
// without a phrase gives InvalidArgument, "<key> is empty.".
Status phrasesToGrammar(std::string_view keyName, std::string_view phrases, String& grammar);

// What pronouncing words takes. None is owned; the rule set is bound to the name set.
struct PronunciationTools {
  pronunOb* predictor = nullptr;
  const phoneRules* rules = nullptr;
  const Names* names = nullptr;
  textNormOb* normaliser = nullptr;
};

// Pronounces words one after another, with the pause framing compiled once.
class WordPronouncer {
 public:
  // Failed() when the framing does not compile over the name set.
  explicit WordPronouncer(const PronunciationTools& tools);

  const Status& failure() const { return failure_; }

  // The pronunciation of a normalised word as an expression over phone names, such as "a (b | c)". Failed, with
  // the error of the step that failed, "Failed to find pronunciation for ...".
  Status pronounce(std::string_view word, String& expression);

 private:
  Status refuse(std::string_view word, std::string_view reason) const;

  PronunciationTools tools_;
  Owned<grammarGraph> template_;
  Owned<grammarGraph> pause_;
  Status failure_;
};

// Every path of a pronunciation expression, as phone texts parted by blanks.
Status expandAlternatives(std::string_view expression, Vector<String>& variants);

// The lexicon lines of the input labels of a grammar transducer: "label phones\n" for each variant.
Status lexiconText(const zarn_trans& grammar, const PronunciationTools& tools, String& text);

// The pronunciation that a label has without prediction, if it has one: special words, class labels, and the
// auxiliary labels of a grammar transducer.
std::optional<String> fixedPronunciation(std::string_view label);

// Whether a label of a grammar transducer needs no lexicon line.
bool hasNoPronunciation(std::string_view label);

// Whether a label can stand as the word of a lexicon line and be read back as itself. `lexiconText` refuses a grammar
// with a word that cannot.
bool fitsLexiconLine(std::string_view label);

}  // namespace vrn
