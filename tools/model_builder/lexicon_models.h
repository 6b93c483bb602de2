// Phonology rules, and the three models from which "config-zarn" pronounces the words of a grammar, for tests and
// examples.
//
//   buildPhoneRules({{"a|e t a|e", "$0 d $2", "flap"}, {".", ""}});
//
// Blanks separate the positions of a pattern and '|' the phones of one. "#" is a boundary, and "$n" what matched at
// position n.
#pragma once

#include <string>
#include <vector>

#include "core/container/record.h"
#include "core/records/phone_rules.h"
#include "core/records/text_rules.h"
#include "model_builder.h"

namespace vrn {

struct PhoneRuleSpec {
  std::string pattern;
  std::string outputs;
  std::string name = "rule";
  uint16_t column = 0;
  uint16_t flags = 0;  // kRuleLocked or kRuleOwnMode, with a mode.
};

struct PhoneDialectSpec {
  std::string name;
  std::string modes;  // A digit for each column: 0 off, 1 obligatory, 3 optional.
};

RecordPtr<phoneRulesC> buildPhoneRules(const std::vector<PhoneRuleSpec>& specs,
                                       const std::vector<PhoneDialectSpec>& dialects = {{"standard", "1"}},
                                       uint16_t bestCount = 1);

// A word and the ways it is said, each a list of phone names.
struct SpokenWord {
  std::string text;
  std::vector<std::vector<std::string>> pronunciations;
};

// A pronunciation model whose exceptions are the words (so it predicts nothing else), phonology rules whose one rule
// deletes the boundary symbol "." in the dialect "Default", and normalisation rules without a rule.
struct LexiconModels {
  RecordPtr<g2pronunC> pronunciation;
  RecordPtr<phoneRulesC> phonology;
  RecordPtr<textNormRulesC> textNormalization;
};

LexiconModels buildLexiconModels(const std::vector<SpokenWord>& words);

// The same as the "pronunciation", "phonology" and "text-normalization" settings of "config-zarn".
BinBuilder::Settings lexiconModelSettings(const std::vector<SpokenWord>& words);

}  // namespace vrn
