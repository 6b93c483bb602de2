#include "task/data/text_to_phone.h"

#include <gtest/gtest.h>

#include <random>

#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "support/random_record.h"
#include "task/data/record_copies.h"

namespace vrn::test {
namespace {

template <typename Record>
RecordPtr<Record> randomOf(uint32_t seed) {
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
  EXPECT_EQ(bundle->ruleGroupLength, 8);

  ASSERT_EQ(txtToPhnCCreate(nullptr, {.phoneRules = rules.get(), .ruleGroup = ""}, bundle), kAdaptOk);
  EXPECT_EQ(bundle->ruleGroupLength, 0);
  EXPECT_EQ(txtToPhnCDestroy(nullptr, bundle.get()), kAdaptOk);
  EXPECT_EQ(bundle->phoneRulesCount, 0);
  EXPECT_EQ(txtToPhnCDestroy(nullptr, nullptr), kAdaptOk);
}

TEST(TextToPhoneBundle, APartThatCannotBeCopiedGivesNoBundle) {
  CountingHeap heap;
  ConsoleCapture console;
  const RecordPtr<phoneRulesC> rules = randomOf<phoneRulesC>(2);
  alignas(8) unsigned char opaque[64] = {};
  RecordPtr<TxtToPhnC> bundle;
  EXPECT_EQ(txtToPhnCCreate(nullptr, {.phoneRules = rules.get(), .pronun = reinterpret_cast<PronunConstant3*>(opaque)},
                            bundle),
            kAdaptInternal);
  EXPECT_FALSE(bundle);
  EXPECT_EQ(console.out, "Error: can't clone pronunC\n");
}

TEST(DiscriminativeNets, AreCopiedOrLeftOut) {
  CountingHeap heap;
  const RecordPtr<DnnF> net = randomOf<DnnF>(3);
  RecordPtr<DiscrObC> object;
  ASSERT_EQ(discrObCCreate(nullptr, net.get(), object), kAdaptOk);
  ASSERT_EQ(object->netCount, 1);
  EXPECT_EQ(packed(object->nets[0]), packed(*net));
  EXPECT_EQ(discrObCDestroy(nullptr, std::move(object)), kAdaptOk);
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
  EXPECT_EQ(backgroundDataFree(std::move(data)), kAdaptOk);
}

}  // namespace
}  // namespace vrn::test
