// The program, as a process.
#include <filesystem>

#include "app/workspace.h"
#include "make_vad/vad_model.h"

namespace vrn::test {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;
using Program = Workspace;

TEST_F(Program, JoinsFilesAndStandardInputIntoOneInput) {
  output("cp " + recordingPath("cards/001.wav") + " a.wav; cp " + recordingPath("cards/002.wav") + " b.wav");
  // The "-" between the two files stands for standard input, so the tones must come out in the
  // middle.
  EXPECT_EQ(output("orrivox -vt copy.task -oout.wav -- a.wav - b.wav <tones.raw"), "VAD audio saved to \"out.wav\".\n");
  // sox joins its inputs in the same order. The options before tones.raw describe that file alone,
  // as it has no header. Comparing raw samples leaves the wave headers out of it.
  output(
      "sox a.wav -t raw -r 16000 -b 16 -e signed tones.raw b.wav expected.raw\n"
      "sox out.wav out.raw; cmp out.raw expected.raw");
}

// The detector keeps as much audio as it is to pass on when it starts, and a region's file must begin with its speech.
TEST_F(Program, SavesARegionFromItsBeginWhenTheDetectorSizesItsHistory) {
  ModelBuilder model("vad");
  buildVadModel(model);
  // A history this small cannot hold the start of a region, so the test depends on the detector
  // enlarging it.
  model.set("history.buffer-size", 1);
  model.save(dir_ / "vad.task");
  // The padding puts a second of silence before the speech, so the region does not begin at the
  // start of the input.
  const std::string printed = output("sox " + recordingPath("cards/001.wav") +
                                     " -t raw -r 16000 -b 16 -e signed speech.raw pad 1 1\n"
                                     "mkdir out; orrivox -v -t vad.task -d out speech.raw");

  size_t beginMs = 0;
  // The file is named after the millisecond at which the region begins, which is also where to
  // look in the input.
  ASSERT_EQ(std::sscanf(printed.c_str(), "Saving VAD audio to \"out/%zu.wav\"", &beginMs), 1) << printed;
  constexpr size_t kWaveHeaderSize = 44;
  // 16000 samples of 2 bytes per second make 32 bytes per ms, so a region from 1230 ms starts at
  // byte 39360 of the raw input.
  constexpr size_t kBytesPerMs = 32;
  constexpr size_t kCompared = 100 * kBytesPerMs;
  const std::string saved = readFile(dir_ / ("out/" + std::to_string(beginMs) + ".wav")).substr(kWaveHeaderSize);
  const std::string spoken = readFile(dir_ / "speech.raw").substr(beginMs * kBytesPerMs);
  ASSERT_GE(saved.size(), kCompared);
  // Comparing inside EXPECT_TRUE keeps the binary audio out of the failure message.
  EXPECT_TRUE(saved.substr(0, kCompared) == spoken.substr(0, kCompared));
}

// A run that is stopped midway, here by a limit on the size of files, leaves every file that it would have replaced as
// it was: the output file and the files of the regions of speech.
TEST_F(Program, AStoppedRunLeavesTheFilesItWouldReplaceAsTheyWere) {
  ModelBuilder model("vad");
  buildVadModel(model);
  model.save(dir_ / "vad.task");
  // A complete run comes first, because the names of the region files depend on what the detector
  // finds.
  output("sox " + recordingPath("cards/001.wav") +
         " -t raw -r 16000 -b 16 -e signed speech.raw pad 1 1\n"
         "mkdir out; orrivox -t vad.task -d out speech.raw; orrivox -t copy.task -o out.wav speech.raw");
  std::vector<std::string> files = {dir_ / "out.wav"};
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "out")) files.push_back(entry.path());
  // At least one region is needed besides out.wav, or the loops below would say nothing about
  // region files.
  ASSERT_GE(files.size(), 2U);
  for (const std::string& file : files) writeFile(file, "old");

  for (const char* arguments : {"-t vad.task -d out speech.raw", "-t copy.task -o out.wav speech.raw"}) {
    // Writing past the limit normally kills a process with SIGXFSZ. With the signal ignored, which
    // the program inherits, the write fails instead and the program has to deal with the error.
    const CommandResult stopped = shell(std::string("trap '' XFSZ; ulimit -f 16; orrivox ") + arguments);
    EXPECT_NE(stopped.exitCode, 0) << arguments;
    for (const std::string& file : files) EXPECT_TRUE(readFile(file) == "old") << arguments << ": " << file;
    // out.wav lies outside the folder, hence the one less. A leftover partial file would raise the
    // count.
    EXPECT_EQ(static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir_ / "out"), {})),
              files.size() - 1)
        << arguments;
  }
  // This looks for hidden leftovers beside out.wav. grep fails when it finds nothing, which is the
  // good case here, so "|| true" covers it.
  EXPECT_EQ(output("ls -A | grep '^\\.' || true"), "");
}

TEST_F(Program, TakesThousandsOfFilesWithASmallStackAndFewDescriptors) {
  std::string names;
  Samples expected;
  // File i holds 40 samples of the value i, but every tenth file is empty, so that the program
  // must also get past inputs without data.
  for (int16_t i = 0; i < 100; ++i) writeFile(dir_ / std::to_string(i), bytesOf(Samples(i % 10 == 0 ? 0 : 40, i)));
  // The 100 files are named 50 times over. 4500 of the 5000 names have data, which makes 180000
  // samples, and their values show any file that is skipped or out of order.
  for (int i = 0; i < 5000; ++i) {
    names += " " + std::to_string(i % 100);
    if (i % 10 != 0) expected.insert(expected.end(), 40, static_cast<int16_t>(i % 100));
  }
  // The limits apply in the subshell only, not to sox. With 32 descriptors the files cannot all be
  // open at once.
  output("(ulimit -s 256; ulimit -n 32; orrivox -t copy.task -o out.wav" + names + "); sox out.wav out.raw");
  EXPECT_TRUE(readFile(dir_ / "out.raw") == bytesOf(expected));
}

TEST_F(Program, PassesFeatureFilesOnAsTheyAre) {
  copyModel("feature").save(dir_ / "features.task");
  // The first file begins like a wave file, yet its bytes must come through untouched and not be
  // taken for a header.
  output("printf RIFF >a; printf 1234 >b");
  EXPECT_EQ(output("orrivox -t features.task -o out a b; cat out"), "RIFF1234");
  // Without file names the output is still made, and is empty.
  EXPECT_EQ(output("orrivox -t features.task -o out; cat out"), "");
}

#if ORRIVOX_WITH_ALSA
// The device reads a pipe that is filled beforehand and stays open, so it delivers that much and then waits.
TEST_F(Program, ListensToTheCaptureDeviceWithoutFileNames) {
  // 57600 bytes are 1.8 s of audio. They fit into a Linux pipe of the default 64 KiB, so the cat
  // below finishes before anything reads.
  const std::string spoken = bytesOf(shortSpeech()).substr(0, 57600);
  writeFile(dir_ / "spoken.raw", spoken);
  writeFile(dir_ / "alsa.conf", "pcm.default { type file slave.pcm { type null } file /dev/null infile microphone }\n");
  // Descriptor 3 is open for reading and writing, so the pipe never reports its end. The loop
  // waits for 40000 bytes, more than the second compared below, but gives up if the program has
  // died. The kill makes wait fail, and that is what runs sox.
  const std::string printed = output(R"(
    mkfifo microphone; exec 3<>microphone; cat spoken.raw >&3; : >out.wav
    ALSA_CONFIG_PATH=$PWD/alsa.conf orrivox -v -t copy.task -o out.wav &
    while kill -0 $! && [ $(wc -c <out.wav) -lt 40000 ]; do sleep 0.02; done
    kill $!; wait $! || sox out.wav out.raw trim 0 1)");
  EXPECT_EQ(printed, "Using live audio from default capture device. ^C to stop.\n");
  // One second is 32000 bytes.
  EXPECT_TRUE(readFile(dir_ / "out.raw") == spoken.substr(0, 32000));
}
#endif

TEST_F(Program, ExitsWithTheCodeOfWhatWentWrong) {
  copyModel("audio-pcm", "enroll").save(dir_ / "enroll.task");
  copyModel("audio-pcm", "phrasespot", "2.0.0").save(dir_ / "future.task");
  copyModel("feature").save(dir_ / "features.task");
  ModelBuilder both = copyModel("audio-pcm");
  both.output("feature");
  both.save(dir_ / "both.task");
  // These are inputs that the cases below expect to be refused: audio at 8000 Hz, and a file of
  // the two bytes "12", which also serves as a value read with -f.
  output("sox -n -r 8000 -b 16 narrow.wav trim 0 0.1; printf 12 >short");

  const std::string usage = "usage: orrivox -t task [options] [wavefile ...]\n options:\n";
  // The error is only the start of what is printed, so a case can stop before the details, such as
  // a path, that may vary.
  const struct {
    const char* arguments;
    int status;
    std::string error;
  } cases[] = {
      {"", 199, usage},
      {"-v tones.raw -t copy.task", 199, usage},
      {"'-?'", 199, usage},
      {"-t copy.task -g key", 199, usage},
      {"-vx", 199, "orrivox: unknown option -- x\n" + usage},
      {"-t", 199, "orrivox: option requires an argument -- t\n" + usage},
      {"-s a=1 -t copy.task", 62, "ERROR: set -t task before -f or -s options\n"},
      {"-g a b", 62, "ERROR: set -t task before -f or -s options\n"},
      {"-t missing.task", 56, "ERROR: vrnLoad(): "},
      {"-t short", 2, "ERROR: vrnLoad(): Model format is invalid.\n"},
      {"-t enroll.task", 63, "ERROR: vrnRequire(): \"enroll\" does not match any of the provided task types.\n"},
      {"-t future.task", 64, "ERROR: vrnRequire(): Task version does not meet requirement (found 2.0.0, need ~0.5.0"},
      {"-t copy.task -g task-type enroll", 63, "ERROR: vrnRequire(): \"enroll\" "},
      {"-t copy.task -f task-type short", 63, "ERROR: vrnRequire(): \"12\" "},
      {"-t copy.task -s pass-thruogh=1", 50, "ERROR: vrnSet(): task: Setting \"pass-thruogh\" not found"},
      {"-t tones.task -s operating-point=21 tones.raw", 24,
       "ERROR: vrnSetHandler(): The task model could not start: task.decoder: operating-point 21 is not defined.\n"},
      {"-t copy.task -d . -o out", 8, "ERROR: The -d and -o options are multually exclusive.\n\n"},
      {"-t both.task -o out tones.raw", 8, "ERROR: The task has both audio and feature output"},
      {"-t copy.task -o out tones.raw missing.wav", 56, "ERROR: vrnRun(): "},
      {"-t copy.task narrow.wav", 56, "ERROR: vrnRun(): "},
      {"-t features.task -v -o /dev/full short", 2, "ERROR: "},
      {"-t tones.task tones.raw >/dev/full", 56, "ERROR: Could not write to standard output.\n"},
      {"-t copy.task -o out -p tones.raw", 50, "ERROR: vrnGetDouble(): task: Setting \"sample-count\" not found"},
  };
  for (const auto& [arguments, status, error] : cases) {
    const CommandResult result = shell(std::string("orrivox ") + arguments);
    EXPECT_EQ(result.exitCode, status) << arguments;
    EXPECT_THAT(result.err, StartsWith(error)) << arguments;
    // Even where the run gets as far as reading audio, standard output stays empty: errors and
    // usage go to standard error.
    EXPECT_EQ(result.out, "") << arguments;
  }
  EXPECT_THAT(shell("orrivox").err, HasSubstr(".wav\n\nOrrivox SDK version 7.3.0.\n"));
}

// The phrases are spoken from 300 to 700 ms, and from 1200 to 1400.
TEST_F(Program, PrintsResultsAsFullyAsItIsAskedTo) {
  const auto printed = [&](const std::string& options) {
    return output("orrivox -t tones.task " + options + " tones.raw");
  };
  const std::string score = R"( \([0-9]+\.[0-9]{4}\) )";
  const std::string times = " +[0-9]+ +[0-9]+";
  const auto line = [&](const char* text) { return times + score + text + "\n"; };
  // The quietest form gives the bare text; with a single -l each line is padded with spaces.
  EXPECT_EQ(printed("-ll"), "go on\nno\n");
  EXPECT_EQ(printed("-l"), "go on" + std::string(19, ' ') + "\nno" + std::string(19, ' ') + "\n");
  // The patterns allow for a few steps of 10 ms around the spoken times: 280 to 310 and 680 to 710
  // for the first phrase, 1180 to 1210 and 1380 to 1410 for the second.
  EXPECT_THAT(printed(""),
              MatchesRegex("   (2[89]|3[01])0    (6[89]|7[01])0 go on\n  1(1[89]|2[01])0   1(3[89]|4[01])0 no\n"));
  EXPECT_THAT(printed("-v -o unused.wav"), MatchesRegex(line("go on") + line("no")));
  // The phonemes of "go on" are left open, while "no" must give exactly "n" and "o".
  EXPECT_THAT(printed("-vvv"),
              MatchesRegex("Using operating point 1.\nAvailable operating points: 1.\n"
                           "Available vocabulary:\n  2: \"go on\"\n  3: \"no\"\n"
                           "phrase:\n" +
                           line("go on") + "words:\n" + line("go") + line("on") +
                           "phonemes:\n.*\n\n"
                           "phrase:\n" +
                           line("no") + "words:\n" + line("no") + "phonemes:\n" + line("n") + line("o") + "\n"));
}

TEST_F(Program, ReportsItsLoad) {
  EXPECT_THAT(output("orrivox -t tones.task -ll -p tones.raw"),
              MatchesRegex("go on\nno\nCPU required for real-time recognition: [0-9]+\\.[0-9]{2}%\n"));
  EXPECT_EQ(output("orrivox -t tones.task -p -"), "CPU required for real-time recognition: 0.00%\n");
  // The two patterns agree with each other: 30000 samples at 16000 Hz last 1875 ms, and 30999
  // about 1937 ms.
  EXPECT_THAT(output("orrivox -t tones.task -ll -pp tones.raw"),
              MatchesRegex("go on\nno\nProcessed 30[0-9]{3} samples at 16000 Hz for a total 1[89][0-9.]* ms\n\n"
                           " +ELEMENT .*\n +:total: .* decoder: .*"));
}

}  // namespace
}  // namespace vrn::test
