/*
 * Builds weighted transducers from lists of n-grams, ARPA lines, ARPA files and trained models,
 * and checks them in two ways. Small models are compared arc by arc through arcsOf, where state
 * numbers follow the order in which n-grams are added. Larger ones are compared by the cost they
 * give to the words of a sentence, against a scorer that reads the ARPA text. A trained model must
 * have its in-memory numbers computed by zarn_kn_lm_write before it is turned into a transducer,
 * or just its single words come out. The remaining tests cover refused input, header figures, the
 * conversion to word networks and small text helpers.
 */
#include "lm/models/lm_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "grammar/network/graph.h"
#include "lm/models/arpa_reader.h"
#include "lm/models/lm_write.h"
#include "support/console_capture.h"
#include "support/lm_scoring.h"
#include "support/lm_text.h"
#include "support/paths.h"
#include "zarn/graph/dynatrans.h"

namespace vrn {
namespace {

const std::vector<std::string>& kCorpus = test::kTenSentences;
// Written without the opening "<s>", as the walk over a transducer takes them; the corpus
// sentences have theirs cut off before they join this list.
const std::vector<std::string> kHeldOut = {"the cat sat on the log </s>", "a dog ran </s>", "log and mat saw </s>",
                                           "the the the </s>", "</s>"};

// Every arc as "from to input:output weight", in state order.
std::set<std::string> arcsOf(const zarn_trans& fst) {
  // Comparing sets ignores the order of the arcs, but two identical arcs would show up as one.
  std::set<std::string> arcs;
  for (uint32_t s = 0; s < fst.numStates(); ++s)
    for (ArcIter it = zarn_arcs_out(fst, s); !it.done(); it.next()) {
      const uint32_t a = it.value();
      char weight[32];
      // The format keeps the sign of a negative zero, so a weight made by negating 0 reads "-0" in
      // the expected arcs.
      std::snprintf(weight, sizeof weight, "%g", zarn_arc_weight(fst, a));
      arcs.insert(std::to_string(s) + " " + std::to_string(zarn_arc_next_state(fst, a)) + " " +
                  zarn_arc_ilabel_text(fst, a) + ":" + zarn_arc_olabel_text(fst, a) + " " + weight);
    }
  return arcs;
}

// Input for one n-gram, with base-10 logarithms as in an ARPA file; the arcs carry them with the
// sign turned. The word pointers are borrowed, here from string literals.
struct Ngram {
  std::vector<const char*> words;
  float logProb;
  float backoff;
};

// The builder goes away on return and the transducer stays. The n-grams are added in the order
// given, which decides the state numbers a test expects. The check for the builder is an EXPECT
// because a fatal assertion cannot be used in a function that returns a value.
RcPtr<dynatrans> build(uint16_t order, uint8_t type, const std::vector<Ngram>& ngrams) {
  RcPtr<dynatrans> fst = zarn_dynatrans_new();
  Owned<zarn_lm> lm = zarn_lm_new(order, type, fst.get());
  EXPECT_TRUE(lm);
  for (const Ngram& g : ngrams)
    zarn_lm_add_state(lm.get(), fst.get(), g.words.data(), static_cast<uint8_t>(g.words.size()), g.logProb, g.backoff,
                      nullptr);
  return fst;
}

Owned<zarn_kn_lm> train(uint16_t order, const std::vector<std::string>& corpus) {
  Owned<zarn_kn_lm> lm = zarn_kn_lm_new_size(order, 64);
  for (const std::string& s : corpus) zarn_lm_add_data_kn(lm.get(), s.c_str());
  return lm;
}

// Leaves model.arpa in the caller's folder on purpose, since the reading test opens the same file
// again.
std::string arpaText(zarn_kn_lm* lm, const test::TempDir& dir) {
  zarn_lm_error err;
  zarn_lm_write(lm, (dir / "model.arpa").c_str(), kKneserNeyModel, &err);
  EXPECT_EQ(err.code, 0u);
  return test::readFile(dir / "model.arpa");
}

TEST(LmBuilder, UnigramModelsLoopOnTheStateAfterTheStart) {
  const RcPtr<dynatrans> fst =
      build(1, kLmTypeBang, {{{"<s>"}, -99, 0}, {{"a"}, -0.5, 0}, {{"b"}, -1, 0}, {{"</s>"}, -0.25, 0}});
  // The -99 of "<s>" does not reach its arc, which costs nothing. Words loop on state 1 because a
  // unigram model has no history to remember, and "</s>" leads to the final state 2.
  EXPECT_EQ(arcsOf(*fst), (std::set<std::string>{"0 1 <s>:<s> -0", "1 1 a:a 0.5", "1 1 b:b 1", "1 2 </s>:</s> 0.25"}));
  EXPECT_TRUE(zarn_is_final(*fst, 2));
  // Negative and positive zero compare equal, so the sign needs its own check.
  EXPECT_EQ(std::signbit(zarn_arc_weight(*fst, 0)), true);
}

TEST(LmBuilder, BigramsAndTrigramsJoinHistoryStates) {
  for (const uint8_t type : {kLmTypeBang, kLmTypeStar}) {
    // The type decides just the label of the back-off arcs; states and weights are the same for
    // both.
    const std::string b = type == kLmTypeBang ? "!0" : "*0";
    const RcPtr<dynatrans> bigrams = build(2, type,
                                           {{{"<s>"}, -99, -0.5},
                                            {{"a"}, -1, -0.3},
                                            {{"b"}, -2, kNoBackoff},
                                            {{"</s>"}, -1.5, 0},
                                            {{"<s>", "a"}, -0.2, 0},
                                            {{"a", "</s>"}, -0.1, 0}});
    // State 2 is the empty history and holds the unigram arcs; 1, 3 and 4 stand for "<s>", "a" and
    // "b" and back off to it. The bigram "<s> a" goes from 1 to 3 at 0.2, while backing off would
    // cost 0.5 + 1. "b" was given no back-off and still gets an arc, at no cost. "</s>" gets none,
    // as nothing follows it.
    EXPECT_EQ(arcsOf(*bigrams), (std::set<std::string>{"0 1 <s>:<s> -0", "1 2 " + b + ":ε 0.5", "3 2 " + b + ":ε 0.3",
                                                       "2 3 a:a 1", "4 2 " + b + ":ε -0", "2 4 b:b 2",
                                                       "2 5 </s>:</s> 1.5", "1 3 a:a 0.2", "3 5 </s>:</s> 0.1"}));
    EXPECT_TRUE(zarn_is_final(*bigrams, 5));
  }
  // In a trigram model the bigram a b has its own state, which backs off to b; the trigram a b c leads to b c.
  const RcPtr<dynatrans> trigrams = build(3, kLmTypeBang,
                                          {{{"a"}, -1, -0.1},
                                           {{"b"}, -1, -0.2},
                                           {{"c"}, -1, -0.3},
                                           {{"a", "b"}, -0.5, -0.4},
                                           {{"b", "c"}, -0.6, -0.7},
                                           {{"b", "</s>"}, -0.8, -0.9},
                                           {{"a", "b", "c"}, -0.25, 0}});
  // States 3, 4 and 5 are "a", "b" and "c", 6 is "a b", 7 is "b c" and 8 is the end after "b".
  const std::set<std::string> arcs = arcsOf(*trigrams);
  EXPECT_TRUE(arcs.count("6 4 !0:ε 0.4")) << "a b backs off to b";
  EXPECT_TRUE(arcs.count("3 6 b:b 0.5"));
  EXPECT_TRUE(arcs.count("6 7 c:c 0.25")) << "a b c leads to b c";
  EXPECT_TRUE(arcs.count("4 8 </s>:</s> 0.8")) << "b </s> makes its end state and no back-off";
  // One start arc, three unigrams with three back-offs, "a b" and "b c" with one back-off each, "b
  // </s>" without one, and the trigram: 1 + 6 + 4 + 1 + 1 = 13.
  EXPECT_EQ(arcs.size(), 13u);
  EXPECT_TRUE(zarn_is_final(*trigrams, 8));
}

TEST(LmBuilder, RefusesTypesWithoutABackoffLabelAndEmptyWords) {
  test::ConsoleCapture console;
  RcPtr<dynatrans> fst = zarn_dynatrans_new();
  EXPECT_FALSE(zarn_lm_new(2, 0, fst.get()));
  EXPECT_FALSE(zarn_lm_new(2, 3, fst.get()));
  EXPECT_FALSE(zarn_lm_new(0, 1, fst.get()));
  // The order 0 is refused without a message, so the two lines belong to the two types.
  EXPECT_EQ(console.out, "Error! lm type should be set first\nUnknown lm type 3\n");
  EXPECT_EQ(fst->numArcs(), 0u);

  Owned<zarn_lm> lm = zarn_lm_new(3, 1, fst.get());
  const char* words[] = {"a", nullptr};
  // Starting at the second pointer gives a unigram whose one word is null; the next call has the
  // null in second place.
  zarn_lm_add_state(lm.get(), fst.get(), words + 1, 1, -1, 0, nullptr);
  zarn_lm_add_state(lm.get(), fst.get(), words, 2, -1, 0, nullptr);
  zarn_lm_add_arpa_line(lm.get(), fst.get(), "-1 a b c d", 4, nullptr);
  // Cuts off the messages of the refused builders above, as the console has been captured since
  // the start of the test.
  EXPECT_EQ(console.out.substr(console.out.find("Error1")),
            "Error1! Empty word(s) in zarn_lm_add_state --> n=1-grams\n"
            "Error2! Empty word(s) in zarn_lm_add_state --> n=2-grams\n"
            "Error! Don't know how to add 4-gram\n");
  // The one arc is the "<s>" arc that a new builder adds; the refused n-grams left nothing
  // half-built behind.
  EXPECT_EQ(fst->numArcs(), 1u);

  // A history far longer than any fixed buffer.
  const std::string longWord(30000, 'w');
  const char* longWords[] = {longWord.c_str(), longWord.c_str(), "x"};
  zarn_lm_add_state(lm.get(), fst.get(), longWords, 3, -1, 0, nullptr);
  // States are found by the words of their history joined with a space. The number 3 is the first
  // one after the builder's own states 0, 1 and 2.
  EXPECT_EQ(lm->states.at(String(longWord + " " + longWord)), 3u);
}

TEST(LmBuilder, ArpaLinesTakeTheirBackoffOnlyBelowTheTopOrder) {
  RcPtr<dynatrans> fst = zarn_dynatrans_new();
  Owned<zarn_lm> lm = zarn_lm_new(3, 1, fst.get());
  // Tabs and spaces both separate the fields, and the line end may still be there.
  zarn_lm_add_arpa_line(lm.get(), fst.get(), "-1\ta\t-0.5\n", 1, nullptr);
  zarn_lm_add_arpa_line(lm.get(), fst.get(), "-2 b\n", 1, nullptr);
  zarn_lm_add_arpa_line(lm.get(), fst.get(), "-0.5 a b -0.25\n", 2, nullptr);
  // At the top order the last word is a word, not a back-off, and the trigram ends in the state of
  // its last two words, "b a".
  zarn_lm_add_arpa_line(lm.get(), fst.get(), "-0.75 a b a\n", 3, nullptr);
  // Lines that hold no n-gram add nothing: too few words, or no probability.
  zarn_lm_add_arpa_line(lm.get(), fst.get(), "-1\n", 1, nullptr);
  zarn_lm_add_arpa_line(lm.get(), fst.get(), "-1 a\n", 2, nullptr);
  zarn_lm_add_arpa_line(lm.get(), fst.get(), "p a b\n", 2, nullptr);
  // The states 3, 4, 5 and 6 are "a", "b", "a b" and "b a". "b" has no back-off in its line and
  // gets an arc at no cost; "b a" was reached by a trigram but has no line of its own, so nothing
  // leads out of it.
  EXPECT_EQ(arcsOf(*fst), (std::set<std::string>{"0 1 <s>:<s> -0", "3 2 !0:ε 0.5", "2 3 a:a 1", "4 2 !0:ε -0",
                                                 "2 4 b:b 2", "5 4 !0:ε 0.25", "3 5 b:b 0.5", "5 6 a:a 0.75"}));
}

// The model's transducer, whether written and read back or built straight from the model, scores every sentence as
// the back-off formula over its ARPA text does.
TEST(LmBuilder, ModelsReadBackScoreAsTheirArpaText) {
  test::TempDir dir;
  for (uint16_t order = 1; order <= 3; ++order) {
    SCOPED_TRACE(order);
    Owned<zarn_kn_lm> lm = train(order, kCorpus);
    const test::ArpaModel arpa(arpaText(lm.get(), dir));
    zarn_lm_error err;
    const RcPtr<dynatrans> read =
        zarn_lm_read_arpa((dir / "model.arpa").c_str(), 0, kLmTypeBang, nullptr, nullptr, &err);
    ASSERT_TRUE(read) << err.text.c_str();

    // Computes the numbers in memory, from which the next call writes its text and builds its
    // arcs.
    zarn_kn_lm_write(lm.get(), nullptr, &err);
    RcPtr<dynatrans> built = zarn_dynatrans_new();
    // Uses the other back-off label than the model read from the file, so both kinds are scored
    // against the same text.
    const Owned<zarn_lm> builder =
        zarn_kn_lm_write_arpa_lm(lm.get(), (dir / "again.arpa").c_str(), kLmTypeStar, built.get(), 0, &err);
    ASSERT_TRUE(builder) << err.text.c_str();
    // The two ways of writing the model must agree byte for byte.
    EXPECT_EQ(test::readFile(dir / "again.arpa"), test::readFile(dir / "model.arpa"));

    std::vector<std::string> sentences = kHeldOut;
    // Cuts the four characters of "<s> ".
    for (const std::string& s : kCorpus) sentences.push_back(s.substr(4));
    for (const std::string& sentence : sentences) {
      const std::vector<std::string> words = test::tokens(sentence);
      const std::vector<double> expected = arpa.costs(words);
      for (const zarn_trans* fst : {static_cast<zarn_trans*>(read.get()), static_cast<zarn_trans*>(built.get())}) {
        // The costs come word by word, so a difference is reported at the word where it arises and
        // cannot cancel out over the sentence.
        const std::optional<std::vector<double>> costs = test::walkCosts(*fst, words);
        ASSERT_TRUE(costs) << sentence;
        for (size_t i = 0; i < words.size(); ++i) {
          // A model without a back-off weight has an arc of 30.999999 where its text has none.
          if (fst == built.get() && (*costs)[i] > 30) continue;
          EXPECT_NEAR((*costs)[i], expected[i], 2e-5) << sentence << " @" << i;
        }
      }
    }
  }
}

// The figures of an ARPA header and the number of lines of each section, order by order.
std::pair<std::vector<uint64_t>, std::vector<uint64_t>> headerAndLines(const std::string& text) {
  // A section title opens a new counter, so a section without lines counts 0 and a missing one
  // leaves the second vector shorter than the first. Lines before the first title are not counted.
  std::vector<uint64_t> header, lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ngram ", 0) == 0)
      header.push_back(std::stoull(line.substr(line.find('=') + 1)));
    else if (line.rfind("\\end\\", 0) == 0)
      break;
    else if (line.find("-grams:") != std::string::npos)
      lines.push_back(0);
    else if (!lines.empty() && !line.empty())
      ++lines.back();
  }
  return {header, lines};
}

TEST(LmBuilder, SkipsTagWordsAndReportsFilesThatCannotBeWritten) {
  test::TempDir dir;
  for (uint16_t order = 2; order <= 3; ++order) {
    SCOPED_TRACE(order);
    // The middle sentence alone holds every n-gram that is expected to stay; the other two put a
    // tag between the same words.
    Owned<zarn_kn_lm> lm = train(order, {"<s> {city} a } b </s>", "<s> a b </s>", "<s> a {city} b </s>"});
    zarn_lm_error err;
    zarn_kn_lm_write(lm.get(), nullptr, &err);
    RcPtr<dynatrans> fst = zarn_dynatrans_new();
    // The 1 before the error object turns the skipping of tag words on; the other calls pass 0
    // there.
    ASSERT_TRUE(zarn_kn_lm_write_arpa_lm(lm.get(), (dir / "m.arpa").c_str(), 1, fst.get(), 1, &err));
    const std::string text = test::readFile(dir / "m.arpa");
    EXPECT_EQ(text.find("{city}"), std::string::npos) << text;
    EXPECT_EQ(text.find(" }"), std::string::npos) << text;
    // The figures have to be those after the skipping, not the sizes of the trainer's tables,
    // which still contain the tags.
    const auto [header, lines] = headerAndLines(text);
    EXPECT_EQ(header, lines) << text;
    // The words that stay are "<s>", "a", "b" and "</s>".
    EXPECT_EQ(header[0], 4u);
    EXPECT_EQ(header[1], 3u);  // <s> a, a b, b </s>
    if (order == 3) {
      EXPECT_EQ(header[2], 2u) << text;  // <s> a b, a b </s>
    }
    for (const std::string& arc : arcsOf(*fst))
      EXPECT_TRUE(arc.find("{city}") == std::string::npos && arc.find(" }:") == std::string::npos) << arc;
  }
  Owned<zarn_kn_lm> lm = train(2, {"<s> a b </s>"});
  zarn_lm_error err;
  RcPtr<dynatrans> fst = zarn_dynatrans_new();

  test::ConsoleCapture console;
  EXPECT_FALSE(zarn_kn_lm_write_arpa_lm(lm.get(), (dir / "no/m.arpa").c_str(), 1, fst.get(), 0, &err));
  EXPECT_EQ(err.code, kLmCannotWrite);
  EXPECT_EQ(console.err, "Can not create arpa file: " + (dir / "no/m.arpa") + "\n");
  // The device opens and then fails on writing, so the error is noticed after the file was
  // created.
  EXPECT_FALSE(zarn_kn_lm_write_arpa_lm(lm.get(), "/dev/full", 1, fst.get(), 0, &err));
  EXPECT_EQ(err.code, kLmCannotWrite);
  // Without a model the writer answers the code for a file that cannot be written, whereas the
  // general entry point below has a code of its own for a missing trainer.
  EXPECT_FALSE(zarn_kn_lm_write_arpa_lm(nullptr, nullptr, 1, fst.get(), 0, &err));
  EXPECT_EQ(err.code, kLmCannotWrite);
  EXPECT_FALSE(zarn_lm_build_from_model(nullptr, nullptr, 1, fst.get(), 1, 0, &err));
  EXPECT_EQ(err.code, kLmNoTrainer);
  EXPECT_FALSE(zarn_lm_build_from_model(lm.get(), nullptr, 1, fst.get(), 2, 0, &err));
  EXPECT_EQ(err.code, kLmUnknownModelType);
}

// A model written before its in-memory numbers exist has no n-gram lines beyond its words, and its header says so.
TEST(LmBuilder, HeaderCountsTheLinesOfAModelNotYetComputed) {
  test::TempDir dir;
  // An order above those of the trainer has no sections beyond its third either.
  for (uint16_t order = 2; order <= 4; ++order) {
    SCOPED_TRACE(order);
    test::ConsoleCapture console;
    // zarn_kn_lm_write is left out here, which is the case under test: the counts exist but no
    // probabilities do.
    Owned<zarn_kn_lm> lm = train(order, kCorpus);
    RcPtr<dynatrans> fst = zarn_dynatrans_new();
    zarn_lm_error err;
    ASSERT_TRUE(zarn_kn_lm_write_arpa_lm(lm.get(), (dir / "m.arpa").c_str(), 1, fst.get(), 0, &err));
    const auto [header, lines] = headerAndLines(test::readFile(dir / "m.arpa"));
    // Order 4 gives three sections, as order 3 does. The type is spelled out because the two
    // arguments differ in type.
    ASSERT_EQ(header.size(), std::min<uint16_t>(order, 3));
    EXPECT_EQ(header, lines);
  }
}

// Words sit on arcs in the transducer and on nodes in the network, so each arc with a word becomes
// a node. Its neighbours are the words that can come before and after it.
TEST(LmBuilder, TransducersBecomeWordNetworksWithEntriesAndExits) {
  RcPtr<dynatrans> chain = zarn_dynatrans_new();
  chain->addArc(0, 1, "a", "a", 0);
  chain->addArc(1, 2, "b", "b", 0);
  chain->addFinal(2);
  Owned<grammarGraph> graph = zarn_fst_to_grammar_graph(*chain);
  ASSERT_TRUE(graph);
  ASSERT_EQ(graph->nodeCount(), 2u);
  EXPECT_EQ(graph->textOf(graph->nodes[0]), "a");
  EXPECT_EQ(graph->textOf(graph->nodes[1]), "b");
  EXPECT_TRUE(graph->nodes[0].isEntry());
  EXPECT_FALSE(graph->nodes[0].isExit());
  // A link is stored at both ends, as a successor here and as a predecessor in the next node.
  EXPECT_EQ(graph->nodes[0].succ, ArcList{1});
  EXPECT_EQ(graph->nodes[1].pred, ArcList{0});
  EXPECT_TRUE(graph->nodes[1].isExit());
  EXPECT_TRUE(graph->nodes[1].isLabel());
  EXPECT_EQ(graph->pool.bytes().size(), 4u);

  // Arcs that emit nothing join the words around them, and an empty path to a final state makes an exit.
  RcPtr<dynatrans> skips = zarn_dynatrans_new();
  skips->addArc(0, 1, "x", "x", 0);
  skips->addArc(1, 2, "!0", "ε", 0);
  skips->addArc(2, 3, "y", "y", 0);
  skips->addArc(1, 3, "z", "z", 0);
  skips->addArc(2, 4, "!0", "ε", 0);
  skips->addFinal(3);
  skips->addFinal(4);
  graph = zarn_fst_to_grammar_graph(*skips);
  // Five arcs give three nodes, since the two that emit nothing get none.
  ASSERT_EQ(graph->nodeCount(), 3u);
  // After "x" the path can skip to state 2 and take "y", take "z" directly, or skip twice to the
  // final state 4. The last way has no word left and becomes GRM_EXIT.
  EXPECT_EQ(graph->nodes[0].succ, (ArcList{1, 2, GRM_EXIT}));
  EXPECT_TRUE(graph->nodes[1].isExit() && graph->nodes[2].isExit());
}

TEST(LmBuilder, TextHelpers) {
  const char* words[] = {"a", "b", "c"};
  String text = "old";
  // Both ends of the range are included, and the earlier content of the text is replaced.
  join_words_range(words, 0, 2, &text);
  EXPECT_EQ(text, "a b c");
  // A start above the end walks backwards, so 2 to 1 gives "c b".
  join_words_range(words, 2, 1, &text);
  EXPECT_EQ(text, "c b");
  // An end of 255 leaves the text as it was.
  join_words_range(words, 0, 255, &text);
  EXPECT_EQ(text, "c b");
  uint32_t count = 9;
  // The last argument limits how many numbers are taken, so the 3 is dropped; count is overwritten
  // with the number taken, whatever it held before.
  EXPECT_EQ(parse_float_list("1.5 2 3", &count, 2), (Vector<float>{1.5F, 2.0F}));
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(parse_float_list("  ", &count, 4).empty());
  EXPECT_EQ(count, 0u);
  std::optional<String> target = String("x");
  // A null source clears the target instead of leaving the old text in place.
  replace_string(nullptr, &target);
  EXPECT_FALSE(target);
  replace_string("y", &target);
  EXPECT_EQ(*target, "y");
  RcPtr<zarn_symtab> table;
  ensure_symtab(&table);
  EXPECT_TRUE(table);
}

}  // namespace
}  // namespace vrn
