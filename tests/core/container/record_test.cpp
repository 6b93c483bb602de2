/*
 * Checks how records are found, allocated, resized, cloned and freed through their type
 * descriptions. The tests set lengths or dimensions in a record and let the container code
 * complete its arrays and views from them. Assertions compare pointers as well as values, because
 * they must show which record owns an array.
 */
#include <gmock/gmock.h>

#include "core/container/keyed_values.h"
#include "core/container/sample_records.h"
#include "support/counting_heap.h"
#include "support/random_record.h"

namespace vrn {
namespace {

using testing::ElementsAre;

class Records : public testing::Test {
 protected:
  test::CountingHeap heap;
  GS_Result result;
};

TEST_F(Records, TypesAreFoundByTheirWholeNameOnly) {
  const Vector<const char*> names = Cntr_TypeNames();
  ASSERT_EQ(names.size(), 272U);
  EXPECT_EQ(names.back(), nullptr);
  for (size_t i = 0; names[i]; ++i) EXPECT_EQ(Cntr_Find(nullptr, names[i]), Cntr_TypeList()[i]);
  for (const std::string name : {"", "wav", "waves", "zzz"}) {
    EXPECT_EQ(Cntr_Find(&result, name), nullptr);
    EXPECT_EQ(result.text(), "container \"" + name + "\" not found");
  }
}

TEST_F(Records, InitKeepsFreesOrAllocatesEachArrayByItsLength) {
  auto wave = newRecord<WaveRecord>();
  const int16_t* samples = setArray(wave->samples, wave->sampleCount, std::array{7, 8}).data();
  wave->headerCount = 3;
  ASSERT_TRUE(allocateArrays(*wave).ok());
  EXPECT_EQ(wave->samples, samples);
  EXPECT_THAT(std::vector(wave->header, wave->header + 3), ElementsAre(0, 0, 0));
  wave->headerCount = 0;
  ASSERT_TRUE(allocateArrays(*wave).ok());
  EXPECT_EQ(wave->header, nullptr);

  // The plain copy shares its pointers with wave. Keep::Nothing makes Cntr_Init replace them
  // without reusing or freeing them, so wave still reads 8 while borrowed gets a zeroed array of
  // its own, which has to be freed by hand.
  WaveRecord borrowed = *wave;
  ASSERT_EQ(Cntr_Init(nullptr, containerType<WaveRecord>(), &borrowed, Keep::Nothing), kCntrOk);
  EXPECT_EQ(borrowed.samples[1], 0);
  EXPECT_EQ(wave->samples[1], 8);
  freeArrays(borrowed);
}

TEST_F(Records, ViewsIndexTheirDataRowByRow) {
  auto cube = newRecord<SampleCube>();
  std::ranges::copy(std::array{2, 3, 4}, cube->dimensions);
  ASSERT_TRUE(allocateArrays(*cube).ok());
  ASSERT_EQ(cube->count, 24U);
  // The last dimension varies fastest: i = 17 is cells[1][1][1], at 1 * 12 + 1 * 4 + 1.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(&cube->cells[i / 12][i / 4 % 3][i % 4], cube->values + i);

  auto net = newRecord<SampleNet>();
  // Layers of 4, 3 and 2 need 4 * 3 + 3 * 2 = 18 weights, and the second matrix starts at weight
  // 12. The clone's views must point into its own weights, not into those of net.
  setArray(net->sizes, net->layerCount, std::array{4, 3, 2});
  ASSERT_TRUE(allocateArrays(*net).ok());
  const auto copy = cloneRecord(*net);
  ASSERT_EQ(copy->weightCount, 18U);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(&copy->matrices[0][i / 4][i % 4], copy->weights + i);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(&copy->matrices[1][i / 3][i % 3], copy->weights + 12 + i);
}

TEST_F(Records, ResizingKeepsWhatFitsAndFreesTheRest) {
  auto tree = newRecord<SampleTree>();
  for (WaveRecord& wave : allocateArray(tree->waves, tree->waveCount, 3)) {
    setArray(wave.samples, wave.sampleCount, std::array{5});
  }
  resizeArray(tree->waves, tree->waveCount, 1);
  // The second wave must come back empty, not with the samples it had before the shrink.
  resizeArray(tree->waves, tree->waveCount, 2);
  EXPECT_EQ(tree->waves[0].samples[0], 5);
  EXPECT_EQ(tree->waves[1].samples, nullptr);
}

TEST_F(Records, AStaticObjectIsNeitherChangedNorFreedButItsCloneIs) {
  static const uint8_t kBytes[] = {1, 2};
  static const RawBytes kRecord{const_cast<uint8_t*>(kBytes), 2};
  const RcPtr<CntrObj> object = Cntr_ObjNew(containerType<RawBytes>(), &kRecord);
  EXPECT_EQ(object->as<RawBytes>(), &kRecord);
  EXPECT_EQ(object->as<WaveRecord>(), nullptr);
  EXPECT_EQ(object->asMutable<RawBytes>(), nullptr);

  // Both clones exist before the first is changed, so each gives 2 + 1 = 3 only if it has bytes of
  // its own.
  for (const RcPtr<CntrObj>& clone : {Cntr_ObjClone(nullptr, *object), {rcCast<CntrObj>(rcClone(object.get()))}}) {
    EXPECT_EQ(++clone->asMutable<RawBytes>()->bytes[1], 3);
  }
  EXPECT_EQ(rcClone(Cntr_ObjNew().get()), nullptr);
}

TEST_F(Records, AnObjectThatCannotBeCompletedFreesItsRecord) {
  auto array = newRecord<ArrayS2D>();
  allocateArray(array->values, array->count, 5);
  // 3 * 3 = 9 cells do not match the 5 values. The record is moved into createObject, so the
  // caller can no longer free it after the failure.
  array->dimensions[0] = array->dimensions[1] = 3;
  const StatusOr<RcPtr<CntrObj>> object = createObject(std::move(array));
  ASSERT_FALSE(object.ok());
  EXPECT_EQ(object.status().message(), "invalid dimension values in N-dimensional array");
}

TEST_F(Records, KeyedStringsAreReadWithinTheirBlock) {
  const std::string_view strings[] = {"one", "", "three"};
  const RcPtr<CntrObj> object = makeKeyedStringArray("key", strings);
  KeyedStringArray& record = *object->asMutable<KeyedStringArray>();
  EXPECT_EQ(keyOf(record), "key");
  EXPECT_THAT(*stringsOf(record), ElementsAre("one", "", "three"));
  // The strings and their terminators take 4 + 1 + 6 = 11 bytes. A length of 7 cuts the last one
  // to two characters, and 5 leaves no byte of it, which is an error.
  record.blockLength = 7;
  EXPECT_THAT(*stringsOf(record), ElementsAre("one", "", "th"));
  record.blockLength = 5;
  EXPECT_FALSE(stringsOf(record));
}

}  // namespace
}  // namespace vrn
