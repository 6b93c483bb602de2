/*
 * Parses word lists with small grammars and checks the text, score and word positions of each
 * candidate. parse runs the public entry point and copies the result into a Parsed. A score is
 * 10^-cost times the sum of the depths at which tokens count, so expected scores can be worked out
 * by hand or, for wildGrammar, by wildCandidates. Further tests hold the walk over the paths to
 * bounds on memory and steps, and check that a failed parse gives a code and leaves the caller's
 * result as it was.
 */
#include "zarn/networks/nlu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "arc_lines.h"
#include "support/counting_heap.h"
#include "zarn/base/symbol_table.h"
#include "zarn/classes/classtrans.h"
#include "zarn/compose/compose.h"

namespace vrn::test {
namespace {

// On an input this label reads no word, and on an output it adds nothing to the text.
const std::string eps = "\xCE\xB5";

// The three lists run in parallel: index i in each belongs to the same candidate, best score
// first.
struct Parsed {
  std::vector<std::string> texts;
  std::vector<double> scores;
  std::vector<std::vector<int64_t>> positions;
};

// Copies everything out, because the result is released on return. The words are only views, so
// their characters must live until the call ends. Failures are reported with EXPECT, since ASSERT
// cannot be used in a function that returns a value, and a missing result gives an empty Parsed.
Parsed parse(zarn_trans& nlu, std::vector<std::string_view> words, uint64_t capacity = 10) {
  RcPtr<zarn_nlu_result> result;
  EXPECT_EQ(zarn_nlu_parse(words, nlu, capacity, result), kZarnOk);
  Parsed parsed;
  if (!result) return parsed;
  EXPECT_LE(result->candidates().size(), capacity);
  for (const zarn_nlu_candidate& c : result->candidates()) {
    parsed.texts.emplace_back(c.text);
    parsed.scores.push_back(c.score);
    parsed.positions.emplace_back(c.positions.begin(), c.positions.end());
  }
  return parsed;
}

TEST(Nlu, SentenceMarksMayBeSkippedAndPausesAreDropped) {
  const RcPtr<dynatrans> nlu = machineOf({{0, 1, "play", "play"}, {1, 2, "music", "music"}}, {2});
  const Parsed parsed = parse(*nlu, {"<s>", "play", "<wp>", "music", "</s>"});
  ASSERT_EQ(parsed.texts, std::vector<std::string>{"play music"});
  // Positions count in the list as it was passed in. Skipped marks and dropped pauses keep their
  // places, so play is 1 and music is 3. Two words at depth 1 and no cost give the score 2.
  EXPECT_EQ(parsed.positions[0], (std::vector<int64_t>{1, 3}));
  EXPECT_DOUBLE_EQ(parsed.scores[0], 2);
}

TEST(Nlu, AWordThatIsADotIsMatchedEscaped) {
  // A plain "." in a grammar matches whatever word comes, so a grammar that means the dot itself
  // writes it with a backslash.
  const RcPtr<dynatrans> nlu = machineOf({{0, 1, "\\.", "dot"}}, {1});
  EXPECT_EQ(parse(*nlu, {"."}).texts, std::vector<std::string>{"dot"});
}

TEST(Nlu, WordsInsideASlotCountByTheirDepth) {
  const RcPtr<dynatrans> nlu =
      machineOf({{0, 1, eps.c_str(), "{ city"}, {1, 2, ".", "."}, {2, 3, ".", "."}, {3, 4, eps.c_str(), "}"}}, {4});
  const Parsed parsed = parse(*nlu, {"new", "york"});
  ASSERT_EQ(parsed.texts, std::vector<std::string>{"{ city new york }"});
  // The opening tag counts 1, both words count 2 inside the slot, and the closing tag counts 2: 1
  // + 2 + 2 + 2 = 7. Tags read no word, so their position is -1.
  EXPECT_DOUBLE_EQ(parsed.scores[0], 7);
  EXPECT_EQ(parsed.positions[0], (std::vector<int64_t>{-1, 0, 1, -1}));

  // Outputs that are empty still count the words they consume.
  const RcPtr<dynatrans> silent = machineOf({{0, 1, ".", eps.c_str(), 0.5}, {1, 2, ".", eps.c_str()}}, {2});
  const Parsed quiet = parse(*silent, {"a", "b"});
  ASSERT_EQ(quiet.texts, std::vector<std::string>{""});
  // Two words at depth 1 give 2, and the cost of 0.5 scales that to about 0.632.
  EXPECT_NEAR(quiet.scores[0], std::pow(10.0, -0.5) * 2, 1e-6);
}

TEST(Nlu, TheBestCandidatesAreKeptInOrderAndEqualOnesOnce) {
  // Three paths apart by the tag they insert, each one word deep, so that the score is 10^-cost.
  const RcPtr<dynatrans> nlu = machineOf({{0, 1, eps.c_str(), "@a@", static_cast<float>(-std::log10(0.5))},
                                          {0, 1, eps.c_str(), "@b@", static_cast<float>(-std::log10(0.9))},
                                          {0, 1, eps.c_str(), "@c@", static_cast<float>(-std::log10(0.7))},
                                          {1, 2, ".", "."}},
                                         {2});
  // With room for two, the path that scores 0.5 has to go, although its arc comes first in the
  // grammar.
  const Parsed best = parse(*nlu, {"x"}, 2);
  ASSERT_EQ(best.texts, (std::vector<std::string>{"@b@ x", "@c@ x"}));
  EXPECT_NEAR(best.scores[0], 0.9, 1e-3);  // Minimizing keeps weights to four decimals.
  EXPECT_NEAR(best.scores[1], 0.7, 1e-3);

  // Inserting by hand shows how ties are settled: a later candidate of equal score goes in front,
  // so b comes before a. The second a is dropped as a duplicate, c fills the third place, and d is
  // below everything in a full result.
  zarn_nlu_result result(3);
  const auto candidate = [](const char* text, double score) {
    zarn_nlu_candidate c;
    c.tokens.emplace_back(text);
    c.text = text;
    c.positions.push_back(0);
    c.score = score;
    return c;
  };
  result.insert(candidate("a", 1));
  result.insert(candidate("b", 1));
  result.insert(candidate("a", 1));  // the same text and score again
  result.insert(candidate("c", 0.5));
  result.insert(candidate("d", 0.25));  // last in a full result
  std::vector<std::string> texts;
  for (const auto& c : result.candidates()) texts.emplace_back(c.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"b", "a", "c"}));
}

TEST(Nlu, ParsingLeavesTheGrammarsTablesAsTheyWere) {
  const RcPtr<dynatrans> nlu =
      machineOf({{0, 1, ".", "{_city paris"}, {1, 2, "x", "x"}, {0, 2, eps.c_str(), "@tag@"}, {2, 2, ".", "."}}, {2});
  // Some of the words below are in neither table. Counting the symbols before and after shows that
  // the parse does not add them to a grammar that later parses share.
  const uint64_t inputs = nlu->inputSymbols()->count();
  const uint64_t outputs = nlu->outputSymbols()->count();
  const Parsed parsed = parse(*nlu, {"unknown", "x", "words", "."});
  EXPECT_EQ(nlu->inputSymbols()->count(), inputs);
  EXPECT_EQ(nlu->outputSymbols()->count(), outputs);
  ASSERT_FALSE(parsed.texts.empty());
  EXPECT_EQ(parsed.texts[0], "{_city paris x words .");
  // The tag opener of the other form is a token of its own, and the slot is not taken for a word.
  EXPECT_EQ(parsed.positions[0], (std::vector<int64_t>{0, 0, 1, 2, 3}));
}

TEST(Nlu, AStoredGrammarWhoseTablesHaveNoIndexIsReadAsWell) {
  // Tables as a stored record gives them: texts that the table does not own, and no index to look them up in.
  static constexpr const char* kTexts[] = {"\xCE\xB5", "\xCE\xB5L", "play", ".", "{ song", "}"};
  // Ids follow the order of appending, so the arcs below name texts by their index in kTexts: 2 is
  // play, 3 the wildcard, 4 and 5 the slot's tags. The texts are static because the table keeps
  // only borrowed pointers to them.
  const RcPtr<zarn_symtab> table = makeRc<zarn_symtab>(zarn_symtab::Empty{});
  for (const char* text : kTexts) table->appendBorrowed(text);
  const RcPtr<dynatrans> nlu = zarn_dynatrans_new(table.get(), table.get());
  nlu->addArcIds(0, 1, 2, 2, 0);
  nlu->addArcIds(1, 2, 0, 4, 0);
  nlu->addArcIds(2, 3, 3, 3, 0);
  nlu->addArcIds(3, 4, 0, 5, 0);
  nlu->addFinal(4);
  const Parsed parsed = parse(*nlu, {"play", "jazz"});
  EXPECT_EQ(parsed.texts, std::vector<std::string>{"play { song jazz }"});
  // The parse must manage without an index and must not build one in the grammar's own table.
  EXPECT_FALSE(table->hasIndex());
}

TEST(Nlu, ATransducerWithoutTablesIsRefused) {
  // A class transducer has tables only once it has a main network.
  const RcPtr<classtrans2> unset = zarn_classtrans2_new();
  RcPtr<zarn_nlu_result> result;
  const std::vector<std::string_view> words = {"<s>", "play", "</s>"};
  EXPECT_EQ(zarnKindOf(zarn_nlu_parse(words, *unset, 4, result)), zarnCode(ZarnKind::BadParameters));
  EXPECT_FALSE(result);
}

TEST(Nlu, ACompositionThatSucceedsWithoutATransducerIsRefused) {
  // The callback is shared by the whole program. Putting it back in a destructor also covers the
  // early return of a failed ASSERT, after which later tests would otherwise compose with the
  // stub.
  struct Restore {
    ~Restore() { zarn_set_compose_callback(composeDispatch); }
  } restore;
  zarn_set_compose_callback([](zarn_trans&, zarn_trans&, TransPtr& out, int, int) {
    out = nullptr;
    return ZarnStatus();
  });
  const RcPtr<dynatrans> nlu = machineOf({{0, 1, "play", "play"}}, {1});
  const std::vector<std::string_view> words = {"play"};
  const ZarnOr<RcPtr<zarn_nlu_result>> parsed = parseNlu(words, *nlu, 4);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(zarnCode(parsed), zarnCode(ZarnKind::NullTarget, ZarnComponent::Comptrans));
  // The holder starts with a result of its own, to show that a failure does not replace or clear
  // it.
  RcPtr<zarn_nlu_result> result = makeRc<zarn_nlu_result>(1);
  const zarn_nlu_result* before = result.get();
  EXPECT_EQ(zarn_nlu_parse(words, *nlu, 4, result), zarnCode(ZarnKind::NullTarget, ZarnComponent::Comptrans));
  EXPECT_EQ(result.get(), before);
}

// A grammar of n wildcard words, each of which may also be dropped or come after an optional tag: 3^n paths.
RcPtr<dynatrans> wildGrammar(uint32_t n) {
  RcPtr<dynatrans> t = zarn_dynatrans_new();
  for (uint32_t i = 0; i < n; ++i) {
    zarn_add_arc(*t, 2 * i, 2 * i + 2, ".", ".", 0.25F * static_cast<float>(i % 3));
    zarn_add_arc(*t, 2 * i, 2 * i + 2, ".", eps.c_str(), 0.5F);
    zarn_add_arc(*t, 2 * i, 2 * i + 1, eps.c_str(), "{ x", 0);
    zarn_add_arc(*t, 2 * i + 1, 2 * i + 2, ".", ".", 0.125F);
  }
  zarn_add_final(*t, 2 * n);
  return t;
}

// Any word may stand inside a slot, and slots may follow one another, empty ones too.
RcPtr<dynatrans> slotLoopGrammar() {
  RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 0, ".", ".", 0.25F);
  zarn_add_arc(*t, 0, 1, eps.c_str(), "{ x", 0);
  zarn_add_arc(*t, 1, 1, ".", ".", 0.125F);
  zarn_add_arc(*t, 1, 0, eps.c_str(), "}", 0);
  zarn_add_final(*t, 0);
  return t;
}

TEST(Nlu, ManyPathsKeepTheirBestInBoundedMemory) {
  const std::vector<std::string_view> words(8, "w");
  const RcPtr<dynatrans> grammar = wildGrammar(8);
  // There are 3^8 = 6561 paths, so a capacity of 100000 leaves nothing out. The best five of that
  // list are the reference for the small capacity, where the walk may cut paths early. Checking
  // from the back for rising order means that the scores fall from the front.
  const Parsed all = parse(*grammar, words, 100000);
  const Parsed best = parse(*grammar, words, 5);
  ASSERT_EQ(best.scores.size(), 5U);
  EXPECT_TRUE(std::is_sorted(all.scores.rbegin(), all.scores.rend()));
  EXPECT_EQ(best.scores, std::vector<double>(all.scores.begin(), all.scores.begin() + 5));

  // Where slots repeat, empty ones too, the walk weighs paths that come back to where they were.
  const std::vector<std::string_view> three(3, "w");
  const Parsed allLoops = parse(*slotLoopGrammar(), three, 100000);
  const Parsed bestLoops = parse(*slotLoopGrammar(), three, 5);
  ASSERT_GT(allLoops.scores.size(), 5U);
  ASSERT_EQ(bestLoops.scores.size(), 5U);
  EXPECT_TRUE(std::is_sorted(allLoops.scores.rbegin(), allLoops.scores.rend()));
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(bestLoops.scores[i], allLoops.scores[i], 1e-9 * allLoops.scores[i]) << i;

  // The walk holds the steps of one path and their siblings, not every path: 3^n paths of n steps.
  size_t peaks[2];
  // From 6 to 11 steps the paths grow from 729 to 177147, but the steps of one path grow by only
  // 11/6, about 1.83. The limit of twice the peak thus passes a walk that holds one path and fails
  // one that stores them all.
  for (const uint32_t n : {6U, 11U}) {
    const RcPtr<dynatrans> fan = zarn_dynatrans_new();
    for (uint32_t i = 0; i < n; ++i) {
      for (const char* word : {"a", "b", "c"}) {
        zarn_add_arc(*fan, i, i + 1, (std::to_string(i) + " " + word).c_str(), word,
                     0.125F * static_cast<float>(i % 2));
      }
    }
    zarn_add_final(*fan, n);
    // Set up after the grammar is built, so that the measure is about the walk.
    const CountingHeap heap;
    {
      zarn_nlu_result result(3);
      EXPECT_TRUE(zarn_nlu_paths(*fan, result).ok());
      EXPECT_EQ(result.candidates().size(), 3U);
    }
    peaks[n == 11] = heap.peakBytes();
  }
  EXPECT_LT(peaks[1], 2 * peaks[0]) << peaks[0] << " " << peaks[1];
}

// The candidates of wildGrammar(n) for the words w0 ... by brute force: every word read as itself, dropped, or after
// the tag, scored as a candidate is.
Parsed wildCandidates(uint32_t n, uint64_t capacity) {
  struct Choice {
    std::string text;
    std::vector<int64_t> positions;
    double score;
  };
  std::vector<Choice> all;
  // One digit per word: 0 keeps it, 1 drops it, 2 puts the tag before it.
  std::vector<int> options(n, 0);
  while (true) {
    std::vector<std::string> tokens;
    Choice choice;
    double cost = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const std::string word = "w" + std::to_string(i);
      if (options[i] == 2) {
        tokens.emplace_back("{ x");
        choice.positions.push_back(-1);
      }
      // A dropped word leaves an empty token. It adds nothing to the text but still has a position
      // and still counts towards the score.
      tokens.push_back(options[i] == 1 ? "" : word);
      choice.positions.push_back(i);
      cost += options[i] == 0 ? 0.25 * (i % 3) : options[i] == 1 ? 0.5 : 0.125;
    }
    // With w0 tagged and w1 kept, the tokens "{ x", w0 and w1 count 1 + 2 + 2 = 5. The cost is
    // 0.125 + 0.25 = 0.375, so the score is about 2.11.
    int64_t depth = 1;
    int64_t sum = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
      sum += depth;  // every token here is a word or an opening tag
      if (tokens[i] == "{ x") ++depth;
      if (tokens[i].empty()) continue;
      if (!choice.text.empty()) choice.text += ' ';
      choice.text += tokens[i];
    }
    choice.score = std::pow(10.0, -cost) * static_cast<double>(sum);
    all.push_back(choice);
    // Counts up in base 3 with the first digit lowest: 2, 2, 0 becomes 0, 0, 1. When every digit
    // wraps, all choices have been made.
    uint32_t at = 0;
    while (at < n && ++options[at] == 3) options[at++] = 0;
    if (at == n) break;
  }
  std::stable_sort(all.begin(), all.end(), [](const Choice& x, const Choice& y) { return x.score > y.score; });
  // If the last kept score were tied with the next, the parse could rightly keep another candidate
  // than this list does, and the comparison would mean nothing.
  EXPECT_GT(all[capacity - 1].score, all[capacity].score * (1 + 1e-6)) << "the last kept score is tied";
  Parsed best;
  for (uint64_t i = 0; i < capacity; ++i) {
    best.texts.push_back(all[i].text);
    best.positions.push_back(all[i].positions);
    best.scores.push_back(all[i].score);
  }
  return best;
}

// The words differ from each other, so a wildcard that gives back the wrong one shows up. Callers
// pass views of these strings and must keep the vector until the parse is done.
std::vector<std::string> wordsW(uint32_t n) {
  std::vector<std::string> words;
  for (uint32_t i = 0; i < n; ++i) words.push_back("w" + std::to_string(i));
  return words;
}

TEST(Nlu, WildcardsKeepTheWordsTheyMatchedAndTheirPositions) {
  for (const uint32_t n : {3U, 5U, 8U}) {
    SCOPED_TRACE(n);
    const std::vector<std::string> words = wordsW(n);
    const RcPtr<dynatrans> grammar = wildGrammar(n);
    const Parsed parsed = parse(*grammar, {words.begin(), words.end()}, 7);
    const Parsed expected = wildCandidates(n, 7);
    // Candidates of equal score may come in either order.
    const auto byText = [](const Parsed& p) {
      std::map<std::string, std::pair<std::vector<int64_t>, double>> texts;
      for (size_t i = 0; i < p.texts.size(); ++i) texts[p.texts[i]] = {p.positions[i], p.scores[i]};
      return texts;
    };
    const auto got = byText(parsed);
    const auto want = byText(expected);
    ASSERT_EQ(got.size(), want.size());
    // Both maps run in order of text and have the same size, so the two iterators stay in step.
    for (auto g = got.begin(), w = want.begin(); g != got.end(); ++g, ++w) {
      EXPECT_EQ(g->first, w->first);
      EXPECT_EQ(g->second.first, w->second.first) << g->first;
      EXPECT_NEAR(g->second.second, w->second.second, 1e-3) << g->first;
    }
    EXPECT_TRUE(std::is_sorted(parsed.scores.rbegin(), parsed.scores.rend()));
  }
}

TEST(Nlu, LongWordListsAreParsedInMemoryThatGrowsWithThem) {
  for (const bool loop : {false, true}) {
    SCOPED_TRACE(loop);
    size_t peaks[2];
    // Twenty words already have 3^20 paths, about 3.5 billion, so neither listing them nor storing
    // them would finish. Doubling the words may at most quadruple the peak.
    for (const uint32_t n : {20U, 40U}) {
      const std::vector<std::string> words = wordsW(n);
      const RcPtr<dynatrans> grammar = loop ? slotLoopGrammar() : wildGrammar(n);
      const CountingHeap heap;
      const Parsed parsed = parse(*grammar, {words.begin(), words.end()}, 10);
      ASSERT_EQ(parsed.texts.size(), 10U);
      EXPECT_TRUE(std::is_sorted(parsed.scores.rbegin(), parsed.scores.rend()));
      for (const std::vector<int64_t>& positions : parsed.positions) {
        // Each word has one entry that is not -1, dropped words included, so the count equals n.
        EXPECT_EQ(std::count_if(positions.begin(), positions.end(), [](int64_t p) { return p >= 0; }), n);
      }
      peaks[n == 40] = heap.peakBytes();
    }
    EXPECT_LT(peaks[1], 4 * peaks[0]) << peaks[0] << " " << peaks[1];
  }
}

TEST(Nlu, AWalkThatWouldGrowWithoutEndFailsWithACode) {
  // 3^12 paths of equal cost, more of which a result this large would keep than the walk may take steps.
  const RcPtr<dynatrans> fan = zarn_dynatrans_new();
  for (uint32_t i = 0; i < 12; ++i) {
    for (const char* word : {"a", "b", "c"})
      zarn_add_arc(*fan, i, i + 1, (std::to_string(i) + " " + word).c_str(), word, 0);
  }
  zarn_add_final(*fan, 12);
  // All 3^12 = 531441 paths score the same and have different texts, so none can be passed over as
  // worse or as a duplicate. The limit of 100 steps runs out long before the 1000 places are
  // filled.
  zarn_nlu_result result(1000);
  const ZarnStatus walked = zarn_nlu_paths(*fan, result, 100);
  EXPECT_EQ(zarnCode(walked), zarnCode(ZarnKind::OutOfMemory));
  // What was found before the limit stays in the result, so the status alone tells that the walk
  // was cut short.
  EXPECT_FALSE(result.candidates().empty());
}

}  // namespace
}  // namespace vrn::test
