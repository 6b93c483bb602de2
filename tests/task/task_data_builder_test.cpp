/*
 * Drives taskDataCreateTrig with a full set of trigger task inputs and checks the record it
 * builds, its warnings and its refusals. ExampleNet reads the example net once for the whole
 * program, and each test makes a Parts, which holds the inputs together with the struct that
 * points at them. A test changes a few inputs and builds, at times again into the same record,
 * which the new result replaces. Contents are compared as packed bytes, both for the result and to
 * show that the caller's records stay as they were.
 */
#include "task/data/task_data_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/container/codec.h"
#include "core/records/fbank.h"
#include "core/records/feature_context.h"
#include "core/stream/memory_streams.h"
#include "dsp/features/feature_context.h"
#include "model_builder/text_models.h"
#include "speech/names.h"
#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "support/paths.h"
#include "support/phone_rules.h"
#include "support/random_record.h"
#include "support/search_models.h"
#include "task/data/task_data.h"
#include "task/packed_bytes.h"

namespace vrn::test {
namespace {

// The example phone net: filter bank, context, deep net and names, one packed object after the other.
struct ExampleNet {
  // The body may read bytes because members are initialised before it runs.
  ExampleNet() {
    const RcPtr<ByteStream> stream = streamFromString(bytes);
    EXPECT_EQ(streamOpen(*stream), StreamCode::Ok);
    // All four parts come from one stream, so this order has to be the order of the objects in the
    // file. A part that cannot be read becomes null.
    for (RcPtr<CntrObj>* part : {&fbank, &context, &net, &names}) *part = readObject(*stream).valueOr(nullptr);
  }
  std::string bytes = readFile(sourcePath("examples/english.net"));
  RcPtr<CntrObj> fbank, context, net, names;
};

// Made on the first call and not deleted before the program ends. The tests call it ahead of their
// CountingHeap, because memory that stays would otherwise be taken while the heap is being
// counted.
const ExampleNet& exampleNet() {
  static const ExampleNet* net = new ExampleNet;
  return *net;
}

// A sine of height 3000 plus a repeatable ripple of 0 to 399, so samples lie between -3000 and
// 3399 and fit 16 bits. Sample 1 is 209.8 + 7919 % 400 = 209.8 + 319, cut to 528. The same length
// gives the same wave on every run.
std::vector<int16_t> tone(size_t samples) {
  std::vector<int16_t> wave(samples);
  for (size_t i = 0; i < samples; ++i) wave[i] = static_cast<int16_t>(3000 * std::sin(0.07 * i) + (i * 7919) % 400);
  return wave;
}

// What a model-building tool holds for one trigger task, and the inputs that point at it.
struct Parts {
  // Fills the inputs with pointers to the arrays of this same object, so a Parts has to stay where
  // it was built for as long as in is used.
  Parts() {
    const ExampleNet& example = exampleNet();
    const Names& phoneNames = *example.names->as<Names>();
    SearchBuilder builder(phoneNames);
    builder.addPhrase(
        {{"hi", {std::string(namesPhoneName(phoneNames, 1)), std::string(namesPhoneName(phoneNames, 2))}}});
    search = builder.build();
    // A plain pointer for the inputs; search remains the owner.
    searchList[0] = search.get();
    adaptParams = newRecord<AdaptParamsTrig2>();
    adaptParams->learnRateWithin = 123;
    // Gives 23 values, 0 to 21 and then UINT32_MAX in the last place.
    for (uint32_t i = 0; i < 23; ++i) enrollParams.push_back(i == 22 ? UINT32_MAX : i);
    noise = tone(16000);
    in.taskType = "trigger";
    in.text1 = "a trigger";
    in.text2 = "for tests";
    in.taskLevel = 4;
    in.deepNet = example.net->as<DnnC>();
    in.names = &phoneNames;
    in.origNames = &phoneNames;
    in.searches = searchList;
    in.searchIndexes = indexes;
    // The value of an entry in indexes, not a position in it: the list holds just a 3, so 3 is
    // found and 4 would be refused.
    in.defaultSearchIndex = 3;
    in.features = {.context = example.context->as<fcontextObC>(), .fbank = example.fbank->as<FbankConstants>()};
    in.searchParams = searchParams;
    in.enrollParams = enrollParams;
    in.adaptParams = adaptParams.get();
    in.taskId = "hello";
    in.language = "en";
    in.checkNumerators = numerators;
    in.checkDenominators = denominators;
    in.phraseQuality = 2048;
    noiseFeatures[0] = {.name = "babble", .source = {noise}, .firstFrame = 3, .frameCount = 20};
    in.noiseFeatures = noiseFeatures;
    reverbs[0].values[0] = 7;
    // Both waves point at the same levels and reverbs, so a test that changes reverbs[0] later
    // changes it for both.
    noiseWaves[0] = {.name = "car", .source = {noise}, .levels = levels, .reverbs = reverbs, .sampleCount = 8000};
    noiseWaves[1] = {.name = "fan",
                     .source = {noise},
                     .levels = levels,
                     .reverbs = reverbs,
                     .firstSample = 100,
                     .sampleCount = 4000};
    in.noiseWaves = noiseWaves;
  }

  RecordPtr<searchfC> search;
  const searchfC* searchList[1];
  uint16_t indexes[1] = {3};
  uint32_t searchParams[7] = {1, 2, 3, 4, 5, 6, 7};
  std::vector<uint32_t> enrollParams;
  uint32_t numerators[2] = {1, 2};
  uint32_t denominators[2] = {3, 4};
  RecordPtr<AdaptParamsTrig2> adaptParams;
  std::vector<int16_t> noise;
  NoiseFeatureInput noiseFeatures[1];
  uint32_t levels[1] = {10240};
  // The braces clear the whole spec, so the constructor has to set no more than the one value it
  // needs.
  ReverbSpec reverbs[1] = {};
  NoiseWaveInput noiseWaves[2];
  TaskDataInputs in;
};

TEST(TaskDataBuilder, BuildsFromTheExampleNetARecordThatPacksUnpacksAndClonesToTheSameBytes) {
  exampleNet();  // Loaded once, and kept.
  CountingHeap heap;
  ConsoleCapture console;
  const Parts parts;
  RecordPtr<TaskDataTrig11> record;
  ASSERT_EQ(taskDataCreateTrig(parts.in, record), kAdaptOk) << console.out;
  const TaskDataTrig11& r = *record;
  EXPECT_EQ(r.noticeLength, 129);
  EXPECT_EQ(r.vowelsLength, 1074u);
  EXPECT_EQ(r.repetitionPhonesLength, 73u);
  EXPECT_EQ(r.closurePhonesLength, 26u);
  EXPECT_EQ(r.fourthClassLength, 26u);
  EXPECT_EQ(textOf(r.trigParams[0].ignorePhns, r.trigParams[0].ignorePhnsLength), ".pau .garbage .any .nota");
  EXPECT_EQ(r.trigParams[0].learnRateWithin, 123);
  EXPECT_EQ(r.trigParamCount, 1);
  // The record stores the CRC of the names that were passed in, which ties the task to them.
  EXPECT_EQ(r.namesCrc, namesCrcUsed(*parts.in.names));
  EXPECT_EQ(r.namesMapCount, parts.in.names->phoneCount);
  EXPECT_EQ(r.featureOb[0].sampleRate, parts.in.features.fbank->sampleRate);
  // The record's value is compared after a cast to 16 bits, which would cut off any fraction of a
  // millisecond.
  EXPECT_EQ(r.featureOb[0].frameShiftMs, static_cast<uint16_t>(parts.in.features.fbank->shiftMs));
  ASSERT_EQ(r.noiseFeatCount, 1u);
  EXPECT_EQ(r.noiseFeats[0].frameCount, 20u);
  // One stored row holds a whole context window: values per output frame times the number of
  // output frames. Three frames of 20 values, for example, would make rows of 60.
  EXPECT_EQ(r.noiseFeats[0].dimension, fcontextDefGetOutputFrameDim(*parts.in.features.context) *
                                           fcontextDefGetOutputFrames(*parts.in.features.context));
  // The length 8 is spelled out because a string made from the literal alone would end at the
  // first zero byte.
  EXPECT_EQ(std::string(r.noiseWaveNames, r.noiseWaveNamesLength), std::string("car\0fan\0", 8));
  // "car" and its zero byte take up 0 to 3, so "fan" starts at 4.
  EXPECT_EQ(r.noiseWaveOffsets[1], 4u);
  EXPECT_EQ(r.noiseWaves[1].wave.sampleCount, 4000u);
  // The second wave was given firstSample 100, so its copy starts with sample 100 of the
  // recording.
  EXPECT_EQ(r.noiseWaves[1].wave.samples[0], parts.noise[100]);
  EXPECT_EQ(r.noiseWaves[1].reverbs[0].values[0], 7);
  EXPECT_EQ(r.noiseWaves[0].wave.header[0], static_cast<float>(r.featureOb[0].sampleRate));
  // A build whose noise ranges all fit prints nothing.
  EXPECT_EQ(console.out, "");

  const std::string bytes = packed(r);
  const RecordPtr<TaskDataTrig11> unpacked = unpackAll<TaskDataTrig11>(bytes);
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(packed(*unpacked), bytes);
  EXPECT_EQ(packed(*cloneRecord(r)), bytes);
  // release() hands the record over, so the smart pointer does not free it a second time. The
  // reference r must not be used after this line.
  EXPECT_EQ(taskDataDestroyTrig(record.release()), kAdaptOk);
}

TEST(TaskDataBuilder, BundlesTheTextToPhonePartsWhenAllKindsAreGiven) {
  exampleNet();
  CountingHeap heap;
  Parts parts;
  const RecordPtr<phoneRulesC> rules = makePhoneRules({{"a", "a"}});
  PronunModel source{.letters = "a", .phones = {".", "a"}};
  source.letterRules = {{{.pattern = "a", .output = "a"}}};
  const RecordPtr<g2pronunC> g2p = buildPronunModel(source);
  RecordPtr<textNormRulesC> normalisation =
      buildTextNormRules({{.nodes = {{.kind = TextNode::Character, .text = "x", .next = {kTextAccept}}},
                           .starts = {0},
                           .replacement = "a"}});
  textNormRulesC4 textNorm{};
  // Assigns just the base part; the fields that textNormRulesC4 adds keep what the braces gave
  // them.
  static_cast<textNormRulesC&>(textNorm) = *normalisation;
  parts.in.phoneRules = rules.get();
  parts.in.g2pronun = g2p.get();
  parts.in.ruleGroup = "standard";
  RecordPtr<TaskDataTrig11> record;
  ASSERT_EQ(taskDataCreateTrig(parts.in, record), kAdaptOk);
  EXPECT_EQ(record->txtToPhnCCount, 0);  // Without normalisation rules there is no bundle.
  parts.in.textNormRules = &textNorm;
  // The same inputs plus the normalisation rules: now that all kinds are there, the bundle
  // appears.
  ASSERT_EQ(taskDataCreateTrig(parts.in, record), kAdaptOk);
  ASSERT_EQ(record->txtToPhnCCount, 1);
  EXPECT_EQ(record->txtToPhnC[0].g2pronunCount, 1);
  EXPECT_EQ(textOf(record->txtToPhnC[0].ruleGroup, record->txtToPhnC[0].ruleGroupLength), "standard");
  const std::string bytes = packed(*record);
  EXPECT_EQ(packed(*unpackAll<TaskDataTrig11>(bytes)), bytes);
}

TEST(TaskDataBuilder, TrainingSvParametersGetTheNoisyListOrMinusOne) {
  exampleNet();  // Loaded once, and kept.
  CountingHeap heap;
  Parts parts;
  RecordPtr<AdaptParamsTrig2> training = newRecord<AdaptParamsTrig2>();
  // Training parameters make a second entry in trigParams, after the ordinary ones at index 0.
  parts.in.trainingSvParams = training.get();
  RecordPtr<TaskDataTrig11> record;
  ASSERT_EQ(taskDataCreateTrig(parts.in, record), kAdaptOk);
  ASSERT_EQ(record->trigParamCount, 2);
  // Without a noisy list the entry gets the single index UINT32_MAX, the unsigned form of -1.
  EXPECT_EQ(std::vector<uint32_t>(record->trigParams[1].noiseIndexes, record->trigParams[1].noiseIndexes + 1),
            std::vector<uint32_t>{UINT32_MAX});
  const uint32_t noisy[] = {4, 5};
  parts.in.noisySvIndexes = noisy;
  ASSERT_EQ(taskDataCreateTrig(parts.in, record), kAdaptOk);
  EXPECT_EQ(record->trigParams[1].noiseIndexCount, 2u);
  EXPECT_EQ(record->trigParams[1].noiseIndexes[1], 5u);
  parts.in.svMethod = -1;
  ASSERT_EQ(taskDataCreateTrig(parts.in, record), kAdaptOk);
  // The method is kept in 16 bits, so -1 comes back as 0xFFFF.
  EXPECT_EQ(record->svMethod, 0xFFFF);
}

TEST(TaskDataBuilder, NoiseBeyondTheRecordingIsCutWithAWarningOrRefused) {
  exampleNet();  // Loaded once, and kept.
  CountingHeap heap;
  ConsoleCapture console;
  Parts parts;
  RecordPtr<TaskDataTrig11> record;
  // This first build is needed for its feature object, with which the next lines count the frames
  // that the whole recording yields.
  ASSERT_EQ(taskDataCreateTrig(parts.in, record), kAdaptOk);
  FeatureFrames frames;
  ASSERT_EQ(adaptSpeech_getFeatsC(nullptr, record->featureOb[0], parts.noise, frames), kAdaptOk);
  const uint32_t available = frames.frameCount;
  // The cases below start 10 and 5 frames before the end. These are unsigned numbers, so with
  // fewer frames the subtraction would wrap round to a huge start.
  ASSERT_GT(available, 20u);

  parts.noiseFeatures[0].firstFrame = available - 10;
  parts.noiseFeatures[0].frameCount = 50;
  ASSERT_EQ(taskDataCreateTrig(parts.in, record), kAdaptOk);
  // Of the 50 frames asked for, just the last 10 exist, and the record keeps those.
  EXPECT_EQ(record->noiseFeats[0].frameCount, 10u);
  EXPECT_EQ(console.out, "WARNING: specified number of noise frames is too large\n");
  // Row 9 is frame (available - 10) + 9 = available - 1, the last one. The frames lie one after
  // the other in a flat array, so it starts at that number times the dimension; size_t keeps the
  // product from overflowing 32 bits.
  EXPECT_EQ(record->noiseFeats[0].rows[9][0], frames.values[size_t{available - 1} * frames.dimension]);

  console.clear();
  // These 5 frames end exactly with the recording. None is lost, but the warning is printed here
  // too.
  parts.noiseFeatures[0].firstFrame = available - 5;
  parts.noiseFeatures[0].frameCount = 5;
  ASSERT_EQ(taskDataCreateTrig(parts.in, record), kAdaptOk);
  EXPECT_EQ(record->noiseFeats[0].frameCount, 5u);
  EXPECT_EQ(console.out, "WARNING: specified number of noise frames is too large\n");

  console.clear();
  // From sample 15000 of 16000 there are 1000 left of the 4000 wanted. The frame warning comes as
  // well, since the feature range is still the one set above.
  parts.noiseWaves[1].firstSample = 15000;
  ASSERT_EQ(taskDataCreateTrig(parts.in, record), kAdaptOk);
  EXPECT_EQ(record->noiseWaves[1].wave.sampleCount, 1000u);
  EXPECT_EQ(console.out,
            "WARNING: specified number of noise frames is too large\n"
            "WARNING: specified number of noise samples is too large: 1000 < 4000\n");
}

// The same seed gives the same record. The cast holds because the record was asked for by the
// container type of Record, and release() passes it to the typed pointer as its one owner.
template <typename Record>
RecordPtr<Record> randomOf(uint32_t seed) {
  std::mt19937 random(seed);
  return RecordPtr<Record>(static_cast<Record*>(randomRecord(containerType<Record>(), random).release()));
}

// Parameter records and reverb specs full of arrays: a build that fails late frees only its own copies of them, and
// one that succeeds shares none of them.
TEST(TaskDataBuilder, TheCallerKeepsEverythingItPassed) {
  exampleNet();  // Loaded once, and kept.
  CountingHeap heap;
  ConsoleCapture console;
  Parts parts;
  const RecordPtr<AdaptParamsTrig2> adaptParams = randomOf<AdaptParamsTrig2>(21);
  const RecordPtr<AdaptParamsTrig2> training = randomOf<AdaptParamsTrig2>(22);
  const RecordPtr<AdaptParamsNnsv2> nnsv = randomOf<AdaptParamsNnsv2>(23);
  // At least one base model is needed for the pointer comparison further down: two empty arrays
  // could both be null and would then count as shared.
  resizeArray(nnsv->baseModels, nnsv->baseModelCount, 1);
  // Needs a spec with elements, for the same kind of comparison. While one comes out empty, the
  // next seed is taken from its first value plus 25.
  RecordPtr<ReverbSpec> spec = randomOf<ReverbSpec>(24);
  while (spec->elementCount == 0) spec = randomOf<ReverbSpec>(spec->values[0] + 25u);
  parts.in.adaptParams = adaptParams.get();
  parts.in.trainingSvParams = training.get();
  parts.in.nnsvParams = nnsv.get();
  parts.reverbs[0] = *spec;  // The caller's element list.
  // Packing writes out the contents of the arrays, so a change inside one of them would show, not
  // just a changed pointer.
  const std::string before = packed(*adaptParams) + packed(*training) + packed(*nnsv) + packed(*spec);

  parts.noiseWaves[1].name = "car";  // Refused after everything else has been copied.
  RecordPtr<TaskDataTrig11> record;
  // The name clash is found late, when copies already exist. The bytes compared next show that
  // clearing those away did not touch the originals.
  EXPECT_EQ(taskDataCreateTrig(parts.in, record), kAdaptExists);
  EXPECT_EQ(packed(*adaptParams) + packed(*training) + packed(*nnsv) + packed(*spec), before);

  parts.noiseWaves[1].name = "fan";
  ASSERT_EQ(taskDataCreateTrig(parts.in, record), kAdaptOk);
  // Another address but, by the next line, equal bytes: the element list was copied in depth.
  EXPECT_NE(record->noiseWaves[0].reverbs[0].elements, spec->elements);
  EXPECT_EQ(packed(record->noiseWaves[0].reverbs[0]), packed(*spec));
  ASSERT_EQ(record->trigParamCount, 2);
  EXPECT_NE(record->trigParams[0].noiseIndexes, adaptParams->noiseIndexes);
  EXPECT_NE(record->trigParams[0].reverbs, adaptParams->reverbs);
  EXPECT_NE(record->nnsvParams[0].baseModels, nnsv->baseModels);
  // Frees the record before the last comparison, so an array it shared with the caller's records
  // would be gone by the time they are packed again.
  record.reset();
  EXPECT_EQ(packed(*adaptParams) + packed(*training) + packed(*nnsv) + packed(*spec), before);
}

// Each refusal: its code, what it prints, and no record.
TEST(TaskDataBuilder, RefusalsGiveTheirCodeAndNoRecord) {
  exampleNet();  // Loaded once, and kept.
  CountingHeap heap;
  // One refusal: change spoils a single input of a Parts that would otherwise build. A null
  // printed means that the output is not compared.
  struct Case {
    const char* name;
    std::function<void(Parts&)> change;
    AdaptRC code;
    const char* printed;
  };
  const RecordPtr<AdaptParamsTrig2> training = newRecord<AdaptParamsTrig2>();
  // Static, so that a lambda without captures can name it and the array outlasts the call that
  // stores its address.
  static const uint32_t kNoisy[] = {1};
  // The edge values are tight. "Trigger" differs from the accepted type by its capital alone, and
  // sample 16000 is the first one after the recording's last, 15999, so nothing is left to copy.
  const Case cases[] = {
      {"no type", [](Parts& p) { p.in.taskType = nullptr; }, kAdaptMissing, nullptr},
      {"no second text", [](Parts& p) { p.in.text2 = nullptr; }, kAdaptMissing, nullptr},
      {"no net", [](Parts& p) { p.in.deepNet = nullptr; }, kAdaptMissing, nullptr},
      {"no adapt parameters", [](Parts& p) { p.in.adaptParams = nullptr; }, kAdaptMissing, nullptr},
      {"no feature constants", [](Parts& p) { p.in.features = {}; }, kAdaptInternal, nullptr},
      {"unknown type", [](Parts& p) { p.in.taskType = "Trigger"; }, kAdaptInternal, "Unknown task type : Trigger\n"},
      {"SV method 5", [](Parts& p) { p.in.svMethod = 5; }, kAdaptInternal, "Error: unknown SV method\n"},
      {"no searches", [](Parts& p) { p.in.searches = {}; }, kAdaptInternal,
       "Must specify at least one EFT search or phoneme search\n"},
      {"default not listed", [](Parts& p) { p.in.defaultSearchIndex = 4; }, kAdaptNoDefaultSearch,
       "Error: can't find default search index in list of index values\n"},
      {"noisy list alone", [](Parts& p) { p.in.noisySvIndexes = kNoisy; }, kAdaptWrongParameterSet,
       "Error: -noisySVIdxList specified, but -trainingSVParams not.\n"},
      {"feature past the end", [](Parts& p) { p.noiseFeatures[0].firstFrame = 100000; }, kAdaptInternal,
       "Error: no frames of noise available!\n"},
      {"samples past the end", [](Parts& p) { p.noiseWaves[0].firstSample = 16000; }, kAdaptInternal,
       "Error: no samples of noise available!\n"},
      {"same noise names", [](Parts& p) { p.noiseWaves[1].name = "car"; }, kAdaptExists,
       "Error: duplicate names in noise wave list\n       car\n       at index 0 and 1\n"},
  };
  for (const Case& c : cases) {
    ConsoleCapture console;
    // Made anew for each case, so one case's change does not reach the next.
    Parts parts;
    c.change(parts);
    // Starts with a record in place, so the null found afterwards shows that a refusal clears what
    // the caller had.
    RecordPtr<TaskDataTrig11> record = newRecord<TaskDataTrig11>();
    EXPECT_EQ(taskDataCreateTrig(parts.in, record), c.code) << c.name;
    EXPECT_FALSE(record) << c.name;
    if (c.printed) {
      EXPECT_EQ(console.out, c.printed) << c.name;
    }
  }
}

}  // namespace
}  // namespace vrn::test
