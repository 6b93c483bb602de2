#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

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
  Program() {
    writeFile(dir / "tokens.txt", "\u2581set\n\u2581a\n\u2581timer\n");
    writeFile(dir / "speech.raw", bytesOf(tones({200, 1500, 5000})));
  }

  CommandResult make(const std::string& options) const {
    return runCommand(buildPath("bin/make-stt") + " -o " + dir / "stt.task" + " --tokens " + dir / "tokens.txt" +
                      " --am " + buildPath("tests/graphs/tone_tokens.onnx") + " " + options);
  }

  CommandResult listen(const std::string& options = "") const {
    return runCommand(buildPath("bin/orrivox") + " -t " + dir / "stt.task " + options + " - < " + dir / "speech.raw");
  }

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

}  // namespace
}  // namespace vrn::test
