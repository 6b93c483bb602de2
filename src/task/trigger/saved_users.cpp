#include "task/trigger/saved_users.h"

#include <utility>

#include "core/base/console.h"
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

template <typename To, typename From, typename Convert>
RecordPtr<To> liftObject(adaptObject* adapt, const From* object, int from, Convert convert) {
  if (!object) {
    Adapt_fail(adapt, kAdaptMissing, "Error: can't convert user object %d -> %d", from, from + 1);
    return nullptr;
  }
  RecordPtr<To> lifted = newRecord<To>();
  const std::span users = arrayOf(object->users, object->count);
  const std::span slots = allocateArray(lifted->users, lifted->count, users.size());
  for (size_t i = 0; i < users.size(); ++i) {
    auto user = convert(adapt, &users[i]);
    if (!user) return nullptr;
    moveRecord(slots[i], std::move(user));
  }
  return lifted;
}

}  // namespace

AdaptRC Adapt_userObjectDestroy1(SavedUsers1* object) { return destroyObject(object, "Adapt_userObjectDestroy1"); }
AdaptRC Adapt_userObjectDestroy2(SavedUsers2* object) { return destroyObject(object, "Adapt_userObjectDestroy2"); }
AdaptRC Adapt_userObjectDestroy3(SavedUsers3* object) { return destroyObject(object, "Adapt_userObjectDestroy3"); }
AdaptRC Adapt_userObjectDestroy4(SavedUsers4* object) { return destroyObject(object, "Adapt_userObjectDestroy4"); }
AdaptRC Adapt_userObjectDestroy5(SavedUsers5* object) { return destroyObject(object, "Adapt_userObjectDestroy5"); }
AdaptRC Adapt_userObjectDestroy(SavedUsers* object) { return destroyObject(object, "Adapt_userObjectDestroy"); }

RecordPtr<SavedUsers2> Adapt_userObjectConvert1to2(adaptObject* adapt, const SavedUsers1* object) {
  return liftObject<SavedUsers2>(adapt, object, 1, triggerUserConvert1to2);
}
RecordPtr<SavedUsers3> Adapt_userObjectConvert2to3(adaptObject* adapt, const SavedUsers2* object) {
  return liftObject<SavedUsers3>(adapt, object, 2, triggerUserConvert2to3);
}
RecordPtr<SavedUsers4> Adapt_userObjectConvert3to4(adaptObject* adapt, const SavedUsers3* object) {
  return liftObject<SavedUsers4>(adapt, object, 3, triggerUserConvert3to4);
}
RecordPtr<SavedUsers5> Adapt_userObjectConvert4to5(adaptObject* adapt, const SavedUsers4* object) {
  return liftObject<SavedUsers5>(adapt, object, 4, triggerUserConvert4to5);
}
RecordPtr<SavedUsers> Adapt_userObjectConvert5to6(adaptObject* adapt, const SavedUsers5* object) {
  return liftObject<SavedUsers>(adapt, object, 5, triggerUserConvert5to6);
}

}  // namespace vrn
