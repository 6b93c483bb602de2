// Cutting name sets down to the states and phones that searches use. The nets then follow with dnnPrune or cnnPrune,
// and the searches with searchfCRemapNames.
#pragma once

#include <array>
#include <utility>

#include "core/base/status_or.h"
#include "speech/search_model.h"

namespace vrn {

// What is used of one name set: a byte for each state name and for each phone.
struct NamesUsage {
  explicit NamesUsage(const Names& names) : states(names.stateNameCount), phones(names.phoneCount) {}

  Vector<uint8_t> states;
  Vector<uint8_t> phones;
};

// The compact forms of a search, as far as they name states. All of them use the first name set.
struct SearchCView {
  std::span<const std::array<uint16_t, 3>> models;  // The second value is the state.
};

struct LsearchCView {
  std::span<const std::array<uint16_t, 3>> models;  // The third value is the state.
};

struct CsearchCView {
  std::span<const std::array<uint8_t, 3>> offsets;  // Of each entry in the bytes, big-endian.
  std::span<const uint8_t> bytes;
};

struct SearchcfC2View {
  std::span<const uint8_t> lengths;  // Of each entry's run of states, ...
  std::span<const uint32_t> starts;  // ... and where it begins.
  std::span<const uint16_t> states;
};

struct CompactSearches {
  std::span<const SearchCView> searchC;
  std::span<const CsearchCView> csearchC;
  std::span<const SearchcfC2View> searchcfC2;
  std::span<const LsearchCView> lsearchC;
};

// One new set for each of `names`, which are by net and not null; an entry is null where namesPruneOne fails. Nothing,
// with a message on standard error, if a search is damaged or has a state that the sets lack.
std::optional<Vector<RecordPtr<Names>>> namesPrune(std::span<const Names* const> names,
                                                   std::span<const searchfC* const> searches,
                                                   const CompactSearches& compact = {});

// Keeps what is used, the silence and the special states, the bases of kept extra states, and the phones of all those.
// The other phones stay known as temporary phonemes without durations. `usage` was made for this set.
// InvalidArgument, with a message on standard error, for a set that is damaged or has no silence.
StatusOr<RecordPtr<Names>> pruneNames(const Names& names, NamesUsage usage);
// The same, answering null.
inline RecordPtr<Names> namesPruneOne(const Names& names, NamesUsage usage) {
  return pruneNames(names, std::move(usage)).valueOr(nullptr);
}

// The first phone that has the state.
std::optional<uint16_t> namesPhoneOfState(const Names& names, uint16_t state);

// Where an arc joins states of two nets, each net needs the other's phone as a context. The search is valid, and
// `names` and `usage` have entries for both nets.
void namesMarkCrossNetPhones(const searchfC& search, uint32_t state, uint16_t net, uint32_t neighbour,
                             uint16_t neighbourNet, std::span<NamesUsage> usage, std::span<const Names* const> names);

}  // namespace vrn
