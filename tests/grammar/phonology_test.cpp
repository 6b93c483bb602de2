/*
 * Tests phone rules from the stored rule set to the rewritten network, and the way back from a
 * network to text. A rule set is created from a stored record, bound to phone names and then
 * applied; the fixture's apply runs these steps in that order and stops at the first error, which
 * stays in error_. Results are compared as sets of strings, where a small letter is a phone and a
 * capital marks the word that ends at the phone before it. Random grammars from fixed seeds are
 * checked against PlainRule, which rewrites plain strings without a network.
 */
#include <gtest/gtest.h>

#include "grammar/network/to_text.h"
#include "grammar/phonology/apply_rules.h"
#include "support/expander.h"
#include "support/grammars.h"
#include "support/phone_rules.h"
#include "support/search_models.h"

namespace vrn::test {
namespace {

// Meant for networks without loops, whose paths here stay far shorter. A looping network needs a
// small limit of its own, since its paths have no greatest length.
constexpr size_t kAnyLength = 1000;

// ---- Rule sets.

RecordPtr<phoneRulesC> dialectRules() {
  // The digits of a dialect are the modes of columns 0 to 2, and a rule names its column: 110 for
  // north gives agreed 1, disputed 1 and unused 0. The last two rules take the 1 in their flags
  // instead. The closing 2 makes the first two dialects, north and south, the default choice.
  return makePhoneRules({{"a", "b", "agreed", 0},
                         {"a", "b", "disputed", 1},
                         {"a", "q", "unused", 2},
                         {"a", "b", "own", 1, kRuleOwnMode | 1},
                         {"a #", "$0 b #", "locked", 1, kRuleLocked | 1}},
                        {{"north", "110"}, {"south", "100"}, {"west", "031"}}, 2);
}

std::string modesOf(const phoneRules& set) {
  // Gives one digit per rule, in rule order: 0 is ignored, 1 rewrites and 3 is optional.
  std::string digits;
  for (const PhonologyMode mode : set.mode) digits += std::to_string(static_cast<int>(mode));
  return digits;
}

TEST(PhoneRuleSet, SelectorsListsAndStatementsSetTheModes) {
  const auto stored = dialectRules();
  grammarError error;
  // Without a selector, north and south are combined: they agree on 1 in column 0 and on 0 in
  // column 2, and differ in column 1, which becomes 3; hence 13011. The selector "ignored" turns
  // off the rule with its own mode, but not the locked one.
  const std::pair<std::optional<std::string_view>, const char*> kCases[] = {
      {"north", "11011"},    {"south", "10011"},   {"west", "03111"},       {"rewrite", "11111"},
      {"optional", "33311"}, {"ignored", "00001"}, {std::nullopt, "13011"},
  };
  for (const auto& [selector, modes] : kCases) {
    EXPECT_EQ(modesOf(*recorded(phoneRuleSetCreate(*stored, selector, {}), error)), modes) << selector.value_or("none");
  }
  // Creating a set refuses "best" as a dialect, although phoneRuleSetSelect accepts it below for
  // the default choice.
  EXPECT_FALSE(recorded(phoneRuleSetCreate(*stored, "best", {}), error));
  EXPECT_STREQ(error.text.c_str(), "Unknown dialect: best");

  // The later list wins: disputed is in on and optional and ends as 3, unused is in all three and
  // ends as 0. The rule "own" goes back to its own mode 1 instead of 3, and "locked" stays at 1
  // although off names it.
  const std::string_view on[] = {"agreed", "disputed", "unused"};
  const std::string_view optional[] = {"disputed", "unused", "own"};
  const std::string_view off[] = {"unused", "locked"};
  const auto set = recorded(phoneRuleSetCreate(*stored, "ignored", {on, optional, off}), error);
  EXPECT_EQ(modesOf(*set), "13011");
  // Merging makes a rule optional where the modes differ: agreed has 1 against 0 and unused has 0
  // against 1, so both become 3.
  ASSERT_TRUE(recorded(phoneRuleSetMergeDialect(*set, "west"), error));
  EXPECT_EQ(modesOf(*set), "33311");
  // The name must come back as it is in the message and not be read as a format.
  EXPECT_FALSE(recorded(phoneRuleSetMergeDialect(*set, "%s"), error));
  EXPECT_STREQ(error.text.c_str(), "Unknown dialect: %s");
  // Selecting starts afresh, so nothing of the merge with west is left.
  ASSERT_TRUE(recorded(phoneRuleSetSelect(*set, "best", {}), error));
  EXPECT_EQ(modesOf(*set), "13011");

  const PhonologyStatement statements[] = {
      {"locked", PhonologyMode::Ignore}, {"own", PhonologyMode::Ignore}, {"unused", PhonologyMode::Optional}};
  phoneRuleSetApplyPhonology(*set, statements);
  EXPECT_EQ(modesOf(*set), "13301");
}

TEST(PhoneRuleSet, DamagedRulesAreRefused) {
  // The entries break offsets, the last terminator, indices and counts. Column 3, for example,
  // lies outside the columns 0 to 2 of a dialect, and a reference to element 1 has no target in a
  // pattern of one element.
  void (*const kDamages[])(phoneRulesC&) = {
      [](phoneRulesC& r) { r.rules[0].nameOffset = r.poolSize; },
      [](phoneRulesC& r) { r.phoneNameOffset[0] = UINT32_MAX; },
      [](phoneRulesC& r) { r.pool[r.poolSize - 1] = 'x'; },
      [](phoneRulesC& r) { r.rules[0].flags = 3 << kRuleColumnShift; },
      [](phoneRulesC& r) { r.modeTableSize = 2; },
      [](phoneRulesC& r) { r.rules[0].elementRefs[0] = r.elementCount; },
      [](phoneRulesC& r) { r.rules[0].phoneRefs[0] = r.phoneCount; },
      [](phoneRulesC& r) { r.rules[0].phoneRefs[0] = kRuleBackReference | 1; },
      [](phoneRulesC& r) { r.elements[0].phones[0] = kRuleBackReference; },
      [](phoneRulesC& r) { r.rules[0].elementRefCount = 0; },
      [](phoneRulesC& r) { r.bestCount = 4; },
      [](phoneRulesC& r) { r.dialectCount = r.bestCount = 0; },
  };
  for (const auto& damage : kDamages) {
    const auto stored = dialectRules();
    damage(*stored);
    grammarError error;
    // damage is a reference into the array, so the difference is the index of the entry that was
    // wrongly accepted.
    EXPECT_FALSE(recorded(phoneRuleSetCreate(*stored, "north", {}), error)) << &damage - kDamages;
    EXPECT_EQ(error.code, GRM_E_INVALID_FILE);
  }
}

// ---- Rewriting.

class Phonology : public testing::Test {
 protected:
  // The words are X, Y and Z.
  Owned<grammarGraph> network(const std::string& grammar, const std::vector<std::string>& pronunciations) {
    std::vector<Pronounced> lexicon;
    // The letter is worked out before the push, so the first pronunciation goes to X, the second
    // to Y and the third to Z.
    for (const std::string& text : pronunciations) lexicon.push_back({{char('X' + lexicon.size())}, text});
    return phoneNetwork("g = " + grammar + ";", lexicon, sets_, error_);
  }

  bool apply(grammarGraph& graph, const std::vector<RuleSpec>& rules, bool optional = false,
             AttributeSide side = AttributeSide::EndingWord) {
    // Binding has to come before applying, which refuses an unbound set. The chain of && stops at
    // the first failure, so error_ is not overwritten by a later step.
    const auto stored = makePhoneRules(rules);
    const auto set = recorded(phoneRuleSetCreate(*stored, optional ? "optional" : "rewrite", {}), error_);
    return recorded(phoneRuleSetBindNames(set.get(), names_.get()), error_) &&
           recorded(graphApplyPhoneRules(graph, set.get(), side, 0), error_);
  }

  std::string paths(const grammarGraph& graph, size_t longest = kAnyLength) {
    std::string all;
    for (const std::string& path : phonesOf(graph, *names_, longest)) all += (all.empty() ? "" : " ") + path;
    return all;
  }

  std::string expressionOf(const std::string& pronunciation) {
    return graphToExpression(*network("X", {pronunciation}), *names_).value_or("none").c_str();
  }

  RecordPtr<Names> names_ = makeNames({"a", "b", "c", "d", "e", "."});
  // Declared after names_ because it takes its pointer. Both nets share the names, so a phone
  // reads the same in either, while apply names net 0 alone.
  std::array<const Names*, 2> sets_{names_.get(), names_.get()};
  grammarError error_;
};

TEST_F(Phonology, NeedsPhonesAndARuleSetThatIsBoundToThem) {
  const auto stored = dialectRules();
  // Under north the rule that writes q has mode 0, so the names can be bound although they lack q.
  // Once "rewrite" turns that rule on, the same names are refused.
  const auto set = recorded(phoneRuleSetCreate(*stored, "north", {}), error_);
  const auto failure = [&](grammarGraph& graph, const phoneRules* rules) {
    EXPECT_FALSE(recorded(graphApplyPhoneRules(graph, rules, AttributeSide::EndingWord, 0), error_));
    return error_.text.c_str();
  };
  const auto graph = network("X", {"a"});
  EXPECT_STREQ(failure(*graph, nullptr), "Parameter error: No rules exists");
  EXPECT_STREQ(failure(*graph, set.get()), "Parameter error: No rules->phLut exists");
  ASSERT_TRUE(recorded(phoneRuleSetBindNames(set.get(), names_.get()), error_));
  EXPECT_STREQ(failure(*recorded(grammarCompile("g = word;"), error_), set.get()), "No phones");

  ASSERT_TRUE(recorded(phoneRuleSetSelect(*set, "rewrite", {}), error_));
  EXPECT_STREQ(failure(*graph, set.get()), "Unknown token: q");
  EXPECT_FALSE(recorded(phoneRuleSetBindNames(set.get(), names_.get()), error_));
  EXPECT_STREQ(error_.text.c_str(), "Unknown token: q");
  EXPECT_FALSE(set->names);

  // Deleting the only phone would leave no path, which is an error and not an empty network.
  EXPECT_FALSE(apply(*graph, {{"a", ""}}));
  EXPECT_EQ(error_.code, GRM_E_NO_PHONES);
}

TEST_F(Phonology, WordEndsFindAPhone) {
  struct Case {
    const char* grammar;
    std::vector<std::string> words;
    RuleSpec rule;
    const char* paths;
    size_t longest = kAnyLength;
  };
  // When b c becomes a single e and both phones ended a word, e takes the later end Y and the a
  // before it takes X. When both are deleted, a takes X and the d after them takes Y. A match may
  // also run over the boundary: b # a to b # c turns a b into c b, while an output that drops the
  // # changes nothing.
  const Case kCases[] = {
      {"X Y", {". a .", ". b ."}, {".", ""}, "aXbY"},
      {"X Y Z", {"a", ".", "b c"}, {".", ""}, "aXbYcZ"},
      {"X Y", {"[a] .", "b c | d"}, {".", ""}, "aXbcY aXdY bXcY dY"},
      {"<X>", {"a ."}, {".", ""}, "aX aXaX aXaXaX", 6},
      {"X Y", {"a b", "c d"}, {"b c", "e"}, "aeXdY"},
      {"X Y", {"a b", "c"}, {"b c", "e"}, "aXeY"},
      {"X Y Z", {"a b", "c", "d e"}, {"b c", ""}, "aXdYeZ"},
      {"X", {"a a b b c"}, {"a|b $0", "$0"}, "abcX"},
      {"X", {"a b"}, {"a", "a a"}, "aabX"},
      {"X", {"a b a"}, {"# a", "c"}, "cbaX"},
      {"X", {"a b"}, {"a", "#"}, "abX"},
      {"X", {"a b"}, {"a b", "a b"}, "abX"},
      {"X", {"a b"}, {"b # a", "c"}, "abX"},
      {"X", {"a b"}, {"b # a", "b # c"}, "cbX"},
      {"X", {"<a> b"}, {"a a", "c"}, "aabX abX", 4},
      // Some of the phones before and some of those after end a word, so each side takes the word where it can.
      {"[X] Y [Z]", {"a", "[b] .", "c d"}, {".", ""}, "aX aXbY aXbYcdZ aXcYdZ bY bYcdZ cYdZ"},
  };
  for (const Case& c : kCases) {
    const auto graph = network(c.grammar, c.words);
    ASSERT_TRUE(apply(*graph, {c.rule})) << error_.text.c_str();
    EXPECT_EQ(paths(*graph, c.longest), c.paths) << c.words[0] << " with " << c.rule.pattern;
  }
  const auto graph = network("X Y", {"a .", "b c"});
  // With NextWord the end of X moves forward to b, the first phone of Y; by default it would go
  // back to a.
  ASSERT_TRUE(apply(*graph, {{".", ""}}, false, AttributeSide::NextWord));
  EXPECT_EQ(paths(*graph), "abXcY");
}

TEST_F(Phonology, NewPhonesKeepTheAttributesOfTheirWordAndLeaveOtherNetsAlone) {
  const auto graph = phoneNetwork("g = X Y Z; prior: X 1; prior: Y 2; acousticmodel: Z 1;",
                                  {{"X", "a,50,60"}, {"Y", "b a"}, {"Z", "a b", 1}}, sets_, error_);
  ASSERT_TRUE(graph) << error_.text.c_str();
  // The first rule matches across X and Y. Its d then stands before Z, which belongs to net 1 and
  // counts as a boundary, so the second rule turns d into e.
  ASSERT_TRUE(apply(*graph, {{"a b a", "c $0 d"}, {"d #", "e #"}}));
  ASSERT_EQ(paths(*graph), "caXeYabZ");
  const auto fields = [&](uint32_t node) {
    return std::pair<int, int>(graph->nodes[node].prior, graph->nodes[node].minDur);
  };
  // The new c has the prior of X and the later e that of Y, both with a duration of 20, while the
  // a copied by $0 keeps its 50.
  EXPECT_EQ(fields(0), std::pair(1, 20));
  EXPECT_EQ(fields(1), std::pair(1, 50));
  EXPECT_EQ(fields(2), std::pair(2, 20));
}

// A rule for the string rewriter. Each character is a phone; a context is empty or lists alternatives.
struct PlainRule {
  std::string before, from, to, after;

  RuleSpec spec() const {
    const auto join = [](const std::string& phones, const char* separator) {
      std::string text;
      for (const char phone : phones) text += (text.empty() ? "" : separator) + std::string(1, phone);
      return text;
    };
    // Pattern and output share one layout, so their positions line up. With before a, from b, to e
    // and after c, the pattern is "a b c" and the output "$0 e $2".
    const auto inContext = [&](const std::string& left, const std::string& phones, const std::string& right) {
      std::string text = before.empty() ? "" : left + " ";
      if (!phones.empty()) text += join(phones, " ") + " ";
      return text + (after.empty() ? "" : right);
    };
    return {inContext(join(before, "|"), from, join(after, "|")),
            inContext("$0", to, "$" + std::to_string(from.size() + !before.empty()))};
  }

  // The labels within the old phones go to the last of the new ones, or to the phone before if there are none.
  Sentences rewrite(const std::string& sentence, bool optional) const {
    std::string phones = "#";
    // Runs parallel to phones and holds the capitals that follow each one: aXbY becomes #ab# with
    // the labels empty, X, Y and empty. The # at both ends gives a context a neighbour to look at
    // from any phone.
    std::vector<std::string> labels(1);
    for (const char c : sentence + "#") {
      if (std::isupper(c)) {
        labels.back() += c;
      } else {
        phones += c;
        labels.emplace_back();
      }
    }
    const auto fits = [](const std::string& context, char c) {
      return context.empty() || context.find(c) != context.npos;
    };
    Sentences results{""};
    for (size_t at = 1; at + 1 < phones.size();) {
      // The order of the tests matters: once from has matched, a character after it is sure to
      // exist, at the latest the closing #.
      const bool matches = phones.compare(at, from.size(), from) == 0 && fits(before, phones[at - 1]) &&
                           fits(after, phones[at + from.size()]);
      std::string kept;
      std::string ends;
      // A rule with an empty from replaces nothing, so the step covers one phone, which is kept
      // behind the new ones. Moving on by at least one also ends the loop.
      for (const size_t end = at + (matches && !from.empty() ? from.size() : 1); at < end; ++at) {
        kept += phones[at] + labels[at];
        ends += labels[at];
      }
      Sentences forms;
      // An optional match keeps the old form beside the new one, so a sentence can double its
      // results at such a site.
      if (!matches || optional) forms.insert(kept);
      if (matches) forms.insert(from.empty() ? to + kept : withWordEnds(ends));
      results = concatenate(results, forms, kAnyLength);
    }
    return results;
  }

  std::string withWordEnds(const std::string& ends) const {
    std::string text = to;
    // Works from the last new phone backwards: de with the ends XY becomes dXeY. There may be at
    // most one more end than there are new phones; the extra one lands in front and so follows the
    // phone before.
    for (size_t back = 0; back < ends.size(); ++back) text.insert(to.size() - back, 1, ends[ends.size() - 1 - back]);
    return text;
  }
};

// Of the four ways from a "c" to a "b", the last consists of nodes that the other three have marked.
TEST_F(Phonology, ASiteWhoseNodesAreAllMarkedIsPassedOver) {
  // X and Y end in c, and Y and Z begin with b, which gives the four ways.
  const auto crossed = network("(X | Y) (Y | Z)", {"c", "b c", "b"});
  ASSERT_TRUE(apply(*crossed, {{"c b", "c d"}}));
  const Sentences sentences = phonesOf(*crossed, *names_, kAnyLength);
  EXPECT_EQ(sentences.size(), 4U);
  EXPECT_EQ(std::ranges::count_if(sentences, [](const std::string& path) { return path.find('d') == path.npos; }), 1);
}

// Such sites are rare, and these draws have none. If another seed finds a difference, look for one first.
TEST_F(Phonology, RewritingGivesThePathsOfAStringRewriter) {
  // None feeds itself or overlaps itself. The first few shorten a path, which a length limit would hide.
  constexpr size_t kShortening = 2;
  const PlainRule kRules[] = {
      {"", ".", "", ""},   {"c", ".", "", ""},   {"", "a", "d", ""},   {"", "b", "de", ""},
      {"#", "a", "e", ""}, {"", "b", "d", "#"},  {"a", "b", "e", "c"}, {"", "ab", "de", ""},
      {"a", "", "d", "b"}, {"ac", "b", "d", ""}, {"", "c", "e", "ab"}, {"#", "", "e", "b"},
  };
  std::vector<Expression> phones = atomsOf("abc");
  // The full stop comes only behind a c, so deleting it leaves a phone of the same word to take
  // the word end.
  phones.push_back({"c .", {"c."}});
  std::mt19937 random(3);
  for (int round = 0; round < 1000; ++round) {
    const bool loops = round % 2 != 0;
    const size_t longest = loops ? 8 : kAnyLength;
    const Expression grammar = randomExpression(random, atomsOf("XYZ"), 2, 4, loops);
    if (grammar.sentences.contains("")) continue;
    std::vector<std::string> pronunciations;
    std::map<char, Sentences> spellings;
    std::string trace = grammar.text;
    for (const char word : {'X', 'Y', 'Z'}) {
      Expression pronunciation = randomExpression(random, phones, random() % 3, kAnyLength, false);
      pronunciation.sentences.erase("");
      pronunciations.push_back(pronunciation.text);
      spellings[word] = pronunciation.sentences;
      trace += "; " + pronunciation.text;
    }
    Sentences expected = spellOut(grammar.sentences, spellings, longest);

    const bool optional = random() % 2 != 0;
    std::vector<RuleSpec> specs;
    // With a limit of 8, a path of 9 characters that loses one belongs in the result, but the
    // limit has already cut it from expected. So looping rounds leave out the two rules that
    // delete.
    for (size_t index = loops ? kShortening : 0; index < std::size(kRules); ++index) {
      if (random() % 6 != 0) continue;
      specs.push_back(kRules[index].spec());
      trace += "; " + specs.back().pattern + " -> " + specs.back().outputs;
      // A chosen rule works on the results of those before it, in the order in which apply gets
      // them.
      for (const std::string& sentence : std::exchange(expected, {})) {
        expected.merge(kRules[index].rewrite(sentence, optional));
      }
    }
    // Rules can lengthen a sentence past the limit, where phonesOf no longer lists it.
    std::erase_if(expected, [&](const std::string& sentence) { return sentence.size() > longest; });

    const auto graph = network(grammar.text, pronunciations);
    ASSERT_TRUE(apply(*graph, specs, optional)) << error_.text.c_str();
    EXPECT_TRUE(phonesOf(*graph, *names_, longest) == expected) << trace << (optional ? "; optional" : "");
    ASSERT_TRUE(std::ranges::is_partitioned(graph->nodes, &grammarNode::isPhone));
  }
}

// Rules may feed and overlap themselves, and networks may loop.
TEST_F(Phonology, AnyRulesLeaveASoundNetworkAndOptionalOnesLoseNoPath) {
  constexpr size_t kLongest = 5;
  std::vector<Expression> phones = atomsOf("abc");
  phones.push_back({"<a>", {}});
  std::mt19937 random(4);
  // A count of 0 gives an empty text, which as an output makes a rule that deletes its match.
  const auto pick = [&](const std::vector<std::string>& symbols, size_t count) {
    std::string text;
    while (count-- != 0) text += symbols[random() % symbols.size()] + " ";
    return text;
  };
  for (int round = 0; round < 1000; ++round) {
    const auto word = [&] { return randomExpression(random, phones, random() % 3, 0, false).text; };
    const auto graph = network(randomExpression(random, atomsOf("XY"), 2, 0, true).text, {word(), word()});
    if (!graph) continue;
    const Sentences before = phonesOf(*graph, *names_, kLongest);
    const RuleSpec rule{pick({"a", "b", "a|c", "#|c"}, 1 + random() % 3), pick({"a", "b", "$0", "#"}, random() % 4)};
    SCOPED_TRACE(std::to_string(round) + ": " + rule.pattern + "-> " + rule.outputs);
    const bool optional = round % 2 != 0;
    if (!apply(*graph, {rule}, optional, static_cast<AttributeSide>(random() % 2))) {
      ASSERT_EQ(error_.code, GRM_E_NO_PHONES);
      continue;
    }
    const Sentences after = phonesOf(*graph, *names_, kLongest);
    // Optional rules must keep the old paths; a rewriting rule may replace them, so nothing is
    // asked of its result here.
    ASSERT_TRUE(!optional || std::ranges::includes(after, before));
  }
}

TEST_F(Phonology, ARuleThatFeedsItselfForEverIsStopped) {
  // The a turns into a b b, three phones that match again, so only the size limit ends the growth.
  EXPECT_FALSE(apply(*network("X", {"a"}), {{"a|b", "a b b"}}));
  EXPECT_STREQ(error_.text.c_str(), "Search size: Network too large");
}

// ---- Back to text.

std::vector<std::string> listPaths(std::string_view expression, size_t limit = kMaxPathTexts) {
  const auto graph = grammarCompile("g = " + std::string(expression) + ";").valueOr(nullptr);
  Vector<String> texts;
  std::vector<uint32_t> visits(graph->nodeCount());
  for (uint32_t node = 0; node < graph->nodeCount(); ++node) {
    if (graph->nodes[node].isEntry()) graphEnumeratePaths(*graph, texts, limit, node, "", visits, kPathVisitLimit);
  }
  return {texts.begin(), texts.end()};
}

TEST_F(Phonology, NetworksReadAsExpressions) {
  EXPECT_EQ(expressionOf("a b c"), "a b c");
  EXPECT_EQ(expressionOf("a (c | b) d"), "a (b | c) d");
  EXPECT_EQ(expressionOf("a [b] c"), "a [b] c");
  // Durations are not written, so the two alternatives read alike and come out once.
  EXPECT_EQ(expressionOf("a b,30,40 | a b"), "a b");
  EXPECT_EQ(graphToExpression(*network("X <Y> Z", {"a", "b c", "d"}), *names_), "a b c d");
  EXPECT_FALSE(graphToExpression(*grammarCompile("g = word;").valueOr(nullptr), *names_));

  EXPECT_EQ(exprParenthesize("[a | b]"), "[a | b]");
  // A bracket after an underscore belongs to a name, so the outer pair encloses the whole text and
  // nothing is added. In the next case the bar lies outside any group, so a pair is put around it.
  EXPECT_EQ(exprParenthesize("(a_) | b)"), "(a_) | b)");
  EXPECT_EQ(exprParenthesize("t_( | (b)"), "(t_( | (b))");
}

TEST_F(Phonology, AnExpressionHasThePathsOfItsNetwork) {
  std::mt19937 random(5);
  int loopsCutOpen = 0;
  for (int round = 0; round < 300; ++round) {
    const bool loops = round % 3 == 0;
    const std::string text = randomExpression(random, atomsOf("abc"), 4, 0, false).text;
    const auto graph = loops ? network("X <Y [Z]> Z", {"a", text, "b | c a"}) : network("X", {text});
    graphMinimize(*graph);
    const auto expression = graphToExpression(*graph, *names_);
    if (loops && !expression) continue;  // A cut can strand another loop, which then stays.
    ASSERT_TRUE(expression) << text;
    loopsCutOpen += loops;
    const auto phonesIn = [&](const grammarGraph& phones) {
      // Word ends are left out, because the text that is read back becomes the pronunciation of
      // the single word X.
      return sentencesOf(phones, loops ? 7 : kAnyLength,
                         [&](const grammarNode& node) { return std::string(namesPhoneName(*names_, node.name)); });
    };
    const Sentences original = phonesIn(*graph);
    const Sentences again = phonesIn(*network("X", {expression->c_str()}));
    // Cutting a loop open loses paths but must not add any, so those of the text need only be
    // among the original ones.
    ASSERT_TRUE(loops ? std::ranges::includes(original, again) : original == again) << text << " as " << *expression;
  }
  // A third of the 300 rounds have loops; this makes sure that the skipped ones do not empty the
  // test.
  EXPECT_GT(loopsCutOpen, 40);
}

TEST(PathTexts, ComeInArcOrderWithinTheLimits) {
  using Texts = std::vector<std::string>;
  EXPECT_EQ(listPaths("a (b | c) *pause [d]"), (Texts{"a b d", "a b", "a c d", "a c"}));
  EXPECT_EQ(listPaths("a (b | c) [d]", 3), (Texts{"a b d", "a b", "a c d"}));
  // The loop is followed until the path has passed its node four times, and going on comes before
  // leaving, so the longest text is first.
  EXPECT_EQ(listPaths("<a>"), (Texts{"a a a a", "a a a", "a a", "a"}));
  // A pause has no text of its own, but the path through it still counts.
  EXPECT_EQ(listPaths("*pause"), Texts{""});
}

}  // namespace
}  // namespace vrn::test
