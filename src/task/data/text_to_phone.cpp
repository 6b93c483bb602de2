#include "task/data/text_to_phone.h"

#include <cstring>

#include "core/base/console.h"
#include "task/data/record_copies.h"

namespace vrn {
namespace {

// A kind of part that no file describes cannot be copied.
template <typename Part>
bool copyPart(adaptObject* adapt, const Part* part, Part*& array, uint16_t& count, const char* message) {
  if (!part) return true;
  GS_Result result;
  AnyRecordPtr copy = containerType<Part>().isDescribed() ? Cntr_Clone(&result, containerType<Part>(), part) : nullptr;
  if (!copy) {
    printOut("%s\n", message);
    if (adapt) Adapt_errorSet(adapt, message);
    return false;
  }
  array = static_cast<Part*>(copy.release());
  count = 1;
  return true;
}

}  // namespace

AdaptRC txtToPhnCCreate(adaptObject* adapt, const TextToPhoneParts& parts, RecordPtr<TxtToPhnC>& out) {
  out.reset();
  RecordPtr<TxtToPhnC> bundle = newRecord<TxtToPhnC>();
  TxtToPhnC& b = *bundle;
  if (!copyPart(adapt, parts.phoneRules, b.phoneRules, b.phoneRulesCount, "Error: can't clone phoneRulesC") ||
      !copyPart(adapt, parts.pronun, b.pronun, b.pronunCount, "Error: can't clone pronunC") ||
      !copyPart(adapt, parts.g2pronun, b.g2pronun, b.g2pronunCount, "Error: can't clone g2pronunC") ||
      !copyPart(adapt, parts.textNormRules, b.textNormRules, b.textNormRulesCount,
                "Error: can't clone textNormRulesC")) {
    return kAdaptInternal;
  }
  if (parts.ruleGroup && *parts.ruleGroup) setText(b.ruleGroup, b.ruleGroupLength, parts.ruleGroup);
  out = std::move(bundle);
  return kAdaptOk;
}

AdaptRC txtToPhnCDestroy(adaptObject*, TxtToPhnC* bundle) {
  if (bundle) clearRecord(*bundle);
  return kAdaptOk;
}

}  // namespace vrn
