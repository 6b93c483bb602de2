// Saved users of every layout, written byte by byte from the field tables of the user and enrollment records, lifted
// one layout at a time to the current one.
#include <gmock/gmock.h>

#include <string>

#include "core/container/codec.h"
#include "core/container/object.h"
#include "support/counting_heap.h"
#include "support/random_record.h"
#include "task/data/record_copies.h"
#include "task/packed_bytes.h"
#include "task/tone_task.h"
#include "task/trigger/adapt_enrollments.h"
#include "task/trigger/adapt_tasks.h"
#include "task/trigger/adapt_users.h"
#include "task/trigger/saved_users.h"
#include "task/trigger/trigger_task.h"

namespace vrn::test {
namespace {

constexpr uint32_t kTaskCrc = 0x1234ABCD;

// The statistics words both layouts share: scores, time, checksum.
void head(PackedBytes& b) {
  b.u32(static_cast<uint32_t>(-40)).u32(static_cast<uint32_t>(-8)).u32(77).u32(1700000000).u32(14);
}
// Phrase bounds, energy bounds and clipping.
void bounds(PackedBytes& b) {
  for (uint32_t v : {5, 45, 60, 4, 50, 1024, 2048, 3}) b.u32(v);
}

// An enrollment of the older layout: no feature records and one statistics record without the recording's length.
std::string enrollment1() {
  PackedBytes b;
  b.u32(9).u16(1).u32(0).u16(1);
  head(b);
  b.u32(0);  // The older layout's sixth word.
  bounds(b);
  b.text16("t o n").text16("t o").u32(0).u32(0).u16(2);
  return b.str();
}

// The same enrollment in the current layout, where the length, the recording, the offset and the reserved words are
// those that a lift gives.
std::string enrollment2() {
  PackedBytes b;
  b.u32(9).u16(1).u32(0).u16(1);
  head(b);
  b.u32(0).u32(0);  // The recording's length, and no copy of it.
  b.u32(0);         // The offset of the kept frames.
  bounds(b);
  b.text16("t o n").text16("t o").u32(0).u32(0).u16(2).u32(0).u16(0);
  return b.str();
}

// One user "ann" with one enrollment and one added pronunciation, saved in the layout.
std::string savedUsers(int layout, uint32_t taskCrc = kTaskCrc) {
  PackedBytes b;
  b.u16(1);                                      // Users.
  b.u16(1).u16(4).bytes(std::string("ann", 4));  // used, name.
  b.u16(0).u32(taskCrc).u32(1);                  // background, task CRC, enrollments.
  b.bytes(layout == 1 ? enrollment1() : enrollment2());
  b.u16(0).u16(0);            // Acoustic models, speaker-verification nets.
  if (layout >= 3) b.u16(0);  // Discriminative nets.
  b.u16(0).u16(0).u16(0);     // Searches, names objects, classes.
  b.u16(1).text16("t o n");   // Added pronunciations.
  b.u16(0);                   // Segmentation searches.
  if (layout >= 5) b.u16(0);  // PCA speaker or PCA user records.
  return b.str();
}

// The current set, built from the same values.
RecordPtr<SavedUsers> builtDirectly() {
  RecordPtr<SavedUsers> saved = newRecord<SavedUsers>();
  TriggerUser& user = allocateArray(saved->users, saved->count, 1).front();
  user.used = kUserActive;
  setText(user.name, user.nameLength, "ann");
  user.taskCrc = kTaskCrc;
  TriggerEnrollData& enrollment = allocateArray(user.enrollments, user.enrollmentCount, 1).front();
  enrollment.enrollmentId = 9;
  enrollment.origin = kEnrollmentAdded;
  TriggerEnrollStats& stats = allocateArray(enrollment.stats, enrollment.statsCount, 1).front();
  stats.totalScore = -40;
  stats.durScore = -8;
  stats.score = 77;
  stats.time = 1700000000;
  stats.checksum = 14;
  stats.speechBeginFramePhn = 5;
  stats.speechEndFramePhn = 45;
  stats.speechEndFrameOffset = 60;
  stats.speechBeginFrameEnrgy = 4;
  stats.speechEndFrameEnrgy = 50;
  stats.clipPercent = 1024;
  stats.clipMsec = 2048;
  stats.clipFrames = 3;
  setText(stats.pronunciation, stats.pronunciationLength, "t o n");
  setText(stats.bestPronunciation, stats.bestPronunciationLength, "t o");
  stats.enrollFlags = kEnrollHadContext;
  CharString& pronunciation = allocateArray(user.addPron, user.addPronCount, 1).front();
  setText(pronunciation.text, pronunciation.length, "t o n");
  return saved;
}

std::span<const uint8_t> bytesOf(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// The packed record framed as a container object, which names its type.
std::string framed(const char* typeName, const std::string& fields) {
  const std::string name = std::string(typeName) + '\0' + '\n';
  return PackedBytes().u32(static_cast<uint32_t>(name.size() + fields.size())).str() + name + fields;
}

// The set read back as a container object, as a product's stored file gives it, by the name of its layout.
template <typename Set>
RecordPtr<Set> unpackedLayout(int layout) {
  const std::string bytes = savedUsers(layout);
  const std::string file = framed(containerType<Set>().name, bytes);
  StatusOr<RcPtr<CntrObj>> object = unpackObject(bytesOf(file));
  if (!object.ok()) {
    ADD_FAILURE() << "layout " << layout << ": " << object.status().message();
    return nullptr;
  }
  const Set* read = (*object)->as<Set>();
  EXPECT_TRUE(read) << "layout " << layout;
  if (!read) return nullptr;
  EXPECT_EQ(packed(*read), bytes) << "layout " << layout;
  return cloneRecord(*read);
}

TEST(SavedUserLayouts, EachLayoutLiftsStepByStepToTheUserBuiltDirectly) {
  CountingHeap heap;
  const AdaptPtr adapt = newAdapt();
  adaptObject* a = adapt.get();
  const RecordPtr<SavedUsers> direct = builtDirectly();
  ASSERT_EQ(packed(*direct), savedUsers(6));

  const auto from5 = [&](const SavedUsers5& s5) { return Adapt_userObjectConvert5to6(a, &s5); };
  const auto from4 = [&](const SavedUsers4& s4) {
    const RecordPtr<SavedUsers5> s5 = Adapt_userObjectConvert4to5(a, &s4);
    return s5 ? from5(*s5) : nullptr;
  };
  const auto from3 = [&](const SavedUsers3& s3) {
    const RecordPtr<SavedUsers4> s4 = Adapt_userObjectConvert3to4(a, &s3);
    return s4 ? from4(*s4) : nullptr;
  };
  const auto from2 = [&](const SavedUsers2& s2) {
    const RecordPtr<SavedUsers3> s3 = Adapt_userObjectConvert2to3(a, &s2);
    return s3 ? from3(*s3) : nullptr;
  };
  const auto from1 = [&](const SavedUsers1& s1) {
    const RecordPtr<SavedUsers2> s2 = Adapt_userObjectConvert1to2(a, &s1);
    return s2 ? from2(*s2) : nullptr;
  };

  const RecordPtr<SavedUsers1> s1 = unpackedLayout<SavedUsers1>(1);
  const RecordPtr<SavedUsers2> s2 = unpackedLayout<SavedUsers2>(2);
  const RecordPtr<SavedUsers3> s3 = unpackedLayout<SavedUsers3>(3);
  const RecordPtr<SavedUsers4> s4 = unpackedLayout<SavedUsers4>(4);
  const RecordPtr<SavedUsers5> s5 = unpackedLayout<SavedUsers5>(5);
  const RecordPtr<SavedUsers> s6 = unpackedLayout<SavedUsers>(6);
  ASSERT_TRUE(s1 && s2 && s3 && s4 && s5 && s6);
  EXPECT_EQ(s1->users[0].enrollments[0].stats[0].enrollFlags, kEnrollHadContext);
  EXPECT_EQ(s5->users[0].pcaSpeakerCount, 0);

  const RecordPtr<SavedUsers> lifted[] = {from1(*s1), from2(*s2), from3(*s3), from4(*s4), from5(*s5)};
  for (size_t i = 0; i < std::size(lifted); ++i) {
    ASSERT_TRUE(lifted[i]) << "layout " << i + 1 << ": " << a->errorText();
    EXPECT_EQ(packed(*lifted[i]), packed(*direct)) << "layout " << i + 1;
    const TriggerUser& user = lifted[i]->users[0];
    EXPECT_EQ(textOf(user.name, user.nameLength), "ann");
    EXPECT_EQ(user.enrollments[0].stats[0].speechEndFrameOffset, 60u);
    EXPECT_EQ(textOf(user.addPron[0].text, user.addPron[0].length), "t o n");
  }
  EXPECT_EQ(packed(*s6), packed(*direct));
  // The bytes of one layout are not those of its neighbour.
  EXPECT_FALSE(unpackAll<SavedUsers2>(savedUsers(1)));
  EXPECT_FALSE(unpackAll<SavedUsers3>(savedUsers(2)));
  EXPECT_FALSE(unpackAll<SavedUsers5>(savedUsers(4)));
  // No layout of a PCA record is known, so a user that holds one is refused.
  std::string withPca = savedUsers(6);
  withPca.back() = 1;
  GS_Result result;
  EXPECT_FALSE(unpackAll<SavedUsers>(withPca, &result));
  EXPECT_STREQ(result.text(), "container \"adapt/adaptPcaUser1\" not found");
  // The inputs stay as they were.
  EXPECT_EQ(packed(*s1), savedUsers(1));
  EXPECT_EQ(packed(*s3), savedUsers(3));
}

TEST(SavedUserLayouts, EnrollmentsOfTheOlderLayoutReadAsAnObjectAndLiftToTheCurrentOne) {
  const AdaptPtr adapt = newAdapt();
  const std::string older = PackedBytes().u16(1).u32(kTaskCrc).str() + enrollment1();
  StatusOr<RcPtr<CntrObj>> object = unpackObject(bytesOf(framed("adapt/adaptEnrollments1", older)));
  ASSERT_TRUE(object.ok()) << object.status().message();
  const SavedEnrollments1* read = (*object)->as<SavedEnrollments1>();
  ASSERT_TRUE(read);
  EXPECT_EQ(packed(*read), older);

  const RecordPtr<SavedEnrollments> lifted = Adapt_enrollmentObjectConvert1to2(adapt.get(), read);
  ASSERT_TRUE(lifted) << adapt->errorText();
  EXPECT_EQ(packed(*lifted), PackedBytes().u16(1).u32(kTaskCrc).str() + enrollment2());
}

// A file of saved users comes from outside: whatever its bytes, reading it and loading what it gives is safe, and a
// user that loads is saved again with all its enrollments.
TEST(SavedUserLayouts, EveryCutOrChangedByteOfSavedUsersIsRefusedOrLoadsCleanly) {
  CountingHeap heap;
  ToneTaskParts parts;
  const RecordPtr<TaskDataTrig11> data = parts.build();
  TaskDataHolder holder = holderOf(*data);
  const AdaptPtr adapt = newAdapt();
  adaptObject* a = adapt.get();
  ASSERT_EQ(Adapt_taskCreate(a, kAdaptTriggerTask, "tones", &holder), kAdaptOk) << a->errorText();
  const uint32_t crc = triggerTaskAt(*a, 0)->crc;
  int loaded = 0;
  attackBytes<SavedUsers>(savedUsers(6, crc), [&](const SavedUsers& saved) {
    if (Adapt_userLoad(a, "tones", &saved) == kAdaptOk) {
      ++loaded;
      RecordPtr<SavedUsers> again;
      EXPECT_EQ(Adapt_userSaveIntoObject(a, "tones", nullptr, &again), kAdaptOk);
      if (again) {
        EXPECT_EQ(again->count, 1);
        EXPECT_EQ(again->users[0].enrollmentCount, saved.users[0].enrollmentCount);
      }
    }
    EXPECT_EQ(Adapt_userDestroy(a, "tones", nullptr), kAdaptOk);
  });
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace vrn::test
