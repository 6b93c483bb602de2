// Name sets of acoustic models as the network builders read them: context-free phones of up to three named units, and
// phones whose states come from a table over both neighbours.
#pragma once

#include <string>
#include <vector>

#include "speech/names.h"

namespace vrn::test {

struct UnitPhone {
  std::string name;
  bool left = true;   // Has a unit "name-L" before its own.
  bool right = true;  // Has a unit "name-R" after it.
};

// ".pau" with three units, then the phones, each with its unit "name" and those asked for; units are numbered in
// that order. Categories (name, phone index) have a duration range.
RecordPtr<Names> makeUnitNames(const std::vector<UnitPhone>& phones,
                               const std::vector<std::pair<std::string, uint16_t>>& categories = {});

// ".pau" then the phones, each with `states` states from a table over its left and right neighbour. The unit of state
// s of phone c between l and r is triphoneUnit(P, states, c, l, r, s), P counting ".pau".
RecordPtr<Names> makeTriphoneNames(const std::vector<std::string>& phones, uint16_t states);
constexpr uint32_t triphoneUnit(uint32_t p, uint32_t states, uint32_t c, uint32_t l, uint32_t r, uint32_t s) {
  return ((c * states + s) * p + l) * p + r;
}

}  // namespace vrn::test
