/*
 * Finds the shape of a graph's input or output by walking the nested messages of an ONNX model:
 * model, graph, value, type, tensor, shape, dimension. Fields steps through one message at a time,
 * and each level narrows a view into the same bytes, so nothing is copied until the dimensions are
 * collected. The model's bytes must therefore outlive the walk.
 */
#include "make_stt/onnx_shapes.h"

namespace vrn {
namespace {

// The field numbers of the messages on the way to a dimension.
constexpr uint64_t kModelGraph = 7;
constexpr uint64_t kGraphInput = 11;
constexpr uint64_t kGraphOutput = 12;
constexpr uint64_t kValueName = 1;
constexpr uint64_t kValueType = 2;
constexpr uint64_t kTypeTensor = 1;
constexpr uint64_t kTensorShape = 2;
constexpr uint64_t kShapeDim = 1;
constexpr uint64_t kDimValue = 1;

// The low three bits of a field's key, which tell how its content is laid out and so how to step
// over it.
enum WireType : uint64_t { kVarint = 0, kFixed64 = 1, kBytes = 2, kFixed32 = 5 };

// Walks the fields of one message.
class Fields {
 public:
  explicit Fields(std::string_view bytes) : rest_(bytes) {}

  // The next field; false at the end or on damage.
  bool next(uint64_t& number, uint64_t& varint, std::string_view& bytes) {
    uint64_t key = 0;
    if (rest_.empty() || !readVarint(key)) return false;
    // A key of 0x3a is 58: 58 >> 3 gives field 7, the graph, and 58 & 7 gives 2, a run of bytes.
    number = key >> 3;
    switch (key & 7) {
      case kVarint:
        return readVarint(varint);
      case kFixed64:
        return skip(8);
      case kFixed32:
        return skip(4);
      case kBytes: {
        uint64_t length = 0;
        // The length comes from the file, so it is held against what is left before the view is
        // cut.
        if (!readVarint(length) || length > rest_.size()) return false;
        bytes = rest_.substr(0, length);
        rest_.remove_prefix(length);
        return true;
      }
      default:
        return false;
    }
  }

 private:
  bool readVarint(uint64_t& value) {
    value = 0;
    // Seven bits a byte, lowest first: 0xac 0x02 gives 44 + (2 << 7) = 300. A number that has not
    // ended after ten bytes counts as damage.
    for (int shift = 0; shift < 64 && !rest_.empty(); shift += 7) {
      const auto byte = static_cast<unsigned char>(rest_.front());
      rest_.remove_prefix(1);
      value |= uint64_t{byte & 0x7fu} << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  }

  bool skip(size_t count) {
    if (rest_.size() < count) return false;
    rest_.remove_prefix(count);
    return true;
  }

  std::string_view rest_;
};

// The first submessage of each of the given fields, in turn.
std::optional<std::string_view> submessage(std::string_view message, uint64_t field) {
  Fields fields(message);
  uint64_t number = 0;
  uint64_t varint = 0;
  std::string_view bytes;
  // Stops at the first match, so damage behind it goes unnoticed. Damage before it looks the same
  // as a missing field.
  while (fields.next(number, varint, bytes)) {
    if (number == field) return bytes;
  }
  return std::nullopt;
}

std::vector<int64_t> dimensions(std::string_view shape) {
  std::vector<int64_t> dims;
  Fields fields(shape);
  uint64_t number = 0;
  uint64_t varint = 0;
  std::string_view dim;
  while (fields.next(number, varint, dim)) {
    if (number != kShapeDim) continue;
    // Stays -1 for a dimension without a number, which keeps its place in the list.
    int64_t value = -1;
    Fields parts(dim);
    std::string_view unused;
    uint64_t part = 0;
    while (parts.next(part, varint, unused)) {
      if (part == kDimValue) value = static_cast<int64_t>(varint);
    }
    dims.push_back(value);
  }
  return dims;
}

}  // namespace

std::optional<std::vector<int64_t>> onnxValueShape(std::string_view model, std::string_view name) {
  const std::optional<std::string_view> graph = submessage(model, kModelGraph);
  if (!graph) return std::nullopt;
  Fields values(*graph);
  uint64_t number = 0;
  uint64_t varint = 0;
  std::string_view value;
  while (values.next(number, varint, value)) {
    if (number != kGraphInput && number != kGraphOutput) continue;
    // A value without a name gives nullopt, which equals no name.
    if (submessage(value, kValueName) != name) continue;
    const auto type = submessage(value, kValueType);
    const auto tensor = type ? submessage(*type, kTypeTensor) : std::nullopt;
    const auto shape = tensor ? submessage(*tensor, kTensorShape) : std::nullopt;
    // The first value of that name decides; without a shape, the search does not go on.
    if (!shape) return std::nullopt;
    return dimensions(*shape);
  }
  return std::nullopt;
}

}  // namespace vrn
