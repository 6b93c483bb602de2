// The text-to-phone bundle of trigger task data: phone rules, a pronunciation model, a grapheme-to-pronunciation
// model and text-normalisation rules, each copied in.
#pragma once

#include "core/container/record.h"
#include "core/records/text_to_phone.h"
#include "grammar/phonology/rule_set.h"
#include "grammar/text/predictor.h"
#include "grammar/text/text_norm.h"
#include "task/base/adapt.h"

namespace vrn {

struct TextToPhoneParts {
  const phoneRulesC* phoneRules = nullptr;
  const PronunConstant3* pronun = nullptr;
  const g2pronunC* g2pronun = nullptr;
  const textNormRulesC4* textNormRules = nullptr;
  const char* ruleGroup = nullptr;  // An empty one is not stored.
};

// A bundle of copies of the parts given: kAdaptInternal when one cannot be copied, and then no bundle.
AdaptRC txtToPhnCCreate(adaptObject* adapt, const TextToPhoneParts& parts, RecordPtr<TxtToPhnC>& out);

// Frees what the bundle holds and zeroes it; the bundle itself stays. Null is 0.
AdaptRC txtToPhnCDestroy(adaptObject* adapt, TxtToPhnC* bundle);

// The text-to-phone runtime that a task makes from its bundle: its own copy of every part, and what runs them. Each
// runtime refers to the copy beside it, which therefore comes first.
struct txtToPhn {
  RecordPtr<phoneRulesC> phoneRulesCopy;
  Owned<phoneRules> ruleSet;
  RecordPtr<g2pronunC> g2pronun;
  Owned<pronunOb> predictor;
  RecordPtr<textNormRulesC4> textNormRules;
  Owned<textNormOb> textNorm;
  String ruleGroup;
};

// No bundle gives 0 and no runtime; kAdaptInternal when a part cannot be copied or run, and then no runtime.
AdaptRC txtToPhnCreate(adaptObject* adapt, const TxtToPhnC* bundle, Owned<txtToPhn>& out);
inline AdaptRC txtToPhnDestroy(adaptObject*, Owned<txtToPhn>) { return kAdaptOk; }

}  // namespace vrn
