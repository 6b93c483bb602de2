#include <gmock/gmock.h>

#include "core/container/c_markup.h"
#include "core/container/keyed_values.h"
#include "dataflow/model/markup.h"
#include "speech/vad_marker.h"
#include "stt/elements/ctc_rig.h"
#include "support/console_capture.h"
#include "support/paths.h"

#include <sstream>

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Kind = VadMarker::Kind;
using Settings = BinBuilder::Settings;

std::string modelBytes(const std::string& name) { return readFile(sourcePath("tests/stt/data/kenlm/binary/" + name)); }

// The tokens of the token language models, which are also their words.
std::vector<std::string> lmTokens() {
  std::vector<std::string> words;
  std::istringstream lines(readFile(sourcePath("tests/stt/data/kenlm/text/tokens.list")));
  for (std::string line; std::getline(lines, line);) words.push_back(line);
  return words;
}

RcPtr<CntrObj> streamOf(const std::string& bytes) {
  return makeKeyedStream("language-model", {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// What the decoder wrote on a result as it went out.
struct Sent {
  const void* object;
  uint32_t flags;
  int32_t nluTextStart;
  int32_t leadingWordCount;
};

Settings beamSettings() {
  return {{"alpha", 0.0},
          {"beta", 0.0},
          {"config", makeKeyedStringArray("config", kTokens)},
          {"cv-reward", 0.0},
          {"input-shape", makeKeyed("input-shape", std::vector<int64_t>{1, kFrames, kValues})},
          {"context-before", 4},
          {"context-after", 4},
          {"feature-stride", 4},
          {"frames-per-logit", 4},
          {"frame-size", 10.0},
          {"left-context", -1},
          {"max-beam-width", 4},
          {"n-gram", 3},
          {"prune-log", 10.0},
          {"sample-rate", 16000},
          {"top-n", 3},
          {"word-level", 1},
          {"special-token", makeKeyedString("special-token", "\u2581")}};
}

// A probe between the decoder and the callback notes each result as it passes.
class BeamRig : public CtcRig {
 public:
  explicit BeamRig(const Settings& extra = {}, const std::string& without = "")
      : CtcRig("decoder-ctc-beam", beamSettings(), extra, without) {
    add("tap", "probe", {{"element-size", int{sizeof(void*)}}});
    Probe& tap = Probe::of(element("tap"));
    tap.takesObjects = tap.makesObjects = true;
    tap.afterPush = [this](DataFlowPort& in, DataFlowPort&) {
      for (const DataFlowDecoderResult* result : in.as<DataFlowDecoderResult*>().first(in.moved)) {
        sent.push_back({result, result->flags, result->nluTextStart, result->leadingWordCount});
      }
      return DataFlowRC::Ok;
    };
    add("out", "spotfilter-callback", {{"pass-through", 0}}).chain({"decoder.spot-result", "tap", "out"});
    on("out.callback", [this] { heard.push_back(span()); });
  }

  std::vector<Sent> sent;
};

TEST(CtcBeamDecoderElement, SendsTheTextOnceTheFlushHasDecodedTheLastChunk) {
  BeamRig rig;
  rig.init();
  rig.say({0, kBlank, 1, 2, 2, kBlank, 3});
  EXPECT_THAT(rig.heard, IsEmpty());
  rig.send(DataFlowEvent::FlushStart);
  rig.say({kBlank});
  ASSERT_EQ(rig.heard.size(), 1u);
  EXPECT_THAT(rig.heard[0], testing::StartsWith("settimer a 0 "));
  rig.send(DataFlowEvent::ResetFull);
  rig.say({3});
  rig.send(DataFlowEvent::FlushStart);
  rig.say({kBlank});
  EXPECT_THAT(rig.heard.back(), testing::StartsWith("a "));
}

// In left-context mode the main beam takes the frames that the next chunk no longer revises, and a copy of it the rest.
TEST(CtcBeamDecoderElement, RevisesTheLookAheadOfEachChunk) {
  // Windows of 16 feature frames, 8 of them left context: of four logit frames, the third is the last chunk's
  // look-ahead decided again, and the fourth is new.
  BeamRig rig({{"left-context", 8},
               {"context-before", 8},
               {"context-after", 7},
               {"input-shape", makeKeyed("input-shape", std::vector<int64_t>{1, 4, kValues})}});
  rig.init();
  // The flush leaves (7 + 1) / 4 chunks to decode.
  for (const auto& [revised, added] :
       std::vector<std::pair<int, int>>{{kBlank, 0}, {0, 1}, {3, 2}, {2, kBlank}, {kBlank, kBlank}}) {
    std::vector<float> tensor(4 * kValues, -5.0f);
    tensor[2 * kValues + static_cast<size_t>(revised)] = -0.1f;
    tensor[3 * kValues + static_cast<size_t>(added)] = -0.1f;
    if (revised == 2) rig.send(DataFlowEvent::FlushStart);
    rig.push(tensor);
  }
  ASSERT_EQ(rig.heard.size(), 1u);
  EXPECT_THAT(rig.heard[0], testing::StartsWith("set amer "));
}

// The early result goes out marked, and the same object again without the mark once the end is confirmed.
TEST(CtcBeamDecoderElement, SendsAnEarlyFinalResultAndConfirmsIt) {
  BeamRig rig;
  rig.init();
  rig.mark(Kind::Begin, 0);
  rig.say({0, kBlank});
  rig.mark(Kind::HoldOverReached, 1280);  // Decoded after two more chunks of 640 samples.
  rig.say({3, kBlank});
  ASSERT_EQ(rig.heard.size(), 1u);
  rig.mark(Kind::End, 1280);
  ASSERT_EQ(rig.heard.size(), 2u);
  EXPECT_EQ(rig.heard[0], rig.heard[1]);
  ASSERT_EQ(rig.sent.size(), 2u);
  EXPECT_EQ(rig.sent[0].flags, DataFlowDecoderResult::kEarlyFinal);
  EXPECT_EQ(rig.sent[1].flags, 0u);
  EXPECT_EQ(rig.sent[0].object, rig.sent[1].object);
  rig.say({0, 0});
  EXPECT_EQ(rig.heard.size(), 2u);  // Nothing more until a reset.
}

TEST(CtcBeamDecoderElement, DropsTheEarlyResultWhenTheEndMovesOn) {
  BeamRig rig;
  rig.init();
  rig.mark(Kind::Begin, 0);
  rig.say({0, kBlank});
  rig.mark(Kind::HoldOverReached, 1280);
  rig.say({kBlank, kBlank});
  ASSERT_EQ(rig.heard.size(), 1u);
  rig.mark(Kind::End, 2560);
  rig.say({3, kBlank, kBlank, kBlank, kBlank});
  ASSERT_EQ(rig.heard.size(), 2u);
  EXPECT_THAT(rig.heard[1], testing::StartsWith("set a "));
}

// A begin marker whose skip end lies after it leaves the logit frames up to there undecoded, unless wake words are
// listened for: they may lie in those frames.
TEST(CtcBeamDecoderElement, SkipsTheFramesBeforeTheSkipEndOfTheBeginMarker) {
  for (const auto& [wakeWords, expected] : {std::pair{"", "a "}, std::pair{"set", "set a "}}) {
    BeamRig rig(*wakeWords == 0 ? Settings{} : Settings{{"wake-word-vocab", makeKeyedString("w", wakeWords)}});
    rig.init();
    // Two logit frames of 640 samples each.
    const auto begin = makeRc<VadMarker>(VadMarker{.originSample = 1280, .sampleRate = 16000, .kind = Kind::Begin});
    rig.push(std::vector{begin.get()}, 1);
    rig.say({0, kBlank, 3});
    rig.send(DataFlowEvent::FlushStart);
    rig.say({kBlank});
    ASSERT_EQ(rig.heard.size(), 1u);
    EXPECT_THAT(rig.heard[0], testing::StartsWith(expected)) << wakeWords;
  }
}

// A phrase that opens with a wake word of the vocabulary tells the NLU where its own text begins: after the wake
// word and its blank, or at the end. A wake word that is only the start of the first word is not one.
TEST(CtcBeamDecoderElement, MarksTheWakeWordThatOpensThePhrase) {
  struct Case {
    const char* vocabulary;
    int32_t nluTextStart;
    int32_t leadingWordCount;
  };
  const Case cases[] = {
      {"settimer", 9, 1},
      {"settimer a", 10, 2},
      {"set", 0, 0},
      {"hello;settimer  , Set Timer", 9, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vocabulary);
    BeamRig rig({{"wake-word-vocab", makeKeyedString("w", c.vocabulary)}, {"keep-tokens-before-wake-word", 1}});
    rig.init();
    rig.say({0, kBlank, 1, 2, 2, kBlank, 3});
    rig.send(DataFlowEvent::FlushStart);
    rig.say({kBlank});
    ASSERT_EQ(rig.heard.size(), 1u);
    EXPECT_THAT(rig.heard[0], testing::StartsWith("settimer a "));
    ASSERT_EQ(rig.sent.size(), 1u);
    EXPECT_EQ(rig.sent[0].nluTextStart, c.nluTextStart);
    EXPECT_EQ(rig.sent[0].leadingWordCount, c.leadingWordCount);
  }
}

// A spoken form of the custom vocabulary comes out as its written form, unless its reward is a penalty that loses
// the match to the plain path.
TEST(CtcBeamDecoderElement, WritesTheCustomWordsInTheirWrittenForm) {
  for (const auto& [reward, expected] : {std::pair{2.0, "Set Timer a "}, std::pair{-5.0, "settimer a "}}) {
    BeamRig rig({{"custom-vocab", makeKeyedString("c", "Set Timer, settimer")}, {"cv-reward", reward}, {"alpha", 1.0}});
    rig.init();
    rig.say({0, kBlank, 1, 2, 2, kBlank, 3});
    rig.send(DataFlowEvent::FlushStart);
    rig.say({kBlank});
    ASSERT_EQ(rig.heard.size(), 1u);
    EXPECT_THAT(rig.heard[0], testing::StartsWith(expected)) << reward;
  }
}

// Word times follow the geometry: a logit frame lasts frames-per-logit feature frames of frame-size each. The
// seventh logit frame begins 6 x 4 feature frames in, less the start shift of the decoded frame (4 feature frames).
TEST(CtcBeamDecoderElement, TimesTheWordsByTheFramesOfItsGeometry) {
  for (const auto& [frameSize, expected] : {std::pair{10.0, "a 200 240"}, std::pair{20.0, "a 400 480"}}) {
    BeamRig rig({{"frame-size", frameSize}});
    rig.init();
    rig.say({kBlank, kBlank, kBlank, kBlank, kBlank, kBlank, 3});
    rig.send(DataFlowEvent::FlushStart);
    rig.say({kBlank, kBlank});
    ASSERT_EQ(rig.heard.size(), 1u);
    EXPECT_EQ(rig.heard[0], expected) << frameSize;
  }
}

// Generated C keeps the model aligned for in-place reading; each task defines the macro for itself.
TEST(CtcBeamDecoderElement, AlignsTheLanguageModelInGeneratedC) {
  const std::string model = modelBytes("tokens-o3-trie.bin");
  const std::vector<std::string> words = lmTokens();
  const std::vector<std::string_view> tokens(words.begin(), words.end());
  for (int task = 0; task < 2; ++task) {
    BeamRig rig(
        {{"config", makeKeyedStringArray("config", tokens)},
         {"input-shape", makeKeyed("input-shape", std::vector<int64_t>{1, kFrames, int64_t(tokens.size() + 1)})},
         {"language-model", streamOf(model)}});
    rig.send(DataFlowEvent::LoadComplete);
    RcPtr<CntrObj> stream;
    rig.check(dataFlowGetObject(rig.flow(), "decoder.language-model", stream));
    RcPtr<void> notes;
    rig.check(dataFlowGetRef(rig.flow(), kSourceMarkupSetting, notes));
    const auto& markup = *rcCast<CntrSrcMarkup>(notes.get());
    EXPECT_STREQ(Cntr_SrcMarkupFind(&markup, stream->as<KeyedStream>()->data), "VRN_ALIGNED(16) ");
    EXPECT_EQ(markup.text.rfind("#ifndef VRN_ALIGNED\n"), 0u);
  }
}

TEST(CtcBeamDecoderElement, SendsAnNluInputAtOnce) {
  BeamRig rig;
  rig.init();
  rig.set("decoder.nlu-input", "  book a  flight ");
  rig.say({kBlank});  // Lets the result through the graph.
  EXPECT_THAT(rig.heard, ElementsAre("book a flight 0 0"));
}

// With the tokens of a language model the check passes once, and is skipped from then on.
TEST(CtcBeamDecoderElement, DecodesWithALanguageModelWhoseWordsAreItsTokens) {
  const std::string model = modelBytes("tokens-o3-trie.bin");
  const std::vector<std::string> words = lmTokens();
  const std::vector<std::string_view> tokens(words.begin(), words.end());
  const auto indexOf = [&](std::string_view token) {
    return static_cast<int>(std::ranges::find(tokens, token) - tokens.begin());
  };
  const size_t values = tokens.size() + 1;
  BeamRig rig(
      {{"config", makeKeyedStringArray("config", tokens)},
       {"input-shape", makeKeyed("input-shape", std::vector<int64_t>{1, kFrames, static_cast<int64_t>(values)})},
       {"language-model", streamOf(model)},
       {"alpha", 0.5},
       {"top-n", 4}});
  rig.init();
  EXPECT_EQ(rig.get<int>("decoder.vocab-ok"), 1);
  for (const std::string_view token : {"\u2581set", "\u2581a", "\u2581timer", ""}) {
    std::vector<float> tensor(kFrames * values, -5.0f);
    tensor[token.empty() ? values - 1 : static_cast<size_t>(indexOf(token))] = -0.1f;
    rig.push(tensor);
  }
  rig.send(DataFlowEvent::FlushStart);
  std::vector<float> blank(kFrames * values, -5.0f);
  blank[values - 1] = -0.1f;
  rig.push(blank);
  ASSERT_EQ(rig.heard.size(), 1u);
  EXPECT_THAT(rig.heard[0], testing::StartsWith("set a timer "));
}

// The language model outweighs a louder word that it finds unlikely, unless its weight is 0.
TEST(CtcBeamDecoderElement, LetsTheLanguageModelOverruleALouderWord) {
  const std::vector<std::string> words = lmTokens();
  const std::vector<std::string_view> tokens(words.begin(), words.end());
  const auto indexOf = [&](std::string_view token) {
    return static_cast<size_t>(std::ranges::find(tokens, token) - tokens.begin());
  };
  const size_t values = tokens.size() + 1;
  const std::string model = modelBytes("tokens-o3-trie-q8b8-a22.bin");
  for (const auto& [alpha, expected] : {std::pair{0.5, "set an alarm "}, std::pair{0.0, "set an timer "}}) {
    BeamRig rig(
        {{"config", makeKeyedStringArray("config", tokens)},
         {"input-shape", makeKeyed("input-shape", std::vector<int64_t>{1, kFrames, static_cast<int64_t>(values)})},
         {"language-model", streamOf(model)},
         {"alpha", alpha},
         {"top-n", 4}});
    rig.init();
    const auto frame = [&](std::vector<std::pair<std::string_view, float>> loud) {
      std::vector<float> tensor(kFrames * values, -5.0f);
      for (const auto& [token, value] : loud) tensor[token.empty() ? values - 1 : indexOf(token)] = value;
      rig.push(tensor);
    };
    frame({{"\u2581set", -0.1f}});
    frame({{"\u2581an", -0.1f}});
    frame({{"\u2581timer", -0.1f}, {"\u2581alarm", -0.6f}});
    frame({{"", -0.1f}});
    rig.send(DataFlowEvent::FlushStart);
    frame({{"", -0.1f}});
    ASSERT_EQ(rig.heard.size(), 1u);
    EXPECT_THAT(rig.heard[0], testing::StartsWith(expected)) << alpha;
  }
}

TEST(CtcBeamDecoderElement, RefusesWhatItCannotDecodeWith) {
  const std::string probing = modelBytes("small-o3-probing.bin");
  const std::pair<Settings, std::string> cases[] = {
      {{{"special-token", makeKeyedString("k", "")}}, "5 special-token must be a text without blanks."},
      {{{"special-token", makeKeyedString("k", "\u2581 ")}}, "5 special-token must be a text without blanks."},
      {{{"top-n", 5}}, "5 top-n 5 must be below the 5 values of a frame."},
      {{{"language-model", streamOf(probing)}},
       "17 lmqAllocModel(): Unsupported model type \"probing hash tables\", must be a trie with optional "
       "quantization and/or optional pointer compression."},
      {{{"language-model", streamOf(modelBytes("tokens-o3-trie.bin"))}},
       "5 2 AM tokens missing from LM, 65 extra tokens in LM."},
  };
  const ConsoleCapture console;  // The vocabulary check lists the words on the error stream.
  for (const auto& [settings, expected] : cases) {
    EXPECT_EQ(refusalOf([&] { BeamRig(settings).init(); }), expected);
  }
  EXPECT_THAT(console.err, testing::StartsWith("ERROR: AM tokens missing from LM: ti mer \n"
                                               "ERROR: LM tokens not in the AM: "));
  EXPECT_EQ(refusalOf([&] { BeamRig({}, "special-token").init(); }),
            "11 Configuration for \"special-token\" not found.");
}

}  // namespace
}  // namespace vrn::test
