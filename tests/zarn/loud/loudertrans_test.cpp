#include "zarn/loud/loudertrans.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "support/console_capture.h"
#include "support/paths.h"
#include "zarn/base/stored_forms.h"
#include "zarn/graph/walk.h"
#include "zarn/io/zarn_io.h"
#include "zarn/loud/arpa.h"
#include "zarn/nano/nanotrans.h"

namespace vrn {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// The model of the worked example, with probabilities of our own.
constexpr const char* kExample = R"(\data\
ngram 1=5
ngram 2=4
ngram 3=2

\1-grams:
-1.0	</s>
-99	<s>	-0.5
-0.7	a	-0.3
-0.8	b	-0.2
-0.9	c	-0.1

\2-grams:
-0.4	<s> a	-0.25
-0.3	a b	-0.15
-0.2	b </s>
-0.6	a c	-0.05

\3-grams:
-0.1	<s> a b
-0.2	a b </s>

\end\
)";

RcPtr<loudertrans> fromText(const std::string& text, uint32_t bits = 16, zarn_lm_error* error = nullptr) {
  const test::TempDir dir;
  test::writeFile(dir / "lm.arpa", text);
  return zarn_loud_from_arpa((dir / "lm.arpa").c_str(), nullptr, bits, error);
}

std::vector<int> bitsOf(const ZarnBitvec& v, uint64_t length) {
  std::vector<int> bits;
  for (uint64_t p = 0; p < length; ++p) bits.push_back(v.get(p) ? 1 : 0);
  return bits;
}

std::vector<uint32_t> arcsOf(const zarn_trans& t, uint32_t state) {
  std::vector<uint32_t> arcs;
  for (const uint32_t arc : zarn_arcs_out(t, state)) arcs.push_back(arc);
  return arcs;
}

uint32_t wordId(const zarn_trans& t, const char* word) { return zarn_input_symbols(t)->find(word); }

// The state that a word leads to from a state, through its n-gram arc.
uint32_t after(const zarn_trans& t, uint32_t state, const char* word) {
  const auto arc = zarn_find_label(t, state, wordId(t, word));
  EXPECT_TRUE(arc) << state << " " << word;
  return arc ? zarn_arc_next_state(t, *arc) : UINT32_MAX;
}

// One word's cost as a walk finds it: the state's n-gram arc, else its back-off arc and the same again; with the
// number of weights it added.
struct Term {
  double cost = 0;
  int weights = 0;
};

std::vector<Term> walkSentence(const loudertrans& t, std::vector<std::string> words) {
  words.push_back("</s>");
  std::vector<Term> terms;
  uint32_t state = t.historyStart();
  const zarn_symtab& table = *zarn_input_symbols(t);
  for (const std::string& word : words) {
    uint32_t id = table.find(word);
    if (id == kNoSymbol) id = table.find("<unk>");
    Term term;
    for (;;) {
      if (const auto arc = zarn_find_label(t, state, id)) {
        term.cost += zarn_arc_weight(t, *arc);
        ++term.weights;
        state = zarn_arc_next_state(t, *arc);
        break;
      }
      ArcIter walk = zarn_arcs_out(t, state);
      if (walk.done() || walk.value() % 2 == 0) {
        ADD_FAILURE() << "no way on for " << word << " at " << state;
        return terms;
      }
      term.cost += zarn_arc_weight(t, walk.value());
      ++term.weights;
      state = zarn_arc_next_state(t, walk.value());
    }
    terms.push_back(term);
  }
  return terms;
}

std::vector<std::string> wordsOf(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

double halfStep(const loudertrans& t) { return std::ldexp(0.5, -t.model().shift()); }

TEST(Loud, TheWorkedExampleGivesItsVectorsAndStates) {
  const RcPtr<loudertrans> t = fromText(kExample);
  ASSERT_TRUE(t);
  const LoudModel& m = t->model();
  EXPECT_THAT(bitsOf(m.contextVector(), m.contextLength()),
              ElementsAre(1, 0, 1, 0, 1, 1, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0));
  EXPECT_THAT(bitsOf(m.ngramVector(), m.ngramLength()),
              ElementsAre(1, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0));
  const zarn_symtab& table = *zarn_input_symbols(*t);
  for (const auto& [id, text] : {std::pair{2U, "</s>"}, {3U, "<s>"}, {4U, "a"}, {5U, "b"}, {6U, "c"}}) {
    EXPECT_STREQ(table.text(id), text);
  }
  std::vector<uint32_t> states;
  zarn_visit_states(*t, [&](const zarn_trans&, uint32_t state) { states.push_back(state); });
  std::sort(states.begin(), states.end());
  EXPECT_THAT(states, ElementsAre(0, 2, 4, 5, 6, 7, 10, 12, 14, 17));
  EXPECT_EQ(t->historyStart(), 4U);
  EXPECT_EQ(zarn_num_states(*t), 10U);
  EXPECT_EQ(zarn_num_arcs(*t), 0U);
  EXPECT_THAT(std::vector<uint32_t>(zarn_final_states(*t).begin(), zarn_final_states(*t).end()), ElementsAre(17));
  EXPECT_TRUE(zarn_is_final(*t, 17));

  EXPECT_EQ(after(*t, 4, "a"), 10U);
  EXPECT_EQ(after(*t, 10, "b"), 12U);
  EXPECT_EQ(m.nextState(12, wordId(*t, "a")), 5U);
  for (const uint32_t state : {2U, 4U, 5U, 6U, 7U, 10U, 12U, 14U}) {
    EXPECT_EQ(m.nextState(state, wordId(*t, "</s>")), 17U) << state;
  }
  EXPECT_EQ(after(*t, 6, "</s>"), 17U);
  EXPECT_FALSE(zarn_find_label(*t, 10, wordId(*t, "c")));  // Only a shorter history knows it.
  const char* word = nullptr;
  ASSERT_EQ(zarn_loud_context_word(m, 10, word), kZarnOk);
  EXPECT_STREQ(word, "<s>");  // "<s> a" is labelled with its oldest word.
  ASSERT_EQ(zarn_loud_arc_word(m, 9, word), kZarnOk);
  EXPECT_STREQ(word, "b");
  EXPECT_EQ(zarn_loud_arc_word(m, 21, word), 0xe000000U);
  EXPECT_EQ(zarn_loud_context_word(m, 19, word), 0xe000000U);

  // The start's one arc, "<s>" to the history start.
  EXPECT_THAT(arcsOf(*t, 0), ElementsAre(0U));
  EXPECT_STREQ(zarn_arc_ilabel_text(*t, 0), "<s>");
  EXPECT_EQ(zarn_arc_weight(*t, 0), 0);
  EXPECT_EQ(zarn_arc_next_state(*t, 0), 4U);
  // The empty history has no back-off arc; every other context one, first, to its parent.
  EXPECT_THAT(arcsOf(*t, 2), ElementsAre(4U, 6U, 8U, 10U));
  for (const auto& [state, parent, backoff] :
       {std::tuple{4U, 2U, 0.5}, {5U, 2U, 0.3}, {10U, 5U, 0.25}, {12U, 6U, 0.15}, {14U, 7U, 0.05}}) {
    const std::vector<uint32_t> arcs = arcsOf(*t, state);
    ASSERT_FALSE(arcs.empty());
    EXPECT_EQ(arcs[0], 2 * state + 1);
    EXPECT_EQ(zarn_arc_next_state(*t, arcs[0]), parent);
    EXPECT_EQ(zarn_arc_prev_state(*t, arcs[0]), state);
    EXPECT_NEAR(zarn_arc_weight(*t, arcs[0]), backoff, halfStep(*t));
    EXPECT_EQ(zarn_arc_ilabel(*t, arcs[0]), t->epsilon());
    EXPECT_EQ(zarn_arc_olabel(*t, arcs[0]), 0U);
    for (size_t i = 1; i < arcs.size(); ++i) EXPECT_EQ(zarn_arc_prev_state(*t, arcs[i]), state);
  }
}

TEST(Loud, RecordsSetByTextTeachTheTableAndStopAtTheirArrays) {
  // Two n-grams and one context give three records of each kind.
  const RcPtr<zarn_symtab> table = zarn_symtab_new(16);
  LoudModel model(2, 1, -8, 4, 8, 8, table);
  LoudModel byId(2, 1, -8, 4, 8, 8, table);
  ASSERT_EQ(model.contexts(), 3U);
  ASSERT_EQ(model.ngrams(), 3U);

  EXPECT_TRUE(model.setContext("go", -1.25F, 2));
  EXPECT_TRUE(model.setNgram("stop", -2.5F, 2));
  const uint32_t go = table->find("go");
  const uint32_t stop = table->find("stop");
  ASSERT_NE(go, kNoSymbol);
  ASSERT_NE(stop, kNoSymbol);
  byId.setContextRecord(2, go, -1.25F);
  byId.setNgramRecord(2, stop, -2.5F);
  EXPECT_EQ(model.contextWord(2), go);
  EXPECT_EQ(model.ngramWord(2), stop);
  EXPECT_EQ(model.contextWeight(2), byId.contextWeight(2));
  EXPECT_EQ(model.ngramWeight(2), byId.ngramWeight(2));
  EXPECT_NE(model.ngramWeight(2), model.ngramWeight(1));

  // Past the arrays nothing is set and the table learns nothing.
  EXPECT_FALSE(model.setContext("beyond", 0, 3));
  EXPECT_FALSE(model.setNgram("past", 0, 3));
  EXPECT_EQ(table->find("beyond"), kNoSymbol);
  EXPECT_EQ(table->find("past"), kNoSymbol);
}

TEST(Loud, AddedLoopsComeToEveryStateButTheStart) {
  const RcPtr<loudertrans> t = fromText(kExample);
  std::map<uint32_t, size_t> before;
  for (const uint32_t state : {0U, 2U, 4U, 10U, 17U}) before[state] = arcsOf(*t, state).size();
  ASSERT_EQ(zarn_add_self_loops(*t, "#l", "#o", 1.5F), 0U);
  for (const auto& [state, count] : before) {
    const std::vector<uint32_t> arcs = arcsOf(*t, state);
    ASSERT_EQ(arcs.size(), count + (state == 0 ? 0 : 1)) << state;
    if (state == 0) continue;
    const uint32_t loop = arcs[state == 2 || state == 17 ? 0 : 1];
    EXPECT_EQ(zarn_arc_next_state(*t, loop), state);
    EXPECT_EQ(zarn_arc_prev_state(*t, loop), state);
    EXPECT_STREQ(zarn_arc_ilabel_text(*t, loop), "#l");
    EXPECT_STREQ(zarn_arc_olabel_text(*t, loop), "#o");
    EXPECT_EQ(zarn_arc_weight(*t, loop), 1.5F);
  }
  RcPtr<nanotrans> nano;
  EXPECT_EQ(zarn_to_nano(nano, *t, 8, nullptr, nullptr), 0xe00000cU);
}

TEST(Loud, PrintsBothVectorsInColumnsAsWideAsTheirLongestEntry) {
  const RcPtr<loudertrans> t = fromText("\\data\\\nngram 1=2\n\n\\1-grams:\n-1 </s>\n-99 <s> -0.5\n\\end\\\n");
  ASSERT_TRUE(t);
  const test::ConsoleCapture console;
  t->model().print();
  // "ε" takes two bytes and counts as one character.
  EXPECT_EQ(console.out,
            "    1    0    1    0    0\n"
            "  <s>        \u03b5          \n"
            " 0.00 0.00 0.00 0.00 0.00\n"
            "    0    1    2    3    4\n"
            "    1    0    1    0    0\n"
            "  <s>      </s>          \n"
            " 0.00 0.00 1.00 0.00 0.00\n"
            "    0    1    2    3    4\n");
}

TEST(LoudStream, ReadsBackWhatItWroteWithItsLoops) {
  const RcPtr<loudertrans> t = fromText(kExample);
  zarn_add_self_loops(*t, "x", "y", 1);
  zarn_add_self_loops(*t, "z", "w", 2);
  const std::string bytes = test::writtenBy([&](ByteStream& s) { return zarn_write(*t, s); });
  ASSERT_TRUE(bytes.starts_with("Zarn\nloudertrans\n"));
  ASSERT_TRUE(bytes.ends_with("done"));
  const auto read = [](const std::string& form, ZarnCode& code, zarn_symtab* table = nullptr) {
    const RcPtr<ByteStream> stream = streamFromString(form);
    return zarn_read(*stream, code, table, nullptr, 0);
  };
  ZarnCode code = 1;
  const TransPtr back = read(bytes, code);
  ASSERT_TRUE(back) << std::hex << code;
  ASSERT_EQ(back->kind(), TransKind::Loud);
  EXPECT_EQ(test::writtenBy([&](ByteStream& s) { return zarn_write(*back, s); }), bytes);
  for (const uint32_t state : {2U, 4U, 10U, 17U}) {
    EXPECT_EQ(arcsOf(*back, state), arcsOf(*t, state));
    EXPECT_EQ(arcsOf(*back, state).size(), arcsOf(*t, state).size());
  }
  EXPECT_EQ(walkSentence(static_cast<const loudertrans&>(*back), {"a", "b"}).size(), 3U);

  const std::string cut = bytes.substr(0, bytes.size() - 10);  // Inside the loops.
  EXPECT_FALSE(read(cut, code));
  EXPECT_EQ(code, 0x300000dU);
  std::string marked = bytes;
  marked.back() = 'x';
  EXPECT_FALSE(read(marked, code));
  EXPECT_EQ(code, 0x300000dU);
  // A loop whose label is one past the table (which already holds "ε") has no text to read.
  for (const size_t from_end : {4 + 12, 4 + 8}) {
    std::string beyond = bytes;
    const auto words = static_cast<uint32_t>(zarn_input_symbols(*t)->count());
    for (size_t i = 0; i < 4; ++i) beyond[beyond.size() - from_end + i] = static_cast<char>((words >> (8 * i)) & 0xFF);
    EXPECT_FALSE(read(beyond, code)) << from_end;
    EXPECT_EQ(code, 0x300000dU);
  }
  EXPECT_FALSE(read(bytes, code, zarn_input_symbols(*t)));
  EXPECT_EQ(code, 0xf00000dU);
  for (size_t room = 0; room < bytes.size(); room += 97) {
    const RcPtr<ByteStream> stream = test::failingStream(StreamMode::Write, room);
    EXPECT_EQ(zarn_write(*t, *stream), 0x4000000U) << room;
  }
}

TEST(LoudStream, EveryDamageGivesACodeOrAWalkableTransducer) {
  const RcPtr<loudertrans> t = fromText(kExample);
  zarn_add_self_loops(*t, "x", "y", 1);
  const std::string bytes = test::writtenBy([&](ByteStream& s) { return zarn_write(*t, s); });
  test::forEveryDamage(bytes, [](ByteStream& stream) {
    ZarnCode code = 0;
    const TransPtr back = zarn_read(stream, code, nullptr, nullptr, 0);
    if (!back) {
      EXPECT_NE(code, kZarnOk);
      return;
    }
    zarn_visit_arcs(*back, [](const zarn_trans& u, uint32_t arc, uint32_t, uint32_t) {
      zarn_arc_weight(u, arc);
      zarn_arc_ilabel_text(u, arc);
      zarn_arc_prev_state(u, arc);
    });
  });
}

TEST(LoudArpa, RefusesWhatIsNotAModel) {
  struct Case {
    std::string text;
    uint32_t code;
  };
  const std::string unigrams = "\\data\\\nngram 1=1\n\n\\1-grams:\n";
  const Case cases[] = {
      {"nothing here\n", 5},
      {"\\data\\\n\n", 5},
      {"\\data\\\nngram 0=1\n", 1},
      {unigrams + "-1 a\n", 5},  // No end mark.
      {unigrams + "nan a\n\\end\\\n", 5},
      {unigrams + "0.5 a\n\\end\\\n", 5},
      {unigrams + "-1 a -inf\n\\end\\\n", 5},
      {"\\data\\\nngram 1=1\nngram 2=1\n\n\\2-grams:\n-1 a a\n\\1-grams:\n-1 a\n\\end\\\n", 5},
      // A history that is no context, and a context whose suffix is none.
      {"\\data\\\nngram 1=1\nngram 2=1\n\n\\1-grams:\n-1 a -1\n\\2-grams:\n-1 b a\n\\end\\\n", 7},
      {"\\data\\\nngram 1=2\nngram 2=1\nngram 3=1\n\n\\1-grams:\n-1 a -1\n-1 b -1\n\\2-grams:\n-1 a b -1\n"
       "\\3-grams:\n-1 b a b\n\\end\\\n",
       7},
  };
  for (const Case& c : cases) {
    zarn_lm_error error;
    test::ConsoleCapture console;
    EXPECT_FALSE(fromText(c.text, 16, &error)) << c.text;
    EXPECT_EQ(error.code, c.code) << c.text;
  }
  // A probability or a back-off weight that is not a number says so, and where.
  const std::pair<std::string, std::string> numbers[] = {
      {"\\data\\\nngram 1=1\n\n\\1-grams:\nnan a\n", "line 5 (nan a): its log10 probability is not a finite number\n"},
      {"\\data\\\nngram 1=1\n\n\\1-grams:\n-1 a NaN\n",
       "line 5 (-1 a NaN): its back-off weight is not a finite number\n"},
  };
  for (const auto& [text, message] : numbers) {
    zarn_lm_error error;
    test::ConsoleCapture console;
    EXPECT_FALSE(fromText(text, 16, &error)) << text;
    EXPECT_EQ(error.code, kLmParse);
    EXPECT_THAT(console.out, testing::EndsWith(message));
  }
  // The header's counts are not the model's: a section may hold more or fewer entries, and lines that hold no
  // n-gram are passed over.
  const RcPtr<loudertrans> loose = fromText(
      "\\data\\\nngram 1=5\nngram 2=0\n\n\\1-grams:\n-1 a -0.5\nx b\n-1 </s>\n\\2-grams:\n-1 a\n-0.5 a </s>\n"
      "\\end\\\n");
  EXPECT_TRUE(loose);
  zarn_lm_error error;
  test::ConsoleCapture console;
  EXPECT_FALSE(zarn_loud_from_arpa("/nonexistent/lm.arpa", nullptr, 16, &error));
  EXPECT_EQ(error.code, 2U);
}

TEST(LoudArpa, LongLinesAndALastLineWithoutNewlineInAModelOfOneOrder) {
  const std::string word(3000, 'w');
  const RcPtr<loudertrans> t =
      fromText("\\data\\\nngram 1=3\n\n\\1-grams:\n-1 </s>\n-1 <s> -0.5\n-0.5 " + word + "\n\\end\\");
  ASSERT_TRUE(t);
  const std::vector<Term> terms = walkSentence(*t, {word});
  ASSERT_EQ(terms.size(), 2U);
  EXPECT_NEAR(terms[0].cost, 0.5, halfStep(*t));
  // The range is a power of two, so the largest cost would reach one past its field: it is held a step below.
  EXPECT_NEAR(terms[1].cost, 1, 2 * halfStep(*t) + 1e-9);
  // Without contexts, "<s>" leads to the empty history.
  EXPECT_EQ(t->historyStart(), 2U);
  EXPECT_EQ(zarn_arc_next_state(*t, 0), 2U);
}

// The blank lines between the header and the sections are optional, and may hold blanks or end in CRLF.
TEST(LoudArpa, EveryLayoutOfTheBlankLinesGivesTheSameModel) {
  const auto written = [](const RcPtr<loudertrans>& t) {
    return test::writtenBy([&](ByteStream& s) { return zarn_write(*t, s); });
  };
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
    return text;
  };
  const std::string example = kExample;
  const std::string expected = written(fromText(example));
  const std::pair<const char*, std::string> layouts[] = {
      {"none after the counts", replaced(example, "ngram 3=2\n\n", "ngram 3=2\n")},
      {"none anywhere", replaced(example, "\n\n", "\n")},
      {"several", replaced(example, "\n\n", "\n\n\n\n")},
      {"with blanks", replaced(example, "\n\n", "\n \t\n  \n")},
      {"CRLF", replaced(example, "\n", "\r\n")},
      {"CRLF, none after the counts", replaced(replaced(example, "ngram 3=2\n\n", "ngram 3=2\n"), "\n", "\r\n")},
  };
  for (const auto& [name, text] : layouts) {
    zarn_lm_error error;
    const RcPtr<loudertrans> t = fromText(text, 16, &error);
    ASSERT_TRUE(t) << name << ": " << error.code;
    EXPECT_EQ(written(t), expected) << name;
  }
}

// IRSTLM starts with an empty line and aligns the counts after "=".
TEST(LoudArpa, ReadsTheHeaderThatIrstlmWrites) {
  const RcPtr<loudertrans> t = fromText(
      "\n\\data\\\nngram  1=       3\nngram  2=   1\n\n\n\\1-grams:\n-1\t</s>\n"
      "-99\t<s>\t-0.5\n-0.5\ta\t-0.25\n\\2-grams:\n-0.1\t<s> a\n\n\\end\\\n");
  ASSERT_TRUE(t);
  const std::vector<Term> terms = walkSentence(*t, {"a"});
  ASSERT_EQ(terms.size(), 2U);
  EXPECT_NEAR(terms[0].cost, 0.1, halfStep(*t));
}

TEST(LoudArpa, TheLargestWeightAndTheStartBackoffStayInTheirFields) {
  // A range of exactly a power of two puts the largest cost one step past the field; "<s>" lies outside the range.
  const RcPtr<loudertrans> t = fromText(
      "\\data\\\nngram 1=3\nngram 2=1\n\n\\1-grams:\n-1 </s>\n-99 <s> -8\n-3 a -1\n\\2-grams:\n-2 <s> a\n\\end\\\n", 4);
  ASSERT_TRUE(t);
  const zarn_symtab& table = *zarn_input_symbols(*t);
  for (const char* word : {"</s>", "a"}) {
    const auto arc = zarn_find_label(*t, 2, table.find(word));
    ASSERT_TRUE(arc);
    EXPECT_STREQ(zarn_arc_ilabel_text(*t, *arc), word);
  }
  EXPECT_STREQ(table.text(t->model().contextWord(2)), "<s>");
}

TEST(LoudArpa, HistoriesOfAnyLengthAreFollowed) {
  // Runs of "x" up to 20 words: each next state is the context one word longer, up to 19 words.
  constexpr int kOrder = 20;
  std::string text = "\\data\\\nngram 1=3\n";
  for (int k = 2; k <= kOrder; ++k) text += "ngram " + std::to_string(k) + "=1\n";
  text += "\n\\1-grams:\n-1 </s>\n-99 <s> -0.5\n-0.5 x -0.1\n";
  std::string run = "x";
  for (int k = 2; k <= kOrder; ++k) {
    run += " x";
    text += "\\" + std::to_string(k) + "-grams:\n-0.5 " + run + (k < kOrder ? " -0.1\n" : "\n");
  }
  const RcPtr<loudertrans> t = fromText(text + "\\end\\\n");
  ASSERT_TRUE(t);
  // Words of a context: back-off steps down to the empty history.
  const auto length = [&](uint32_t state) {
    int words = 0;
    for (; state != 2 && words <= kOrder; ++words) state = zarn_arc_next_state(*t, 2 * state + 1);
    return words;
  };
  uint32_t state = after(*t, 2, "x");
  EXPECT_EQ(length(state), 1);
  for (int step = 2; step <= kOrder + 2; ++step) {
    state = after(*t, state, "x");
    EXPECT_EQ(length(state), std::min(step, kOrder - 1)) << step;
  }
}

TEST(LoudArpa, NoHistoryPredictsTheSentenceStart) {
  const RcPtr<loudertrans> t = fromText(
      "\\data\\\nngram 1=3\nngram 2=2\n\n\\1-grams:\n-1 </s>\n-99 <s> -0.5\n-0.5 a -0.25\n\\2-grams:\n"
      "-0.25 <s> a\n-0.75 a <s>\n\\end\\\n");
  ASSERT_TRUE(t);
  const uint32_t start = zarn_input_symbols(*t)->find("<s>");
  const uint32_t a = after(*t, t->historyStart(), "a");
  EXPECT_FALSE(zarn_find_label(*t, a, start));
  EXPECT_EQ(arcsOf(*t, a).size(), 1U);  // Its back-off arc alone.
}

// The sentences of a text, each with the query tool's cost for every word and "</s>".
std::vector<std::vector<double>> queryCosts(const std::string& path) {
  std::vector<std::vector<double>> sentences;
  std::istringstream lines(test::readFile(path));
  for (std::string line; std::getline(lines, line);) {
    if (line.find('=') == std::string::npos) break;  // The summary lines.
    std::vector<double> costs;
    std::istringstream terms(line);
    for (std::string term; std::getline(terms, term, '\t');) {
      if (term.starts_with("Total:")) break;
      costs.push_back(-std::stod(term.substr(term.rfind(' ') + 1)));
    }
    sentences.push_back(costs);
  }
  return sentences;
}

std::string dataPath(const std::string& name) { return test::sourcePath("tests/stt/data/kenlm/" + name); }

std::string arpaFile(const test::TempDir& dir, const std::string& name) {
  if (!name.ends_with(".xz")) return dataPath("arpa/" + name);
  const std::string plain = dir / name.substr(0, name.size() - 3);
  EXPECT_EQ(test::runCommand("xz -dc " + dataPath("arpa/" + name) + " > " + plain).exitCode, 0);
  return plain;
}

void expectCosts(const loudertrans& t, const std::string& text, const std::vector<std::vector<double>>& expected) {
  std::istringstream lines(text);
  size_t sentence = 0;
  for (std::string line; std::getline(lines, line); ++sentence) {
    ASSERT_LT(sentence, expected.size());
    const std::vector<Term> terms = walkSentence(t, wordsOf(line));
    ASSERT_EQ(terms.size(), expected[sentence].size()) << line;
    for (size_t i = 0; i < terms.size(); ++i) {
      ASSERT_NEAR(terms[i].cost, expected[sentence][i], terms[i].weights * halfStep(t) + 2e-6) << line << " " << i;
    }
  }
  EXPECT_EQ(sentence, expected.size());
}

TEST(LoudArpa, EverySentenceCostsWhatTheQueryToolGives) {
  const std::pair<const char*, const char*> fixtures[] = {
      {"small-o2.arpa", "small-o2-trie"},
      {"small-o3.arpa", "small-o3-trie"},
      {"small-o3-pruned.arpa", "small-o3-pruned-trie"},
      {"small-o5.arpa.xz", "small-o5-trie"},
      {"tiny-o20.arpa.xz", "tiny-o20-trie"},
  };
  const std::string text = test::readFile(dataPath("text/heldout.txt"));
  for (const auto& [arpa, query] : fixtures) {
    SCOPED_TRACE(arpa);
    const test::TempDir dir;
    zarn_lm_error error;
    const RcPtr<loudertrans> t = zarn_loud_from_arpa(arpaFile(dir, arpa).c_str(), nullptr, 20, &error);
    ASSERT_TRUE(t) << error.text.c_str();
    const auto expected = queryCosts(dataPath(std::string("query/") + query + ".query.txt"));
    expectCosts(*t, text, expected);

    // And so does what the stream form gives back.
    const std::string bytes = test::writtenBy([&](ByteStream& s) { return zarn_write(*t, s); });
    const RcPtr<ByteStream> stream = streamFromString(bytes);
    ZarnCode code = 0;
    const TransPtr back = zarn_read(*stream, code, nullptr, nullptr, 0);
    ASSERT_TRUE(back) << std::hex << code;
    expectCosts(static_cast<const loudertrans&>(*back), text, expected);
  }
}

TEST(LoudArpa, ACallersTableWhoseIdsAreNotInByteOrderGivesTheSameModel) {
  const std::string arpa = dataPath("arpa/small-o3.arpa");
  const RcPtr<loudertrans> plain = zarn_loud_from_arpa(arpa.c_str(), nullptr, 16, nullptr);
  ASSERT_TRUE(plain);
  RcPtr<zarn_symtab> table = zarn_symtab_new(0);
  std::vector<std::string> words;
  zarn_input_symbols(*plain)->forEach([&](uint32_t, const char* word) {
    words.push_back(word);
    return false;
  });
  for (auto word = words.rbegin(); word != words.rend(); ++word) table->add(*word);
  const RcPtr<loudertrans> reordered = zarn_loud_from_arpa(arpa.c_str(), table.get(), 16, nullptr);
  ASSERT_TRUE(reordered);
  EXPECT_EQ(zarn_input_symbols(*reordered), table.get());
  EXPECT_THAT(bitsOf(reordered->model().contextVector(), reordered->model().contextLength()),
              ElementsAreArray(bitsOf(plain->model().contextVector(), plain->model().contextLength())));
  const auto expected = queryCosts(dataPath("query/small-o3-trie.query.txt"));
  expectCosts(*reordered, test::readFile(dataPath("text/heldout.txt")), expected);
}

TEST(LoudArpa, EverySentenceCostsWhatThePocketsphinxToolsGive) {
  const std::string binary = "/usr/share/pocketsphinx/test/data/turtle.lm.bin";
  const test::TempDir dir;
  const std::string arpa = dir / "turtle.arpa";
  ASSERT_EQ(test::runCommand("sphinx_lm_convert -i " + binary + " -o " + arpa + " -ofmt arpa").exitCode, 0);
  zarn_lm_error error;
  const RcPtr<loudertrans> t = zarn_loud_from_arpa(arpa.c_str(), nullptr, 20, &error);
  ASSERT_TRUE(t) << error.text.c_str();

  // Sentences of the model's own words.
  std::vector<std::string> vocabulary;
  zarn_input_symbols(*t)->forEach([&](uint32_t, const char* word) {
    if (word[0] != '<' && std::string_view(word) != "ε" && std::string_view(word) != "εL") vocabulary.push_back(word);
    return false;
  });
  std::mt19937 random(12);
  for (int sentence = 0; sentence < 12; ++sentence) {
    std::vector<std::string> words;
    std::string line;
    for (uint32_t i = 0, length = 1 + random() % 6; i < length; ++i) {
      words.push_back(vocabulary[random() % vocabulary.size()]);
      line += " " + words.back();
    }
    const test::CommandResult eval =
        test::runCommand("sphinx_lm_eval -lm " + arpa + " -text '<s>" + line + " </s>' 2>&1 | grep 'lm score:'");
    ASSERT_EQ(eval.exitCode, 0) << line;
    // Scores are logarithms to the base 1.0001.
    const double theirs = -std::stod(eval.out.substr(eval.out.find(':') + 1)) * std::log10(1.0001);
    double ours = 0;
    double tolerance = 0;
    for (const Term& term : walkSentence(*t, words)) {
      ours += term.cost;
      tolerance += term.weights * halfStep(*t) + 1e-4;  // Their sums are of whole units of 1e-4 in base e.
    }
    EXPECT_NEAR(ours, theirs, tolerance) << line;
  }
}

TEST(LoudArpa, EveryDamageOfATextGivesACodeOrAWalkableTransducer) {
  test::forEveryDamage(kExample, [](ByteStream& stream) {
    zarn_lm_error error;
    const RcPtr<loudertrans> t = fromText(test::readAll(stream), 8, &error);
    if (!t) {
      EXPECT_NE(error.code, 0U);
      return;
    }
    zarn_visit_arcs(*t, [](const zarn_trans& u, uint32_t arc, uint32_t, uint32_t) { zarn_arc_weight(u, arc); });
  });
}

}  // namespace
}  // namespace vrn
