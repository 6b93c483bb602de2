/*
 * Checks the n-gram counts taken from a compiled grammar network without listing its sentences.
 * The main test generates random expressions together with their sentence sets, counts the network
 * through countGrammar, flattens the tables with countsOf and demands the same map that
 * countByListing gets by brute force. Other tests cover counts too large for integers, networks
 * with loops, missing arguments, the nodes that ergodicize adds for <s> and </s>, and the text
 * written for Graphviz and for debugging. Counts are doubles but are compared exactly, which works
 * because they are whole numbers that a double can hold.
 */
#include "lm/grammars/network_counts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "grammar/compile/grammar.h"
#include "lm/counts/count_readers.h"
#include "support/console_capture.h"
#include "support/paths.h"

namespace vrn {
namespace {

using Sentence = std::vector<std::string>;
using Counts = std::map<std::vector<std::string>, double>;

// A random grammar expression and the sentences it stands for, built side by side.
struct Expression {
  std::string text;
  // Being a set, it holds a sentence once even if the expression can produce it in several ways:
  // (a | a) stands for one sentence.
  std::set<Sentence> sentences;
};

// Every composite is built from parts one level shallower, so depth bounds the nesting. The text
// and the set must be extended in step, since the set is the truth that the counts are measured
// against. The results depend on each number drawn: one draw more or less changes all grammars
// after it.
Expression randomExpression(std::mt19937& random, int depth) {
  static const char* const kWords[] = {"a", "b", "c", "d", "e"};
  // At depth 0 only a word is possible, which ends the recursion; above that, a word, alternatives
  // and a sequence are equally likely.
  const int kind = depth <= 0 ? 0 : static_cast<int>(random() % 3);
  if (kind == 0) {
    const std::string word = kWords[random() % 5];
    return {word, {{word}}};
  }
  const size_t parts = 2 + random() % 2;
  Expression result{"(", {}};
  if (kind == 1) {  // Alternatives.
    for (size_t i = 0; i < parts; ++i) {
      Expression part = randomExpression(random, depth - 1);
      result.text += (i ? " | " : "") + part.text;
      result.sentences.insert(part.sentences.begin(), part.sentences.end());
    }
  } else {  // A sequence.
    // Starts from one empty sentence, not from no sentence: the loop below extends what is there,
    // and with an empty set the product would stay empty.
    result.sentences = {{}};
    for (size_t i = 0; i < parts; ++i) {
      Expression part = randomExpression(random, depth - 1);
      result.text += (i ? " " : "") + part.text;
      // Collects the product in a set of its own, as the sentences being extended are still being
      // iterated. From {a, b} and {c} it makes {a c, b c}.
      std::set<Sentence> joined;
      for (const Sentence& head : result.sentences) {
        for (const Sentence& tail : part.sentences) {
          Sentence sentence = head;
          sentence.insert(sentence.end(), tail.begin(), tail.end());
          // Different splits may give the same sentence: (a | (a b)) followed by ((b c) | c) makes
          // "a b c" twice, and the set keeps it once.
          joined.insert(sentence);
        }
      }
      result.sentences = std::move(joined);
    }
  }
  // The brackets keep the part together inside a larger expression; without them, alternatives
  // within a sequence would split the whole sequence.
  result.text += ")";
  return result;
}

// Every run of one to three words on every bracketed sentence, each counted once per place where it occurs.
template <typename Sentences>
Counts countByListing(const Sentences& sentences, size_t order) {
  Counts counts;
  // The container decides about repeats: a set offers each sentence once, while a vector may list
  // one twice to have it counted twice.
  for (const Sentence& words : sentences) {
    Sentence path{"<s>"};
    path.insert(path.end(), words.begin(), words.end());
    path.push_back("</s>");
    for (size_t last = 0; last < path.size(); ++last) {
      // A run ends at last and may not begin before <s>, hence the second limit. For the sentence
      // "a" and order 2 the runs are "<s>", "a", "<s> a", "</s>" and "a </s>".
      for (size_t n = 1; n <= order && n <= last + 1; ++n) {
        counts[Sentence(path.begin() + static_cast<std::ptrdiff_t>(last + 1 - n), path.begin() + last + 1)] += 1;
      }
    }
  }
  return counts;
}

// Brings the tables of all orders into one map keyed by words, so that neither word ids nor row
// order matter in a comparison.
Counts countsOf(const ngramCounts& set) {
  Counts counts;
  for (uint16_t k = 0; k < set.K; ++k) {
    const ngramTable* table = set.g[k].get();
    if (!table) continue;
    for (uint64_t i = 0; i < table->S; ++i) {
      Sentence words;
      for (const uint64_t id : table->ids(i)) words.emplace_back(set.t->word(id));
      // Adds instead of assigning, so an n-gram spread over two rows would appear with its full
      // count.
      counts[words] += table->c[i];
    }
  }
  return counts;
}

// The network is dropped on return while the callers go on using the counts, so the counts and
// their words must not depend on it.
Owned<ngramCounts> countGrammar(const std::string& expression, uint16_t order, uint16_t minimize = 1,
                                grammarError* error = nullptr) {
  Owned<grammarGraph> network;
  return grammar_to_ngram_counts("g = " + expression + ";", error, &network, order, minimize, 0.0, "<s>", "</s>");
}

TEST(GrammarNetworkCounts, EqualTheCountsOfEveryListedSentence) {
  std::mt19937 random(2718);
  // Two fixed cases come first. "a a a" repeats itself: between its brackets it holds "a" three
  // times, "a a" twice and "a a a" once.
  std::vector<Expression> grammars{{"((a | b) c)", {{"a", "c"}, {"b", "c"}}}, {"(a a a)", {{"a", "a", "a"}}}};
  while (grammars.size() < 60) {
    Expression expression = randomExpression(random, 1 + static_cast<int>(random() % 4));
    // Listing is the slow side of the comparison, so expressions with more than 200 sentences are
    // discarded and another one is drawn.
    if (expression.sentences.size() <= 200) grammars.push_back(std::move(expression));
  }
  size_t largest = 0;
  for (const Expression& grammar : grammars) largest = std::max(largest, grammar.sentences.size());
  // Guards the test itself: the draws must include at least one grammar of real size, or the
  // comparison would cover only trivial ones.
  EXPECT_GT(largest, 50u);
  for (const Expression& grammar : grammars) {
    for (uint16_t order = 1; order <= 3; ++order) {
      // Minimizing may change the network but not the counts, so both settings are held to the
      // same listing.
      for (uint16_t minimize = 0; minimize <= 1; ++minimize) {
        SCOPED_TRACE(grammar.text + " order " + std::to_string(order) + " minimize " + std::to_string(minimize));
        const auto counts = countGrammar(grammar.text, order, minimize);
        ASSERT_TRUE(counts);
        EXPECT_EQ(countsOf(*counts), countByListing(grammar.sentences, order));
      }
    }
  }
}

// The two paths differ in their labels, so both count, as the same words.
TEST(GrammarNetworkCounts, CountTheInputPartOfALabel) {
  const auto counts = countGrammar("(x:y | x:z) x", 2);
  ASSERT_TRUE(counts);
  // The sentence is listed twice, once per path. Each has two x between its brackets, so "x"
  // counts 4 and "x x" counts 2.
  EXPECT_EQ(countsOf(*counts), countByListing(std::vector<Sentence>{{"x", "x"}, {"x", "x"}}, 2));
}

// Seventy choices between two words give 2^70 sentences, more than an unsigned 64-bit integer can
// hold. The expected values are small multiples of powers of two, so a double represents them
// exactly.
TEST(GrammarNetworkCounts, CountBeyondSixtyFourBits) {
  std::string chain;
  for (int i = 0; i < 70; ++i) chain += "(a | b) ";
  const auto counts = countGrammar(chain, 2);
  ASSERT_TRUE(counts);
  const Counts found = countsOf(*counts);
  EXPECT_EQ(found.at({"<s>"}), std::ldexp(1.0, 70));
  // The word a stands at each of the 70 places in half of the sentences, 2^69.
  EXPECT_EQ(found.at({"a"}), 70 * std::ldexp(1.0, 69));
  // There are 69 neighbouring pairs of places, and each holds "a b" in a quarter of the sentences,
  // 2^68.
  EXPECT_EQ(found.at({"a", "b"}), 69 * std::ldexp(1.0, 68));
  EXPECT_EQ(found.at({"<s>", "b"}), std::ldexp(1.0, 69));
}

// Even a single repeated word, as in "a {b} c", is refused here, since a loop gives endlessly many
// sentences and so no finite count.
TEST(GrammarNetworkCounts, RefuseEveryLoop) {
  for (const char* expression : {"a {b} c", "a {b c} d", "x {a | b c} y"}) {
    SCOPED_TRACE(expression);
    test::ConsoleCapture console;
    grammarError error;
    EXPECT_FALSE(countGrammar(expression, 3, 1, &error));
    // The grammar text itself is valid, so the error stays at OK. The null result and the console
    // message are the only signs of the refusal.
    EXPECT_EQ(error.code, GRM_OK);
    EXPECT_NE(console.out.find("Error! The grammar network has a cycle"), std::string::npos);
  }
}

TEST(GrammarNetworkCounts, RefuseWhatTheyCannotCount) {
  test::ConsoleCapture console;
  grammarError error;
  EXPECT_FALSE(countGrammar("(a", 3, 1, &error));
  EXPECT_NE(error.code, GRM_OK);
  EXPECT_FALSE(countGrammar("a b", 4));
  // Comparing the whole output also shows that the broken grammar before it printed nothing here;
  // it is reported through the error alone.
  EXPECT_EQ(console.out, "Error! ngram 4 not supported\n");

  console.clear();
  auto network = grammarCompile("g = a b;").valueOr(nullptr);
  EXPECT_FALSE(graph_to_ngram_counts(nullptr, 3, 1, 0.0, "<s>", "</s>"));
  EXPECT_FALSE(graph_to_ngram_counts(network.get(), 3, 1, 0.0, "<s>", nullptr));
  // Only the missing end word leaves a message. The null network in the call before is refused
  // silently.
  EXPECT_EQ(console.out, "Error! ergodicize-> sent_en is NULL\n");
}

TEST(GrammarNetworkCounts, BracketingWithoutAWordChangesNothing) {
  auto network = grammarCompile("g = (a | b) c;").valueOr(nullptr);
  // A copy of all nodes, taken before the call, since ergodicize works on the network in place.
  const auto before = network->nodes;
  test::ConsoleCapture console;
  ergodicize(network.get(), "<s>", nullptr);
  EXPECT_EQ(console.out, "Error! ergodicize-> sent_en is NULL\n");
  ASSERT_EQ(network->nodes.size(), before.size());
  for (size_t v = 0; v < before.size(); ++v) {
    // Both directions are compared, as a half-made change could add a node's successor without the
    // matching predecessor.
    EXPECT_EQ(network->nodes[v].succ, before[v].succ);
    EXPECT_EQ(network->nodes[v].pred, before[v].pred);
  }
  console.clear();
  // Each missing argument gets its own message; the check does not stop at the first.
  ergodicize(nullptr, nullptr, nullptr);
  EXPECT_EQ(console.out,
            "Error! ergodicize-> g is NULL\nError! ergodicize-> sent_start is NULL\nError! ergodicize-> sent_en is "
            "NULL\n");
}

// The two new nodes are appended, so existing node numbers stay valid: with n nodes before, </s>
// becomes n and <s> becomes n + 1.
TEST(GrammarNetworkCounts, BracketingJoinsEveryEntryAndExit) {
  auto network = grammarCompile("g = (a | b) c;").valueOr(nullptr);
  const uint32_t n = network->nodeCount();
  ergodicize(network.get(), "<s>", "</s>");
  ASSERT_EQ(network->nodeCount(), n + 2);
  EXPECT_EQ(network->textOf(network->nodes[n]), "</s>");
  EXPECT_EQ(network->textOf(network->nodes[n + 1]), "<s>");
  EXPECT_TRUE(network->nodes[n + 1].pred.empty());
  EXPECT_TRUE(network->nodes[n].succ.empty());
  for (uint32_t v = 0; v < n; ++v) {
    // After bracketing each arc has to name an existing node, and the highest number is n + 1.
    for (const uint32_t arc : network->nodes[v].pred) EXPECT_LT(arc, n + 2);
    for (const uint32_t arc : network->nodes[v].succ) EXPECT_LT(arc, n + 2);
    // Every arc is stored at both of its ends, so node v may list </s> as successor exactly when
    // </s> lists v as predecessor. The next line asks the same of <s>.
    EXPECT_EQ(arcListHas(network->nodes[v].succ, n), arcListHas(network->nodes[n].pred, v));
    EXPECT_EQ(arcListHas(network->nodes[v].pred, n + 1), arcListHas(network->nodes[n + 1].succ, v));
  }
  const auto toEnd = graph_paths_to_end_table(*network);
  const auto fromStart = graph_paths_from_start_table(*network);
  ASSERT_TRUE(toEnd && fromStart);
  // The network has two sentences, "a c" and "b c", so two paths lead from <s> to the end and two
  // from the start to </s>.
  EXPECT_EQ((*toEnd)[n + 1], 2.0);
  EXPECT_EQ((*fromStart)[n], 2.0);
}

TEST(GrammarNetworkCounts, GraphTextIsReadByGraphviz) {
  Owned<grammarGraph> network;
  const auto counts =
      grammar_to_ngram_counts("g = (a | q\"uote | back\\\\slash) c;", nullptr, &network, 3, 1, 0.0, "<s>", "</s>");
  ASSERT_TRUE(counts);
  std::vector<const char*> words;
  // The words are placed in order of their ids, so that an id can serve as index. The pointers
  // come from the word table of counts, which has to stay alive while they are used.
  for (uint64_t id = 0; id < counts->t->W; ++id) words.push_back(counts->t->word(id));
  const test::TempDir dir;
  const std::string path = dir / "network.dot";
  {
    // The inner block ends the writer's life before the file is read back, and close() is checked
    // so that a failed write does not pass for a short file.
    LmWriter file;
    ASSERT_TRUE(file.open(path.c_str(), "w"));
    write_lm_graph_dot(*network, words, nullptr, &file, "<s>", "</s>");
    ASSERT_TRUE(file.close());
  }
  const std::string text = test::readFile(path);
  EXPECT_NE(text.find("[label=\"q\\\"uote:q\\\"uote/0.000000\",color=red];"), std::string::npos);
  // The word has two backslashes in the grammar text and each is doubled in the label, so four are
  // expected in the file.
  EXPECT_NE(text.find("[label=\"back\\\\\\\\slash:"), std::string::npos);
  // The nodes that the sentence end reaches are drawn as final ones, and only those.
  const auto numbers = [&](const char* pattern) {
    // Gathers the first group of each match, here a node number, into a set, so that a node with
    // several arcs appears once.
    std::set<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
      found.insert((*it)[1].str());
    }
    return found;
  };
  const std::set<std::string> ends = numbers(R"( -> ([0-9]+) \[label="</s>:</s>/)");
  // Two empty sets would also be equal, so the comparison below says something only if there is at
  // least one end node.
  EXPECT_FALSE(ends.empty()) << text;
  EXPECT_EQ(numbers(R"(\n  ([0-9]+) \[shape=doublecircle\];)"), ends) << text;
  const auto run = test::runCommand("dot -Tcanon " + path);
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST(GrammarNetworkCounts, DebugWritersSayWhatTheySkip) {
  test::ConsoleCapture console;
  print_arrayu64(nullptr, 3, "x");
  const uint64_t values[] = {7, 9};
  print_arrayu64(values, 2, "x");
  // Without a name the values are printed under "array".
  print_arrayu64(values, 1, nullptr);
  // The size is checked before the rows are touched, which is why a null matrix does no harm here.
  write_float_matrix(nullptr, 10001, "unused");
  write_counts_file(nullptr, nullptr, 1, 1);
  EXPECT_EQ(console.out,
            "Empty array in print_arrayu64\nx[0]=7\nx[1]=9\narray[0]=7\nToo large, skipping to write to file\n"
            "Error! p should not be NULL\nError! counts_file should not be NULL\n");
  EXPECT_EQ(console.outFlushes, 3);

  const float row0[] = {1, 0.5F};
  const float row1[] = {-2, 0};
  const float* rows[] = {row0, row1};
  const test::TempDir dir;
  // One number serves as height and width, so each row must hold that many values. Values have six
  // decimals, with a space between them and none at the end of a line.
  write_float_matrix(rows, 2, (dir / "matrix.txt").c_str());
  EXPECT_EQ(test::readFile(dir / "matrix.txt"), "1.000000 0.500000\n-2.000000 0.000000\n");
}

// The accessors accept a null record and answer with null or zero, so a caller may read the fields
// without checking first.
TEST(NgramRecordFields, ReadEmptyWithoutARecord) {
  EXPECT_EQ(ngram_record_text(nullptr), nullptr);
  EXPECT_EQ(ngram_record_order(nullptr), 0);
  EXPECT_EQ(ngram_record_count(nullptr), 0.0);
  // The order comes from the argument of the constructor function, while text and count are filled
  // in by hand.
  Owned<ngram_record> record = new_ngram_record(2);
  record->text = "a b";
  record->count = 2.5;
  EXPECT_STREQ(ngram_record_text(record.get()), "a b");
  EXPECT_EQ(ngram_record_order(record.get()), 2);
  EXPECT_EQ(ngram_record_count(record.get()), 2.5);
}

}  // namespace
}  // namespace vrn
