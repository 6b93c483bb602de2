#include <gmock/gmock.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "core/base/format.h"
#include "support/bytes.h"
#include "support/paths.h"

namespace vrn::test {
namespace {

constexpr int kRate = 16000;

// Tones that the tone net hears as its three tokens: one in each third of the mel bands, with silence around them.
std::vector<int16_t> tones(const std::vector<double>& hertz) {
  std::vector<int16_t> samples(kRate * 3 / 10, 0);
  for (const double frequency : hertz) {
    for (int i = 0; i < kRate * 4 / 10; ++i) {
      samples.push_back(static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * frequency * i / kRate)));
    }
    samples.insert(samples.end(), kRate * 3 / 10, 0);
  }
  return samples;
}

struct Program {
  // By default the tone net of three tokens; or another net with its own token list.
  explicit Program(const std::string& tokens = "\u2581set\n\u2581a\n\u2581timer\n",
                   const std::string& net = "tone_tokens", const std::vector<double>& hertz = {200, 1500, 5000})
      : net(net) {
    writeFile(dir / "tokens.txt", tokens);
    writeFile(dir / "speech.raw", bytesOf(tones(hertz)));
  }

  CommandResult make(const std::string& options) const {
    return runCommand(buildPath("bin/make-stt") + " -o " + dir / "stt.task" + " --tokens " + dir / "tokens.txt" +
                      " --am " + buildPath("tests/graphs/" + net + ".onnx") + " " + options);
  }

  CommandResult listen(const std::string& options = "") const {
    return runCommand(buildPath("bin/orrivox") + " -t " + dir / "stt.task " + options + " - < " + dir / "speech.raw");
  }

  std::string net;
  TempDir dir;
};

TEST(MakeStt, WritesAModelThatPrintsTheSpokenSentence) {
  const Program program;
  for (const char* decoder : {"--greedy", ""}) {
    SCOPED_TRACE(decoder);
    const CommandResult made = program.make(decoder);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const CommandResult heard = program.listen();
    EXPECT_EQ(heard.exitCode, 0) << heard.err;
    EXPECT_THAT(heard.out, testing::EndsWith(" set a timer\n"));
    EXPECT_THAT(heard.out, testing::Not(testing::HasSubstr("P ")));

    // A new geometry through the streaming configuration keeps the text, and partial results come at the interval.
    const CommandResult shorter = program.listen("-s interval=160");
    EXPECT_EQ(shorter.exitCode, 0) << shorter.err;
    EXPECT_THAT(shorter.out, testing::EndsWith(" set a timer\n"));
    EXPECT_THAT(shorter.out, testing::ContainsRegex("P +[0-9]+ +[0-9]+ set a\n"));
  }
  // The search's tuning is the model's to change.
  const CommandResult tuned = program.listen("-s alpha=0.5 -s top-n=2");
  EXPECT_EQ(tuned.exitCode, 0) << tuned.err;
  EXPECT_THAT(tuned.out, testing::EndsWith(" set a timer\n"));
}

// The token net hears its last tone as "timer" and, a little more softly, as "alarm". The language model knows that an
// alarm is set far more often, and outweighs the difference; without its weight, or greedily, "timer" stays. The net
// hears both words in every frame of the tone, where a trained net would spike once, so the bonus per token would pay
// for switching between them: these runs go without it.
TEST(MakeStt, LetsTheLanguageModelOverruleALouderWord) {
  const Program program(readFile(sourcePath("tests/stt/data/kenlm/text/tokens.list")), "tone_words");
  const std::string model = sourcePath("tests/stt/data/kenlm/binary/tokens-o3-trie-q8b8-a22.bin");
  ASSERT_EQ(program.make("--lm " + model).exitCode, 0);
  const CommandResult heard = program.listen("-s beta=0");
  EXPECT_EQ(heard.exitCode, 0) << heard.err;
  EXPECT_THAT(heard.out, testing::EndsWith(" set an alarm\n"));
  EXPECT_THAT(program.listen("-s beta=0 -s alpha=0").out, testing::EndsWith(" set an timer\n"));

  // A new latency through the streaming configuration keeps the text, and partial results come at the interval.
  const CommandResult shorter = program.listen("-s beta=0 -s interval=160");
  EXPECT_EQ(shorter.exitCode, 0) << shorter.err;
  EXPECT_THAT(shorter.out, testing::EndsWith(" set an alarm\n"));
  EXPECT_THAT(shorter.out, testing::ContainsRegex("P +[0-9]+ +[0-9]+ set an\n"));

  const CommandResult made = program.make("--greedy");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_THAT(program.listen().out, testing::EndsWith(" set an timer\n"));

  // A model cut short, or one of an unknown quantisation, is refused with the reader's text.
  const std::string bytes = readFile(model);
  std::string unknown = bytes;
  unknown[112 + 3 * 8 + 8 + 8 * 69] = 1;  // The quantisation version, after the word hashes.
  const std::pair<std::string, std::string> cases[] = {
      {bytes.substr(0, bytes.size() / 2), "task.decoder: Model data is truncated.\n"},
      {unknown, "task.decoder: lmqAllocModel(): Unsupported quantization version 1, must be 2.\n"},
  };
  for (const auto& [damaged, text] : cases) {
    writeFile(program.dir / "damaged.bin", damaged);
    ASSERT_EQ(program.make("--lm " + program.dir / "damaged.bin").exitCode, 0);
    const CommandResult refused = program.listen();
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_THAT(refused.err, testing::EndsWith(text));
  }
}

TEST(MakeStt, RefusesWhatItCannotBuild) {
  const Program program;
  const CommandResult both =
      program.make("--greedy --lm " + sourcePath("tests/stt/data/kenlm/binary/tokens-o3-trie.bin"));
  EXPECT_EQ(both.exitCode, 1);
  EXPECT_THAT(both.err, testing::HasSubstr("takes no language model"));
  writeFile(program.dir / "tokens.txt", "\u2581set\n");
  const CommandResult mismatch = program.make("--greedy");
  EXPECT_EQ(mismatch.exitCode, 1);
  EXPECT_THAT(mismatch.err, testing::HasSubstr("4 values a frame for 1 tokens"));
  EXPECT_EQ(runCommand(buildPath("bin/make-stt")).exitCode, 2);
}

// A held-out sentence of the entity tagger's test set, as six tones that the net hears as its six words.
TEST(MakeStt, GivesTheSentenceTheIntentAndEntitiesOfItsModels) {
  const Program program("\u2581how\n\u2581far\n\u2581is\n\u2581berlin\n\u2581from\n\u2581oslo\n", "tone_six",
                        {300, 800, 1100, 2200, 3800, 6000});
  const std::string classifier = program.dir / "intents";
  const CommandResult trained =
      runCommand("fasttext supervised -input " + sourcePath("tests/nlu/data/intents.train") + " -output " + classifier +
                 " -dim 10 -epoch 20 -bucket 100 -minCount 1 -thread 1 -seed 1 -verbose 0");
  ASSERT_EQ(trained.exitCode, 0) << trained.err;
  // What the classifier's own program predicts for the text, given without a line feed.
  const CommandResult predicted =
      runCommand("printf 'how far is berlin from oslo' | fasttext predict-prob " + classifier + ".bin - 1");
  ASSERT_EQ(predicted.exitCode, 0) << predicted.err;
  std::istringstream fields(predicted.out);
  std::string label;
  double probability = 0;
  fields >> label >> probability;
  ASSERT_TRUE(label.starts_with("__label__")) << predicted.out;

  for (const char* decoder : {"--greedy", ""}) {
    SCOPED_TRACE(decoder);
    const CommandResult made = program.make(std::string(decoder) + " --crf " + sourcePath("tests/nlu/data/model") +
                                            " --fasttext " + classifier + ".bin");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const CommandResult heard = program.listen();
    EXPECT_EQ(heard.exitCode, 0) << heard.err;
    EXPECT_THAT(heard.out, testing::HasSubstr(" how far is berlin from oslo\n"));
    // The intent once, with its probability, and the cities that crf_test tags, with their marginals (B-CITY/0.928496
    // and B-CITY/0.715121).
    const std::string intent = format("NLU intent: %s (%.4f) = ", label.substr(9).c_str(), probability).c_str();
    EXPECT_THAT(heard.out, testing::HasSubstr(intent));
    EXPECT_EQ(heard.out.find(intent), heard.out.rfind(intent));
    EXPECT_THAT(heard.out,
                testing::HasSubstr("NLU entity:   CITY (0.9285) = berlin\nNLU entity:   CITY:1 (0.7151) = oslo\n"));
  }
}

}  // namespace
}  // namespace vrn::test
