/*
 * Checks the random sentences that zarn_g_to_random_sentences draws from grammars and language
 * models. The draw helper runs the generator into a temporary file and hands back its result code
 * with the lines written. Three kinds of check follow: command-line FST tools confirm that
 * sentences belong to their grammar, a chi-squared test compares how often each appears with
 * chances computed by sentenceChances, and small hand-built machines cover options, dead ends and
 * refused input. Seeds are fixed, so a test sees the same draws on each run.
 */
#include "lm/grammars/zarn_sentences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/stream/file_streams.h"
#include "grammar/transducer/regex_reader.h"
#include "support/console_capture.h"
#include "support/fst_tools.h"
#include "support/lm_text.h"
#include "support/paths.h"
#include "zarn/base/symbol_table.h"
#include "zarn/graph/operations.h"
#include "zarn/optimize/determinize.h"

namespace vrn {
namespace {

// What one run gave: its result code and the text it wrote, split into lines. The lines can also
// hold an error message, because the generator writes one of its messages to the output itself.
struct Drawn {
  uint8_t result = 0;
  std::vector<std::string> lines;
};

Drawn draw(zarn_trans* t, const SentenceOptions& options, std::string_view startWord = "<s>",
           std::string_view endWord = "</s>") {
  test::TempDir dir;
  const std::string path = dir / "sentences.txt";
  uint8_t result = 0;
  {
    // The inner block lets go of the stream before the file is read back, so that text still held
    // in a buffer is not missed.
    RcPtr<ByteStream> out = streamFromFileName(path.c_str(), "w");
    result = zarn_g_to_random_sentences(t, out.get(), options, startWord, endWord);
  }
  Drawn drawn{result, {}};
  std::istringstream text(test::readFile(path));
  for (std::string line; std::getline(text, line);) drawn.lines.push_back(line);
  return drawn;
}

RcPtr<dynatrans> spec(const std::string& text) {
  const RcPtr<dynatrans> t = zarn_read_regex(text, nullptr, nullptr);
  // A failed read is reported here but does not stop the test, as ASSERT cannot be used in a
  // function that returns a value.
  EXPECT_TRUE(t) << text;
  return t;
}

// Whether the public tools find each sentence in the grammar: the grammar composed with the sentence as a chain over
// the grammar's output labels is not empty.
void expectAccepted(const zarn_trans& grammar, const std::set<std::string>& sentences) {
  test::TempDir dir;
  const std::string g = test::compileFst(dir, "g", grammar);
  const zarn_symtab& outputs = *zarn_output_symbols(grammar);
  std::string script;
  int i = 0;
  for (const std::string& sentence : sentences) {
    std::string att;
    // Each sentence becomes a chain in the tools' text format, one arc a line and the final state
    // alone at the end: "<s> a </s>" gives arcs 0 to 1, 1 to 2 and 2 to 3, then a line "3".
    uint32_t state = 0;
    for (const std::string& word : test::tokens(sentence)) {
      // The numbers must come from the grammar's own output table, or the labels of chain and
      // grammar would not match when composed.
      const uint32_t id = outputs.find(word);
      ASSERT_NE(id, UINT32_MAX) << word;
      att += std::to_string(state) + " " + std::to_string(state + 1) + " " + std::to_string(id) + " " +
             std::to_string(id) + "\n";
      ++state;
    }
    att += std::to_string(state) + "\n";
    const std::string name = dir / ("s" + std::to_string(i++));
    test::writeFile(name + ".att", att);
    // An empty composition prints no lines, so the script gives one number per sentence, and 0
    // means the grammar does not accept it.
    script += "fstcompile " + name + ".att " + name + ".fst && fstcompose " + g + " " + name + ".fst " + name +
              ".out && fstprint " + name + ".out | wc -l\n";
  }
  test::writeFile(dir / "check.sh", script);
  std::istringstream counts(test::runTool("sh -e " + dir / "check.sh"));
  size_t checked = 0;
  // The script was written in the order of the set, so walking the set again pairs each number
  // with its sentence.
  auto sentence = sentences.begin();
  for (std::string lines; std::getline(counts, lines); ++checked, ++sentence)
    EXPECT_GT(std::stoi(lines), 0) << *sentence;
  // If the script ends early, the loop above has fewer numbers to look at and passes; this
  // comparison catches that.
  EXPECT_EQ(checked, sentences.size());
}

TEST(RandomSentences, AreAllAcceptedByTheirGrammar) {
  const char* const grammars[] = {
      "g = <s> ( a/3 b | a/1 c | d ( e/2 | f/5 )? | g h i/4 ) </s> ;",
      "g = <s> a ( b c )* d ( e | f )+ </s> ;",  // Loops of two arcs and of one.
      "x = one | two | three ; g = <s> $x ( and $x )* </s> ;",
  };
  for (const char* text : grammars) {
    SCOPED_TRACE(text);
    const RcPtr<dynatrans> grammar = spec(text);
    for (const bool useWeight : {false, true}) {
      // Epsilon inputs are removed from a copy, so the sentences are later checked against the
      // grammar as it was read.
      const RcPtr<dynatrans> work = zarn_copy_shared_symbols(*grammar);
      zarn_remove_epsilon_inputs(*work);
      const Drawn drawn = draw(work.get(), {.useWeight = useWeight, .sentences = 60, .seed = 7});
      ASSERT_EQ(drawn.result, kSentencesDone);
      ASSERT_EQ(drawn.lines.size(), 60u);
      for (const std::string& line : drawn.lines) {
        EXPECT_EQ(line.rfind("<s> ", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - 5), " </s>") << line;
      }
      expectAccepted(*grammar, std::set<std::string>(drawn.lines.begin(), drawn.lines.end()));
    }
  }
}

// The chance of each sentence by the rule of the generator: at each state of the machine it walks, each arc's share.
std::map<std::string, double> sentenceChances(const zarn_trans& t, bool useWeight, bool lmMode) {
  std::map<std::string, double> chances;
  std::function<void(uint32_t, std::string, double)> walk = [&](uint32_t s, std::string text, double chance) {
    std::vector<uint32_t> arcs;
    for (ArcIter it = zarn_arcs_out(t, s); !it.done(); it.next()) arcs.push_back(it.value());
    std::vector<double> shares;
    for (const uint32_t arc : arcs) {
      const double w = useWeight ? zarn_arc_weight(t, arc) : 0.0;
      if (!lmMode) {
        // Without weights w is 0 and each arc gets a share of 1, which makes the choice uniform.
        shares.push_back(std::pow(10.0, -w / 10));
        continue;
      }
      // In language model mode a weight above 0 and up to 1 is taken as a probability; any other
      // value counts as 1.
      const double p = w > 0 && w <= 1 ? w : 1;
      const bool backoff = std::string(zarn_arc_olabel_text(t, arc)) == "ε";
      int whole = 0;
      for (const uint32_t other : arcs) {
        const double v = useWeight ? zarn_arc_weight(t, other) : 0.0;
        const bool otherBackoff = std::string(zarn_arc_olabel_text(t, other)) == "ε";
        // Counts the arcs of the same kind, back-off or word, whose weight is not strictly between
        // 0 and 1. An arc with p = 1 counts itself, so the division below is not by 0.
        whole += !(v > 0 && v < 1) && otherBackoff == backoff;
      }
      // Arcs below 1 take a quarter of their probability, while the whole ones of a kind split a
      // single quarter: weights 1, 0.6 and 0 on three word arcs give 0.125, 0.15 and 0.125.
      shares.push_back(p < 1 ? p * 0.25 : 0.25 / whole);
    }
    double total = 0;
    for (const double share : shares) total += share;
    for (size_t i = 0; i < arcs.size(); ++i) {
      const std::string word = zarn_arc_olabel_text(t, arcs[i]);
      const std::string next = word == "ε" ? text : text.empty() ? word : text + " " + word;
      if (word == "</s>") {
        // Several paths can spell the same sentence, for example one directly and one through a
        // back-off arc, so their chances are summed. The path ends at the end word, whatever state
        // the arc leads to.
        chances[next] += chance * shares[i] / total;
      } else {
        walk(zarn_arc_next_state(t, arcs[i]), next, chance * shares[i] / total);
      }
    }
  };
  walk(zarn_start_states(t)[0], "", 1.0);
  return chances;
}

// The chi-squared quantiles at p = 0.001 for 1 to 20 degrees of freedom.
constexpr double kChiSquared999[] = {10.828, 13.816, 16.266, 18.467, 20.515, 22.458, 24.322, 26.124, 27.877, 29.588,
                                     31.264, 32.909, 34.528, 36.123, 37.697, 39.252, 40.790, 42.312, 43.820, 45.315};

// Pearson's chi-squared test: the squared gap between seen and expected draws, divided by the
// expected number and summed over the sentences. A line that has no computed chance fails at once.
void expectDrawnAsChances(const std::map<std::string, double>& chances, const std::vector<std::string>& lines) {
  std::map<std::string, double> seen;
  for (const std::string& line : lines) {
    ASSERT_TRUE(chances.count(line)) << line;
    ++seen[line];
  }
  double chi = 0;
  for (const auto& [sentence, chance] : chances) {
    const double expected = chance * static_cast<double>(lines.size());
    // Looking up a sentence that was not drawn enters it with 0, so it adds its full expected
    // number to the sum.
    chi += (seen[sentence] - expected) * (seen[sentence] - expected) / expected;
  }
  ASSERT_LE(chances.size() - 1, std::size(kChiSquared999));
  // The degrees of freedom are one less than the number of sentences and the table starts at 1,
  // hence the offset of 2: nine sentences have 8 degrees and the limit 26.124. At least two
  // sentences are needed.
  EXPECT_LT(chi, kChiSquared999[chances.size() - 2]);
}

// A small language model whose weights are probabilities, with back-off arcs ("ε" out) of weight 1 or 0.4, and one
// word arc of weight 0, which counts as 1.
RcPtr<dynatrans> smallLanguageModel() {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  const auto arc = [&](uint32_t from, uint32_t to, const char* in, const char* out, float w) {
    zarn_add_arc(*t, from, to, in, out, w);
  };
  arc(0, 1, "<s>", "<s>", 1);
  arc(1, 3, "a", "a", 0.5F);
  arc(1, 3, "b", "b", 0.2F);
  // By weight, the arcs of state 1 get the shares 0.125, 0.05, 0.25 and 0.025, in all 0.45, so
  // backing off has a chance of 5/9.
  arc(1, 2, "!0", "ε", 1);
  arc(1, 5, "</s>", "</s>", 0.1F);
  arc(2, 3, "a", "a", 1);
  arc(2, 3, "c", "c", 0.6F);
  arc(2, 4, "d", "d", 0);
  arc(3, 5, "</s>", "</s>", 0.9F);
  arc(3, 4, "!0", "ε", 0.4F);
  arc(4, 5, "</s>", "</s>", 1);
  arc(4, 6, "e", "e", 0.7F);
  arc(6, 5, "</s>", "</s>", 1);
  zarn_add_final(*t, 5);
  return t;
}

TEST(RandomSentences, FollowTheChancesOfTheirArcs) {
  const RcPtr<dynatrans> grammar =
      spec("g = <s> ( a/3 b | a/1 c | d ( e/2 | f/5 )? | g h/7 i/4 | j/10 | k ( l | m/2 ) ) </s> ;");
  const RcPtr<dynatrans> work = zarn_copy_shared_symbols(*grammar);
  zarn_remove_epsilon_inputs(*work);
  // The chances are computed on the deterministic form because the generator walks one too, and
  // merged arcs change the odds: the two arcs "a" become one, so a uniform draw after "<s>" picks
  // among five words and gives "a" 1/5, then "b" and "c" half of that each.
  const TransPtr walked = zarn_determinize_pairs(*work, kDefaultQuantum);
  for (const bool useWeight : {false, true}) {
    SCOPED_TRACE(useWeight ? "by weight" : "uniform");
    const auto chances = sentenceChances(*walked, useWeight, false);
    EXPECT_EQ(chances.size(), 9u);
    const Drawn drawn = draw(work.get(), {.useWeight = useWeight, .sentences = 20000, .seed = 11});
    ASSERT_EQ(drawn.result, kSentencesDone);
    expectDrawnAsChances(chances, drawn.lines);
  }
  const RcPtr<dynatrans> lm = smallLanguageModel();
  for (const bool useWeight : {false, true}) {
    SCOPED_TRACE(useWeight ? "language model by weight" : "language model uniform");
    // In language model mode the chances are taken from the model as built, with no determinized
    // copy.
    const auto chances = sentenceChances(*lm, useWeight, true);
    const Drawn drawn = draw(lm.get(), {.useWeight = useWeight, .lmMode = true, .sentences = 20000, .seed = 13});
    ASSERT_EQ(drawn.result, kSentencesDone);
    expectDrawnAsChances(chances, drawn.lines);
  }
}

// The example of a word arc of weight 0.5 beside a back-off arc of weight 0: a third, or half without weights.
TEST(RandomSentences, GiveBackOffArcsAFixedShare) {
  const RcPtr<dynatrans> lm = zarn_dynatrans_new();
  zarn_add_arc(*lm, 0, 1, "<s>", "<s>", 1);
  zarn_add_arc(*lm, 1, 2, "w", "w", 0.5F);
  zarn_add_arc(*lm, 1, 2, "!0", "ε", 0);
  zarn_add_arc(*lm, 2, 3, "</s>", "</s>", 1);
  // Checks the reference by hand first: the word's share is 0.5 * 0.25 = 0.125, the back-off arc's
  // 0.25, and 0.125 / 0.375 is a third.
  EXPECT_NEAR(sentenceChances(*lm, true, true).at("<s> w </s>"), 1.0 / 3, 1e-12);
  const Drawn byWeight = draw(lm.get(), {.useWeight = true, .lmMode = true, .sentences = 9000, .seed = 5});
  const Drawn uniform = draw(lm.get(), {.lmMode = true, .sentences = 9000, .seed = 5});
  const auto share = [](const Drawn& d) {
    return static_cast<double>(std::count(d.lines.begin(), d.lines.end(), "<s> w </s>")) / d.lines.size();
  };
  // With 9000 draws the share has a standard deviation of about 0.005, so 0.02 leaves room for
  // about four of them.
  EXPECT_NEAR(share(byWeight), 1.0 / 3, 0.02);
  EXPECT_NEAR(share(uniform), 0.5, 0.02);
}

TEST(RandomSentences, UniqueDrawsStopWhenTheGrammarHasNoMore) {
  const RcPtr<dynatrans> grammar = spec("g = <s> ( yes | no ) </s> ;");
  const Drawn drawn = draw(grammar.get(), {.stripBoundaries = true, .forceUnique = true, .sentences = 10, .seed = 3});
  // Running out of new sentences is no failure: the result is kSentencesDone with two lines,
  // though ten were asked for.
  EXPECT_EQ(drawn.result, kSentencesDone);
  EXPECT_EQ(std::set<std::string>(drawn.lines.begin(), drawn.lines.end()), (std::set<std::string>{"yes", "no"}));
  EXPECT_EQ(drawn.lines.size(), 2u);

  // Far more than any grammar could give: no room is made for them, and the draws end at their limit.
  const Drawn many = draw(grammar.get(), {.forceUnique = true, .sentences = uint64_t{1} << 40, .seed = 3});
  EXPECT_EQ(many.result, kSentencesDone);
  EXPECT_EQ(std::set<std::string>(many.lines.begin(), many.lines.end()),
            (std::set<std::string>{"<s> yes </s>", "<s> no </s>"}));
  EXPECT_EQ(many.lines.size(), 2u);

  test::ConsoleCapture console;
  const Drawn repeats = draw(grammar.get(), {.useWeight = true, .forceUnique = true, .sentences = 5, .seed = 3});
  // Five lines from a grammar of two sentences have to repeat, which shows that forceUnique was
  // really turned off.
  EXPECT_EQ(repeats.lines.size(), 5u);
  EXPECT_EQ(console.out, "Warning! useWeight and forceUnique can't be used simultaneously, turning off forceUnique\n");
}

TEST(RandomSentences, LeaveOutBoundariesTagsAndEmptyWordsWhenAsked) {
  const RcPtr<dynatrans> grammar = spec("g = <s> fly to {city} paris:ε </s> ;");
  // "paris" has "ε" as its output, so it shows up only when input labels are written, as in the
  // third draw.
  EXPECT_EQ(draw(grammar.get(), {.sentences = 1, .seed = 1}).lines,
            (std::vector<std::string>{"<s> fly to {city} </s>"}));
  EXPECT_EQ(draw(grammar.get(), {.stripBoundaries = true, .sentences = 1, .seed = 1, .skipTags = true}).lines,
            (std::vector<std::string>{"fly to"}));
  EXPECT_EQ(draw(grammar.get(), {.sentences = 1, .seed = 1, .inputLabels = true}).lines,
            (std::vector<std::string>{"<s> fly to {city} paris </s>"}));

  // Boundary words that are tags: kept, they are written or left out as any other tag.
  const RcPtr<dynatrans> tagged = zarn_dynatrans_new();
  zarn_add_arc(*tagged, 0, 1, "{s}", "{s}", 0);
  zarn_add_arc(*tagged, 1, 2, "go", "go", 0);
  zarn_add_arc(*tagged, 2, 3, "{/s}", "{/s}", 0);
  zarn_add_final(*tagged, 3);
  EXPECT_EQ(draw(tagged.get(), {.sentences = 1, .seed = 1}, "{s}", "{/s}").lines,
            (std::vector<std::string>{"{s} go {/s}"}));
  EXPECT_EQ(draw(tagged.get(), {.sentences = 1, .seed = 1, .skipTags = true}, "{s}", "{/s}").lines,
            (std::vector<std::string>{"go"}));
}

// Words that only label self-loops, as in a unigram model, are drawn and written.
TEST(RandomSentences, DrawWordsOnSelfLoops) {
  const RcPtr<dynatrans> lm = zarn_dynatrans_new();
  zarn_add_arc(*lm, 0, 1, "<s>", "<s>", 1);
  zarn_add_arc(*lm, 1, 1, "a", "a", 0.4F);
  zarn_add_arc(*lm, 1, 1, "b", "b", 0.4F);
  zarn_add_arc(*lm, 1, 2, "</s>", "</s>", 0.2F);
  zarn_add_final(*lm, 2);
  const Drawn drawn = draw(lm.get(), {.lmMode = true, .sentences = 200, .seed = 9});
  ASSERT_EQ(drawn.result, kSentencesDone);
  std::set<std::string> words;
  for (const std::string& line : drawn.lines)
    for (const std::string& w : test::tokens(line)) words.insert(w);
  // The draw is uniform over "a", "b" and "</s>", so a sentence lacks "a" with a chance of 1/2,
  // and all 200 lack it with a chance of 2^-200.
  EXPECT_EQ(words, (std::set<std::string>{"<s>", "a", "b", "</s>"}));
}

TEST(RandomSentences, EndWithACodeWhereTheyCannotGoOn) {
  // From the start, "<s>" leads into a loop that never reaches "</s>"; "x" leads to the end.
  const RcPtr<dynatrans> trap = zarn_dynatrans_new();
  zarn_add_arc(*trap, 0, 1, "<s>", "<s>", 0);
  zarn_add_arc(*trap, 1, 2, "a", "a", 0);
  zarn_add_arc(*trap, 2, 1, "b", "b", 0);
  zarn_add_arc(*trap, 0, 3, "x", "x", 0);
  zarn_add_arc(*trap, 3, 4, "</s>", "</s>", 0);
  zarn_add_final(*trap, 4);
  test::ConsoleCapture console;
  for (const bool lmMode : {false, true}) {
    const Drawn drawn = draw(trap.get(), {.lmMode = lmMode, .sentences = 100, .seed = 2});
    // Each draw enters the loop with a chance of 1/2, so 100 draws all but surely meet it.
    // Sentences written before that stay in the output, and they can only be "x </s>".
    EXPECT_EQ(drawn.result, kSentencesFailed);
    for (const std::string& line : drawn.lines) EXPECT_EQ(line, "x </s>");
  }
  EXPECT_NE(console.err.find("no arc with the end word can be reached"), std::string::npos);

  // A branch that cannot reach "</s>" but has no cycle ends at its state without arcs.
  const RcPtr<dynatrans> deadEnd = zarn_dynatrans_new();
  zarn_add_arc(*deadEnd, 0, 1, "<s>", "<s>", 0);
  zarn_add_arc(*deadEnd, 1, 2, "a", "a", 0);
  zarn_add_arc(*deadEnd, 2, 3, "</s>", "</s>", 0);
  zarn_add_arc(*deadEnd, 1, 4, "b", "b", 0);
  zarn_add_arc(*deadEnd, 4, 5, "c", "c", 0);
  zarn_add_final(*deadEnd, 3);
  // Drops the messages of the trap, so that the exact comparisons below see this draw alone.
  console.clear();
  EXPECT_EQ(draw(deadEnd.get(), {.lmMode = true, .sentences = 100, .seed = 2}).result, kSentencesFailed);
  EXPECT_EQ(console.out, "Error! No arcs left to visit\n");
  EXPECT_EQ(console.err, "");

  // After "<s>", "a" reads two ways whose weights part by 2 on every further "a": there is no deterministic form to
  // walk, minimised or not, and the walk says so instead of running on.
  const RcPtr<dynatrans> drifting = zarn_dynatrans_new();
  zarn_add_arc(*drifting, 0, 1, "<s>", "<s>", 0);
  zarn_add_arc(*drifting, 1, 2, "a", "a", 1);
  zarn_add_arc(*drifting, 2, 2, "a", "a", 1);
  zarn_add_arc(*drifting, 1, 3, "a", "a", 2);
  zarn_add_arc(*drifting, 3, 3, "a", "a", 3);
  zarn_add_arc(*drifting, 2, 4, "</s>", "</s>", 0);
  zarn_add_arc(*drifting, 3, 4, "</s>", "</s>", 0);
  zarn_add_final(*drifting, 4);
  console.clear();
  // The draw is refused although useWeight is left off: the weights still matter to the
  // deterministic form, even when the choice of arcs ignores them.
  EXPECT_EQ(draw(drifting.get(), {.minimize = true, .sentences = 3, .seed = 1}).result, kSentencesFailed);
  EXPECT_NE(console.err.find("is not determinizable"), std::string::npos) << console.err;

  const RcPtr<dynatrans> noEnd = spec("g = <s> a ;");
  const Drawn missing = draw(noEnd.get(), {.sentences = 3, .seed = 1});
  EXPECT_EQ(missing.result, kSentencesNoOutput);
  // This message goes into the output in place of sentences, so it is looked for among the lines
  // and not on the console.
  EXPECT_EQ(missing.lines, (std::vector<std::string>{"Error! Both <s> and </s> must be present in the model or grammar "
                                                     "definition for zarn_g_to_random_sentences"}));

  const RcPtr<dynatrans> noStart = spec("g = <s> a </s> ;");
  // Without a start state there is nowhere to begin, which is reported as a failure even though
  // both boundary words are present.
  zarn_remove_start(*noStart, zarn_start_states(*noStart)[0]);
  EXPECT_EQ(draw(noStart.get(), {.lmMode = true, .sentences = 3, .seed = 1}).result, kSentencesFailed);

  EXPECT_EQ(draw(nullptr, {.sentences = 3}).result, kSentencesFailed);
  RcPtr<ByteStream> unwritable = streamFromFileName("/nonexistent/folder/out.txt", "w");
  EXPECT_EQ(zarn_g_to_random_sentences(noEnd.get(), unwritable.get(), SentenceOptions{.sentences = 1}, "<s>", "</s>"),
            kSentencesNoOutput);
}

TEST(RandomSentences, RepeatForTheSameSeed) {
  const RcPtr<dynatrans> grammar = spec("g = <s> ( a | b | c ) ( d | e | f ) ( g | h ) </s> ;");
  const Drawn first = draw(grammar.get(), {.sentences = 40, .seed = 1234});
  const Drawn second = draw(grammar.get(), {.sentences = 40, .seed = 1234});
  EXPECT_EQ(first.lines, second.lines);
  // The lines are compared in order. The grammar has 3 * 3 * 2 = 18 sentences, so 40 draws from
  // another seed would hardly repeat the same list by chance.
  EXPECT_NE(first.lines, draw(grammar.get(), {.sentences = 40, .seed = 4321}).lines);
}

}  // namespace
}  // namespace vrn
