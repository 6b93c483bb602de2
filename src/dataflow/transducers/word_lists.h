// Recognition results as word lists: the tokens of a search or of an NLU interpretation become a `seglist` with
// frames and scores, and a list becomes the text that an application reads.
#pragma once

#include <span>
#include <string_view>

#include "core/base/memory.h"
#include "dataflow/element/instance.h"
#include "speech/decoder_result.h"
#include "speech/seglist.h"
#include "zarn/graph/trans.h"

namespace vrn {

// The span of one token, in the units of the caller's clock.
struct TokenTimes {
  int32_t begin = 0;
  int32_t end = 0;
};

// One entry a token, in order. A tag opener "{_name" is written "{ name". Unless `showSilence` is set, every "<wp>",
// "<s>" and "</s>" is cut out of a token together with the blanks after it. A token that is then empty gets no entry,
// and a list with no entries gets one with an empty label.
//
// Frames are the token times divided by `frameFactor`, truncated towards zero and kept in 16 bits; they are 0 without
// times or with a factor of 0. Scores are the token scores in Q5, truncated towards zero and held at the limits of
// int32 (NaN gives 0); 0 without scores. `times` and `scores` are empty or as long as `tokens`.
Owned<seglist> wordListFromTokens(bool showSilence, double frameFactor, std::span<const std::string_view> tokens,
                                  std::span<const TokenTimes> times = {}, std::span<const float> scores = {});

// The labels joined by single blanks, leaving out empty labels, tag openers ("{ " and a name) and tag closers ("}").
// `scoreSum`, when given, receives the sum of the scores of the labels that were joined.
String wordListJoin(const seglist& list, int64_t* scoreSum = nullptr);

// Gives each phrase entry that has an NLU interpretation the text of the first one, unless that text is empty.
void resultTextsFromWordLists(DataFlowDecoderResult& result);

// Interprets the tokens with an NLU transducer: one word list for each of at most `maxResults` interpretations, best
// first. A label that stems from no token (a slot marker) takes the begin time of the next label that does, and score
// 0. An element that keeps a code gets that back at once; a parse that fails gives InvalidArgument, which the element
// keeps.
DataFlowRC nluResultsFromTokens(Element& element, zarn_trans& nlu, bool showSilence, double frameFactor,
                                std::span<const std::string_view> tokens, std::span<const TokenTimes> times,
                                std::span<const float> scores, uint64_t maxResults, Vector<Owned<seglist>>& results);

// The same for a text, whose words (between blanks) are read between "<s>" and "</s>", at time 0 with score 0. The
// element keeps the code.
DataFlowRC nluResultsFromText(Element& element, zarn_trans& nlu, bool showSilence, double frameFactor,
                              std::string_view text, uint64_t maxResults, Vector<Owned<seglist>>& results);

}  // namespace vrn
