/*
 * Tests the records an enrollment is made of, from copying features out of frames and cloning,
 * checking and freeing them to packing whole enrollments. Frames and segments() build inputs whose
 * values tell where they came from, so a copy taken from the wrong frame or segment gives a wrong
 * number. Feature records are filled by copyFeatsIntoStruct, may be duplicated by noiseFeatClone
 * and have to be released with noiseFeatFree. The last test writes an enrollment byte by byte,
 * unpacks it and expects the same bytes back.
 */
#include "task/data/enrollment_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "support/random_record.h"
#include "task/data/record_copies.h"
#include "task/packed_bytes.h"

namespace vrn::test {
namespace {

// Frames whose values say where they come from: value d of frame f is 100 f + d.
struct Frames {
  explicit Frames(uint32_t count, uint16_t dimension) : rows(count) {
    for (uint32_t f = 0; f < count; ++f) {
      for (uint16_t d = 0; d < dimension; ++d) values.push_back(static_cast<int16_t>(100 * f + d));
      energies.push_back(static_cast<uint16_t>(7000 + f));
    }
    // The row pointers are set in a loop of their own, after the last push_back. Growing values
    // may move its storage, which would leave pointers taken earlier dangling.
    for (uint32_t f = 0; f < count; ++f) rows[f] = values.data() + f * dimension;
  }
  std::vector<int16_t> values;
  std::vector<const int16_t*> rows;
  std::vector<uint16_t> energies;
};

RecordPtr<AdaptSeg> segments(std::vector<std::array<int, 3>> list) {
  RecordPtr<AdaptSeg> segmentation = newRecord<AdaptSeg>();
  // The count comes first, because allocateArrays sizes the arrays by it. Each entry of the list
  // is begin, end and id, and the end is the first frame after the segment.
  segmentation->count = list.size();
  EXPECT_TRUE(allocateArrays(*segmentation).ok());
  for (size_t i = 0; i < list.size(); ++i) {
    segmentation->begin[i] = list[i][0];
    segmentation->end[i] = list[i][1];
    segmentation->id[i] = static_cast<int16_t>(list[i][2]);
  }
  return segmentation;
}

TEST(EnrollmentFeatures, AreCopiedFromTheirFirstFrameWithTheIdsOfTheirSegments) {
  CountingHeap heap;
  const Frames frames(12, 3);
  // The gap between the segments (frames 5 and 6) and the frame after the last one (9) belong to
  // no segment. Those frames get 0xFFFF in place of an id.
  const RecordPtr<AdaptSeg> models = segments({{0, 5, 40}, {7, 9, 41}});
  const RecordPtr<AdaptSeg> states = segments({{0, 5, 900}, {7, 9, 901}});
  TriggerFeat feat{};
  ASSERT_EQ(
      copyFeatsIntoStruct(nullptr, 10, 3, 0, 10, frames.rows, frames.energies.data(), models.get(), states.get(), feat),
      kAdaptOk);
  // Ten frames of three values are 30. Value 2 of frame 4 is 100 * 4 + 2 = 402, and the energy of
  // frame 9 is 7000 + 9.
  EXPECT_EQ(feat.valueCount, 30u);
  EXPECT_EQ(feat.rows[4][2], 402);
  EXPECT_EQ(feat.energies[9], 7009);
  const std::vector<uint16_t> ids(feat.modelIds, feat.modelIds + feat.segmentIdCount);
  EXPECT_EQ(ids, (std::vector<uint16_t>{40, 40, 40, 40, 40, 0xFFFF, 0xFFFF, 41, 41, 0xFFFF}));
  EXPECT_EQ(feat.stateIds[8], 901);
  EXPECT_EQ(feat.stateIds[6], 0xFFFF);

  TriggerFeat copy{};
  ASSERT_EQ(noiseFeatClone(nullptr, &copy, &feat), kAdaptOk);
  EXPECT_NE(copy.values, feat.values);
  // The rows of the clone must point into its own values: row 4 starts at 4 * 3 = 12. Rows copied
  // as they stand would point into the original and dangle once that is freed.
  EXPECT_EQ(copy.rows[4], copy.values + 12);
  EXPECT_EQ(packed(copy), packed(feat));
  // Both records are locals that own their arrays through raw pointers, so they need an explicit
  // free. It also resets the pointers to null.
  noiseFeatFree(&copy);
  noiseFeatFree(&feat);
  EXPECT_EQ(feat.values, nullptr);
}

TEST(EnrollmentFeatures, StartAtTheFirstFrameAndOmitWhatIsNotGiven) {
  CountingHeap heap;
  const Frames frames(20, 2);
  TriggerFeat feat{};
  ASSERT_EQ(copyFeatsIntoStruct(nullptr, 10, 2, 10, 20, frames.rows, nullptr, nullptr, nullptr, feat), kAdaptOk);
  // Row 0 is frame 10 of the input, so its value 1 is 100 * 10 + 1 = 1001.
  EXPECT_EQ(feat.rows[0][1], 1001);
  EXPECT_EQ(feat.energyCount, 0u);
  EXPECT_EQ(feat.segmentIdCount, 0u);
  EXPECT_EQ(feat.modelIds, nullptr);
  noiseFeatFree(&feat);
}

TEST(EnrollmentFeatures, InconsistentInputsAndRecordsAreRefused) {
  CountingHeap heap;
  const auto adapt = [] {
    adaptObject* object = nullptr;
    Adapt_create(&object);
    object->verbosity = 0;
    // The object is handed over with Adapt_destroy as its deleter. It is declared after heap, so
    // it is destroyed before the heap count ends.
    return std::unique_ptr<adaptObject, AdaptRC (*)(adaptObject*)>(object, Adapt_destroy);
  }();
  const Frames frames(20, 2);
  TriggerFeat feat{};
  // Frames 10 up to 20 are 10 frames, which contradicts the 11 asked for.
  EXPECT_EQ(copyFeatsIntoStruct(adapt.get(), 11, 2, 10, 20, frames.rows, nullptr, nullptr, nullptr, feat),
            kAdaptInternal);
  EXPECT_EQ(adapt->errorText(), "called copyFeatsIntoStruct() with conflicting frames");
  // Here the count agrees, 25 - 15 = 10, but the range runs past the 20 rows there are.
  EXPECT_EQ(copyFeatsIntoStruct(adapt.get(), 10, 2, 15, 25, frames.rows, nullptr, nullptr, nullptr, feat),
            kAdaptInternal);
  const RecordPtr<AdaptSeg> models = segments({{0, 5, 1}, {7, 9, 2}});
  const RecordPtr<AdaptSeg> shortStates = segments({{0, 5, 1}});
  // Two model segments against one state segment: both segmentations must describe the same
  // segments.
  EXPECT_EQ(copyFeatsIntoStruct(adapt.get(), 10, 2, 0, 10, frames.rows, nullptr, models.get(), shortStates.get(), feat),
            kAdaptInternal);
  // None of the refused calls left an array behind in feat, so it can be filled next without
  // freeing it first.
  EXPECT_EQ(feat.values, nullptr);

  // A valid record of 10 frames, 20 values, 10 energies and no segment ids. Each change below
  // makes one of these counts disagree with the others.
  ASSERT_EQ(copyFeatsIntoStruct(adapt.get(), 10, 2, 0, 10, frames.rows, frames.energies.data(), nullptr, nullptr, feat),
            kAdaptOk);
  TriggerFeat copy{};
  for (const auto& corrupt : std::vector<std::function<void(TriggerFeat&)>>{
           [](TriggerFeat& f) { f.valueCount = 19; },
           [](TriggerFeat& f) { f.frameCount = 11; },
           [](TriggerFeat& f) { f.energyCount = 9; },
           [](TriggerFeat& f) { f.segmentIdCount = 10; },
       }) {
    // A shallow copy: it shares its arrays with feat and just its counts are altered. It must not
    // be freed, since the one noiseFeatFree for feat releases those arrays.
    TriggerFeat changed = feat;
    corrupt(changed);
    EXPECT_EQ(noiseFeatCheck(adapt.get(), changed), kAdaptInternal);
    EXPECT_EQ(noiseFeatClone(adapt.get(), &copy, &changed), kAdaptInternal);
    EXPECT_EQ(copy.values, nullptr);
  }
  EXPECT_EQ(noiseFeatClone(adapt.get(), nullptr, &feat), kAdaptMissing);
  noiseFeatFree(&feat);
}

// The enrollment, its statistics and a feature record, from their field tables.
TEST(EnrollmentRecords, FixturesFromTheFieldTablesUnpackToTheirValuesAndPackBack) {
  CountingHeap heap;
  PackedBytes feat;
  // Two frames of three values, filled with 1 to 6, so the second row starts at 4. The state ids
  // come last, 50 and 60.
  feat.u32(2).u16(3).u32(6).u32(2).u32(3);
  for (int v = 1; v <= 6; ++v) feat.u16(v);
  feat.u32(2).u32(2).u16(70).u16(71).u16(5).u16(6).u16(50).u16(60);

  PackedBytes segmentation;
  // The score is a two's complement word: 0xFFFFFFE0 is -32.
  segmentation.u32(1).u16(3).u16(9).u16(0xFFFF).u32(0xFFFFFFE0);

  PackedBytes stats;
  stats.u32(0xFFFFFFFF).u32(2).u32(3).u32(4).u32(5).u32(6).u32(2).u16(11).u16(12);
  // Nine words, one more than in the older layout, and the last of them, 16, is clipFrames.
  for (uint32_t v = 8; v <= 16; ++v) stats.u32(v);
  stats.text16("a b").text16("c d").u32(1).bytes(segmentation.str()).u32(0).u16(2).u32(0).u16(0);

  PackedBytes data;
  data.u32(77).u16(1).u32(1).bytes(feat.str()).u16(1).bytes(stats.str());

  GS_Result result;
  const RecordPtr<TriggerEnrollData> record = unpackAll<TriggerEnrollData>(data.str(), &result);
  ASSERT_TRUE(record) << result.text();
  EXPECT_EQ(record->enrollmentId, 77u);
  const TriggerFeat& f = record->feats[0];
  EXPECT_EQ(f.rows[1][0], 4);
  EXPECT_EQ(f.stateIds[1], 60);
  const TriggerEnrollStats& s = record->stats[0];
  EXPECT_EQ(s.totalScore, -1);
  EXPECT_EQ(s.audio[1], 12);
  EXPECT_EQ(s.clipFrames, 16u);
  EXPECT_EQ(textOf(s.bestPronunciation, s.bestPronunciationLength), "c d");
  EXPECT_EQ(s.phoneSeg[0].score[0], -32);
  EXPECT_EQ(s.modelSegCount, 0u);
  EXPECT_EQ(s.enrollFlags, kEnrollHadContext);
  EXPECT_EQ(noiseFeatCheck(nullptr, f), kAdaptOk);
  // Packing must give back exactly the bytes written by hand, which also covers the fields not
  // compared one by one above.
  EXPECT_EQ(packed(*record), data.str());

  // The callback frees a cloned feature record only if the clone succeeded, since a refused one
  // leaves nothing to free. It then clones and destroys the whole enrollment, so each of its
  // arrays is walked.
  attackBytes<TriggerEnrollData>(data.str(), [](const TriggerEnrollData& enrollment) {
    for (const TriggerFeat& feat : arrayOf(enrollment.feats, enrollment.featCount)) {
      TriggerFeat copy{};
      if (noiseFeatClone(nullptr, &copy, &feat) == kAdaptOk) noiseFeatFree(&copy);
    }
    RecordPtr<TriggerEnrollData> copy = cloneRecord(enrollment);
    triggerEnrollDataDestroy(nullptr, copy.get());
  });

  const RecordPtr<AdaptSeg> copy = adaptSegClone(&s.phoneSeg[0]);
  EXPECT_EQ(packed(*copy), segmentation.str());
  // Destroying releases what the record owns and sets its counts to 0. The record itself remains
  // with its RecordPtr, so it can still be read afterwards.
  EXPECT_EQ(triggerEnrollDataDestroy(nullptr, record.get()), kAdaptOk);
  EXPECT_EQ(record->featCount, 0u);
}

}  // namespace
}  // namespace vrn::test
