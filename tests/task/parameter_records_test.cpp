// Parameter, noise-wave and feature-object records, written field by field from their tables.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "support/random_record.h"
#include "task/data/feature_object.h"
#include "task/data/record_copies.h"
#include "task/packed_bytes.h"

namespace vrn::test {
namespace {

// Builds records as big-endian bytes and checks that the unpacker, the packer and the version
// converters agree with them. The builders take a version and a reverb flag, so the expected
// result of a conversion is the same builder called for the other version. Fixtures go through
// unpackedOk, which also packs the record back, before single fields are compared or a converter
// is run. The later tests feed damaged bytes to the converters and check feature objects, both
// read from bytes and created from front-end constants. A value changed in a builder must also be
// changed in the expectations that name it.
PackedBytes reverbEntry() {
  PackedBytes b;
  // The lows 100 and 200 come before the highs 900 and 950, which is why the tests expect low[1]
  // to be 200 and high[1] to be 950.
  b.u16(2).u16(3).u16(4).u16(100).u16(200).u16(900).u16(950);
  return b;
}

std::string trigParams(int version, bool reverb) {
  PackedBytes b;
  b.u32(0xF1F1F1F1).text32(".pau .garbage").text32(".any").u32(2).u32(8).u32(9);
  if (version == 2) {
    // Version 2 writes this count even when it is 0. Version 1 has no such word, so the reverb
    // flag has no effect there.
    b.u32(reverb ? 1 : 0);
    if (reverb) b.bytes(reverbEntry().str());
  }
  b.u32(91).u32(92).u32(93).u32(94);
  // Writes 24 consecutive values, 130 to 153, so a field read from the wrong place shows a
  // neighbour's number. The first lands in learnRateWithin, 152 in momentum and 153 in
  // adaptedLayers.
  for (uint16_t v = 130; v < 154; ++v) b.u16(v);
  b.u8(1);
  return b.str();
}

std::string nnsvParams(int version, bool reverb, int baseModels = 0) {
  PackedBytes b;
  // The second background value has its top bit set, so reading it as a signed number would fail
  // the comparison with 0xF000.
  b.u32(0xE1E1E1E1).u32(2).u16(4096).u16(0xF000).u16(baseModels);
  for (int i = 0; i < baseModels; ++i) b.u16(0).u32(0);  // An empty float net.
  b.u32(1).u32(0xFFFFFFFF);
  if (version == 2) {
    b.u32(reverb ? 1 : 0);
    if (reverb) b.bytes(reverbEntry().str());
  }
  b.u16(20).u16(900).u32(11).u32(12).u32(13).u32(14).u32(15).u32(16);
  return b.str();
}

std::string noiseWave(int version, bool reverb) {
  PackedBytes b;
  b.u32(2).u32(10240).u32(20480);
  if (version == 2) {
    b.u32(reverb ? 1 : 0);
    // The first word stands before the values proper, so values[2] is 3 and not 2.
    if (reverb) b.u16(0).u16(1).u16(2).u16(3);
  }
  b.u32(2).u16(0x7FFF).u16(0x8000).u32(3);
  // The bit pattern of each float is written. Passing 16000.0f straight to u32 would convert it to
  // the integer 16000, which reads back as a different float.
  b.u32(std::bit_cast<uint32_t>(16000.0f)).u32(0).u32(std::bit_cast<uint32_t>(1.0f));
  return b.str();
}

// Failures are recorded with EXPECT, since gtest's ASSERT macros cannot be used in a function that
// returns a value. The result can therefore be null, and a caller that must stop there asserts on
// it. Comparing the repacked bytes covers fields that no test names.
template <typename Record>
RecordPtr<Record> unpackedOk(const std::string& bytes) {
  GS_Result result;
  RecordPtr<Record> record = unpackAll<Record>(bytes, &result);
  EXPECT_TRUE(record) << containerType<Record>().name << ": " << result.text();
  if (record) {
    EXPECT_EQ(packed(*record), bytes) << containerType<Record>().name;
  }
  return record;
}

TEST(ParameterRecords, FixturesFromTheFieldTablesUnpackToTheirValuesAndPackBack) {
  // Declared before the records so that it is destroyed after them, once their memory has been
  // given back.
  CountingHeap heap;
  const auto trig2 = unpackedOk<AdaptParamsTrig2>(trigParams(2, true));
  ASSERT_TRUE(trig2);
  EXPECT_EQ(textOf(trig2->ignorePhns, trig2->ignorePhnsLength), ".pau .garbage");
  EXPECT_EQ(trig2->reverbs[0].high[1], 950);
  EXPECT_EQ(trig2->sampPerCatAcrossMin, 94u);
  EXPECT_EQ(trig2->learnRateWithin, 130);
  EXPECT_EQ(trig2->adaptedLayers, 153);
  EXPECT_EQ(trig2->threadsEnabled, 1);
  const auto trig1 = unpackedOk<AdaptParamsTrig1>(trigParams(1, false));
  EXPECT_EQ(trig1->momentum, 152);

  const auto nnsv2 = unpackedOk<AdaptParamsNnsv2>(nnsvParams(2, true, 1));
  ASSERT_TRUE(nnsv2);
  EXPECT_EQ(nnsv2->backgroundVectors[1], 0xF000);
  EXPECT_EQ(nnsv2->baseModelCount, 1);
  EXPECT_EQ(nnsv2->momentum, 900);
  EXPECT_EQ(nnsv2->svDiff, 16u);
  EXPECT_EQ(unpackedOk<AdaptParamsNnsv1>(nnsvParams(1, false))->learnRate, 11u);

  const auto wave2 = unpackedOk<NoiseWave2>(noiseWave(2, true));
  ASSERT_TRUE(wave2);
  EXPECT_EQ(wave2->reverbs[0].values[2], 3);
  // The stored 0x8000 is the lowest 16-bit sample, so this also checks that samples are signed.
  EXPECT_EQ(wave2->wave.samples[1], -32768);
  EXPECT_EQ(wave2->wave.header[0], 16000.0f);
  EXPECT_EQ(unpackedOk<NoiseWave1>(noiseWave(1, false))->levels[1], 20480u);
}

TEST(ParameterRecords, UpgradesAddEmptyReverbListsAndDowngradesRefuseFullOnes) {
  CountingHeap heap;
  ConsoleCapture console;
  adaptObject* adapt = nullptr;
  Adapt_create(&adapt);
  adapt->verbosity = 0;

  const auto trig1 = unpackedOk<AdaptParamsTrig1>(trigParams(1, false));
  EXPECT_EQ(packed(*paramsTrigConvert1to2(adapt, *trig1)), trigParams(2, false));
  EXPECT_EQ(packed(*paramsTrigConvert2to1(adapt, *unpackedOk<AdaptParamsTrig2>(trigParams(2, false)))),
            trigParams(1, false));
  // Version 1 has no place for a reverb entry, so the downgrade is refused instead of dropping it.
  // The empty list just above converts.
  EXPECT_FALSE(paramsTrigConvert2to1(adapt, *unpackedOk<AdaptParamsTrig2>(trigParams(2, true))));
  EXPECT_EQ(adapt->errorText(), "can't downgrade adapt parameters");

  EXPECT_EQ(packed(*paramsNnsvConvert1to2(adapt, *unpackedOk<AdaptParamsNnsv1>(nnsvParams(1, false, 1)))),
            nnsvParams(2, false, 1));
  EXPECT_EQ(packed(*paramsNnsvConvert2to1(adapt, *unpackedOk<AdaptParamsNnsv2>(nnsvParams(2, false)))),
            nnsvParams(1, false));
  EXPECT_FALSE(paramsNnsvConvert2to1(adapt, *unpackedOk<AdaptParamsNnsv2>(nnsvParams(2, true))));
  EXPECT_EQ(adapt->errorText(), "can't downgrade nnsv parameters");
  // Two base models are valid bytes, so unpackedOk accepts them. It is the conversion that refuses
  // more than one.
  EXPECT_FALSE(paramsNnsvConvert1to2(adapt, *unpackedOk<AdaptParamsNnsv1>(nnsvParams(1, false, 2))));
  EXPECT_EQ(adapt->errorText(), "the code currently supports only 1 NNSV base model");

  RecordPtr<NoiseWave1> wave1 = unpackedOk<NoiseWave1>(noiseWave(1, false));
  RecordPtr<NoiseWave2> wave2 = newRecord<NoiseWave2>();
  noiseWaveUpgrade(*wave1, *wave2);
  EXPECT_EQ(packed(*wave2), noiseWave(2, false));
  RecordPtr<NoiseWave2> reverbed = unpackedOk<NoiseWave2>(noiseWave(2, true));
  NoiseWave1 lowered{};
  EXPECT_FALSE(noiseWaveDowngrade(adapt, *reverbed, lowered));
  EXPECT_EQ(adapt->errorText(), "can't downgrade noise wave container");

  // Whole lists, which stay as they are; a refused one gives no list.
  wave1 = unpackedOk<NoiseWave1>(noiseWave(1, false));
  NoiseWave2* up = nullptr;
  uint32_t upCount = 0;
  ASSERT_TRUE(noiseWaveListConvert1to2(adapt, std::span(wave1.get(), 1), up, upCount));
  ASSERT_EQ(upCount, 1u);
  EXPECT_EQ(packed(up[0]), noiseWave(2, false));
  // The list conversion must leave its input whole, so the source is packed again and compared
  // with its fixture.
  EXPECT_EQ(packed(*wave1), noiseWave(1, false));
  NoiseWave1* down = nullptr;
  uint32_t downCount = 0;
  ASSERT_TRUE(noiseWaveListConvert2to1(adapt, std::span(up, upCount), down, downCount));
  ASSERT_EQ(downCount, 1u);
  EXPECT_EQ(packed(down[0]), noiseWave(1, false));
  resizeArray(down, downCount, 0);
  Adapt_errorSet(adapt, "");
  reverbed = unpackedOk<NoiseWave2>(noiseWave(2, true));
  const NoiseWave2 both[] = {up[0], *reverbed};
  // The convertible entry comes first and the reverbed one second, so one entry may already be
  // converted when the refusal comes. The caller must still get a null list and a count of 0, not
  // a partial result.
  EXPECT_FALSE(noiseWaveListConvert2to1(adapt, both, down, downCount));
  EXPECT_EQ(down, nullptr);
  EXPECT_EQ(downCount, 0u);
  EXPECT_EQ(adapt->errorText(), "can't downgrade noise wave container");
  EXPECT_EQ(packed(*reverbed), noiseWave(2, true));
  resizeArray(up, upCount, 0);
  Adapt_destroy(adapt);
}

TEST(ParameterRecords, CopiesOfListsAreTheirOwn) {
  CountingHeap heap;
  const auto trig2 = unpackedOk<AdaptParamsTrig2>(trigParams(2, true));
  NoisyIdxReverb* copy = nullptr;
  uint32_t count = 0;
  noisyIdxReverbListClone(std::span(trig2->reverbs, trig2->reverbCount), copy, count);
  ASSERT_EQ(count, 1u);
  // A different address with the same content shows that the inner arrays were copied, not shared.
  EXPECT_NE(copy[0].low, trig2->reverbs[0].low);
  EXPECT_EQ(copy[0].low[1], 200);
  // This releases what the entries hold and zeroes their counts but leaves the list itself, so
  // copy[0] can still be read and the list needs its own heapFree.
  noisyIdxReverbListFree(std::span(copy, count));
  EXPECT_EQ(copy[0].count, 0);
  heapFree(copy);
  // Here copy still holds the freed address, so an empty input has to overwrite it with null.
  noisyIdxReverbListClone({}, copy, count);
  EXPECT_EQ(copy, nullptr);

  // A fixed seed makes mt19937 give the same sequence in each run, so a failure can be repeated.
  std::mt19937 random(3);
  const AnyRecordPtr points = randomRecord(containerType<TaskDataTrig9>(), random);
  const TaskDataTrig9& nine = *static_cast<const TaskDataTrig9*>(points.get());
  Vector<OperatingPoint> list = operatingPointListClone(std::span(nine.operatingPoints, nine.operatingPointCount));
  ASSERT_EQ(list.size(), nine.operatingPointCount);
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(packed(list[i]), packed(nine.operatingPoints[i]));
    // Addresses are compared only where there is a label, because two empty labels may both be
    // null.
    if (list[i].labelLength != 0) {
      EXPECT_NE(list[i].label, nine.operatingPoints[i].label);
    }
  }
  operatingPointListFree(list);
}

TEST(ParameterRecords, EveryCutOrChangedByteIsRefusedOrConvertsCleanly) {
  CountingHeap heap;
  ConsoleCapture console;
  attackBytes<AdaptParamsTrig1>(trigParams(1, false), [](const AdaptParamsTrig1& params) {
    // The converters get no adapt object here, so a refusal must work without a place to store its
    // error text.
    const RecordPtr<AdaptParamsTrig2> up = paramsTrigConvert1to2(nullptr, params);
    if (up) paramsTrigConvert2to1(nullptr, *up);
  });
  attackBytes<AdaptParamsTrig2>(trigParams(2, true),
                                [](const AdaptParamsTrig2& params) { paramsTrigConvert2to1(nullptr, params); });
  attackBytes<AdaptParamsNnsv1>(nnsvParams(1, false, 1), [](const AdaptParamsNnsv1& params) {
    const RecordPtr<AdaptParamsNnsv2> up = paramsNnsvConvert1to2(nullptr, params);
    if (up) paramsNnsvConvert2to1(nullptr, *up);
  });
  attackBytes<AdaptParamsNnsv2>(nnsvParams(2, true, 1),
                                [](const AdaptParamsNnsv2& params) { paramsNnsvConvert2to1(nullptr, params); });
  attackBytes<NoiseWave1>(noiseWave(1, false), [](const NoiseWave1& wave) {
    // The callback gets a const record, so the conversion works on a clone and the record being
    // tested stays untouched.
    RecordPtr<NoiseWave1> copy = cloneRecord(wave);
    NoiseWave2 up{};
    noiseWaveUpgrade(*copy, up);
    freeArrays(up);
  });
  attackBytes<NoiseWave2>(noiseWave(2, true), [](const NoiseWave2& wave) {
    RecordPtr<NoiseWave2> copy = cloneRecord(wave);
    NoiseWave1 down{};
    noiseWaveDowngrade(nullptr, *copy, down);
    freeArrays(down);
  });
  // This fixture is 12 bytes long: three counts, a 2-byte shift and a 4-byte rate. That makes 12
  // cuts and 36 changed versions. Some remain valid records, such as a shift of 14 after the low
  // bit of 15 is flipped.
  attackBytes<FeatureObC2>(featureObjectBytes(2, 15, 16000), [](const FeatureObC2& object) {
    RecordPtr<FeatureObC2> copy = cloneRecord(object);
    FeatureObC3 up{};
    featureObUpgrade(*copy, up);
    freeArrays(up);
  });
  attackBytes<FeatureObC5>(featureObjectBytes(5, 15, 16000), [](const FeatureObC5& object) {
    RecordPtr<FeatureObC5> copy = cloneRecord(object);
    FeatureObC4 down{};
    // The caller asks first whether the downgrade is possible. If it is not, down keeps its empty
    // initial state, which freeArrays must accept.
    if (featureObDowngradable(*copy)) featureObDowngrade(*copy, down);
    freeArrays(down);
  });
}

TEST(FeatureObjects, FixturesFromTheFieldTablesUnpackToTheirValuesAndPackBack) {
  CountingHeap heap;
  EXPECT_EQ(unpackedOk<FeatureObC1>(featureObjectBytes(1, 0, 0))->reservedCount2, 0x0202);
  EXPECT_EQ(unpackedOk<FeatureObC2>(featureObjectBytes(2, 15, 16000))->sampleRate, 16000u);
  EXPECT_EQ(unpackedOk<FeatureObC3>(featureObjectBytes(3, 10, 8000))->frameShiftMs, 10);
  EXPECT_EQ(unpackedOk<FeatureObC4>(featureObjectBytes(4, 12, 11025))->sampleRate, 11025u);
  EXPECT_EQ(unpackedOk<FeatureObC5>(featureObjectBytes(5, 20, 48000))->frameShiftMs, 20);

  // The second pair is the context definition, the sixth the modfeature configuration.
  PackedBytes withParts;
  withParts.u16(0).u16(1).u32(40).u32(2).u32(3).u32(240).u32(0).u16(0).u16(0).u16(0);
  // The key length 4 counts the terminator. The explicit 4 in the string constructor keeps that
  // zero byte, which a plain literal would lose, shifting the fields after it.
  withParts.u16(1).u32(0x40000000).u32(4).bytes(std::string("mod\0", 4)).u32(2).u8(7).u8(8).u16(15).u32(16000);
  const auto parts = unpackedOk<FeatureObC5>(withParts.str());
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->context[0].rightContext, 3u);
  EXPECT_EQ(textOf(parts->modfeature[0].key, parts->modfeature[0].keyLength), "mod");
  EXPECT_EQ(parts->modfeature[0].data[1], 8);
  EXPECT_EQ(parts->sampleRate, 16000u);

  RecordPtr<FeatureObC4> four = unpackedOk<FeatureObC4>(featureObjectBytes(4, 12, 11025));
  FeatureObC5 five{};
  featureObUpgrade(*four, five);
  EXPECT_EQ(packed(five), featureObjectBytes(5, 12, 11025));
  EXPECT_TRUE(featureObDowngradable(five));
  // Only the count is raised, with no array behind it, so five must not be packed or have its
  // arrays freed after this.
  five.modfeatureCount = 1;
  EXPECT_FALSE(featureObDowngradable(five));
}

// A stored shift is a float: one that 16 bits cannot hold holds at their limits, and NaN is 0.
TEST(FeatureObjects, AFrameShiftBeyondSixteenBitsHoldsAtItsLimits) {
  CountingHeap heap;
  // C++ leaves an out-of-range float-to-integer conversion undefined, so the limits have to be
  // applied before the cast. The last case shows that fractions are cut off, not rounded: 12.9
  // gives 12.
  const std::pair<float, uint16_t> cases[] = {{1e20F, UINT16_MAX}, {-5, 0}, {std::nanf(""), 0}, {12.9F, 12}};
  for (const auto& [shift, expected] : cases) {
    MfccConstants mfcc{};
    mfcc.shiftMs = shift;
    mfcc.sampleRate = 16000;
    EXPECT_EQ(createFeatureObC(nullptr, {.mfcc = &mfcc})->frameShiftMs, expected);
    // The oldest layout stores no shift of its own, so the upgrade must derive it from the front
    // end, under the same limits as a newly created object.
    RecordPtr<FeatureObC1> oldest = newRecord<FeatureObC1>();
    setArray(oldest->mfcc, oldest->mfccCount, std::span(&mfcc, 1));
    FeatureObC2 up{};
    featureObUpgrade(*oldest, up);
    EXPECT_EQ(up.frameShiftMs, expected);
    freeArrays(up);
  }
}

TEST(FeatureObjects, TakeTheRateOfTheFirstFrontEndHeld) {
  CountingHeap heap;
  FbankConstants fbank{};
  fbank.shiftMs = 15;
  fbank.sampleRate = 16000;
  PmvdrConstants pmvdr{};
  pmvdr.shiftMs = 10;
  pmvdr.sampleRate = 8000;
  // The two front ends disagree on purpose: 10 ms at 8000 against 15 ms at 16000. The pmvdr values
  // win although both front ends are kept.
  RecordPtr<FeatureObC5> object = createFeatureObC(nullptr, {.pmvdr = &pmvdr, .fbank = &fbank});
  EXPECT_EQ(object->frameShiftMs, 10);
  EXPECT_EQ(object->sampleRate, 8000u);
  EXPECT_EQ(object->pmvdrCount + object->fbankCount, 2);
  EXPECT_NE(object->fbank, &fbank);
  object = createFeatureObC(nullptr, {.fbank = &fbank});
  EXPECT_EQ(object->frameShiftMs, 15);
  // Moving the pointer hands the object over, so it must not be used after this call.
  EXPECT_EQ(destoryFeatureObC(nullptr, std::move(object)), kAdaptOk);
  ConsoleCapture console;
  EXPECT_EQ(destoryFeatureObC(nullptr, nullptr), kAdaptMissing);
  EXPECT_EQ(console.out, "Error: called destoryFeatureObC() with NULL pointer(s)\n");
}

}  // namespace
}  // namespace vrn::test
