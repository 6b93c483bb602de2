// Random sentences from a grammar transducer or an n-gram language-model transducer, one per line.
//
// A sentence is a walk from a start state up to an arc that carries the end word; at each state one outgoing arc is
// drawn: uniformly, by the probability 10^(-w/10) of its weight, or, for a language model, by its weight read as a
// probability, with the back-off arcs ("ε" out) given a fixed share. Draws come from the process-wide source of the C
// library (rand, in 0..32767), so calls must not overlap with other users of that source.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/collections/byte_hash.h"
#include "core/stream/byte_stream.h"
#include "zarn/graph/trans.h"

namespace vrn {

struct SentenceOptions {
  bool minimize = false;         // Minimise the transducer first.
  bool useWeight = false;        // Draw arcs by their weights, else uniformly.
  bool lmMode = false;           // The transducer is a language model: weights are probabilities, "ε" arcs back-offs.
  bool stripBoundaries = false;  // Leave the start and end words out of the text.
  bool forceUnique = false;      // Write each sentence once.
  uint64_t sentences = 0;
  int32_t seed = 0;          // 0 takes the current time.
  bool skipTags = false;     // Leave tag labels out of the text.
  bool inputLabels = false;  // Words are input labels, else output labels.
};

enum SentenceResult : uint8_t { kSentencesDone = 0, kSentencesFailed = 1, kSentencesNoOutput = 2 };

// Writes up to `sentences` lines to the stream. 2 when the stream cannot be opened, or when a boundary word is missing
// (its message then goes into the output); 1 for no transducer, no start state, a state without arcs, or a walk caught
// where no arc with the end word can be reached (lines written until then stay); else 0. Without a language model the
// arcs are drawn on a determinized view in which only equal moves merge. Asked for more unique sentences than the
// grammar has, it writes those it finds and stops once the count has stalled for a while, or once it has made as
// many unique draws as it may, after which no sentence would be written any more.
uint8_t zarn_g_to_random_sentences(zarn_trans* fst, ByteStream* out, const SentenceOptions& options,
                                   std::string_view startWord, std::string_view endWord);

// The options from flags given one by one.
SentenceOptions sentence_options(uint8_t minimize, uint8_t useWeight, uint8_t lmMode, uint8_t stripBoundaries,
                                 uint8_t forceUnique, uint64_t sentences, int32_t seed, uint8_t skipTags,
                                 uint8_t inputLabels);

// The same with the options one by one; the third argument is not used.
uint8_t zarn_g_to_random_sentences(zarn_trans* fst, ByteStream* out, const void* unused, uint8_t minimize,
                                   uint8_t useWeight, uint8_t lmMode, uint8_t stripBoundaries, uint8_t forceUnique,
                                   uint64_t sentences, int32_t seed, uint8_t skipTags, const char* startWord,
                                   const char* endWord, uint8_t inputLabels);

// Scales the entries to sum 1; every entry becomes 1/count when the sum is not above 1e-20.
void normalize_probs(std::span<float> probabilities);
// An index below the count: drawn by the probabilities when there are any (which are normalised and turned into
// their running sums in place), else uniformly; the uniform draw is also the answer when no running sum reaches the
// draw. The count must not be 0.
uint32_t pick_arc_index(std::span<float> probabilities, uint32_t count);
// Seeds the random source, with the current time in seconds when the seed is 0.
void seed_random(int32_t seed);
// The ids of two words; false when either is missing.
bool find_word_pair_ids(const u64hash& words, std::string_view a, std::string_view b, uint64_t* idA, uint64_t* idB);

}  // namespace vrn
