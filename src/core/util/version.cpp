#include "core/util/version.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

namespace vrn {
namespace {

constexpr size_t npos = std::string_view::npos;
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

struct Version {
  std::array<int64_t, 3> numbers{};  // Each fits an int, so the bound of a range cannot overflow.
  std::optional<std::string_view> preRelease;
};

// Takes `length` characters, or all there are, off the front.
std::string_view take(std::string_view& text, size_t length) {
  const std::string_view taken = text.substr(0, length);
  text.remove_prefix(taken.size());
  return taken;
}

// Takes off all before the separator, and the separator.
std::string_view takeField(std::string_view& text, std::string_view separator) {
  const std::string_view field = take(text, text.find(separator));
  take(text, separator.size());
  return field;
}

void skipWhiteSpace(std::string_view& text) { take(text, text.find_first_not_of(kWhiteSpace)); }

// A decimal number as scanf reads it, held at the limits of 64 bits.
std::optional<int64_t> takeNumber(std::string_view& text) {
  skipWhiteSpace(text);
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) take(text, 1);
  const std::string_view digits = take(text, text.find_first_not_of("0123456789"));
  if (digits.empty()) return std::nullopt;
  int64_t magnitude = INT64_MAX;
  std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  return negative ? -magnitude : magnitude;
}

std::optional<Version> parse(std::string_view text) {
  Version version;
  if (const size_t dash = text.find('-'); dash != npos) {
    std::string_view rest = text.substr(dash + 1);
    version.preRelease = takeField(rest, "+");
  }
  for (size_t i = 0; i < version.numbers.size(); ++i) {
    if (i > 0 && take(text, 1) != ".") return std::nullopt;
    const auto number = takeNumber(text);
    if (!number || !std::in_range<int>(*number)) return std::nullopt;
    version.numbers[i] = *number;
  }
  return version;
}

Semver order(const auto& a, const auto& b) { return a == b ? Semver::Equal : a < b ? Semver::Older : Semver::Newer; }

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
    const bool moreInA = a.find('.') != npos;
    const bool moreInB = b.find('.') != npos;
    const std::string_view idA = takeField(a, ".");
    const std::string_view idB = takeField(b, ".");
    if (idA.empty() || idB.empty()) return order(idA.empty(), idB.empty());
    if (const Semver result = compareIdentifiers(idA, idB); result != Semver::Equal) return result;
    if (!moreInA || !moreInB) return order(moreInA, moreInB);
  }
}

Semver compare(const Version& a, const Version& b) {
  if (a.numbers != b.numbers) return order(a.numbers, b.numbers);
  if (a.preRelease && b.preRelease) return comparePreReleases(*a.preRelease, *b.preRelease);
  return order(!a.preRelease, !b.preRelease);
}

// A pre-release is above another only within the same release.
bool semverCompareAs(const Version& version, const Version& bound, Semver first, Semver second) {
  const Semver result = compare(version, bound);
  if (result != first && result != second) return false;
  return result != Semver::Newer || !version.preRelease || !bound.preRelease || version.numbers == bound.numbers;
}

bool semverSatisfiesRange(const Version& version, const Version& lowest, bool tilde) {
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
  Semver result = Semver::NotSatisfied;
  for (skipWhiteSpace(terms); !terms.empty(); skipWhiteSpace(terms)) {
    const std::string_view op = take(terms, terms.find_first_not_of("<=>~^"));
    skipWhiteSpace(terms);
    result = semverSatisfiesTerm(version, op, take(terms, terms.find_first_of(kWhiteSpace)));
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
    const Semver result = satisfiesAllTerms(version, takeField(requirement, kOr));
    if (result != Semver::NotSatisfied) return result;
  }
  return Semver::NotSatisfied;
}

}  // namespace vrn
