/*
 * Copies an 8-bit model row by row from its own strides to new ones. The three entry points share
 * layOut and differ in target type and exponent; it describes both layouts as a DenseShape and
 * lets forEachRow walk them together. Scales go over unchanged, since padding adds no rows.
 */
#include "nn/convert/aligned.h"

#include "nn/convert/model_builder.h"

namespace vrn {
namespace {

constexpr unsigned kMaxExponent = 15;

template <typename Model>
StatusOr<RecordPtr<Model>> layOut(const auto& source, unsigned exponent) {
  const std::optional<DenseShape> from = denseShape(source);
  if (!from) return unsoundNetModel();
  if (exponent > kMaxExponent) return netCountTooLarge();

  Vector<uint16_t> strides;
  for (const size_t size : from->sizes) {
    // With exponent 4 a size of 100 gets a stride of 112. With exponent 0 it stays 100, which is
    // how makeDnnC closes the gaps.
    const size_t padded = roundUpToMultiple(size, size_t{1} << exponent);
    if (padded > UINT16_MAX) return netCountTooLarge();
    strides.push_back(static_cast<uint16_t>(padded));
  }
  const DenseShape to{from->sizes, from->types, strides};
  StatusOr<RecordPtr<Model>> made = newDenseModel<Model>(to);
  if (!made.ok()) return made;
  Model& model = **made;

  if constexpr (requires { model.alignment; }) model.alignment = static_cast<uint16_t>(exponent);
  setArray(model.scales, model.nScales, arrayOf(source.scales, source.nScales));
  // The copy covers the row's own length, so the padding keeps the zeros from newDenseModel.
  forEachRow(*from, to,
             [&](const RowPair& row) { std::copy_n(source.weights + row.from, row.length, model.weights + row.to); });
  return made;
}

}  // namespace

StatusOr<RecordPtr<DnnAlignedC>> makeDnnAlignedC(const DnnC& model, unsigned exponent) {
  return layOut<DnnAlignedC>(model, exponent);
}

StatusOr<RecordPtr<DnnAlignedC>> makeDnnAlignedC(const DnnAlignedC& model, unsigned exponent) {
  return layOut<DnnAlignedC>(model, exponent);
}

StatusOr<RecordPtr<DnnC>> makeDnnC(const DnnAlignedC& model) { return layOut<DnnC>(model, 0); }

}  // namespace vrn
