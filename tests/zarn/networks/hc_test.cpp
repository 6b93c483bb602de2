/*
 * Checks the search networks from the acoustic units up to the words. The tests make phone names,
 * a word grammar and its lexicon, build the HC transducer that reads unit numbers and writes
 * phones, and compose it with the lexicon and grammar. outputsFor then reads a unit sequence
 * through the result and collects the words that come out. Smaller tests look at the pieces: the
 * loop of a single phone, auxiliary symbols, the context transducer, the splitting of triphone
 * labels and the lookup of units. Building must leave the symbol tables it is given unchanged,
 * because the composition relies on their ids.
 */
#include "zarn/networks/hmm.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "arc_lines.h"
#include "support/acoustic_names.h"
#include "support/console_capture.h"
#include "zarn/base/symbol_table.h"
#include "zarn/compose/compose.h"
#include "zarn/networks/context.h"
#include "zarn/networks/lexicon.h"
#include "zarn/networks/phone_units.h"

namespace vrn::test {
namespace {

using Lines = std::vector<std::string>;
// Used as a prefix, so marked symbols such as "εh4" or "ε#3" count as empty as well.
const std::string eps = "\xCE\xB5";

// The output strings of every path whose inputs, those that begin with "ε" left out, are `units`. Outputs that
// begin with "ε" are no words.
std::set<std::string> outputsFor(const zarn_trans& t, const std::vector<std::string>& units) {
  std::set<std::string> found;
  // An item is a state, the number of units read and the words so far. All three belong to the
  // key: reaching the same state with other words is a different result and must be followed too.
  std::set<std::tuple<uint32_t, size_t, std::string>> seen;
  std::vector<std::tuple<uint32_t, size_t, std::string>> work;
  for (const uint32_t s : zarn_start_states(t)) work.emplace_back(s, 0, "");
  while (!work.empty()) {
    // Taken as a copy, since the item is popped and the pushes below may move the vector's storage
    // while its parts are still in use.
    const auto item = work.back();
    work.pop_back();
    if (!seen.insert(item).second) continue;
    const auto& [state, at, words] = item;
    for (const uint32_t arc : zarn_arcs_out(t, state)) {
      const std::string input = zarn_arc_ilabel_text(t, arc);
      const std::string output = zarn_arc_olabel_text(t, arc);
      const bool reads = !input.starts_with(eps);
      // The length is tested first, so units[at] is never read past the end once all units are
      // used up.
      if (reads && (at == units.size() || input != units[at])) continue;
      std::string next = words;
      if (!output.starts_with(eps)) next += (next.empty() ? "" : " ") + output;
      // A loop that reads nothing but writes a word would make ever new items, which the seen set
      // cannot stop. Allowing no more spaces than units bounds it: three units give at most four
      // words.
      if (std::count(next.begin(), next.end(), ' ') > static_cast<long>(units.size())) continue;
      work.emplace_back(zarn_arc_next_state(t, arc), at + (reads ? 1 : 0), next);
    }
    // Reaching a final state is not enough; all units must have been read. The search goes on past
    // such states, so words added by later empty arcs are found as well.
    if (at == units.size() && zarn_is_final(t, state)) found.insert(words);
  }
  return found;
}

// Gives the unit as the decimal text of its state number, the form in which the HC transducer
// writes its input labels.
std::string unitOf(const Names& names, const std::string& state) {
  return std::to_string(namesFindState(names, state).value());
}

struct Graph {
  RcPtr<dynatrans> g;
  TransPtr l;
  TransPtr lg;
};

// A grammar of the words, its lexicon, and their composition.
Graph wordGraph(const std::string& lexicon, std::initializer_list<const char*> words) {
  Graph graph;
  graph.g = zarn_dynatrans_new();
  for (const char* word : words) zarn_add_arc(*graph.g, 0, 1, word, word, 0);
  zarn_add_final(*graph.g, 1);
  // The lexicon uses the grammar's input table for its words, so that the two sides agree on word
  // ids when they are composed on the next line.
  zarn_lexicon_from_text(lexicon, graph.l, nullptr, graph.g->inputSymbols(), nullptr, 0, false);
  EXPECT_EQ(zarn_compose(*graph.l, *graph.g, graph.lg, 0), kZarnOk);
  return graph;
}

TransPtr searchGraph(const zarn_trans& hc, const Graph& graph) {
  TransPtr hclg;
  // Composition takes its operands by non-const reference, hence the cast.
  EXPECT_EQ(zarn_compose(const_cast<zarn_trans&>(hc), *graph.lg, hclg, 0), kZarnOk);
  return hclg;
}

std::vector<std::string> symbolsOf(const zarn_symtab& table) {
  std::vector<std::string> texts;
  table.forEach([&](uint32_t, const char* text) {
    texts.emplace_back(text);
    return false;
  });
  return texts;
}

TEST(HC, ContextFreeUnitsGiveTheWordBackThroughHcLAndG) {
  // "r" has an -L, a middle and an -R unit, "iy" no -L, "d" no -R and "eh" the middle alone. That
  // makes 3 + 2 + 2 = 7 units for "read" and 3 + 1 + 2 = 6 for "red".
  const RecordPtr<Names> names = makeUnitNames({{"r"}, {"iy", false, true}, {"d", true, false}, {"eh", false, false}});
  ASSERT_FALSE(zarn_am_context_dependent(*names));
  const Graph graph = wordGraph("read r iy d\nred r eh d\n", {"read", "red"});
  zarn_symtab& phones = *graph.lg->inputSymbols();
  const std::vector<std::string> before = symbolsOf(phones);

  for (const int32_t skips : {0, 1}) {
    const TransPtr hc = zarn_am_hc_all_symbols(*names, graph.lg.get(), nullptr, &phones, false, false, skips);
    ASSERT_TRUE(hc);
    EXPECT_EQ(hc->outputSymbols(), &phones);
    // The output table is the lexicon's own phone table; a text added while building would change
    // what the composed graph works with.
    EXPECT_EQ(symbolsOf(phones), before);
    const TransPtr hclg = searchGraph(*hc, graph);
    const auto u = [&](const char* state) { return unitOf(*names, state); };
    const std::vector<std::string> read{u("r-L"), u("r"), u("r-R"), u("iy"), u("iy-R"), u("d-L"), u("d")};
    const std::vector<std::string> red{u("r-L"), u("r"), u("r-R"), u("eh"), u("d-L"), u("d")};
    EXPECT_EQ(outputsFor(*hclg, read), (std::set<std::string>{"read"}));
    EXPECT_EQ(outputsFor(*hclg, red), (std::set<std::string>{"red"}));
    // "red" without its "r-L" unit. It is accepted only when a skip is allowed, which lets the
    // loop of "r" start at its second unit.
    const std::vector<std::string> skipped{u("r"), u("r-R"), u("eh"), u("d-L"), u("d")};
    EXPECT_EQ(outputsFor(*hclg, skipped).size(), skips > 0 ? 1U : 0U);
  }
}

TEST(HC, TriphoneTablesGiveTheWordBackAndLeaveThePhoneTableAlone) {
  // A name longer than any fixed buffer a builder might have.
  const std::string longName = "averyveryverylongphonename";
  const std::vector<std::string> phones{"r", "iy", "d", longName};
  const RecordPtr<Names> names = makeTriphoneNames(phones, 3);
  ASSERT_TRUE(zarn_am_context_dependent(*names));
  const Graph graph = wordGraph("read r iy d\nodd " + longName + " d\n", {"read", "odd"});
  zarn_symtab& table = *graph.lg->inputSymbols();
  const std::vector<std::string> before = symbolsOf(table);

  const auto p = static_cast<uint32_t>(names->phoneCount);
  // Puts phone 0, the silence ".pau", on both sides of the word and takes each phone with its two
  // neighbours. {1, 2, 3} becomes 0 1 2 3 0, which gives the triphones 0-1+2, 1-2+3 and 2-3+0 with
  // three units each, nine in all.
  const auto unitsOf = [&](std::initializer_list<uint32_t> word) {
    std::vector<uint32_t> ids{0};
    ids.insert(ids.end(), word);
    ids.push_back(0);
    std::vector<std::string> units;
    for (size_t i = 1; i + 1 < ids.size(); ++i) {
      for (uint32_t s = 0; s < 3; ++s)
        units.push_back(std::to_string(triphoneUnit(p, 3, ids[i], ids[i - 1], ids[i + 1], s)));
    }
    return units;
  };
  uint64_t arcs = 0;
  // Built twice over the same table: if the first build left labels of its own behind, the second
  // would see more symbols and make more arcs.
  for (int build = 0; build < 2; ++build) {
    const TransPtr hc = zarn_am_hc_all_symbols(*names, graph.lg.get(), nullptr, &table, false, false, 0);
    ASSERT_TRUE(hc);
    EXPECT_EQ(hc->outputSymbols(), &table);
    EXPECT_EQ(symbolsOf(table), before);
    if (build == 1) {
      EXPECT_EQ(zarn_num_arcs(*hc), arcs);
    }
    arcs = zarn_num_arcs(*hc);
    const TransPtr hclg = searchGraph(*hc, graph);
    EXPECT_EQ(outputsFor(*hclg, unitsOf({1, 2, 3})), (std::set<std::string>{"read"}));
    EXPECT_EQ(outputsFor(*hclg, unitsOf({4, 3})), (std::set<std::string>{"odd"}));
    // "r d" is no entry of the lexicon, although each of its triphones exists on its own.
    EXPECT_TRUE(outputsFor(*hclg, unitsOf({1, 3})).empty());
  }
}

TEST(HC, SplittingTriphoneLabels) {
  // The text after "+" is the right phone. Of two dashes the last one separates left from centre,
  // as in a-b-c+d, but an ending "1" or "h" stays with the centre, so a-b-1+c is cut at the first.
  // Three dashes are cut at the middle one. A label without "-" and "+" is all centre.
  const std::tuple<const char*, const char*, const char*, const char*> kCases[] = {
      {"a-b-1+c", "a", "b-1", "c"}, {"a-b-c+d", "a-b", "c", "d"},
      {"a-b-h+c", "a", "b-h", "c"}, {"a-b-c-d+e", "a-b", "c-d", "e"},
      {"l-c+r", "l", "c", "r"},     {"x", "", "x", ""},
      {"#3", "", "#3", ""},         {".pau-x+.pau", ".pau", "x", ".pau"},
  };
  for (const auto& [label, left, centre, right] : kCases) {
    const TriphoneParts parts = zarn_split_triphone(label);
    EXPECT_EQ(parts.left, left) << label;
    EXPECT_EQ(parts.centre, centre) << label;
    EXPECT_EQ(parts.right, right) << label;
  }
}

// Phone names that hold "-" are split against the names of the set, whatever the rule of the plain split says.
TEST(HC, PhoneNamesWithADashAreSplitAgainstThePhoneSet) {
  struct Case {
    std::vector<std::string> phones;
    std::string word;  // Its pronunciation is the phones in order.
  };
  for (const Case& c : {Case{{"r", "a-b", "d"}, "rad"}, Case{{"a-1", "h", "r"}, "ahr"}, Case{{"x-y-z", "q"}, "xq"}}) {
    SCOPED_TRACE(c.word);
    const RecordPtr<Names> names = makeTriphoneNames(c.phones, 3);
    std::string pronunciation;
    // Each phone brings its leading space, so the entry reads "rad r a-b d" with the word directly
    // in front.
    for (const std::string& phone : c.phones) pronunciation += " " + phone;
    const Graph graph = wordGraph(c.word + pronunciation + "\n", {c.word.c_str()});
    ConsoleCapture console;
    const TransPtr hc =
        zarn_am_hc_all_symbols(*names, graph.lg.get(), nullptr, graph.lg->inputSymbols(), false, false, 0);
    ASSERT_TRUE(hc);
    // The lexicon's word boundary "." is no phone of the set, and the only one reported.
    for (std::string_view rest = console.out; !rest.empty();) {
      const std::string_view line = rest.substr(0, rest.find('\n'));
      // The last line may lack its newline; the minimum keeps the cut within the text and lets the
      // loop end.
      rest.remove_prefix(std::min(rest.size(), line.size() + 1));
      EXPECT_NE(line.find(" phone '.' in "), std::string_view::npos) << line;
    }
    const auto p = static_cast<uint32_t>(names->phoneCount);
    std::vector<std::string> units;
    for (uint32_t i = 1; i < p; ++i) {
      for (uint32_t s = 0; s < 3; ++s) {
        // The phones of the word are numbered 1 to p - 1, so the left neighbour is i - 1, which is
        // silence for the first. After the last phone the right neighbour is set to 0, silence
        // again.
        units.push_back(std::to_string(triphoneUnit(p, 3, i, i - 1, i + 1 < p ? i + 1 : 0, s)));
      }
    }
    EXPECT_EQ(outputsFor(*searchGraph(*hc, graph), units), (std::set<std::string>{c.word}));
    const PhoneIndex index(*names);
    const std::string label = ".pau-" + c.phones[0] + "+" + c.phones[1];
    const KnownTriphoneSplit split = zarn_split_known_triphone(index, label);
    EXPECT_EQ(split.parts.centre, c.phones[0]);
    // No second way to split the label was found, which is what makes a phone set usable.
    EXPECT_FALSE(split.other);
  }

  // Here "a-b-c+d" is a-b before c, or a before b-c: the set is refused.
  const RecordPtr<Names> ambiguous = makeTriphoneNames({"a", "b", "c", "a-b", "b-c"}, 3);
  const Graph graph = wordGraph("w a b c\nv a-b b-c\n", {"w", "v"});
  ConsoleCapture console;
  // The builder returns no transducer at all rather than picking one reading, and names the label
  // with both its readings on the console.
  EXPECT_FALSE(zarn_am_hc_all_symbols(*ambiguous, graph.lg.get(), nullptr, graph.lg->inputSymbols(), false, false, 0));
  EXPECT_NE(console.out.find("The phone names make the triphone label 'a-b-c+.pau' ambiguous: its left and centre "
                             "phones are 'a' and 'b-c', or 'a-b' and 'c'\n"),
            std::string::npos)
      << console.out;
}

TEST(HC, EachCountOfUnitsMakesItsLoop) {
  struct Case {
    // Up to five unit numbers, with kNoUnit in the places the phone does not use. `added` is the
    // number of new states, or -1 if the combination is refused.
    PhoneUnits units;
    int32_t skips;
    int32_t entryTag;
    int32_t added;
    Lines arcs;
  };
  // The rows show the pattern of the loop: it leaves state 0, writes the phone on the first unit
  // read and "ε" after that, and comes back to 0. One unit needs no new state and three need two.
  // An entry tag adds one more state and a closing arc that reads "εh4". A first and third unit
  // without the middle one is refused and leaves the transducer empty.
  const int32_t n = kNoUnit;
  const Case kCases[] = {
      {{n, 7, n, n, n}, 0, -1, 0, {"0>0 7:X"}},
      {{n, 7, 8, n, n}, 0, -1, 1, {"0>1 7:X", "1>0 8:" + eps}},
      {{6, 7, n, n, n}, 0, -1, 1, {"0>1 6:X", "1>0 7:" + eps}},
      {{6, n, 8, n, n}, 0, -1, -1, {}},
      {{6, 7, 8, n, n}, 0, -1, 2, {"0>1 6:X", "1>2 7:" + eps, "2>0 8:" + eps}},
      {{6, 7, 8, n, n},
       1,
       -1,
       2,
       {"0>1 6:X", "0>2 7:X", "1>2 7:" + eps, "1>0 7:" + eps, "2>0 " + eps + ":" + eps, "2>0 8:" + eps}},
      {{6, 7, 8, n, n}, 0, 4, 3, {"0>1 6:X", "1>2 7:" + eps, "2>3 8:" + eps, "3>0 " + eps + "h4:" + eps}},
      // State k of the five-unit loop is entered by reading unit k - 1, from up to three states back or two ahead.
      {{6, 7, 8, 9, 10},
       0,
       -1,
       6,
       {"0>1 6:X", "1>2 7:" + eps, "1>3 8:" + eps, "1>4 9:" + eps, "2>3 8:" + eps, "2>4 9:" + eps, "2>5 10:" + eps,
        "3>4 9:" + eps, "3>2 7:" + eps, "3>5 10:" + eps, "4>5 10:" + eps, "4>3 8:" + eps, "4>2 7:" + eps,
        "5>6 " + eps + ":" + eps, "6>0 " + eps + ":" + eps + "/0.10986"}},
  };
  for (const Case& c : kCases) {
    const RcPtr<dynatrans> h = zarn_dynatrans_new();
    EXPECT_EQ(zarn_hmm_add_phone(*h, 0, "X", c.units, c.entryTag, false, c.skips), c.added);
    std::vector<std::string> lines = arcLines(*h);
    std::vector<std::string> expected = c.arcs;
    // Sorted on both sides, so the order in which the arcs are made does not matter.
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected) << c.added;
  }

  const RcPtr<dynatrans> h = zarn_dynatrans_new();
  // The second argument is the last state number in use, not the state the loop hangs on. With 10,
  // the six new states are 11 to 16 while the loop still starts and ends at 0. States 0 to 16 make
  // 17, including those between that have no arcs.
  EXPECT_EQ(zarn_hmm_add_phone(*h, 10, "X", {1, 2, 3, 4, 5}, -1, false, 0), 6);
  EXPECT_EQ(zarn_num_arcs(*h), 15U);
  EXPECT_EQ(zarn_num_states(*h), 17U);
  uint32_t weighted = 0;
  zarn_visit_arcs(*h, [&](const zarn_trans& t, uint32_t arc, uint32_t from, uint32_t to) {
    if (zarn_arc_weight(t, arc) != 0) {
      ++weighted;
      EXPECT_EQ(from, 16U);
      EXPECT_EQ(to, 0U);
      EXPECT_FLOAT_EQ(zarn_arc_weight(t, arc), 0.10986F);
    }
  });
  EXPECT_EQ(weighted, 1U);

  const RcPtr<dynatrans> weightedChain = zarn_dynatrans_new();
  // With the weight flag set, each of the three arcs carries the weight, while the five-unit loop
  // above has it on its closing arc alone.
  zarn_hmm_add_phone(*weightedChain, 0, "X", {6, 7, 8, n, n}, -1, true, 0);
  zarn_visit_arcs(*weightedChain, [&](const zarn_trans& t, uint32_t arc, uint32_t, uint32_t) {
    EXPECT_FLOAT_EQ(zarn_arc_weight(t, arc), 0.10986F);
  });
}

TEST(HC, AuxiliarySymbolsLoopOnTheStartReadAsEmpty) {
  const RcPtr<dynatrans> h = zarn_dynatrans_new();
  // State 0 is a start already, so there are two starts and each symbol loops on both. A leading
  // "#" gives way to "ε" on the input side, so "#@12" is read as "ε@12"; "~city" has none and
  // stays as it is on both sides.
  zarn_add_start(*h, 3);
  for (const char* symbol : {"#3", "#@12", "~city"}) zarn_add_aux_loops(*h, symbol);
  EXPECT_EQ(arcLines(*h), (Lines{"0>0 " + eps + "#3:#3", "0>0 " + eps + "@12:#@12", "0>0 ~city:~city",
                                 "3>3 " + eps + "#3:#3", "3>3 " + eps + "@12:#@12", "3>3 ~city:~city"}));
}

TEST(HC, TheContextTransducerOfTwoPhones) {
  const Vector<String> list{String(eps), "a", "b", "#0"};
  const RcPtr<dynatrans> c = zarn_context_transducer(list, nullptr, nullptr);
  ASSERT_TRUE(c);
  EXPECT_EQ(zarn_num_states(*c), 7U);
  // For two phones there are 2 labels with silence on both sides, 4 with silence on the left, 4
  // with it on the right and 8 with phones all round. The last 7 are the "#0" loops, one for each
  // state.
  EXPECT_EQ(zarn_num_arcs(*c), 2U + 4 + 4 + 8 + 7);
  EXPECT_EQ(zarn_final_states(*c).size(), 2U);
  EXPECT_FALSE(zarn_context_transducer({}, nullptr, nullptr));
  const std::set<std::string> ab = outputsFor(*c, {".pau-a+b", "a-b+a", "b-a+.pau"});
  EXPECT_EQ(ab, (std::set<std::string>{"a b a"}));
  // The first label promises "b" as the next phone, so a label with "a" in the centre cannot
  // follow it.
  EXPECT_TRUE(outputsFor(*c, {".pau-a+b", "a-a+.pau"}).empty());
  EXPECT_EQ(outputsFor(*c, {".pau-a+.pau", "#0"}), (std::set<std::string>{"a #0"}));

  const RcPtr<dynatrans> ahead = zarn_context_transducer_lookahead(list);
  EXPECT_EQ(zarn_num_states(*ahead), 4U + 1 + 2 + 2);
  EXPECT_EQ(outputsFor(*ahead, {".pau-a+b", "a-b+a", "b-a+.pau"}), (std::set<std::string>{"a b a"}));
  // This form writes phones ahead of their own labels: "b" comes out before "#0", although
  // "a-b+.pau" is read after it. Auxiliary symbols are read as "*-#0+*", whatever stands around
  // them.
  EXPECT_EQ(outputsFor(*ahead, {".pau-a+b", "*-#0+*", "a-b+.pau"}), (std::set<std::string>{"a b #0"}));
}

TEST(HC, UnitsOutsideTheirTablesOrMissingGiveNoModel) {
  const std::vector<std::string> phones{"a", "b"};
  RecordPtr<Names> names = makeTriphoneNames(phones, 3);
  const PhoneIndex index(*names);
  PhoneUnits units;
  ASSERT_EQ(zarn_am_triphone_units(*names, index, "a", "b", ".pau", units), 0U);
  // Silence is phone 0, a is 1 and b is 2, so this is state 0 of b between a and silence. The
  // phones have three states, which leaves the last two places of the array at kNoUnit.
  EXPECT_EQ(units[0], static_cast<int32_t>(triphoneUnit(3, 3, 2, 1, 0, 0)));
  EXPECT_EQ(units[3], kNoUnit);

  Triphone& b = names->phones[2];
  // An entry lies at (state * 3 + left) * 3 + right, here number 12. Each state takes nine
  // entries, so the shortened table of 18 ends after state 1, and entry 21 for state 2 is out of
  // reach. Both cases give kNoUnit, while state 0 is still found.
  b.ctxStates[(1 * 3 + 1) * 3 + 0] = kNoState;  // state 1 of b between a and .pau
  b.ctxCount = 2 * 9;                           // the table ends before state 2
  ASSERT_EQ(zarn_am_triphone_units(*names, index, "a", "b", ".pau", units), 0U);
  EXPECT_EQ(units[0], static_cast<int32_t>(triphoneUnit(3, 3, 2, 1, 0, 0)));
  EXPECT_EQ(units[1], kNoUnit);
  EXPECT_EQ(units[2], kNoUnit);
  // State 0 now refers to a state beyond the count and is dropped as well. The call still returns
  // 0: the result code tells only whether the three phone names are known, so a caller has to look
  // at the units themselves.
  b.ctxStateCount = 6;
  ASSERT_EQ(zarn_am_triphone_units(*names, index, "a", "b", ".pau", units), 0U);
  EXPECT_EQ(units, (PhoneUnits{kNoUnit, kNoUnit, kNoUnit, kNoUnit, kNoUnit}));

  ConsoleCapture console;
  // The code says which name was not found: 1 for the left, 2 for the centre and 3 for the right
  // phone.
  EXPECT_EQ(zarn_am_triphone_units(*names, index, "q", "b", "a", units), 1U);
  EXPECT_EQ(zarn_am_triphone_units(*names, index, "a", "q", "a", units), 2U);
  EXPECT_EQ(zarn_am_triphone_units(*names, index, "a", "b", "q", units), 3U);
  EXPECT_EQ(console.out,
            "Unable to find left context phone 'q' in triphone q-b+a\n"
            "Unable to find central phone 'q' in triphone a-q+a\n"
            "Unable to find right context phone 'q' in triphone a-b+q\n");
}

TEST(HC, TiedUnitsTakeTheirBaseModel) {
  RecordPtr<Names> names = makeUnitNames({{"a"}});
  const uint16_t regular = names->stateCount;
  // Two tied states follow the regular ones, with the base models 4 and 1. A number below
  // `regular` is its own model, and regular + k looks up entry k of this array.
  setArray(names->extraStateBase, names->extraStateCount, std::vector<uint16_t>{4, 1});
  EXPECT_EQ(zarn_am_model_index(*names, 2), 2);
  EXPECT_EQ(zarn_am_model_index(*names, regular), 4);
  EXPECT_EQ(zarn_am_model_index(*names, regular + 1), 1);
  // Past the tied states the number comes back lowered by their count of two. The two highest
  // 16-bit values stand for no state and must not be lowered like this.
  EXPECT_EQ(zarn_am_model_index(*names, regular + 2), regular);
  EXPECT_EQ(zarn_am_model_index(*names, 0xFFFE), kNoUnit);
  EXPECT_EQ(zarn_am_model_index(*names, 0xFFFF), kNoUnit);

  PhoneUnits units;
  ConsoleCapture console;
  EXPECT_EQ(zarn_am_ci_units(*names, UnitNameIndex(*names), "z-L", "z", "z-R", units), 2U);
  EXPECT_EQ(console.out, "Unable to find phone 'z'\n");
}

TEST(HC, WithoutATransducerThePhoneSetGivesItsOwnSymbols) {
  const RecordPtr<Names> names = makeUnitNames({{"a"}, {".nota"}});
  const uhash symbols = zarn_am_phone_symbols(*names);
  const uint64_t p = names->phoneCount;
  EXPECT_EQ(symbols.find(".pau"), 0U);
  EXPECT_EQ(symbols.find("a"), 1U);
  // ".nota" is a phone of the set but gets no symbol, so it can be neither read nor written.
  EXPECT_EQ(symbols.find(".nota"), uhash::kMissing);
  // The auxiliary ids run on without a gap from p + 1: 16 to p + 16, 272 to p + 288 and 240 to p +
  // 528. The table as a whole has gaps, so its size is not the next free id.
  EXPECT_EQ(symbols.find("*0"), p + 1);
  EXPECT_EQ(symbols.find("*15"), p + 16);
  EXPECT_EQ(symbols.find("#0"), p + 17);
  EXPECT_EQ(symbols.find("#271"), p + 288);
  EXPECT_EQ(symbols.find("#@239"), p + 528);
  EXPECT_EQ(symbols.size(), 2U + 16 + 272 + 240);

  const Vector<String> list = zarn_am_phone_symbol_list(*names);
  EXPECT_EQ(std::string_view(list.front()), eps);
  // "ε" has to stay at the front, where it takes id 0, so only the texts after it are in order.
  EXPECT_TRUE(std::is_sorted(list.begin() + 1, list.end()));

  // Two phones of three units each, and a loop for every auxiliary symbol.
  const TransPtr h = zarn_am_hc_all_symbols(*names, nullptr, nullptr, nullptr, false, false, 0);
  ASSERT_TRUE(h);
  EXPECT_EQ(zarn_num_arcs(*h), 2U * 3 + 16 + 272 + 240);
  std::set<std::string> entries;
  for (const uint32_t arc : zarn_arcs_out(*h, 0)) {
    // Leaves out the loops of the auxiliary symbols, whose inputs begin with "ε". What remains at
    // state 0 is the first unit of each phone, the arc that writes its name.
    if (!std::string_view(zarn_arc_ilabel_text(*h, arc)).starts_with(eps)) {
      entries.insert(std::string(zarn_arc_ilabel_text(*h, arc)) + ":" + zarn_arc_olabel_text(*h, arc));
    }
  }
  EXPECT_EQ(entries, (std::set<std::string>{unitOf(*names, ".pau-L") + ":.pau", unitOf(*names, "a-L") + ":a"}));
}

TEST(HC, HAloneEmitsTheTriphoneLabelsItIsGiven) {
  const RecordPtr<Names> names = makeTriphoneNames({"a", "b"}, 3);
  const RcPtr<dynatrans> t = machineOf({{0, 1, ".pau-a+b", "x"}, {1, 2, "#1", "y"}}, {2});
  zarn_symtab& labels = *t->inputSymbols();
  const uint64_t before = labels.count();
  // The first flag makes the transducer write whole triphone labels instead of phones, and only
  // the symbols found in `t` are built. All of them are in the table already, so its count must
  // not change.
  const TransPtr h = zarn_am_hc_used_symbols(*names, t.get(), nullptr, &labels, true, false, 0);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->outputSymbols(), &labels);
  EXPECT_EQ(labels.count(), before);
  const std::vector<std::string> units{std::to_string(triphoneUnit(3, 3, 1, 0, 2, 0)),
                                       std::to_string(triphoneUnit(3, 3, 1, 0, 2, 1)),
                                       std::to_string(triphoneUnit(3, 3, 1, 0, 2, 2))};
  // Units 0 to 2 of phone a between silence and b. The "#1" loop may be taken any number of times
  // before and after them, so the set holds many strings and the checks ask for single members.
  const std::set<std::string> outputs = outputsFor(*h, units);
  EXPECT_TRUE(outputs.contains(".pau-a+b"));
  EXPECT_TRUE(outputs.contains(".pau-a+b #1"));  // The auxiliary symbol loops around the phones.
}

}  // namespace
}  // namespace vrn::test
