#include "task/data/text_to_phone.h"

#include <cstring>

#include "core/base/console.h"
#include "task/data/record_copies.h"

namespace vrn {
namespace {

// A kind of part that no file describes cannot be copied.
template <typename Record>
bool copyPart(adaptObject* adapt, const Record* part, Record*& array, uint16_t& count, const char* message) {
  if (!part) return true;
  AnyRecordPtr copy =
      containerType<Record>().isDescribed() ? deepCopy(containerType<Record>(), part).valueOr(nullptr) : nullptr;
  if (!copy) {
    printOut("%s\n", message);
    if (adapt) Adapt_errorSet(adapt, message);
    return false;
  }
  array = static_cast<Record*>(copy.release());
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

namespace {

// A copy of the bundle's part, or null after printing and reporting the message.
template <typename Record>
RecordPtr<Record> runtimeCopy(adaptObject* adapt, const Record& part, const char* message) {
  RecordPtr<Record> copy = containerType<Record>().isDescribed() ? cloneRecord(part) : nullptr;
  if (!copy) {
    printOut("%s\n", message);
    if (adapt) Adapt_errorSet(adapt, message);
  }
  return copy;
}

AdaptRC refuse(adaptObject* adapt, const char* message) {
  printOut("%s\n", message);
  if (adapt) Adapt_errorSet(adapt, message);
  return kAdaptInternal;
}

}  // namespace

AdaptRC txtToPhnCreate(adaptObject* adapt, const TxtToPhnC* bundle, Owned<txtToPhn>& out) {
  out.reset();
  if (!bundle) return kAdaptOk;
  Owned<txtToPhn> runtime = makeOwned<txtToPhn>();
  const std::optional<std::string_view> ruleGroup =
      bundle->ruleGroupLength != 0 ? std::optional(textOf(bundle->ruleGroup, bundle->ruleGroupLength)) : std::nullopt;
  if (bundle->phoneRulesCount != 0 && bundle->phoneRules) {
    runtime->phoneRulesCopy = runtimeCopy(adapt, bundle->phoneRules[0], "Error: can't clone phoneRulesC");
    if (!runtime->phoneRulesCopy) return kAdaptInternal;
    StatusOr<Owned<phoneRules>> ruleSet = phoneRuleSetCreate(*runtime->phoneRulesCopy, ruleGroup, {});
    if (!ruleSet.ok()) return refuse(adapt, "Error: can't initialize phoneRules");
    runtime->ruleSet = *std::move(ruleSet);
  }
  if (bundle->pronunCount != 0) return refuse(adapt, "Error: can't clone pronunC");
  if (bundle->g2pronunCount != 0 && bundle->g2pronun) {
    runtime->g2pronun = runtimeCopy(adapt, bundle->g2pronun[0], "Error: can't clone g2pronunC");
    if (!runtime->g2pronun) return kAdaptInternal;
    runtime->predictor = pronunCreate(*runtime->g2pronun, nullptr, nullptr);
    if (!runtime->predictor) return refuse(adapt, "Error: can't initialize the pronunciation predictor");
  }
  if (bundle->textNormRulesCount != 0 && bundle->textNormRules) {
    runtime->textNormRules = runtimeCopy(adapt, bundle->textNormRules[0], "Error: can't clone textNormRulesC");
    if (!runtime->textNormRules) return kAdaptInternal;
    runtime->textNorm = textNormCreate(*runtime->textNormRules);
    if (!runtime->textNorm) return refuse(adapt, "Error: can't initialize textNormRules");
  }
  if (ruleGroup) runtime->ruleGroup = *ruleGroup;
  out = std::move(runtime);
  return kAdaptOk;
}

AdaptRC txtToPhnCDestroy(adaptObject*, TxtToPhnC* bundle) {
  if (bundle) clearRecord(*bundle);
  return kAdaptOk;
}

}  // namespace vrn
