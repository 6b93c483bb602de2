// Descriptions of stored records. One description drives the record's packed form, its C source, its copying and its
// freeing. It is written beside the struct, and the compiler derives kind, width and offset from each member:
//
//   struct Wave {
//     uint32_t sampleCount;
//     int16_t* samples;
//   };
//   VRN_RECORD(Wave, "wave",
//              VRN_FIELD(sampleCount),
//              VRN_ARRAY(samples, sampleCount));
//
// Generated C lays a record out as a plain struct of its fields, and the library uses that memory in place. So a
// description must name every member, in order; one that does not fails to compile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vrn {

// A _VAR kind is a pointer to a heap array, whose length is held by another field of the record.
enum CntrKind : int32_t {
  CNTR_U8,
  CNTR_U8_VAR,
  CNTR_U16,
  CNTR_U16_VAR,
  CNTR_U32,
  CNTR_U32_VAR,
  CNTR_F32,
  CNTR_F32_VAR,
  CNTR_F64,
  CNTR_F64_VAR,
  CNTR_NDIM,  // A table of pointers that indexes a flat data field as an N-dimensional array.
  CNTR_STRUCT,
  CNTR_STRUCT_VAR,
  CNTR_LAYERS,  // A table of pointers that indexes a flat data field as consecutive weight matrices.
  CNTR_U64,
  CNTR_U64_VAR,
  CNTR_STREAM,  // Bytes that a reader may leave in its input and take as a stream.
  CNTR_ADDR64,  // Addresses of compiled-in objects.
};

constexpr bool isViewKind(CntrKind kind) { return kind == CNTR_NDIM || kind == CNTR_LAYERS; }
constexpr bool isNestedKind(CntrKind kind) { return kind == CNTR_STRUCT || kind == CNTR_STRUCT_VAR; }

constexpr bool isArrayKind(CntrKind kind) {
  return kind == CNTR_U8_VAR || kind == CNTR_U16_VAR || kind == CNTR_U32_VAR || kind == CNTR_U64_VAR ||
         kind == CNTR_F32_VAR || kind == CNTR_F64_VAR || kind == CNTR_STRUCT_VAR || kind == CNTR_STREAM;
}

// Packed addresses are aligned within their stream, by this many bytes that are split between front and back.
inline constexpr uint32_t kAddressPadding = 7;

struct CntrType;

struct CntrField {
  CntrKind kind;
  uint32_t offset;
  // Inline kinds: the number of elements. Arrays: the index of the length field. Views: that of the dimension field.
  int32_t count;
  int32_t dataField;            // Views: the index of the field that they index.
  uint32_t elementSize;         // In memory. Views: that of the data.
  const CntrType* elementType;  // Nested records.
};

struct CntrType {
  const char* name;
  uint32_t objectSize;
  uint32_t fieldCount;
  const CntrField* fields;     // None for a type that is known by name only.
  const uint8_t* packedOrder;  // The indices of the fields, in the order in which they are packed.
  uint32_t leastPackedSize;    // That of a record whose arrays are all empty.

  constexpr bool isDescribed() const { return fieldCount != 0; }
};

// Specialised by VRN_RECORD.
template <typename Record>
struct Description;

template <typename Record>
constexpr const CntrType& containerType() {
  return Description<std::remove_const_t<Record>>::kType;
}

namespace detail {

// A field as it is written down: its siblings are still known by their offsets.
struct FieldSketch {
  static constexpr size_t kNone = ~size_t{0};

  CntrField field;
  size_t size;
  size_t alignment;
  size_t countOffset = kNone;
  size_t dataOffset = kNone;
};

// Never defined: reaching one while a description is compiled makes its name the compiler's complaint.
void describeEveryMemberInOrder();
void lengthMustBeAnIntegerOfAtMost32Bits();

template <typename T>
constexpr CntrField elementField(size_t offset, bool isArray) {
  CntrField field{.offset = static_cast<uint32_t>(offset)};
  if constexpr (std::is_class_v<T>) {
    field.kind = CNTR_STRUCT;
    field.elementType = &containerType<T>();
    field.elementSize = containerType<T>().objectSize;
  } else if constexpr (std::is_floating_point_v<T>) {
    field.kind = sizeof(T) == 4 ? CNTR_F32 : CNTR_F64;
    field.elementSize = sizeof(T);
  } else {
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>);
    static_assert(!std::is_same_v<T, bool>, "a file can hold any byte, and a bool cannot");
    field.kind = sizeof(T) == 1 ? CNTR_U8 : sizeof(T) == 2 ? CNTR_U16 : sizeof(T) == 4 ? CNTR_U32 : CNTR_U64;
    field.elementSize = sizeof(T);
  }
  if (isArray) field.kind = static_cast<CntrKind>(field.kind + 1);
  return field;
}

template <typename Member>
constexpr FieldSketch inlineField(size_t offset) {
  using Element = std::remove_all_extents_t<Member>;
  CntrField field = elementField<Element>(offset, false);
  field.count = sizeof(Member) / sizeof(Element);  // NOLINT(bugprone-sizeof-expression)
  return {field, sizeof(Member), alignof(Member)};
}

template <typename Member>
constexpr FieldSketch arrayField(size_t offset, size_t lengthOffset) {
  static_assert(std::is_pointer_v<Member>);
  using Element = std::remove_const_t<std::remove_pointer_t<Member>>;
  return {elementField<Element>(offset, true), sizeof(void*), alignof(void*), lengthOffset};
}

template <typename Data>
constexpr FieldSketch viewField(CntrKind kind, size_t offset, size_t dimensionsOffset, size_t dataOffset) {
  const CntrField field{.kind = kind,
                        .offset = static_cast<uint32_t>(offset),
                        .elementSize = sizeof(std::remove_pointer_t<std::remove_all_extents_t<Data>>)};
  return {field, sizeof(void*), alignof(void*), dimensionsOffset, dataOffset};
}

constexpr FieldSketch withKind(CntrKind kind, FieldSketch sketch) {
  sketch.field.kind = kind;
  return sketch;
}

template <typename Record, size_t N>
constexpr std::array<CntrField, N> describeFields(const FieldSketch (&sketches)[N]) {
  static_assert(std::is_standard_layout_v<Record> && std::is_trivially_copyable_v<Record>);
  const auto alignUp = [](size_t offset, size_t alignment) { return (offset + alignment - 1) / alignment * alignment; };
  const auto indexAt = [&](size_t offset) {
    int32_t index = 0;
    while (sketches[index].field.offset != offset) ++index;
    return index;
  };

  std::array<CntrField, N> fields{};
  size_t end = 0;
  for (size_t i = 0; i < N; ++i) {
    const FieldSketch& sketch = sketches[i];
    if (sketch.field.offset != alignUp(end, sketch.alignment)) describeEveryMemberInOrder();
    end = sketch.field.offset + sketch.size;

    fields[i] = sketch.field;
    if (sketch.countOffset != FieldSketch::kNone) fields[i].count = indexAt(sketch.countOffset);
    if (sketch.dataOffset != FieldSketch::kNone) {
      fields[i].dataField = indexAt(sketch.dataOffset);
      if (sketches[fields[i].count].field.kind > CNTR_U32_VAR) lengthMustBeAnIntegerOfAtMost32Bits();
    } else if (sketch.countOffset != FieldSketch::kNone) {
      const CntrKind length = sketches[fields[i].count].field.kind;
      if (length != CNTR_U8 && length != CNTR_U16 && length != CNTR_U32) lengthMustBeAnIntegerOfAtMost32Bits();
    }
  }
  if (alignUp(end, alignof(Record)) != sizeof(Record)) describeEveryMemberInOrder();
  return fields;
}

// Fields are packed in order, except that one which another needs (a length, or the shape and data of a view) is
// brought forward to just before the first that needs it.
template <size_t N>
constexpr std::array<uint8_t, N> packedOrder(const std::array<CntrField, N>& fields) {
  static_assert(N <= UINT8_MAX);
  std::array<uint8_t, N> order{};
  std::array<bool, N> placed{};
  size_t next = 0;
  const auto place = [&](const auto& self, size_t index) -> void {
    if (placed[index]) return;
    const CntrField& field = fields[index];
    if (isArrayKind(field.kind) || isViewKind(field.kind)) self(self, field.count);
    if (isViewKind(field.kind)) self(self, field.dataField);
    placed[index] = true;
    order[next++] = static_cast<uint8_t>(index);
  };
  for (size_t index = 0; index < N; ++index) place(place, index);
  return order;
}

template <size_t N>
constexpr uint32_t leastPackedSize(const std::array<CntrField, N>& fields) {
  uint32_t size = 0;
  for (const CntrField& field : fields) {
    if (isArrayKind(field.kind) || isViewKind(field.kind)) continue;
    size += field.count * (field.kind == CNTR_STRUCT ? field.elementType->leastPackedSize : field.elementSize);
    if (field.kind == CNTR_ADDR64) size += kAddressPadding;
  }
  return size;
}

}  // namespace detail
}  // namespace vrn

// Describes `Record`, a struct of namespace vrn, under a type name. Use it in that namespace.
#define VRN_RECORD(Record, typeName, ...)                                                             \
  template <>                                                                                         \
  struct Description<Record> {                                                                        \
    using Self = Record;                                                                              \
    static constexpr auto kFields = detail::describeFields<Self>({__VA_ARGS__});                      \
    static constexpr auto kOrder = detail::packedOrder(kFields);                                      \
    static constexpr CntrType kType{typeName,       sizeof(Self),  kFields.size(),                    \
                                    kFields.data(), kOrder.data(), detail::leastPackedSize(kFields)}; \
  }

// Names a record whose fields are not known, so that others can hold an (always empty) array of it.
#define VRN_OPAQUE_RECORD(Record, typeName)    \
  struct Record;                               \
  template <>                                  \
  struct Description<Record> {                 \
    static constexpr CntrType kType{typeName}; \
  }

// A number, an enumeration, a nested record, or an inline array of those.
#define VRN_FIELD(member) detail::inlineField<decltype(Self::member)>(offsetof(Self, member))

// A pointer to as many elements as the member `length` says.
#define VRN_ARRAY(member, length) \
  detail::arrayField<decltype(Self::member)>(offsetof(Self, member), offsetof(Self, length))

#define VRN_STREAM(member, length) detail::withKind(CNTR_STREAM, VRN_ARRAY(member, length))
#define VRN_ADDRESS(member) detail::withKind(CNTR_ADDR64, VRN_FIELD(member))

// Pointer tables over the member `data`, shaped by the member `sizes`.
#define VRN_VIEW(kind, member, sizes, data) \
  detail::viewField<decltype(Self::data)>(kind, offsetof(Self, member), offsetof(Self, sizes), offsetof(Self, data))
#define VRN_NDIM(member, sizes, data) VRN_VIEW(CNTR_NDIM, member, sizes, data)
#define VRN_LAYERS(member, sizes, data) VRN_VIEW(CNTR_LAYERS, member, sizes, data)

// A record whose fields are listed once, as a macro LIST(F, A) of F(type, member) and A(type, member, length), for
// records that share runs of fields with their other layouts. The list gives both the struct and its description.
#define VRN_AS_MEMBER(type, name) type name;
#define VRN_AS_ARRAY_MEMBER(type, name, length) type* name;
#define VRN_AS_FIELD(type, name) VRN_FIELD(name),
#define VRN_AS_ARRAY_FIELD(type, name, length) VRN_ARRAY(name, length),
#define VRN_LISTED_RECORD(Record, typeName, LIST) \
  struct Record {                                 \
    LIST(VRN_AS_MEMBER, VRN_AS_ARRAY_MEMBER)      \
  };                                              \
  VRN_RECORD(Record, typeName, LIST(VRN_AS_FIELD, VRN_AS_ARRAY_FIELD))
