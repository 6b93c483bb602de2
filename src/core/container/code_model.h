// A task model that was saved as C source and compiled into the program.
#pragma once

#include "core/stream/byte_stream.h"

namespace vrn {

// These two have the layouts that Cntr_ObjWriteC generates.
struct CodeObject {
  const char* typeName;
  const void* record;
};

struct CodeModel {
  const CodeObject* objects;
  const uint8_t* bytes;  // A packed object, which refers to the others by their place in the table.
  size_t size;
};

// The model as a model stream: a module-version record with the address of the object table, and then the bytes.
RcPtr<ByteStream> streamFromCode(const CodeModel& model);

// The table at the address that a module-version record holds. Any file can claim an address, so this is null unless
// streamFromCode put that very one into a stream which still exists.
const CodeObject* codeObjectTable(uint64_t address);

}  // namespace vrn
