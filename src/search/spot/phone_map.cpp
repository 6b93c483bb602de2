#include "search/spot/phone_map.h"

#include "core/base/maps.h"
#include "search/spot/messages.h"

namespace vrn {
namespace {

std::optional<uint16_t> firstPhoneLabel(const searchfC& model, uint32_t state) {
  std::optional<uint16_t> first;
  forEachLabel(model, state, [&](uint16_t label) {
    if (!first && label >= model.wordCount) first = label;
  });
  return first;
}

int usesOfState(const Triphone& phone, size_t state) {
  const auto isIn = [&](std::span<const uint16_t> states) { return std::ranges::find(states, state) != states.end(); };
  if (phone.ctxStateCount != 0) return isIn(ctxStatesOf(phone));
  return (phone.midState == state) + isIn(beginStatesOf(phone)) + isIn(endStatesOf(phone));
}

// Breadth first.
Vector<uint32_t> statesOfInstance(const searchfC& model, uint32_t lastState) {
  Vector<uint32_t> states{lastState};
  Set<uint32_t> collected{lastState};
  for (size_t next = 0; next < states.size(); ++next) {
    forEachPredecessor(model, states[next], [&](uint32_t from) {
      if (!firstPhoneLabel(model, from) && collected.insert(from).second) states.push_back(from);
    });
  }
  return states;
}

}  // namespace

uint16_t searchfCStatePhoneLabel(const searchfC& model, uint32_t state) {
  const std::optional<uint16_t> label = firstPhoneLabel(model, state);
  return label ? static_cast<uint16_t>(model.labelOffsets[*label]) : kNoPhone;
}

Vector<uint16_t> namesPhonesWithState(const Names& names, uint16_t state) {
  Vector<uint16_t> found;
  const auto addUsers = [&](size_t used) {
    const std::span phones = phonesOf(names);
    for (size_t phone = 0; phone < phones.size(); ++phone) {
      found.insert(found.end(), usesOfState(phones[phone], used), static_cast<uint16_t>(phone));
    }
  };
  addUsers(state);
  for (size_t extra = names.stateCount; extra < size_t{names.stateCount} + names.extraStateCount; ++extra) {
    if (namesBaseOfExtraState(names, extra) == state) addUsers(extra);
  }
  return found;
}

PhoneInstance searchfCPhoneOfState(const searchfC& model, const Names& names, uint32_t state) {
  if (!firstPhoneLabel(model, state)) return {};
  Vector<uint32_t> states = statesOfInstance(model, state);

  // States can be shared between phones, so they vote.
  Vector<Vector<uint16_t>> ballots;
  Vector<uint32_t> votes(names.phoneCount);
  for (const uint32_t voter : states) {
    const uint16_t output = modelOfState(model, voter).output;
    if (ballots.emplace_back(namesPhonesWithState(names, output)).empty()) {
      spot_messages::stateInNoPhone(output);
      return {.code = PhoneCode::StateInNoPhone};
    }
    for (const uint16_t phone : ballots.back()) ++votes[phone];
  }

  const auto phone = static_cast<uint16_t>(std::ranges::max_element(votes) - votes.begin());
  for (size_t voter = 0; voter < states.size(); ++voter) {
    if (std::ranges::find(ballots[voter], phone) != ballots[voter].end()) continue;
    spot_messages::stateNotInPhone(modelOfState(model, states[voter]).output, phone);
    return {.code = PhoneCode::StateNotInPhone};
  }
  return {.phone = phone, .states = std::move(states)};
}

int findIndexI32(std::span<const int32_t> values, int32_t key) {
  const auto found = std::ranges::find(values, key);
  return found != values.end() ? static_cast<int>(found - values.begin()) : -1;
}

}  // namespace vrn
