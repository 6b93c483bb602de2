// The text-to-phone bundle of trigger task data: phone rules, a pronunciation model, a grapheme-to-pronunciation
// model and text-normalisation rules, each copied in.
#pragma once

#include "core/container/record.h"
#include "core/records/text_to_phone.h"
#include "task/base/adapt.h"

namespace vrn {

struct TextToPhoneParts {
  const phoneRulesC* phoneRules = nullptr;
  const PronunConstant3* pronun = nullptr;
  const g2pronunC* g2pronun = nullptr;
  const textNormRulesC4* textNormRules = nullptr;
  const char* ruleGroup = nullptr;  // An empty one is not stored.
};

// A bundle of copies of the parts given: 3 when one cannot be copied, and then no bundle.
AdaptRC txtToPhnCCreate(adaptObject* adapt, const TextToPhoneParts& parts, RecordPtr<TxtToPhnC>& out);

// Frees what the bundle holds and zeroes it; the bundle itself stays. Null is 0.
AdaptRC txtToPhnCDestroy(adaptObject* adapt, TxtToPhnC* bundle);

}  // namespace vrn
