// An enrollment record for tests that owns one of everything it can hold.
#pragma once

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/records/enrollment.h"
#include "task/data/enrollment_records.h"

namespace vrn::test {

// An enrollment that owns one of everything: two feature records, texts, segmentations and a kept recording.
inline void fillEnrollment(TriggerEnrollData& enrollment, uint32_t id) {
  // The id also becomes the score and the last feature value, so enrollments with different ids
  // differ in their contents too. Keep it within the range of int16_t, because the feature value
  // is cast to that type.
  enrollment.enrollmentId = id;
  enrollment.origin = kEnrollmentAdded;
  const int16_t frames[2][2] = {{1, 2}, {3, static_cast<int16_t>(id)}};
  const int16_t* rows[2] = {frames[0], frames[1]};
  const uint16_t energies[2] = {50, 60};
  // Both feature records hold two frames of two values, so each has a valueCount of 4. No
  // segmentations are passed, so they carry no segment ids.
  for (TriggerFeat& feat : allocateArray(enrollment.feats, enrollment.featCount, 2)) {
    EXPECT_EQ(copyFeatsIntoStruct(nullptr, 2, 2, 0, 2, rows, energies, nullptr, nullptr, feat), kAdaptOk);
  }
  TriggerEnrollStats& s = allocateArray(enrollment.stats, enrollment.statsCount, 1).front();
  // This assigns the whole record and sets the members not listed to zero, so it must stay ahead
  // of the lines that fill the recording, texts and segmentations.
  s = {-40, -8, static_cast<int32_t>(id), 1700000000, 14, 16000};
  setArray(s.audio, s.audioLength, std::vector<int16_t>{5, -5, 7});
  s.speechBeginFrameOffset = 10;
  s.speechBeginFramePhn = 5;
  s.speechEndFramePhn = 45;
  s.speechEndFrameOffset = 60;
  s.speechBeginFrameEnrgy = 4;
  s.speechEndFrameEnrgy = 50;
  s.clipPercent = 1024;
  s.clipMsec = 2048;
  s.clipFrames = 3;
  setText(s.pronunciation, s.pronunciationLength, "t o n");
  setText(s.bestPronunciation, s.bestPronunciationLength, "t o");
  for (auto [seg, count] : {std::pair{&s.phoneSeg, &s.phoneSegCount}, std::pair{&s.modelSeg, &s.modelSegCount}}) {
    AdaptSeg& one = allocateArray(*seg, *count, 1).front();
    // The count has to be set first, because allocateArrays sizes the arrays by it. The two
    // segments meet at frame 3 and end at 8.
    one.count = 2;
    EXPECT_TRUE(allocateArrays(one).ok());
    one.end[0] = 3;
    one.begin[1] = 3;
    one.end[1] = 8;
    one.score[1] = -96;
  }
  s.enrollFlags = kEnrollHadContext;
  s.reserved1 = 9;
  s.reserved2 = 8;
}

}  // namespace vrn::test
