// Writes a whole model as C source.
#include "core/container/c_array_stream.h"
#include "core/container/c_source.h"
#include "core/container/codec.h"
#include "core/container/wire.h"
#include "core/stream/composite_streams.h"
#include "core/util/text.h"

namespace vrn {
namespace {

bool isIdentifier(std::string_view text) {
  const auto isAllowed = [&](char c) { return isLetter(c) || isDigit(c) || c == '_'; };
  return !isDigit(text.front()) && std::ranges::all_of(text, isAllowed);
}

bool holdsAddresses(const CntrType& type) {
  return std::ranges::any_of(fieldsOf(type), [](const CntrField& field) {
    return field.kind == CNTR_ADDR64 || (field.elementType && holdsAddresses(*field.elementType));
  });
}

// The linker cannot put an address into an array of bytes.
bool checkFitsByteArray(GS_Result* result, const CntrType& type) {
  if (!holdsAddresses(type)) return true;
  GS_SpfResult(result, "%s holds addresses, which do not fit an array of bytes", type.name);
  return false;
}

bool writeObjectTable(GS_Result* result, std::span<const RcPtr<CntrObj>> objects, const String& tableName,
                      CntrSrcContext& context, ByteStream& output) {
  // The free text is there for the notes on the objects' arrays.
  if (!objects.empty() && !writeChecked(result, output, Cntr_SrcMarkupText(context.markup))) return false;

  String table = format("static const struct {\n const char *a;\n const void *b;\n} %s[] = {\n", tableName.c_str());
  for (const RcPtr<CntrObj>& object : objects) {
    const String name = context.newIdentifier();
    if (!requireRecord(result, *object)) return false;
    if (Cntr_Emit(result, *object->type(), object->data(), name, context, output) != kCntrOk) return false;
    appendFormat(table, " {\"%s\", &%s},\n", object->typeName(), name.c_str());
  }
  return writeChecked(result, output, table + "};\n\n");
}

bool writeByteArray(GS_Result* result, const CntrObj& object, const String& arrayName, ByteStream& output) {
  CArraySource source{};
  // The array closes its target, which a view keeps from reaching the output.
  const RcPtr<ByteStream> array = streamToCArray(streamFromOpenStream(&output, kStreamNoLimit),
                                                 CArrayType::UnsignedChar, arrayName.c_str(), &source);
  if (Cntr_ObjWrite(result, object, *array) != kCntrOk) return false;
  streamClose(*array);
  return checkStream(result, *array);
}

}  // namespace

bool Cntr_CheckIdentifier(GS_Result* result, const char* identifier) {
  if (!identifier) {
    GS_ResultSet(result, "C identifier must not be NULL");
  } else if (*identifier == '\0') {
    GS_ResultSet(result, "C identifier must not be empty");
  } else if (!isIdentifier(identifier)) {
    GS_SpfResult(result, "C identifier \"%s\" must match pattern [A-Za-z_][A-Za-z_0-9]+", identifier);
  } else {
    return true;
  }
  return false;
}

int Cntr_ObjWriteC(GS_Result* result, const CntrObj& object, const char* identifier, FloatFormat floatFormat,
                   std::span<const RcPtr<CntrObj>> objects, const CntrSrcMarkup* markup, ByteStream& output) {
  GS_ResultClear(result);
  size_t size = 0;
  if (!Cntr_CheckIdentifier(result, identifier) || Cntr_ObjPackedSize(result, object, size) != kCntrOk ||
      !checkFitsByteArray(result, *object.type())) {
    return kCntrFailed;
  }

  CntrSrcContext context{.floatFormat = floatFormat, .markup = markup, .reserved = identifier};
  const String tableName = context.newIdentifier();
  const String arrayName = context.newIdentifier();
  const String model = format(
      "static const struct {\n const void *a;\n const void *b;\n size_t c;\n} %s_priv = {\n &%s,\n %s,\n %zu\n};\n\n",
      identifier, tableName.c_str(), arrayName.c_str(), size);
  const bool isWritten = writeObjectTable(result, objects, tableName, context, output) &&
                         writeByteArray(result, object, arrayName, output) && writeChecked(result, output, model);
  return isWritten ? kCntrOk : kCntrFailed;
}

}  // namespace vrn
