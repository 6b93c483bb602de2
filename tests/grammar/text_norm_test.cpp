#include "grammar/text/text_norm.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <regex>
#include <set>

#include "model_builder/text_models.h"
#include "support/random_text_rules.h"

namespace vrn::test {
namespace {

TextNode character(const std::string& c, std::vector<int> next, uint8_t group = 0) {
  return {.kind = TextNode::Character, .text = c, .group = group, .next = std::move(next)};
}
TextNode literal(const std::string& text, std::vector<int> next) {
  return {.kind = TextNode::Literal, .text = text, .next = std::move(next)};
}
TextNode ofKind(TextNode::Kind kind, std::vector<int> next, bool negate = false) {
  return {.kind = kind, .negate = negate, .next = std::move(next)};
}
TextNode digits(std::vector<int> next, uint8_t group = 0) {
  return {.kind = TextNode::Class, .classIndex = 0, .group = group, .next = std::move(next)};
}

// One rule of one alternative that starts at node 0.
TextRule rule(std::vector<TextNode> nodes, const std::string& replacement, uint16_t flags = 0) {
  return {.nodes = std::move(nodes), .starts = {0}, .replacement = replacement, .flags = flags};
}

const std::vector<TextClass> kDigits = {{{{"0", "9"}}}};

struct Normalised {
  std::optional<String> text;
  uint32_t error = 0;
  Vector<uint16_t> applied;
};

Normalised normalise(const textNormRulesC& rules, std::optional<String> text, uint16_t rule = kAllTextRules,
                     uint16_t flags = 0) {
  const auto runtime = textNormCreate(rules);
  EXPECT_TRUE(runtime);
  Normalised result;
  if (runtime) result.text = textNormApply(std::move(text), *runtime, rule, flags, &result.applied, &result.error);
  return result;
}

std::string rewrite(const textNormRulesC& rules, const std::string& text, uint16_t flags = 0) {
  const auto result = normalise(rules, String(text), kAllTextRules, flags).text;
  return result ? std::string(*result) : "(failed)";
}

// ---- Random rules against std::regex_replace.

TEST(TextNorm, RandomRulesAgreeWithStdRegexReplace) {
  std::mt19937 random(23);
  for (int set = 0; set < 300; ++set) {
    std::vector<TextRule> rules;
    std::vector<std::pair<std::regex, std::string>> oracle;
    std::string shown;
    for (int i = 0; i < 3; ++i) {
      auto [rule, regex, format] = RandomTextRule(random).make();
      rules.push_back(rule);
      shown += regex + " -> " + format + "\n";
      oracle.emplace_back(std::regex(regex), format);
    }
    const auto record = buildTextNormRules(rules, kRandomTextClasses);
    for (int t = 0; t < 10; ++t) {
      std::string text;
      const int length = std::uniform_int_distribution(0, 24)(random);
      for (int i = 0; i < length; ++i) text += "abcd01 ."[std::uniform_int_distribution(0, 7)(random)];
      std::string expected = text;
      for (const auto& [regex, format] : oracle) expected = std::regex_replace(expected, regex, format);
      ASSERT_EQ(rewrite(*record, text), expected) << shown << "text '" << text << "'";
    }
  }
}

// ---- The cases of the format.

// What std::regex finds when each search starts where the last replacement began, or after it when the replacement
// left the text as it was; "(runaway)" after `most` replacements.
std::string rescanned(const std::regex& regex, const std::string& format, std::string text, int most) {
  size_t scan = 0;
  for (int replaced = 0;; ++replaced) {
    std::smatch match;
    const auto flags = scan > 0 ? std::regex_constants::match_prev_avail : std::regex_constants::match_default;
    if (scan > text.size() || !std::regex_search(text.cbegin() + ptrdiff_t(scan), text.cend(), match, regex, flags)) {
      return text;
    }
    if (replaced == most) return "(runaway)";
    const size_t start = scan + size_t(match.position(0));
    const size_t length = size_t(match.length(0));
    const std::string output = match.format(format);
    const bool unchanged = output == text.substr(start, length);
    text.replace(start, length, output);
    scan = unchanged ? start + 1 : start;
  }
}

// Rescanning rules scan again after each replacement, so that what a scan learnt about the text after the match must
// carry over to the text that the replacement left, and nothing else.
TEST(TextNorm, RandomRescanningRulesAgreeWithRepeatedStdRegexSearches) {
  std::mt19937 random(29);
  int compared = 0;
  for (int set = 0; set < 300; ++set) {
    auto [rule, regex, format] = RandomTextRule(random).make();
    rule.flags = kTextRuleRescan;
    const auto record = buildTextNormRules({rule}, kRandomTextClasses);
    const std::regex oracle(regex);
    for (int t = 0; t < 8; ++t) {
      std::string text;
      const int length = std::uniform_int_distribution(0, 30)(random);
      for (int i = 0; i < length; ++i) text += "abcd01 ."[std::uniform_int_distribution(0, 7)(random)];
      const std::string expected = rescanned(oracle, format, text, 64);
      if (expected == "(runaway)") continue;
      ++compared;
      ASSERT_EQ(rewrite(*record, text), expected) << regex << " -> " << format << "\ntext '" << text << "'";
    }
  }
  EXPECT_GT(compared, 1000);
}

TEST(TextNorm, ConditionRulesSetAndClearFlags) {
  const auto record = buildTextNormRules(
      {rule({character("x", {kTextAccept})}, "COND|0004"), rule({character("a", {kTextAccept})}, "A", 4),
       rule({character("y", {kTextAccept})}, "COND&FFFB"),
       rule({character("b", {kTextAccept})}, "B", 4 | kTextRuleRescan),
       rule({character("z", {kTextAccept})}, "COND|0002!"), rule({character("c", {kTextAccept})}, "C", 2)});
  const std::pair<const char*, const char*> kCases[] = {
      {"abc", "abC"},      // No x: a and b stay; z matched nowhere, so c changes.
      {"xabc", "xABC"},    // x sets the flag that a and b need.
      {"xaybc", "xAybC"},  // y clears it again.
      {"zc", "zc"},        // z matched: no flag, and no change to its own match.
  };
  for (const auto& [text, expected] : kCases) EXPECT_EQ(rewrite(*record, text), expected) << text;

  EXPECT_EQ(normalise(*record, String("xa")).applied, (Vector<uint16_t>{0, 1, 4, kEndOfTextRules}));
  EXPECT_EQ(rewrite(*record, "b", 4), "B");       // Initial flags,
  EXPECT_EQ(rewrite(*record, "b", 0x8004), "B");  // without the top bit, which would stop a rescanning rule.
}

TEST(TextNorm, GroupsAreCopiedAndShifted) {
  const auto group = [](const std::string& replacement) {
    return buildTextNormRules({rule({character("n", {1}), digits({kTextAccept}, 1)}, replacement)}, kDigits);
  };
  const std::pair<const char*, const char*> kCases[] = {
      {"\\1", "a 3 b"},
      {"\\1+1", "a 4 b"},
      {"\\1-3", "a 0 b"},
      {"[\\2]", "a [] b"},
      {"\\.x\\.", "a x b"},
      {"\\q", "a \\q b"},
      {"\\300", "a \\300 b"},
      {"\\1-99", "a   b"},
      // Surrogates and code points past the last plane are no characters of UTF-8; their neighbours are.
      {"\\1+55244", "a \xED\x9F\xBF b"},
      {"\\1+55245", "a   b"},
      {"\\1+57292", "a   b"},
      {"\\1+57293", "a \xEE\x80\x80 b"},
      {"\\1+1114060", "a \xF4\x8F\xBF\xBF b"},
      {"\\1+1114061", "a   b"},
  };
  for (const auto& [replacement, expected] : kCases) {
    EXPECT_EQ(rewrite(*group(replacement), "a n3 b"), expected) << replacement;
  }
}

TEST(TextNorm, RuleIndexEmptyingAndInvalidBytes) {
  const auto record = buildTextNormRules(
      {rule({character("a", {kTextAccept})}, "b"), rule({character("b", {kTextAccept})}, "c"),
       rule({ofKind(TextNode::AnyCharacter, {0, kTextAccept})}, ""), rule({character("c", {kTextAccept})}, "d")});
  auto only = normalise(*record, String("ab"), 1);
  EXPECT_EQ(only.text, "ac");
  EXPECT_EQ(only.applied, (Vector<uint16_t>{1, kEndOfTextRules}));
  EXPECT_EQ(normalise(*record, String("ab"), 3).applied, (Vector<uint16_t>{kEndOfTextRules}));
  EXPECT_EQ(normalise(*record, String("ab"), 9).text, "ab");

  const auto emptied = normalise(*record, String("ab"));  // Rule 2 empties it; rule 3 finds nothing.
  EXPECT_EQ(emptied.text, "");
  EXPECT_EQ(emptied.applied, (Vector<uint16_t>{0, 1, 2, kEndOfTextRules}));

  const auto cleaned = buildTextNormRules({rule({character(" ", {kTextAccept})}, "_")});
  EXPECT_EQ(rewrite(*cleaned, "x\xFFy\xC3"), "x_y_");

  EXPECT_EQ(normalise(*record, std::nullopt).error, kTextNormNoText);
}

TEST(TextNorm, TextsStayBelowSixtyFiveThousandBytes) {
  const auto doubling = buildTextNormRules({rule({character("a", {kTextAccept})}, "aa")});
  const auto at = [&](size_t length) { return normalise(*doubling, String(length, 'a')); };
  EXPECT_EQ(at(kMaxNormalisedText / 2).text->size(), kMaxNormalisedText);
  EXPECT_EQ(at(kMaxNormalisedText / 2 + 1).error, kTextNormTooLong);
  EXPECT_FALSE(at(kMaxNormalisedText / 2 + 1).text);
  EXPECT_EQ(normalise(*doubling, String(kMaxNormalisedText + 1, 'b')).error, kTextNormTooLong);
  EXPECT_EQ(normalise(*doubling, String(kMaxNormalisedText, 'b')).text->size(), kMaxNormalisedText);
}

TEST(TextNorm, AnchorsAndNegatedAnchors) {
  const auto anchored = [](TextNode::Kind kind, bool negate, bool first) {
    TextNode anchor = ofKind(kind, {first ? 1 : kTextAccept}, negate);
    return first ? buildTextNormRules({rule({anchor, character("a", {kTextAccept})}, "Z")})
                 : buildTextNormRules({rule({character("a", {1}), anchor}, "Z")});
  };
  EXPECT_EQ(rewrite(*anchored(TextNode::TextStart, false, true), "aaa"), "Zaa");
  EXPECT_EQ(rewrite(*anchored(TextNode::TextStart, true, false), "aaa"), "ZZZ");
  EXPECT_EQ(rewrite(*anchored(TextNode::TextEnd, false, false), "aaa"), "aaZ");
  EXPECT_EQ(rewrite(*anchored(TextNode::TextEnd, true, false), "aaa"), "ZZa");
}

TEST(TextNorm, BacktrackingResumesWhereTheNodeMatchEnded) {
  // w, the literal xy, then q z or any one character. On "wxyqa" the path through q fails, and the any-character
  // node must then start after the whole literal.
  const auto record =
      buildTextNormRules({rule({character("w", {1}), literal("xy", {2, 3}), character("q", {4}),
                                ofKind(TextNode::AnyCharacter, {kTextAccept}), character("z", {kTextAccept})},
                               "<\\1>")});
  auto& stored = *record;
  stored.nodeFlags[3] |= 1 << kTextNodeGroupShift;
  EXPECT_EQ(rewrite(stored, "wxyqa"), "<q>a");
  EXPECT_EQ(rewrite(stored, "wxyqz"), "<>");
}

TEST(TextNorm, LoopsEndWithAResultOrACode) {
  const uint16_t rescan = kTextRuleRescan;
  // A rescan whose replacement is its match, a condition rule with rescan, and an empty match.
  EXPECT_EQ(rewrite(*buildTextNormRules({rule({character("a", {kTextAccept})}, "a", rescan)}), "aaa"), "aaa");
  EXPECT_EQ(rewrite(*buildTextNormRules({rule({character("a", {kTextAccept})}, "COND|0001", rescan),
                                         rule({character("a", {kTextAccept})}, "b", 1)}),
                    "aa"),
            "bb");
  EXPECT_EQ(rewrite(*buildTextNormRules({rule({ofKind(TextNode::TextStart, {kTextAccept}, true)}, "-")}), "ab"),
            "a-b-");
  // A zero-width cycle, and a cycle of 1,000 zero-width nodes.
  EXPECT_EQ(rewrite(*buildTextNormRules(
                        {rule({character("a", {1}), ofKind(TextNode::TextEnd, {1, 0, kTextAccept}, true)}, "b")}),
                    "aa"),
            "ba");
  std::vector<TextNode> ring{character("a", {1})};
  for (int i = 1; i <= 1000; ++i) ring.push_back(ofKind(TextNode::TextEnd, {i == 1000 ? 1 : i + 1}, true));
  ring.push_back(character("c", {kTextAccept}));
  ring[1000].next.push_back(1001);
  EXPECT_EQ(rewrite(*buildTextNormRules({rule(ring, "x")}), "aac"), "ax");
  // Growing with rescan hits the length limit; changing a character in place for ever, the rescan limit.
  EXPECT_EQ(normalise(*buildTextNormRules({rule({character("a", {kTextAccept})}, std::string(100, 'a'), rescan)}),
                      String("a"))
                .error,
            kTextNormTooLong);
  EXPECT_EQ(normalise(*buildTextNormRules({rule({ofKind(TextNode::AnyCharacter, {kTextAccept})}, "\\1+1", rescan)}),
                      String("a"))
                .text,
            "");
  auto shifting = buildTextNormRules({rule({ofKind(TextNode::AnyCharacter, {kTextAccept})}, "\\1+1", rescan)});
  shifting->nodeFlags[0] |= 1 << kTextNodeGroupShift;
  EXPECT_EQ(normalise(*shifting, String("a")).error, kTextNormTooLong);
}

// A rule whose every start looks far ahead, in vain or before it settles for less: a scan of the text, and a rescan,
// enters each node at each position once, not once for each start.
TEST(TextNorm, TheWorkGrowsWithTheTextNotWithItsSquare) {
  const std::vector<TextNode> failing = {character("a", {1}), character("a", {1, 2}), character("b", {kTextAccept})};
  const std::vector<TextNode> settling = {character("a", {1, kTextAccept}), character("a", {1, 2}),
                                          character("b", {kTextAccept})};
  const struct {
    TextRule rule;
    std::string expected;
  } cases[] = {
      {rule(failing, "x"), std::string(30000, 'a')},
      {rule(settling, "x"), std::string(30000, 'x')},
      {rule(settling, "x", kTextRuleRescan), std::string(30000, 'x')},
      {rule(settling, "xx", kTextRuleRescan), std::string(60000, 'x')},
  };
  for (const auto& [textRule, expected] : cases) {
    const auto record = buildTextNormRules({textRule});
    const auto runtime = textNormCreate(*record);
    ASSERT_TRUE(runtime);
    const auto text = textNormApply(String(30000, 'a'), *runtime, kAllTextRules, 0);
    EXPECT_EQ(text, String(expected));
    EXPECT_LT(runtime->nodesEntered, 4 * expected.size()) << textRule.replacement;
  }
}

// What failed at a position still fails there at the next start, but not on the path of a match, where a start of the
// text has moved, or where a rescanning rule has written its replacement.
TEST(TextNorm, AScanForgetsWhatAMatchChanged) {
  const TextNode notAtStart = ofKind(TextNode::TextStart, {1, kTextAccept}, true);
  // After "aa" the next start is the same zero-width node at the same position, which the match went through.
  EXPECT_EQ(rewrite(*buildTextNormRules({rule({notAtStart, character("a", {0})}, "<>")}), "aaa"), "a<><>");
  // Once "a" is gone, "b" is at the start of the text. The empty literal matches anywhere.
  const auto atStart = buildTextNormRules({rule({literal("", {1, 2}), ofKind(TextNode::TextStart, {3}),
                                                 character("a", {0, kTextAccept}), character("b", {kTextAccept})},
                                                "")});
  EXPECT_EQ(rewrite(*atStart, "ab"), "");
  // x, then either any character, z and the end (group 1), or cc. The first replacement of "xcc" is "xcz", where the
  // first way now matches.
  TextNode any = ofKind(TextNode::AnyCharacter, {2});
  any.group = 1;
  const auto rescanning = buildTextNormRules(
      {rule({character("x", {1, 4}), any, character("z", {3}), ofKind(TextNode::TextEnd, {kTextAccept}),
             character("c", {5}), character("c", {kTextAccept})},
            "xc\\1z", kTextRuleRescan)});
  EXPECT_EQ(rewrite(*rescanning, "xcc"), "xczz");
  // "a" or nothing, through zero-width nodes 2 and 3 that loop back to each other: at the end of the match of "a", 2
  // gave up only because 3 was on that match's path, so the empty match at the end still goes through 2.
  const std::vector<TextNode> aOrNothing = {literal("", {1, 2}), character("a", {3}), literal("", {3}),
                                            literal("", {2, kTextAccept})};
  EXPECT_EQ(rewrite(*buildTextNormRules({rule(aOrNothing, "b")}), "a"), "bb");
  EXPECT_EQ(rewrite(*buildTextNormRules({rule(aOrNothing, "b", kTextRuleRescan)}), "a"), "bbb");
}

// Keys of few nodes and positions, so that runs of neighbours form and erasing has to close gaps within them.
TEST(TextNorm, TheVisitedSetHoldsWhatWasInsertedAndNotErased) {
  std::mt19937 random(31);
  TextVisitedSet visited;
  std::set<std::pair<uint32_t, uint32_t>> expected;
  for (int step = 0; step < 200000; ++step) {
    const uint32_t node = random() % 64;
    const uint32_t position = random() % 512 | (random() % 2 ? 0x80000000 : 0);
    switch (random() % 8) {
      case 0:
        visited.erase(node, position);
        expected.erase({node, position});
        break;
      case 1:
        if (random() % 2000 == 0) {
          visited.clear();
          expected.clear();
        }
        break;
      default:
        ASSERT_EQ(visited.insert(node, position), expected.insert({node, position}).second) << step;
    }
  }
}

TEST(TextNorm, DamagedRulesAreRefused) {
  const auto sound = buildTextNormRules(
      {rule({character("n", {1}), digits({kTextAccept, 0}, 1)}, "\\1"), rule({literal("ab", {kTextAccept})}, "x")},
      kDigits);
  ASSERT_TRUE(textNormCreate(*sound));
  const std::function<void(textNormRulesC&)> kDamages[] = {
      [](auto& r) { r.ruleFirstNode[1] = 99; }, [](auto& r) { r.ruleFirstNode[0] = 2; },
      [](auto& r) { r.ruleFirstAlt[1] = 7; },   [](auto& r) { r.ruleReplacement[0] = 999; },
      [](auto& r) { r.altStartNode[0] = 2; },   [](auto& r) { r.altStartNode[1] = 0; },
      [](auto& r) { r.nodeValue[1] = 5; },      [](auto& r) { r.nodeValue[2] = 900; },
      [](auto& r) { r.nodeValue[0] = 900; },    [](auto& r) { r.nodeFirstEdge[1] = 40; },
      [](auto& r) { r.edgeTarget[3] = 0; },     [](auto& r) { r.classFirstMember[0] = 9; },
      [](auto& r) { r.classMember[0] = 90; },   [](auto& r) { r.stringPool[r.stringPoolSize - 1] = 'x'; },
      [](auto& r) { r.charPool[0] = '\xFF'; },
  };
  for (const auto& damage : kDamages) {
    auto copy = cloneRecord(*sound);
    damage(*copy);
    EXPECT_FALSE(textNormCreate(*copy)) << &damage - kDamages;
  }
}

}  // namespace
}  // namespace vrn::test
