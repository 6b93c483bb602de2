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

// A record unpacked from the front of the bytes; none when they do not unpack.
AnyRecordPtr unpacked(const CntrType& type, const std::string& bytes);

template <typename Record>
RecordPtr<Record> unpacked(const std::string& bytes) {
  return RecordPtr<Record>(static_cast<Record*>(unpacked(containerType<Record>(), bytes).release()));
}

}  // namespace vrn::test
