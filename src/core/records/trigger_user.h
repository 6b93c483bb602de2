// The users of a trigger task, the sets in which users and enrollments are saved, and the output model that a task
// hands to a phrase-spotting pipeline.
//
// A user is a name, the enrollments recorded for it and, once adapted, its own model parts. Texts count their
// terminator.
#pragma once

#include "core/records/enrollment.h"
#include "core/records/task_data.h"

namespace vrn {

// Kinds of object that no file describes: their arrays are always empty.
VRN_OPAQUE_RECORD(TriggerSegSearch1, "adapt/adaptTriggerSegSearch1");
VRN_OPAQUE_RECORD(AdaptPcaUser1, "adapt/adaptPcaUser1");
VRN_OPAQUE_RECORD(AdaptContAdaptDecide2, "adapt/adaptContAdaptDecide2");

struct CharString {
  uint16_t length;
  char* text;
};
VRN_RECORD(CharString, "adapt/adaptCharString1",
           VRN_FIELD(length),
           VRN_ARRAY(text, length));

// The values of TriggerUser::used.
inline constexpr int16_t kUserFree = 0;
inline constexpr int16_t kUserActive = 1;
inline constexpr int16_t kUserContinuous = 2;  // Of a task with continuous adaptation.
inline constexpr int16_t kUserForgotten = -1;

// Fields acousticModels to classCategories and pcaUsers are the user's model parts, which adaptation writes. The
// older layouts share runs of these fields.
#define VRN_TRIGGER_USER_HEAD(F, A) \
  F(int16_t, used)                  \
  F(uint16_t, nameLength)           \
  A(uint8_t, name, nameLength)      \
  F(uint16_t, background)           \
  F(uint32_t, taskCrc)              \
  F(uint32_t, enrollmentCount)

#define VRN_TRIGGER_USER_NETS(F, A)                    \
  F(uint16_t, acousticModelCount)                      \
  A(AcousticModel, acousticModels, acousticModelCount) \
  F(uint16_t, nnsvCount)                               \
  A(DnnC, nnsv, nnsvCount)

#define VRN_TRIGGER_USER_DISCR(F, A) \
  F(uint16_t, discrCount)            \
  A(DiscrObC, discr, discrCount)

#define VRN_TRIGGER_USER_TAIL(F, A)        \
  F(uint16_t, namesCount)                  \
  A(Names, names, namesCount)              \
  F(uint16_t, classCount)                  \
  A(uint32_t, classSamples, classCount)    \
  A(uint16_t, classCategories, classCount) \
  F(uint16_t, addPronCount)                \
  A(CharString, addPron, addPronCount)     \
  F(uint16_t, segSearchCount)              \
  A(TriggerSegSearch1, segSearches, segSearchCount)

#define VRN_TRIGGER_USER6(F, A)                      \
  VRN_TRIGGER_USER_HEAD(F, A)                        \
  A(TriggerEnrollData, enrollments, enrollmentCount) \
  VRN_TRIGGER_USER_NETS(F, A)                        \
  VRN_TRIGGER_USER_DISCR(F, A)                       \
  F(uint16_t, searchCount)                           \
  A(searchfC, searches, searchCount)                 \
  VRN_TRIGGER_USER_TAIL(F, A)                        \
  F(uint16_t, pcaUserCount)                          \
  A(AdaptPcaUser1, pcaUsers, pcaUserCount)

VRN_LISTED_RECORD(TriggerUser, "adapt/adaptTriggerUser6", VRN_TRIGGER_USER6);
static_assert(containerType<TriggerUser>().fieldCount == 26);

// The older layouts of a user, which saved users may still hold. Layouts 1 and 2 keep the searches of the older
// search layout and have no discriminative nets; layout 1 also keeps enrollments of the older layout. Layout 4 has no
// PCA record, and layout 5 a PCA speaker record in its place.
VRN_OPAQUE_RECORD(AdaptPcaSpeaker1, "adapt/adaptPcaSpeaker1");

#define VRN_TRIGGER_USER1(F, A)                       \
  VRN_TRIGGER_USER_HEAD(F, A)                         \
  A(TriggerEnrollData1, enrollments, enrollmentCount) \
  VRN_TRIGGER_USER_NETS(F, A)                         \
  F(uint16_t, searchCount)                            \
  A(searchfC15, searches, searchCount)                \
  VRN_TRIGGER_USER_TAIL(F, A)

#define VRN_TRIGGER_USER2(F, A)                      \
  VRN_TRIGGER_USER_HEAD(F, A)                        \
  A(TriggerEnrollData, enrollments, enrollmentCount) \
  VRN_TRIGGER_USER_NETS(F, A)                        \
  F(uint16_t, searchCount)                           \
  A(searchfC15, searches, searchCount)               \
  VRN_TRIGGER_USER_TAIL(F, A)

#define VRN_TRIGGER_USER3(F, A)                      \
  VRN_TRIGGER_USER_HEAD(F, A)                        \
  A(TriggerEnrollData, enrollments, enrollmentCount) \
  VRN_TRIGGER_USER_NETS(F, A)                        \
  VRN_TRIGGER_USER_DISCR(F, A)                       \
  F(uint16_t, searchCount)                           \
  A(searchfC15, searches, searchCount)               \
  VRN_TRIGGER_USER_TAIL(F, A)

#define VRN_TRIGGER_USER4(F, A)                      \
  VRN_TRIGGER_USER_HEAD(F, A)                        \
  A(TriggerEnrollData, enrollments, enrollmentCount) \
  VRN_TRIGGER_USER_NETS(F, A)                        \
  VRN_TRIGGER_USER_DISCR(F, A)                       \
  F(uint16_t, searchCount)                           \
  A(searchfC, searches, searchCount)                 \
  VRN_TRIGGER_USER_TAIL(F, A)

#define VRN_TRIGGER_USER5(F, A) \
  VRN_TRIGGER_USER4(F, A)       \
  F(uint16_t, pcaSpeakerCount)  \
  A(AdaptPcaSpeaker1, pcaSpeakers, pcaSpeakerCount)

VRN_LISTED_RECORD(TriggerUser1, "adapt/adaptTriggerUser1", VRN_TRIGGER_USER1);
VRN_LISTED_RECORD(TriggerUser2, "adapt/adaptTriggerUser2", VRN_TRIGGER_USER2);
VRN_LISTED_RECORD(TriggerUser3, "adapt/adaptTriggerUser3", VRN_TRIGGER_USER3);
VRN_LISTED_RECORD(TriggerUser4, "adapt/adaptTriggerUser4", VRN_TRIGGER_USER4);
VRN_LISTED_RECORD(TriggerUser5, "adapt/adaptTriggerUser5", VRN_TRIGGER_USER5);
static_assert(containerType<TriggerUser1>().fieldCount == 22);
static_assert(containerType<TriggerUser2>().fieldCount == 22);
static_assert(containerType<TriggerUser3>().fieldCount == 24);
static_assert(containerType<TriggerUser4>().fieldCount == 24);
static_assert(containerType<TriggerUser5>().fieldCount == 26);

// Slots are never compacted: a removed user leaves a cleared slot for the next one added.
struct TriggerUserList {
  uint32_t numValidUser;  // Slots whose `used` is not 0.
  uint32_t slotCount;
  TriggerUser* slots;
};
VRN_RECORD(TriggerUserList, "adapt/adaptTriggerUserList1",
           VRN_FIELD(numValidUser),
           VRN_FIELD(slotCount),
           VRN_ARRAY(slots, slotCount));

struct SavedUsers {
  uint16_t count;
  TriggerUser* users;
};
VRN_RECORD(SavedUsers, "adapt/adaptUser6",
           VRN_FIELD(count),
           VRN_ARRAY(users, count));

// The sets in which users of the older layouts were saved.
#define VRN_SAVED_USERS(Record, User, typeName)                   \
  struct Record {                                                 \
    uint16_t count;                                               \
    User* users; /* NOLINT(bugprone-macro-parentheses): a type */ \
  };                                                              \
  VRN_RECORD(Record, typeName, VRN_FIELD(count), VRN_ARRAY(users, count))

VRN_SAVED_USERS(SavedUsers1, TriggerUser1, "adapt/adaptUser1");
VRN_SAVED_USERS(SavedUsers2, TriggerUser2, "adapt/adaptUser2");
VRN_SAVED_USERS(SavedUsers3, TriggerUser3, "adapt/adaptUser3");
VRN_SAVED_USERS(SavedUsers4, TriggerUser4, "adapt/adaptUser4");
VRN_SAVED_USERS(SavedUsers5, TriggerUser5, "adapt/adaptUser5");
#undef VRN_SAVED_USERS

struct SavedEnrollments {
  uint16_t count;
  uint32_t taskCrc;
  TriggerEnrollData* enrollments;
};
VRN_RECORD(SavedEnrollments, "adapt/adaptEnrollments2",
           VRN_FIELD(count),
           VRN_FIELD(taskCrc),
           VRN_ARRAY(enrollments, count));

// The set in which enrollments of the older layout were saved.
struct SavedEnrollments1 {
  uint16_t count;
  uint32_t taskCrc;
  TriggerEnrollData1* enrollments;
};
VRN_RECORD(SavedEnrollments1, "adapt/adaptEnrollments1",
           VRN_FIELD(count),
           VRN_FIELD(taskCrc),
           VRN_ARRAY(enrollments, count));

// What a phrase spotter needs of a task, for the task as it was built or adapted to its users. The speaker-verification
// and discriminative nets are indexed by the position of the user model in a combination; a model without one has an
// all-zero record there. The search parameters are in the order of the task's.
#define VRN_MODEL_TRIG(F, A)                           \
  F(uint16_t, typeLength)                              \
  A(char, type, typeLength)                            \
  F(uint32_t, modelCount)                              \
  F(uint16_t, acousticModelCount)                      \
  A(AcousticModel, acousticModels, acousticModelCount) \
  F(uint16_t, nnsvCount)                               \
  A(DnnC, nnsv, nnsvCount)                             \
  F(uint16_t, discrCount)                              \
  A(DnnC, discr, discrCount)                           \
  F(uint16_t, namesCount)                              \
  A(Names, names, namesCount)                          \
  F(uint32_t, namesCrc)                                \
  F(uint16_t, searchCount)                             \
  A(searchfC, searches, searchCount)                   \
  F(uint16_t, featureObCCount)                         \
  A(FeatureObC5, featureObC, featureObCCount)          \
  F(uint16_t, searchParamCount)                        \
  A(uint32_t, searchParams, searchParamCount)          \
  F(uint16_t, taskNameLength)                          \
  A(char, taskName, taskNameLength)                    \
  F(uint16_t, userNameLength)                          \
  A(char, userName, userNameLength)                    \
  F(uint16_t, decideCount)                             \
  A(AdaptContAdaptDecide2, decide, decideCount)

VRN_LISTED_RECORD(ModelTrig, "adapt/adaptModelTrig1", VRN_MODEL_TRIG);
static_assert(containerType<ModelTrig>().fieldCount == 24);

// A task's adjustable parameters as they are saved: the type, which is also the number of records (1 for a trigger
// task), then the records.
struct TaskParamsHolder {
  uint16_t type;
  TaskParamsTrig* records;
};
VRN_RECORD(TaskParamsHolder, "adapt/adaptTaskParams1",
           VRN_FIELD(type),
           VRN_ARRAY(records, type));

}  // namespace vrn
