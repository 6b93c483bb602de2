// Records as C source, for models that are compiled into a product.
//
// A record becomes a constant struct with the layout of the record itself, so the library can use it where it lies.
// Each of its arrays is defined separately, before whatever points to it. The text needs <stddef.h> and <stdint.h>.
#pragma once

#include "core/container/c_markup.h"
#include "core/container/c_text.h"
#include "core/container/object.h"
#include "core/stream/byte_stream.h"

namespace vrn {

// The state of one source file.
struct CntrSrcContext {
  FloatFormat floatFormat = FloatFormat::Decimal;
  const CntrSrcMarkup* markup = nullptr;
  std::string_view reserved;  // An identifier of the caller's, which generated ones avoid.
  // An address field is written as the address of the C object whose name it points to. A record may come from a file,
  // so only these pointers are followed.
  std::span<const char* const> objectNames;
  uint64_t nextIdentifier = 0;

  String newIdentifier() {
    String name;
    nextIdentifier = Cntr_SrcName(nextIdentifier, reserved, name);
    return name;
  }
};

// Whether a text can name something in C; with a message if it cannot.
Status checkIdentifier(const char* identifier);

// Defines a record under `name`. Nothing is written of one that cannot be expressed.
Status emitRecord(const CntrType& type, const void* record, const String& name, CntrSrcContext& context,
                  ByteStream& output);

// Writes a compiled-in model: each of `objects` as a struct, a table of those, `object` as an array of its packed
// bytes, and a CodeModel (code_model.h) whose name is `identifier` followed by _priv. The output stays open.
Status writeObjectSource(const CntrObj& object, const char* identifier, FloatFormat floatFormat,
                         std::span<const RcPtr<CntrObj>> objects, const CntrSrcMarkup* markup, ByteStream& output);

// The forms that leave the message in a holder. Cntr_ObjWriteC clears it first.
int Cntr_Emit(GS_Result* result, const CntrType& type, const void* record, const String& name, CntrSrcContext& context,
              ByteStream& output);
int Cntr_ObjWriteC(GS_Result* result, const CntrObj& object, const char* identifier, FloatFormat floatFormat,
                   std::span<const RcPtr<CntrObj>> objects, const CntrSrcMarkup* markup, ByteStream& output);

}  // namespace vrn
