// A decoding graph made by hand for the tests of the LVCSR decoder: a word loop between "<s>" and "</s>", one state
// for each phone, over the name set of makeNames.
//
//   start -(.pau:<s>)-> -(ε#0)-> hub; hub -(first phone:word)-> ... -(last phone:ε)-> -(ε#0)-> hub;
//   hub -(.pau:</s>)-> -(ε#0)-> final
#pragma once

#include <string>
#include <vector>

#include "model_builder/model_builder.h"
#include "search/lvcsr/search.h"
#include "speech/names.h"
#include "support/search_models.h"
#include "zarn/graph/trans.h"

namespace vrn::test {

struct HandWord {
  std::string text;
  std::vector<std::string> phones;
};

// A nano transducer whose input labels are state numbers of the name set from its numeric base on, or with
// `phoneInputs` the phone names, as an LG has them.
TransPtr handGraph(const Names& names, const std::vector<HandWord>& words, bool phoneInputs = false);

// The words side by side between one start and one final state, phones in and words out: a class of an LG. A
// "phone" that begins with "~" names a class.
TransPtr handWords(const std::vector<HandWord>& words);

// An LG as a class transducer over handGraph with phone inputs; a word whose one phone is "~name" names a class.
TransPtr handClassGraph(const Names& names, const std::vector<HandWord>& words);

// The HC of the name set: a loop from each state number to its phone, and the word end to itself.
TransPtr handHc(const Names& names);

RcPtr<ByteStream> streamOf(const zarn_trans& t);

// The settings of "decoder-zarn" for these models: frames of 15 ms, open beams, no penalties on states, and the
// likelihoods of the extra models all 0.00001.
BinBuilder::Settings handDecoderSettings();

// The same written out as a stream, as a model stores it.
RcPtr<ByteStream> handGraphStream(const Names& names, const std::vector<HandWord>& words);

// Reads "<s> ab ca </s>" as "play" with the slot city around the next word.
TransPtr playCity();

// The search alone over a graph of these models, set up as the decoder element sets it up under
// handDecoderSettings(). `models` and `durations` are filled here and must outlive it.
zarn_search* handSearch(zarn_trans& graph, const Names& names, float frameMs, ModelNames& models,
                        Owned<zarn_durations>& durations);

// Frames of F = S + E scores, one frame for each letter: "." is ".pau", any other letter the phone of that name.
std::vector<int16_t> scriptedFrames(const Names& names, std::string_view letters);

}  // namespace vrn::test
