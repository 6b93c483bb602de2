/*
 * Turns short lexicon texts into transducers and compares them with the arcs or word chains
 * expected by hand. build gives the plain form, without a closure or minimizing, and chainsOf
 * reads it back as text, relying on words that leave state 0 and end in state 1. Where the form
 * itself changes, as with minimizing and closure, whole paths are compared instead, since chainsOf
 * fits only the plain layout. The last test covers the lists of distinct labels and the machine
 * that collapses repeated labels.
 */
#include "zarn/networks/lexicon.h"

#include <gtest/gtest.h>

#include <set>

#include "arc_lines.h"
#include "support/acoustic_names.h"
#include "support/paths.h"
#include "support/trans_paths.h"
#include "zarn/networks/label_lists.h"

namespace vrn::test {
namespace {

using Lines = std::vector<std::string>;
// Kept as a string of its own because a hex digit written right behind the escape would be read as
// part of it.
const std::string eps = "\xCE\xB5";

// Each word chain of L as "word: phones", found by following the arcs from the start that emit a word.
std::multiset<std::string> chainsOf(const zarn_trans& l) {
  std::multiset<std::string> chains;
  // The arcs out of state 0 also hold the <s> arc and the !0 loop, which belong to no word and are
  // passed over. In the plain form the word is on the first arc of its chain and the later arcs
  // write nothing.
  for (const uint32_t arc : zarn_arcs_out(l, 0)) {
    const std::string word = zarn_arc_olabel_text(l, arc);
    if (word == "<s>" || word == "!0") continue;
    std::string chain = word + ":";
    uint32_t at = arc;
    while (true) {
      chain += std::string(" ") + zarn_arc_ilabel_text(l, at);
      const uint32_t next = zarn_arc_next_state(l, at);
      if (next == 1) break;
      // Only the first arc out of an inner state is followed, so this needs chains that neither
      // branch nor share states. A minimized or closed lexicon would lose chains here.
      ArcIter walk = zarn_arcs_out(l, next);
      at = walk.value();
    }
    chains.insert(chain);
  }
  return chains;
}

uint64_t build(const std::string& text, TransPtr& l, const zarn_phone_map* map = nullptr) {
  return zarn_lexicon_from_text(text, l, nullptr, nullptr, map, 0, false);
}

TEST(Lexicon, HasTheFixedStatesAndAChainPerWord) {
  TransPtr l;
  // The result is the largest number of words that share one pronunciation: read and reed share "r
  // iy d", so it is 2, and they end in #0 and #1 to stay apart. States 0 to 5 are there whatever
  // the words are. The words take new states from 6 on, three for each three-phone word.
  EXPECT_EQ(build("read r iy d\nreed r iy d\n", l), 2U);
  EXPECT_EQ(arcLines(*l), (Lines{"0>1 #0:<s>", "0>6 r:read", "0>9 r:reed", "0>0 *0:!0", "1>2 .:" + eps, "6>7 iy:" + eps,
                                 "9>10 iy:" + eps, "2>3 .:" + eps, "7>8 d:" + eps, "10>11 d:" + eps,
                                 "3>0 " + eps + ":" + eps, "3>4 .pau:<wp>", "8>1 #0:" + eps, "11>1 #1:" + eps,
                                 "4>5 #3:" + eps, "5>0 " + eps + ":" + eps, "5>0 " + eps + ":" + eps, "F 1", "F 5"}));
}

TEST(Lexicon, LinesGiveChainsAndHomophonesTheirNumbers) {
  struct Case {
    std::string text;
    uint64_t largest;
    std::multiset<std::string> chains;
  };
  // A word and a pronunciation far longer than usual, to show that neither is cut. The
  // pronunciation ends in a space, so the expected chain can add #0 directly.
  const std::string longWord(3000, 'w');
  std::string longPronunciation;
  for (int i = 0; i < 700; ++i) longPronunciation += "ph ";
  // The second text shows that "(2)" is taken off the word and that a repeated line adds no second
  // chain. The third gives nothing at all: a line starting with #, a word without phones and blank
  // lines are skipped. The fifth mixes tabs, runs of spaces and carriage returns, and its last
  // line has no newline.
  const Case kCases[] = {
      {"read r iy d\nred r eh d\nreed r iy d\n", 2, {"read: r iy d #0", "red: r eh d #0", "reed: r iy d #1"}},
      {"read r iy d\nread(2) r eh d\nread r iy d\n", 1, {"read: r iy d #0", "read: r eh d #0"}},
      {"#read r iy d\nlonely\n\n   \n", 0, {}},
      {"", 0, {}},
      {"  word\t a   b \r\nnext\tc\r", 1, {"word: a b #0", "next: c #0"}},
      {longWord + " " + longPronunciation, 1, {longWord + ": " + longPronunciation + "#0"}},
  };
  for (const Case& c : kCases) {
    TransPtr l;
    const std::string text = c.text;
    EXPECT_EQ(build(text, l), c.largest) << c.text.substr(0, 40);
    EXPECT_EQ(text, c.text);  // Only read.
    EXPECT_EQ(chainsOf(*l), c.chains) << c.text.substr(0, 40);
  }
}

TEST(Lexicon, APhoneMapPutsTheCategorysPhoneInItsPlace) {
  const RecordPtr<Names> names = makeUnitNames({{"aa"}, {"k"}}, {{"V", 1}, {"C", 2}});
  names->temps[1].maxDur = 0;  // A category without a duration range is not used.
  const Owned<zarn_phone_map> map = zarn_am_phone_map(*names);
  EXPECT_EQ(map->find("V"), "aa");
  EXPECT_FALSE(map->find("C"));
  TransPtr l;
  build("cat k V C\n", l, map.get());
  // Only V is replaced. C stays as written because the map has no entry for it, and k because it
  // is a phone already.
  EXPECT_EQ(chainsOf(*l), (std::multiset<std::string>{"cat: k aa C #0"}));
}

TEST(Lexicon, MinimizingKeepsThePathsAndAClosureReadsWordAfterWord) {
  const std::string text = "read r iy d\nred r eh d\nreed r iy d\n";
  TransPtr plain;
  TransPtr minimized;
  zarn_lexicon_from_text(text, plain, nullptr, nullptr, nullptr, 0, false);
  zarn_lexicon_from_text(text, minimized, nullptr, nullptr, nullptr, 0, true);
  const PathOptions options{.maxWords = 5};
  // Minimizing may renumber and merge states, so the paths are compared and not the arcs.
  EXPECT_TRUE(samePaths(listPaths(*plain, options), listPaths(*minimized, options)));

  TransPtr closed;
  EXPECT_EQ(zarn_lexicon_from_text(text, closed, nullptr, nullptr, nullptr, 4, false), 2U);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->kind(), TransKind::Nano);
  const PathList paths = listPaths(*closed, {.maxWords = 8});
  // The eight input labels are two words of four, read one after the other. The closing #1 belongs
  // to reed, so the same labels must not also give read.
  EXPECT_TRUE(paths.contains({"r eh d #0 r iy d #1", "red reed"}));
  EXPECT_FALSE(paths.contains({"r eh d #0 r iy d #1", "red read"}));
}

TEST(Lexicon, AFileThatCannotBeReadGivesNoLexicon) {
  TransPtr l;
  // The code for an unreadable file differs from 0, which is what a text without words gives, and
  // the holder stays null.
  EXPECT_EQ(zarn_lexicon_from_file("/nonexistent/lexicon.txt", l, nullptr, nullptr), kLexiconUnreadable);
  EXPECT_FALSE(l);
  const TempDir dir;
  writeFile(dir / "lex.txt", "go g ow\n");
  EXPECT_EQ(zarn_lexicon_from_file((dir / "lex.txt").c_str(), l, nullptr, nullptr), 1U);
  EXPECT_EQ(chainsOf(*l), (std::multiset<std::string>{"go: g ow #0"}));
}

TEST(LabelLists, ListDistinctLabelsInWalkOrderAndCollapseRepeats) {
  // Two arcs carry b:x, yet each list names b and x once. The order is that of the first arc met,
  // so b comes before a.
  const RcPtr<dynatrans> t = machineOf({{0, 1, "b", "x"}, {1, 2, "a", "y"}, {1, 2, "b", "x"}, {2, 0, "a", "z"}}, {2});
  EXPECT_EQ(zarn_input_label_list(*t), (Vector<String>{"b", "a"}));
  EXPECT_EQ(zarn_output_label_list(*t), (Vector<String>{"x", "y", "z"}));

  const RcPtr<dynatrans> collapse = zarn_repeat_collapse(*t);
  const PathList paths = listPaths(*collapse, {.maxWords = 3});
  // The machine itself cannot read "a a b", as its start state has only a b arc. The collapse is
  // therefore built from its labels alone and takes them in other orders too.
  EXPECT_TRUE(paths.contains({"a a b", "a b"}));
  EXPECT_TRUE(paths.contains({"b a b", "b a b"}));
  // Finding the right pair is not enough: "a a b" must have no second output, such as one that
  // keeps both a's.
  for (const auto& [pair, cost] : paths) {
    if (pair.first == "a a b") {
      EXPECT_EQ(pair.second, "a b");
    }
  }
}

}  // namespace
}  // namespace vrn::test
