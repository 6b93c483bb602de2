/*
 * Turns phone names in context into acoustic model numbers, working from a phoneme name set that
 * is only read. A triphone label is first cut into left, centre and right names, by dash counting
 * alone or by trying each dash against a PhoneIndex; the names then become phone numbers that
 * select entries in the centre phone's state tables, and each entry is mapped to a model.
 * Context-free sets skip the phone tables and look up state names through a UnitNameIndex. Both
 * indexes are built once from the name set and passed in by the caller, and the auxiliary symbol
 * tables come from one shared enumeration.
 */
#include "zarn/networks/phone_units.h"

#include <algorithm>

#include "core/base/console.h"
#include "core/base/format.h"
#include "speech/names.h"
#include "zarn/base/symbol_table.h"

namespace vrn {
namespace {

constexpr std::string_view kNotAPhone = ".nota";
constexpr int kStarSymbols = 16;
constexpr int kHashSymbols = 272;
constexpr int kTagSymbols = 240;

// The "%.*s" format takes its length as an int, and a string_view need not end in a zero byte, so
// the names are printed with explicit lengths.
int printable(std::string_view text) { return static_cast<int>(text.size()); }

void printUnknown(const char* which, std::string_view name, std::string_view left, std::string_view centre,
                  std::string_view right) {
  printOut("Unable to find %s phone '%.*s' in triphone %.*s-%.*s+%.*s\n", which, printable(name), name.data(),
           printable(left), left.data(), printable(centre), centre.data(), printable(right), right.data());
}

int32_t entryOf(const Names& names, std::span<const uint16_t> table, size_t at) {
  return at < table.size() ? zarn_am_model_index(names, table[at]) : kNoUnit;
}

// The family symbols with their numbers after `base`.
template <typename Fn>
void forEachFamilySymbol(uint64_t base, Fn&& fn) {
  // With a base of 40 the stars take 41 to 56, the "#" symbols 57 to 328 and the "#@" symbols 329
  // to 568; number 40 stays free.
  for (int k = 0; k < kStarSymbols; ++k) fn(format("*%d", k), base + 1 + k);
  for (int k = 0; k < kHashSymbols; ++k) fn(format("#%d", k), base + 1 + kStarSymbols + k);
  for (int k = 0; k < kTagSymbols; ++k) fn(format("#@%d", k), base + 1 + kStarSymbols + kHashSymbols + k);
}

}  // namespace

// With 100 regular states and 10 tied ones, unit 99 stays 99, unit 105 gives the entry at 5 of the
// tied table, and unit 110 gives 100.
int32_t zarn_am_model_index(const Names& names, uint16_t unit) {
  if (isMissingState(unit)) return kNoUnit;
  const uint32_t regular = names.stateCount;
  const std::span<const uint16_t> tied = arrayOf(names.extraStateBase, names.extraStateCount);
  if (unit < regular) return unit;
  if (unit - regular < tied.size()) return tied[unit - regular];
  return static_cast<int32_t>(unit - tied.size());
}

TriphoneParts zarn_split_triphone(std::string_view label) {
  TriphoneParts parts;
  const size_t plus = label.find('+');
  if (plus != std::string_view::npos) parts.right = label.substr(plus + 1);
  // Without a "+" the count is npos, so the head is the whole label.
  const std::string_view head = label.substr(0, plus);
  const size_t first = head.find('-');
  if (first == std::string_view::npos) {
    parts.centre = head;
    return parts;
  }
  const size_t second = head.find('-', first + 1);
  const auto dashes = std::ranges::count(head, '-');
  size_t opening = first;
  // "a-1-b-2" splits into "a-1" and "b-2". Four or more dashes keep the first one as the opening.
  if (dashes == 3) {
    opening = second;
  } else if (dashes == 2) {
    // A head that ends in its second dash has nothing after it; the zero character then counts as
    // not numbered.
    const char after = second + 1 < head.size() ? head[second + 1] : '\0';
    const bool numbered = (after >= '1' && after <= '5') || after == 'h';
    if (!numbered) opening = second;
  }
  parts.left = head.substr(0, opening);
  parts.centre = head.substr(opening + 1);
  return parts;
}

PhoneIndex::PhoneIndex(const Names& names) {
  const size_t phones = names.phoneCount;
  const size_t all = phones + names.tempCount;
  for (size_t i = 0; i < all; ++i) {
    const std::string_view name = namesPhoneName(names, i);
    // Phones are entered before categories, so a phone keeps its name when a category shares it.
    if (index_.lookup(name)) continue;
    uint64_t phone = i;
    if (i >= phones) {
      phone = names.temps[i - phones].basePhone;
      // An invalid base phone is stored as a marker instead of being left out, so that find can
      // tell it from an absent name, and no out-of-range number reaches the phone table.
      if (phone >= phones) phone = kUnknownPhone;
    }
    index_.insert(name, phone);
  }
}

std::optional<uint32_t> PhoneIndex::find(std::string_view name) const {
  const uint64_t* phone = index_.lookup(name);
  if (!phone) return std::nullopt;
  return static_cast<uint32_t>(*phone);
}

KnownTriphoneSplit zarn_split_known_triphone(const PhoneIndex& index, std::string_view label) {
  KnownTriphoneSplit split{zarn_split_triphone(label), std::nullopt};
  const std::string_view head = label.substr(0, label.find('+'));
  // The split with the most known parts; one with a single known part still tells which part is unknown.
  int best = 0;
  // With "a" and "b-c" known, "a-b-c+d" is cut at its first dash, although the dash rule would
  // give "a-b" and "c". The right part is the same for every cut and is not looked up.
  for (size_t dash = head.find('-'); dash != std::string_view::npos; dash = head.find('-', dash + 1)) {
    const TriphoneParts parts{head.substr(0, dash), head.substr(dash + 1), split.parts.right};
    const int known = (index.find(parts.left) ? 1 : 0) + (index.find(parts.centre) ? 1 : 0);
    if (known == 2 && best == 2) {
      split.other = parts;
      return split;
    }
    // The strict comparison keeps the earliest of equally good cuts.
    if (known > best) {
      split.parts = parts;
      best = known;
    }
  }
  return split;
}

uint32_t zarn_am_triphone_units(const Names& names, const PhoneIndex& index, std::string_view left,
                                std::string_view centre, std::string_view right, PhoneUnits& units) {
  // Cleared first, so that every early return leaves no unit from a previous call.
  units.fill(kNoUnit);
  const std::optional<uint32_t> l = index.find(left);
  if (!l) {
    printUnknown("left context", left, left, centre, right);
    return 1;
  }
  const std::optional<uint32_t> c = index.find(centre);
  if (!c) {
    printUnknown("central", centre, left, centre, right);
    return 2;
  }
  const std::optional<uint32_t> r = index.find(right);
  if (!r) {
    printUnknown("right context", right, left, centre, right);
    return 3;
  }
  // Must come before the phone table is indexed, as the marker is no valid position there.
  if (*c == PhoneIndex::kUnknownPhone) return 1;

  const Triphone& phone = names.phones[*c];
  const bool leftKnown = *l != PhoneIndex::kUnknownPhone;
  const bool rightKnown = *r != PhoneIndex::kUnknownPhone;
  // Without a joint context table, the first unit depends on the left neighbour alone, the middle
  // one on neither and the last on the right, so an unknown neighbour costs only its own side.
  if (phone.ctxStateCount == 0) {
    if (leftKnown) units[0] = entryOf(names, beginStatesOf(phone), *l);
    units[1] = zarn_am_model_index(names, phone.midState);
    if (rightKnown) units[2] = entryOf(names, endStatesOf(phone), *r);
    return 0;
  }
  if (phone.ctxStateCount > kMaxPhoneUnits || !leftKnown || !rightKnown) return 0;
  const uint64_t p = names.phoneCount;
  // The table holds one block of p by p entries per state, with the left phone choosing the row
  // and the right phone the column. For p = 40, state 1, left 2 and right 3, the entry is (1 * 40
  // + 2) * 40 + 3 = 1683.
  for (size_t i = 0; i < phone.ctxStateCount; ++i) units[i] = entryOf(names, ctxStatesOf(phone), (i * p + *l) * p + *r);
  return 0;
}

UnitNameIndex::UnitNameIndex(const Names& names) : index_(names.stateNameCount) {
  for (uint16_t state = 0; state < names.stateNameCount; ++state) {
    const std::string_view name = namesStateName(names, state);
    if (!index_.lookup(name)) index_.insert(name, state);
  }
}

std::optional<uint16_t> UnitNameIndex::find(std::string_view name) const {
  const uint64_t* state = index_.lookup(name);
  if (!state) return std::nullopt;
  return static_cast<uint16_t>(*state);
}

// A missing left or right name is silent and leaves its unit at kNoUnit. When the centre is
// missing, the side units already found stay filled in.
uint32_t zarn_am_ci_units(const Names& names, const UnitNameIndex& index, std::string_view left,
                          std::string_view centre, std::string_view right, PhoneUnits& units) {
  units.fill(kNoUnit);
  const std::string_view searched[] = {left, centre, right};
  bool centreFound = false;
  for (size_t i = 0; i < std::size(searched); ++i) {
    if (const std::optional<uint16_t> state = index.find(searched[i])) {
      units[i] = zarn_am_model_index(names, *state);
      centreFound = centreFound || i == 1;
    }
  }
  if (!centreFound) {
    printOut("Unable to find phone '%.*s'\n", printable(centre), centre.data());
    return 2;
  }
  return 0;
}

bool zarn_am_context_dependent(const Names& names) {
  return names.phoneCount > 0 && names.phones[0].ctxStateCount != 0;
}

uhash zarn_am_phone_symbols(const Names& names) {
  uhash symbols;
  for (size_t i = 0; i < names.phoneCount; ++i) {
    const std::string_view name = namesPhoneName(names, i);
    // The skipped phone's number stays unused; the phones after it keep their own index.
    if (name != kNotAPhone) symbols.insert(name, i);
  }
  forEachFamilySymbol(names.phoneCount, [&](const String& text, uint64_t number) { symbols.insert(text, number); });
  return symbols;
}

Vector<String> zarn_am_phone_symbol_list(const Names& names) {
  Vector<String> list;
  for (size_t i = 0; i < names.phoneCount; ++i) {
    const std::string_view name = namesPhoneName(names, i);
    // Epsilon is held back here and put in front after the sort, so it appears once and first even
    // if the set names it as a phone.
    if (name != kEpsilonText && name != kNotAPhone) list.emplace_back(name);
  }
  forEachFamilySymbol(0, [&](const String& text, uint64_t) { list.push_back(text); });
  // Byte order puts "#10" before "#2", so a position in this list is not the symbol's number in
  // zarn_am_phone_symbols.
  std::ranges::sort(
      list, [](const String& a, const String& b) { return std::string_view(a).compare(std::string_view(b)) < 0; });
  list.insert(list.begin(), String(kEpsilonText));
  return list;
}

void zarn_am_print_counts(const Names& names) {
  printOut("Number of phones: %u\n", names.phoneCount);
  printOut("Number of mapped phones: %u\n", names.tempCount);
  printOut("Number of subphone units: %u\n", names.stateNameCount);
  printOut("Number of tied subphone units: %u\n", names.extraStateCount);
  printOut("Number of actual models: %u\n", names.stateCount);
  printOut("Number of extra models: %u\n", names.extraOutputCount);
}

}  // namespace vrn
