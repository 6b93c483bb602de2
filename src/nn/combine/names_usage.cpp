// Finding what searches use of their name sets.

#include "core/base/maps.h"
#include "nn/combine/messages.h"
#include "nn/combine/names_prune.h"

namespace vrn {
namespace {

// Each of the mark functions returns false on meeting damage.
bool markState(std::span<NamesUsage> usage, size_t net, size_t state) {
  if (net >= usage.size() || state >= usage[net].states.size()) return false;
  usage[net].states[state] = 1;
  return true;
}

uint16_t netOf(const searchfC& search, uint16_t output) {
  return lookupRangeIndexU16(arrayOf(search.netFirstOutput, search.netCount), output);
}

// Output 130 in a net that starts at 100 is its state 30. For a net past the last one the output
// is left as it is.
uint16_t stateWithinNet(const searchfC& search, uint16_t net, uint16_t output) {
  return output - (net < search.netCount ? search.netFirstOutput[net] : 0);
}

bool markSearch(const searchfC& search, std::span<NamesUsage> usage, std::span<const Names* const> names) {
  if (!searchfCIsValid(search)) return false;
  // This pass must come first: it refuses a search with a net that has no usage entry, so the
  // second pass can index usage and names by net.
  for (const StateModel& model : arrayOf(search.models, search.modelCount)) {
    const uint16_t net = netOf(search, model.output);
    if (!markState(usage, net, stateWithinNet(search, net, model.output))) return false;
  }

  Set<std::pair<uint16_t, uint16_t>> seen;  // Looking a phone up is slow, and many arcs join the same outputs.
  for (uint32_t state = 0; state < search.stateCount; ++state) {
    const uint16_t output = modelOfState(search, state).output;
    const uint16_t net = netOf(search, output);
    const auto visit = [&](uint32_t neighbour) {
      const uint16_t other = modelOfState(search, neighbour).output;
      // The nets are compared first, so pairs within one net do not fill the set.
      if (netOf(search, other) == net || !seen.emplace(output, other).second) return;
      namesMarkCrossNetPhones(search, state, net, neighbour, netOf(search, other), usage, names);
    };
    forEachSuccessor(search, state, visit);
    forEachPredecessor(search, state, visit);
  }
  return true;
}

bool mark(const SearchCView& search, std::span<NamesUsage> usage) {
  return std::ranges::all_of(search.models, [&](const auto& model) { return markState(usage, 0, model[1]); });
}

bool mark(const LsearchCView& search, std::span<NamesUsage> usage) {
  return std::ranges::all_of(search.models, [&](const auto& model) { return markState(usage, 0, model[2]); });
}

bool mark(const SearchcfC2View& search, std::span<NamesUsage> usage) {
  if (search.starts.size() != search.lengths.size()) return false;
  for (size_t entry = 0; entry < search.starts.size(); ++entry) {
    // The sum is taken in 64 bits, so a large start cannot wrap. A start of 10 with a length of 3
    // needs at least 13 states.
    if (uint64_t{search.starts[entry]} + search.lengths[entry] > search.states.size()) return false;
    for (const uint16_t state : search.states.subspan(search.starts[entry], search.lengths[entry])) {
      if (!markState(usage, 0, state)) return false;
    }
  }
  return true;
}

// An entry has a header of two bytes; if the first has kMore set, further bytes follow up to one that has not.
// Then come its states, of one byte or two.
bool markPackedEntry(std::span<const uint8_t> bytes, size_t position, std::span<NamesUsage> usage) {
  constexpr uint8_t kMore = 0x80;
  constexpr uint8_t kTwoBytes = 0x40;
  constexpr uint8_t kValueBits = 0x3F;
  // Past the end this gives zeros, which lack kMore and so end the loops. The position still moves
  // on, which is how the overrun is noticed below.
  const auto next = [&] { return position++ < bytes.size() ? bytes[position - 1] : uint8_t{0}; };

  bool more = (next() & kMore) != 0;
  next();
  while (more) more = (next() & kMore) != 0;
  // An entry has at least one state. The bytes 0xC1 0x05 0x07 hold two: 0xC1 has both flags and
  // the value 1, which gives 1 * 256 + 5 = 261 with more to come; 0x07 gives 7 and ends the entry.
  do {
    const uint8_t lead = next();
    size_t state = lead & kValueBits;
    if (lead & kTwoBytes) state = state << 8 | next();
    if (position > bytes.size() || !markState(usage, 0, state)) return false;
    more = (lead & kMore) != 0;
  } while (more);
  return true;
}

bool mark(const CsearchCView& search, std::span<NamesUsage> usage) {
  // The offset bytes 1, 2, 3 give 65536 + 512 + 3 = 66051. One past the end needs no test here, as
  // markPackedEntry refuses it.
  return std::ranges::all_of(search.offsets, [&](const auto& offset) {
    return markPackedEntry(search.bytes, offset[0] << 16 | offset[1] << 8 | offset[2], usage);
  });
}

// The reverse of markWhatUsedStatesNeed: there a used extra state keeps its base, here a used base
// keeps its extra states.
void markCopiesOfUsedStates(const Names& names, std::span<uint8_t> used) {
  for (size_t state = names.stateCount; state < used.size(); ++state) {
    const std::optional<uint16_t> base = namesBaseOfExtraState(names, state);
    if (base && *base < used.size() && used[*base]) used[state] = 1;
  }
}

bool markAll(std::span<const Names* const> names, std::span<const searchfC* const> searches,
             const CompactSearches& compact, std::span<NamesUsage> usage) {
  const auto markEach = [&](const auto& views) {
    return std::ranges::all_of(views, [&](const auto& view) { return mark(view, usage); });
  };
  // Stops at the first damage and leaves the usage partly marked; namesPrune then prunes nothing.
  if (!std::ranges::all_of(searches, [&](const searchfC* search) { return markSearch(*search, usage, names); }) ||
      !markEach(compact.searchcfC2) || !markEach(compact.lsearchC)) {
    return false;
  }
  // The remaining two forms keep only the extra states that they name themselves.
  for (size_t net = 0; net < names.size(); ++net) markCopiesOfUsedStates(*names[net], usage[net].states);
  return markEach(compact.searchC) && markEach(compact.csearchC);
}

}  // namespace

void namesMarkCrossNetPhones(const searchfC& search, uint32_t state, uint16_t net, uint32_t neighbour,
                             uint16_t neighbourNet, std::span<NamesUsage> usage, std::span<const Names* const> names) {
  const auto phoneOf = [&](uint32_t which, uint16_t itsNet) {
    return namesPhoneOfState(*names[itsNet], stateWithinNet(search, itsNet, modelOfState(search, which).output));
  };
  // Sets number their phones separately, so the phone is first mapped to its number in the other
  // set; a result out of range is passed over. The mark keeps the phone's place in the context
  // lists even if none of its states is used.
  const auto markIn = [&](uint16_t toNet, uint16_t fromNet, uint16_t phone) {
    const uint16_t same = namesMapPhone(names, fromNet, phone, toNet);
    if (same < usage[toNet].phones.size()) usage[toNet].phones[same] = 1;
  };
  const std::optional<uint16_t> phone = phoneOf(state, net);
  const std::optional<uint16_t> neighbourPhone = phoneOf(neighbour, neighbourNet);
  // Neither net gets a mark unless both outputs belong to a phone.
  if (!phone || !neighbourPhone) return;
  markIn(net, neighbourNet, *neighbourPhone);
  markIn(neighbourNet, net, *phone);
}

std::optional<Vector<RecordPtr<Names>>> namesPrune(std::span<const Names* const> names,
                                                   std::span<const searchfC* const> searches,
                                                   const CompactSearches& compact) {
  Vector<NamesUsage> usage;
  // The entries are in net order, as markState expects. Compact searches mark entry 0, so with no
  // name sets any state in them counts as damage.
  for (const Names* set : names) usage.emplace_back(*set);
  if (!markAll(names, searches, compact, usage)) {
    combine_messages::namesDamaged();
    return std::nullopt;
  }

  Vector<RecordPtr<Names>> pruned;
  for (size_t net = 0; net < names.size(); ++net) pruned.push_back(namesPruneOne(*names[net], std::move(usage[net])));
  return pruned;
}

}  // namespace vrn
