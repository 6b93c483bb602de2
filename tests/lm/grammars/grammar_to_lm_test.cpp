/*
 * Builds language models from small grammars and checks them against references that come from
 * elsewhere: the Kneser-Ney trainer fed with the same sentences, the IRSTLM scorer, and the other
 * entry points that accept the same grammar. Most model checks go through ARPA text: specModel or
 * a sibling call writes a file in a temporary folder, readArpa turns it into maps, and the maps
 * are compared. The remaining tests pin down what a caller gets on failure, which may be a null
 * model, a model with no arcs, an error code or a console message. Console output is captured or
 * silenced by objects that live as long as their scope, so where they are declared decides what
 * they cover.
 */
#include "lm/grammars/grammar_to_lm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/stream/file_streams.h"
#include "grammar/transducer/regex_reader.h"
#include "lm/grammars/zarn_sentences.h"
#include "lm/models/kn_lm.h"
#include "lm/models/lm_builder.h"
#include "lm/models/lm_write.h"
#include "support/console_capture.h"
#include "support/irstlm.h"
#include "support/lm_scoring.h"
#include "support/lm_text.h"
#include "support/paths.h"

namespace vrn {
namespace {

// The n-grams of ARPA text with their log10 probability and back-off weight (0 where none is written), and the
// counts of its header.
struct Arpa {
  // Keyed by the order as text, so the header line "ngram 2=17" becomes declared["2"] = 17.
  std::map<std::string, int> declared;
  std::map<std::string, std::pair<double, double>> ngrams;
};

Arpa readArpa(const std::string& text) {
  Arpa arpa;
  std::istringstream in(text);
  size_t order = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ngram ", 0) == 0) {
      // For "ngram 1=12" the equals sign is at index 7, so the key is the one character from index
      // 6, "1", and the value is what follows, 12.
      arpa.declared[line.substr(6, line.find('=') - 6)] = std::stoi(line.substr(line.find('=') + 1));
    } else if (line.size() > 1 && line[0] == '\\' && line.find("-grams:") != std::string::npos) {
      // stoul stops at the first character that is no digit, so "2-grams:" yields 2.
      order = std::stoul(line.substr(1));
    } else if (order > 0 && !line.empty() && line[0] != '\\') {
      const std::vector<std::string> fields = test::tokens(line);
      // An entry needs its probability and one field per word; a shorter line is passed over. For
      // order 2, "-0.3 a b -0.1" has four fields, more than three, so the last one is the back-off
      // weight; "-0.3 a b" has three and gets 0.
      if (fields.size() < order + 1) continue;
      const double backoff = fields.size() > order + 1 ? std::stod(fields.back()) : 0.0;
      // The key leaves out the probability in field 0 and the back-off weight, so the same words
      // match between two files whatever their values. An n-gram listed twice keeps its last
      // values.
      arpa.ngrams[test::joined(fields, 1, order)] = {std::stod(fields[0]), backoff};
    }
  }
  return arpa;
}

// The ten sentences as one grammar of alternatives.
std::string tenSentenceGrammar() {
  std::string text = "g = ";
  // The first sentence opens the bracket and each later one is preceded by a bar, which gives "g =
  // ( s1 | s2 | s3 ) ;". The sentences bring their own <s> and </s>.
  for (size_t i = 0; i < test::kTenSentences.size(); ++i) text += (i ? " | " : "( ") + test::kTenSentences[i];
  return text + " ) ;";
}

// Gives the reference text: the trainer sees the sentences one by one, without a grammar, and its
// model goes through a file just as the grammar's model does. The order is part of the file name,
// so models of different orders can share a folder.
std::string trainerArpa(uint16_t order, const test::TempDir& dir) {
  Owned<zarn_kn_lm> lm = zarn_kn_lm_new_size(order, 64);
  for (const std::string& s : test::kTenSentences) zarn_lm_add_data_kn(lm.get(), s.c_str());
  const std::string path = dir / ("trainer" + std::to_string(order) + ".arpa");
  zarn_lm_error err;
  zarn_lm_write(lm.get(), path.c_str(), kKneserNeyModel, &err);
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void. The
  // error text is printed if the write failed.
  EXPECT_EQ(err.code, 0u) << err.text.c_str();
  return test::readFile(path);
}

// Fixes the arguments that the tests do not vary and gives the rest defaults. Mind the order at
// the end: lmPath comes before prePushPath, although the file before pushing is the earlier stage.
// A null path asks for no such file.
RcPtr<dynatrans> specModel(const std::string& text, uint16_t order, const char* arpaPath, zarn_lm_error* err,
                           uint8_t smoothing = kKneserNeyModel, uint8_t noPush = 1, const char* lmPath = nullptr,
                           const char* prePushPath = nullptr) {
  return zarn_grammar_spec_to_lm_full(text.c_str(), order, lmPath, noPush, nullptr, arpaPath, prePushPath, 0, 0.0,
                                      kLmTypeBang, 0, 0, 0, 1, nullptr, 0, smoothing, 1, 1, nullptr, nullptr, err);
}

// The grammar lists exactly the sentences that the trainer reads, so both must arrive at the same
// probabilities and back-off weights for orders 1 to 3.
TEST(GrammarToLm, GivesTheModelOfTheKneserNeyTrainerOnItsSentences) {
  test::TempDir dir;
  for (uint16_t order = 1; order <= 3; ++order) {
    SCOPED_TRACE(order);
    const std::string path = dir / ("grammar" + std::to_string(order) + ".arpa");
    zarn_lm_error err;
    test::QuietConsole quiet;
    ASSERT_TRUE(specModel(tenSentenceGrammar(), order, path.c_str(), &err)) << err.text.c_str();
    EXPECT_EQ(err.code, 0u) << err.text.c_str();
    const Arpa ours = readArpa(test::readFile(path));
    const Arpa theirs = readArpa(trainerArpa(order, dir));
    EXPECT_EQ(ours.declared, theirs.declared);
    // Equal sizes, together with the loop that finds each of their n-grams in ours, prove that the
    // two sets of n-grams are the same. Without this line, extra n-grams in ours would go
    // unnoticed.
    ASSERT_EQ(ours.ngrams.size(), theirs.ngrams.size());
    for (const auto& [ngram, values] : theirs.ngrams) {
      // Must stop the test when an n-gram is absent, since at() below would throw.
      ASSERT_TRUE(ours.ngrams.count(ngram)) << ngram;
      EXPECT_NEAR(ours.ngrams.at(ngram).first, values.first, 1e-6) << ngram;
      EXPECT_NEAR(ours.ngrams.at(ngram).second, values.second, 1e-6) << ngram;
    }
  }
}

// Compares word by word what the model charges on a walk with what IRSTLM reads from the ARPA text
// of the same model. The walk gives costs and IRSTLM gives log10 probabilities, so the signs are
// opposite.
TEST(GrammarToLm, ScoresItsSentencesAsIrstlmScoresItsArpaText) {
  ASSERT_TRUE(test::hasIrstlm()) << "irstlm is not installed; scripts/setup.sh installs it";
  test::TempDir dir;
  std::vector<std::string> sentences;
  // Cuts the four characters of "<s> " and the five of " </s>". For "<s> a b </s>", twelve
  // characters long, three remain from index 4: "a b". A sentence without exactly these brackets
  // would lose words.
  for (const std::string& s : test::kTenSentences) sentences.push_back(s.substr(4, s.size() - 9));
  for (uint16_t order = 1; order <= 3; ++order) {
    SCOPED_TRACE(order);
    const std::string path = dir / ("model" + std::to_string(order) + ".arpa");
    zarn_lm_error err;
    // Declared outside the block so that the model outlives the silenced console, which is needed
    // only during the build.
    RcPtr<dynatrans> lm;
    {
      test::QuietConsole quiet;
      lm = specModel(tenSentenceGrammar(), order, path.c_str(), &err);
    }
    ASSERT_TRUE(lm);
    const std::string sorted = dir / "sorted.arpa";
    test::writeFile(sorted, test::sortedForIrstlm(test::readFile(path)));
    const test::IrstlmScores theirs = test::irstlmScores(sorted, sentences, dir);
    for (size_t s = 0; s < sentences.size(); ++s) {
      std::vector<std::string> words = test::tokens(sentences[s]);
      // The end of a sentence has a probability of its own, so it is walked like a word. The start
      // word is only context and gets no entry; the length check below would fail if it did.
      words.push_back("</s>");
      const auto costs = test::walkCosts(*lm, words);
      ASSERT_TRUE(costs) << sentences[s];
      ASSERT_EQ(costs->size(), theirs.values[s].size());
      double ours = 0;
      double irstlm = 0;
      bool precise = true;
      for (size_t i = 0; i < costs->size(); ++i) {
        // A value rounded to two decimals may be off by 0.005, so the wider tolerance is that plus
        // a margin of 0.0001.
        EXPECT_NEAR(-(*costs)[i], theirs.values[s][i], theirs.precise[s][i] ? 1e-4 : 0.0051) << sentences[s];
        ours += (*costs)[i];
        // Subtracting turns the log10 values into a cost, so both totals have the same sign.
        irstlm -= theirs.values[s][i];
        // One rounded value is enough to spoil the total: two of them may already be 0.01 apart
        // from ours, far beyond the 1e-4 allowed for the sum.
        precise = precise && theirs.precise[s][i];
      }
      // IRSTLM gives the shorter n-grams at a sentence's start only to two decimals.
      if (precise) {
        EXPECT_NEAR(ours, irstlm, 1e-4) << sentences[s];
      }
    }
  }
}

// The words hold a double quote and backslashes, the characters that would end or alter a quoted
// string in the dot language unless they are escaped.
TEST(GrammarToLm, WritesGraphTextThatGraphvizReads) {
  test::TempDir dir;
  const std::string before = dir / "before.dot";
  const std::string after = dir / "after.dot";
  zarn_lm_error err;
  test::QuietConsole quiet;
  // Pushing is switched on here (noPush is 0), so that there is a graph before it and one after
  // it. The path for the final graph goes first.
  ASSERT_TRUE(specModel("g = <s> ( say \"hi\" | a\\\\b ) </s> ;", 2, nullptr, &err, kKneserNeyModel, 0, after.c_str(),
                        before.c_str()));
  EXPECT_EQ(err.code, 0u);
  for (const std::string& path : {before, after}) {
    // Graphviz has to parse the whole file to print it again, so a label with a stray quote shows
    // up as a non-zero exit code.
    const auto run = test::runCommand("dot -Tcanon " + path);
    EXPECT_EQ(run.exitCode, 0) << path << "\n" << run.err;
    // The text searched for is \"hi\" with its backslashes, which is how the quotes must stand
    // inside a label.
    EXPECT_NE(test::readFile(path).find("\\\"hi\\\""), std::string::npos) << test::readFile(path);
  }
  // A path that cannot be written costs the file but not the model: the result is still there, and
  // only the error code tells of it.
  EXPECT_TRUE(specModel("g = <s> a </s> ;", 2, nullptr, &err, kKneserNeyModel, 0, "/nonexistent/folder/lm.dot"));
  EXPECT_EQ(err.code, kLmCannotWrite);
}

// A refusal takes one of two forms, null or a model without arcs, depending on the road and the
// reason. Callers therefore have to look at the error code and not just at the pointer.
TEST(GrammarToLm, ReportsWhatItCannotBuild) {
  test::ConsoleCapture console;
  zarn_lm_error err;
  // This model type yields a model without arcs, whereas the type 7 below yields null; both set
  // the same error code.
  const RcPtr<dynatrans> katz = specModel("g = <s> a </s> ;", 2, nullptr, &err, kKatzModel);
  ASSERT_TRUE(katz);
  EXPECT_EQ(zarn_num_arcs(*katz), 0u);
  EXPECT_EQ(err.code, kLmUnknownModelType);
  EXPECT_FALSE(specModel("g = <s> a </s> ;", 2, nullptr, &err, 7));
  EXPECT_EQ(err.code, kLmUnknownModelType);

  // Counters refuse a cycle other than a self-loop, on every road.
  const RcPtr<dynatrans> cyclic = specModel("g = <s> a ( b c )* </s> ;", 2, nullptr, &err);
  ASSERT_TRUE(cyclic);
  EXPECT_EQ(zarn_num_arcs(*cyclic), 0u);
  EXPECT_EQ(err.code, kLmGrammarConversion);
  EXPECT_FALSE(zarn_grammar_text_to_lm_simple("g = a {b c} d;", 2, 0, 1, kLmTypeBang, nullptr, nullptr, &err));
  EXPECT_EQ(err.code, kLmGrammarConversion);
  // Kept for the rest of the test: the same cyclic transducer also serves the calls that must be
  // refused for other reasons.
  const RcPtr<dynatrans> loop = zarn_read_regex("g = <s> a ( b c )* </s> ;", nullptr, nullptr);
  const RcPtr<dynatrans> legacy =
      zarn_g_to_lm_any(loop.get(), 2, nullptr, 1, nullptr, nullptr, nullptr, 0, 0.0, kLmTypeBang, 0, 1, 0, 0, 1,
                       nullptr, 0, 1, 1, 1, nullptr, nullptr, &err);
  EXPECT_EQ(err.code, kLmGrammarConversion);

  EXPECT_FALSE(zarn_grammar_text_to_lm_simple("g = ( a ;", 2, 0, 1, kLmTypeBang, nullptr, nullptr, &err));
  EXPECT_EQ(err.code, kLmGrammarConversion);
  EXPECT_NE(console.out.find("Error! Cannot create grammar: "), std::string::npos);

  // Drops what was printed so far, because the comparison below covers the whole output, message
  // by message in the order of the five calls.
  console.clear();
  EXPECT_FALSE(zarn_g_to_lm_simple(loop.get(), 4, 0, 0, kLmTypeBang, nullptr, nullptr, &err));
  EXPECT_FALSE(zarn_g_to_lm_simple(nullptr, 2, 0, 0, kLmTypeBang, nullptr, nullptr, &err));
  EXPECT_FALSE(zarn_graph_to_lm_simple(nullptr, 2, 0, 0, kLmTypeBang, nullptr, nullptr, &err));
  EXPECT_FALSE(zarn_grammar_text_to_lm_simple(nullptr, 2, 0, 0, kLmTypeBang, nullptr, nullptr, &err));
  // Differs from the accepted form of this call above in one flag, 1 instead of 0 just before the
  // last 1 of its line, and that flag alone brings up the message about weights.
  EXPECT_FALSE(zarn_g_to_lm_any(loop.get(), 2, nullptr, 1, nullptr, nullptr, nullptr, 0, 0.0, kLmTypeBang, 0, 1, 0, 1,
                                1, nullptr, 0, 1, 1, 1, nullptr, nullptr, &err));
  EXPECT_EQ(console.out,
            "Error! ngram 4 not supported\nError! Empty grammar fst\nError! Empty grammar graph\n"
            "Error! Empty grammar specification\nError! Weights not supported in legacy graph to lm method\n");
}

// The reader's warning is printed, and the model is built all the same.
TEST(GrammarToLm, BuildsDespiteWarnings) {
  test::ConsoleCapture console;
  zarn_lm_error err;
  const RcPtr<dynatrans> lm =
      zarn_grammar_spec_text_to_lm("g = <s> a .$b </s> ;", 2, 0, 0, kLmTypeBang, nullptr, nullptr, &err);
  ASSERT_TRUE(lm);
  // A refused grammar can also give a non-null model, one without arcs, so the pointer alone would
  // not show that something was built.
  EXPECT_GT(zarn_num_arcs(*lm), 0u);
  EXPECT_NE(console.out.find("Before zarn_read_regex\nError! zarn_grammar_spec_to_lm --> zarn_read_regexfailed, "
                             "err=0x1a000000 ecode=Suspicious name"),
            std::string::npos);
}

// Every road to a model of the same grammar without weights gives the same model.
TEST(GrammarToLm, GivesOneModelOnEveryRoad) {
  test::TempDir dir;
  test::QuietConsole quiet;
  // Stands for four sentences: "i want tea", "i want coffee", "give me tea please" and "give me
  // milk please". It is kept without brackets because the roads differ in who adds them.
  const std::string grammar = "( i want ( tea | coffee ) | give me ( tea | milk ) please )";
  test::writeFile(dir / "grammar.txt", "g = " + grammar + ";");
  // The spec road takes <s> and </s> from the grammar text itself, unlike the plain grammar file
  // above.
  test::writeFile(dir / "spec.txt", "g = <s> " + grammar + " </s> ;");
  // Each road writes to the same file, which works because the text is parsed into a map before
  // the next road runs. The checks are not fatal, since the lambda returns a value.
  const auto arpaOf = [&](auto&& build) {
    const std::string path = dir / "road.arpa";
    zarn_lm_error err;
    EXPECT_TRUE(build(path.c_str(), &err));
    EXPECT_EQ(err.code, 0u) << err.text.c_str();
    return readArpa(test::readFile(path)).ngrams;
  };
  const auto spec = arpaOf([&](const char* arpa, zarn_lm_error* err) {
    return zarn_grammar_spec_file_to_lm_full((dir / "spec.txt").c_str(), 3, nullptr, 1, nullptr, arpa, nullptr, 1, 0.0,
                                             kLmTypeBang, 0, 0, 0, 1, nullptr, 0, 1, 1, 1, nullptr, nullptr, err);
  });
  const auto text = arpaOf([&](const char* arpa, zarn_lm_error* err) {
    return zarn_grammar_file_to_lm((dir / "grammar.txt").c_str(), 3, nullptr, 1, nullptr, arpa, nullptr, 1, 0.0,
                                   kLmTypeBang, 0, 1, nullptr, 0, 1, 1, 1, nullptr, nullptr, err);
  });
  const auto legacy = arpaOf([&](const char* arpa, zarn_lm_error* err) {
    // The network counts bracket the sentences themselves.
    const RcPtr<dynatrans> g = zarn_read_regex("g = " + grammar + " ;", nullptr, nullptr);
    return zarn_g_to_lm_any(g.get(), 3, nullptr, 1, nullptr, arpa, nullptr, 1, 0.0, kLmTypeBang, 0, 1, 0, 0, 1, nullptr,
                            0, 1, 1, 1, nullptr, nullptr, err);
  });
  // Exact equality of doubles is possible because both sides were read back from printed numbers;
  // differences below the printed digits do not show.
  EXPECT_EQ(spec, text);
  EXPECT_EQ(spec, legacy);
  // Makes sure that the equal maps are not simply empty and that n-grams of the full order are
  // among them.
  EXPECT_EQ(spec.count("give me tea"), 1u);
}

// The two calls treat the grammar they are given differently: the plain one leaves it as it was,
// the simple one changes it in place. A caller who needs the transducer afterwards has to know
// which one it uses.
TEST(GrammarToLm, RemovesTheEmptyInputsOfTheCallersGrammar) {
  const RcPtr<dynatrans> g = zarn_read_regex("g = <s> a? b </s> ;", nullptr, nullptr);
  // Looks at the input label of each arc of each state. The grammar is read anew on every call, so
  // the same lambda serves before and after a build.
  const auto hasEpsilonInput = [&] {
    for (uint32_t s = 0; s < zarn_num_states(*g); ++s)
      for (ArcIter it = zarn_arcs_out(*g, s); !it.done(); it.next())
        if (std::string(zarn_arc_ilabel_text(*g, it.value())) == "ε") return true;
    return false;
  };
  // The optional word a is what brings an empty input into the grammar. If there were none to
  // begin with, the last expectation would hold without anything having been removed.
  ASSERT_TRUE(hasEpsilonInput());
  test::QuietConsole quiet;
  // Has to come before the simple call, which removes the empty inputs and would leave nothing to
  // observe here.
  ASSERT_TRUE(zarn_g_to_lm_plain(g.get(), 2, 0, 0, kLmTypeBang, nullptr, nullptr, nullptr));
  EXPECT_TRUE(hasEpsilonInput());
  ASSERT_TRUE(zarn_g_to_lm_simple(g.get(), 2, 0, 0, kLmTypeBang, nullptr, nullptr, nullptr));
  EXPECT_FALSE(hasEpsilonInput());
}

// Tells apart three answers: sentences written, a failure such as bad grammar text, a missing file
// or a null transducer, and a grammar that is readable but yields no output.
TEST(GrammarToText, AnswersWhetherItCouldWrite) {
  test::TempDir dir;
  const std::string out = dir / "out.txt";
  // Opens the file anew for each call, and mode "w" empties it, so text from an earlier call
  // cannot be mistaken for a later result. The stream is released when the lambda returns, before
  // the file is read.
  const auto run = [&](auto&& write) {
    RcPtr<ByteStream> stream = streamFromFileName(out.c_str(), "w");
    return write(stream.get());
  };
  test::ConsoleCapture console;
  EXPECT_EQ(run([](ByteStream* s) {
              return zarn_grammar_spec_text_to_text("g = <s> ( a | b ) </s> ;", s, nullptr, 0, 0, 0, 1, 0, 4, 5, 0,
                                                    nullptr, nullptr, 0);
            }),
            kSentencesDone);
  // Only the number of tokens is checked, not whether each one is a or b.
  EXPECT_EQ(test::tokens(test::readFile(out)).size(), 4u);
  EXPECT_EQ(console.err, "zarn_g_to_text is deprecated.Please use zarn_stochastic_path and zarn_weight* functions\n");
  EXPECT_EQ(run([](ByteStream* s) {
              return zarn_grammar_spec_text_to_text("g = ( a ;", s, nullptr, 0, 0, 0, 1, 0, 4, 5, 0, nullptr, nullptr,
                                                    0);
            }),
            kSentencesFailed);
  EXPECT_NE(console.out.find("Error! zarn_grammar_spec_to_text --> zarn_read_regexfailed, err2="), std::string::npos);
  EXPECT_EQ(run([&](ByteStream* s) {
              return zarn_grammar_spec_to_text((dir / "missing.txt").c_str(), s, nullptr, 0, 0, 0, 1, 0, 4, 5, 0,
                                               nullptr, nullptr, 0);
            }),
            kSentencesFailed);
  // The grammar has a start word but no </s>. It parses, so the answer is a different one from
  // that for broken text.
  EXPECT_EQ(run([](ByteStream* s) {
              return zarn_grammar_spec_text_to_text("g = <s> a ;", s, nullptr, 0, 0, 0, 1, 0, 4, 5, 0, nullptr, nullptr,
                                                    0);
            }),
            kSentencesNoOutput);
  EXPECT_EQ(run([](ByteStream* s) {
              return zarn_g_to_text(nullptr, s, nullptr, 0, 0, 0, 1, 0, 4, 5, 0, nullptr, nullptr, "<s>", "</s>", 0);
            }),
            kSentencesFailed);
  // With y optional there are just two sentences, and each line of the file has to be one of them.
  // The brackets stay in the text in this call, which passes 0 where the first call passes 1.
  const RcPtr<dynatrans> g = zarn_read_regex("g = <s> x y? </s> ;", nullptr, nullptr);
  EXPECT_EQ(run([&](ByteStream* s) {
              return zarn_g_to_text(g.get(), s, nullptr, 0, 0, 0, 0, 0, 3, 5, 0, nullptr, nullptr, "<s>", "</s>", 0);
            }),
            kSentencesDone);
  std::istringstream lines(test::readFile(out));
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(line == "<s> x </s>" || line == "<s> x y </s>");
}

}  // namespace
}  // namespace vrn
