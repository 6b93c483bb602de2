// "constant-vector": offers one stored vector for as long as it is read.
#include <cstring>

#include "core/container/keyed_values.h"
#include "core/records/basic.h"
#include "dataflow/element/element.h"

namespace vrn {
namespace {

std::span<const std::byte> bytesOf(const CntrObj& object) {
  if (const auto* raw = object.as<RawBytes>()) return std::as_bytes(arrayOf(raw->bytes, raw->count));
  if (const auto* matrix = object.as<ArrayS2D>()) return std::as_bytes(arrayOf(matrix->values, matrix->count));
  if (const auto* shorts = object.as<KeyedS16>()) return std::as_bytes(valuesOf(*shorts));
  if (const auto* words = object.as<KeyedS32>()) return std::as_bytes(valuesOf(*words));
  return {};
}

class ConstantVector final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Constant, "constant-vector", "constant vector source"};

  static constexpr auto settings() {
    return settingTable(
        setting<&ConstantVector::setVector>(Key::Config).required().accepts<RawBytes, ArrayS2D, KeyedS16, KeyedS32>());
  }

 private:
  Status setVector(RcPtr<CntrObj> object) {
    if (!object) {
      invalidate();
      return DataFlowRC::Ok;
    }
    if (const auto* matrix = object->as<ArrayS2D>(); matrix && std::ranges::count(matrix->dimensions, 1U) == 0) {
      return fail(DataFlowRC::OutOfRange, "%s must be a row or a column vector, not a%" PRIu32 " x %" PRIu32 " matrix.",
                  keyName(Key::Config), matrix->dimensions[0], matrix->dimensions[1]);
    }
    const std::span<const std::byte> bytes = bytesOf(*object);
    if (bytes.size() != vector_.size()) invalidate();
    vector_.assign(bytes.begin(), bytes.end());
    return init();
  }

  Status init() override {
    VRN_TRY(declare({output("out:0", vector_.size()).chunks(1, 2)}));
    return dataFlowSetPortData(flow(), Direction::Out, "out:0", vector_.data(), 1);
  }

  // The port leads to other memory where it leaves the bin.
  Status push(PortSpan /*inputs*/, PortSpan outputs) override {
    if (outputs[0].data != vector_.data()) std::memcpy(outputs[0].data, vector_.data(), vector_.size());
    outputs[0].moved = 1;
    return DataFlowRC::Ok;
  }

  Vector<std::byte> vector_;  // A copy: the record may be read-only, and a reader may work in its input.
};

}  // namespace

VRN_ELEMENT(dataFlow_register_constantVector, ConstantVector)

}  // namespace vrn
