/*
 * Resolves the names of a phoneme set, finds and compares its phones and states, edits its pools
 * and tables, and computes its checksums. A name is an offset into a character pool, and reads go
 * through phoneName and stateName, which give no value for a bad index or offset. The searches
 * compare that optional result, so an unreadable name does not match even an empty text, while the
 * public accessors turn it into one. Pools only grow here, so offsets handed out earlier keep
 * their meaning.
 */
#include "speech/names.h"

#include <algorithm>

#include "core/base/format.h"
#include "core/util/crc.h"

namespace vrn {
namespace {

// A text that fills all the remaining bytes has no terminator and is refused. With a size of 8 and
// an offset of 5, three bytes remain: a text of two is accepted, one of three is not.
std::optional<std::string_view> terminatedTextAt(const char* pool, uint32_t size, uint32_t offset) {
  if (!pool || offset >= size) return std::nullopt;
  const std::string_view text = textOf(pool + offset, size - offset);
  if (text.size() == size - offset) return std::nullopt;
  return text;
}

// Phones and temporary phonemes share one index range. With 40 phones, index 42 reads temps[2].
std::optional<std::string_view> phoneName(const Names& names, size_t index) {
  const std::span phones = phonesOf(names);
  const std::span temps = tempsOf(names);
  if (index >= phones.size() + temps.size()) return std::nullopt;
  const uint32_t offset = index < phones.size() ? phones[index].nameOffset : temps[index - phones.size()].nameOffset;
  return terminatedTextAt(names.phonePool, names.phonePoolSize, offset);
}

std::optional<std::string_view> stateName(const Names& names, size_t state) {
  const std::span offsets = arrayOf(names.stateNameOffset, names.stateNameCount);
  if (state >= offsets.size()) return std::nullopt;
  return terminatedTextAt(names.statePool, names.statePoolSize, offsets[state]);
}

// Counts parts, not list entries: a begin list with many contexts is still one state of the phone.
// A middle state without an entry among the state names counts as absent.
int partCount(const Names& names, const Triphone& phone) {
  return (phone.nBegin > 0) + (phone.midState < names.stateNameCount) + (phone.nEnd > 0);
}

// Looks for one state name in phone after phone.
class StateFinder {
 public:
  StateFinder(const Names& names, std::string_view wanted) : names_(names), wanted_(wanted) {}

  // The phone name in the result is a view into the set's pool, so it must not outlive the set or
  // a change to that pool.
  const StateIdentity& identity() const { return identity_; }

  // False when the search is over.
  bool visit(size_t index) {
    const Triphone& phone = names_.phones[index];
    const int count = namesPhoneStateCount(names_, phone);
    const bool hasTable = phone.ctxStateCount != 0 || phone.ctxCount != 0;
    // The layout is checked before the names are compared, so a malformed phone ends the search
    // even if an earlier phone matched.
    if (count == 0 && !hasTable) return fail(IdentifyCode::PhoneWithoutStates);
    if (hasTable && partCount(names_, phone) != 0) return fail(IdentifyCode::PhoneWithPartsAndTable);

    // A state that recurs within one list is one match, since find stops at the first entry.
    if (find(beginStatesOf(phone)) && !record(index, 0, count)) return false;
    // A match on the middle state ends the search at once, so later phones are not examined. If an
    // earlier match exists, record still turns the result into Ambiguous.
    if (matches(phone.midState)) {
      record(index, phone.nBegin > 0 ? 1 : 0, count);
      return false;
    }
    if (find(endStatesOf(phone)) && !record(index, count - 1, count)) return false;

    const std::optional<size_t> entry = find(ctxStatesOf(phone));
    if (!entry) return true;
    // The table holds all contexts of the first state, then those of the second, and so on. With 3
    // states and 48 entries, entry 20 gives 3 * 20 / 48 = 1. The product is formed in 64 bits so
    // that it cannot overflow.
    const auto position = static_cast<int>(static_cast<uint64_t>(count) * *entry / phone.ctxCount);
    // A table with entries but a state count of zero gets here with a count of 0, so no position
    // is in range and BadPosition results.
    return position < count ? record(index, position, count) : fail(IdentifyCode::BadPosition);
  }

 private:
  // A state index without a readable name yields no value and so never equals the wanted text.
  // Missing states in the lists are passed over this way.
  bool matches(uint16_t state) const { return stateName(names_, state) == wanted_; }

  std::optional<size_t> find(std::span<const uint16_t> states) const {
    const auto match = std::ranges::find_if(states, [&](uint16_t state) { return matches(state); });
    if (match == states.end()) return std::nullopt;
    return match - states.begin();
  }

  // A second match changes only the code: the fields still describe the first one. A caller must
  // therefore look at the code before it relies on found.
  bool record(size_t phone, int position, int count) {
    if (identity_.found) return fail(IdentifyCode::Ambiguous);
    identity_ = {.found = true, .phoneName = namesPhoneName(names_, phone), .position = position, .stateCount = count};
    return true;
  }

  bool fail(IdentifyCode code) {
    identity_.code = code;
    return false;
  }

  const Names& names_;
  std::string_view wanted_;
  StateIdentity identity_;
};

void markWithBase(uint16_t output, const Names& names, std::span<uint8_t> marks) {
  for (const uint16_t state : {output, namesBaseOfExtraState(names, output).value_or(kNoState)}) {
    if (!isMissingState(state) && state < marks.size()) marks[state] = 1;
  }
}

// The table is [state][left][right].
bool factorTable(Triphone& phone, size_t n) {
  // The caller passes the set's phone count as n. It is at least 1 because the phone itself
  // belongs to the set, and the reads of entry (0, 0) below depend on that.
  constexpr size_t kParts = 3;
  const std::span table = ctxStatesOf(phone);
  if (phone.ctxStateCount != kParts || table.size() < kParts * n * n) return false;

  // With n = 4, part 1, left 2 and right 3 give (1 * 4 + 2) * 4 + 3 = 27.
  const auto at = [&](size_t part, size_t left, size_t right) { return table[(part * n + left) * n + right]; };
  for (size_t left = 0; left < n; ++left) {
    for (size_t right = 0; right < n; ++right) {
      // The begin state may vary with the left neighbour only, the middle state with neither, and
      // the end state with the right one only. The whole table is checked before anything is
      // written, so a refused phone stays as it was.
      if (at(0, left, right) != at(0, left, 0) || at(1, left, right) != at(1, 0, 0) ||
          at(2, left, right) != at(2, 0, right)) {
        return false;
      }
    }
  }

  const std::span begin = allocateArray(phone.beginStates, phone.nBegin, n);
  const std::span end = allocateArray(phone.endStates, phone.nEnd, n);
  for (size_t neighbour = 0; neighbour < n; ++neighbour) {
    begin[neighbour] = at(0, neighbour, 0);
    end[neighbour] = at(2, 0, neighbour);
  }
  // The table is released last, because `at` still reads from it up to here. Clearing
  // ctxStateCount makes namesPhoneStateCount count the new parts instead.
  phone.midState = at(1, 0, 0);
  phone.ctxStateCount = 0;
  resizeArray(phone.ctxStates, phone.ctxCount, 0);
  return true;
}

// Feeds runs of 16-bit values to the engine's CRC.
class NamesChecksum {
 public:
  uint32_t value() const { return crc_; }

  void feed(std::span<const uint16_t> values) {
    for (const uint16_t value : values) crc_ = crcUpdate16(crc_, value, kCrcPolynomial);
  }

  void feed(std::initializer_list<uint16_t> values) { feed(std::span(values.begin(), values.size())); }

 private:
  uint32_t crc_ = 0;
};

// The predicate decides both which temporary phonemes are counted at the start and which are fed
// at the end. The order of the values is part of the result, so a change of order changes every
// checksum.
uint32_t checksum(const Names& names, bool (*counts)(const TempPhoneme&)) {
  NamesChecksum crc;
  crc.feed(
      {names.phoneCount, static_cast<uint16_t>(std::ranges::count_if(tempsOf(names), counts)), names.stateNameCount});
  for (const char byte : arrayOf(names.statePool, names.statePoolSize)) {
    // The byte 0xE9 is fed as 0xFFE9. Going through int8_t gives this also where plain char is
    // unsigned. The whole pool is fed, terminators and unused bytes included.
    crc.feed({static_cast<uint16_t>(static_cast<int8_t>(byte))});  // Stored checksums extend the sign.
  }
  for (const Triphone& phone : phonesOf(names)) {
    crc.feed({phone.midState, phone.minDur, phone.maxDur});
    crc.feed(beginStatesOf(phone));
    crc.feed(endStatesOf(phone));
    crc.feed(ctxStatesOf(phone));
  }
  for (const TempPhoneme& temp : tempsOf(names)) {
    if (counts(temp)) crc.feed({temp.basePhone, temp.minDur, temp.maxDur});
  }
  return crc.value();
}

}  // namespace

bool namesIsValid(const Names& names) {
  for (size_t phone = 0; phone < size_t{names.phoneCount} + names.tempCount; ++phone) {
    if (!phoneName(names, phone)) return false;
  }
  for (size_t state = 0; state < names.stateNameCount; ++state) {
    if (!stateName(names, state)) return false;
  }
  const std::span bases = arrayOf(names.extraStateBase, names.extraStateCount);
  // Bases must be regular states, so an extra state never refers to another extra state. Likewise
  // a temporary phoneme must refer to a real phone, not to another temporary one. The size
  // comparison refuses a span shorter than its stated count.
  return bases.size() == names.extraStateCount && names.stateCount <= names.stateNameCount &&
         std::ranges::all_of(bases, [&](uint16_t base) { return base < names.stateCount; }) &&
         std::ranges::all_of(tempsOf(names),
                             [&](const TempPhoneme& temp) { return temp.basePhone < names.phoneCount; });
}

std::string_view namesPhoneName(const Names& names, size_t phone) { return phoneName(names, phone).value_or(""); }
std::string_view namesStateName(const Names& names, size_t state) { return stateName(names, state).value_or(""); }

std::optional<uint16_t> namesFindPhone(const Names& names, std::string_view name) {
  // The two counts can add up to more than 65535. Without the cap the 16-bit index would wrap to 0
  // and the loop would not end when no name matches.
  const size_t count = std::min<size_t>(names.phoneCount + names.tempCount, UINT16_MAX);
  for (uint16_t phone = 0; phone < count; ++phone) {
    if (phoneName(names, phone) == name) return phone;
  }
  return std::nullopt;
}

std::optional<uint16_t> namesFindState(const Names& names, std::string_view name) {
  for (uint16_t state = 0; state < names.stateNameCount; ++state) {
    if (stateName(names, state) == name) return state;
  }
  return std::nullopt;
}

uint16_t namesMapPhone(std::span<const Names* const> sets, size_t fromNet, uint16_t phone, size_t toNet) {
  if (fromNet == toNet) return phone;
  const Names& target = *sets[toNet];
  const std::optional<uint16_t> same = namesFindPhone(target, namesPhoneName(*sets[fromNet], phone));
  // A match among the target's temporary phonemes does not count as a phone and also gives the
  // silence phone.
  return same && *same < target.phoneCount ? *same : target.silencePhone;
}

// With a pool of 10 bytes, "abc" makes it 14 and the result is 10. Only the text is copied, so the
// terminator relies on the new bytes being zero. The pool is resized before the copy, which is why
// the text must not lie in it.
uint32_t appendToPool(char*& pool, uint32_t& size, std::string_view text) {
  const uint32_t offset = size;
  std::ranges::copy(text, resizeArray(pool, size, offset + text.size() + 1).begin() + offset);
  return offset;
}

void namesSetPhoneName(Names& names, uint16_t phone, std::string_view name) {
  // Only regular phones can be renamed; the index of a temporary phoneme is ignored.
  if (phone >= phonesOf(names).size()) return;
  names.phones[phone].nameOffset = appendToPool(names.phonePool, names.phonePoolSize, name);
}

String namesNameOfCopy(std::string_view original, size_t index) {
  // Cutting the old ending keeps copies of copies from piling up endings: "a:NEW3" with index 12
  // becomes "a:NEW12".
  String name(original.substr(0, original.find(":NEW")));
  appendFormat(name, ":NEW%zu", index);
  return name;
}

// Extra states are numbered right after the regular ones. With 100 regular and 5 extra states, 102
// reads bases[2], and both 99 and 105 give nothing.
std::optional<uint16_t> namesBaseOfExtraState(const Names& names, size_t state) {
  const std::span bases = arrayOf(names.extraStateBase, names.extraStateCount);
  if (state < names.stateCount || state - names.stateCount >= bases.size()) return std::nullopt;
  return bases[state - names.stateCount];
}

int namesPhoneStateCount(const Names& names, const Triphone& phone) {
  return phone.ctxStateCount != 0 ? phone.ctxStateCount : partCount(names, phone);
}

StateIdentity identifyState(const Names* names, const char* stateName) {
  if (!names || !stateName) return {.code = IdentifyCode::MissingArgument};
  StateFinder finder(*names, stateName);
  for (size_t phone = 0; phone < phonesOf(*names).size(); ++phone) {
    if (!finder.visit(phone)) break;
  }
  return finder.identity();
}

void namesMarkOutput(uint16_t output, const Names& names, std::span<uint8_t> marks) {
  // An existing mark means that the output has been dealt with, so its base or contexts are not
  // visited again.
  if (isMissingState(output) || (output < marks.size() && marks[output])) return;
  markWithBase(output, names, marks);
  // Regular, extra and special outputs stand for themselves and at most a base. Only the numbers
  // beyond them can be context-free states.
  if (output < names.stateCount + names.extraStateCount + names.extraOutputCount) return;

  for (const Triphone& phone : phonesOf(names)) {
    for (const std::span states : {beginStatesOf(phone), endStatesOf(phone)}) {
      // A context-free state sits right behind the entries for the neighbours. With 40 phones the
      // list needs at least 41 entries, and states[40] is compared.
      if (states.size() <= names.phoneCount || states[names.phoneCount] != output) continue;
      for (const uint16_t state : states) markWithBase(state, names, marks);
    }
  }
}

int namesFactorTriphones(Names& names) {
  int factored = 0;
  for (size_t phone = 0; phone < phonesOf(names).size(); ++phone) {
    factored += factorTable(names.phones[phone], names.phoneCount);
  }
  return factored;
}

uint32_t namesCrc(const Names& names) {
  return checksum(names, [](const TempPhoneme&) { return true; });
}

uint32_t namesCrcUsed(const Names& names) {
  return checksum(names, [](const TempPhoneme& temp) { return temp.minDur != 0 && temp.maxDur != 0; });
}

}  // namespace vrn
