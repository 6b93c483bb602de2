/*
 * Numbers the outputs of the net from one table of phones, and writes those numbers, their names
 * and the phones' durations into a `Names` record. The pause is state 0, and each spoken phone
 * then owns a run of 21 states in the order of the table, so a state's number is computed and not
 * stored. A row's place is its phone's number: inserting or moving a row renumbers the states, and
 * a net trained before that no longer fits.
 */
#include "train_phone_net/phone_set.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/arithmetic.h"
#include "phones/phone_net.h"

namespace vrn::examples {
namespace {

// Phones that pull the edge of their neighbour the same way.
enum class Family : uint8_t { Pause, Lips, Tip, Back, Nasal, Rhotic, Front, Open, Round, Any };
// In the order of `Family`, whose values are offsets into a phone's states. Another order here
// would put names on the wrong states.
constexpr std::string_view kFamilyNames[] = {"pause",  "lips",  "tip",  "back",  "nasal",
                                             "rhotic", "front", "open", "round", "any"};

// The phone before this one meets its onset, the phone after it meets its offset. So "ay" is Open
// to what comes before it and Front to what comes after.
struct PhoneInfo {
  std::string_view name;
  Family onset, offset;  // They differ in a diphthong.
  uint16_t shortestMs, longestMs;
};

using enum Family;
// clang-format off
constexpr PhoneInfo kPhones[] = {
    {"pau", Pause,  Pause,  15, 300},
    {"aa",  Open,   Open,   60, 270},
    {"ae",  Open,   Open,   60, 270},
    {"ah",  Open,   Open,   45, 180},
    {"ao",  Round,  Round,  60, 270},
    {"aw",  Open,   Round,  90, 300},
    {"ax",  Open,   Open,   45, 135},
    {"ay",  Open,   Front,  90, 300},
    {"eh",  Open,   Open,   45, 180},
    {"er",  Rhotic, Rhotic, 45, 270},
    {"ey",  Front,  Front,  60, 270},
    {"ih",  Front,  Front,  45, 180},
    {"iy",  Front,  Front,  45, 270},
    {"ow",  Round,  Round,  60, 270},
    {"oy",  Round,  Front,  90, 300},
    {"uh",  Round,  Round,  45, 180},
    {"uw",  Round,  Round,  45, 270},
    {"b",   Lips,   Lips,   45, 135},
    {"ch",  Tip,    Tip,    60, 225},
    {"d",   Tip,    Tip,    45, 135},
    {"dh",  Tip,    Tip,    45, 135},
    {"f",   Lips,   Lips,   45, 180},
    {"g",   Back,   Back,   45, 135},
    {"hh",  Pause,  Pause,  45, 180},
    {"jh",  Tip,    Tip,    45, 180},
    {"k",   Back,   Back,   45, 180},
    {"l",   Round,  Round,  45, 180},
    {"m",   Nasal,  Nasal,  45, 180},
    {"n",   Nasal,  Nasal,  45, 180},
    {"ng",  Nasal,  Nasal,  45, 180},
    {"p",   Lips,   Lips,   45, 180},
    {"r",   Rhotic, Rhotic, 45, 180},
    {"s",   Tip,    Tip,    45, 225},
    {"sh",  Tip,    Tip,    60, 225},
    {"t",   Tip,    Tip,    45, 180},
    {"th",  Tip,    Tip,    45, 180},
    {"v",   Lips,   Lips,   45, 135},
    {"w",   Round,  Round,  45, 180},
    {"y",   Front,  Front,  45, 180},
    {"z",   Tip,    Tip,    45, 180},
    {"zh",  Tip,    Tip,    45, 180},
    {kAnyPhoneName, Any, Any, 15, 15},
};
// clang-format on
constexpr size_t kPhoneCount = std::size(kPhones);
// The wildcard must stay the last row and the pause the first, as `kSpokenPhones` takes what lies
// between them: 40 of the 42 rows.
constexpr Phone kAnyPhone = kPhoneCount - 1;

// The pause has one state. A spoken phone has a begin state for each family, a middle, and an end for each family.
constexpr size_t kAnyOutput = 1;  // Among the special outputs, which follow the states.
constexpr size_t kFamilies = std::size(kFamilyNames);
constexpr size_t kStatesOfPhone = 2 * kFamilies + 1;
constexpr std::span kSpokenPhones(kPhones + 1, kPhones + kAnyPhone);

// Not for the pause, whose `phone - 1` would fall below zero. With ten families, "aa" (phone 1)
// has the begin states 1 to 10, the middle 11 and the end states 12 to 21, and "ae" starts at 22.
uint16_t middleState(Phone phone) { return 1 + (phone - 1) * kStatesOfPhone + kFamilies; }
// Looks at the offset of the phone before, the side that touches this one: "aa" after "m" begins
// in state 11 - 10 + 4 = 5.
uint16_t beginState(Phone before, Phone phone) {
  return middleState(phone) - kFamilies + toInt(kPhones[before].offset);
}
uint16_t endState(Phone phone, Phone after) { return middleState(phone) + 1 + toInt(kPhones[after].onset); }

// Has to follow the numbering of the states, as a name's position is all that ties it to its
// output. The three names at the end are the special outputs, which puts ".any" at `stateCount() +
// kAnyOutput`.
std::vector<std::string> stateNames() {
  std::vector<std::string> names{std::string(kSilencePhoneName)};
  const auto addEdges = [&](const std::string& stem) {
    for (const std::string_view family : kFamilyNames) names.push_back(stem + std::string(family));
  };
  for (const PhoneInfo& phone : kSpokenPhones) {
    const std::string name(phone.name);
    addEdges(name + "-L:");
    names.push_back(name);
    addEdges(name + "-R:");
  }
  names.insert(names.end(), {".garbage", ".any", ".nota"});
  return names;
}

void describePhone(Names& names, Phone phone) {
  const PhoneInfo& info = kPhones[phone];
  Triphone& record = names.phones[phone];
  record.nameOffset =
      appendToPool(names.phonePool, names.phonePoolSize, phone == kPause ? kSilencePhoneName : info.name);
  record.minDur = info.shortestMs;
  record.maxDur = info.longestMs;
  // These two have no neighbour-dependent edges, so they get a middle state and no arrays.
  if (phone == kPause || phone == kAnyPhone) {
    record.midState = phone == kPause ? kPauseState : stateCount() + kAnyOutput;
    return;
  }
  record.midState = middleState(phone);
  allocateArray(record.beginStates, record.nBegin, kPhoneCount);
  allocateArray(record.endStates, record.nEnd, kPhoneCount);
  // The arrays are indexed by phone and not by family, so neighbours of one family repeat the same
  // state. The pause and the wildcard count as neighbours too.
  for (Phone neighbour = 0; neighbour < kPhoneCount; ++neighbour) {
    record.beginStates[neighbour] = beginState(neighbour, phone);
    record.endStates[neighbour] = endState(phone, neighbour);
  }
}

}  // namespace

// Searches the whole table, so the wildcard's name is found as well.
Phone phoneNamed(std::string_view name) {
  const PhoneInfo* found = std::ranges::find(kPhones, name, &PhoneInfo::name);
  if (found == std::end(kPhones)) throw std::runtime_error("Unknown phone \"" + std::string(name) + "\".");
  return static_cast<Phone>(found - kPhones);
}

size_t stateCount() { return 1 + kSpokenPhones.size() * kStatesOfPhone; }

std::array<uint16_t, 3> statesOf(Phone before, Phone phone, Phone after) {
  return {beginState(before, phone), middleState(phone), endState(phone, after)};
}

// Undoes the numbering by division. State 15 gives phone 1 + 14 / 21 = 1 with the middle 11, so it
// is an end state and becomes 12 + 9 = 21. The pause has to be caught first, as it lies outside
// the runs of 21.
uint16_t withAnyNeighbour(uint16_t state) {
  if (state == kPauseState) return state;
  const auto phone = static_cast<Phone>(1 + (state - 1) / kStatesOfPhone);
  if (state == middleState(phone)) return state;
  return state < middleState(phone) ? beginState(kAnyPhone, phone) : endState(phone, kAnyPhone);
}

RecordPtr<Names> makeNameSet() {
  RecordPtr<Names> names = newRecord<Names>();
  allocateArray(names->phones, names->phoneCount, kPhoneCount);
  for (Phone phone = 0; phone < kPhoneCount; ++phone) describePhone(*names, phone);
  names->silencePhone = kPause;

  std::vector<uint32_t> offsets;
  for (const std::string& name : stateNames())
    offsets.push_back(appendToPool(names->statePool, names->statePoolSize, name));
  setArray(names->stateNameOffset, names->stateNameCount, offsets);
  // Without the special outputs, which are counted apart although their names are in the same
  // list.
  names->stateCount = stateCount();
  names->extraOutputCount = kSpecialOutputCount;
  return names;
}

}  // namespace vrn::examples
