// The slot of each user name in a trigger task's user list, so that adding a user, which must first make sure that
// the name is not taken, costs the same however many users the task has.
//
// The list stays the record of truth. The index notes what it last saw of the list (where it is, its slots and its
// count of users) and is made anew from the slots when that has changed behind its back, as a removal changes it.
// Names come into a list only through adding and renaming, which tell the index; an answer that the index finds in its
// table is checked against the slot before it is given. The room of the array is known only while the list is as the
// index last saw it.
#pragma once

#include <string_view>

#include "core/base/maps.h"
#include "core/records/trigger_user.h"

namespace vrn {

class UserNameIndex {
 public:
  // The lowest slot that holds the name, or -1.
  int32_t find(const TriggerUserList& list, std::string_view name);
  // The lowest free slot, or the slot count when every slot is taken.
  uint32_t freeSlot(const TriggerUserList& list);
  // After the slot has received the name; the list may have grown for it.
  void named(const TriggerUserList& list, uint32_t slot, std::string_view name);
  // After the slot's name has changed from `old`.
  void renamed(const TriggerUserList& list, uint32_t slot, std::string_view old, std::string_view name);
  // The slots that the list's array has room for: what madeRoom last noted, or the slot count when the array has
  // changed since.
  uint32_t room(const TriggerUserList& list);
  // Right after room() and nothing else has changed the array to hold `room` slots; the slot count is as it was.
  void madeRoom(const TriggerUserList& list, uint32_t room);

 private:
  bool seesAsItIs(const TriggerUserList& list) const;
  void rebuild(const TriggerUserList& list);
  void note(const TriggerUserList& list);

  const TriggerUserList* list_ = nullptr;
  const TriggerUser* slots_ = nullptr;
  uint32_t slotCount_ = 0;
  uint32_t users_ = 0;
  uint32_t free_ = 0;  // No slot below it is free.
  uint32_t room_ = 0;  // At least the slot count.
  HashMap<String, uint32_t> slotOf_;
};

}  // namespace vrn
