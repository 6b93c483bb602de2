// Semantic versions: "major.minor.patch", then perhaps "-pre.release" and "+build".
//
// A requirement is one or more alternatives, separated by " || ", each of terms that must all hold. A term is a version
// behind one of < <= = >= > ^ ~, and a bare version is a caret range:
//
//   ^1.2.3 reaches up to 2.0.0, ^0.5.1 up to 0.6.0, and ^0.0.3 up to 0.0.4
//   ~M.m.p reaches up to (M+1).0.0
#pragma once

#include <string_view>

namespace vrn {

// The first three compare two versions, the last two test a requirement, and either can find a text malformed.
enum class Semver : int {
  Equal = 0,
  Older = 1,
  Newer = 2,
  BadVersion = 3,      // The first argument.
  BadRequirement = 4,  // The second.
  Satisfied = 5,
  NotSatisfied = 6,
};

// How `a` stands to `b`.
Semver semverCompare(std::string_view a, std::string_view b);

Semver semverSatisfies(std::string_view version, std::string_view requirement);

}  // namespace vrn
