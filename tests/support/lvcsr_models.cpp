#include "support/lvcsr_models.h"

#include <gtest/gtest.h>

#include "core/stream/memory_streams.h"
#include "zarn/classes/classtrans.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/nano/nanotrans.h"

namespace vrn::test {

namespace {

constexpr const char* kWordEnd = "\xCE\xB5#0";
constexpr const char* kEpsilon = "\xCE\xB5";

std::string stateOf(const Names& names, std::string_view phone) {
  const auto state = namesFindState(names, phone);
  EXPECT_TRUE(state.has_value()) << phone;
  return std::to_string(state.value_or(0));
}

}  // namespace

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
      zarn_add_arc(t, from, to, label(word.phones[i]).c_str(), i == 0 ? word.text.c_str() : kEpsilon, 0);
      from = to;
    }
    zarn_add_arc(t, from, hub, kWordEnd, kEpsilon, 0);
  }
  const uint32_t closing = state();
  const uint32_t final = state();
  zarn_add_arc(t, hub, closing, pause.c_str(), "</s>", 0);
  zarn_add_arc(t, closing, final, kWordEnd, kEpsilon, 0);
  zarn_add_final(t, final);
  RcPtr<nanotrans> nano;
  EXPECT_EQ(zarn_to_nano(nano, t, 24, nullptr, nullptr), kZarnOk);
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
  const TransPtr main = handGraph(names, words, true);
  RcPtr<classtrans2> ct = zarn_classtrans2_new();
  EXPECT_EQ(zarn_classtrans2_set_main(ct.get(), *main), kZarnOk);
  return TransPtr(ct);
}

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
  return streamOf(*handGraph(names, words));
}

std::vector<int16_t> scriptedFrames(const Names& names, std::string_view letters) {
  const size_t length = size_t{names.stateCount} + names.extraOutputCount;
  std::vector<int16_t> frames(letters.size() * length);
  for (size_t i = 0; i < letters.size(); ++i) {
    const std::string phone = letters[i] == '.' ? std::string(kSilencePhoneName) : std::string(1, letters[i]);
    fillFrame(std::span(frames).subspan(i * length, length), namesFindState(names, phone).value());
  }
  return frames;
}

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

}  // namespace vrn::test
