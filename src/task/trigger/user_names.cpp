#include "task/trigger/user_names.h"

#include <algorithm>

#include "core/container/record.h"

namespace vrn {
namespace {

std::optional<std::string_view> nameIn(const TriggerUser& user) {
  if (!user.name || user.nameLength == 0) return std::nullopt;
  return textOf(user.name, user.nameLength);
}

}  // namespace

bool UserNameIndex::seesAsItIs(const TriggerUserList& list) const {
  return list_ == &list && slots_ == list.slots && slotCount_ == list.slotCount && users_ == list.numValidUser;
}

void UserNameIndex::note(const TriggerUserList& list) {
  list_ = &list;
  slots_ = list.slots;
  slotCount_ = list.slotCount;
  users_ = list.numValidUser;
  room_ = std::max(room_, slotCount_);
}

void UserNameIndex::rebuild(const TriggerUserList& list) {
  slotOf_.clear();
  free_ = 0;
  room_ = 0;
  const auto slots = arrayOf(list.slots, list.slotCount);
  for (uint32_t slot = 0; slot < slots.size(); ++slot) {
    if (const std::optional<std::string_view> name = nameIn(slots[slot])) slotOf_.try_emplace(String(*name), slot);
  }
  note(list);
}

int32_t UserNameIndex::find(const TriggerUserList& list, std::string_view name) {
  if (!seesAsItIs(list)) rebuild(list);
  const auto found = slotOf_.find(name);
  if (found == slotOf_.end()) return -1;
  const uint32_t slot = found->second;
  if (slot < list.slotCount && nameIn(list.slots[slot]) == name) return static_cast<int32_t>(slot);
  rebuild(list);  // A slot changed without the count; ask again of a fresh table.
  const auto again = slotOf_.find(name);
  return again == slotOf_.end() ? -1 : static_cast<int32_t>(again->second);
}

uint32_t UserNameIndex::freeSlot(const TriggerUserList& list) {
  if (!seesAsItIs(list)) rebuild(list);
  const auto slots = arrayOf(list.slots, list.slotCount);
  while (free_ < slots.size() && slots[free_].used != kUserFree) ++free_;
  return free_;
}

void UserNameIndex::named(const TriggerUserList& list, uint32_t slot, std::string_view name) {
  slotOf_.try_emplace(String(name), slot);
  if (slot == free_) ++free_;
  note(list);
}

void UserNameIndex::renamed(const TriggerUserList& list, uint32_t slot, std::string_view old, std::string_view name) {
  if (const auto found = slotOf_.find(old); found != slotOf_.end() && found->second == slot) slotOf_.erase(found);
  slotOf_.try_emplace(String(name), slot);
  note(list);
}

uint32_t UserNameIndex::room(const TriggerUserList& list) {
  if (!seesAsItIs(list)) rebuild(list);
  return room_;
}

void UserNameIndex::madeRoom(const TriggerUserList& list, uint32_t room) {
  slots_ = list.slots;  // Only the array has moved since room() saw the list.
  room_ = room;
}

}  // namespace vrn
