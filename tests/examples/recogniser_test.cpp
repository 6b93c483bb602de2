// make-recogniser and the program, on a real speaker, as a user runs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "support/paths.h"
#include "support/recordings.h"

namespace vrn::test {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;

// Sentences of a robot's moves, as a bigram.
constexpr const char* kMovesModel = R"(\data\
ngram 1=10
ngram 2=11

\1-grams:
-99	<s>	-0.30
-1.0	</s>
-1.0	go	-0.30
-1.0	turn	-0.30
-1.0	forward	-0.30
-1.0	backward	-0.30
-1.0	left	-0.30
-1.0	right	-0.30
-1.0	ten	-0.30
-1.0	meters	-0.30

\2-grams:
-0.30	<s> go
-0.30	<s> turn
-0.30	go forward
-0.30	go backward
-0.30	turn left
-0.30	turn right
-0.30	forward ten
-0.30	backward ten
-0.01	ten meters
-0.01	meters </s>
-0.30	left </s>

\end\
)";

class Recogniser : public testing::Test {
 protected:
  static CommandResult run(const std::string& command) { return runCommand(buildPath("bin/") + command); }

  static std::string outputOf(const std::string& command) {
    const CommandResult result = run(command);
    EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.err;
    return result.out;
  }

  std::string write(const std::string& name, const std::string& text) const {
    const std::string path = dir / name;
    writeFile(path, text);
    return path;
  }

  TempDir dir;
  std::string model = dir / "recogniser.task";
  std::string goForward = recordingPath("goforward.raw");
};

TEST_F(Recogniser, WritesDownWhatIsSaidUnderALanguageModelSearchedEitherWay) {
  const std::string lm = write("moves.arpa", kMovesModel);
  for (const char* search : {"otf", "lazy", "hclg"}) {
    outputOf("make-recogniser -o " + model + " -l " + lm + " -m " + search);
    EXPECT_EQ(outputOf("orrivox -ll -t " + model + " " + goForward), "go forward ten meters\n") << search;
  }
  const std::string words = outputOf("orrivox -vv -t " + model + " " + goForward);
  EXPECT_THAT(words, MatchesRegex("phrase:\n +[0-9]+ +[0-9]+ .* go forward ten meters\nwords:\n"
                                  "( +[0-9]+ +[0-9]+ .* [a-z]+\n){4}\n"));
  EXPECT_THAT(outputOf("orrivox -vvv -t " + model + " " + goForward), HasSubstr("phonemes:\n"));
  // A weaker model leaves other word strings in the lattice.
  EXPECT_THAT(outputOf("orrivox -t " + model + " -s result-max=2 -s language-model-weight=2 " + goForward),
              MatchesRegex(" 1/2 +[0-9]+ +[0-9]+ go forward ten meters\n 2/2 .*\n"));
}

// "meter" and "meters" part only where the one ends, and after "ten" the model reaches them only by backing off, at a
// cost beyond the beam. Paid whole where the words part, that cost would leave every hypothesis inside the word, and
// the search would hear nothing more.
TEST_F(Recogniser, HearsAWordReachedOnlyByBackingOffWhereverItsModelIsApplied) {
  const std::string lm = write("rare.arpa", R"(\data\
ngram 1=8
ngram 2=4

\1-grams:
-99	<s>	-0.30
-1.0	</s>
-1.0	go	-0.30
-1.0	forward	-0.30
-1.0	ten	-2.0
-1.0	turn	-0.30
-3.0	meter	0
-3.0	meters	0

\2-grams:
-0.30	<s> go
-0.30	go forward
-0.30	forward ten
-0.01	meters </s>

\end\
)");
  for (const char* search : {"otf", "hclg"}) {
    outputOf("make-recogniser -o " + model + " -l " + lm + " -m " + search);
    EXPECT_EQ(outputOf("orrivox -ll -t " + model + " " + goForward), "go forward ten meters\n") << search;
  }
}

// A pause of more than about 600 ms ends an utterance, and a shorter one does not.
TEST_F(Recogniser, EndsAnUtteranceAfterTrailingSilence) {
  outputOf("make-recogniser -o " + model + " -l " + write("moves.arpa", kMovesModel));
  const Samples moves = loadRecording("goforward.raw");
  const auto at = [&](int ms) { return moves.begin() + ms * kRecordingRate / 1000; };
  const auto rawOf = [&](const std::string& name, const Samples& samples) {
    return write(name, std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(int16_t)));
  };
  // The recording ends in 660 ms of silence, and begins in 450 more.
  Samples twice(moves);
  twice.insert(twice.end(), moves.begin(), moves.end());
  EXPECT_THAT(outputOf("orrivox -t " + model + " " + rawOf("twice.raw", twice)),
              MatchesRegex(" +450 +2130 go forward ten meters\n +3[0-9]{3} +4[0-9]{3} go forward ten meters\n"));
  // "meters" said again after 300 ms of the recording's own silence.
  Samples again(moves.begin(), at(2130));
  again.insert(again.end(), at(2200), at(2500));
  again.insert(again.end(), at(1500), moves.end());
  EXPECT_EQ(outputOf("orrivox -ll -t " + model + " " + rawOf("again.raw", again)), "go forward ten meters meters\n");
}

// The sanitizers would make many minutes of what follows, and measure their own memory.
#if LISTEN_FOR_LONG
// The peak resident memory of a shell command, in KB, which must succeed.
long peakKbOf(const std::string& command) {
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", ("exec " + command + " >/dev/null").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  EXPECT_EQ(wait4(child, &status, 0, &usage), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return usage.ru_maxrss;
}

// A recogniser that listens all day to silence or to noise, keeping its five best results: ten minutes take no more
// memory than one.
TEST_F(Recogniser, StaysFlatThroughLongSilenceAndNoise) {
  outputOf("make-recogniser -o " + model + " -w " + write("words", "go forward ten meters four\n"));
  std::mt19937 noise(7);
  std::uniform_int_distribution<int> level(-3000, 3000);
  for (const bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silence" : "noise");
    long peaks[2] = {};
    for (const int minutes : {1, 10}) {
      const std::string path = dir / "audio.raw";
      {
        // Written a second at a time: the child that runs the program starts as a copy of this process.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        Samples second(kRecordingRate);
        for (int s = 0; s < minutes * 60; ++s) {
          for (int16_t& sample : second) sample = silent ? int16_t{0} : static_cast<int16_t>(level(noise));
          ASSERT_EQ(std::fwrite(second.data(), sizeof(int16_t), second.size(), file), second.size());
        }
        std::fclose(file);
      }
      peaks[minutes == 10] = peakKbOf(buildPath("bin/orrivox") + " -t " + model + " -s decoder.result-max=5 " + path);
    }
    EXPECT_LT(peaks[1] - peaks[0], 4096) << peaks[0] << " KB for a minute, " << peaks[1] << " KB for ten";
  }
}
#endif

// Without a model any sequence of the words is as likely, so only the sounds decide.
TEST_F(Recogniser, HearsWordsInAnyOrderFromAList) {
  outputOf("make-recogniser -o " + model + " -w " + write("words", "meters ten\nforward backward go\n"));
  EXPECT_EQ(outputOf("orrivox -ll -t " + model + " " + goForward), "go forward ten meters\n");
}

// The application replaces the language while the model runs, over the same words.
TEST_F(Recogniser, TakesAGrammarOrPhrasesAtRunTime) {
  outputOf("make-recogniser -o " + model + " -w " + write("words", "go forward backward ten meters turn left\n"));
  const std::string grammar = write("moves.grammar",
                                    "direction = forward | backward;\n"
                                    "move = <s> (go $direction ten meters | turn left) </s>;\n");
  EXPECT_EQ(outputOf("orrivox -ll -t " + model + " -f grammar-stream " + grammar + " " + goForward),
            "go forward ten meters\n");
  EXPECT_EQ(outputOf("orrivox -ll -t " + model + " -g phrases-stream 'turn left;go backward ten meters' " + goForward),
            "go backward ten meters\n");
}

TEST_F(Recogniser, RefusesWhatItCannotBuildWithAClearError) {
  const struct {
    std::string arguments, error;
  } cases[] = {
      {"-w " + write("odd", "go for|ward\n"), "Cannot pronounce \"for|ward\"."},
      {"-w " + write("mark", "go '\n"), "flite cannot say \"'\"."},
      {"-w " + write("none", "\n"), "There are no words. Give a language model or a list of words."},
      {"-l " + write("marks.arpa", "\\data\\\nngram 1=2\n\n\\1-grams:\n-99\t<s>\n-1\t</s>\n\n\\end\\\n"),
       "There are no words."},
      {"-l " + write("bad.arpa", "not a model\n"), "is not an ARPA model"},
      {"-l " + (dir / "missing.arpa"), "is not an ARPA model"},
  };
  for (const auto& [arguments, error] : cases) {
    const CommandResult result = run("make-recogniser -o " + model + " " + arguments);
    EXPECT_NE(result.exitCode, 0) << arguments;
    EXPECT_THAT(result.err, HasSubstr(error)) << arguments;
  }
  // A word longer than a word list takes, or a number no model means, is refused at its line before anything is
  // said; the model is read as every reader reads it.
  const std::string longWord(501, 'a');
  const std::string unigrams = "\\data\\\nngram 1=2\n\n\\1-grams:\n-1\tgo\n";
  const struct {
    std::string arguments, out, err;
  } refused[] = {
      {"-l " + write("long.arpa", unigrams + "-1\t" + longWord + "\n\\end\\\n"), "long.arpa, line 6 (-1\taaaa",
       "is not an ARPA model"},
      {"-l " + write("nan.arpa", unigrams + "nan\tback\n\\end\\\n"),
       "nan.arpa, line 6 (nan\tback): its log10 probability is not a finite number", "is not an ARPA model"},
      {"-w " + write("long", "go\n" + longWord + "\n"), "", "\", line 2: a word is longer than 500 bytes."},
  };
  for (const auto& [arguments, out, err] : refused) {
    const CommandResult result = run("make-recogniser -o " + model + " " + arguments);
    EXPECT_NE(result.exitCode, 0) << arguments;
    EXPECT_THAT(result.out, HasSubstr(out)) << arguments;
    EXPECT_THAT(result.err, HasSubstr(err)) << arguments;
    EXPECT_LT(result.out.size() + result.err.size(), 400u) << arguments;
  }
}

}  // namespace
}  // namespace vrn::test
