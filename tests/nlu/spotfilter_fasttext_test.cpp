#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>

#include <unistd.h>

#include "core/container/keyed_values.h"
#include "core/container/object.h"
#include "model_builder/text_models.h"
#include "search/result_rig.h"
#include "support/paths.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

const std::string kTrain = sourcePath("tests/nlu/data/intents.train");

// CTest runs the cases of this file side by side, each in a process of its own, so each trains into its own files.
std::string scratch(const std::string& name) {
  return testing::TempDir() + "orrivox-fasttext-" + std::to_string(getpid()) + "-" + name;
}

// Runs the fastText program and gives its standard output.
std::string shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

// A small classifier, or another kind of model, trained on one thread with a fixed seed.
std::string train(const std::string& name, const std::string& kind = "supervised") {
  const std::string output = scratch(name);
  shell("fasttext " + kind + " -input '" + kTrain + "' -output '" + output +
        "' -dim 10 -epoch 20 -bucket 100 -minCount 1 -thread 1 -seed 1 -verbose 0");
  return readFile(output + ".bin");
}

RcPtr<CntrObj> streamOf(const std::string& bytes) {
  return makeKeyedStream("config", {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

ResultPtr resultOf(const std::string& text) {
  ResultPtr result = makeRc<DataFlowDecoderResult>();
  result->phrase = wordListNew(1);
  result->phrase->segments[0].label = text;
  return result;
}

Texts itemsOf(const Owned<seglist>& list) {
  Texts items;
  for (const Segment& segment : list->segments) items.emplace_back(segment.label);
  return items;
}

struct FastTextIntents : testing::Test, ResultRig {
  static void SetUpTestSuite() { model() = train("intents"); }
  static std::string& model() {
    static std::string bytes;
    return bytes;
  }

  FastTextIntents() {
    input("in").add("ft", "spotfilter-fasttext", {{"config", streamOf(model())}}).connect("in", "ft");
    endWith("ft");
  }

  void classify(const ResultPtr& result) {
    heard.clear();
    send(result);
    EXPECT_EQ(heard.size(), 1u);
  }
};

// The program's own prediction of each test text, given without a line feed, against the element's.
TEST_F(FastTextIntents, PredictsAsTheProgramDoes) {
  const std::string modelFile = scratch("intents") + ".bin";
  std::istringstream lines(readFile(sourcePath("tests/nlu/data/intents.test")));
  size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    const std::string text = line.substr(line.find(' ') + 1);
    const std::string expected = shell("printf '%s' '" + text + "' | fasttext predict-prob '" + modelFile + "' - 1");
    const std::string label = expected.substr(9, expected.find(' ') - 9);
    const double probability = std::stod(expected.substr(expected.find(' ') + 1));

    const ResultPtr result = resultOf(text);
    classify(result);
    ASSERT_EQ(result->nluLists.size(), 1u);
    ASSERT_EQ(result->nluLists[0].size(), 1u);
    const Vector<Segment>& items = result->nluLists[0][0]->segments;
    EXPECT_EQ(std::string_view(items.front().label), "{ " + label) << text;
    EXPECT_NEAR(items.front().score / 268435456.0, probability, 5e-6 * std::max(1.0, probability)) << text;
    EXPECT_EQ(std::string_view(items.back().label), "}");
    EXPECT_EQ(items.size(), 2 + std::count(text.begin(), text.end(), ' ') + 1u);
  }
  EXPECT_EQ(count, 100u);
}

TEST_F(FastTextIntents, TrainingOnOneThreadRepeats) { EXPECT_EQ(train("again"), model()); }

TEST_F(FastTextIntents, RefusesOtherModelsAndKeepsNone) {
  std::string wrongMagic = model();
  wrongMagic[0] ^= 1;
  std::string newer = model();
  newer[4] = 13;  // The version.
  for (const std::string& bytes :
       {train("words", "skipgram"), model().substr(0, model().size() / 2), wrongMagic, newer}) {
    EXPECT_EQ(refusalOf([&] { set("ft.config", streamOf(bytes)); }), "1 fastText unknown model format.");
    init();
    const ResultPtr result = resultOf("turn off the kitchen lights");
    classify(result);
    EXPECT_THAT(result->nluLists, IsEmpty());
  }
}

// Sizes that do not agree, or that the bytes cannot back, never reach the library, which would trust them: it would
// allocate for them, index its matrices by them or divide by them.
TEST_F(FastTextIntents, RefusesModelsWhoseSizesDoNotHoldTogether) {
  struct Damage {
    const char* what;
    size_t at;
    int32_t value;
  };
  const Damage damages[] = {{"a dimension of 2^30", 8, 1 << 30},
                            {"word bigrams without buckets", 28, 2},
                            {"a negative bucket count", 40, -1},
                            {"a dictionary of 2^30 entries", 64, 1 << 30},
                            {"no labels", 72, 0},
                            {"pruned pairs that are not there", 84, 5},
                            {"a word read as a label", 68, 0},
                            {"subwords of any length without buckets", 48, -1}};
  for (const Damage& damage : damages) {
    std::string bytes = model();
    std::memcpy(bytes.data() + damage.at, &damage.value, sizeof damage.value);
    if (damage.at == 28) std::memset(bytes.data() + 40, 0, 4);  // And no buckets.
    EXPECT_EQ(refusalOf([&] { set("ft.config", streamOf(bytes)); }), "1 fastText unknown model format.") << damage.what;
  }
  // The input matrix's flag, which the library reads into a bool, as anything but 0 or 1. The matrices of this model
  // (10 columns) are dense: the output one at the end, and before it the input one, a row a word and a bucket.
  std::string flagged = model();
  int32_t buckets = 0;
  int32_t words = 0;
  int32_t labels = 0;
  std::memcpy(&buckets, flagged.data() + 40, sizeof buckets);
  std::memcpy(&words, flagged.data() + 68, sizeof words);
  std::memcpy(&labels, flagged.data() + 72, sizeof labels);
  const size_t flag = flagged.size() - (1 + 16 + 40 * size_t(labels)) - (16 + 40 * size_t(words + buckets)) - 1;
  ASSERT_EQ(flagged[flag], 0);
  flagged[flag] = 2;
  EXPECT_EQ(refusalOf([&] { set("ft.config", streamOf(flagged)); }), "1 fastText unknown model format.");
}

// A weight that is no number, or so large that a prediction could overflow, is refused with the model: the library
// would turn what overflows into table indexes, and its probabilities into NaN. The fuzzer once found such a model.
TEST_F(FastTextIntents, RefusesWeightsThatAreNoNumberOrTooLarge) {
  const std::string found = readFile(sourcePath("fuzz/regressions/fasttext/nan-probability"));
  size_t length = 0;  // The model follows its big-endian length, and the text follows the model.
  for (int i = 0; i < 4; ++i) length = length << 8 | static_cast<uint8_t>(found[i]);
  EXPECT_EQ(refusalOf([&] { set("ft.config", streamOf(found.substr(4, length))); }),
            "1 fastText unknown model format.");
  // The last weight of the model is the last of its output matrix.
  for (const float weight : {std::numeric_limits<float>::quiet_NaN(), HUGE_VALF, -1e30F, 65536.5F, -65536.0F}) {
    std::string bytes = model();
    std::memcpy(bytes.data() + bytes.size() - sizeof weight, &weight, sizeof weight);
    const bool fits = std::fabs(weight) <= 65536;
    EXPECT_EQ(refusalOf([&] { set("ft.config", streamOf(bytes)); }), fits ? "ok" : "1 fastText unknown model format.")
        << weight;
  }
}

// Quantised models, plain or with norms and pruned to fewer rows, are read and predict as the program does.
TEST_F(FastTextIntents, QuantisedModelsPredictAsTheProgramDoes) {
  const std::string base = scratch("quantised");
  shell("fasttext supervised -input '" + kTrain + "' -output '" + base +
        "' -dim 10 -epoch 20 -bucket 2000 -wordNgrams 2 -minCount 1 -thread 1 -seed 1 -verbose 0");
  for (const std::string options : {"-dsub 2", "-dsub 3 -qnorm -cutoff 300 -retrain -epoch 1"}) {
    shell("fasttext quantize -input '" + kTrain + "' -output '" + base + "' -thread 1 -verbose 0 " + options);
    EXPECT_EQ(refusalOf([&] { set("ft.config", streamOf(readFile(base + ".ftz"))); }), "ok") << options;
    init();
    for (const std::string text : {"play adele in the kitchen", "set a timer for ten minutes", "wake me up at six"}) {
      const std::string expected = shell("printf '%s' '" + text + "' | fasttext predict '" + base + ".ftz' - 1");
      const ResultPtr result = resultOf(text);
      classify(result);
      ASSERT_EQ(result->nluLists.size(), 1u);
      EXPECT_EQ(std::string_view(result->nluLists[0][0]->segments.front().label),
                "{ " + expected.substr(9, expected.find('\n') - 9))
          << options << ": " << text;
    }
  }
}

TEST_F(FastTextIntents, BelowTheThresholdTakesTheDefaultLabel) {
  EXPECT_EQ(refusalOf([&] { set("ft.threshold", 1.5); }), "5 threshold must be in the range [0, 1], not 1.500000.");
  set("ft.threshold", 1.0);
  init();
  const ResultPtr result = resultOf("turn  off the lights");
  classify(result);
  ASSERT_EQ(result->nluLists.size(), 1u);
  EXPECT_THAT(itemsOf(result->nluLists[0][0]), ElementsAre("{ no_command", "turn", "off", "the", "lights", "}"));
  EXPECT_EQ(result->nluLists[0][0]->segments[0].score, 0);

  set("ft.label", RcPtr<CntrObj>());
  init();
  const ResultPtr none = resultOf("turn off the lights");
  classify(none);
  ASSERT_EQ(none->nluLists.size(), 1u);
  EXPECT_THAT(none->nluLists[0], IsEmpty());
}

// The intent goes after the leading words of a list that is there, and closes after it; an early final result that
// comes again is labelled once.
TEST_F(FastTextIntents, WrapsAnExistingListOnce) {
  const ResultPtr result = resultOf("hey turn off the kitchen lights");
  result->nluTextStart = 4;
  result->nluLists.resize(1);
  Owned<seglist> entities = wordListNew(0);
  for (const char* item : {"hey", "turn", "off", "the", "{ room", "kitchen", "}", "lights"}) {
    entities->segments.push_back({.begin = 3, .end = 4, .score = 7, .label = item});
  }
  result->nluLists[0].push_back(std::move(entities));
  result->leadingWordCount = 1;
  result->set(DataFlowDecoderResult::kEarlyFinal);
  classify(result);
  result->set(DataFlowDecoderResult::kEarlyFinal, false);
  classify(result);
  ASSERT_EQ(result->nluLists[0].size(), 1u);
  EXPECT_THAT(itemsOf(result->nluLists[0][0]),
              ElementsAre("hey", "{ lights", "turn", "off", "the", "{ room", "kitchen", "}", "lights", "}"));
  EXPECT_GT(result->nluLists[0][0]->segments[1].score, 0);
  EXPECT_EQ(result->nluLists[0][0]->segments.back().score, 7);

  // More leading words than the list has put the intent at its end.
  const ResultPtr beyond = resultOf("lights");
  beyond->leadingWordCount = 5;
  beyond->nluTextStart = 50;
  beyond->nluLists.resize(1);
  beyond->nluLists[0].push_back(wordListNew(1));
  beyond->nluLists[0][0]->segments[0].label = "lights";
  classify(beyond);
  EXPECT_EQ(itemsOf(beyond->nluLists[0][0]).size(), 3u);
  EXPECT_EQ(itemsOf(beyond->nluLists[0][0])[0], "lights");
}

}  // namespace
}  // namespace vrn::test

namespace vrn::test {
namespace {

// Entities, then the intent around them, then the entities' values rewritten; an early final result that comes again
// is labelled once.
TEST_F(FastTextIntents, ChainsWithEntitiesAndTheirNormalisation) {
  ResultRig chain;
  const TextRule berlin{.nodes = {{.kind = TextNode::Literal, .text = "berlin", .next = {kTextAccept}}},
                        .starts = {0},
                        .replacement = "Berlin"};
  chain.input("in")
      .add("crf", "spotfilter-crfpp", {{"config", streamOf(readFile(sourcePath("tests/nlu/data/model")))}})
      .add("ft", "spotfilter-fasttext", {{"config", streamOf(model())}})
      .add("norm", "spotfilter-textnorm", {{"text-normalization", makeObject(buildTextNormRules({berlin}))}})
      .chain({"in", "crf", "ft", "norm"});
  chain.endWith("norm");
  const ResultPtr result = resultOf("how far is berlin from oslo");
  result->set(DataFlowDecoderResult::kEarlyFinal);
  chain.send(result);
  ASSERT_EQ(result->nluLists.size(), 1u);
  ASSERT_EQ(result->nluLists[0].size(), 1u);
  const Texts once = itemsOf(result->nluLists[0][0]);
  ASSERT_EQ(once.size(), 12u);
  EXPECT_TRUE(once[0].starts_with("{ "));
  EXPECT_THAT(Texts(once.begin() + 1, once.end()),
              ElementsAre("how", "far", "is", "{ CITY", "Berlin", "}", "from", "{ CITY", "oslo", "}", "}"));
  chain.send(result);
  EXPECT_EQ(chain.heard.size(), 2u);
  EXPECT_EQ(itemsOf(result->nluLists[0][0]), once);
}

}  // namespace
}  // namespace vrn::test
