// Hand-made phonology rules.
//
//   makePhoneRules({{"a|e t a|e", "$0 d $2", "flap"}, {".", ""}});
//
// Blanks separate positions and '|' the phones of one. "#" is a boundary, and "$n" what matched at position n.
#pragma once

#include "grammar/phonology/rule_set.h"
#include "model_builder/lexicon_models.h"

namespace vrn::test {

using RuleSpec = PhoneRuleSpec;
using DialectSpec = PhoneDialectSpec;

inline RecordPtr<phoneRulesC> makePhoneRules(const std::vector<RuleSpec>& specs,
                                             const std::vector<DialectSpec>& dialects = {{"standard", "1"}},
                                             uint16_t bestCount = 1) {
  return buildPhoneRules(specs, dialects, bestCount);
}

}  // namespace vrn::test
