/*
 * Builds H phone by phone as loops on one start state and, for context-dependent name sets,
 * composes it with C. zarn_am_build_hc makes C first, because C's input labels are the list of
 * triphones that need loops, and H then writes those labels into the very table that C reads.
 * HmmBuilder hands each phone to zarn_hmm_add_phone and carries the state numbering from one to
 * the next, while PhoneLoop writes the arcs. Auxiliary symbols bypass the builder, since their
 * loops take no states.
 */
#include "zarn/networks/hmm.h"

#include <array>

#include "core/base/console.h"
#include "core/base/format.h"
#include "zarn/base/symbol_table.h"
#include "zarn/compose/compose.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/nano/nanotrans.h"
#include "zarn/networks/context.h"
#include "zarn/networks/label_lists.h"

namespace vrn {
namespace {

constexpr float kLoopWeight = 0.10986F;
constexpr int32_t kWeightBits = 8;
constexpr uint64_t kBetweenTableSize = 1024;

// Arcs take this as a C string, so the text behind kEpsilonText has to end in a null character.
const char* const kEps = kEpsilonText.data();

bool isAuxiliaryPhone(std::string_view phone) {
  return phone.starts_with('#') || phone.starts_with('*') || phone == ".";
}

// The phone list that H is built for.
Vector<String> phoneList(const Names& names, const zarn_trans* t, bool allSymbols) {
  // Without t the names decide; otherwise the list is either what t's arcs really read or its
  // whole input table, which may also hold symbols on no arc.
  if (!t) return zarn_am_phone_symbol_list(names);
  if (!allSymbols) return zarn_input_label_list(*t);
  Vector<String> list;
  zarn_input_symbols(*t)->forEach([&](uint32_t, const char* text) {
    if (!std::string_view(text).starts_with(kEpsilonLText)) list.emplace_back(text);
    return false;
  });
  return list;
}

// Keeps the phones' state ranges apart. A three-unit phone added first takes states 1 and 2, so
// next_ becomes 2 and the following phone starts at state 3. A phone with only a middle unit adds
// 0 and one without it answers -1; both leave next_ as it was.
class HmmBuilder {
 public:
  HmmBuilder(dynatrans& h, bool loopWeight, int32_t skips) : h_(h), loopWeight_(loopWeight), skips_(skips) {}

  void add(std::string_view label, const PhoneUnits& units) {
    // The entry tag of -1 means that graphs built here have no "εh" arcs.
    const int32_t added = zarn_hmm_add_phone(h_, next_, label, units, -1, loopWeight_, skips_);
    if (added >= 0) next_ += static_cast<uint32_t>(added);
  }

 private:
  dynatrans& h_;
  bool loopWeight_;
  int32_t skips_;
  // The highest state given out so far; 0 itself is the shared start state.
  uint32_t next_ = 0;
};

// False, with a message, when the phone names make a label ambiguous: C would then give one label to two triphones.
bool addTriphones(const Names& names, std::span<const String> labels, HmmBuilder& builder, dynatrans& h) {
  const PhoneIndex index(names);
  for (const String& label : labels) {
    if (label == kEpsilonText) continue;
    const KnownTriphoneSplit split = zarn_split_known_triphone(index, label);
    if (split.other) {
      // "%.*s" takes its precision as an int, and the parts are views that need not end in a null
      // character.
      const auto size = [](std::string_view text) { return static_cast<int>(text.size()); };
      const TriphoneParts& one = split.parts;
      const TriphoneParts& two = *split.other;
      printOut(
          "The phone names make the triphone label '%s' ambiguous: its left and centre phones are '%.*s' and "
          "'%.*s', or '%.*s' and '%.*s'\n",
          label.c_str(), size(one.left), one.left.data(), size(one.centre), one.centre.data(), size(two.left),
          two.left.data(), size(two.centre), two.centre.data());
      return false;
    }
    const TriphoneParts& parts = split.parts;
    // The centre phone decides, but the loop carries the whole label, because that is what C
    // reads.
    if (isAuxiliaryPhone(parts.centre)) {
      zarn_add_aux_loops(h, label);
      continue;
    }
    PhoneUnits units;
    // A triphone whose units are not found gets no loop and no message, so H never writes its
    // label and composing drops the paths of C that need it.
    if (zarn_am_triphone_units(names, index, parts.left, parts.centre, parts.right, units) == 0) {
      builder.add(label, units);
    }
  }
  return true;
}

void addPhones(const Names& names, std::span<const String> phones, HmmBuilder& builder, dynatrans& h) {
  const UnitNameIndex index(names);
  for (const String& phone : phones) {
    if (phone == kEpsilonText) continue;
    if (phone.starts_with('~') || isAuxiliaryPhone(phone)) {
      zarn_add_aux_loops(h, phone);
      continue;
    }
    PhoneUnits units;
    // Without context the neighbours are names made from the phone itself: "a" is looked up with
    // "a-L" and "a-R".
    const String left = phone + "-L";
    const String right = phone + "-R";
    if (zarn_am_ci_units(names, index, left, phone, right, units) == 0) builder.add(phone, units);
  }
}

}  // namespace

namespace {

// A move between two of the four emitting states of a five-unit phone.
struct UnitMove {
  uint32_t from;
  uint32_t to;
};
// Forward by one to three states, or back by one or two from the last two; in the order the stored graphs have them.
constexpr UnitMove kFiveUnitMoves[] = {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {2, 5},
                                       {3, 4}, {3, 2}, {3, 5}, {4, 5}, {4, 3}, {4, 2}};

// The loop of one phone from the start state through its new states base + 1, base + 2, ...: the first arc writes the
// label, and state k is entered by reading unit k - 1. Each add answers how many states it made.
class PhoneLoop {
 public:
  PhoneLoop(zarn_trans& h, uint32_t base, std::string_view label, const PhoneUnits& units)
      : h_(h), base_(base), label_(label), units_(units) {
    const std::span<const uint32_t> starts = zarn_start_states(h);
    start_ = starts.empty() ? 0 : starts.front();
    // Absent units keep an empty text. zarn_hmm_add_phone picks a shape only after testing the
    // units that the shape reads, so an empty text never reaches an arc.
    for (size_t i = 0; i < kMaxPhoneUnits; ++i) {
      if (has(i)) texts_[i] = format("%d", units[i]);
    }
  }

  bool has(size_t i) const { return units_[i] != kNoUnit; }

  int32_t addFiveUnits() {
    arc(start_, at(1), unit(0), label_.c_str());
    // The target state fixes the unit: {1, 3} reads units[2] on the way to base + 3, and the
    // backward move {4, 2} reads units[1] again.
    for (const UnitMove move : kFiveUnitMoves) arc(at(move.from), at(move.to), unit(move.to - 1), kEps);
    arc(at(5), at(6), kEps, kEps);
    // Stored graphs carry this weight on the return whatever the loop weight.
    arc(at(6), start_, kEps, kEps, kLoopWeight);
    return 6;
  }

  int32_t addThreeUnits(bool loopWeight, int32_t skips, int32_t entryTag) {
    const float w = loopWeight ? kLoopWeight : 0;
    arc(start_, at(1), unit(0), label_.c_str(), w);
    arc(at(1), at(2), unit(1), kEps, w);
    // Only the sign of skips matters. With units 7 8 9 the loop then also takes "8 9", "8" and "7
    // 8". The arc that leaves out the first unit must write the label itself, since it replaces
    // the arc that would have done so. These extra arcs cost 0 even with loopWeight.
    if (skips > 0) {
      arc(start_, at(2), unit(1), label_.c_str());
      arc(at(2), start_, kEps, kEps);
      arc(at(1), start_, unit(1), kEps);
    }
    if (entryTag < 0) {
      arc(at(2), start_, unit(2), kEps, w);
      return 2;
    }
    // An arc reads one label, so the tag after the last unit needs a third state of its own.
    arc(at(2), at(3), unit(2), kEps);
    arc(at(3), start_, format("%sh%d", kEps, entryTag).c_str(), kEps);
    return 3;
  }

  // The middle unit and the one unit beside it.
  int32_t addTwoUnits() {
    // With units 0 and 1 this is 1, and the loop reads 0 then 1; with units 1 and 2 it is 2, and
    // the loop reads 1 then 2.
    const size_t second = has(0) ? 1 : 2;
    arc(start_, at(1), unit(second - 1), label_.c_str());
    arc(at(1), start_, unit(second), kEps);
    return 1;
  }

  int32_t addMiddleUnit() {
    arc(start_, start_, unit(1), label_.c_str());
    return 0;
  }

 private:
  void arc(uint32_t from, uint32_t to, const char* input, const char* output, float weight = 0) {
    zarn_add_arc(h_, from, to, input, output, weight);
  }
  uint32_t at(uint32_t k) const { return base_ + k; }
  const char* unit(size_t i) const { return texts_[i].c_str(); }

  zarn_trans& h_;
  uint32_t base_;
  String label_;
  const PhoneUnits& units_;
  uint32_t start_ = 0;
  std::array<String, kMaxPhoneUnits> texts_;
};

}  // namespace

// The richest shape is tested first, because a five-unit phone also meets the three-unit
// condition. Loop weight, skips and entry tag reach the three-unit shape alone.
int32_t zarn_hmm_add_phone(zarn_trans& h, uint32_t base, std::string_view label, const PhoneUnits& units,
                           int32_t entryTag, bool loopWeight, int32_t skips) {
  PhoneLoop loop(h, base, label, units);
  if (!loop.has(1)) return -1;
  if (loop.has(0) && loop.has(2) && loop.has(3) && loop.has(4)) return loop.addFiveUnits();
  if (loop.has(0) && loop.has(2)) return loop.addThreeUnits(loopWeight, skips, entryTag);
  if (loop.has(0) || loop.has(2)) return loop.addTwoUnits();
  return loop.addMiddleUnit();
}

void zarn_add_aux_loops(zarn_trans& h, std::string_view symbol) {
  const String output(symbol);
  String input;
  if (symbol.starts_with('~')) {
    input = output;
  } else {
    // The size test guards symbol[1] for one-character symbols such as ".", which loops with the
    // input "ε.".
    input = String(kEpsilonText).append(symbol.size() > 1 && symbol[1] == '@' ? symbol.substr(1) : symbol);
  }
  // Copied first, so that the loop does not run over a list belonging to the transducer it is
  // adding arcs to.
  const Vector<uint32_t> starts(zarn_start_states(h).begin(), zarn_start_states(h).end());
  for (const uint32_t s : starts) zarn_add_arc(h, s, s, input.c_str(), output.c_str(), 0);
}

TransPtr zarn_am_build_hc(const Names& names, const zarn_trans* t, const void* /*unused*/, zarn_symtab* outputs,
                          bool hOnly, bool loopWeight, int32_t skips, bool allSymbols) {
  const Vector<String> phones = phoneList(names, t, allSymbols);
  const bool contextDependent = zarn_am_context_dependent(names);
  const bool withContext = contextDependent && !hOnly;

  // The triphone labels between H and C stay out of the caller's table, which a later build reads as phones.
  const RcPtr<zarn_symtab> between = withContext ? zarn_symtab_new(kBetweenTableSize) : nullptr;
  const RcPtr<dynatrans> h = zarn_dynatrans_new(nullptr, withContext ? between.get() : outputs);
  HmmBuilder builder(*h, loopWeight, skips);
  RcPtr<dynatrans> c;
  if (contextDependent) {
    if (withContext) {
      // C is null for an empty list, so a context-dependent build without phones gives null too.
      c = zarn_context_transducer(phones, between.get(), outputs);
      if (!c) return nullptr;
    }
    // With hOnly there is no C to supply triphones, so the entries of the phone list are
    // themselves split as triphone labels.
    if (!addTriphones(names, withContext ? zarn_input_label_list(*c) : phones, builder, *h)) return nullptr;
  } else {
    addPhones(names, phones, builder, *h);
  }
  h->addFinal(0);

  RcPtr<nanotrans> hNano;
  if (zarn_to_nano(hNano, *h, kWeightBits, nullptr, h->outputSymbols()) != kZarnOk) return nullptr;
  hNano->setHpacked(true);
  if (!withContext) return hNano;

  TransPtr composed;
  // H stands on the left: the triphones it writes are what C reads, which leaves units as inputs
  // and phones as outputs.
  if (zarn_compose(*hNano, *c, composed, 0) != kZarnOk || !composed) return nullptr;
  RcPtr<nanotrans> hc;
  if (zarn_to_nano(hc, *composed, kWeightBits, nullptr, c->outputSymbols()) != kZarnOk) return nullptr;
  return hc;
}

}  // namespace vrn
