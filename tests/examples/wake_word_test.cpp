// The example programs from end to end, as a user runs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/container/object.h"
#include "nn/convert/quantise.h"
#include "phones/phone_net.h"
#include "support/paths.h"
#include "support/random_nets.h"
#include "support/recordings.h"
#include "train_phone_net/sampler.h"

namespace vrn::test {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;

// Every test gets a temporary folder of its own, so a model that one test makes cannot be found by
// another. The helpers build on one another: makeSpotter() writes the file at `model`, and spot()
// reads it back, so a test calls them in that order.
class WakeWord : public testing::Test {
 protected:
  // Gives back the result whatever the exit code was, for the tests that expect a program to fail.
  static CommandResult run(const std::string& command) { return runCommand(buildPath("bin/") + command); }

  // A failure is recorded with what the program wrote to stderr, but the test goes on, as
  // EXPECT_EQ does not stop it. The caller then compares whatever output there was.
  static std::string outputOf(const std::string& command) {
    const CommandResult result = run(command);
    EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.err;
    return result.out;
  }

  // The arguments reach a command line as they are, so a phrase of more than one word needs its
  // own quotes.
  void makeSpotter(const std::string& arguments) const { outputOf("make-spotter -o " + model + " " + arguments); }

  // The phrases heard, one a line.
  std::string spot(const std::string& arguments) const { return outputOf("orrivox -ll -t " + model + " " + arguments); }

  // Declared before `model`, whose initialiser uses it: members are initialised in the order of
  // their declaration.
  TempDir dir;
  std::string model = dir / "spotter.task";
  std::string goForward = recordingPath("goforward.raw");
};

TEST_F(WakeWord, HearsItsPhrasesFromRealSpeakersAndNoOthers) {
  // Capitals and punctuation may stand in a phrase, as long as words are left: '?!' alone is
  // refused in a later test.
  makeSpotter("'go forward' 'ten meters' 'Hello, computer!' respectable");
  EXPECT_EQ(spot(goForward), "go forward\nten meters\n");
  EXPECT_EQ(spot("-s operating-point=7 " + recordingPath("librivox/sense_and_sensibility_01_austen_64kb-0920.wav")),
            "respectable\n");
  // With nothing heard the output is wholly empty, without even a line break.
  EXPECT_EQ(spot(recordingPath("something.raw")), "");
}

TEST_F(WakeWord, OffersAllThatTheProgramShows) {
  makeSpotter("'go forward'");
  const std::string shown = outputOf("orrivox -t " + model + " -vvv -p -s operating-point=7 " + goForward);
  // The part that spans two lines pins the order: the phonemes follow directly on the line of the
  // phrase they belong to.
  for (const char* part : {"Using operating point 7.", "points: 1, 2, 3, 4, 5, 6, 7, 8, 9.", "1: \"go forward\"",
                           ") go forward\nphonemes:", ") ao\n", "CPU required"}) {
    EXPECT_THAT(shown, HasSubstr(part));
  }
}

// The score of a hit is by how much it passed the threshold, so each point that is more lenient leaves more over.
TEST_F(WakeWord, OperatingPointsGoFromStrictToLenient) {
  makeSpotter("'ten meters'");
  std::vector<double> margins;
  for (int point = 1; point <= 9; ++point) {
    // "ten meters" is the only phrase in this model, so a hit on the first line can be no other.
    const std::string shown =
        outputOf("orrivox -t " + model + " -v -s operating-point=" + std::to_string(point) + " " + goForward);
    double margin = 0;
    // The two starred numbers before the parenthesis are read but not counted, so a result of 1
    // means that the margin was found. Without a hit the test stops here, before a margin of 0
    // could join the list.
    ASSERT_EQ(std::sscanf(shown.c_str(), "%*f %*f (%lf) ten meters\n", &margin), 1) << point << ": " << shown;
    margins.push_back(margin);
  }
  // Looks for a neighbour that is not greater than the one before it. Finding none means that the
  // margins rise strictly: 0.1, 0.3, 0.3 would fail at the equal pair.
  EXPECT_TRUE(std::ranges::adjacent_find(margins, std::greater_equal<>()) == margins.end())
      << testing::PrintToString(margins);
}

TEST_F(WakeWord, TheClientHearsAPhraseThatEndsWithTheAudio) {
  makeSpotter("'go forward'");
  for (const size_t endMs : {1200, 1207}) {  // After a whole frame, and within one.
    // Multiplying comes before the division, since 1207 / 1000 alone would give 1 and lose the 207
    // ms. The byte size comes last, so the cut falls between two samples. At 16000 samples a
    // second, 1207 ms are 19312 samples, or 38624 bytes.
    writeFile(dir / "cut.raw", readFile(goForward).substr(0, endMs * kRecordingRate / 1000 * sizeof(int16_t)));
    // The pattern must match the whole output, so the phrase is reported exactly once. A dot
    // stands for any character: a start such as 0.45 and an end such as 1.18 fit.
    EXPECT_THAT(outputOf("listen " + model + " < " + dir / "cut.raw"),
                MatchesRegex("Heard \"go forward\" from 0.4. to 1.[12]. s.\n"));
    EXPECT_EQ(spot(dir / "cut.raw"), "go forward\n");
  }
  // Recorded sound stands in the place of the model here, and the message has to name the call
  // that refused it.
  EXPECT_THAT(run("listen " + dir / "cut.raw").err, HasSubstr("vrnLoad()"));
}

TEST_F(WakeWord, SteadySoundsAreNoPhrase) {
  makeSpotter("'see you soon' 'good morning' 'fresh fish'");
  for (const char* sound : {"sine 440", "sine 300 sine 2300", "square 120", "whitenoise", "brownnoise", "sine 0"}) {
    // -R makes sox repeat the same random numbers, so the two noises are alike in every run. If
    // sox fails the test stops, as the spotter would otherwise hear the sound of the turn before,
    // or no file.
    ASSERT_EQ(
        runCommand("sox -R -n -r 16000 -b 16 -c 1 " + dir / "sound.wav" + " synth 5 " + sound + " vol 0.2").exitCode,
        0);
    // Point 8 is next to the most lenient of the nine, where a false hit is likelier than at a
    // strict point.
    EXPECT_EQ(spot("-s operating-point=8 " + dir / "sound.wav"), "") << sound;
  }
}

TEST_F(WakeWord, WhatCannotBeListenedForIsRefused) {
  // Pairs of arguments and a part of the expected error. The nets named here are just paths so
  // far; they are written below, before the loop runs the commands.
  const std::pair<std::string, std::string> cases[] = {
      {"", "at least one phrase"},
      {"hello '?!'", "has no words"},
      {"'hello 世界'", "Cannot pronounce \"世界\""},
      {"'left|right'", "Cannot pronounce"},
      {"'3.5 meters'", "Cannot pronounce \"3.5\""},
      {"oh", "\"oh\" is too short"},
      {std::string(60, 'x'), "is too long"},
      {"-n " + goForward + " hello", "is not a phone net"},
      {"-n " + dir / "cut.net" + " hello", "is not a phone net"},
      {"-n " + dir / "small.net" + " hello",
       "small.net has a net of 10 inputs and 5 outputs, where its features give "},
      {"-n " + dir / "wide.net" + " hello", "wide.net has a net of " + std::to_string(examples::kInputs) +
                                                " inputs and " + std::to_string(examples::stateCount() + 1) +
                                                " outputs, where its features give " +
                                                std::to_string(examples::kInputs) + " and its names have " +
                                                std::to_string(examples::stateCount()) + " states."},
  };
  const std::string net = readFile(sourcePath("examples/english.net"));
  writeFile(dir / "cut.net", net.substr(0, net.size() - 100));
  examples::PhoneNet phoneNet = examples::PhoneNet::load(sourcePath("examples/english.net"));
  // Just the net is replaced. The features and names stay those of the English net, so the shape
  // of the net is all that disagrees with them.
  phoneNet.net = makeObject(dnnFToC(*randomAcousticNet({10, 8, 5})));
  phoneNet.save(dir / "small.net");
  const auto states = static_cast<uint16_t>(examples::stateCount());
  // The inputs are right this time, and there is one output too many. The sum is an int, which
  // braces would not narrow to uint16_t without the cast.
  phoneNet.net = makeObject(dnnFToC(*randomAcousticNet({examples::kInputs, 8, uint16_t(states + 1)})));
  phoneNet.save(dir / "wide.net");
  for (const auto& [arguments, message] : cases) {
    const CommandResult result = run("make-spotter -o " + model + " " + arguments);
    EXPECT_EQ(result.exitCode, EXIT_FAILURE) << arguments;
    EXPECT_THAT(result.err, HasSubstr(message));
    // No turn of this loop may leave a model, so a file here would come from a refused command.
    EXPECT_FALSE(std::filesystem::exists(model));
  }
}

TEST_F(WakeWord, AModelThatCannotBeWrittenIsAnError) {
  const std::string path = dir / "missing/model.task";
  for (const std::string& command : {"make-spotter -o " + path + " hello", "make-vad -o " + path}) {
    const CommandResult result = run(command);
    EXPECT_EQ(result.exitCode, EXIT_FAILURE) << command;
    EXPECT_THAT(result.err, HasSubstr("Cannot write \"" + path + "\": No such file or directory.")) << command;
  }
}

TEST_F(WakeWord, WarnsOfAPhraseThatAnotherWouldHide) {
  // The first phrase begins with the whole of the second, and "write" sounds like "right", so both
  // are reported as heard as "turn it right". The middle line may hold no quotation mark, which
  // shows that the phrase left standing gets no warning.
  EXPECT_THAT(outputOf("make-spotter -o " + model + " 'turn it right now' 'turn it right' 'turn it write'"),
              MatchesRegex("turn it right now: [^\n]*heard as \"turn it right\".\n"
                           "turn it right: [^\n\"]*\n"
                           "turn it write: [^\n]*heard as \"turn it right\".\n"));
}

TEST_F(WakeWord, TheTrainerRefusesWhatItCannotUseBeforeItStarts) {
  // Phone nets whose net reads other inputs and scores other states, or cannot run at all.
  examples::PhoneNet net = examples::PhoneNet::load(sourcePath("examples/english.net"));
  net.net = makeObject(dnnFToC(*randomAcousticNet({10, 8, 5})));
  net.save(dir / "small.net");
  const auto states = static_cast<uint16_t>(examples::stateCount());
  RecordPtr<DnnC> damaged = dnnFToC(*randomAcousticNet({examples::kInputs, 8, states}));
  // One weight fewer than the net was made with, while its inputs and states stay right. So it is
  // refused as damaged, and not for its shape as small.net is. The change has to come before the
  // record is moved into the object.
  --damaged->nWeights;
  net.net = makeObject(std::move(damaged));
  net.save(dir / "damaged.net");

  // A folder for the held-out speech where one of its files cannot be.
  std::filesystem::create_directories(dir / "held-out/prompts.tsv");

  // This output can be written, so what is refused in the cases that use it is the net given with
  // -a.
  const std::string tiny = "-t -o " + dir / "tiny.net";
  const std::pair<std::string, std::string> cases[] = {
      {"-t -o " + dir / "missing/tiny.net", "Cannot write"},
      {"-H " + dir / "held-out", "Cannot write \"" + dir / "held-out/prompts.tsv" + "\"."},
      {tiny + " -a " + dir / "missing.net", "No such file"},
      {tiny + " -a " + sourcePath("examples/README.md"), "is not a phone net"},
      {tiny + " -a " + dir / "small.net",
       "small.net is not a phone net of this trainer's shape: " + std::to_string(examples::kInputs) + " inputs and " +
           std::to_string(states) + " states, not 10 and 5."},
      {tiny + " -a " + dir / "damaged.net", "damaged.net has a damaged net."},
  };
  for (const auto& [arguments, message] : cases) {
    const CommandResult result = run("train-phone-net " + arguments);
    EXPECT_EQ(result.exitCode, EXIT_FAILURE) << arguments;
    EXPECT_THAT(result.err, HasSubstr(message)) << arguments;
    // Nothing on stdout shows that the trainer refused before it reported any progress.
    EXPECT_EQ(result.out, "") << arguments;
  }

  // The held-out speech is not trained, and the options of training are refused with it, before any work.
  const std::pair<std::string, std::string> unused[] = {
      {"-t", "-t"},
      {"-e 2 -a " + dir / "small.net" + " -j 2 -t -s 3", "-a, -e, -t"},
  };
  for (const auto& [arguments, named] : unused) {
    const CommandResult result = run("train-phone-net -H " + dir / "unused " + arguments);
    // A wrong use of the options exits with 2, where an input or output that cannot be used gives
    // EXIT_FAILURE.
    EXPECT_EQ(result.exitCode, 2) << arguments;
    EXPECT_EQ(result.err, "train-phone-net: -H does not use " + named + ".\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "unused")) << arguments;
  }
}

// The sanitizers would make minutes of it.
#if TRAIN_TINY_NET
TEST_F(WakeWord, ANetTrainedFromNothingHearsARealVoice) {
  outputOf("train-phone-net -t -o " + dir / "tiny.net");
  // The second phrase is not in the recording. It shows that the new net tells phrases apart and
  // does not merely hear something.
  makeSpotter("-n " + dir / "tiny.net" + " 'go forward ten meters' 'what time is it in london'");
  EXPECT_EQ(spot("-s operating-point=9 " + goForward), "go forward ten meters\n");
}
#endif

}  // namespace
}  // namespace vrn::test
