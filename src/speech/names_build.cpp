// Name sets that are made rather than loaded: from pronunciations, and by combining two.

#include "core/base/maps.h"
#include "core/util/text.h"
#include "speech/messages.h"
#include "speech/names.h"

namespace vrn {
namespace {

// These two return false if the set is full.
bool addPhone(Names& names, std::string_view name, Triphone phone) {
  // The check comes before any change, so a full set is left as it was, without an orphaned name
  // in the pool.
  if (names.phoneCount == UINT16_MAX) return false;
  phone.nameOffset = appendToPool(names.phonePool, names.phonePoolSize, name);
  resizeArray(names.phones, names.phoneCount, names.phoneCount + 1).back() = phone;
  return true;
}

bool addTemp(Names& names, std::string_view name, TempPhoneme temp) {
  if (names.tempCount == UINT16_MAX) return false;
  temp.nameOffset = appendToPool(names.phonePool, names.phonePoolSize, name);
  resizeArray(names.temps, names.tempCount, names.tempCount + 1).back() = temp;
  return true;
}

// namesFindPhone gives the first holder of a name. If that lies at or beyond count, none of the
// first count phones has the name.
std::optional<uint16_t> findAmongFirst(size_t count, const Names& names, std::string_view name) {
  const std::optional<uint16_t> phone = namesFindPhone(names, name);
  return phone && *phone < count ? phone : std::nullopt;
}

std::optional<uint16_t> findRealPhone(const Names& names, std::string_view name) {
  return findAmongFirst(names.phoneCount, names, name);
}

// Takes the next token off a pronunciation; empty at its end. A bracket right behind a token opens the token's
// durations, which belong to it.
std::string_view takeToken(std::string_view& text) {
  constexpr std::string_view kDelimiters = " \t\n\r()[]|";
  takeWhile(text, kDelimiters);
  size_t end = text.find_first_of(kDelimiters);
  // In "a(5,9) b" the first delimiter is the bracket, so the search goes on to the closing one and
  // the token is "a(5,9". The next call skips the closing bracket along with the space.
  if (end != text.npos && (text[end] == '(' || text[end] == '[')) end = text.find_first_of(kDelimiters, end + 1);
  return takeFront(text, end);
}

// Two full ranges become the one that spans both: 3 to 8 and 5 to 12 give 3 to 12. A phone without
// durations takes those of the other, and one with just a single bound set is left alone.
void widenDurations(Triphone& phone, const Triphone& other) {
  if (phone.minDur != 0 && phone.maxDur != 0) {
    phone.minDur = std::min(phone.minDur, other.minDur);
    phone.maxDur = std::max(phone.maxDur, other.maxDur);
  } else if (phone.minDur == 0 && phone.maxDur == 0) {
    phone.minDur = other.minDur;
    phone.maxDur = other.maxDur;
  }
}

bool combinePhones(Names& out, const Names& first, const Names& second) {
  const auto append = [&](const Names& from, size_t index) {
    const Triphone& phone = from.phones[index];
    return addPhone(out, namesPhoneName(from, index), {.minDur = phone.minDur, .maxDur = phone.maxDur});
  };

  // The last phones of the first set, as many as it has extra outputs, are left out. combinedNames
  // has checked that this cannot go below zero.
  const size_t kept = first.phoneCount - first.extraOutputCount;
  // The result of append needs no check here: the output starts empty and the first set's own
  // count already fits.
  for (size_t phone = 0; phone < kept; ++phone) append(first, phone);
  for (size_t phone = 0; phone < second.phoneCount; ++phone) {
    // Only phones from the first set are candidates for merging. They keep their indices in the
    // output, and the second set's other phones follow in order.
    if (const std::optional<uint16_t> same = findAmongFirst(kept, out, namesPhoneName(second, phone))) {
      widenDurations(out.phones[*same], second.phones[phone]);
    } else if (!append(second, phone)) {
      return false;
    }
  }
  out.silencePhone = findRealPhone(out, kSilencePhoneName).value_or(0);
  return true;
}

enum class Side : bool { First, Second };

bool combineTemps(Names& out, const Names& from, Side side) {
  for (size_t index = 0; index < from.tempCount; ++index) {
    TempPhoneme temp = from.temps[index];
    if (temp.maxDur == 0) continue;

    // Names in a valid set are terminated.
    const std::string_view name = namesPhoneName(from, from.phoneCount + index);
    const std::string_view baseName = namesPhoneName(from, temp.basePhone);
    // Phone indices differ between the input and the output, so the base is found again by name.
    // combinePhones must have filled the output's phones by then.
    const std::optional<uint16_t> base = findRealPhone(out, baseName);
    if (!base && side == Side::First) {
      speech_messages::mappedPhoneMissing(name);
    } else if (!base) {
      speech_messages::basePhoneMissing(name, baseName);
    }
    if (!base) return false;
    // A real phone takes precedence over a temporary phoneme of the second set with the same name.
    // The base is checked first, so a missing one fails even for an entry that would be dropped
    // here.
    if (side == Side::Second && findRealPhone(out, name)) continue;

    temp.basePhone = *base;
    if (!addTemp(out, name, temp)) return false;
  }
  return true;
}

bool combineStates(Names& out, const Names& first, const Names& second) {
  const size_t count = size_t{first.stateCount} + second.stateCount + kSpecialOutputCount;
  if (count > UINT16_MAX) return false;
  // With 100 and 80 states there are 183 names, but stateCount is 180: the special outputs have
  // names without being regular states.
  out.stateCount = static_cast<uint16_t>(count - kSpecialOutputCount);
  out.extraOutputCount = kSpecialOutputCount;

  const std::span offsets = allocateArray(out.stateNameOffset, out.stateNameCount, count);
  size_t next = 0;
  const auto append = [&](std::string_view name) {
    offsets[next++] = appendToPool(out.statePool, out.statePoolSize, name);
  };
  for (size_t state = 0; state < first.stateCount; ++state) append(namesStateName(first, state));
  // The suffix is the state's index in the joined set. After 100 states of the first set, the
  // second set's first one ends in ":NEW100".
  for (size_t state = 0; state < second.stateCount; ++state)
    append(namesNameOfCopy(namesStateName(second, state), next));
  // The special names are the last ones of the second set, in their order. combinedNames has made
  // sure that there are enough of them.
  for (size_t back = kSpecialOutputCount; back > 0; --back)
    append(namesStateName(second, second.stateNameCount - back));

  // The pool has room for the longest suffix on every name of the second set. The checksum covers the spare bytes.
  const size_t room =
      size_t{first.statePoolSize} + second.statePoolSize + second.stateNameCount * namesNameOfCopy("", count).size();
  if (room > UINT32_MAX) return false;
  // States can share one text in an input pool but get a text each here, so the names written may
  // exceed the estimate. The maximum keeps them from being cut.
  resizeArray(out.statePool, out.statePoolSize, std::max<size_t>(room, out.statePoolSize));
  return true;
}

}  // namespace

RecordPtr<Names> namesFromPronunciations(std::span<const std::string_view> rulePhones,
                                         std::span<const std::string_view> pronunciations) {
  RecordPtr<Names> names = newRecord<Names>();
  // The views refer to the caller's texts, not to the pool, so they stay good when the pool is
  // resized.
  Set<std::string_view> known;
  bool fits = true;
  const auto add = [&](std::string_view name) {
    known.insert(name);
    // The middle state is the count before the phone is added, which is the phone's own index:
    // phone 5 has state 5. Once an addition fails, fits stays false and no more phones are added.
    fits = fits && addPhone(*names, name, {.midState = names->phoneCount});
  };

  // Rule phones are added without a check for duplicates, so each keeps the index it has in the
  // rule sets' order.
  for (const std::string_view phone : rulePhones) add(phone);
  if (!known.contains(kSilencePhoneName)) add(kSilencePhoneName);
  if (!known.contains(".")) addTemp(*names, ".", {});
  for (std::string_view text : pronunciations) {
    for (std::string_view token = takeToken(text); !token.empty(); token = takeToken(text)) {
      if (!known.contains(token)) add(token);
    }
  }
  if (!fits) return nullptr;

  names->silencePhone = findRealPhone(*names, kSilencePhoneName).value_or(0);
  names->stateCount = names->phoneCount;
  // The state pool repeats the phone pool, so that each phone's name offset also serves as the
  // offset of its state's name.
  setArray(names->statePool, names->statePoolSize, arrayOf(names->phonePool, names->phonePoolSize));
  const std::span offsets = allocateArray(names->stateNameOffset, names->stateNameCount, names->phoneCount);
  std::ranges::transform(phonesOf(*names), offsets.begin(), &Triphone::nameOffset);
  return names;
}

RecordPtr<Names> combinedNames(const Names* first, const Names* second) {
  if (!second || !namesIsValid(*second)) return nullptr;
  if (!first) return namesClone(second);
  // These conditions protect later arithmetic: the subtraction of the extra outputs in
  // combinePhones and the indexing from the end of the state names in combineStates.
  if (!namesIsValid(*first) || first->extraOutputCount > first->phoneCount ||
      second->stateNameCount < kSpecialOutputCount) {
    return nullptr;
  }

  RecordPtr<Names> out = newRecord<Names>();
  // The order matters: temporary phonemes look up their bases among the combined phones, and those
  // of the first set come ahead of the second's. The first step that fails skips the rest, and the
  // partial set is discarded.
  const bool combined = combinePhones(*out, *first, *second) && combineTemps(*out, *first, Side::First) &&
                        combineTemps(*out, *second, Side::Second) && combineStates(*out, *first, *second);
  return combined ? std::move(out) : nullptr;
}

}  // namespace vrn
