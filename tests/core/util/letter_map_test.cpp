/*
 * Builds small rule tables by hand and checks how words are rewritten with them, intact and
 * damaged. makeGroup lays out one hash table and makeMap combines three of them, from rules with
 * context to rules without.
 */
#include "core/util/letter_map.h"

#include <gtest/gtest.h>

#include <functional>

namespace vrn {
namespace {

enum Class : uint8_t { kBlank = 1, kA, kC, kE, kEszett };
enum Output : uint8_t { kToA = 0, kToK = 2, kToS = 4, kToSS = 6, kToAcuteE = 9 };

// Each rule is its classes, and then its output's offset.
LetterRuleGroup makeGroup(uint8_t left, uint8_t right, int codeWidth, std::vector<std::vector<uint8_t>> rules) {
  const auto slotSize = static_cast<uint8_t>((left + 1 + right) * codeWidth + 2);
  const auto slots = static_cast<uint16_t>(rules.size() + 1);
  LetterRuleGroup group{left, right, slotSize, slots, Vector<uint8_t>(slotSize * slots)};
  for (const auto& rule : rules) {
    std::vector<uint8_t> slot(slotSize);
    for (size_t i = 0; i + 1 < rule.size(); ++i) slot[i * codeWidth] = rule[i];
    slot.back() = rule.back();
    uint32_t hash = slot[0] * 179 + 179;
    for (int i = 1; i < slotSize - 2; ++i) hash = hash * (slot[i] + 1) % 0x1000000;
    size_t index = hash % slots;
    while (group.table[index * slotSize] != 0) index = (index + 1) % slots;
    std::ranges::copy(slot, &group.table[index * slotSize]);
  }
  return group;
}

// A c before an e becomes s and otherwise k; an e is kept only at the end, with an accent.
LetterMap makeMap(uint8_t codeWidth) {
  return {codeWidth,
          2,
          {'x', ' ', 'a', 'c', 'e', 0xDF},
          {0, 'a', 'k', 's', 0xE9},
          String("\1\0\2\0\3\0\3\3\0\4\77\0", 12),
          {makeGroup(0, 1, codeWidth, {{kC, kE, kToS}, {kE, kBlank, kToAcuteE}}),
           makeGroup(1, 0, codeWidth, {{kBlank, kEszett, kToS}}),
           makeGroup(0, 0, codeWidth, {{kA, kToA}, {kC, kToK}, {kEszett, kToSS}})}};
}

TEST(LetterMap, RewritesByTheFirstGroupThatMatches) {
  // In "cea" the e is neither last nor covered by another rule, so it vanishes. In "cx\xFF?e" the
  // characters without a class drop out first, so the c still stands before an e.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"cace", "kasé"}, {"ßaß", "sass"}, {"cea", "sa"}, {"cx\xFF?e", "sé"}};
  for (const uint8_t codeWidth : {1, 2}) {
    for (const auto& [word, expected] : cases) EXPECT_EQ(letterMapApply(makeMap(codeWidth), word), expected);
  }
  EXPECT_EQ(letterMapApply(makeMap(1), std::string(70000, 'c')), String(70000, 'k'));
}

TEST(LetterMap, PassesOverDamagedGroupsAndOutputs) {
  // Each damage hits the first group or the output for s, so the c falls through to the last group
  // and becomes k.
  const std::function<void(LetterMap&)> damages[] = {
      [](LetterMap& map) { map.groups[0].slotCount = 0; },
      [](LetterMap& map) { map.groups[0].slotCount = 60000; },
      [](LetterMap& map) { map.groups[0].slotSize = 1; },
      [](LetterMap& map) {
        map.groups[0] = {0, 0, 200, 1, Vector<uint8_t>(200, 1)};
      },
      [](LetterMap& map) { map.strings.resize(kToS); },
      [](LetterMap& map) { map.strings.resize(kToS + 1); },
      [](LetterMap& map) { map.strings[kToS] = '\x80'; },
  };
  for (const auto& damage : damages) {
    LetterMap map = makeMap(1);
    damage(map);
    EXPECT_EQ(letterMapApply(map, "cea"), "ka") << &damage - damages;
  }
}

}  // namespace
}  // namespace vrn
