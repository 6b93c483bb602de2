/*
 * Feeds small word lists to the spotfilter-bert element and compares the labels it writes into the
 * result with a list calculated in double precision. BertRig::build wires the element between an
 * input and a final handler, resultOf makes the result to send, and expectLabels reads the list
 * back from that same object, which the element fills in place. The element's vocabulary and the
 * expected list are built separately from one numbering of tokens, so wholeWords and expectedItems
 * have to change together. Tests of bad settings or failed runs compare refusal texts, which begin
 * with an error code.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <random>

#include "core/stream/memory_streams.h"
#include "onnx/bert_oracle.h"
#include "onnx/graphs.h"
#include "search/result_rig.h"
#include "support/streams.h"
#include "zarn/base/hash_text.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

using bert::Item;
using bert::kEntities;
using bert::kIntents;

// Marks the last token of a word in the "tokens" array, so a word's length need not be stored: "a"
// is the one entry kLast | 1, and "n" is 14 followed by kLast | 15.
constexpr uint32_t kLast = 0x80000000U;
// Words a to m, token 1 + index; "n" is two tokens, 14 and 15. Token 0 is cls, 13 sep.
const std::vector<std::string_view> kWords{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "n"};

// The list that the model should give, from its tables in double precision.
std::vector<Item> expectedItems(const std::vector<std::string>& words, double temperature, size_t width) {
  std::vector<std::vector<int64_t>> tokens;
  for (const std::string& word : words) {
    // Must number words as wholeWords does: "c" gives 1 + 2 = 3, the same as index 2 in kWords.
    tokens.push_back(word == "n" ? std::vector<int64_t>{14, 15} : std::vector<int64_t>{1 + word[0] - 'a'});
  }
  return bert::expectedItems(words, tokens, temperature, width);
}

// The result is handed out by reference count, so a test can keep it, send it and then look at
// what was added to it.
ResultPtr resultOf(const std::vector<std::string>& words) {
  ResultPtr result = makeRc<DataFlowDecoderResult>();
  result->words = wordListNew(0);
  for (const std::string& word : words) result->words->segments.push_back({.label = String(word)});
  result->phrase = seglistJoinWords(*result->words);
  return result;
}

// Gives the vocabulary as three arrays: the words, the index of each word's first token, and the
// tokens themselves. With 13 words there are 13 starts but 14 tokens, as "n" starts at 12 and
// takes entries 12 and 13.
BinBuilder::Settings wholeWords() {
  std::vector<int32_t> starts;
  std::vector<int32_t> tokens;
  for (size_t i = 0; i < kWords.size(); ++i) {
    starts.push_back(int32_t(tokens.size()));
    if (kWords[i] == "n") {
      tokens.push_back(14);
      tokens.push_back(int32_t(kLast | 15));
    } else {
      tokens.push_back(int32_t(kLast | (1 + i)));
    }
  }
  return {{"vocabulary", makeKeyedStringArray("vocabulary", kWords)},
          {"vocab-token-idx", makeKeyed("vocab-token-idx", starts)},
          {"tokens", makeKeyed("tokens", tokens)}};
}

RcPtr<CntrObj> labels(const std::vector<std::string_view>& texts) { return makeKeyedStringArray("labels", texts); }

struct BertRig : ResultRig {
  // `more` goes in last, so that a test can replace a default by naming it again, as the case with
  // "cls-id" 99 does. With `byWords` false the three vocabulary arrays are left out, and the test
  // has to supply its tokens in another way.
  void build(const BinBuilder::Settings& more = {}, const std::string& graphName = "bert", bool byWords = true) {
    BinBuilder::Settings settings{{"config", graph(graphName)},
                                  {"context-width", int(width)},
                                  {"intent", labels(kIntents)},
                                  {"entity", labels(kEntities)},
                                  {"cls-id", 0},
                                  {"sep-id", 13},
                                  {"unk-id", 13},
                                  {"intra-op-threads", 1},
                                  {"debug", 4}};
    const BinBuilder::Settings words = byWords ? wholeWords() : BinBuilder::Settings();
    settings.insert(settings.end(), words.begin(), words.end());
    settings.insert(settings.end(), more.begin(), more.end());
    input("in").add("bert", "spotfilter-bert", settings).connect("in", "bert");
    endWith("bert");
  }

  // `words` as the model reads them, which the list shows as the result has them.
  void expectLabels(const ResultPtr& result, const std::vector<std::string>& words, double temperature = 1.75) {
    // The ASSERT lines leave this helper but not the test that called it. They guard the indexing
    // below, which would otherwise read lists that are not there.
    ASSERT_EQ(result->nluLists.size(), 1u);
    ASSERT_EQ(result->nluLists[0].size(), 1u);
    const std::vector<Item> expected = expectedItems(words, temperature, width);
    const auto& items = result->nluLists[0][0]->segments;
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i) {
      // The word with the tokens of "n" may be written differently in the result, such as "na", so
      // its text is left to the test that uses such a spelling.
      if (expected[i].text != "n") {
        EXPECT_EQ(std::string(items[i].label), expected[i].text) << i;
      }
      // The score is a whole number in which 268435456 stands for a probability of 1, so 134217728
      // would be 0.5.
      EXPECT_NEAR(items[i].score / 268435456.0, expected[i].probability, 1e-6) << i;
    }
  }

  // Read by build for the element and by expectLabels for the expected list. A test that wants
  // another width sets it before build, or the two sides would cut at different places.
  size_t width = 12;
};

// The rig is a base of its own, so that a test can also make fresh BertRig objects where one case
// must not affect the next.
struct BertNlu : testing::Test, BertRig {};

TEST_F(BertNlu, LabelsAsADoublePrecisionSoftmaxOfTheModelsLogits) {
  build();
  // The standard fixes the output of mt19937 for a given seed, so the counts checked at the end
  // are the same on each run.
  std::mt19937 random(3);
  size_t entities = 0;
  size_t continued = 0;
  for (int trial = 0; trial < 40; ++trial) {
    // One to 12 words. The longer lists do not fit into a width of 12 once cls is added, so
    // cutting is covered as well.
    std::vector<std::string> words(1 + random() % 12);
    for (std::string& word : words) word = kWords[random() % kWords.size()];
    const ResultPtr result = resultOf(words);
    send(result);
    expectLabels(result, words);
    for (const Segment& item : result->nluLists[0][0]->segments)
      entities += std::string_view(item.label).starts_with("{ ");
    // Counts neighbouring equal words, to make sure that the random lists contain repeats.
    for (size_t w = 1; w < words.size(); ++w) continued += words[w] == words[w - 1];
  }
  EXPECT_GT(entities, 80u);  // Entities of one word and of several, and words outside them, all came up.
  EXPECT_GT(continued, 2u);
}

TEST_F(BertNlu, TakesTheTemperatureAndTheFixedShape) {
  width = 16;
  build({{"temperature", 1.0}, {"use-dynamic-shape", 0}});
  const std::vector<std::string> words{"a", "b", "b", "n", "c", "a"};
  const ResultPtr result = resultOf(words);
  send(result);
  expectLabels(result, words, 1.0);
  // An intent logit of 90 and more, whose exponential no float holds.
  const std::vector<std::string> loud(14, "d");
  // The 14 tokens with cls and sep fill the width of 16 exactly.
  const ResultPtr overflowing = resultOf(loud);
  send(overflowing);
  expectLabels(overflowing, loud, 1.0);
  EXPECT_EQ(refusalOf([&] { set("bert.temperature", 0.5); }), "5 temperature must be >= 1, not 0.500000.");
}

// Inputs shaped to one result's tokens must not stay in use once the shape is to be fixed.
TEST_F(BertNlu, FixesTheShapeAfterASizedRun) {
  build();
  // With cls and sep this result takes three tokens and the later one eight, since "n" counts
  // twice. Inputs still sized for the first could not hold the second.
  const ResultPtr shortOne = resultOf({"a"});
  send(shortOne);
  expectLabels(shortOne, {"a"});
  set("bert.use-dynamic-shape", 0);
  const std::vector<std::string> words{"b", "c", "n", "d", "e"};
  const ResultPtr longer = resultOf(words);
  send(longer);
  expectLabels(longer, words);
}

TEST_F(BertNlu, StartsAfterTheLeadingWordsAndCutsAtTheWidth) {
  width = 5;
  build();
  const ResultPtr result = resultOf({"hey", "there", "a", "n", "b", "c"});
  result->leadingWordCount = 2;
  send(result);
  // cls, a, n (two tokens), b: no room for c, nor for sep.
  expectLabels(result, {"a", "n", "b"});

  // More leading words than the result has must act as "no words left": a list is still added,
  // with what the model says of an empty text.
  const ResultPtr beyond = resultOf({"a"});
  beyond->leadingWordCount = 7;
  send(beyond);
  expectLabels(beyond, {});
}

TEST_F(BertNlu, PassesOtherResultsOnAndHoldsAnEarlyFinalOne) {
  build();
  const ResultPtr partial = resultOf({"a", "b"});
  partial->set(DataFlowDecoderResult::kPartial);
  send(partial);
  EXPECT_THAT(partial->nluLists, IsEmpty());

  // A result that already has an entry in nluLists goes on as it came, and its empty list stays
  // empty.
  const ResultPtr labelled = resultOf({"a", "b"});
  labelled->nluLists.resize(1);
  send(labelled);
  EXPECT_THAT(labelled->nluLists[0], IsEmpty());
  ASSERT_EQ(heard.size(), 1u);  // The handler hears final results only.

  // An early final result is labelled at once but held back. Sending the same object again
  // releases it, and it must not get a second set of labels.
  const ResultPtr early = resultOf({"c", "d"});
  early->set(DataFlowDecoderResult::kEarlyFinal);
  send(early);
  EXPECT_EQ(heard.size(), 1u);
  expectLabels(early, {"c", "d"});
  send(early);  // Confirmed: out at once, labelled once.
  EXPECT_EQ(heard.size(), 2u);
  EXPECT_EQ(early->nluLists[0].size(), 1u);
}

// A model and labels replaced after init are the next init's; the session in use keeps what it reads.
TEST_F(BertNlu, KeepsWhatItRunsOnWhenSettingsChange) {
  build();
  // Called explicitly, so that the two settings below reach an element that is already
  // initialised.
  init();
  set("bert.config", graphOfBytes(graphBytes("bert")));
  set("bert.intent", labels({"x", "y", "z"}));
  const ResultPtr result = resultOf({"a", "e"});
  send(result);
  ASSERT_EQ(result->nluLists.size(), 1u);
  // The list opens with the intent. Which of the three the model prefers does not matter here, so
  // any of them passes.
  EXPECT_THAT(std::string(result->nluLists[0][0]->segments[0].label), testing::AnyOf("{ x", "{ y", "{ z"));
}

TEST_F(BertNlu, ReadsAWordPieceTable) {
  build({}, "bert", false);
  uhash table;
  // Stops before the final word, because "n" is entered below with its own token, 14, instead of 1
  // + 12 = 13, which is sep.
  for (size_t i = 0; i + 1 < kWords.size(); ++i) table.insert(kWords[i], 1 + i);
  table.insert("n", 14);
  table.insert("##a", 15);
  RcPtr<ByteStream> stream = streamFromCircularBuffer(64, 1 << 20);
  ASSERT_EQ(zarn_uhash_write(table, *stream), kZarnOk);
  check(dataFlowSetRef(flow(), "bert.token-list-stream", stream));
  const ResultPtr result = resultOf({"b", "na"});  // "na" is n, ##a: the tokens of "n".
  send(result);
  ASSERT_EQ(result->nluLists.size(), 1u);
  expectLabels(result, {"b", "n"});
  // The last word stands next to last in the list. It must show the spelling of the result, "na",
  // which expectLabels does not compare.
  EXPECT_EQ(std::string(result->nluLists[0][0]->segments.end()[-2].label), "na");

  // Reading the setting gives a stream with the table written out again, header included.
  RcPtr<void> back;
  check(dataFlowGetRef(flow(), "bert.token-list-stream", back));
  auto* written = rcCast<ByteStream>(back.get());
  ASSERT_TRUE(written);
  EXPECT_THAT(readAll(*written), StartsWith("Zarn\nuhash\n"));

  EXPECT_EQ(refusalOf([&] { check(dataFlowSetRef(flow(), "bert.token-list-stream", streamFromString("Zarn\nu\n"))); }),
            "3 token-list-stream: Incorrect stream format, expecting \"uhash\", but found \"u\"");
}

TEST_F(BertNlu, RefusesWhatTheModelCannotBeReadWith) {
  const std::pair<BinBuilder::Settings, std::string> cases[] = {
      {{{"other", 4}}, "5 other must be <= 3, not 4."},
      {{{"intent", labels({})}}, "5 intent must hold at least one label."},
      {{{"vocab-token-idx", makeKeyed("vocab-token-idx", std::vector<int32_t>{0, 1})}},
       "5 vocab-token-idx has 2 entries for 13 words of vocabulary."},
  };
  for (const auto& [settings, text] : cases) {
    // A new rig for each case, with build and init both inside the refusal, since a bad value may
    // be turned down at either step.
    BertRig rig;
    EXPECT_EQ(refusalOf([&] {
                rig.build(settings);
                rig.init();
              }),
              text);
  }
}

TEST_F(BertNlu, LabelsNothingAfterAFailedRun) {
  const std::pair<BinBuilder::Settings, std::string> cases[] = {
      {{{"cls-id", 99}}, "indices"},  // Outside the model's table.
      {{{"intent", labels({"a", "b", "c", "d"})}}, "intent_logits must have 4 elements"},
  };
  for (const auto& [settings, text] : cases) {
    BertRig rig;
    rig.build(settings);
    const ResultPtr result = resultOf({"a", "b"});
    const std::string refusal = refusalOf([&] { rig.send(result); });
    EXPECT_THAT(refusal, StartsWith("1 ")) << refusal;
    EXPECT_THAT(refusal, testing::HasSubstr(text));
    // The failed run must leave no half-filled list behind, or a later reader would take it for
    // labels.
    EXPECT_THAT(result->nluLists, IsEmpty());
    rig.finish();  // The result goes on, unlabelled, while the rig still listens.
    EXPECT_EQ(rig.heard.size(), 1u);
  }
  BertRig rig;
  // Here the graph loads and runs, but one output has the wrong element type, which shows up when
  // the logits are read.
  rig.build({}, "bert_int_slots");
  const ResultPtr result = resultOf({"a"});
  EXPECT_THAT(refusalOf([&] { rig.send(result); }), StartsWith("1 slot_logits must have element type 1"));
  EXPECT_THAT(result->nluLists, IsEmpty());
  rig.finish();
}

}  // namespace
}  // namespace vrn::test
