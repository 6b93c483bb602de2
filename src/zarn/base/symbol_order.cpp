/*
 * Tells from the labels of a symbol table whether they are numbers, phones or words, and builds a
 * reordered copy in which the id of a number follows from its value. The scans run through
 * forEach, whose callback ends the walk by returning true. One limit of a million serves both the
 * classification and the copy, which keeps the block of numbers from growing without bound.
 */
#include "zarn/base/symbol_order.h"

#include <algorithm>
#include <cinttypes>
#include <string_view>

#include "core/base/format.h"

namespace vrn {
namespace {

constexpr uint64_t kLargestNumber = 1000000;

// Phone names of two sets, sorted by byte value.
constexpr std::string_view kPhones[] = {
    "&",   ".any", "3r", "9=",  "9_0", ">",   ">I",  "?",   "@",   "A",  "D",  "E",   "I",   "S",  "T",
    "U",   "Z",    "^",  "aI",  "aU",  "b",   "d",   "dZ",  "d_c", "eI", "f",  "g",   "g_c", "h",  "i",
    "ix",  "j",    "k",  "k_c", "k_h", "l",   "l=",  "l_0", "m",   "n",  "n=", "n_(", "ng",  "oU", "p",
    "p_c", "p_h",  "s",  "t",   "tS",  "t_(", "t_c", "t_h", "u",   "v",  "w",  "w_0", "z",
};
// Each name here is in kPhones too, so one such label raises both counts in zarn_symtab_kind.
// listed() searches by halves, so a new name must go in at its place by byte value, as "^" stands
// between "Z" and "aI" in kPhones.
constexpr std::string_view kCompoundPhones[] = {
    ".any", "3r", "9=",  "9_0", ">I",  "^",  "aI",  "aU",  "dZ", "d_c", "eI",  "g_c", "ix",  "k_c",
    "k_h",  "l=", "l_0", "n=",  "n_(", "oU", "p_c", "p_h", "tS", "t_(", "t_c", "t_h", "w_0",
};
static_assert(std::size(kPhones) == 58 && std::size(kCompoundPhones) == 27);

// Saturates far above any number that counts.
uint64_t valueOf(std::string_view digits) {
  // Capping after each digit keeps the next step well inside 64 bits however long the text is:
  // "5000000000" gives 4294967295. The empty text gives 0.
  uint64_t value = 0;
  for (const char digit : digits)
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(digit - '0'), UINT32_MAX);
  return value;
}

// Leading zeros are refused because zarn_symtab_normalise writes its numbers anew from their
// values: "007" would come back as "7" and lose its text.
bool isPlainNumber(std::string_view text) {
  return !text.empty() && zarn_is_number_text(text) && (text.size() == 1 || text[0] != '0');
}

template <size_t N>
bool listed(const std::string_view (&names)[N], std::string_view text) {
  return std::binary_search(std::begin(names), std::end(names), text);
}

}  // namespace

SymbolKind zarn_symtab_kind(const SymbolTable& table) {
  // Stays true when there are no ordinary labels, so a table of special labels alone is Numbers.
  bool allNumbers = true;
  uint64_t largest = 0;
  table.forEach([&](uint32_t, const char* text) {
    if (zarn_symtab_is_special(text)) return false;
    if (zarn_is_number_text(text)) largest = std::max(largest, valueOf(text));
    allNumbers = zarn_is_number_text(text) && largest <= kLargestNumber;
    return !allNumbers;
  });
  if (allNumbers) return SymbolKind::Numbers;

  int phones = 0;
  int compoundPhones = 0;
  int classes = 0;
  bool phoneLike = false;
  table.forEach([&](uint32_t, const char* text) {
    if (zarn_symtab_is_special(text)) return false;
    phones += listed(kPhones, text);
    compoundPhones += listed(kCompoundPhones, text);
    classes += text[0] == '~';
    // It takes 26 phones, 3 compound ones or 3 labels beginning with "~"; "aI", "dZ" and "tS"
    // together are enough.
    phoneLike = phones > 25 || compoundPhones > 2 || classes > 2;
    return phoneLike;
  });
  return phoneLike ? SymbolKind::Phones : SymbolKind::Words;
}

uint32_t zarn_symtab_max_number(const SymbolTable& table) {
  uint64_t largest = 0;
  table.forEach([&](uint32_t, const char* text) {
    if (!zarn_symtab_is_special(text) && zarn_is_number_text(text)) largest = std::max(largest, valueOf(text));
    return false;
  });
  return static_cast<uint32_t>(largest);
}

RcPtr<SymbolTable> zarn_symtab_normalise(const SymbolTable& table) {
  bool hasNumbers = false;
  uint64_t largest = 0;
  table.forEach([&](uint32_t, const char* text) {
    if (zarn_symtab_is_special(text) || !isPlainNumber(text)) return false;
    // Beside "12" the label "9" joins the numbers; alone it is copied as an ordinary label.
    hasNumbers = hasNumbers || std::string_view(text) != "9";
    largest = std::max(largest, valueOf(text));
    return false;
  });
  if (hasNumbers && largest > kLargestNumber) return nullptr;

  RcPtr<SymbolTable> copy = zarn_symtab_new(table.count());
  table.forEach([&](uint32_t, const char* text) {
    if (zarn_symtab_is_special(text)) copy->add(text);
    return false;
  });
  // Stands only for a table without numbers: the first id after the special labels.
  copy->setNumericBase(static_cast<uint32_t>(copy->count()));
  table.forEach([&](uint32_t, const char* text) {
    if (!zarn_symtab_is_special(text) && !(hasNumbers && isPlainNumber(text))) copy->add(text);
    return false;
  });
  if (!hasNumbers) return copy;
  copy->setNumericBase(static_cast<uint32_t>(copy->count()));
  char number[GS_SPFL];
  // No plain number was copied above, so each add here takes a new id and the block has no gaps.
  // From "cat", "3" and "7" the copy has "cat" at id 2, base 3 and "0" to "7" at ids 3 to 10.
  for (uint64_t value = 0; value <= largest; ++value) copy->add(GS_Spf(number, "%" PRIu64, value));
  return copy;
}

}  // namespace vrn
