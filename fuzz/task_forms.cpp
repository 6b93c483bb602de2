// The stored records of trigger tasks: task data, users, saved users and enrollments of every layout, and the older
// phrase-spot searches, each brought to the current layout and back down a step as an application's store would.
#include <type_traits>

#include "core/container/codec.h"
#include "support/lm_text.h"
#include "targets.h"
#include "task/data/enrollment_versions.h"
#include "task/data/search_versions.h"
#include "task/data/task_data.h"
#include "task/trigger/adapt_enrollments.h"
#include "task/trigger/saved_users.h"
#include "task/trigger/user_versions.h"

namespace vrn::fuzz {
namespace {

// The step from a layout to the one before it.
template <int N>
void stepDown(const TaskDataRecord<N>* record) {
  if constexpr (N == 2) (void)Adapt_taskDataConvert2to1(nullptr, record);
  if constexpr (N == 3) (void)Adapt_taskDataConvert3to2(nullptr, record);
  if constexpr (N == 4) (void)Adapt_taskDataConvert4to3(nullptr, record);
  if constexpr (N == 5) (void)Adapt_taskDataConvert5to4(nullptr, record);
  if constexpr (N == 6) (void)Adapt_taskDataConvert6to5(nullptr, record);
  if constexpr (N == 7) (void)Adapt_taskDataConvert7to6(nullptr, record);
  if constexpr (N == 8) (void)Adapt_taskDataConvert8to7(nullptr, record);
  if constexpr (N == 9) (void)Adapt_taskDataConvert9to8(nullptr, record);
  if constexpr (N == 10) (void)Adapt_taskDataConvert10to9(nullptr, record);
  if constexpr (N == 11) (void)Adapt_taskDataConvert11to10(nullptr, record);
}

// Task data of layout N, taken one layout down, and to the current layout, which is taken down and up again.
template <int N>
bool taskData(const CntrObj& object) {
  const auto* record = object.as<TaskDataRecord<N>>();
  if (!record) return false;
  stepDown<N>(record);
  const RecordPtr<TaskDataTrig11> current = taskDataUpgrade<N>(nullptr, *record);
  if (!current) return true;
  const RecordPtr<TaskDataTrig10> older = Adapt_taskDataConvert11to10(nullptr, current.get());
  if (older) (void)Adapt_taskDataConvert10to11(nullptr, older.get());
  return true;
}

template <int... N>
bool anyTaskData(const CntrObj& object, std::integer_sequence<int, N...>) {
  return (taskData<N + 1>(object) || ...);
}

// Lifts a stored record one layout at a time to the current one, with the converters of every step in order; those
// of layouts older than the record's are passed over.
template <typename Record>
void liftThrough(const Record& /*current*/) {}
template <typename Record, typename Convert, typename... Rest>
void liftThrough(const Record& record, Convert convert, Rest... rest) {
  if constexpr (std::is_invocable_v<Convert, adaptObject*, const Record*>) {
    const auto next = convert(nullptr, &record);
    if (next) liftThrough(*next, rest...);
  } else {
    liftThrough(record, rest...);
  }
}

template <typename Users>
bool savedUsers(const CntrObj& object) {
  const Users* users = object.as<Users>();
  if (!users) return false;
  liftThrough(*users, Adapt_userObjectConvert1to2, Adapt_userObjectConvert2to3, Adapt_userObjectConvert3to4,
              Adapt_userObjectConvert4to5, Adapt_userObjectConvert5to6);
  return true;
}

template <typename User>
bool user(const CntrObj& object) {
  const User* stored = object.as<User>();
  if (!stored) return false;
  liftThrough(*stored, triggerUserConvert1to2, triggerUserConvert2to3, triggerUserConvert3to4, triggerUserConvert4to5,
              triggerUserConvert5to6);
  return true;
}

// A record of one layout taken to the other and back, when the object holds one.
template <typename Stored, typename There, typename Back>
bool roundTrip(const CntrObj& object, There there, Back back) {
  const Stored* stored = object.as<Stored>();
  if (!stored) return false;
  if (const auto other = there(nullptr, stored)) (void)back(nullptr, other.get());
  return true;
}

bool enrollments(const CntrObj& object) {
  return roundTrip<SavedEnrollments1>(object, Adapt_enrollmentObjectConvert1to2, Adapt_enrollmentObjectConvert2to1) ||
         roundTrip<SavedEnrollments>(object, Adapt_enrollmentObjectConvert2to1, Adapt_enrollmentObjectConvert1to2) ||
         roundTrip<TriggerEnrollData1>(object, triggerEnrollDataConvert1to2, triggerEnrollDataConvert2to1) ||
         roundTrip<TriggerEnrollData>(object, triggerEnrollDataConvert2to1, triggerEnrollDataConvert1to2) ||
         roundTrip<TriggerEnrollStats1>(object, triggerEnrollStatsConvert1to2, triggerEnrollStatsConvert2to1);
}

// The current search taken down the layouts as far as it goes, and each older one up again.
bool searches(const CntrObj& object) {
  RecordPtr<searchfC15> fifteen;
  if (const searchfC* current = object.as<searchfC>()) {
    fifteen = revertSearchfC16(current);
  } else if (const searchfC15* stored = object.as<searchfC15>()) {
    fifteen = cloneSearchfC15(stored);
  } else {
    return false;
  }
  if (!fifteen) return true;
  const RecordPtr<searchfC14> fourteen = revertSearchfC15(fifteen.get());
  if (!fourteen) return true;
  (void)convertSearchfC14(fourteen.get());
  const RecordPtr<searchfC13> thirteen = revertSearchfC14(fourteen.get());
  if (!thirteen) return true;
  (void)convertSearchfC13(thirteen.get());
  const RecordPtr<searchfC12> twelve = revertSearchfC13(thirteen.get());
  if (twelve) (void)convertSearchfC12(twelve.get());
  return true;
}

}  // namespace

Complaint taskdata(std::string_view bytes) {
  test::QuietConsole quiet;
  const StatusOr<RcPtr<CntrObj>> unpacked =
      unpackObject({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  if (!unpacked.ok()) return Complaint(unpacked.status().message());
  const RcPtr<CntrObj>& object = *unpacked;
  const bool known = anyTaskData(*object, std::make_integer_sequence<int, kTaskDataCurrentLayout>{}) ||
                     savedUsers<SavedUsers1>(*object) || savedUsers<SavedUsers2>(*object) ||
                     savedUsers<SavedUsers3>(*object) || savedUsers<SavedUsers4>(*object) ||
                     savedUsers<SavedUsers5>(*object) || user<TriggerUser1>(*object) || user<TriggerUser2>(*object) ||
                     user<TriggerUser3>(*object) || user<TriggerUser4>(*object) || user<TriggerUser5>(*object) ||
                     enrollments(*object) || searches(*object);
  return known ? Complaint{} : Complaint{"not a stored task record"};
}

}  // namespace vrn::fuzz
