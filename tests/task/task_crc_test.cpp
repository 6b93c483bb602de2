// The fingerprint of a trigger task, which saved users, enrollments and parameters carry to find their task again.
#include <gmock/gmock.h>

#include <utility>

#include "support/console_capture.h"
#include "task/data/record_copies.h"
#include "task/tone_task.h"
#include "task/trigger/feature_ob.h"
#include "task/trigger/trigger_task.h"

namespace vrn::test {
namespace {

struct CrcCase {
  uint32_t namesCrc;
  uint32_t origNamesCrc;
  bool baseNet;
  AdaptRC code;
  uint32_t crc;  // Worked out apart, one 16-bit value at a time, from the order of the feeds.
};

// A recog of nothing but its two names CRCs, then the base net of the NNSV record: one layer of one unit, of type 0,
// whose one weight of -0.5 feeds -4096. So the register takes the values names, original names, 1, 1, 1, 0, 0xF000.
TEST(TaskCrc, FeedsBothNamesCrcsAndThenTheBaseNetOfTheNnsvRecord) {
  const AdaptPtr adapt = newAdapt();
  const CrcCase cases[] = {
      {0, 1, false, kAdaptOk, 0xDEADBEEF},      {1, 0, false, kAdaptOk, 0x62422A1F},
      {0, 0x8000, false, kAdaptOk, 0xDE77CA78}, {0, 0x18000, false, kAdaptOk, 0xDE77CA78},  // The low 16 bits alone.
      {0, 0, true, kAdaptOk, 0xA7F4328E},       {0, 1, true, kAdaptOk, 0x2DD8FB8C},
      {0, 0, false, kAdaptInternal, 0},
  };
  for (const CrcCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.namesCrc << " " << c.origNamesCrc << " " << c.baseNet);
    TriggerTask task;
    task.recog = makeOwned<Recog>();
    task.recog->namesCrc = c.namesCrc;
    task.recog->origNamesCrc = c.origNamesCrc;
    task.params = newRecord<TaskParamsTrig>();
    AdaptParamsNnsv2& nnsv = allocateArray(task.params->nnsvParams, task.params->nnsvParamCount, 1).front();
    if (c.baseNet) {
      DnnF& net = allocateArray(nnsv.baseModels, nnsv.baseModelCount, 1).front();
      setArray(net.layerSizes, net.nLayers, std::vector<uint16_t>{1});
      setArray(net.layerTypes, net.nLayers, std::vector<uint8_t>{0});
      setArray(net.weights, net.nWeights, std::vector<float>{-0.5F});
    }
    uint32_t crc = 0;
    EXPECT_EQ(adaptTrig_computeTaskCRC(adapt.get(), &task, &crc), c.code);
    EXPECT_EQ(crc, c.crc);
  }
  EXPECT_EQ(adapt->errorText(), "AdaptTrig_computeTaskCRC() yielded CRC of 0");
}

TEST(TaskCrc, AFeatureObjectThatCannotBeFedIsLeftOutAndTheRestOfTheTaskStillCounts) {
  const AdaptPtr adapt = newAdapt();
  ToneTaskParts parts;
  const RecordPtr<TaskDataTrig11> data = parts.build();
  TaskDataHolder holder = holderOf(*data);
  ASSERT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "tones", &holder), kAdaptOk) << adapt->errorText();
  TriggerTask& task = *triggerTaskAt(*adapt, 0);
  Recog& recog = *task.recog;
  ASSERT_TRUE(recog.featureOb);

  uint32_t whole = 0;
  ASSERT_EQ(adaptTrig_computeTaskCRC(adapt.get(), &task, &whole), kAdaptOk);
  EXPECT_EQ(whole, task.crc);
  Owned<FeatureOb> featureOb = std::move(recog.featureOb);
  uint32_t withoutFeatures = 0;
  ASSERT_EQ(adaptTrig_computeTaskCRC(adapt.get(), &task, &withoutFeatures), kAdaptOk);
  EXPECT_NE(withoutFeatures, whole);

  // A feature object without its object C: its feeder fails, which the recog's feeder passes on.
  recog.featureOb = std::move(featureOb);
  const FeatureObC5* objectC = std::exchange(recog.featureOb->objectC, nullptr);
  uint32_t register_ = 0;
  EXPECT_EQ(taskRecogComputeCRC(&recog, &register_), kAdaptMissing);
  Adapt_errorSet(adapt.get(), "before");
  uint32_t crc = 0;
  EXPECT_EQ(adaptTrig_computeTaskCRC(adapt.get(), &task, &crc), kAdaptOk);
  EXPECT_EQ(crc, withoutFeatures);
  EXPECT_EQ(adapt->errorText(), "before");
  recog.featureOb->objectC = objectC;
}

TEST(TaskCrc, NullArgumentsAreRefused) {
  const AdaptPtr adapt = newAdapt();
  TriggerTask task;
  uint32_t crc = 7;
  {
    ConsoleCapture console;
    EXPECT_EQ(adaptTrig_computeTaskCRC(nullptr, &task, &crc), kAdaptMissing);
    EXPECT_EQ(console.out, "Error: called adaptTrig_computeTaskCRC() with NULL pointer(s)\n");
  }
  EXPECT_EQ(adaptTrig_computeTaskCRC(adapt.get(), nullptr, &crc), kAdaptMissing);
  EXPECT_EQ(adaptTrig_computeTaskCRC(adapt.get(), &task, nullptr), kAdaptMissing);
  EXPECT_EQ(adapt->errorText(), "called adaptTrig_computeTaskCRC() with NULL pointer(s)");
  EXPECT_EQ(crc, 7u);
}

}  // namespace
}  // namespace vrn::test
