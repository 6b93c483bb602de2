#include "task/trigger/user_list.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "core/base/console.h"
#include "speech/names.h"
#include "task/data/absent_objects.h"
#include "task/data/enrollment_records.h"
#include "task/data/record_copies.h"
#include "task/trigger/adapt_tasks.h"
#include "task/trigger/user_model_parts.h"

namespace vrn {
namespace {

std::span<TriggerUser> slotsOf(const TriggerUserList& list) { return {list.slots, list.slots ? list.slotCount : 0}; }

std::string_view nameOf(const TriggerUser& user) {
  return user.name && user.nameLength != 0 ? textOf(user.name, user.nameLength) : std::string_view{};
}

bool hasName(const TriggerUser& user) { return user.name && user.nameLength != 0; }

int32_t findSlot(const TriggerUserList& list, std::string_view name) {
  const std::span slots = slotsOf(list);
  for (size_t i = 0; i < slots.size(); ++i) {
    if (hasName(slots[i]) && nameOf(slots[i]) == name) return static_cast<int32_t>(i);
  }
  return -1;
}

// A name's record holds its length with the terminator in 16 bits.
constexpr size_t kMaxNameBytes = std::numeric_limits<uint16_t>::max() - 1;
// A saved set counts its users in 16 bits.
constexpr uint32_t kMaxUsers = std::numeric_limits<uint16_t>::max();

// Null when the name fits a user record, else the failure, recorded.
std::optional<AdaptRC> refuseLongName(adaptObject* adapt, const char* name) {
  const size_t length = std::strlen(name);
  if (length <= kMaxNameBytes) return std::nullopt;
  return Adapt_fail(adapt, kAdaptMissing,
                    "Error: a user name of %zu bytes is longer than the %zu bytes a user can have", length,
                    kMaxNameBytes);
}

bool isUdt(const TriggerTask* task) {
  return task && task->recog && (task->recog->recogType == kRecogUdt || task->recog->recogType == 3);
}

// Continuous adaptation cannot be built, so no task has its object.
constexpr bool hasContinuousAdaptation(const TriggerTask*) { return false; }

void setName(TriggerUser& user, std::string_view name) { setText(user.name, user.nameLength, name); }

// One more slot, all zeros. The array is made larger by half when it is full, so that adding n users moves O(n) slots
// in all; the slots past the count are zeros that no record or copy reads.
void appendSlot(TriggerUserList& list, UserNameIndex& names) {
  const uint32_t count = list.slotCount;
  if (count == names.room(list)) {
    uint32_t room = count;
    resizeArray(list.slots, room, std::min<size_t>(size_t{kMaxUsers}, std::max<size_t>(8, size_t{count} * 3 / 2)));
    names.madeRoom(list, room);
  }
  list.slotCount = count + 1;
}

}  // namespace

TriggerTask* findUsersTask(adaptObject* adapt, const char* taskName, const char* unknownType, AdaptRC& code) {
  TriggerTask* task = findTriggerTask(adapt, taskName, code, nullptr, unknownType);
  if (task && !task->users) {
    code = Adapt_fail(adapt, kAdaptMissing, "userList is NULL");
    return nullptr;
  }
  return task;
}

int16_t triggerUserActiveValue(const TriggerTask* task) {
  return hasContinuousAdaptation(task) ? kUserContinuous : kUserActive;
}

AdaptRC triggerUserFind(adaptObject* adapt, const TriggerUserList* list, const char* name, bool report,
                        int32_t* index) {
  if (index) *index = -1;
  if (!adapt || !list || !name || !index) return kAdaptMissing;
  *index = findSlot(*list, name);
  if (*index >= 0) return kAdaptOk;
  return report ? Adapt_fail(adapt, kAdaptNotFound, "user not found") : AdaptRC{kAdaptNotFound};
}

AdaptRC triggerUserAdd(adaptObject* adapt, const TriggerTask* task, TriggerUserList* list, const char* name,
                       int16_t used, uint16_t background, int32_t* index) {
  if (index) *index = 0;
  if (!adapt || !task || !list) return kAdaptMissing;
  if (!name) return Adapt_fail(adapt, kAdaptMissing, "Error: NULL user name");
  if (isUdt(task) && std::strchr(name, ' ')) {
    return Adapt_fail(adapt, kAdaptUserNameBlanks, "Error: for UDT, username can not contain spaces");
  }
  if (const std::optional<AdaptRC> refused = refuseLongName(adapt, name)) return *refused;
  UserNameIndex& names = task->userNames;
  if (const int32_t existing = names.find(*list, name); existing >= 0) {
    if (Adapt_tracing(adapt)) printOut("USER NAME: %s\n", name);
    if (index) *index = existing;
    return Adapt_fail(adapt, kAdaptExists, "user with name '%s' already exists", name);
  }
  if (list->numValidUser >= kMaxUsers) {
    return Adapt_fail(adapt, kAdaptUnsupported, "Error: a task holds at most %u users", kMaxUsers);
  }
  const std::span slots = slotsOf(*list);
  const auto slot = static_cast<int32_t>(names.freeSlot(*list));
  const bool appended = static_cast<size_t>(slot) == slots.size();
  if (index) *index = slot;
  // The value is checked before the list changes, so that a mismatch leaves nothing behind.
  if (background == 0 && (used == kUserContinuous) != hasContinuousAdaptation(task)) {
    printOut("contAdapt = %p, uIdx = %d, used = %d\n", static_cast<const void*>(nullptr), slot, used);
    return Adapt_fail(adapt, kAdaptInternal, "mismatch between user's 'used' value and task type");
  }
  if (appended) appendSlot(*list, names);
  TriggerUser& user = list->slots[slot];
  clearRecord(user);
  user.used = used;
  setName(user, name);
  user.background = background;
  user.taskCrc = task->crc;
  ++list->numValidUser;
  names.named(*list, static_cast<uint32_t>(slot), name);
  if (Adapt_tracing(adapt)) {
    printOut("\tAdded user '%s' to userList[%d], pointer %p\n", name, slot, static_cast<void*>(&user));
  }
  return kAdaptOk;
}

AdaptRC triggerUserRename(adaptObject* adapt, const TriggerTask* task, TriggerUserList* list, const char* oldName,
                          const char* newName, int32_t* index) {
  if (!adapt || !task || !list) return kAdaptMissing;
  if (!oldName || !newName) return Adapt_fail(adapt, kAdaptMissing, "Error: NULL user name");
  if (isUdt(task) && std::strchr(newName, ' ')) {
    return Adapt_fail(adapt, kAdaptUserNameBlanks, "Error: for UDT, username can not contain spaces");
  }
  if (*newName == '\0') return Adapt_fail(adapt, kAdaptUnsupported, "new name can't be zero-length");
  if (const std::optional<AdaptRC> refused = refuseLongName(adapt, newName)) return *refused;
  UserNameIndex& names = task->userNames;
  if (std::strcmp(oldName, newName) != 0) {
    if (const int32_t existing = names.find(*list, newName); existing >= 0) {
      if (Adapt_tracing(adapt)) printOut("USER NAME: %s\n", newName);
      if (index) *index = existing;
      return Adapt_fail(adapt, kAdaptExists, "user with name '%s' already exists", newName);
    }
  }
  const int32_t slot = names.find(*list, oldName);
  if (index) *index = slot;
  if (slot < 0) return Adapt_fail(adapt, kAdaptUnknownUser, "can't find existing user '%s'", oldName);
  TriggerUser& user = list->slots[slot];
  setName(user, newName);
  names.renamed(*list, static_cast<uint32_t>(slot), oldName, newName);
  if (Adapt_tracing(adapt)) {
    printOut("\tRenamed user '%s' at userList[%d], pointer %p\n", newName, slot, static_cast<void*>(&user));
  }
  return kAdaptOk;
}

AdaptRC triggerUserRemoveFromList(adaptObject* adapt, TriggerUserList* list, int32_t index) {
  if (!list || index < 0 || list->slotCount == 0 || !list->slots) return kAdaptOk;
  if (!adapt) return kAdaptMissing;
  if (static_cast<uint32_t>(index) >= list->slotCount) {
    printOut("in triggerUserRemoveFromList: uIdx = %d, slots = %u\n", index, list->slotCount);
    return Adapt_fail(adapt, kAdaptInvalidEnrollmentId, "called triggerUserRemoveFromList() with out of range index");
  }
  TriggerUser& user = list->slots[index];
  const bool tracing = Adapt_tracing(adapt);
  if (tracing) {
    printOut("\t\tremoving user %d with pointer %p from list\n", index, static_cast<void*>(&user));
    printOut("\t\tbefore removal, numValidUser = %u\n", list->numValidUser);
  }
  AdaptRC result = kAdaptOk;
  for (TriggerEnrollData& enrollment : std::span(user.enrollments, user.enrollments ? user.enrollmentCount : 0)) {
    const AdaptRC code = triggerEnrollDataDestroy(adapt, &enrollment);
    if (result == kAdaptOk) result = code;
  }
  const AdaptRC model = triggerUserModelDestroy(adapt, &user);
  if (result == kAdaptOk) result = model;
  const bool wasUsed = user.used != kUserFree;
  clearRecord(user);
  if (wasUsed && list->numValidUser > 0) --list->numValidUser;
  if (tracing) printOut("\t\tafter removal, numValidUser = %u\n", list->numValidUser);
  return result;
}

AdaptRC triggerUserRemove(adaptObject* adapt, TriggerUserList* list, const char* name) {
  if (!adapt || !list) return kAdaptMissing;
  const bool tracing = Adapt_tracing(adapt);
  AdaptRC result = kAdaptOk;
  if (name) {
    if (tracing) printOut("removing user '%s' from user list\n", name);
    const int32_t slot = findSlot(*list, name);
    if (slot < 0) return kAdaptNotFound;
    result = triggerUserRemoveFromList(adapt, list, slot);
  } else {
    if (tracing) {
      printOut("removing all users from user list\n");
      printOut("\tremoving users with index between %d and %d\n", 0, static_cast<int32_t>(list->slotCount) - 1);
    }
    for (uint32_t slot = 0; slot < list->slotCount; ++slot) {
      const AdaptRC code = triggerUserRemoveFromList(adapt, list, static_cast<int32_t>(slot));
      if (result == kAdaptOk) result = code;
    }
  }
  if (list->numValidUser == 0) {
    resizeArray(list->slots, list->slotCount, 0);
  }
  return result;
}

AdaptRC triggerUserSave(adaptObject* adapt, const TriggerUserList* list, const char* name, SavedUsers* saved) {
  if (!adapt || !list || !saved) return kAdaptMissing;
  const bool tracing = Adapt_tracing(adapt);
  const std::span slots = slotsOf(*list);
  size_t first = 0;
  size_t end = slots.size();
  if (name) {
    if (tracing) printOut("saving user '%s' from user list\n", name);
    const int32_t slot = findSlot(*list, name);
    if (slot < 0) return Adapt_fail(adapt, kAdaptNotFound, "user not found");
    first = static_cast<size_t>(slot);
    end = first + 1;
  } else if (tracing) {
    printOut("saving all users from user list\n");
    printOut("\tsaving users with index between %d and %d\n", 0, static_cast<int32_t>(slots.size()) - 1);
  }
  const auto saves = [&](size_t slot) { return slots[slot].used > 0; };
  size_t adding = 0;
  for (size_t slot = first; slot < end; ++slot) adding += saves(slot) ? 1 : 0;
  if (size_t{saved->count} + adding > UINT16_MAX) {
    return Adapt_fail(adapt, kAdaptMissing, "Error: can't clone trigger user object");
  }
  // The set is made large enough at once; a copy that fails leaves the set with the users copied before it.
  const size_t kept = saved->count;
  const std::span users = resizeArray(saved->users, saved->count, kept + adding);
  size_t next = kept;
  for (size_t slot = first; slot < end; ++slot) {
    if (!saves(slot)) continue;
    if (tracing) printOut("\tsaving user with index %zu\n", slot);
    if (!copyInto(containerType<TriggerUser>(), &users[next], &slots[slot]).ok()) {
      resizeArray(saved->users, saved->count, next);
      return Adapt_fail(adapt, kAdaptMissing, "Error: can't clone trigger user object");
    }
    ++next;
  }
  return kAdaptOk;
}

AdaptRC triggerUserLoad(adaptObject* adapt, TriggerTask* task, const SavedUsers* saved) {
  if (!adapt || !task || !saved || !task->users) return kAdaptMissing;
  if (Adapt_tracing(adapt)) printOut("loading user data into trigger task\n");
  TriggerUserList& list = *task->users;
  for (const TriggerUser& source : arrayOf(saved->users, saved->count)) {
    if (source.taskCrc != task->crc) {
      return Adapt_fail(adapt, kAdaptWrongParameterSet, "Error: loading user into different type of task");
    }
    const std::string_view name = nameOf(source);
    if (!source.name || name.size() + 1 > source.nameLength) {
      return Adapt_fail(adapt, kAdaptInternal, "Error: the saved user's name is not terminated");
    }
    RecordPtr<TriggerUser> copy = cloneRecord(source);
    if (!copy) return Adapt_fail(adapt, kAdaptMissing, "Error: can't clone trigger user data");
    const int16_t used = triggerUserActiveValue(task);
    int32_t slot = -1;
    if (const AdaptRC code = triggerUserAdd(adapt, task, &list, String(name).c_str(), used, 0, &slot)) return code;
    TriggerUser& user = list.slots[slot];
    const int16_t given = user.used;
    clearRecord(user);
    moveRecord(user, std::move(copy));
    user.used = given;
    setName(user, name);
    // Enrollments keep their IDs, so later ones must come after them.
    for (const TriggerEnrollData& enrollment : arrayOf(user.enrollments, user.enrollmentCount)) {
      if (enrollment.enrollmentId >= adapt->nextEnrollmentId && enrollment.enrollmentId < INT32_MAX) {
        adapt->nextEnrollmentId = enrollment.enrollmentId + 1;
      }
    }
  }
  return kAdaptOk;
}

uint32_t takeEnrollmentId(adaptObject& adapt) {
  const uint32_t id = adapt.nextEnrollmentId;
  adapt.nextEnrollmentId = id >= INT32_MAX ? 0 : id + 1;
  return id;
}

AdaptRC triggerUserEnrollSave(adaptObject* adapt, const TriggerUserList* list, const char* name, int32_t enrollmentId,
                              SavedEnrollments* saved) {
  if (!adapt || !list || !name || !saved) return kAdaptMissing;
  const int32_t slot = findSlot(*list, name);
  if (slot < 0) return Adapt_fail(adapt, kAdaptNotFound, "user not found");
  if (Adapt_tracing(adapt)) printOut("\tsaving enrollments with user index %d\n", slot);
  const TriggerUser& user = list->slots[slot];
  const auto enrollments = arrayOf(user.enrollments, user.enrollmentCount);
  for (size_t i = 0; i < enrollments.size(); ++i) {
    if (enrollmentId != kAllEnrollments && enrollments[i].enrollmentId != static_cast<uint32_t>(enrollmentId)) continue;
    if (Adapt_tracing(adapt)) printOut("\tsaving enrollment %zu\n", i);
    if (saved->count == UINT16_MAX)
      return Adapt_fail(adapt, kAdaptMissing, "Error: can't clone trigger enrollment object");
    const std::span copies = resizeArray(saved->enrollments, saved->count, size_t{saved->count} + 1);
    if (!copyInto(containerType<TriggerEnrollData>(), &copies.back(), &enrollments[i]).ok()) {
      resizeArray(saved->enrollments, saved->count, copies.size() - 1);
      return Adapt_fail(adapt, kAdaptMissing, "Error: can't clone trigger enrollment object");
    }
  }
  return kAdaptOk;
}

AdaptRC triggerUserEnrollLoad(adaptObject* adapt, TriggerUserList* list, const char* name,
                              const SavedEnrollments* saved, Vector<uint32_t>* ids) {
  if (!adapt || !list || !name || !saved) return kAdaptMissing;
  const int32_t slot = findSlot(*list, name);
  if (slot < 0) return Adapt_fail(adapt, kAdaptNotFound, "user not found");
  const bool tracing = Adapt_tracing(adapt);
  if (tracing) printOut("\tloading enrollments into user index %d\n", slot);
  if (ids) ids->clear();
  TriggerUser& user = list->slots[slot];
  const auto sources = arrayOf(saved->enrollments, saved->count);
  for (size_t i = 0; i < sources.size(); ++i) {
    if (tracing) printOut("\t\tloading enrollment idx %zu with original ID %u into user\n", i, sources[i].enrollmentId);
    RecordPtr<TriggerEnrollData> copy = cloneRecord(sources[i]);
    if (!copy) return Adapt_fail(adapt, kAdaptInternal, "Error cloning enroll object");
    const uint32_t id = takeEnrollmentId(*adapt);
    if (tracing) printOut("\t\tadding new ID %u to enroll idx %u\n", id, user.enrollmentCount);
    copy->enrollmentId = id;
    const std::span enrollments = resizeArray(user.enrollments, user.enrollmentCount, size_t{user.enrollmentCount} + 1);
    moveRecord(enrollments.back(), std::move(copy));
    if (ids) ids->push_back(id);
  }
  return kAdaptOk;
}

namespace {

// A row of features begins with the enrollment, the segment and the phone id.
constexpr uint32_t kFeatureRowHeader = 3;

// The user of the trigger task, or null with the code of the failure, which has been reported.
const TriggerUser* findTaskUser(adaptObject* adapt, const char* taskName, const char* userName, AdaptRC& code) {
  code = kAdaptOk;
  if (!userName || *userName == '\0') {
    code = Adapt_fail(adapt, kAdaptMissing, "user name must be specified");
    return nullptr;
  }
  int32_t slotIndex = -1;
  int32_t type = kAdaptEmptySlot;
  code = taskFind(adapt, taskName, &slotIndex, &type);
  if (code != kAdaptOk) return nullptr;
  const TriggerTask* task = triggerTaskAt(*adapt, slotIndex);
  if (!task) {
    code = Adapt_fail(adapt, kAdaptUnknownTaskType, "this command only implemented for triggers");
    return nullptr;
  }
  if (!task->users) {
    code = kAdaptMissing;
    return nullptr;
  }
  const int32_t slot = findSlot(*task->users, userName);
  if (slot < 0) {
    code = Adapt_fail(adapt, kAdaptNotFound, "user not found");
    return nullptr;
  }
  return &task->users->slots[slot];
}

// A row for each phone segment of enrollment `j`: the enrollment, the segment, the phone id, and the segment's
// features.
AdaptRC appendFeatureRows(adaptObject* adapt, const Names& names, const TriggerFeat& feat, size_t j,
                          UserFeatureRows& out) {
  const uint16_t dimension = feat.dimension;
  const auto ids = arrayOf(feat.modelIds, feat.segmentIdCount);
  for (uint32_t k = 0; k < ids.size(); ++k) {
    const auto id = static_cast<int16_t>(ids[k]);
    if (id < 0) continue;
    if (static_cast<uint32_t>(id) >= names.stateNameCount || !names.stateNameOffset) {
      return Adapt_fail(adapt, kAdaptInternal, "phone id %d of enrollment %zu is not in the names object", id, j);
    }
    Vector<int16_t> row(kFeatureRowHeader + size_t{dimension});
    row[0] = static_cast<int16_t>(j);
    row[1] = static_cast<int16_t>(k);
    row[2] = id;
    std::copy_n(feat.values + size_t{k} * dimension, dimension, row.begin() + kFeatureRowHeader);
    out.rows.push_back(std::move(row));
    out.phoneNames.emplace_back(namesStateName(names, static_cast<uint16_t>(id)));
  }
  return kAdaptOk;
}

}  // namespace

AdaptRC getTriggerUserFeats(adaptObject* adapt, const char* taskName, const char* userName, UserFeatureRows& out) {
  out = {};
  AdaptRC code = kAdaptOk;
  const TriggerUser* user = findTaskUser(adapt, taskName, userName, code);
  if (!user) return code;
  const auto enrollments = arrayOf(user->enrollments, user->enrollmentCount);
  if (enrollments.empty()) return kAdaptOk;
  if (user->namesCount == 0 || !user->names) return Adapt_fail(adapt, kAdaptNotAdapted, "user has no names object");
  const Names& names = user->names[0];
  if (!namesIsValid(names)) return Adapt_fail(adapt, kAdaptInternal, "the user's names object is damaged");
  if (enrollments[0].featCount == 0 || !enrollments[0].feats) {
    return Adapt_fail(adapt, kAdaptInternal, "enrollment 0 has no features");
  }
  const uint16_t dimension = enrollments[0].feats[0].dimension;
  for (size_t j = 0; j < enrollments.size(); ++j) {
    if (enrollments[j].featCount == 0 || !enrollments[j].feats) {
      return Adapt_fail(adapt, kAdaptInternal, "enrollment %zu has no features", j);
    }
    const TriggerFeat& feat = enrollments[j].feats[0];
    if (noiseFeatCheck(adapt, feat) != kAdaptOk || feat.dimension != dimension) {
      return Adapt_fail(adapt, kAdaptInternal, "the features of enrollment %zu do not fit", j);
    }
    if (const AdaptRC failed = appendFeatureRows(adapt, names, feat, j, out)) return failed;
  }
  out.rowLength = kFeatureRowHeader + uint32_t{dimension};
  return kAdaptOk;
}

AdaptRC triggerUserModelDestroy(adaptObject* adapt, TriggerUser* user) { return destroyUserModelParts(adapt, user); }

AdaptRC acousticModelUnadapt(adaptObject* adapt, int32_t taskIndex, int32_t userIndex) {
  if (!adapt) return kAdaptMissing;
  TriggerTask* task = triggerTaskAt(*adapt, taskIndex);
  if (!task || !task->users) return Adapt_fail(adapt, kAdaptMissing, "trigger task is NULL");
  const std::span slots = slotsOf(*task->users);
  if (userIndex >= 0) {
    if (static_cast<size_t>(userIndex) >= slots.size()) {
      return Adapt_fail(adapt, kAdaptInvalidEnrollmentId, "specified user index is out of range");
    }
    return triggerUserModelDestroy(adapt, &slots[static_cast<size_t>(userIndex)]);
  }
  AdaptRC result = kAdaptOk;
  for (TriggerUser& user : slots) {
    const AdaptRC code = triggerUserModelDestroy(adapt, &user);
    if (result == kAdaptOk) result = code;
  }
  return result;
}

}  // namespace vrn
