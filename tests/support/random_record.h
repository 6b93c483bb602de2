// Records of any described type, filled at random: well-formed as containers, and nonsense to an engine.
#pragma once

#include <random>
#include <string>

#include "core/container/record.h"

namespace vrn::test {

// Arrays have up to three elements, and floating-point values are finite.
AnyRecordPtr randomRecord(const CntrType& type, std::mt19937& random);

// The packed form; fails the test if there is none.
std::string packed(const CntrType& type, const void* record);

template <typename Record>
std::string packed(const Record& record) {
  return packed(containerType<Record>(), &record);
}

}  // namespace vrn::test
