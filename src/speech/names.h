// Operations on the phoneme name set. A set comes from a file, so all of them stay inside its arrays whatever its
// indices and offsets say: a name that is not there reads as empty.
#pragma once

#include <optional>

#include "core/container/record.h"
#include "core/records/names.h"

namespace vrn {

inline constexpr std::string_view kSilencePhoneName = ".pau";

// Garbage, any and nota, in this order, are the last outputs of a search.
inline constexpr uint16_t kSpecialOutputCount = 3;

inline std::span<const Triphone> phonesOf(const Names& names) { return arrayOf(names.phones, names.phoneCount); }
inline std::span<const TempPhoneme> tempsOf(const Names& names) { return arrayOf(names.temps, names.tempCount); }
inline std::span<const uint16_t> beginStatesOf(const Triphone& phone) {
  return arrayOf(phone.beginStates, phone.nBegin);
}
inline std::span<const uint16_t> endStatesOf(const Triphone& phone) { return arrayOf(phone.endStates, phone.nEnd); }
inline std::span<const uint16_t> ctxStatesOf(const Triphone& phone) { return arrayOf(phone.ctxStates, phone.ctxCount); }

// Whether every name lies terminated in its pool, and every temporary phoneme and extra state has its base.
// The state lists of the phones are not judged, as they may hold missing and context-free states.
bool namesIsValid(const Names& names);

// ---- Names. An index from phoneCount on is a temporary phoneme.

std::string_view namesPhoneName(const Names& names, size_t phone);
std::string_view namesStateName(const Names& names, size_t state);

// The first that has the name. Phones come before temporary phonemes.
std::optional<uint16_t> namesFindPhone(const Names& names, std::string_view name);
std::optional<uint16_t> namesFindState(const Names& names, std::string_view name);

// The phone of the same name in another net's set; that set's silence phone if it has none.
uint16_t namesMapPhone(std::span<const Names* const> sets, size_t fromNet, uint16_t phone, size_t toNet);

// Appends a text, which lies elsewhere, and its terminator to a pool of names. Returns its offset.
uint32_t appendToPool(char*& pool, uint32_t& size, std::string_view text);

// Gives a phone a new name, which must not lie in the set's own pool. The old one stays there.
void namesSetPhoneName(Names& names, uint16_t phone, std::string_view name);

// The name of a copy of a state or phone: the original's, without any such ending, then ":NEW" and the copy's index.
String namesNameOfCopy(std::string_view original, size_t index);

// ---- States.

// The regular state of which `state` is a copy, if it is an extra state.
std::optional<uint16_t> namesBaseOfExtraState(const Names& names, size_t state);

// 0 for a phone without states.
int namesPhoneStateCount(const Names& names, const Triphone& phone);

enum class IdentifyCode : uint8_t {
  Ok = 0,  // Found or not.
  BadPosition = 251,
  Ambiguous = 252,
  PhoneWithoutStates = 253,
  PhoneWithPartsAndTable = 254,
  MissingArgument = 255,
};

struct StateIdentity {
  IdentifyCode code = IdentifyCode::Ok;
  bool found = false;
  std::string_view phoneName;
  int position = 0;    // Within the phone, ...
  int stateCount = 0;  // ... of this many.
};

// Finds the phone that a named state belongs to.
StateIdentity identifyState(const Names* names, const char* stateName);

// Sets the mark of an output and of those it stands for: the base of an extra state, or every context of a
// context-free state. Outputs beyond the marks are passed over.
void namesMarkOutput(uint16_t output, const Names& names, std::span<uint8_t> marks);

// Replaces each three-state context table that depends on one neighbour at a time by begin, middle and end parts.
// Returns how many it replaced.
int namesFactorTriphones(Names& names);

// ---- Checksums, by which a search knows its name set. Phone names are not part of them.

uint32_t namesCrc(const Names& names);

// The same without the temporary phonemes that lack a duration.
uint32_t namesCrcUsed(const Names& names);

// ---- Copies and conversions. Null gives null.

RecordPtr<Names> namesClone(const Names* names);
RecordPtr<Names2> names2Clone(const Names2* names);
RecordPtr<Names> namesConvert1to3(const Names1* names);
RecordPtr<Names> namesConvert2to3(const Names2* names);

// Null, with a message on standard output, if a phone has a context table.
RecordPtr<Names2> namesConvert3to2(const Names* names);

inline void namesDestroy(RecordPtr<Names>) {}
inline void names2Destroy(RecordPtr<Names2>) {}

// ---- New sets. Null if a count would not fit its field.

// A set of one-state phones for the phonology tools: the phones of the rule sets in their order, the silence phone,
// and every other token of the pronunciations. "." is a temporary phoneme unless the rules have it as a phone.
RecordPtr<Names> namesFromPronunciations(std::span<const std::string_view> rulePhones,
                                         std::span<const std::string_view> pronunciations);

// The set of two models whose nets are joined: the states of the first, those of the second under new names, and the
// three special ones. Its phones have names and durations but no states. Without a first set, a copy of the second.
// Null if a set is damaged; or, with a message on standard output, if a temporary phoneme would lose its phone.
RecordPtr<Names> combinedNames(const Names* first, const Names* second);

}  // namespace vrn
