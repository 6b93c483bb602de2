#include "task/trigger/user_versions.h"

#include <type_traits>
#include <utility>

#include "core/base/console.h"
#include "nn/convert/dnn_convert.h"
#include "speech/names.h"
#include "speech/search_model.h"
#include "task/data/absent_objects.h"
#include "task/data/enrollment_records.h"
#include "task/data/enrollment_versions.h"
#include "task/data/field_moves.h"
#include "task/data/record_copies.h"
#include "task/data/search_versions.h"
#include "task/trigger/adapt_failure.h"
#include "task/trigger/user_list.h"
#include "task/trigger/user_model_parts.h"

namespace vrn {
namespace {

template <typename User>
constexpr bool kHasPcaSpeaker = requires(User user) {
  user.pcaSpeakers;
};

// Copies a number array whose length field another array shares; a missing source gives zeros.
template <typename Element, typename Count>
void copySharedArray(const Element* source, Count count, Element*& target) {
  Count length = 0;
  const std::span copy = resizeArray(target, length, count);
  if (source) std::ranges::copy(std::span(source, count), copy.begin());
}

Status conversionRefused(const char* step, const char* what) {
  return adaptFailure(kAdaptInternal, "Error: converting user %s, %s", step, what);
}

// A user of layout 1 keeps its enrollments in their first layout, which are lifted; those of layout 2 are copied.
template <typename From, typename To>
Status liftEnrollments(adaptObject* adapt, const From& user, To& to) {
  const std::span enrollments = arrayOf(user.enrollments, user.enrollmentCount);
  const std::span copies = allocateArray(to.enrollments, to.enrollmentCount, enrollments.size());
  for (size_t i = 0; i < enrollments.size(); ++i) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(enrollments[i])>, TriggerEnrollData1>) {
      RecordPtr<TriggerEnrollData> enrollment = triggerEnrollDataConvert1to2(adapt, &enrollments[i]);
      if (!enrollment) return adaptReported(kAdaptInternal);
      moveRecord(copies[i], std::move(enrollment));
    } else if (const Status copied = copyInto(containerType<TriggerEnrollData>(), &copies[i], &enrollments[i]);
               !copied.ok()) {
      adaptContainerError(adapt, copied);
      return adaptReported(kAdaptInternal);
    }
  }
  return {};
}

template <typename From, typename To>
Status cloneAcousticModels(adaptObject* adapt, const From& user, To& to) {
  const std::span models = arrayOf(user.acousticModels, user.acousticModelCount);
  const std::span copies = allocateArray(to.acousticModels, to.acousticModelCount, models.size());
  for (size_t i = 0; i < models.size(); ++i) {
    RecordPtr<AcousticModel> model;
    if (const AdaptRC code = acousticModelClone(adapt, models[i], model)) return adaptReported(code);
    moveRecord(copies[i], std::move(model));
  }
  return {};
}

// The texts that refuse a part of which these layouts hold at most one.
struct SinglePart {
  const char* tooMany;
  const char* missing;
};

// Clones a part of which the user holds `count`, at most one, into `slots`; `clone` answers null on a missing part.
template <typename Count, typename Slot, typename SlotCount, typename Clone>
Status cloneSinglePart(const char* step, SinglePart part, Count count, Slot*& slots, SlotCount& slotCount,
                       Clone clone) {
  if (count > 1) return conversionRefused(step, part.tooMany);
  if (count == 0) return {};
  auto copy = clone();
  if (!copy) return conversionRefused(step, part.missing);
  moveRecord(allocateArray(slots, slotCount, 1).front(), std::move(copy));
  return {};
}

template <typename From, typename To>
Status cloneSingleParts(const From& user, To& to, const char* step) {
  VRN_TRY(cloneSinglePart(step, {"numNnsv > 0", "nnsv == NULL"}, user.nnsvCount, to.nnsv, to.nnsvCount,
                          [&] { return user.nnsv ? dnnCloneC(*user.nnsv) : nullptr; }));
  // Layout 3 brings the discriminative nets, of which an older user has none.
  VRN_TRY(cloneSinglePart(step, {"numSearchfC > 0", "search == NULL"}, user.searchCount, to.searches, to.searchCount,
                          [&] { return cloneSearchfC15(user.searches); }));
  return cloneSinglePart(step, {"numNames > 0", "names == NULL"}, user.namesCount, to.names, to.namesCount,
                         [&] { return namesClone(user.names); });
}

// Lifts a user of layout 1 or 2 field by field. `step` reads as "1 to 2".
template <typename From, typename To>
StatusOr<RecordPtr<To>> convertFieldByField(adaptObject* adapt, const From& user, const char* step) {
  RecordPtr<To> converted = newRecord<To>();
  To& to = *converted;
  to.used = user.used;
  setArray(to.name, to.nameLength, arrayOf(user.name, user.nameLength));
  to.background = user.background;
  to.taskCrc = user.taskCrc;
  VRN_TRY(liftEnrollments(adapt, user, to));
  VRN_TRY(cloneAcousticModels(adapt, user, to));
  VRN_TRY(cloneSingleParts(user, to, step));

  copySharedArray(user.classSamples, user.classCount, to.classSamples);
  copySharedArray(user.classCategories, user.classCount, to.classCategories);
  to.classCount = user.classCount;

  if (user.addPronCount > 1) return conversionRefused(step, "numAddPron > 0");
  setArray(to.addPron, to.addPronCount, arrayOf(user.addPron, user.addPronCount));

  if (user.segSearchCount != 0) return conversionRefused(step, "segSearch > 0");
  return converted;
}

// Lifts a user of layout 3 to 5 by a deep copy whose fields move into the next layout. What the next layout holds in
// another form stays in the copy for the caller. `from` is the user's layout.
template <typename User>
StatusOr<RecordPtr<User>> cloneForLift(const adaptObject* adapt, const User& user, int from) {
  User source = user;
  if constexpr (kHasPcaSpeaker<User>) {
    // The speaker record is not carried over, so it is not copied either.
    source.pcaSpeakerCount = 0;
    source.pcaSpeakers = nullptr;
  }
  StatusOr<RecordPtr<User>> copy = deepCopy(source);
  if (!copy.ok()) {
    // Without an adapt object the report prints "Error: " before the text, which then must not hold it twice.
    return adaptFailure(kAdaptInternal, adapt ? "Error: can't clone user object %d" : "can't clone user object %d",
                        from);
  }
  return copy;
}

// Frees everything, also after a failure on the way and without an adapt object.
template <typename User, typename ModelDestroy>
AdaptRC userDestroy(adaptObject* adapt, User* user, ModelDestroy destroyModels) {
  if (!user) return kAdaptMissing;
  AdaptRC result = kAdaptOk;
  for (TriggerEnrollData& enrollment : std::span(user->enrollments, user->enrollments ? user->enrollmentCount : 0)) {
    const AdaptRC code = triggerEnrollDataDestroy(adapt, &enrollment);
    if (result == kAdaptOk) result = code;
  }
  const AdaptRC models = destroyModels(adapt, user);
  if (result == kAdaptOk) result = models;
  if (user->segSearchCount != 0) Adapt_errorSet(adapt, "Error: segSearch not NULL but not yet implemented");
  clearRecord(*user);
  return result;
}

}  // namespace

StatusOr<RecordPtr<TriggerUser2>> liftUser(adaptObject* adapt, const TriggerUser1& user) {
  return convertFieldByField<TriggerUser1, TriggerUser2>(adapt, user, "1 to 2");
}

StatusOr<RecordPtr<TriggerUser3>> liftUser(adaptObject* adapt, const TriggerUser2& user) {
  return convertFieldByField<TriggerUser2, TriggerUser3>(adapt, user, "2 to 3");
}

StatusOr<RecordPtr<TriggerUser4>> liftUser(adaptObject* adapt, const TriggerUser3& user) {
  StatusOr<RecordPtr<TriggerUser3>> copy = cloneForLift(adapt, user, 3);
  if (!copy.ok()) return copy.takeStatus();
  RecordPtr<TriggerUser4> converted = newRecord<TriggerUser4>();
  moveUserFields(**copy, *converted);
  converted->searchCount = 0;
  if ((*copy)->searchCount > 1) return adaptFailure(kAdaptInternal, "Error: converting user 3 to 4, numSearchfC > 0");
  if ((*copy)->searchCount == 1) {
    RecordPtr<searchfC> search = (*copy)->searches ? convertSearchfC15(*(*copy)->searches) : nullptr;
    if (!search) return adaptFailure(kAdaptInternal, "Error: converting searchfC == NULL");
    moveRecord(allocateArray(converted->searches, converted->searchCount, 1).front(), std::move(search));
  }
  return converted;
}

StatusOr<RecordPtr<TriggerUser5>> liftUser(adaptObject* adapt, const TriggerUser4& user) {
  StatusOr<RecordPtr<TriggerUser4>> copy = cloneForLift(adapt, user, 4);
  if (!copy.ok()) return copy.takeStatus();
  RecordPtr<TriggerUser5> converted = newRecord<TriggerUser5>();
  moveUserFields(**copy, *converted);
  return converted;
}

StatusOr<RecordPtr<TriggerUser>> liftUser(adaptObject* adapt, const TriggerUser5& user) {
  StatusOr<RecordPtr<TriggerUser5>> copy = cloneForLift(adapt, user, 5);
  if (!copy.ok()) return copy.takeStatus();
  if (user.pcaSpeakerCount != 0) Adapt_errorSet(adapt, "Error: can't convert PCA speaker object 1 to 2");
  RecordPtr<TriggerUser> converted = newRecord<TriggerUser>();
  moveUserFields(**copy, *converted);
  return converted;
}

namespace {

template <typename From>
auto liftOrNull(adaptObject* adapt, const From* user, int from) {
  return reportedLift(
      adapt, user, [&](const From& u) { return liftUser(adapt, u); },
      [&] { Adapt_fail(adapt, kAdaptMissing, "Error: can't convert NULL user from %d to %d", from, from + 1); });
}

}  // namespace

RecordPtr<TriggerUser2> triggerUserConvert1to2(adaptObject* adapt, const TriggerUser1* user) {
  return liftOrNull(adapt, user, 1);
}
RecordPtr<TriggerUser3> triggerUserConvert2to3(adaptObject* adapt, const TriggerUser2* user) {
  return liftOrNull(adapt, user, 2);
}
RecordPtr<TriggerUser4> triggerUserConvert3to4(adaptObject* adapt, const TriggerUser3* user) {
  return liftOrNull(adapt, user, 3);
}
RecordPtr<TriggerUser5> triggerUserConvert4to5(adaptObject* adapt, const TriggerUser4* user) {
  return liftOrNull(adapt, user, 4);
}
RecordPtr<TriggerUser> triggerUserConvert5to6(adaptObject* adapt, const TriggerUser5* user) {
  return liftOrNull(adapt, user, 5);
}

AdaptRC triggerUser2ModelDestroy(adaptObject* adapt, TriggerUser1* user) { return destroyUserModelParts(adapt, user); }
AdaptRC triggerUser2ModelDestroy(adaptObject* adapt, TriggerUser2* user) { return destroyUserModelParts(adapt, user); }
AdaptRC triggerUser3ModelDestroy(adaptObject* adapt, TriggerUser3* user) { return destroyUserModelParts(adapt, user); }
AdaptRC triggerUser4ModelDestroy(adaptObject* adapt, TriggerUser4* user) { return destroyUserModelParts(adapt, user); }
AdaptRC triggerUser5ModelDestroy(adaptObject* adapt, TriggerUser5* user) { return destroyUserModelParts(adapt, user); }

AdaptRC triggerUser2Destroy(adaptObject* adapt, TriggerUser2* user) {
  return userDestroy(adapt, user, [](adaptObject* a, TriggerUser2* u) { return triggerUser2ModelDestroy(a, u); });
}
AdaptRC triggerUser3Destroy(adaptObject* adapt, TriggerUser3* user) {
  return userDestroy(adapt, user, [](adaptObject* a, TriggerUser3* u) { return triggerUser3ModelDestroy(a, u); });
}
AdaptRC triggerUser4Destroy(adaptObject* adapt, TriggerUser4* user) {
  return userDestroy(adapt, user, [](adaptObject* a, TriggerUser4* u) { return triggerUser4ModelDestroy(a, u); });
}
AdaptRC triggerUser5Destroy(adaptObject* adapt, TriggerUser5* user) {
  return userDestroy(adapt, user, [](adaptObject* a, TriggerUser5* u) { return triggerUser5ModelDestroy(a, u); });
}
AdaptRC triggerUserDestroy(adaptObject* adapt, TriggerUser* user) {
  return userDestroy(adapt, user, [](adaptObject* a, TriggerUser* u) { return triggerUserModelDestroy(a, u); });
}

}  // namespace vrn
