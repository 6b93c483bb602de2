// Writes one record as a C struct.
#include "core/container/c_source.h"
#include "core/container/views.h"
#include "core/container/wire.h"

namespace vrn {
namespace {

struct NumberStyle {
  const char* type;
  size_t perLine;
  bool isFloat = false;
};

constexpr NumberStyle styleOf(const CntrField& field) {
  switch (field.kind) {
    case CNTR_F32:
    case CNTR_F32_VAR:
      return {"float", 4, true};
    case CNTR_F64:
    case CNTR_F64_VAR:
      return {"double", 3, true};
    case CNTR_U16:
    case CNTR_U16_VAR:
      return {"uint16_t", 10};
    case CNTR_U32:
    case CNTR_U32_VAR:
      return {"uint32_t", 6};
    case CNTR_U64:
    case CNTR_U64_VAR:
    case CNTR_ADDR64:
      return {"uint64_t", 4};
    default:
      return {"uint8_t", 13};
  }
}

constexpr size_t kPointersPerLine = 5;

void breakLine(String& text, size_t item, size_t perLine) {
  if (item != 0 && item % perLine == 0) text += '\n';
}

// Members are named a, b, c and so on.
void Cntr_SrcStructMembers(const CntrType& type, String& text) {
  CntrSrcContext members;
  for (const CntrField& field : fieldsOf(type)) {
    if (field.kind == CNTR_STRUCT) {
      text += " const struct {\n";
      Cntr_SrcStructMembers(*field.elementType, text);
      text += " } ";
    } else if (field.kind == CNTR_STRUCT_VAR || isViewKind(field.kind)) {
      text += " const void *";
    } else {
      text.append(" const ").append(styleOf(field).type).append(isArrayKind(field.kind) ? " *" : " ");
    }
    text += members.newIdentifier();
    if (!holdsPointer(field) && field.count > 1) appendFormat(text, "[%i]", field.count);
    text += ";\n";
  }
}

// A struct's own text is built apart from the definitions that it refers to, which must come first.
class RecordEmitter {
 public:
  explicit RecordEmitter(CntrSrcContext& context) : context_(context) {}

  // Why the record could not be expressed.
  Status takeFailure() { return std::move(failure_); }

  const String& definitions() const { return definitions_; }

  bool defineRecord(const CntrType& type, const void* record, const String& name) {
    String text = openStruct(type, name);
    if (!addValues(type, record, text)) return false;
    definitions_.append(text).append("};\n\n");
    return true;
  }

 private:
  // One record whose values are being written.
  struct Scope {
    const CntrType& type;
    const void* record;
    Vector<String> arrayNames;  // By field; empty for an array that has not been defined.
  };

  static String openStruct(const CntrType& type, const String& declarator) {
    String text = "static const struct {\n";
    Cntr_SrcStructMembers(type, text);
    return text + "} " + declarator + " = {\n";
  }

  bool addValues(const CntrType& type, const void* record, String& text) {
    Scope scope{type, record, Vector<String>(type.fieldCount)};
    return std::ranges::all_of(fieldsOf(type), [&](const CntrField& field) { return addValue(scope, field, text); });
  }

  bool addValue(Scope& scope, const CntrField& field, String& text) {
    if (holdsPointer(field)) {
      String name;
      if (!(isViewKind(field.kind) ? defineView(scope, field, name) : defineArray(scope, field, name))) return false;
      text.append(" ").append(name.empty() ? "NULL" : name.c_str()).append(",\n");
      return true;
    }

    const uint8_t* elements = fieldStorage(field, scope.record);
    const bool isList = field.count > 1;
    if (field.kind == CNTR_STRUCT) {
      if (isList) text += " {\n";
      if (!Cntr_SrcStructValues(*field.elementType, elements, field.count, text)) return false;
      if (isList) text += " },\n";
      return true;
    }
    if (isList) text += " {";
    if (field.kind != CNTR_ADDR64) {
      addNumbers(field, elements, field.count, text);
    } else if (!addAddresses(scope.type, elements, field.count, text)) {
      return false;
    }
    text += isList ? "},\n" : "\n";
    return true;
  }

  bool Cntr_SrcStructValues(const CntrType& type, const uint8_t* records, size_t count, String& text) {
    for (size_t i = 0; i < count; ++i) {
      text += " {\n";
      if (!addValues(type, records + i * type.objectSize, text)) return false;
      text += " },";
    }
    return true;
  }

  void addNumbers(const CntrField& field, const uint8_t* number, size_t count, String& text) const {
    const NumberStyle style = styleOf(field);
    const size_t size = field.elementSize;
    for (size_t i = 0; i < count; ++i, number += size) {
      breakLine(text, i, style.perLine);
      if (style.isFloat) {
        const double value = size == sizeof(float) ? loadAs<float>(number) : loadAs<double>(number);
        appendFloatItem(text, value, size, context_.floatFormat);
      } else {
        appendHexItem(text, size == sizeof(uint64_t) ? loadAs<uint64_t>(number) : loadUnsigned(number, size), size);
      }
    }
  }

  bool addAddresses(const CntrType& type, const uint8_t* addresses, size_t count, String& text) const {
    for (size_t i = 0; i < count; ++i) {
      const auto name = std::ranges::find(context_.objectNames, loadAs<uint64_t>(addresses + i * sizeof(uint64_t)),
                                          [](const char* known) { return reinterpret_cast<uintptr_t>(known); });
      if (name == context_.objectNames.end()) {
        return fail(recordFailure(format("an address in %s names no C object", type.name)));
      }
      appendFormat(text, " (uint64_t)&%s,", *name);
    }
    return true;
  }

  // Defines an array the first time it is asked for. An empty one has no name.
  bool defineArray(Scope& scope, const CntrField& field, String& name) {
    String& known = scope.arrayNames[&field - scope.type.fields];
    const size_t length = Cntr_FieldLength(scope.type, field, scope.record);
    name = known;
    if (!known.empty() || length == 0) return true;
    if (!check(requireElements(scope.type, field, scope.record))) return false;

    name = known = context_.newIdentifier();
    const uint8_t* elements = Cntr_FieldAddress(field, scope.record);
    if (field.kind == CNTR_STRUCT_VAR) {
      String text = openStruct(*field.elementType, name + "[]");
      if (!Cntr_SrcStructValues(*field.elementType, elements, length, text)) return false;
      definitions_ += text;
    } else {
      const NumberStyle style = styleOf(field);
      const char* note = style.isFloat ? "" : Cntr_SrcMarkupFind(context_.markup, elements);
      appendFormat(definitions_, "static const %s %s[] %s= {\n", style.type, name.c_str(), note);
      addNumbers(field, elements, length, definitions_);
    }
    definitions_ += "\n};\n\n";
    return true;
  }

  bool defineView(Scope& scope, const CntrField& view, String& name) {
    const CntrField& data = scope.type.fields[view.dataField];
    if (view.kind == CNTR_LAYERS || !isArrayKind(data.kind)) {
      return fail(
          recordFailure(format("%s block %td has no C source form", scope.type.name, &view - scope.type.fields)));
    }
    String dataName;
    if (!check(checkViewData(scope.type, view, scope.record)) || !defineArray(scope, data, dataName)) return false;
    if (dataName.empty()) return true;
    name = context_.newIdentifier();
    definePointerTable(name, dataName, viewSizes(scope.type, view, scope.record));
    return true;
  }

  void definePointerTable(const String& name, const String& dataName, std::span<const uint32_t> dimensions) {
    appendFormat(definitions_, "static const void *%s[] = {\n", name.c_str());
    size_t entries = 1;
    size_t nextLevel = 0;
    for (size_t level = 0; level + 1 < dimensions.size(); ++level) {
      entries *= dimensions[level];
      nextLevel += entries;
      for (size_t j = 0; j < entries; ++j) {
        breakLine(definitions_, j, kPointersPerLine);
        const size_t target = j * dimensions[level + 1];
        if (level + 2 < dimensions.size()) {
          appendFormat(definitions_, " (void **)%s + %zu,", name.c_str(), nextLevel + target);
        } else {
          appendFormat(definitions_, " %s + %zu,", dataName.c_str(), target);
        }
      }
    }
    definitions_ += "\n};\n\n";
  }

  bool check(Status status) const {
    failure_ = std::move(status);
    return failure_.ok();
  }
  bool fail(Status status) const { return check(std::move(status)); }

  mutable Status failure_;  // Kept by the const walks too, which stop at it.
  CntrSrcContext& context_;
  String definitions_;
};

}  // namespace

Status emitRecord(const CntrType& type, const void* record, const String& name, CntrSrcContext& context,
                  ByteStream& output) {
  VRN_TRY(requireDescribed(type));
  RecordEmitter emitter(context);
  if (!emitter.defineRecord(type, record, name)) return emitter.takeFailure();
  return writeChecked(output, emitter.definitions());
}

int Cntr_Emit(GS_Result* result, const CntrType& type, const void* record, const String& name, CntrSrcContext& context,
              ByteStream& output) {
  return cntrCode(result, emitRecord(type, record, name, context, output));
}

}  // namespace vrn
