#include "task/trigger/saved_users.h"

#include <utility>

#include "core/base/console.h"
#include "task/trigger/adapt_failure.h"
#include "task/trigger/user_versions.h"

namespace vrn {
namespace {

template <typename Object>
AdaptRC destroyObject(Object* object, const char* operation) {
  if (!object) {
    printOut("called %s() with NULL pointer(s)", operation);
    return kAdaptMissing;
  }
  DestroyRecord<Object>{}(object);
  return kAdaptOk;
}

template <typename To, typename From>
StatusOr<RecordPtr<To>> liftEach(adaptObject* adapt, const From& object) {
  RecordPtr<To> lifted = newRecord<To>();
  const std::span users = arrayOf(object.users, object.count);
  const std::span slots = allocateArray(lifted->users, lifted->count, users.size());
  for (size_t i = 0; i < users.size(); ++i) {
    auto user = liftUser(adapt, users[i]);
    if (!user.ok()) return user.takeStatus();
    moveRecord(slots[i], *std::move(user));
  }
  return lifted;
}

template <typename From>
auto liftOrNull(adaptObject* adapt, const From* object, int from) {
  return reportedLift(
      adapt, object, [&](const From& o) { return liftUsers(adapt, o); },
      [&] { Adapt_fail(adapt, kAdaptMissing, "Error: can't convert user object %d -> %d", from, from + 1); });
}

}  // namespace

AdaptRC Adapt_userObjectDestroy1(SavedUsers1* object) { return destroyObject(object, "Adapt_userObjectDestroy1"); }
AdaptRC Adapt_userObjectDestroy2(SavedUsers2* object) { return destroyObject(object, "Adapt_userObjectDestroy2"); }
AdaptRC Adapt_userObjectDestroy3(SavedUsers3* object) { return destroyObject(object, "Adapt_userObjectDestroy3"); }
AdaptRC Adapt_userObjectDestroy4(SavedUsers4* object) { return destroyObject(object, "Adapt_userObjectDestroy4"); }
AdaptRC Adapt_userObjectDestroy5(SavedUsers5* object) { return destroyObject(object, "Adapt_userObjectDestroy5"); }
AdaptRC Adapt_userObjectDestroy(SavedUsers* object) { return destroyObject(object, "Adapt_userObjectDestroy"); }

StatusOr<RecordPtr<SavedUsers2>> liftUsers(adaptObject* adapt, const SavedUsers1& object) {
  return liftEach<SavedUsers2>(adapt, object);
}
StatusOr<RecordPtr<SavedUsers3>> liftUsers(adaptObject* adapt, const SavedUsers2& object) {
  return liftEach<SavedUsers3>(adapt, object);
}
StatusOr<RecordPtr<SavedUsers4>> liftUsers(adaptObject* adapt, const SavedUsers3& object) {
  return liftEach<SavedUsers4>(adapt, object);
}
StatusOr<RecordPtr<SavedUsers5>> liftUsers(adaptObject* adapt, const SavedUsers4& object) {
  return liftEach<SavedUsers5>(adapt, object);
}
StatusOr<RecordPtr<SavedUsers>> liftUsers(adaptObject* adapt, const SavedUsers5& object) {
  return liftEach<SavedUsers>(adapt, object);
}

RecordPtr<SavedUsers2> Adapt_userObjectConvert1to2(adaptObject* adapt, const SavedUsers1* object) {
  return liftOrNull(adapt, object, 1);
}
RecordPtr<SavedUsers3> Adapt_userObjectConvert2to3(adaptObject* adapt, const SavedUsers2* object) {
  return liftOrNull(adapt, object, 2);
}
RecordPtr<SavedUsers4> Adapt_userObjectConvert3to4(adaptObject* adapt, const SavedUsers3* object) {
  return liftOrNull(adapt, object, 3);
}
RecordPtr<SavedUsers5> Adapt_userObjectConvert4to5(adaptObject* adapt, const SavedUsers4* object) {
  return liftOrNull(adapt, object, 4);
}
RecordPtr<SavedUsers> Adapt_userObjectConvert5to6(adaptObject* adapt, const SavedUsers5* object) {
  return liftOrNull(adapt, object, 5);
}

}  // namespace vrn
