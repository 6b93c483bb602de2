/*
 * Checks how the numbered parameters of a trigger task are named, read, written, saved and loaded.
 * The tests share a fixture that builds one task, "trigger0", from made-up task data, and they
 * plant raw integers or shorten list counts directly in its records. They then go through the
 * parameter functions and compare the scaled float, the return code and sometimes the console
 * text. A table of rows pairs a raw store with the expected reading, so a wrong field, scale or
 * sign shows as a mismatch. Counts altered in the middle of a test are mostly put back before the
 * next check, so the order of statements matters.
 */
#include "task/trigger/task_params.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <set>

#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "task/tone_task.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;

// One adapt object holding one trigger task. The members are initialised before the constructor
// body runs, so the data and the adapt object already exist when the task is created; the holder
// is only a local that carries the data into that call.
struct ParamFixture {
  ParamFixture() {
    TaskDataHolder holder = holderOf(*data);
    EXPECT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "trigger0", &holder), kAdaptOk);
    task = triggerTaskAt(*adapt, 0);
    // Gives the task one NNSV record, which n() and the ids 54 to 61 need. Nothing is stored in it
    // here, and id 54 then reads 0.
    allocateArray(task->params->nnsvParams, task->params->nnsvParamCount, 1);
  }
  // Passes true as the last argument, so hidden parameters can be read as well. The value is
  // returned even when the call is expected to fail, which lets a test check the -1000 left behind
  // by a failed read.
  float get(int32_t id, AdaptRC expected = kAdaptOk) const {
    float value = 0;
    EXPECT_EQ(taskGet(adapt.get(), "trigger0", id, &value, true), expected) << id;
    return value;
  }

  ToneTaskParts parts;
  // Built from parts, so it has to be declared after it. Members are destroyed in reverse order,
  // so adapt goes before this data does.
  RecordPtr<TaskDataTrig11> data = parts.build();
  AdaptPtr adapt = newAdapt();
  TriggerTask* task = nullptr;
};

// One row of the parameter table: where the parameter lives, and what a stored integer reads as.
struct Row {
  int32_t id;
  // Puts a raw integer into the field, negating it first where the field is signed.
  std::function<void(TriggerTask&, int32_t)> store;
  // Computes the expected reading from the same integer given to store, so it must repeat any
  // negation made there. For id 2 and the integer 12, store writes -12 and read returns -12.
  std::function<double(int32_t)> read;
};

using T = TriggerTask;
// Search parameters are kept as unsigned words, so a negative value goes in as its two's
// complement and has to be read back as signed.
void s(T& t, size_t k, int32_t v) { t.params->searchParams[k] = static_cast<uint32_t>(v); }
// The task starts without phone-recognition parameters, so the list is grown to five entries at
// the first store. Later stores with k up to 4 find it long enough and leave its size alone.
void q(T& t, size_t k, int32_t v) {
  if (t.params->phnRecParamCount <= k) resizeArray(t.params->phnRecParams, t.params->phnRecParamCount, 5);
  t.params->phnRecParams[k] = static_cast<uint32_t>(v);
}
void flag(T& t, size_t k, int32_t v) { t.enrollSettings().params[k] = static_cast<uint32_t>(v); }
// These values are kept as fractions. Fixing the denominator at 4 makes the reading v / 4, so a
// read that ignores the denominator comes out four times too large.
void check(T& t, size_t k, int32_t v) {
  t.enrollSettings().checkNumerators[k] = static_cast<uint32_t>(v);
  t.enrollSettings().checkDenominators[k] = 4;
}
// Refers to the first record without a look at the count, so it is for use only while the task has
// such a record.
AdaptParamsTrig2& p(T& t) { return t.params->trigParams[0]; }
AdaptParamsNnsv2& n(T& t) { return t.params->nnsvParams[0]; }
// Keeps the low 16 bits. u16(-12) is 65524, which is -12 again when read as a signed 16-bit
// number.
uint16_t u16(int32_t v) { return static_cast<uint16_t>(v); }

double same(int32_t v) { return v; }
// Divides as double, so small raw values keep their fraction: over(15, 512) is about 0.0293, not
// 0.
double over(int32_t v, double d) { return v / d; }

// The table of the parameters, as their documentation gives it. Signed 16-bit fields are given negative values, so
// that a read that loses the sign shows.
const std::vector<Row>& rows() {
  // Built at the first call and then shared. It holds ids 1 to 62 and 75; the test that uses it
  // covers 63 to 74 and 76 to 104 in loops of its own. Id 19 is stored above INT32_MAX so that a
  // signed read would turn negative. With the integer 22, id 12 is stored as -22 and reads exp(-22
  // / 32), about 0.503.
  static const std::vector<Row> table = {
      {1, [](T& t, int32_t v) { t.recog->recogType = u16(v); }, [](int32_t v) { return v - 1.0; }},
      {2, [](T& t, int32_t v) { t.taskLevel = u16(-v); }, [](int32_t v) { return -v; }},
      {3, [](T& t, int32_t v) { t.recog->svMethod = u16(v); }, same},
      {4, [](T& t, int32_t v) { t.recog->featureOb->type = static_cast<FeatureType>(v); }, same},
      {5, [](T& t, int32_t v) { t.recog->featureOb->sampleRateQ9 = static_cast<uint32_t>(v); },
       [](int32_t v) { return over(v, 512); }},
      {6, [](T& t, int32_t v) { t.recog->featureOb->framePeriodQ9 = static_cast<uint32_t>(v); },
       [](int32_t v) { return over(v, 512); }},
      {15, [](T& t, int32_t v) { s(t, 3, -v); }, [](int32_t v) { return -v; }},
      {16, [](T& t, int32_t v) { s(t, 4, v); }, same},
      {17, [](T& t, int32_t v) { s(t, 5, v); }, same},
      {7, [](T& t, int32_t v) { flag(t, 17, v); }, same},
      {8, [](T& t, int32_t v) { flag(t, 18, v); }, same},
      {9, [](T& t, int32_t v) { flag(t, 19, v); }, same},
      {10, [](T& t, int32_t v) { flag(t, 15, v); }, same},
      {11, [](T& t, int32_t v) { flag(t, 16, v); }, same},
      {18, [](T& t, int32_t v) { s(t, 6, v); }, [](int32_t v) { return over(v, 8192); }},
      {62, [](T& t, int32_t v) { t.enrollSettings().phraseQuality = u16(-v); },
       [](int32_t v) { return over(-v, 4096); }},
      {44, [](T& t, int32_t v) { q(t, 0, v); }, [](int32_t v) { return std::pow(10.0, v / 512.0); }},
      {45, [](T& t, int32_t v) { q(t, 1, -v); }, [](int32_t v) { return std::exp(-v / 32.0); }},
      {46, [](T& t, int32_t v) { q(t, 2, v); }, [](int32_t v) { return std::exp(v / 32.0); }},
      {47, [](T& t, int32_t v) { q(t, 3, v); }, same},
      {48, [](T& t, int32_t v) { q(t, 4, v); }, same},
      {49, [](T& t, int32_t v) { flag(t, 5, v); }, same},
      {50, [](T& t, int32_t v) { flag(t, 6, v); }, same},
      {51, [](T& t, int32_t v) { flag(t, 7, v); }, same},
      {52, [](T& t, int32_t v) { flag(t, 8, v); }, same},
      {53, [](T& t, int32_t v) { flag(t, 14, v); }, same},
      {12, [](T& t, int32_t v) { s(t, 0, -v); }, [](int32_t v) { return std::exp(-v / 32.0); }},
      {13, [](T& t, int32_t v) { s(t, 1, v); }, [](int32_t v) { return std::exp(v / 32.0); }},
      {14, [](T& t, int32_t v) { s(t, 2, v); }, [](int32_t v) { return over(v, 32); }},
      {40, [](T& t, int32_t v) { p(t).weightDecay = u16(v); }, [](int32_t v) { return over(v, 8192); }},
      {41, [](T& t, int32_t v) { p(t).momentum = u16(v); }, [](int32_t v) { return over(v, 8192); }},
      {42, [](T& t, int32_t v) { p(t).adaptedLayers = u16(v); }, same},
      {29, [](T& t, int32_t v) { p(t).paramA = u16(-v); }, [](int32_t v) { return -v; }},
      {30, [](T& t, int32_t v) { p(t).paramAOffset = u16(-v); }, [](int32_t v) { return -v; }},
      {31, [](T& t, int32_t v) { p(t).paramB = u16(-v); }, [](int32_t v) { return -v; }},
      {21, [](T& t, int32_t v) { p(t).learnRateAcross = u16(v); }, [](int32_t v) { return over(v, 4096); }},
      {26, [](T& t, int32_t v) { p(t).learnRateWithin = u16(v); }, [](int32_t v) { return over(v, 4096); }},
      {19, [](T& t, int32_t v) { p(t).sampPerCatAcross = 3000000000u + v; }, [](int32_t v) { return 3e9 + v; }},
      {24, [](T& t, int32_t v) { p(t).sampPerCatWithin = static_cast<uint32_t>(v); }, same},
      {20, [](T& t, int32_t v) { p(t).sampPerCatAcrossMin = static_cast<uint32_t>(v); }, same},
      {25, [](T& t, int32_t v) { p(t).sampPerCatWithinMin = static_cast<uint32_t>(v); }, same},
      {32, [](T& t, int32_t v) { p(t).durWeight = u16(-v); }, [](int32_t v) { return -v; }},
      {33, [](T& t, int32_t v) { p(t).silPercent = u16(-v); }, [](int32_t v) { return -v; }},
      {34, [](T& t, int32_t v) { p(t).noisePercent = u16(-v); }, [](int32_t v) { return -v; }},
      {35, [](T& t, int32_t v) { p(t).durMinFactor = u16(-v); }, [](int32_t v) { return over(-v, 512); }},
      {36, [](T& t, int32_t v) { p(t).durMaxFactor = u16(-v); }, [](int32_t v) { return over(-v, 512); }},
      {37, [](T& t, int32_t v) { p(t).trainRandFactor = u16(v); }, [](int32_t v) { return over(v, 8192); }},
      {38, [](T& t, int32_t v) { p(t).learnDecay = u16(v); }, [](int32_t v) { return over(v, 8192); }},
      {39, [](T& t, int32_t v) { p(t).learnRateMin = u16(v); }, [](int32_t v) { return over(v, 8192); }},
      {54, [](T& t, int32_t v) { n(t).epochs = u16(v); }, same},
      {55, [](T& t, int32_t v) { n(t).learnRate = static_cast<uint32_t>(v); }, [](int32_t v) { return over(v, 1000); }},
      {56, [](T& t, int32_t v) { n(t).momentum = u16(v); }, [](int32_t v) { return over(v, 1000); }},
      {57, [](T& t, int32_t v) { n(t).learnRateChange = static_cast<uint32_t>(v); },
       [](int32_t v) { return over(v, 1000); }},
      {58, [](T& t, int32_t v) { n(t).minError = static_cast<uint32_t>(v); }, [](int32_t v) { return over(v, 1000); }},
      {59, [](T& t, int32_t v) { n(t).dropout = static_cast<uint32_t>(v); }, [](int32_t v) { return over(v, 1000); }},
      {60, [](T& t, int32_t v) { n(t).scale = static_cast<uint32_t>(v); }, [](int32_t v) { return over(v, 1000); }},
      {61, [](T& t, int32_t v) { n(t).svDiff = static_cast<uint32_t>(-v); }, [](int32_t v) { return over(-v, 1024); }},
      {22, [](T& t, int32_t v) { p(t).iterationsAcross = u16(v); }, same},
      {27, [](T& t, int32_t v) { p(t).iterationsWithin = u16(v); }, same},
      {23, [](T& t, int32_t v) { p(t).dropoutAcross = u16(v); }, [](int32_t v) { return over(v, 4096); }},
      {28, [](T& t, int32_t v) { p(t).dropoutWithin = u16(v); }, [](int32_t v) { return over(v, 4096); }},
      {43, [](T& t, int32_t v) { p(t).threadsEnabled = static_cast<uint8_t>(v); }, same},
      {75, [](T& t, int32_t v) { t.threadCount = u16(v); }, same},
  };
  return table;
}

TEST(TaskParams, TheTableNamesEveryIdOnceAndHidesTheDocumentedOnes) {
  const std::span table = taskParamTable();
  ASSERT_EQ(table.size(), 104u);
  // A set drops duplicates. 104 distinct integers with 1 as the smallest and 104 as the largest
  // can only be the full run from 1 to 104, so no id is missing or repeated.
  std::set<int32_t> ids;
  for (const TaskParamEntry& entry : table) ids.insert(entry.id);
  EXPECT_EQ(ids.size(), 104u);
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), 104);
  // The loop below tests both directions: a listed id must give 1 and an unlisted one 0. Hiding or
  // showing a parameter therefore means changing this set too.
  const std::set<int32_t> hidden{8,  12, 13, 14, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 31, 32, 33, 34, 35, 36, 37,
                                 38, 39, 40, 41, 42, 44, 45, 46, 47, 48, 49, 50, 51, 54, 55, 56, 57, 58, 59, 60, 61,
                                 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94};
  for (int32_t id = 1; id <= 104; ++id) EXPECT_EQ(taskParamHidden(id), hidden.contains(id) ? 1 : 0) << id;
  // The names by ID, each after "ADAPT_".
  const char* const names[] = {"MODEL_TYPE",
                               "TASK_OBJECT_VERSION",
                               "SV_METHOD",
                               "FEATURE_TYPE",
                               "SAMPLE_RATE",
                               "FRAME_SIZE",
                               "SAVE_ENROLLMENT_AUDIO",
                               "USE_SIDE_STATES",
                               "USE_GRAMMAR_ALIGNMENTS",
                               "NUM_ENROLLMENTS",
                               "NUM_ENROLLMENTS_WITH_CONTEXT",
                               "SHORTPEN",
                               "LONGPEN",
                               "ABSBEAM",
                               "DELAY1",
                               "DELAYM",
                               "EPQ_MIN",
                               "SVTHRESH",
                               "SAMPPERCAT_ACROSS",
                               "SAMPPERCAT_ACROSS_MIN",
                               "LEARN_RATE_ACROSS",
                               "ITERATIONS_ACROSS",
                               "DROPOUT_ACROSS",
                               "SAMPPERCAT_WITHIN",
                               "SAMPPERCAT_WITHIN_MIN",
                               "LEARN_RATE_WITHIN",
                               "ITERATIONS_WITHIN",
                               "DROPOUT_WITHIN",
                               "PARAM_A",
                               "PARAM_A_OFFSET",
                               "PARAM_B",
                               "DUR_WEIGHT",
                               "SIL_PERCENT",
                               "NOISE_PERCENT",
                               "DUR_MIN_FACTOR",
                               "DUR_MAX_FACTOR",
                               "TRAIN_RAND_FACTOR",
                               "LEARN_DECAY",
                               "LEARN_RATE_MIN",
                               "WEIGHT_DECAY",
                               "MOMENTUM",
                               "LAYERS",
                               "ENABLE_THREADS",
                               "PHNREC_BEAM",
                               "PHNREC_SHORTPEN",
                               "PHNREC_LONGPEN",
                               "PHNREC_GARBAGE",
                               "PHNREC_DUR_WEIGHT",
                               "FINDSPEECH_MINDUR",
                               "FINDSPEECH_MINSNR",
                               "FINDSPEECH_POP",
                               "DO_SPEECH_DETECT",
                               "CONTEXT_POSTPROCESS",
                               "NNSV_EPOCHS",
                               "NNSV_LEARN_RATE",
                               "NNSV_MOMENTUM",
                               "NNSV_D_LEARN_RATE",
                               "NNSV_MIN_ERR",
                               "NNSV_DROPOUT",
                               "NNSV_SCALE",
                               "NNSV_SV_DIFF",
                               "CHECK_TRIGGER_PHRASE_QUALITY",
                               "CHECK_TRIGGER_ENERGY_MIN",
                               "CHECK_TRIGGER_ENERGY_STD_DEV",
                               "CHECK_TRIGGER_SIL_BEG_MSEC",
                               "CHECK_TRIGGER_SIL_END_MSEC",
                               "CHECK_TRIGGER_SNR",
                               "CHECK_TRIGGER_RECORDING_VARIANCE",
                               "CHECK_TRIGGER_POOR_RECORDINGS_LIMIT",
                               "CHECK_TRIGGER_CLIPPING_FRAMES",
                               "CHECK_TRIGGER_VOWEL_DUR",
                               "CHECK_TRIGGER_REPETITION",
                               "CHECK_TRIGGER_SIL_IN_PHRASE",
                               "CHECK_TRIGGER_SPOT",
                               "NUM_THREADS",
                               "PCA_NUM_EIGENVECTORS",
                               "PCA_NOISE_WAV_SUB_LEN_MS",
                               "PCA_PRECOMPUTE",
                               "PCA_USE_DELTA",
                               "PCA_ENROLL_MIN_SNR",
                               "PCA_ENROLL_MAX_SNR",
                               "PCA_ENROLL_NUM_NOISE",
                               "PCA_ENROLL_RANDSCALE",
                               "PCA_ENROLL_IN_CLASS_COUNT",
                               "PCA_ENROLL_OUT_CLASS_COUNT",
                               "PCA_ENROLL_LRATE",
                               "PCA_ENROLL_LRATE_DECAY",
                               "PCA_ENROLL_MAX_ITERS",
                               "PCA_ENROLL_USE_SYNTH_NOISE",
                               "PCA_ENROLL_USE_DISTANCE",
                               "PCA_ENROLL_USE_SD",
                               "CA_SNR_THRESH",
                               "CA_CLUSTER_NNSV0_THRESH",
                               "CA_ACCEPT_NNSV0_THRESH",
                               "CA_MIN_POOL_SIZE",
                               "CA_MAX_POOL_SIZE",
                               "CA_MAX_DATA_IN_CLUSTER",
                               "CA_OLD_VS_BAD",
                               "CA_STOP_CLUSTER_AT_N",
                               "CA_MAX_NUM_USERS",
                               "CA_EVAL_THRESHOLD",
                               "CA_MODE",
                               "CA_INIT_SEARCH_OFFSET",
                               "CA_OPERATING_POINT"};
  // The names are found by position, id - 1, so a missing or extra entry would shift the ones
  // after it. This stops the build when the count is off.
  static_assert(std::size(names) == 104);
  for (int32_t id = 1; id <= 104; ++id) {
    String name;
    ASSERT_EQ(taskParamName(id, &name), kAdaptOk) << id;
    EXPECT_EQ(std::string(name), "ADAPT_" + std::string(names[id - 1])) << id;
    // Looks the id up again from the name just returned, so the two directions are held to the
    // same table.
    int32_t found = 0;
    EXPECT_EQ(taskParamId(name.c_str(), &found), 0);
    EXPECT_EQ(found, id);
  }
  int32_t id = 0;
  EXPECT_EQ(taskParamId("ADAPT_CA_EVAL_THRESHOLD", &id), 0);
  EXPECT_EQ(id, 101);
  // An unknown name is reported by -1, where a known one gives 0 and stores its id.
  EXPECT_EQ(taskParamId("ADAPT_NOTHING", &id), -1);
  // Starts with text in it to show that a successful lookup replaces the old content. Id 44 is
  // hidden, yet its name can still be found.
  String name = "old";
  EXPECT_EQ(taskParamName(44, &name), kAdaptOk);
  EXPECT_EQ(name, "ADAPT_PHNREC_BEAM");
  EXPECT_EQ(taskParamName(200, &name), kAdaptNotFound);
  // A failed lookup clears the string, so the name from the call before does not linger.
  EXPECT_EQ(name, "");
}

TEST(TaskParams, EveryIdReadsItsOwnFieldWithItsScale) {
  ParamFixture f;
  // Every row is stored before anything is read. Each id gets its own number, 10 + id, so if two
  // ids shared a field, the later store would spoil the earlier reading.
  for (const Row& row : rows()) row.store(*f.task, 10 + row.id);
  // Ids 63 to 74 map in order to the check fractions 0 to 11.
  for (int32_t id = 63; id <= 74; ++id) check(*f.task, static_cast<size_t>(id - 63), 10 + id);
  ConsoleCapture console;
  std::set<int32_t> seen;
  for (const Row& row : rows()) {
    seen.insert(row.id);
    EXPECT_FLOAT_EQ(f.get(row.id), static_cast<float>(row.read(10 + row.id))) << row.id;
  }
  for (int32_t id = 63; id <= 74; ++id) {
    seen.insert(id);
    // Id 63 was stored as 73 over 4 and reads 18.25.
    EXPECT_FLOAT_EQ(f.get(id), (10.0F + id) / 4.0F) << id;
  }
  // Without continuous adaptation these read their defaults.
  for (int32_t id = 76; id <= 104; ++id) {
    seen.insert(id);
    // The read still succeeds here, as get() expects kAdaptOk by default: -1000 is a value handed
    // out, not a sign of failure. Id 103 is the exception with 0.
    EXPECT_EQ(f.get(id), id == 103 ? 0.0F : -1000.0F) << id;
  }
  // Confirms that the table and the two loops together left out no id.
  EXPECT_EQ(seen.size(), 104u);
  EXPECT_EQ(console.out, "");
}

TEST(TaskParams, ShortListsReadTheirDefaultsOrAreNotFound) {
  ParamFixture f;
  ConsoleCapture console;
  TriggerEnrollSettings& e = f.task->enrollSettings();
  e.paramCount = 14;  // The entries beyond stay where they are, unread.
  // Id 10 lives in entry 15, past the shortened list, and falls back to 3. Ids 7 and 53, in
  // entries 17 and 14, fall back to 0. Entry 14 is the boundary case, the first one outside a list
  // of 14.
  EXPECT_EQ(f.get(10), 3.0F);
  EXPECT_EQ(f.get(7), 0.0F);
  EXPECT_EQ(f.get(53), 0.0F);
  e.paramCount = 8;
  // Id 52 lives in entry 8, just outside a list of 8. It has no fallback, so the read fails and
  // leaves -1000.
  EXPECT_EQ(f.get(52, kAdaptNotFound), -1000.0F);
  e.paramCount = 23;
  // Id 67 is check fraction 4. A zero denominator makes it not found instead of dividing by zero.
  e.checkDenominators[4] = 0;
  EXPECT_EQ(f.get(67, kAdaptNotFound), -1000.0F);
  // Id 15 lives in entry 3, so a list of three ends just before it, and both the read and the
  // write are refused.
  f.task->params->searchParamCount = 3;
  EXPECT_EQ(f.get(15, kAdaptNotFound), -1000.0F);
  EXPECT_EQ(Adapt_taskSet(f.adapt.get(), "trigger0", 15, 2.0F), kAdaptNotFound);
  f.task->params->searchParamCount = 7;
  f.task->params->trigParamCount = 0;
  // Without an adapt record, id 29 is not found, while id 43 below succeeds with -1000. The two
  // kinds of absence have to stay distinct.
  EXPECT_EQ(f.get(29, kAdaptNotFound), -1000.0F);
  EXPECT_EQ(f.get(43), -1000.0F);
  f.task->params->trigParamCount = 1;
  EXPECT_EQ(f.get(54), 0.0F);
  f.task->params->nnsvParamCount = 0;
  // Same id as before, but with no record to read: still a success, now with -1000 in place of the
  // stored 0.
  EXPECT_EQ(f.get(54), -1000.0F);
  f.task->params->nnsvParamCount = 1;
  EXPECT_THAT(console.out, testing::HasSubstr("Error finding parameter 52\n"));

  // A hidden parameter is there for taskGet alone.
  float value = 0;
  EXPECT_EQ(Adapt_taskGet(f.adapt.get(), "trigger0", 44, &value), kAdaptNotFound);
  // The value started at 0, so a failed call does write to it.
  EXPECT_EQ(value, -1000.0F);
  EXPECT_EQ(Adapt_taskGet(f.adapt.get(), "nothing", 1, &value), kAdaptNotFound);
  EXPECT_EQ(f.adapt->errorText(), "taskGet: parameter not found");
}

TEST(TaskParams, WritesRoundAsDocumentedAndSaturate) {
  ParamFixture f;
  ConsoleCapture console;
  const auto set = [&](int32_t id, float x) { return Adapt_taskSet(f.adapt.get(), "trigger0", id, x); };
  struct Case {
    int32_t id;
    float x;
    int64_t stored;
  };
  // Reads the raw word as signed, to compare it with the negative numbers expected below.
  const auto searchParam = [&](size_t k) { return static_cast<int32_t>(f.task->params->searchParams[k]); };
  // Ties tell the roundings apart: id 17 takes -2.5 to -3, away from zero, while id 15 takes it to
  // -2. Too large a value stops at INT32_MAX and NaN becomes 0. Id 18 is scaled by 8192, so 0.5 is
  // stored as 4096.
  const Case cases[] = {{17, -2.5F, -3}, {17, 2.5F, 3},    {15, -2.5F, -2},    {15, 1e20F, INT32_MAX},
                        {16, NAN, 0},    {18, 0.5F, 4096}, {18, -0.25F, -2048}};
  for (const Case& c : cases) {
    EXPECT_EQ(set(c.id, c.x), kAdaptOk);
    // The entry of searchParams behind each id, the same pairing as in rows(); the last branch is
    // id 18. A case for another id needs a branch here.
    const size_t k = c.id == 17 ? 5 : c.id == 15 ? 3 : c.id == 16 ? 4 : 6;
    EXPECT_EQ(searchParam(k), c.stored) << c.id << " " << c.x;
  }
  EXPECT_EQ(set(67, 1.3F), kAdaptOk);
  // The denominator of this fraction is 2, and a write changes only the numerator: 2 * 1.3 + 0.5
  // is 3.1, cut to 3. It then reads 3 / 2, so 1.3 comes back as 1.5.
  EXPECT_EQ(f.task->enrollSettings().checkNumerators[4], static_cast<uint32_t>(std::trunc(2 * 1.3F + 0.5)));
  EXPECT_FLOAT_EQ(f.get(67), 1.5F);
  EXPECT_EQ(set(62, -0.5F), kAdaptOk);
  // -0.5 * 4096 is -2048; adding a half and cutting toward zero gives -2047, not -2048.
  EXPECT_EQ(static_cast<int16_t>(f.task->enrollSettings().phraseQuality), -2047);
  EXPECT_EQ(set(30, -1.5F), kAdaptOk);
  EXPECT_EQ(static_cast<int16_t>(f.task->params->trigParams[0].paramAOffset), -2);
  EXPECT_EQ(set(75, 4.9F), kAdaptOk);
  // The thread count drops its fraction rather than rounding, so 4.9 gives 4.
  EXPECT_EQ(f.task->threadCount, 4);
  EXPECT_EQ(set(7, 1.0F), kAdaptOk);
  EXPECT_EQ(f.task->enrollSettings().params[17], 1u);

  // The refusals differ by code: id 1 is read-only, id 3 can be read but is not found for writing,
  // and ids 98 and 104 are missing, as this task has no continuous adaptation. Id 44 is hidden, so
  // it is not found either.
  EXPECT_EQ(set(1, 1.0F), kAdaptReadOnly);
  EXPECT_EQ(set(3, 1.0F), kAdaptNotFound);
  EXPECT_EQ(set(98, 1.0F), kAdaptMissing);
  EXPECT_EQ(set(104, 1.0F), kAdaptMissing);
  EXPECT_EQ(set(44, 1.0F), kAdaptNotFound);
  // Id 7 lives in entry 17, which a list of 17 no longer holds, so a write does not fall back as a
  // read does.
  f.task->enrollSettings().paramCount = 17;
  EXPECT_EQ(set(7, 1.0F), kAdaptNotFound);
}

TEST(TaskParams, AllParametersAndTheIdentityComeAtOnce) {
  ParamFixture f;
  ConsoleCapture console;
  // Removes the adapt record so that the list below has a parameter that cannot be read.
  f.task->params->trigParamCount = 0;
  Vector<float> all;
  ASSERT_EQ(taskGetAll(f.adapt.get(), "trigger0", all, false), kAdaptOk);
  // Id n sits at index n - 1, so the 104 ids fill 0 to 103, and index 104 is one extra element
  // that reads 0.
  ASSERT_EQ(all.size(), 105u);
  EXPECT_EQ(all[0], 0.0F);        // EFT is model type 0.
  EXPECT_EQ(all[28], -32768.0F);  // ADAPT_PARAM_A needs the adapt parameters.
  EXPECT_EQ(all[11], 0.0F);       // Hidden, so not read.
  EXPECT_EQ(all[104], 0.0F);
  ASSERT_EQ(taskGetAll(f.adapt.get(), "trigger0", all, true), kAdaptOk);
  // Index 11 is id 12, now read because hidden parameters were asked for. The raw value is -178,
  // so this is exp(-5.5625), about 0.0038.
  EXPECT_FLOAT_EQ(all[11], static_cast<float>(std::exp(-178 / 32.0)));
  EXPECT_EQ(all[43], -32768.0F);  // The task has no phone-recognition parameters.
  f.task->params->trigParamCount = 1;

  Vector<String> identity;
  ASSERT_EQ(taskID(f.adapt.get(), "trigger0", identity), kAdaptOk);
  // The fourth string describes the operating points and is empty while the task has none.
  EXPECT_THAT(identity, ElementsAre("tones", "tone", "1", ""));
  // A long label is no trouble.
  f.task->operatingPoints.resize(2);
  // The offset is printed in units of 1/32 and the threshold in units of 1/8192, so -48 reads
  // -1.50 and 4096 reads 0.50.
  f.task->operatingPoints[0] = {.index = 1, .scoreOffset = -48, .svThreshold = 4096};
  setText(f.task->operatingPoints[0].label, f.task->operatingPoints[0].labelLength, std::string(300, 'a'));
  // Has no label, which must still print as a pair of quotes, and negative numbers in the index
  // and threshold.
  f.task->operatingPoints[1] = {.index = -2, .scoreOffset = 16, .svThreshold = -8192};
  ASSERT_EQ(taskID(f.adapt.get(), "trigger0", identity), kAdaptOk);
  // Rows are parted by line breaks, with none after the last.
  EXPECT_EQ(std::string(identity[3]), "operating-point,score-offset,sv-threshold,label\n1,-1.50,0.50,\"" +
                                          std::string(300, 'a') + "\"\n-2,0.50,-1.00,\"\"");
}

TEST(TaskParams, ParametersSavedChangedAndLoadedComeBackAndAForeignSetIsRefused) {
  // Declared first, so it is destroyed after the other locals, once they have released what they
  // hold.
  CountingHeap heap;
  ConsoleCapture console;
  ParamFixture f;
  RecordPtr<TaskParamsHolder> saved;
  ASSERT_EQ(taskParamsSaveIntoObject(f.adapt.get(), "trigger0", saved), kAdaptOk);
  ASSERT_EQ(saved->type, 1);
  // The saved record carries the checksum of its task, which ties the set to that task's data.
  EXPECT_EQ(saved->records[0].taskCrc, f.task->crc);
  // Remembered before the changes below, so that the load can be seen to bring back these very
  // values.
  const float delay = f.get(15);
  const float snr = f.get(67);
  const uint32_t waveIndex = f.task->enrollSettings().noiseWaveSharedIndexes[1];

  // Both values are moved away from the saved ones; otherwise a load that did nothing would pass.
  EXPECT_EQ(Adapt_taskSet(f.adapt.get(), "trigger0", 15, delay + 7), kAdaptOk);
  EXPECT_EQ(Adapt_taskSet(f.adapt.get(), "trigger0", 67, snr * 3), kAdaptOk);
  // A saved set whose indexes point elsewhere keeps the task's own, found by name.
  saved->records[0].enrollSettings[0].noiseWaveSharedIndexes[1] = 77;
  EXPECT_EQ(taskParamsLoad(f.adapt.get(), "trigger0", saved.get()), kAdaptOk);
  EXPECT_EQ(f.get(15), delay);
  EXPECT_EQ(f.get(67), snr);
  EXPECT_EQ(f.task->enrollSettings().noiseWaveSharedIndexes[1], waveIndex);

  // From a task of other task data.
  f.parts.searchParams[3] = 99;
  // Flipping one bit of a weight makes the second build differ in its net as well as in a search
  // parameter. The first task keeps the data built earlier.
  f.parts.net->weights[3] ^= 2;
  RecordPtr<TaskDataTrig11> otherData = f.parts.build();
  TaskDataHolder holder = holderOf(*otherData);
  ASSERT_EQ(Adapt_taskCreate(f.adapt.get(), kAdaptTriggerTask, "other", &holder), kAdaptOk);
  RecordPtr<TaskParamsHolder> foreign;
  ASSERT_EQ(taskParamsSaveIntoObject(f.adapt.get(), "other", foreign), kAdaptOk);
  EXPECT_EQ(taskParamsLoad(f.adapt.get(), "trigger0", foreign.get()), kAdaptForeignData);
  // Still the earlier value, so the refused set left nothing behind.
  EXPECT_EQ(f.get(15), delay);

  // Sets that are not whole change nothing.
  TaskParamsTrig& record = saved->records[0];
  // Claims two settings where the record holds one. The count is put back afterwards, so the next
  // refusal has another cause.
  record.enrollSettingsCount = 2;
  EXPECT_EQ(taskParamsLoad(f.adapt.get(), "trigger0", saved.get()), kAdaptBadCount);
  record.enrollSettingsCount = 1;
  // The names lie in one block of characters and are found by offset. Changing the first letter of
  // name 0 gives a name the task does not have, so the set counts as foreign.
  const uint32_t offset = record.enrollSettings[0].noiseWaveOffsets[0];
  record.enrollSettings[0].noiseWaveNames[offset] = 'x';
  EXPECT_EQ(taskParamsLoad(f.adapt.get(), "trigger0", saved.get()), kAdaptForeignData);
  saved->type = 2;
  EXPECT_EQ(taskParamsLoad(f.adapt.get(), "trigger0", saved.get()), kAdaptForeignData);
  // Restores the type the set was saved with before it is destroyed.
  saved->type = 1;
  // Takes ownership through the move, so neither saved nor record may be used for the set
  // afterwards. A null set is answered with kAdaptMissing.
  EXPECT_EQ(taskParamsDestroy(std::move(saved)), kAdaptOk);
  EXPECT_EQ(taskParamsDestroy(nullptr), kAdaptMissing);
}

}  // namespace
}  // namespace vrn::test
