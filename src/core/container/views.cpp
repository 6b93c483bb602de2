#include "core/container/views.h"

#include <algorithm>
#include <optional>

#include "core/container/fields.h"
#include "core/container/record.h"

namespace vrn {
namespace {

constexpr uint64_t kMaxCount = INT32_MAX;

// Every dimension can add a level as long as the data, so this keeps a table in proportion to its file.
constexpr size_t kMaxDimensions = 32;

struct Shape {
  uint64_t elements = 0;
  uint64_t pointers = 0;
};

std::optional<Shape> arrayShape(std::span<const uint32_t> dimensions) {
  if (dimensions.size() < 2 || dimensions.size() > kMaxDimensions) return std::nullopt;
  if (std::ranges::count(dimensions, 0U) > 0) return Shape{};
  Shape shape{.elements = dimensions.front()};
  for (const uint32_t dimension : dimensions.subspan(1)) {
    shape.pointers += shape.elements;
    shape.elements *= dimension;
    if (shape.elements > kMaxCount || shape.pointers > kMaxCount) return std::nullopt;
  }
  return shape;
}

std::optional<Shape> layersShape(std::span<const uint32_t> sizes) {
  if (sizes.empty()) return std::nullopt;
  Shape shape;
  for (size_t i = 1; i < sizes.size(); ++i) {
    shape.pointers += uint64_t{1} + sizes[i];
    shape.elements += uint64_t{sizes[i - 1]} * sizes[i];
    if (shape.elements > kMaxCount || shape.pointers > kMaxCount) return std::nullopt;
  }
  if (shape.elements == 0) return Shape{};
  // Rows without weights would cost memory, but no bytes in a file.
  if (std::ranges::count(sizes, 0U) > 0) return std::nullopt;
  return shape;
}

std::optional<Shape> shapeOf(const CntrField& view, std::span<const uint32_t> sizes) {
  return view.kind == CNTR_NDIM ? arrayShape(sizes) : layersShape(sizes);
}

Status refuseSizes(const CntrField& view) {
  return recordFailure(view.kind == CNTR_NDIM ? "invalid dimension values in N-dimensional array"
                                              : "invalid layer sizes neural network");
}

void fillArrayTable(void** table, std::span<const uint32_t> dimensions, uint8_t* data, size_t elementSize) {
  size_t entries = dimensions.front();
  for (const uint32_t dimension : dimensions.subspan(1, dimensions.size() - 2)) {
    void** nextLevel = table + entries;
    for (size_t j = 0; j < entries; ++j) table[j] = nextLevel + j * dimension;
    table = nextLevel;
    entries *= dimension;
  }
  for (size_t j = 0; j < entries; ++j) table[j] = data + j * dimensions.back() * elementSize;
}

void fillLayerTable(void** table, std::span<const uint32_t> sizes, uint8_t* data, size_t elementSize) {
  const size_t matrices = sizes.size() - 1;
  void** row = table + matrices;
  for (size_t i = 0; i < matrices; ++i) {
    table[i] = row;
    for (uint32_t r = 0; r < sizes[i + 1]; ++r, data += sizes[i] * elementSize) *row++ = data;
  }
}

}  // namespace

Vector<uint32_t> viewSizes(const CntrType& type, const CntrField& view, const void* record) {
  const CntrField& field = type.fields[view.count];
  const uint8_t* values = Cntr_FieldAddress(field, record);
  Vector<uint32_t> sizes(values ? Cntr_FieldLength(type, field, record) : 0);
  for (size_t i = 0; i < sizes.size(); ++i) sizes[i] = loadUnsigned(values + i * field.elementSize, field.elementSize);
  return sizes;
}

Status checkViewData(const CntrType& type, const CntrField& view, const void* record) {
  const std::optional<Shape> shape = shapeOf(view, viewSizes(type, view, record));
  const uint32_t length = Cntr_FieldLength(type, type.fields[view.dataField], record);
  if (shape && shape->elements == length) return {};
  if (!shape || view.kind == CNTR_LAYERS) return refuseSizes(view);
  return recordFailure(
      format("data block length (%" PRIu32 ") != dim[0]*dim[1]*...*dim[n] (%" PRIu64 ")\n", length, shape->elements));
}

void allocateViewData(const CntrType& type, const CntrField& view, void* record) {
  const CntrField& data = type.fields[view.dataField];
  if (Cntr_FieldLength(type, data, record) != 0 || type.fields[data.count].kind != CNTR_U32) return;
  const std::optional<Shape> shape = shapeOf(view, viewSizes(type, view, record));
  if (!shape) return;
  storeAs(fieldStorage(type.fields[data.count], record), static_cast<uint32_t>(shape->elements));
  setFieldPointer(data, record, detail::resizeElements(nullptr, 0, shape->elements, data.elementSize));
}

Status buildView(const CntrType& type, const CntrField& view, void* record) {
  heapFree(Cntr_FieldAddress(view, record));
  setFieldPointer(view, record, nullptr);

  const CntrField& data = type.fields[view.dataField];
  const Vector<uint32_t> sizes = viewSizes(type, view, record);
  const std::optional<Shape> shape = shapeOf(view, sizes);
  if (!shape || shape->elements != Cntr_FieldLength(type, data, record)) return refuseSizes(view);
  if (shape->pointers == 0) return {};

  auto** table = static_cast<void**>(heapMalloc(heapArraySize(shape->pointers, sizeof(void*))));
  const auto fill = view.kind == CNTR_NDIM ? fillArrayTable : fillLayerTable;
  fill(table, sizes, Cntr_FieldAddress(data, record), view.elementSize);
  setFieldPointer(view, record, table);
  return {};
}

}  // namespace vrn
