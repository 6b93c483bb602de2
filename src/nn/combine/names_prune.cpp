/*
 * Rebuilds a name set with fewer states and phones and renumbers whatever refers to them.
 * pruneNames checks the set, picks a silence state and widens the usage bytes to what the marked
 * states depend on. Pruning turns those bytes into two maps from old to new numbers and copies
 * states, phones and temporary phonemes through them into a new record. Marking must be finished
 * before the maps are built, since they do not follow later changes.
 */
#include "nn/combine/names_prune.h"
#include "nn/combine/messages.h"

namespace vrn {
namespace {

// The predicate is also given the kNoState entries of the lists, so it has to turn them down
// itself.
bool hasState(const Triphone& phone, auto isWanted) {
  const std::array lists{std::span(&phone.midState, 1), beginStatesOf(phone), endStatesOf(phone), ctxStatesOf(phone)};
  return std::ranges::any_of(lists,
                             [&](std::span<const uint16_t> list) { return std::ranges::any_of(list, isWanted); });
}

bool hasTable(const Triphone& phone) { return phone.ctxStateCount != 0 || phone.ctxCount != 0; }

bool isSound(const Names& names) {
  // A table has an entry for each part, left phone and right phone: 3 parts and 40 phones need 3 *
  // 40 * 40 = 4800. contextTable reads it without bounds checks, so a shorter one must be refused
  // here.
  const auto hasWholeTable = [&](const Triphone& phone) {
    return phone.ctxCount == 0 ||
           ctxStatesOf(phone).size() >= uint64_t{phone.ctxStateCount} * names.phoneCount * names.phoneCount;
  };
  // The second sum bounds the new temporary phonemes: copyTemps makes one of each dropped phone,
  // so their number can grow towards phoneCount + tempCount.
  return namesIsValid(names) && names.stateCount + names.extraStateCount <= names.stateNameCount &&
         names.phoneCount + names.tempCount <= UINT16_MAX && std::ranges::all_of(phonesOf(names), hasWholeTable);
}

// A set whose context lists end in context-free states cannot lose a phone that has a table.
bool dropsTableOfTriphoneSet(const Names& names, const NamesUsage& usage) {
  // Context lists are indexed by phone, so a longer one holds its context-free state at index
  // phoneCount.
  const auto hasContextFree = [&](const Triphone& p) { return std::max(p.nBegin, p.nEnd) > names.phoneCount; };
  if (std::ranges::none_of(phonesOf(names), hasContextFree)) return false;
  for (size_t phone = 0; phone < names.phoneCount; ++phone) {
    if (!usage.phones[phone] && hasTable(names.phones[phone])) return true;
  }
  return false;
}

// kNoState if there is none.
uint16_t findSilenceState(const Names& names) {
  if (names.silencePhone >= names.phoneCount) return kNoState;
  const Triphone& phone = names.phones[names.silencePhone];
  // The first kind of list that the phone has decides; the others are not tried if that one holds
  // nothing but kNoState.
  const std::span states = phone.ctxStateCount != 0     ? ctxStatesOf(phone)
                           : phone.midState != kNoState ? std::span(&phone.midState, 1)
                           : phone.nBegin != 0          ? beginStatesOf(phone)
                                                        : endStatesOf(phone);
  const auto first = std::ranges::find_if(states, [](uint16_t state) { return state != kNoState; });
  return first != states.end() ? *first : kNoState;
}

// The state names are the regular states, the extra ones, the special ones, and then any context-free ones.
size_t firstSpecial(const Names& names) { return names.stateCount + names.extraStateCount; }
size_t endOfSpecials(const Names& names) {
  return std::min<size_t>(firstSpecial(names) + names.extraOutputCount, names.stateNameCount);
}

// The order matters: bases of used extra states are marked before the phone loop, or a base could
// be kept while the phone that owns it is dropped.
void markWhatUsedStatesNeed(const Names& names, NamesUsage& usage) {
  for (size_t state = firstSpecial(names); state < endOfSpecials(names); ++state) usage.states[state] = 1;
  for (size_t extra = 0; extra < names.extraStateCount; ++extra) {
    if (usage.states[names.stateCount + extra]) usage.states[names.extraStateBase[extra]] = 1;
  }

  const auto isUsed = [&](uint16_t state) { return state < usage.states.size() && usage.states[state]; };
  for (size_t index = 0; index < names.phoneCount; ++index) {
    const Triphone& phone = names.phones[index];
    if (!usage.phones[index] && !hasState(phone, isUsed)) continue;
    usage.phones[index] = 1;
    for (const std::span list : {beginStatesOf(phone), endStatesOf(phone)}) {
      // With 40 phones, entry 40 of a list of 41 is meant. Unless it is marked, contextList writes
      // kNoState in its place.
      const uint16_t contextFree = list.size() > names.phoneCount ? list[names.phoneCount] : kNoState;
      if (contextFree >= endOfSpecials(names) && contextFree < names.stateNameCount) usage.states[contextFree] = 1;
    }
  }
}

// New numbers for the things that are kept, in their old order.
class Renumbering {
 public:
  // The bytes 1, 0, 1, 1 give the numbers 0, kNoState, 1, 2 and the kept list 0, 2, 3;
  // keptBelow(2) is then 1. Keeping the old order also keeps the state names grouped as regular,
  // extra, special and context-free.
  explicit Renumbering(std::span<const uint8_t> isKept) : numbers_(isKept.size(), kNoState) {
    for (size_t old = 0; old < isKept.size(); ++old) {
      if (!isKept[old]) continue;
      numbers_[old] = static_cast<uint16_t>(kept_.size());
      kept_.push_back(static_cast<uint16_t>(old));
    }
  }

  // kNoState for what is dropped, or never was there.
  uint16_t operator()(size_t old) const { return old < numbers_.size() ? numbers_[old] : kNoState; }

  std::span<const uint16_t> kept() const { return kept_; }
  uint16_t keptBelow(size_t old) const {
    return static_cast<uint16_t>(std::ranges::lower_bound(kept_, old) - kept_.begin());
  }

 private:
  Vector<uint16_t> numbers_;
  Vector<uint16_t> kept_;
};

// The names of a set, gathered first so that each pool is written once.
class NamePool {
 public:
  uint32_t add(std::string_view name) {
    const auto offset = static_cast<uint32_t>(bytes_.size());
    bytes_.append(name).push_back('\0');
    return offset;
  }

  void storeIn(char*& pool, uint32_t& size) const { setArray(pool, size, bytes_); }

 private:
  String bytes_;
};

class Pruning {
 public:
  Pruning(const Names& old, const NamesUsage& usage) : old_(old), phones_(usage.phones), states_(usage.states) {}

  // Good for one call, as it gives away the record it fills. The silence phone is sure to have a
  // new number: pruneNames marks one of its states, and markWhatUsedStatesNeed then marks the
  // phone.
  RecordPtr<Names> run(uint16_t silenceState) {
    copyStates();
    const std::span phones = allocateArray(out_->phones, out_->phoneCount, phones_.kept().size());
    for (const uint16_t phone : phones_.kept()) copyPhone(phone, phones[phones_(phone)]);
    out_->silencePhone = phones_(old_.silencePhone);

    const Triphone& silence = phones[out_->silencePhone];
    // The silence state may have stood only in contexts of dropped phones, which leaves the new
    // table with nothing but kNoState. The first entry then takes the state, so the phone still
    // has one.
    if (silence.ctxCount != 0 && std::cmp_equal(std::ranges::count(ctxStatesOf(silence), kNoState), silence.ctxCount)) {
      silence.ctxStates[0] = states_(silenceState);
    }
    copyTemps();
    phonePool_.storeIn(out_->phonePool, out_->phonePoolSize);
    statePool_.storeIn(out_->statePool, out_->statePoolSize);
    return std::move(out_);
  }

 private:
  uint32_t addPhoneName(size_t oldPhone) { return phonePool_.add(namesPhoneName(old_, oldPhone)); }

  void copyStates() {
    const std::span offsets = allocateArray(out_->stateNameOffset, out_->stateNameCount, states_.kept().size());
    Vector<uint16_t> bases;
    for (const uint16_t state : states_.kept()) {
      offsets[states_(state)] = statePool_.add(namesStateName(old_, state));
      // Kept states come in ascending order, so the bases line up with the kept extra states. Each
      // base was marked too and has a new number.
      if (const std::optional<uint16_t> base = namesBaseOfExtraState(old_, state)) bases.push_back(states_(*base));
    }
    setArray(out_->extraStateBase, out_->extraStateCount, bases);
    out_->stateCount = states_.keptBelow(old_.stateCount);
    out_->extraOutputCount = old_.extraOutputCount;
  }

  // Of 4 phones with 0 and 3 kept, a list of 5 becomes its entries 0, 3 and 4, renumbered. A list
  // too short for a kept phone gets kNoState there, and an empty one stays empty.
  Vector<uint16_t> contextList(std::span<const uint16_t> old) const {
    Vector<uint16_t> list;
    if (old.empty()) return list;
    for (const uint16_t phone : phones_.kept()) list.push_back(phone < old.size() ? states_(old[phone]) : kNoState);
    if (old.size() > old_.phoneCount) list.push_back(states_(old[old_.phoneCount]));
    return list;
  }

  Vector<uint16_t> contextTable(const Triphone& phone) const {
    const size_t n = old_.phoneCount;
    Vector<uint16_t> table;
    for (size_t part = 0; phone.ctxCount != 0 && part < phone.ctxStateCount; ++part) {
      for (const uint16_t left : phones_.kept()) {
        for (const uint16_t right : phones_.kept()) {
          // With n = 3, part 1, left 2 and right 0 are found at (1 * 3 + 2) * 3 + 0 = 15.
          table.push_back(states_(phone.ctxStates[(part * n + left) * n + right]));
        }
      }
    }
    return table;
  }

  void copyPhone(uint16_t index, Triphone& to) {
    const Triphone& from = old_.phones[index];
    to = {.midState = states_(from.midState),
          .reserved = from.reserved,
          .minDur = from.minDur,
          .maxDur = from.maxDur,
          .nameOffset = addPhoneName(index),
          .ctxStateCount = from.ctxCount != 0 ? from.ctxStateCount : uint16_t{0}};
    setArray(to.beginStates, to.nBegin, contextList(beginStatesOf(from)));
    setArray(to.endStates, to.nEnd, contextList(endStatesOf(from)));
    setArray(to.ctxStates, to.ctxCount, contextTable(from));
  }

  void copyTemps() {
    Vector<TempPhoneme> temps;
    Vector<size_t> dropped;
    // Phones and temporary phonemes together keep their number: 40 and 5, cut to 30 phones, leave
    // 15 temporary ones. Those whose base is kept come first, with their durations.
    for (size_t phone = 0; phone < old_.phoneCount; ++phone) {
      if (phones_(phone) == kNoState) dropped.push_back(phone);
    }
    for (size_t index = 0; index < old_.tempCount; ++index) {
      const TempPhoneme& temp = old_.temps[index];
      if (const uint16_t base = phones_(temp.basePhone); base != kNoState) {
        temps.push_back({addPhoneName(old_.phoneCount + index), base, temp.minDur, temp.maxDur});
      } else {
        dropped.push_back(old_.phoneCount + index);
      }
    }
    for (const size_t phone : dropped) temps.push_back({.nameOffset = addPhoneName(phone)});
    setArray(out_->temps, out_->tempCount, temps);
  }

  const Names& old_;
  Renumbering phones_;
  Renumbering states_;
  RecordPtr<Names> out_ = newRecord<Names>();
  NamePool phonePool_;
  NamePool statePool_;
};

// Prints why, and gives `failure`.
Status fail(const char* message, Status failure) {
  combine_messages::namesNotPruned(message);
  return failure;
}

}  // namespace

StatusOr<RecordPtr<Names>> pruneNames(const Names& names, NamesUsage usage) {
  if (!isSound(names)) return fail("", {DataFlowRC::InvalidArgument, "The name set is damaged."});
  if (dropsTableOfTriphoneSet(names, usage)) {
    return fail("maxmodels not implemented with triphone names!\n",
                {DataFlowRC::InvalidArgument, "A triphone name set cannot lose states of its table."});
  }
  const uint16_t silenceState = findSilenceState(names);
  if (silenceState >= names.stateNameCount) {
    return fail("can't find any states with silence category\n",
                {DataFlowRC::InvalidArgument, "The name set has no silence state."});
  }

  // Marked before the rest is worked out, so that the silence phone and any base of this state are
  // kept as well.
  usage.states[silenceState] = 1;
  markWhatUsedStatesNeed(names, usage);
  return Pruning(names, usage).run(silenceState);
}

std::optional<uint16_t> namesPhoneOfState(const Names& names, uint16_t state) {
  for (uint16_t phone = 0; phone < phonesOf(names).size(); ++phone) {
    if (hasState(names.phones[phone], [&](uint16_t candidate) { return candidate == state; })) return phone;
  }
  return std::nullopt;
}

}  // namespace vrn
