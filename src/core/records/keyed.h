// Values under a key: what settings hold, and the entries of task-model files.
//
// The length of a key or text counts its terminator. core/container/keyed_values.h makes and reads these records.
#pragma once

#include "core/container/description.h"

namespace vrn {

template <typename Value>
struct Keyed {
  char* key;
  Value* values;
  uint32_t flags;
  uint32_t keyLength;
  uint32_t count;
};

#define VRN_KEYED_RECORD(Record, typeName) \
  VRN_RECORD(Record, typeName,             \
             VRN_ARRAY(key, keyLength),    \
             VRN_ARRAY(values, count),     \
             VRN_FIELD(flags),             \
             VRN_FIELD(keyLength),         \
             VRN_FIELD(count))

using KeyedString = Keyed<char>;
using KeyedObject = Keyed<uint8_t>;  // The packed bytes of an object.
using KeyedS16 = Keyed<int16_t>;
using KeyedS32 = Keyed<int32_t>;
using KeyedS64 = Keyed<int64_t>;
using KeyedFloat = Keyed<float>;
using KeyedDouble = Keyed<double>;

VRN_KEYED_RECORD(KeyedString, "keyed/string");
VRN_KEYED_RECORD(KeyedObject, "keyed/object");
VRN_KEYED_RECORD(KeyedS16, "keyed/s16");
VRN_KEYED_RECORD(KeyedS32, "keyed/s32");
VRN_KEYED_RECORD(KeyedS64, "keyed/s64");
VRN_KEYED_RECORD(KeyedFloat, "keyed/float");
VRN_KEYED_RECORD(KeyedDouble, "keyed/double");

#undef VRN_KEYED_RECORD

// The flags of the KeyedS64 that opens a compiled-in model, whose value is the address of its object table.
inline constexpr uint32_t kKeyedModuleVersion = 0xA0000000;

struct KeyedStream {
  uint32_t flags;
  char* key;
  uint8_t* data;  // Null when the reader took the bytes as a stream.
  uint32_t keyLength;
  uint32_t byteCount;
};
VRN_RECORD(KeyedStream, "keyed/stream",
           VRN_FIELD(flags),
           VRN_ARRAY(key, keyLength),
           VRN_STREAM(data, byteCount),
           VRN_FIELD(keyLength),
           VRN_FIELD(byteCount));

struct KeyedCodeStream {
  uint32_t flags;
  uint64_t address;
  char* key;
  uint8_t* data;
  uint32_t keyLength;
  uint32_t byteCount;
};
VRN_RECORD(KeyedCodeStream, "keyed/codestream",
           VRN_FIELD(flags),
           VRN_ADDRESS(address),
           VRN_ARRAY(key, keyLength),
           VRN_STREAM(data, byteCount),
           VRN_FIELD(keyLength),
           VRN_FIELD(byteCount));

struct KeyedStringArray {
  char* key;
  char* block;        // The strings, each with its terminator.
  uint32_t* offsets;  // Where each string starts in the block.
  uint32_t count;
  uint32_t flags;
  uint32_t keyLength;
  uint32_t blockLength;
};
VRN_RECORD(KeyedStringArray, "keyed/string/array",
           VRN_ARRAY(key, keyLength),
           VRN_ARRAY(block, blockLength),
           VRN_ARRAY(offsets, count),
           VRN_FIELD(count),
           VRN_FIELD(flags),
           VRN_FIELD(keyLength),
           VRN_FIELD(blockLength));

}  // namespace vrn
