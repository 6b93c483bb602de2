// A brute-force model of what a transducer means: every (input words, output words) pair up to a length, with the
// least cost of all the paths that give it, added up in double precision. It reads a transducer only through the
// generic operations, and shares none of the library's walks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "zarn/graph/dynatrans.h"

namespace vrn::test {

// Which side a listing keeps: both, or one of them read on both sides (the pair then holds it twice).
enum class PathSides { Both, InputOnly, OutputOnly };

struct PathOptions {
  size_t maxWords = 3;  // On either side.
  PathSides sides = PathSides::Both;
  bool finalOutputs = true;  // Whether a final output adds its words.
  bool finalWeights = true;
};

// Words are joined by one blank. "ε" on an arc, and the "ε" words of an output, are no words.
using PathList = std::map<std::pair<std::string, std::string>, double>;

PathList listPaths(const zarn_trans& t, PathOptions options = {});

// Least cost from each state to the end of a path, final weights included, in double precision; states that reach
// no end are not listed.
std::map<uint32_t, double> costsToEnd(const zarn_trans& t);

// The same pairs with costs within `tolerance`.
testing::AssertionResult samePaths(const PathList& expected, const PathList& actual, double tolerance = 1e-4);

// A seeded random transducer over small vocabularies: ε on either side, outputs of several words, final weights and
// outputs, and loops back through the start. Weights are quarters, which every text form keeps exactly.
struct RandomShape {
  uint32_t states = 6;
  uint32_t arcs = 12;
  bool multiWordOutputs = true;
  bool finalOutputs = true;
  bool extraStarts = false;  // A second start state, and one other than 0.
};
RcPtr<dynatrans> randomTransducer(uint32_t seed, RandomShape shape = {});

}  // namespace vrn::test
