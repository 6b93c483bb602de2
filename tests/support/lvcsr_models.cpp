/*
 * Builds small graphs arc by arc as a dynatrans, converts them to nano form, and makes the frames,
 * settings and search to run on them. handGraph is the base: handClassGraph wraps its result and
 * handGraphStream writes it out. The graphs share one spelling of the epsilon and word-end labels,
 * so they agree on them. Failures caught by an EXPECT are recorded without stopping the function,
 * which goes on and returns what it has.
 */
#include "support/lvcsr_models.h"

#include <gtest/gtest.h>

#include "core/stream/memory_streams.h"
#include "zarn/classes/classtrans.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/nano/nanotrans.h"

namespace vrn::test {

namespace {

// The hex escape stops at '#'. A hex digit straight after it would be read as part of the escape.
constexpr const char* kWordEnd = "\xCE\xB5#0";
constexpr const char* kEpsilon = "\xCE\xB5";

// The state number as decimal text, the form of an input label. An unknown phone fails the test
// but gives "0", so that building can go on.
std::string stateOf(const Names& names, std::string_view phone) {
  const auto state = namesFindState(names, phone);
  EXPECT_TRUE(state.has_value()) << phone;
  return std::to_string(state.value_or(0));
}

}  // namespace

// States are numbered in the order they are made: 0 start, 1 opened, 2 hub, then one for each
// phone, then closing and final. One word of two phones takes 3 and 4, which leaves 5 for closing
// and 6 for final.
TransPtr handGraph(const Names& names, const std::vector<HandWord>& words, bool phoneInputs) {
  RcPtr<dynatrans> graph = zarn_dynatrans_new();
  zarn_trans& t = *graph;
  uint32_t next = 0;
  const auto state = [&] { return next++; };
  const uint32_t start = state();
  const uint32_t opened = state();
  const uint32_t hub = state();
  zarn_add_start(t, start);
  const auto label = [&](std::string_view phone) { return phoneInputs ? std::string(phone) : stateOf(names, phone); };
  const std::string pause = label(kSilencePhoneName);
  zarn_add_arc(t, start, opened, pause.c_str(), "<s>", 0);
  zarn_add_arc(t, opened, hub, kWordEnd, kEpsilon, 0);
  for (const HandWord& word : words) {
    uint32_t from = hub;
    for (size_t i = 0; i < word.phones.size(); ++i) {
      const uint32_t to = state();
      // The word's text goes out with its first phone and the other arcs give epsilon, so each
      // pass through the word emits it once.
      zarn_add_arc(t, from, to, label(word.phones[i]).c_str(), i == 0 ? word.text.c_str() : kEpsilon, 0);
      from = to;
    }
    // Going back to the hub lets words follow each other in any order and number.
    zarn_add_arc(t, from, hub, kWordEnd, kEpsilon, 0);
  }
  const uint32_t closing = state();
  const uint32_t final = state();
  zarn_add_arc(t, hub, closing, pause.c_str(), "</s>", 0);
  zarn_add_arc(t, closing, final, kWordEnd, kEpsilon, 0);
  zarn_add_final(t, final);
  RcPtr<nanotrans> nano;
  EXPECT_EQ(zarn_to_nano(nano, t, 24, nullptr, nullptr), kZarnOk);
  // EXPECT_EQ does not return on failure, so the pointer may still be null here.
  if (nano) zarn_sort_arcs(*nano);
  return TransPtr(nano);
}

TransPtr handWords(const std::vector<HandWord>& words) {
  RcPtr<dynatrans> net = zarn_dynatrans_new();
  zarn_add_start(*net, 0);
  zarn_add_final(*net, 1);
  uint32_t next = 2;
  for (const HandWord& word : words) {
    uint32_t from = 0;
    for (size_t i = 0; i < word.phones.size(); ++i) {
      // The last phone leads to the shared final state 1, the others to fresh states from 2 on. A
      // first word of two phones runs 0, 2, 1, and a word of one phone goes straight from 0 to 1.
      const uint32_t to = i + 1 == word.phones.size() ? 1 : next++;
      zarn_add_arc(*net, from, to, word.phones[i].c_str(), i == 0 ? word.text.c_str() : kEpsilon, 0);
      from = to;
    }
  }
  RcPtr<nanotrans> nano;
  EXPECT_EQ(zarn_to_nano(nano, *net, 24, nullptr, nullptr), kZarnOk);
  if (nano) zarn_sort_arcs(*nano);
  return TransPtr(nano);
}

TransPtr handClassGraph(const Names& names, const std::vector<HandWord>& words) {
  // Phone inputs are copied as written, without a lookup in the names, so a "~name" stays intact
  // as a label.
  const TransPtr main = handGraph(names, words, true);
  RcPtr<classtrans2> ct = zarn_classtrans2_new();
  EXPECT_EQ(zarn_classtrans2_set_main(ct.get(), *main), kZarnOk);
  return TransPtr(ct);
}

// State 0 is both start and final and each arc returns to it, so any sequence of the labels is
// accepted, the empty one too.
TransPtr handHc(const Names& names) {
  RcPtr<dynatrans> hc = zarn_dynatrans_new();
  zarn_add_start(*hc, 0);
  zarn_add_final(*hc, 0);
  for (size_t state = 0; state < names.stateCount; ++state) {
    const std::string phone(namesStateName(names, state));
    zarn_add_arc(*hc, 0, 0, std::to_string(state).c_str(), phone.c_str(), 0);
  }
  zarn_add_arc(*hc, 0, 0, kWordEnd, kWordEnd, 0);
  RcPtr<nanotrans> nano;
  EXPECT_EQ(zarn_to_nano(nano, *hc, 24, nullptr, nullptr), kZarnOk);
  if (nano) zarn_sort_arcs(*nano);
  return TransPtr(nano);
}

RcPtr<ByteStream> streamOf(const zarn_trans& t) {
  RcPtr<ByteStream> stream = streamFromCircularBuffer(1 << 16, 1 << 26);
  EXPECT_EQ(zarn_write(t, *stream), kZarnOk);
  return stream;
}

RcPtr<ByteStream> handGraphStream(const Names& names, const std::vector<HandWord>& words) {
  // The graph is a temporary that lives until streamOf has finished writing it.
  return streamOf(*handGraph(names, words));
}

std::vector<int16_t> scriptedFrames(const Names& names, std::string_view letters) {
  // Frames lie end to end, each with the state scores before the extra outputs. With 40 states and
  // 3 extras, two letters take 86 values and the second frame starts at 43.
  const size_t length = size_t{names.stateCount} + names.extraOutputCount;
  std::vector<int16_t> frames(letters.size() * length);
  for (size_t i = 0; i < letters.size(); ++i) {
    const std::string phone = letters[i] == '.' ? std::string(kSilencePhoneName) : std::string(1, letters[i]);
    fillFrame(std::span(frames).subspan(i * length, length), namesFindState(names, phone).value());
  }
  return frames;
}

// The beams, penalties and extra-model values are repeated by hand in handSearch, so change both
// together. The frame size is not: there it comes from the caller as frameMs.
BinBuilder::Settings handDecoderSettings() {
  return {{"names-key", ".names"},
          {"frame-size", 15},
          {"abs-beam", 10000},
          {"rel-beam", 100},
          {"long-penalty", -0.135},
          {"short-penalty", -0.0025},
          {"cross-word-penalty", -10},
          {"state-insertion-penalty", 0},
          {"language-model-weight", 1},
          {"frame-nota", 0},
          {"garbage-likelihood", 0.00001},
          {"garbage-min-duration", 0},
          {"garbage-max-duration", 3000},
          {"any-likelihood", 0.00001},
          {"any-min-duration", 0},
          {"any-max-duration", 3000},
          {"nota-likelihood", 0.00001},
          {"nota-min-duration", 0},
          {"nota-max-duration", 3000},
          {"ghost-words", 1},
          {"hash-mode", 3},
          {"nail", 1},
          {"show-silence", 0},
          {"state-durations", ""},
          {"use-state-mask", 0}};
}

TransPtr playCity() {
  RcPtr<dynatrans> nlu = zarn_dynatrans_new();
  zarn_add_start(*nlu, 0);
  zarn_add_arc(*nlu, 0, 1, "<s>", "<s>", 0);
  zarn_add_arc(*nlu, 1, 2, "ab", "play", 0);
  // The slot's opening and closing sit on arcs with epsilon input, so they take up no word of the
  // sentence.
  zarn_add_arc(*nlu, 2, 3, kEpsilon, "{ city", 0);
  zarn_add_arc(*nlu, 3, 4, ".", ".", 0);
  zarn_add_arc(*nlu, 4, 5, kEpsilon, "}", 0);
  zarn_add_arc(*nlu, 5, 6, "</s>", "</s>", 0);
  zarn_add_final(*nlu, 6);
  return TransPtr(zarn_to_nano_simple(*nlu));
}

zarn_search* handSearch(zarn_trans& graph, const Names& names, float frameMs, ModelNames& models,
                        Owned<zarn_durations>& durations) {
  // Clears what an earlier call left, because the names are appended below. Models and durations
  // must both be filled before the search is made from them.
  models = ModelNames{};
  models.states = names.stateCount;
  models.extras = 3;
  for (size_t i = 0; i < names.stateNameCount; ++i) models.names.emplace_back(namesStateName(names, i));
  durations = zarn_durations_parse("");
  zarn_search* search = zarn_search_new_budget(graph, nullptr, 0, 1, &models, frameMs, durations.get(), 0, 0, 0, 1);
  EXPECT_EQ(zarn_search_seed(*search, graph), kZarnOk);
  // The three setters share one signature, so a single loop gives each model the same likelihood
  // and duration limits.
  for (auto* set : {&zarn_search_set_any_model, &zarn_search_set_garbage_model, &zarn_search_set_nota_model}) {
    set(*search, 0.00001F, 0, 3000);
  }
  search->cross_word_penalty = -10;
  search->rel_beam_width = 100;
  search->abs_beam_width = 10000;
  search->maxd_penalty = -0.135F;
  search->mind_penalty = -0.0025F;
  search->lmw = 1;
  search->use_rel_beam_width = 1;
  zarn_search_set_pre_prune(*search, 1);
  search->mrf = 0.9F;
  search->lattice_beam = 25;
  return search;
}

}  // namespace vrn::test
