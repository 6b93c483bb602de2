#include "grammar/spotter/phone_states.h"

#include <cstdlib>

#include "core/base/arithmetic.h"

namespace vrn {
namespace {

// Milliseconds.
constexpr int64_t kShortestState = 5;
constexpr int64_t kLongPause = 300;
constexpr int64_t kPauseEdge = 100;

constexpr uint16_t kPauseMinimumShares = 3;

struct FrameRange {
  int64_t least;
  int64_t most;
};

FrameRange framesOf(const NodeAttributes& phone, uint32_t frameLength) {
  const auto rounded = [&](int64_t ms) {
    return (ms + frameLength / (2 * kFrameUnitsPerMs)) * kFrameUnitsPerMs / frameLength;
  };
  FrameRange frames{rounded(phone.minDur), rounded(phone.maxDur)};
  if (phone.minDur != phone.maxDur && frames.least == frames.most) ++frames.most;
  return frames;
}

DurationRange durationsOf(FrameRange frames, uint32_t frameLength) {
  return {saturate<uint16_t>(std::max(frames.least * frameLength / kFrameUnitsPerMs, kShortestState)),
          saturate<uint16_t>(frames.most * frameLength / kFrameUnitsPerMs)};
}

// What rounding leaves over goes to the inner states, a frame to each; to the first, if there are only two.
int64_t shareOf(int64_t frames, int64_t position, int64_t stateCount) {
  const int64_t even = (frames + stateCount / 2) / stateCount;
  const int64_t rest = frames - stateCount * even;
  if (stateCount == 2) return position == 0 ? even + rest : even;
  if (position == 0 || position > std::abs(rest)) return even;
  return rest < 0 ? even - 1 : even + 1;
}

}  // namespace

uint32_t expandedStateCount(const Triphone& phone) {
  if (phone.ctxStateCount != 0) return phone.ctxStateCount;
  return (phone.nBegin != 0) + (phone.midState != kNoState) + (phone.nEnd != 0);
}

std::optional<size_t> contextStateIndex(const Names& names, const Triphone& phone, uint32_t position, uint32_t left,
                                        uint32_t right) {
  const uint64_t phones = names.phoneCount;
  const uint64_t index = right + phones * (left + position * phones);
  if (left >= phones || right >= phones || index >= ctxStatesOf(phone).size()) return std::nullopt;
  return static_cast<size_t>(index);
}

StateRoles::StateRoles(const Names& names) {
  const size_t block = size_t{names.phoneCount} * names.phoneCount;
  for (const Triphone& phone : phonesOf(names)) {
    if (phone.ctxStateCount != 0) {
      const std::span table = ctxStatesOf(phone);
      for (size_t i = 0; i < table.size(); ++i) {
        note(phone, table[i], std::min<size_t>(i / block, phone.ctxStateCount - 1),
             i >= block && table.size() - i > block);
      }
      continue;
    }
    const bool hasBegin = phone.nBegin != 0;
    for (const uint16_t state : beginStatesOf(phone)) note(phone, state, 0, false);
    note(phone, phone.midState, hasBegin, hasBegin && phone.nEnd != 0);
    for (const uint16_t state : endStatesOf(phone)) note(phone, state, hasBegin || phone.midState == kNoState, false);
  }
}

// In a table only the first place of a state counts.
void StateRoles::note(const Triphone& phone, uint16_t state, size_t position, bool inner) {
  if (isMissingState(state)) return;
  if (state >= roles_.size()) roles_.resize(state + 1U);
  Role& role = roles_[state];
  if (!role.seenIn) role.position = static_cast<uint16_t>(position);
  if (role.seenIn != &phone || phone.ctxStateCount == 0) role.skippable |= inner;
  role.seenIn = &phone;
}

Vector<StateRoles> stateRolesOf(NameSets names) {
  Vector<StateRoles> roles;
  for (const Names* set : names) roles.emplace_back(set ? *set : Names{});
  return roles;
}

DurationRange graphSplitStateDurations(const NodeAttributes& phone, bool isPause, uint32_t position,
                                       uint32_t stateCount, uint32_t frameLength) {
  if (isPause && stateCount > 2 && phone.maxDur > kLongPause) {
    const int64_t least = std::max<int64_t>(divideRoundingUp(phone.minDur, kPauseMinimumShares), kShortestState);
    const bool atEdge = position == 0 || position == stateCount - 1;
    const int64_t most = atEdge ? kPauseEdge : int64_t{phone.maxDur} / (stateCount - 2) - 2 * kPauseEdge;
    return {saturate<uint16_t>(least), saturate<uint16_t>(std::max(most, least))};
  }
  const FrameRange frames = framesOf(phone, frameLength);
  const int64_t count = std::max(stateCount, 1U);
  return durationsOf({shareOf(frames.least, position, count), shareOf(frames.most, position, count)}, frameLength);
}

DurationRange halveDurations(const NodeAttributes& phone, bool secondHalf, uint32_t frameLength) {
  const FrameRange frames = framesOf(phone, frameLength);
  return durationsOf({(frames.least + secondHalf) / 2, (frames.most + secondHalf) / 2}, frameLength);
}

}  // namespace vrn
