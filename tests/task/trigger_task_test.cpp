/*
 * Runs trigger tasks from creation to removal through the Adapt_ calls and checks what is left in
 * the adapt object after each step. A record built by ToneTaskParts goes in through a
 * TaskDataHolder; the task lands in a slot of adapt.tasks, while its feature object C and noise
 * waves land in adapt.shared, where refList names the slots that use an entry. Several tests then
 * damage the record, repeat it or remove tasks, and look at return codes, refList and live
 * entries. The last ones call the sharing and CRC functions directly.
 */
#include "task/trigger/trigger_task.h"

#include <gmock/gmock.h>

#include <functional>

#include "core/base/format.h"
#include "core/container/codec.h"
#include "core/util/crc.h"
#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "task/base/shared_data.h"
#include "task/tone_task.h"
#include "task/trigger/adapt_tasks.h"
#include "task/trigger/shared_objects.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;

// The reference points at the task held in the slot, so read what is needed from it before that
// task is destroyed.
const TriggerTask& taskAt(adaptObject& adapt, int32_t slot) {
  const TriggerTask* task = triggerTaskAt(adapt, slot);
  EXPECT_NE(task, nullptr);
  return *task;
}

// An entry with a crc of 0 counts as free. Freed entries may stay in the array, so its size alone
// does not tell how many are in use.
size_t liveEntries(const adaptObject& adapt) {
  return static_cast<size_t>(std::ranges::count_if(adapt.shared, [](const SharedData& e) { return e.crc != 0; }));
}

TEST(TriggerTask, IsBuiltFromTheToneSpotterWithItsRecogSearchAndSharedObjects) {
  const AdaptPtr adapt = newAdapt();
  ToneTaskParts parts;
  RecordPtr<TaskDataTrig11> data = parts.build();
  TaskDataHolder holder = holderOf(*data);
  ASSERT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "trigger0", &holder), kAdaptOk) << adapt->errorText();

  const TriggerTask& task = taskAt(*adapt, 0);
  EXPECT_EQ(task.id, "tones");
  EXPECT_EQ(task.language, "tone");
  EXPECT_EQ(task.name, "trigger0");
  EXPECT_EQ(task.taskLevel, 900);
  EXPECT_EQ(task.threadCount, 1);
  EXPECT_NE(task.crc, 0u);
  const Recog& recog = *task.recog;
  EXPECT_EQ(recog.recogType, kRecogEft);
  ASSERT_TRUE(recog.search);
  EXPECT_EQ(recog.acousticModel->deepNetCount, 1);
  EXPECT_EQ(recog.featureOb->type, FeatureType::Fbank);
  // Q9 values carry 9 fractional bits, so a plain number is multiplied by 512: 16000 is stored as
  // 8192000, and the period of 10 as 5120.
  EXPECT_EQ(recog.featureOb->sampleRateQ9, 16000u * 512);
  EXPECT_EQ(recog.featureOb->framePeriodQ9, 10u * 512);
  // 10 ms at 16000 samples a second make 160 samples.
  EXPECT_EQ(recog.featureOb->samplesPerFrame, 160);
  EXPECT_THAT(task.searchParams(), ElementsAre(-178, -96, 32000, 20, 20, 3, 4096));
  EXPECT_EQ(task.enrollSettings().noiseWaveCount, 2u);
  // Every level of a wave has a room, the one that the task data gives or a dry one.
  EXPECT_EQ(task.enrollSettings().noiseLevels[0].reverbs[0].values[0], 7);
  EXPECT_EQ(task.enrollSettings().noiseLevels[0].reverbs[1].values[0], 0);
  EXPECT_EQ(task.users->slotCount, 0u);

  // The feature object C and the two noise waves.
  ASSERT_EQ(liveEntries(*adapt), 3u);
  EXPECT_EQ(adapt->shared[recog.featureObCIndex].type, kSharedFeatureObC);
  // The task keeps only an index into adapt.shared, not the wave itself, so the wave is reached
  // through the adapt object.
  const WaveRecord* wave = sharedNoiseWave(*adapt, task.enrollSettings().noiseWaveSharedIndexes[1]);
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(wave->sampleCount, 4000u);
  EXPECT_THAT(std::span(wave->header, wave->headerCount), ElementsAre(16000.0F, 0.0F, 1.0F));
}

TEST(TriggerTask, TwoTasksOfOneDataShareEveryEntryAndHaveOneCrcWhichOneWeightChanges) {
  // Declared first and so destroyed last, after the adapt object and the records have given back
  // their blocks.
  CountingHeap heap;
  const AdaptPtr adapt = newAdapt();
  ToneTaskParts parts;
  RecordPtr<TaskDataTrig11> data = parts.build();
  TaskDataHolder holder = holderOf(*data);
  ASSERT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "a", &holder), kAdaptOk);
  ASSERT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "b", &holder), kAdaptOk);
  // A taken name is refused before a slot is added, so the size below stays 2.
  EXPECT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "b", &holder), kAdaptExists);
  EXPECT_EQ(adapt->tasks.size(), 2u);
  EXPECT_EQ(taskAt(*adapt, 0).crc, taskAt(*adapt, 1).crc);
  ASSERT_EQ(liveEntries(*adapt), 3u);
  // Both tasks came from equal data, so the second adds its slot number to the entries of the
  // first instead of making new ones.
  for (const SharedData& entry : adapt->shared) EXPECT_THAT(entry.refList, ElementsAre(0, 1));

  EXPECT_EQ(Adapt_taskDestroy(adapt.get(), "a"), kAdaptOk);
  // The slot is marked empty and not erased. Erasing it would move "b" to slot 0, while the
  // entries still name it as 1.
  EXPECT_EQ(adapt->tasks[0].type, kAdaptEmptySlot);
  for (const SharedData& entry : adapt->shared) EXPECT_THAT(entry.refList, ElementsAre(1));

  // The empty slot is taken again; the changed net gives another CRC and an entry of its own for nothing else.
  data->acousticModels[0].deepNets[0].weights[5] ^= 1;
  // The weights belong to the acoustic model, which is no shared entry, so "c" finds the same
  // three entries although its CRC differs. It takes slot 0, and slot 1 is still "b".
  ASSERT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "c", &holder), kAdaptOk);
  EXPECT_EQ(adapt->tasks.size(), 2u);
  EXPECT_NE(taskAt(*adapt, 0).crc, taskAt(*adapt, 1).crc);
  EXPECT_EQ(liveEntries(*adapt), 3u);

  EXPECT_EQ(Adapt_taskDestroy(adapt.get(), "b"), kAdaptOk);
  EXPECT_EQ(Adapt_taskDestroy(adapt.get(), "c"), kAdaptOk);
  EXPECT_EQ(liveEntries(*adapt), 0u);
  // The slots are still there, though empty, so the answer is kAdaptNotFound. An adapt object that
  // never had a task answers kAdaptNoTasks.
  EXPECT_EQ(Adapt_taskDestroy(adapt.get(), "c"), kAdaptNotFound);
}

// Damage to the task data, and the code that it must give. Each returns what undoes it.
struct Damage {
  const char* what;
  AdaptRC code;
  // The function that comes back refers to a field inside the data, so it must run while that
  // record is alive.
  std::function<std::function<void()>(TaskDataTrig11&)> apply;
};

// T is deduced from both arguments, so a call with a plain literal has to name the type: 2 is an
// int, while the counts are uint16_t.
template <typename T>
std::function<void()> setTo(T& field, T value) {
  // The old value is captured by copy and the field by reference, so the undo writes back what
  // stood there before the damage.
  const T old = field;
  field = value;
  return [&field, old] { field = old; };
}

TEST(TriggerTask, DamagedTaskDataIsRefusedWithItsCodeLeavingNoTaskNoEntryAndNoBlock) {
  // Each row changes a single field of data that is otherwise good, so the code that comes back
  // can be put down to that field.
  const Damage damages[] = {
      {"a second NNSV record", kAdaptBadCount, [](auto& d) { return setTo<uint16_t>(d.nnsvParamCount, 2); }},
      {"a second enrollment check", kAdaptBadCount, [](auto& d) { return setTo<uint16_t>(d.enrollCheckCount, 2); }},
      {"a second discriminative net", kAdaptBadCount, [](auto& d) { return setTo<uint16_t>(d.discrObCCount, 2); }},
      {"a second names object", kAdaptBadCount, [](auto& d) { return setTo<uint16_t>(d.namesCount, 2); }},
      {"a missing default search", kAdaptNoDefaultSearch,
       [](auto& d) { return setTo<uint16_t>(d.defaultSearchIndex, 9); }},
      {"no search at all", kAdaptUnknownTaskType, [](auto& d) { return setTo<uint16_t>(d.searchCount, 0); }},
      {"an unterminated ID", kAdaptInternal, [](auto& d) { return setTo<char>(d.taskId[d.taskIdLength - 1], 'x'); }},
      {"no ID", kAdaptInternal, [](auto& d) { return setTo<uint16_t>(d.taskIdLength, 0); }},
      {"a name offset past its block", kAdaptInternal,
       [](auto& d) { return setTo<uint32_t>(d.noiseWaveOffsets[1], 99); }},
      {"an unterminated noise name", kAdaptInternal,
       [](auto& d) { return setTo<char>(d.noiseWaveNames[d.noiseWaveNamesLength - 1], 'x'); }},
      {"a wave without parameters", kAdaptInternal,
       [](auto& d) { return setTo<uint32_t>(d.noiseWaves[1].wave.headerCount, 0); }},
      {"a phone name outside its pool", kAdaptInternal,
       [](auto& d) { return setTo<uint32_t>(d.names[0].stateNameOffset[1], 99999); }},
      {"a type in other letters", kAdaptInternal, [](auto& d) { return setTo<char>(d.taskType[0], 'T'); }},
      {"a front end of no kind", kAdaptUnknownTaskType,
       [](auto& d) { return setTo<uint16_t>(d.featureOb[0].fbankCount, 0); }},
  };
  // The rows share one record, which works only because each row undoes its damage before the next
  // begins.
  ToneTaskParts parts;
  RecordPtr<TaskDataTrig11> data = parts.build();
  TaskDataHolder holder = holderOf(*data);
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    ConsoleCapture console;
    CountingHeap heap;
    const AdaptPtr adapt = newAdapt();
    // The good task comes first so that the refused one meets existing entries. A refusal must
    // then take back its own references without touching those of slot 0.
    ASSERT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "first", &holder), kAdaptOk);
    const std::function<void()> undo = damage.apply(*data);
    EXPECT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "second", &holder), damage.code);
    // The check above is an EXPECT and not an ASSERT, so the undo runs even when the code is wrong
    // and later rows start from whole data.
    undo();
    EXPECT_EQ(adapt->tasks.size(), 1u);
    for (const SharedData& entry : adapt->shared) {
      if (entry.crc != 0) {
        // Slot 1 would show up here if the refused task had joined an entry and not left it again.
        EXPECT_THAT(entry.refList, ElementsAre(0));
      }
    }
    EXPECT_EQ(Adapt_taskDestroy(adapt.get(), "first"), kAdaptOk);
    EXPECT_EQ(liveEntries(*adapt), 0u);
  }
}

TEST(TriggerTask, TasksAndTheirDataGoByNameAndHolder) {
  CountingHeap heap;
  ConsoleCapture console;
  const AdaptPtr adapt = newAdapt();
  EXPECT_EQ(Adapt_taskDestroy(adapt.get(), "none"), kAdaptNoTasks);
  ToneTaskParts parts;
  // The holder owns the released record from here on, and destroying the holder at the end of the
  // test frees both.
  Owned<TaskDataHolder> holder = makeOwned<TaskDataHolder>(TaskDataHolder{kAdaptTriggerTask, parts.build().release()});
  EXPECT_EQ(Adapt_taskCreate(adapt.get(), 2, "t", holder.get()), kAdaptUnknownTaskType);
  EXPECT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, nullptr, holder.get()), kAdaptMissing);
  ASSERT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "t", holder.get()), kAdaptOk);
  EXPECT_EQ(Adapt_taskDestroy(adapt.get(), nullptr), kAdaptMissing);
  // The value -2 is neither a slot nor the -1 of a failed search, so it shows whether the call
  // wrote to the variable.
  int32_t slot = -2;
  int32_t type = -2;
  // Names are compared with their case. A failed search sets the slot to -1 but leaves the type
  // alone.
  EXPECT_EQ(taskFind(adapt.get(), "T", &slot, &type), kAdaptNotFound);
  EXPECT_EQ(slot, -1);
  EXPECT_EQ(type, -2);
  EXPECT_EQ(adapt->errorText(), "task with name 'T' not found");
  EXPECT_EQ(taskFind(adapt.get(), "t", &slot, &type), kAdaptOk);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(type, kAdaptTriggerTask);

  holder->type = 2;
  // The call gets no adapt object to keep an error text in, so the message goes to the console.
  // The holder survives the refusal, and is destroyed below once its type is put back.
  EXPECT_EQ(Adapt_taskDataDestroy(holder.get()), kAdaptUnknownTaskType);
  EXPECT_EQ(console.out, "Error: unknown task type\n");
  holder->type = kAdaptTriggerTask;
  EXPECT_EQ(Adapt_taskDataDestroy(holder.release()), kAdaptOk);
  EXPECT_EQ(Adapt_taskDataDestroy(nullptr), kAdaptOk);
}

TEST(TriggerTask, TracesItsMakingAndRemoval) {
  ConsoleCapture console;
  const AdaptPtr adapt = newAdapt();
  // Set before the task is made, since some of the lines looked for below come from the making and
  // others from the removal.
  adapt->verbosity = 3;
  ToneTaskParts parts;
  // The three arrays of a reverb share one count, so they must have the same length. They are
  // filled before build() makes the record from the parts.
  NoisyIdxReverb& reverb = allocateArray(parts.adaptParams->reverbs, parts.adaptParams->reverbCount, 1)[0];
  setArray(reverb.noiseIndexes, reverb.count, std::array<uint16_t, 1>{1});
  setArray(reverb.low, reverb.count, std::array<uint16_t, 1>{250});
  setArray(reverb.high, reverb.count, std::array<uint16_t, 1>{500});
  const RecordPtr<TaskDataTrig11> data = parts.build();
  TaskDataHolder holder = holderOf(*data);
  ASSERT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "t", &holder), kAdaptOk);
  // Copied now, because the task is gone when the trace is compared.
  const uint32_t crc = taskAt(*adapt, 0).crc;
  EXPECT_EQ(Adapt_taskDestroy(adapt.get(), "t"), kAdaptOk);
  EXPECT_THAT(console.out, testing::HasSubstr("\tabsBeam=1000.00, shortPen=0.00384, longPen=0.04979, wDelay=20\n"));
  EXPECT_THAT(console.out, testing::HasSubstr(format("TASK CRC = %u\n", crc).c_str()));
  EXPECT_THAT(console.out, testing::HasSubstr("\nRemoving task 0 with type 1\n"));
  // The limits are kept in thousandths: 250 is traced as 0.250000 and 500 as 0.500000.
  EXPECT_THAT(console.out,
              testing::HasSubstr("           reverb = numRev=1  noiseIdx=1  low=0.250000 high=0.500000\n"));
  EXPECT_THAT(console.out, testing::HasSubstr("\t\tfreeing task language tone\n"));
  EXPECT_THAT(console.out, testing::HasSubstr("\t\t\tREMOVING SHARED DATA\n"));
}

TEST(TriggerTask, WavesWhoseCrcsCollideGetEntriesOfTheirOwn) {
  const AdaptPtr adapt = newAdapt();
  std::vector<int16_t> samples{5, 6, 7, 8};
  RecordPtr<WaveRecord> first = newRecord<WaveRecord>();
  setArray(first->samples, first->sampleCount, samples);
  setArray(first->header, first->headerCount, std::array{16000.0F, 0.0F, 1.0F});
  // The words of the polynomial, with its leading term, have a CRC of 0, so adding them keeps the CRC.
  RecordPtr<WaveRecord> second = cloneRecord(*first);
  // The first three samples change from 5, 6, 7 to 4, 0xDEAB, 0xBEE8 and the fourth stays 8. The
  // three words must stay next to each other and in this order to form the polynomial.
  second->samples[0] ^= 0x0001;
  second->samples[1] ^= static_cast<int16_t>(0xDEAD);
  second->samples[2] ^= static_cast<int16_t>(0xBEEF);
  // The rest proves nothing about collisions unless the two CRCs really are equal, so the test
  // stops here if they are not.
  ASSERT_EQ(sharedDataComputeCRC(adapt.get(), *first), sharedDataComputeCRC(adapt.get(), *second));

  uint32_t a = 0;
  uint32_t b = 0;
  uint32_t again = 0;
  EXPECT_EQ(sharedAddNoiseWave(adapt.get(), *first, 0, a), kAdaptOk);
  // A match by CRC alone would hand task 1 the samples of the other wave, so the contents have to
  // be compared too. The third call shows that equal contents still share an entry.
  EXPECT_EQ(sharedAddNoiseWave(adapt.get(), *second, 1, b), kAdaptOk);
  EXPECT_EQ(sharedAddNoiseWave(adapt.get(), *first, 1, again), kAdaptOk);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, again);
  EXPECT_EQ(sharedNoiseWave(*adapt, b)->samples[1], second->samples[1]);
}

TEST(TriggerTask, BackgroundSetsAreSharedByContentAndAnEmptySetIsRefused) {
  CountingHeap heap;
  const AdaptPtr adapt = newAdapt();
  RecordPtr<BackgroundHolder> set = newRecord<BackgroundHolder>();
  uint32_t index = 0;
  // The CRC of an empty set is 0, which is also the mark of a free entry. The refusal comes before
  // the array grows.
  EXPECT_EQ(sharedAddBackground(adapt.get(), *set, 0, index), kAdaptBadCount);
  EXPECT_EQ(adapt->shared.size(), 0u);
  BackgroundData& data = allocateArray(set->data, set->count, 1)[0];
  data.namesCrc = 77;
  setArray(data.list, data.listLength, std::array{1u, 2u, 3u});
  const uint32_t crc = sharedDataComputeCRC(adapt.get(), *set);
  EXPECT_NE(crc, 0u);
  EXPECT_EQ(sharedAddBackground(adapt.get(), *set, 0, index), kAdaptOk);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(sharedAddBackground(adapt.get(), *set, 1, index), kAdaptOk);
  EXPECT_EQ(index, 0u);
  // The reference reaches into the set, so changing 3 to 4 here changes what the next CRC and the
  // next add see.
  data.list[2] = 4;
  EXPECT_NE(sharedDataComputeCRC(adapt.get(), *set), crc);
  EXPECT_EQ(sharedAddBackground(adapt.get(), *set, 1, index), kAdaptOk);
  EXPECT_EQ(index, 1u);
  // The entry holds its object by a base class. The cast gives null for another kind of object, so
  // it checks the type before the list is read.
  const auto* entry = dynamic_cast<const SharedRecord<BackgroundData>*>(adapt->shared[1].object.get());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->record().list[2], 4u);
  // Task 1 stays on entry 0 after taking entry 1, as adding a set does not release an earlier one.
  EXPECT_THAT(adapt->shared[0].refList, ElementsAre(0, 1));
}

TEST(TriggerTask, CrcFeedsFollowTheirRecords) {
  // The fingerprint of a feature object C is that of its packed bytes.
  ToneTaskParts parts;
  const RecordPtr<TaskDataTrig11> data = parts.build();
  const FeatureObC5& objectC = data->featureOb[0];
  uint32_t crc = 0;
  ASSERT_EQ(featureObCComputeCRC(&objectC, &crc), kAdaptOk);
  Vector<uint8_t> bytes;
  ASSERT_TRUE(packRecord(containerType<FeatureObC5>(), &objectC, bytes).ok());
  uint32_t expected = 0;
  // Each byte goes in by a call of its own and is not paired with its neighbour; the CRC starts
  // from 0.
  for (const uint8_t byte : bytes) expected = crcUpdate16(expected, byte, kCrcPolynomial);
  EXPECT_EQ(crc, expected);
  EXPECT_EQ(featureObCComputeCRC(nullptr, &crc), kAdaptMissing);

  // An acoustic model: its counts around its nets.
  AcousticModel none{};
  crc = 0;
  ASSERT_EQ(acousticModelComputeCRC(&none, &crc), kAdaptOk);
  // Without nets only the two counts are left, so the expected value is two feeds of 0.
  EXPECT_EQ(crc, crcUpdate16(crcUpdate16(0, 0, kCrcPolynomial), 0, kCrcPolynomial));
  // A background set feeds its count first.
  const BackgroundHolder empty{};
  EXPECT_EQ(sharedDataComputeCRC(nullptr, empty), 0u);
}

}  // namespace
}  // namespace vrn::test
