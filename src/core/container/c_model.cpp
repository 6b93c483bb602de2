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
Status checkFitsByteArray(const CntrType& type) {
  if (!holdsAddresses(type)) return {};
  return recordFailure(format("%s holds addresses, which do not fit an array of bytes", type.name));
}

Status writeObjectTable(std::span<const RcPtr<CntrObj>> objects, const String& tableName, CntrSrcContext& context,
                        ByteStream& output) {
  // The free text is there for the notes on the objects' arrays.
  if (!objects.empty()) VRN_TRY(writeChecked(output, Cntr_SrcMarkupText(context.markup)));

  String table = format("static const struct {\n const char *a;\n const void *b;\n} %s[] = {\n", tableName.c_str());
  for (const RcPtr<CntrObj>& object : objects) {
    const String name = context.newIdentifier();
    VRN_TRY(requireRecord(*object));
    VRN_TRY(emitRecord(*object->type(), object->data(), name, context, output));
    appendFormat(table, " {\"%s\", &%s},\n", object->typeName(), name.c_str());
  }
  return writeChecked(output, table + "};\n\n");
}

Status writeByteArray(const CntrObj& object, const String& arrayName, ByteStream& output) {
  CArraySource source{};
  // The array closes its target, which a view keeps from reaching the output.
  const RcPtr<ByteStream> array = streamToCArray(streamFromOpenStream(&output, kStreamNoLimit),
                                                 CArrayType::UnsignedChar, arrayName.c_str(), &source);
  VRN_TRY(writeObject(object, *array));
  streamClose(*array);
  return streamStatus(*array);
}

}  // namespace

Status checkIdentifier(const char* identifier) {
  if (!identifier) return recordFailure("C identifier must not be NULL");
  if (*identifier == '\0') return recordFailure("C identifier must not be empty");
  if (!isIdentifier(identifier)) {
    return recordFailure(format("C identifier \"%s\" must match pattern [A-Za-z_][A-Za-z_0-9]+", identifier));
  }
  return {};
}

Status writeObjectSource(const CntrObj& object, const char* identifier, FloatFormat floatFormat,
                         std::span<const RcPtr<CntrObj>> objects, const CntrSrcMarkup* markup, ByteStream& output) {
  VRN_TRY(checkIdentifier(identifier));
  StatusOr<size_t> size = objectPackedSize(object);
  if (!size.ok()) return size.takeStatus();
  VRN_TRY(checkFitsByteArray(*object.type()));

  CntrSrcContext context{.floatFormat = floatFormat, .markup = markup, .reserved = identifier};
  const String tableName = context.newIdentifier();
  const String arrayName = context.newIdentifier();
  const String model = format(
      "static const struct {\n const void *a;\n const void *b;\n size_t c;\n} %s_priv = {\n &%s,\n %s,\n %zu\n};\n\n",
      identifier, tableName.c_str(), arrayName.c_str(), *size);
  VRN_TRY(writeObjectTable(objects, tableName, context, output));
  VRN_TRY(writeByteArray(object, arrayName, output));
  return writeChecked(output, model);
}

int Cntr_ObjWriteC(GS_Result* result, const CntrObj& object, const char* identifier, FloatFormat floatFormat,
                   std::span<const RcPtr<CntrObj>> objects, const CntrSrcMarkup* markup, ByteStream& output) {
  GS_ResultClear(result);
  return cntrCode(result, writeObjectSource(object, identifier, floatFormat, objects, markup, output));
}

}  // namespace vrn
