// A stream that writes the bytes it is given to another stream, as the definition of a C array.
#pragma once

#include "core/stream/byte_stream.h"

namespace vrn {

enum class CArrayType : int32_t {
  UnsignedChar,
  Uint8,
  Uint64,  // Each word is made of eight bytes, the least significant first.
};

// What a write holds.
enum class CArraySource : int32_t {
  Bytes,
  ObjectName,  // The name of a C object, whose address becomes the next word. An array of bytes cannot hold one.
};

// `*source` starts as Bytes, is the caller's to change between writes, and must outlive them. Closing the stream ends
// the definition and closes the target.
RcPtr<ByteStream> streamToCArray(RcPtr<ByteStream> target, CArrayType type, const char* identifier,
                                 CArraySource* source);

}  // namespace vrn
