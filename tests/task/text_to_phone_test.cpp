/*
 * Checks how a text-to-phone bundle is copied from its parts and then turned into a runtime that
 * can predict pronunciations. The create calls take caller-owned parts and fill an owning
 * out-pointer, so the tests compare addresses as well as contents, reuse one out-pointer for
 * several calls, and look at what a refused part leaves behind. Two short tests at the end apply
 * the same copy checks to nets and background data.
 */
#include "task/data/text_to_phone.h"

#include <gtest/gtest.h>

#include <random>

#include "model_builder/text_models.h"
#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "support/phone_rules.h"
#include "support/random_record.h"
#include "task/data/record_copies.h"

namespace vrn::test {
namespace {

template <typename Record>
RecordPtr<Record> randomOf(uint32_t seed) {
  // The generator is seeded by the caller, so a seed names one fixed record. The generic result is
  // released and cast to `Record`, which holds because `containerType<Record>()` asked for that
  // very type; the new pointer then owns it.
  std::mt19937 random(seed);
  return RecordPtr<Record>(static_cast<Record*>(randomRecord(containerType<Record>(), random).release()));
}

TEST(TextToPhoneBundle, CopiesItsPartsAndTheRuleGroup) {
  CountingHeap heap;
  const RecordPtr<phoneRulesC> rules = randomOf<phoneRulesC>(1);
  RecordPtr<TxtToPhnC> bundle;
  ASSERT_EQ(txtToPhnCCreate(nullptr, {.phoneRules = rules.get(), .ruleGroup = "english"}, bundle), kAdaptOk);
  ASSERT_EQ(bundle->phoneRulesCount, 1);
  EXPECT_NE(bundle->phoneRules, rules.get());
  EXPECT_EQ(packed(bundle->phoneRules[0]), packed(*rules));
  EXPECT_EQ(textOf(bundle->ruleGroup, bundle->ruleGroupLength), "english");
  // The stored length counts the terminator: seven letters plus one make 8. An empty name is
  // stored as length 0, without a terminator.
  EXPECT_EQ(bundle->ruleGroupLength, 8);

  ASSERT_EQ(txtToPhnCCreate(nullptr, {.phoneRules = rules.get(), .ruleGroup = ""}, bundle), kAdaptOk);
  EXPECT_EQ(bundle->ruleGroupLength, 0);
  // Destroy gets the bare pointer, so `bundle` still owns the record. It is emptied in place,
  // which is why its count can be read afterwards.
  EXPECT_EQ(txtToPhnCDestroy(nullptr, bundle.get()), kAdaptOk);
  EXPECT_EQ(bundle->phoneRulesCount, 0);
  EXPECT_EQ(txtToPhnCDestroy(nullptr, nullptr), kAdaptOk);
}

TEST(TextToPhoneBundle, APartThatCannotBeCopiedGivesNoBundle) {
  CountingHeap heap;
  ConsoleCapture console;
  const RecordPtr<phoneRulesC> rules = randomOf<phoneRulesC>(2);
  // Zeroed bytes posing as a pronunciation record. The phone rules beside them are good, yet the
  // whole bundle has to be refused rather than handed out half filled.
  alignas(8) unsigned char opaque[64] = {};
  RecordPtr<TxtToPhnC> bundle;
  EXPECT_EQ(txtToPhnCCreate(nullptr, {.phoneRules = rules.get(), .pronun = reinterpret_cast<PronunConstant3*>(opaque)},
                            bundle),
            kAdaptInternal);
  EXPECT_FALSE(bundle);
  EXPECT_EQ(console.out, "Error: can't clone pronunC\n");
}

// A bundle of working parts: phone rules, a small pronunciation model and one normalisation rule.
struct WorkingParts {
  WorkingParts() {
    PronunModel source{.letters = "ab", .phones = {".", "p", "a"}};
    // The outer list has one entry per letter, in the order of `letters`: first the rules of "a",
    // then those of "b".
    source.letterRules = {{{.pattern = "a", .output = "a"}}, {{.pattern = "b", .output = "p"}}};
    g2pronun = buildPronunModel(source);
    RecordPtr<textNormRulesC> rules =
        buildTextNormRules({{.nodes = {{.kind = TextNode::Character, .text = "x", .next = {kTextAccept}}},
                             .starts = {0},
                             .replacement = "a"}});
    textNorm = newRecord<textNormRulesC4>();
    // The fields move into the base part of the larger record, and `rules` is left empty so that
    // the arrays don't end up with two owners.
    static_cast<textNormRulesC&>(*textNorm) = std::exchange(*rules, {});
  }
  RecordPtr<phoneRulesC> phoneRules = makePhoneRules({{"a", "a"}});
  RecordPtr<g2pronunC> g2pronun;
  RecordPtr<textNormRulesC4> textNorm;
};

TEST(TextToPhoneRuntime, RunsItsOwnCopyOfEveryPart) {
  const WorkingParts parts;
  CountingHeap heap;
  RecordPtr<TxtToPhnC> bundle;
  ASSERT_EQ(txtToPhnCCreate(nullptr,
                            {.phoneRules = parts.phoneRules.get(),
                             .g2pronun = parts.g2pronun.get(),
                             .textNormRules = parts.textNorm.get(),
                             .ruleGroup = "standard"},
                            bundle),
            kAdaptOk);
  Owned<txtToPhn> runtime;
  ASSERT_EQ(txtToPhnCreate(nullptr, bundle.get(), runtime), kAdaptOk);
  ASSERT_TRUE(runtime);
  EXPECT_TRUE(runtime->ruleSet);
  ASSERT_TRUE(runtime->predictor);
  EXPECT_NE(runtime->g2pronun.get(), bundle->g2pronun);
  // "a" gives a, "b" gives p, and the "." phone frames the word. `value_or` turns a failed
  // prediction into a readable mismatch.
  EXPECT_EQ(pronunPredict(*runtime->predictor, "ab", std::nullopt, 0, true).value_or("none"), ". a p .");
  ASSERT_TRUE(runtime->textNorm);
  // The one rule replaces "x" with "a" and leaves "b" alone, so "xb" becomes "ab".
  EXPECT_EQ(textNormApply(String("xb"), *runtime->textNorm, kAllTextRules, 0).value_or("none"), "ab");
  EXPECT_EQ(runtime->ruleGroup, "standard");
  EXPECT_EQ(txtToPhnDestroy(nullptr, std::move(runtime)), kAdaptOk);

  // Without a pronunciation model there is no predictor.
  ASSERT_EQ(
      txtToPhnCCreate(nullptr, {.phoneRules = parts.phoneRules.get(), .textNormRules = parts.textNorm.get()}, bundle),
      kAdaptOk);
  ASSERT_EQ(txtToPhnCreate(nullptr, bundle.get(), runtime), kAdaptOk);
  EXPECT_TRUE(runtime->ruleSet && runtime->textNorm);
  EXPECT_FALSE(runtime->predictor);
  // A null bundle is no error: the call succeeds and drops the runtime left in the out-pointer by
  // the call before.
  ASSERT_EQ(txtToPhnCreate(nullptr, nullptr, runtime), kAdaptOk);
  EXPECT_FALSE(runtime);
}

TEST(TextToPhoneRuntime, RulesThatCannotRunGiveNoRuntime) {
  const WorkingParts parts;
  CountingHeap heap;
  ConsoleCapture console;
  RecordPtr<TxtToPhnC> bundle;
  // The bundle merely stores the group's name, so an unknown one passes here and fails once a
  // runtime is made from it.
  ASSERT_EQ(txtToPhnCCreate(nullptr, {.phoneRules = parts.phoneRules.get(), .ruleGroup = "no such dialect"}, bundle),
            kAdaptOk);
  Owned<txtToPhn> runtime;
  EXPECT_EQ(txtToPhnCreate(nullptr, bundle.get(), runtime), kAdaptInternal);
  EXPECT_FALSE(runtime);
  EXPECT_EQ(console.out, "Error: can't initialize phoneRules\n");
}

TEST(DiscriminativeNets, AreCopiedOrLeftOut) {
  CountingHeap heap;
  const RecordPtr<DnnF> net = randomOf<DnnF>(3);
  RecordPtr<DiscrObC> object;
  ASSERT_EQ(discrObCCreate(nullptr, net.get(), object), kAdaptOk);
  ASSERT_EQ(object->netCount, 1);
  EXPECT_EQ(packed(object->nets[0]), packed(*net));
  EXPECT_EQ(discrObCDestroy(nullptr, std::move(object)), kAdaptOk);
  // Without a net the object is still made, with a count of 0.
  ASSERT_EQ(discrObCCreate(nullptr, nullptr, object), kAdaptOk);
  EXPECT_EQ(object->netCount, 0);
}

TEST(BackgroundData, CopiesOwnEveryArray) {
  CountingHeap heap;
  RecordPtr<BackgroundData> data = randomOf<BackgroundData>(4);
  const uint32_t list[] = {11, 12, 13};
  setArray(data->list, data->listLength, list);
  const RecordPtr<BackgroundData> copy = backgroundDataClone(*data);
  ASSERT_EQ(copy->listLength, 3u);
  EXPECT_NE(copy->list, data->list);
  EXPECT_EQ(copy->list[2], 13u);
  EXPECT_EQ(packed(*copy), packed(*data));
  // The source is freed while the copy still lives, and the copy goes at the end of the scope. An
  // array shared by both would be freed twice.
  EXPECT_EQ(backgroundDataFree(std::move(data)), kAdaptOk);
}

}  // namespace
}  // namespace vrn::test
