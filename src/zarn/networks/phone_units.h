// What the HMM transducer asks of an acoustic model's phoneme name set: the units (model numbers) of a phone in its
// context, the parts of a triphone label, and the auxiliary symbols of a phone set.
//
// A triphone label is "left-centre+right", ".pau" standing for the pause at an utterance edge. Units are numbered as
// the net's outputs; the model of a unit u is u itself for a regular output, the base of a tied output (which follows
// the regular ones), and u less the tied count beyond those.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/memory.h"
#include "core/collections/byte_hash.h"
#include "core/records/names.h"

namespace vrn {

inline constexpr int32_t kNoUnit = -1;
inline constexpr size_t kMaxPhoneUnits = 5;

// The models of a phone's states, kNoUnit where a state is absent.
using PhoneUnits = std::array<int32_t, kMaxPhoneUnits>;

// The model of a unit number; kNoUnit for the values that mark a missing state.
int32_t zarn_am_model_index(const Names& names, uint16_t unit);

struct TriphoneParts {
  std::string_view left;
  std::string_view centre;
  std::string_view right;  // Empty without a "+".
};

// The centre starts after the first "-" before the "+"; with three there, after the second; with two, after the
// second unless a digit 1 to 5 or "h" follows it (the centre "b-1" of "a-b-1+c"). The left part is what comes before
// the centre's "-". The parts point into the label.
TriphoneParts zarn_split_triphone(std::string_view label);

// Phone names (their own numbers) and category names (the number of their phone), for looking triphones up.
class PhoneIndex {
 public:
  explicit PhoneIndex(const Names& names);
  // The phone of a name: nothing for a name that is not there, kUnknownPhone for a category without a valid phone.
  std::optional<uint32_t> find(std::string_view name) const;
  static constexpr uint32_t kUnknownPhone = UINT32_MAX;

 private:
  uhash index_;
};

// How a triphone label splits into names that the index knows. Phone names may hold "-" themselves, so that the rule
// of zarn_split_triphone can cut a known name in two: the split whose left and centre parts are both known is taken,
// else the first with one of them known (the other is reported where its units are looked up), else the parts of
// zarn_split_triphone. With two splits of both parts known the label is ambiguous, and `other` holds the second. The
// parts point into the label.
struct KnownTriphoneSplit {
  TriphoneParts parts;
  std::optional<TriphoneParts> other;
};
KnownTriphoneSplit zarn_split_known_triphone(const PhoneIndex& index, std::string_view label);

// The units of the centre phone between its neighbours: 0, or 1, 2, 3 (with a message) when the left, centre or right
// name is not known; 1 without a message for a category that stands for no phone. A neighbour that is not a phone,
// an entry outside its table, or a missing state gives no unit; a phone of more than five states gets none.
uint32_t zarn_am_triphone_units(const Names& names, const PhoneIndex& index, std::string_view left,
                                std::string_view centre, std::string_view right, PhoneUnits& units);

// The state names of a set, the first of equal names found.
class UnitNameIndex {
 public:
  explicit UnitNameIndex(const Names& names);
  std::optional<uint16_t> find(std::string_view name) const;

 private:
  uhash index_;
};

// The units of a context-free phone: the states named left, centre and right (X-L, X and X-R) give units 0, 1 and 2.
// 2, with a message, when the centre is not among the state names.
uint32_t zarn_am_ci_units(const Names& names, const UnitNameIndex& index, std::string_view left,
                          std::string_view centre, std::string_view right, PhoneUnits& units);

// Phones of the set whose states depend on both neighbours: the first phone has a state table.
bool zarn_am_context_dependent(const Names& names);

// The symbols of a phone set: every phone but ".nota", "*0" to "*15", "#0" to "#271" and "#@0" to "#@239", numbered
// with the phones first, one number left out, then the three families.
uhash zarn_am_phone_symbols(const Names& names);
// The same texts in byte order, with "ε" first.
Vector<String> zarn_am_phone_symbol_list(const Names& names);

// The counts of the set on standard output.
void zarn_am_print_counts(const Names& names);

}  // namespace vrn
