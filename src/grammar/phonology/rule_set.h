// A model's phonology rules, each switched off, on or to optional, and tied to the phones of one net.
#pragma once

#include "core/base/status_or.h"
#include "core/records/phone_rules.h"
#include "grammar/compile/grammar.h"
#include "speech/names.h"

namespace vrn {

// The rule phone that stands for the start or end of a path, or for a phone of another net.
inline constexpr std::string_view kBoundaryPhoneName = "#";

// In phoneRules::phLut.
inline constexpr uint32_t kBoundaryPhone = 0xFFFFFFFF;
inline constexpr uint32_t kUnboundPhone = 0xFFFF;  // No rule that was on at the time of binding uses it.

inline std::span<const uint16_t> patternOf(const PhoneRule& rule) {
  return arrayOf(rule.elementRefs, rule.elementRefCount);
}
inline std::span<const uint16_t> outputsOf(const PhoneRule& rule) {
  return arrayOf(rule.phoneRefs, rule.phoneRefCount);
}
inline std::span<const uint16_t> phonesOf(const PhoneElement& element) {
  return arrayOf(element.phones, element.count);
}

constexpr bool isBackReference(uint16_t rulePhone) { return (rulePhone & kRuleBackReference) != 0; }
constexpr size_t referredPosition(uint16_t rulePhone) { return rulePhone & (kRuleBackReference - 1U); }

// Neither the rules nor the name set are owned.
struct phoneRules {
  std::string_view phoneName(size_t rulePhone) const { return rules->pool + rules->phoneNameOffset[rulePhone]; }

  // As namesFromPronunciations takes them.
  Vector<std::string_view> phoneNames() const;

  // The rule phones of all rules that are on, ascending.
  Vector<uint16_t> phonesInUse() const;

  const phoneRulesC* rules = nullptr;  // Known to be sound.
  const Names* names = nullptr;        // Null until the set is bound.
  Vector<PhonologyMode> mode;          // By rule.
  Vector<uint32_t> phLut;              // By rule phone: its index in `names`.
};

// Rules to switch by name, in this order and after the selector has had its effect.
struct RuleNameLists {
  std::span<const std::string_view> on = {};
  std::span<const std::string_view> optional = {};
  std::span<const std::string_view> off = {};
};

// The selector is a dialect, "rewrite", "optional" or "ignored"; without one, the best dialects are combined.
// A failure for any other, and for damaged rules.
StatusOr<Owned<phoneRules>> phoneRuleSetCreate(const phoneRulesC& rules, std::optional<std::string_view> selector,
                                               const RuleNameLists& lists);

inline void phoneRuleSetDestroy(Owned<phoneRules>) {}

// Here the selector may also be "best", and without one only the lists count.
Status phoneRuleSetSelect(phoneRules& set, std::optional<std::string_view> selector, const RuleNameLists& lists);

// Makes optional the rules on which the set and the dialect disagree.
Status phoneRuleSetMergeDialect(phoneRules& set, std::string_view dialect);

// Follows the "phonology" statements of a grammar.
void phoneRuleSetApplyPhonology(phoneRules& set, std::span<const PhonologyStatement> statements);

// Looks up the phones of the rules that are on, so it comes after any switching. Null names, or a failure, leave the
// set unbound.
Status phoneRuleSetBindNames(phoneRules* set, const Names* names);

}  // namespace vrn
