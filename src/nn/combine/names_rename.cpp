/*
 * Gives phone labels that two searches share a new name in the second search and in its name set.
 * namesAppendSearch collects the phone labels of the first search; for each clash it appends a new
 * name to the second search's markup, and renamePhones does the same in the pool of the name set.
 * The pool size noted before the loop tells old names from new ones, so an entry is not renamed
 * twice.
 */
#include "nn/combine/names_rename.h"

#include <array>

#include "core/base/maps.h"
#include "nn/combine/messages.h"

namespace vrn {
namespace {

Set<String> phoneLabelsOf(const searchfC& search) {
  Set<String> labels;
  for (uint16_t label = search.wordCount; label < search.labelCount; ++label) labels.emplace(labelText(search, label));
  return labels;
}

// The suffix is added at least once, even to a name that is free. For "a" with the suffix "_2", a
// taken "a_2" leads to "a_2_2". An empty suffix ends the loop after one pass, as it could never
// change the name.
String uniqueName(std::string_view name, std::string_view suffix, const Set<String>& taken) {
  String unique(name);
  do {
    unique.append(suffix);
  } while (!suffix.empty() && taken.contains(unique));
  return unique;
}

// A temporary phoneme takes its phone along, or the combined set would merge that with the first model's.
void renamePhones(Names& names, std::string_view name, std::string_view suffix, const Set<String>& taken,
                  uint32_t oldPoolSize) {
  const auto rename = [&](size_t phone) {
    return namesRenameEntry(names, phone, uniqueName(namesPhoneName(names, phone), suffix, taken), oldPoolSize);
  };
  for (size_t phone = 0; phone < size_t{names.phoneCount} + names.tempCount; ++phone) {
    if (namesPhoneName(names, phone) == name && rename(phone) && phone >= names.phoneCount) {
      // Several temporary phonemes can share a phone. After the first, its offset is no longer
      // below oldPoolSize, so namesRenameEntry leaves it alone.
      rename(names.temps[phone - names.phoneCount].basePhone);
    }
  }
}

int fail(grammarError* error, int code, const char* reason) {
  grammarErrorSet(error, grammarFailure(GRM_E_SEARCH_MISMATCH, "%s", reason));
  combine_messages::namesNotRenamed(reason);
  return code;
}

}  // namespace

int namesAppendSearch(const searchfC* first, searchfC* second, Names* names, std::string_view suffix,
                      grammarError* error) {
  grammarErrorClear(error);
  if (!second || !names) return fail(error, kRenameBadModel, "NULL search or names object");
  if (suffix.empty()) return fail(error, kRenameNoSuffix, "appendStr is NULL or zero length");
  // The suffix has been checked by now, so an empty one fails even without a first search.
  if (!first) return kRenameOk;
  if (!searchfCIsValid(*first) || !searchfCIsValid(*second) || !namesIsValid(*names)) {
    return fail(error, kRenameBadModel, "Damaged search or names object");
  }

  const Set<String> taken = phoneLabelsOf(*first);
  const uint32_t oldPoolSize = names->phonePoolSize;
  for (uint16_t label = second->wordCount; label < second->labelCount; ++label) {
    // A copy, because the name is still needed for the name set after the markup has grown.
    const String name(labelText(*second, label));
    if (namesIsSpecialPhone(name) || !taken.contains(name)) continue;
    second->labelOffsets[label] = appendToPool(second->markup, second->markupSize, uniqueName(name, suffix, taken));
    renamePhones(*names, name, suffix, taken, oldPoolSize);
  }
  return kRenameOk;
}

String namesUniqueName(std::string_view name, std::string_view suffix, const searchfC& search) {
  return uniqueName(name, suffix, phoneLabelsOf(search));
}

bool namesIsSpecialPhone(std::string_view name) {
  constexpr std::array<std::string_view, 4> kSpecial{kSilencePhoneName, ".garbage", ".any", ".nota"};
  return std::ranges::find(kSpecial, name) != kSpecial.end();
}

bool namesRenameEntry(Names& names, size_t phone, std::string_view newName, uint32_t oldPoolSize) {
  uint32_t& offset =
      phone < names.phoneCount ? names.phones[phone].nameOffset : names.temps[phone - names.phoneCount].nameOffset;
  if (offset >= oldPoolSize || namesIsSpecialPhone(namesPhoneName(names, phone))) return false;
  offset = appendToPool(names.phonePool, names.phonePoolSize, newName);
  return true;
}

}  // namespace vrn
