/*
 * Parses versions into three numbers and an optional pre-release, and orders them or tests them
 * against a requirement. A requirement is split into alternatives, those into terms, and each term
 * into an operator and a bound. The answer of a term travels back up as a Semver: the first
 * failing term settles its alternative, and the first alternative that holds or is malformed
 * settles the whole. Everything works on views into the caller's texts.
 */
#include "core/util/version.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/util/text.h"

namespace vrn {
namespace {

constexpr size_t npos = std::string_view::npos;

struct Version {
  std::array<int64_t, 3> numbers{};  // Each fits an int, so the bound of a range cannot overflow.
  std::optional<std::string_view> preRelease;
};

// A decimal number as scanf reads it, held at the limits of 64 bits.
std::optional<int64_t> takeNumber(std::string_view& text) {
  takeWhile(text, kWhiteSpace);
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) takeFront(text, 1);
  const std::string_view digits = takeWhile(text, "0123456789");
  if (digits.empty()) return std::nullopt;
  int64_t magnitude = INT64_MAX;
  // When the digits exceed 64 bits, from_chars leaves magnitude untouched, so it stays at
  // INT64_MAX; negating that cannot overflow either.
  std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  return negative ? -magnitude : magnitude;
}

std::optional<Version> parse(std::string_view text) {
  Version version;
  // The build part is cut off here, so it plays no role in comparing: "1.2.3-rc.1+b7" keeps
  // "rc.1".
  if (const size_t dash = text.find('-'); dash != npos) {
    std::string_view rest = text.substr(dash + 1);
    version.preRelease = takeField(rest, "+");
  }
  for (size_t i = 0; i < version.numbers.size(); ++i) {
    // At the end of the text takeFront gives an empty view, so "1.2" fails here as well.
    if (i > 0 && takeFront(text, 1) != ".") return std::nullopt;
    const auto number = takeNumber(text);
    if (!number || !std::in_range<int>(*number)) return std::nullopt;
    version.numbers[i] = *number;
  }
  return version;
}

// Arrays compare number by number from the front, and false ranks below true.
Semver order(const auto& a, const auto& b) { return a == b ? Semver::Equal : a < b ? Semver::Older : Semver::Newer; }

// Two numbers compare by value, so 10 is newer than 9. A number ranks below a word, and two words
// compare byte by byte.
Semver compareIdentifiers(std::string_view a, std::string_view b) {
  std::string_view restOfA = a;
  std::string_view restOfB = b;
  const auto numberA = takeNumber(restOfA);
  const auto numberB = takeNumber(restOfB);
  if (numberA && numberB) return order(*numberA, *numberB);
  if (numberA || numberB) return numberA ? Semver::Older : Semver::Newer;
  return order(a, b);
}

Semver comparePreReleases(std::string_view a, std::string_view b) {
  for (;;) {
    // Noted before takeField, which removes the dot.
    const bool moreInA = a.find('.') != npos;
    const bool moreInB = b.find('.') != npos;
    const std::string_view idA = takeField(a, ".");
    const std::string_view idB = takeField(b, ".");
    if (idA.empty() || idB.empty()) return order(idA.empty(), idB.empty());
    if (const Semver result = compareIdentifiers(idA, idB); result != Semver::Equal) return result;
    // All identifiers so far are equal, so the longer list is newer: "rc" is older than "rc.1".
    if (!moreInA || !moreInB) return order(moreInA, moreInB);
  }
}

Semver compare(const Version& a, const Version& b) {
  if (a.numbers != b.numbers) return order(a.numbers, b.numbers);
  if (a.preRelease && b.preRelease) return comparePreReleases(*a.preRelease, *b.preRelease);
  // Having no pre-release ranks higher, hence the negations: 1.0.0 is newer than 1.0.0-rc.
  return order(!a.preRelease, !b.preRelease);
}

// A pre-release is above another only within the same release.
bool semverCompareAs(const Version& version, const Version& bound, Semver first, Semver second) {
  const Semver result = compare(version, bound);
  if (result != first && result != second) return false;
  // Against >=1.0.0-alpha, 1.0.0-beta passes but 2.0.0-beta does not.
  return result != Semver::Newer || !version.preRelease || !bound.preRelease || version.numbers == bound.numbers;
}

bool semverSatisfiesRange(const Version& version, const Version& lowest, bool tilde) {
  // The index of the number that the upper limit raises; those after it stay 0. For ^0.5.1 it is
  // 1, giving 0.6.0. It stops at the last number, so ^0.0.0 reaches up to 0.0.1.
  size_t raised = 0;
  while (!tilde && raised + 1 < lowest.numbers.size() && lowest.numbers[raised] == 0) ++raised;
  Version limit;
  limit.numbers[raised] = lowest.numbers[raised] + 1;
  return semverCompareAs(version, lowest, Semver::Newer, Semver::Equal) && compare(version, limit) == Semver::Older;
}

struct Operator {
  std::string_view text;
  Semver first;
  Semver second;
};

// Each operator names the two results it accepts; one that accepts a single result names it twice.
constexpr Operator kComparisons[] = {
    {"=", Semver::Equal, Semver::Equal},   //
    {"<", Semver::Older, Semver::Older},   //
    {">", Semver::Newer, Semver::Newer},   //
    {"<=", Semver::Older, Semver::Equal},  //
    {">=", Semver::Newer, Semver::Equal},
};

Semver semverSatisfiesTerm(std::string_view versionText, std::string_view op, std::string_view boundText) {
  const auto* comparison = std::ranges::find(kComparisons, op, &Operator::text);
  const bool isRange = op.empty() || op == "^" || op == "~";
  // Past this check, comparison points at a row unless the term is a range, and a range never
  // reads it.
  if (!isRange && comparison == std::end(kComparisons)) return Semver::BadRequirement;
  const auto version = parse(versionText);
  if (!version) return Semver::BadVersion;
  const auto bound = parse(boundText);
  if (!bound) return Semver::BadRequirement;
  const bool holds = isRange ? semverSatisfiesRange(*version, *bound, op == "~")
                             : semverCompareAs(*version, *bound, comparison->first, comparison->second);
  return holds ? Semver::Satisfied : Semver::NotSatisfied;
}

Semver satisfiesAllTerms(std::string_view version, std::string_view terms) {
  // Stands when there are no terms, so a blank alternative does not hold.
  Semver result = Semver::NotSatisfied;
  for (takeWhile(terms, kWhiteSpace); !terms.empty(); takeWhile(terms, kWhiteSpace)) {
    // Takes the whole run of operator characters, so "=>" arrives as one unknown operator and is
    // refused.
    const std::string_view op = takeWhile(terms, "<=>~^");
    takeWhile(terms, kWhiteSpace);
    result = semverSatisfiesTerm(version, op, takeFront(terms, terms.find_first_of(kWhiteSpace)));
    if (result != Semver::Satisfied) break;
  }
  return result;
}

}  // namespace

Semver semverCompare(std::string_view a, std::string_view b) {
  const auto first = parse(a);
  if (!first) return Semver::BadVersion;
  const auto second = parse(b);
  return second ? compare(*first, *second) : Semver::BadRequirement;
}

Semver semverSatisfies(std::string_view version, std::string_view requirement) {
  constexpr std::string_view kOr = " || ";
  if (requirement.find("||") != npos && requirement.find(kOr) == npos) return Semver::BadRequirement;
  while (!requirement.empty()) {
    const Semver result = satisfiesAllTerms(version, takeFront(requirement, requirement.find(kOr)));
    // Later alternatives are not looked at, so a malformed one goes unnoticed behind one that
    // holds.
    if (result != Semver::NotSatisfied) return result;
    takeFront(requirement, kOr.size());
  }
  return Semver::NotSatisfied;
}

}  // namespace vrn
