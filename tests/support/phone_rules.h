// Hand-made phonology rules.
//
//   makePhoneRules({{"a|e t a|e", "$0 d $2", "flap"}, {".", ""}});
//
// Blanks separate positions and '|' the phones of one. "#" is a boundary, and "$n" what matched at position n.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "grammar/phonology/rule_set.h"

namespace vrn::test {

struct RuleSpec {
  std::string pattern;
  std::string outputs;
  std::string name = "rule";
  uint16_t column = 0;
  uint16_t flags = 0;  // kRuleLocked or kRuleOwnMode, with a mode.
};

struct DialectSpec {
  std::string name;
  std::string modes;  // A digit for each column: 0 off, 1 obligatory, 3 optional.
};

inline std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  return parts;
}

inline RecordPtr<phoneRulesC> makePhoneRules(const std::vector<RuleSpec>& specs,
                                             const std::vector<DialectSpec>& dialects = {{"standard", "1"}},
                                             uint16_t bestCount = 1) {
  auto stored = newRecord<phoneRulesC>();
  const auto addName = [&](const std::string& name) { return appendToPool(stored->pool, stored->poolSize, name); };
  std::vector<std::string> phones;
  const auto rulePhones = [&](const std::string& text, char separator) {
    std::vector<uint16_t> indices;
    for (const std::string& phone : splitAt(text, separator)) {
      if (phone[0] == '$') {
        indices.push_back(kRuleBackReference | std::stoi(phone.substr(1)));
        continue;
      }
      indices.push_back(std::ranges::find(phones, phone) - phones.begin());
      if (indices.back() == phones.size()) phones.push_back(phone);
    }
    return indices;
  };

  std::vector<PhoneElement> elements;
  std::vector<PhoneRule> rules;
  for (const RuleSpec& spec : specs) {
    PhoneRule& rule = rules.emplace_back();
    rule.nameOffset = addName(spec.name);
    rule.flags = spec.flags | spec.column << kRuleColumnShift;
    std::vector<uint16_t> pattern;
    for (const std::string& position : splitAt(spec.pattern, ' ')) {
      pattern.push_back(elements.size());
      PhoneElement& element = elements.emplace_back();
      setArray(element.phones, element.count, rulePhones(position, '|'));
    }
    setArray(rule.elementRefs, rule.elementRefCount, pattern);
    setArray(rule.phoneRefs, rule.phoneRefCount, rulePhones(spec.outputs, ' '));
  }
  std::ranges::copy(rules, allocateArray(stored->rules, stored->ruleCount, rules.size()).begin());
  std::ranges::copy(elements, allocateArray(stored->elements, stored->elementCount, elements.size()).begin());
  std::ranges::transform(phones, allocateArray(stored->phoneNameOffset, stored->phoneCount, phones.size()).begin(),
                         addName);

  stored->bestCount = bestCount;
  stored->columnCount = dialects.front().modes.size();
  allocateArray(stored->dialectNameOffset, stored->dialectCount, dialects.size());
  allocateArray(stored->modeTable, stored->modeTableSize, (dialects.size() * stored->columnCount + 3) / 4);
  for (size_t row = 0, entry = 0; row < dialects.size(); ++row) {
    stored->dialectNameOffset[row] = addName(dialects[row].name);
    for (const char mode : dialects[row].modes) {
      stored->modeTable[entry / 4] |= (mode - '0') << (entry % 4 * 2);
      ++entry;
    }
  }
  return stored;
}

}  // namespace vrn::test
