#include "grammar/phonology/rule_set.h"

namespace vrn {
namespace {

constexpr size_t kModeWidth = 2;
constexpr size_t kModesPerByte = 4;
constexpr std::string_view kBestSelector = "best";

constexpr std::pair<std::string_view, PhonologyMode> kModeWords[] = {
    {"rewrite", PhonologyMode::Rewrite},
    {"optional", PhonologyMode::Optional},
    {"ignored", PhonologyMode::Ignore},
};

std::span<const PhoneRule> rulesOf(const phoneRulesC& stored) { return arrayOf(stored.rules, stored.ruleCount); }
bool isLocked(const PhoneRule& rule) { return (rule.flags & kRuleLocked) != 0; }
bool followsTable(const PhoneRule& rule) { return (rule.flags & (kRuleLocked | kRuleOwnMode)) == 0; }
size_t columnOf(const PhoneRule& rule) { return rule.flags >> kRuleColumnShift; }
PhonologyMode ownModeOf(const PhoneRule& rule) { return static_cast<PhonologyMode>(rule.flags & kRuleModeBits); }

// ---- Checking the stored record.

bool isName(const phoneRulesC& stored, size_t offset) {
  return std::string_view(stored.pool, stored.poolSize).find('\0', offset) != std::string_view::npos;
}

bool tablesAreSound(const phoneRulesC& stored) {
  const auto areNames = [&](const uint32_t* offsets, size_t count) {
    return isWhole(offsets, count) &&
           std::all_of(offsets, offsets + count, [&](uint32_t offset) { return isName(stored, offset); });
  };
  return isWhole(stored.rules, stored.ruleCount) && isWhole(stored.elements, stored.elementCount) &&
         isWhole(stored.modeTable, stored.modeTableSize) && isWhole(stored.pool, stored.poolSize) &&
         areNames(stored.phoneNameOffset, stored.phoneCount) &&
         areNames(stored.dialectNameOffset, stored.dialectCount) && stored.dialectCount != 0 &&
         stored.bestCount <= stored.dialectCount &&
         size_t{stored.dialectCount} * stored.columnCount <= stored.modeTableSize * kModesPerByte;
}

// How many positions must have matched before these phones mean anything. No number will do if one is unknown.
size_t positionsNeeded(const phoneRulesC& stored, const uint16_t* phones, size_t count) {
  if (!isWhole(phones, count)) return SIZE_MAX;
  size_t needed = 0;
  for (const uint16_t phone : std::span(phones, count)) {
    if (isBackReference(phone)) {
      needed = std::max(needed, referredPosition(phone) + 1);
    } else if (phone >= stored.phoneCount) {
      return SIZE_MAX;
    }
  }
  return needed;
}

bool isSound(const phoneRulesC& stored) {
  if (!tablesAreSound(stored)) return false;
  Vector<size_t> neededByElement;
  for (const PhoneElement& element : arrayOf(stored.elements, stored.elementCount)) {
    neededByElement.push_back(positionsNeeded(stored, element.phones, element.count));
  }
  return std::ranges::all_of(rulesOf(stored), [&](const PhoneRule& rule) {
    const std::span pattern = patternOf(rule);
    for (size_t position = 0; position < pattern.size(); ++position) {
      if (pattern[position] >= stored.elementCount || neededByElement[pattern[position]] > position) return false;
    }
    return !pattern.empty() && isName(stored, rule.nameOffset) &&
           (isLocked(rule) || columnOf(rule) < stored.columnCount) &&
           positionsNeeded(stored, rule.phoneRefs, rule.phoneRefCount) <= pattern.size();
  });
}

// ---- Modes.

PhonologyMode tableMode(const phoneRulesC& stored, size_t dialect, size_t column) {
  const size_t entry = dialect * stored.columnCount + column;
  const uint8_t byte = stored.modeTable[entry / kModesPerByte];
  return static_cast<PhonologyMode>((byte >> (entry % kModesPerByte * kModeWidth)) & kRuleModeBits);
}

std::optional<size_t> findDialect(const phoneRulesC& stored, std::string_view name) {
  for (size_t dialect = 0; dialect < stored.dialectCount; ++dialect) {
    if (name == stored.pool + stored.dialectNameOffset[dialect]) return dialect;
  }
  return std::nullopt;
}

Status unknownDialect(std::string_view name) {
  return grammarFailure(GRM_E_UNKNOWN_DIALECT, "%s", String(name).c_str());
}

void resetToDialect(phoneRules& set, size_t dialect) {
  set.mode.clear();
  for (const PhoneRule& rule : rulesOf(*set.rules)) {
    set.mode.push_back(followsTable(rule) ? tableMode(*set.rules, dialect, columnOf(rule)) : ownModeOf(rule));
  }
}

void mergeDialect(phoneRules& set, size_t dialect) {
  const std::span rules = rulesOf(*set.rules);
  Vector<bool> disputed(set.rules->columnCount);
  for (size_t index = 0; index < rules.size(); ++index) {
    const size_t column = columnOf(rules[index]);
    if (followsTable(rules[index]) && set.mode[index] != tableMode(*set.rules, dialect, column)) {
      disputed[column] = true;
    }
  }
  for (size_t index = 0; index < rules.size(); ++index) {
    const PhoneRule& rule = rules[index];
    if (isLocked(rule)) continue;
    const size_t column = columnOf(rule);
    const PhonologyMode merged = disputed[column] ? PhonologyMode::Optional : tableMode(*set.rules, dialect, column);
    const bool isOn = merged == PhonologyMode::Rewrite || merged == PhonologyMode::Optional;
    set.mode[index] = followsTable(rule) ? merged : isOn ? ownModeOf(rule) : PhonologyMode::Ignore;
  }
}

void resetToBest(phoneRules& set) {
  resetToDialect(set, 0);
  for (size_t dialect = 1; dialect < set.rules->bestCount; ++dialect) mergeDialect(set, dialect);
}

// Without a name, every rule.
void switchRules(phoneRules& set, std::optional<std::string_view> name, PhonologyMode mode) {
  for (size_t index = 0; index < set.mode.size(); ++index) {
    const PhoneRule& rule = set.rules->rules[index];
    if (isLocked(rule) || (name && *name != set.rules->pool + rule.nameOffset)) continue;
    set.mode[index] = mode == PhonologyMode::Ignore || followsTable(rule) ? mode : ownModeOf(rule);
  }
}

void applyLists(phoneRules& set, const RuleNameLists& lists) {
  for (const std::string_view name : lists.on) switchRules(set, name, PhonologyMode::Rewrite);
  for (const std::string_view name : lists.optional) switchRules(set, name, PhonologyMode::Optional);
  for (const std::string_view name : lists.off) switchRules(set, name, PhonologyMode::Ignore);
}

Status selectDialectOrMode(phoneRules& set, std::string_view selector) {
  if (const auto dialect = findDialect(*set.rules, selector)) {
    resetToDialect(set, *dialect);
    return {};
  }
  for (const auto& [word, mode] : kModeWords) {
    if (word != selector) continue;
    switchRules(set, std::nullopt, mode);
    return {};
  }
  return unknownDialect(selector);
}

}  // namespace

Vector<std::string_view> phoneRules::phoneNames() const {
  Vector<std::string_view> all;
  for (size_t phone = 0; phone < rules->phoneCount; ++phone) all.push_back(phoneName(phone));
  return all;
}

Vector<uint16_t> phoneRules::phonesInUse() const {
  Vector<uint16_t> used;
  Vector<bool> seen(rules->elementCount);
  const auto add = [&](std::span<const uint16_t> phones) {
    std::ranges::remove_copy_if(phones, std::back_inserter(used), isBackReference);
  };
  for (size_t index = 0; index < mode.size(); ++index) {
    if (mode[index] == PhonologyMode::Ignore) continue;
    add(outputsOf(rules->rules[index]));
    for (const uint16_t element : patternOf(rules->rules[index])) {
      if (!seen[element]) add(phonesOf(rules->elements[element]));
      seen[element] = true;
    }
  }
  std::ranges::sort(used);
  used.erase(std::unique(used.begin(), used.end()), used.end());
  return used;
}

StatusOr<Owned<phoneRules>> phoneRuleSetCreate(const phoneRulesC& rules, std::optional<std::string_view> selector,
                                               const RuleNameLists& lists) {
  if (!isSound(rules)) return grammarFailure(GRM_E_INVALID_FILE, "Damaged phonology rules");
  auto set = makeOwned<phoneRules>();
  set->rules = &rules;
  resetToBest(*set);
  if (selector) VRN_TRY(selectDialectOrMode(*set, *selector));
  applyLists(*set, lists);
  return set;
}

Status phoneRuleSetSelect(phoneRules& set, std::optional<std::string_view> selector, const RuleNameLists& lists) {
  if (selector == kBestSelector) {
    resetToBest(set);
  } else if (selector) {
    VRN_TRY(selectDialectOrMode(set, *selector));
  }
  applyLists(set, lists);
  return {};
}

Status phoneRuleSetMergeDialect(phoneRules& set, std::string_view dialect) {
  const auto row = findDialect(*set.rules, dialect);
  if (!row) return unknownDialect(dialect);
  mergeDialect(set, *row);
  return {};
}

void phoneRuleSetApplyPhonology(phoneRules& set, std::span<const PhonologyStatement> statements) {
  for (const auto& [ruleName, kind] : statements) {
    if (kind == PhonologyMode::Ignore || kind == PhonologyMode::Rewrite || kind == PhonologyMode::Optional) {
      switchRules(set, ruleName, kind);
    }
  }
}

Status phoneRuleSetBindNames(phoneRules* set, const Names* names) {
  if (!set) return grammarFailure(GRM_E_PARAMETER);
  set->names = nullptr;
  set->phLut.clear();
  if (!names) return {};

  Vector<uint32_t> lookup(set->rules->phoneCount, kUnboundPhone);
  for (const uint16_t phone : set->phonesInUse()) {
    const std::string_view name = set->phoneName(phone);
    if (name == kBoundaryPhoneName) {
      lookup[phone] = kBoundaryPhone;
    } else if (const auto index = namesFindPhone(*names, name)) {
      lookup[phone] = *index;
    } else {
      return grammarFailure(GRM_E_UNKNOWN_TOKEN, "%s", String(name).c_str());
    }
  }
  set->names = names;
  set->phLut = std::move(lookup);
  return {};
}

}  // namespace vrn
