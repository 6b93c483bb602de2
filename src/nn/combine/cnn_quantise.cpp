// These round in single precision, unlike the conversions of deep nets, and adapted models depend on that.
#include "nn/combine/cnn_quantise.h"

#include "core/util/rounding.h"
#include "nn/combine/cnn_builder.h"
#include "nn/convert/row_codec.h"
#include "nn/engine/activation.h"

namespace vrn {
namespace {

// Makes a model of the same form, and has `convert` fill in each of its rows or say that it cannot.
template <typename To>
StatusOr<RecordPtr<To>> convertRows(const auto& from, auto convert) {
  if (!cnnIsSound(from)) return unsoundNetModel();
  StatusOr<RecordPtr<To>> made =
      newCnnModel<To>(from.lsize[0], from.lsize[1], from.lsize[2], cnnExtraValues(from).size());
  if (!made.ok()) return made;
  To& to = **made;
  if constexpr (requires { to.tableLength; }) setCnnTables(to, kSigmoidTable, kLogSigmoidTable);
  for (size_t row = 0; row < cnnRowCount(from); ++row) {
    if (!convert(to, row)) return netWeightUnrepresentable();
  }
  return made;
}

template <typename Model>
StatusOr<RecordPtr<NnC>> expand(const Model& model) {
  constexpr float kDivisor = kScaleSteps * kFullCode<std::remove_pointer_t<decltype(model.weights)>>;
  return convertRows<NnC>(model, [&](NnC& to, size_t row) {
    const float step = static_cast<float>(model.scales[row]) / kDivisor;
    std::ranges::transform(cnnRow(model, row), cnnRow(to, row).begin(), [=](float code) { return step * code; });
    return true;
  });
}

// The codes of a row of zeros mean nothing, since its scale is 0; `idleCode` is what stored models have there.
template <typename Model, typename Code>
StatusOr<RecordPtr<Model>> quantise(const NnC& model, Code idleCode) {
  constexpr float kFull = kFullCode<Code>;
  return convertRows<Model>(model, [&](Model& to, size_t row) {
    const std::optional<uint16_t> scale = coveringScale(cnnRow(model, row));
    if (!scale || *scale > INT16_MAX) return false;
    to.scales[row] = *scale;
    const auto range = static_cast<float>(*scale / kScaleSteps);
    std::ranges::transform(cnnRow(model, row), cnnRow(to, row).begin(), [=](float weight) {
      return range != 0 ? saturate<Code>(roundHalfUp(weight * kFull / range)) : idleCode;
    });
    return true;
  });
}

}  // namespace

StatusOr<RecordPtr<NnC>> makeNnC(const CnnC& model) { return expand(model); }
StatusOr<RecordPtr<NnC>> makeNnC(const InnC& model) { return expand(model); }

StatusOr<RecordPtr<CnnC>> makeCnnC(const NnC& model) { return quantise<CnnC>(model, int8_t{-INT8_MAX}); }
StatusOr<RecordPtr<InnC>> makeInnC(const NnC& model) { return quantise<InnC>(model, int16_t{0}); }

StatusOr<RecordPtr<CnnC>> makeCnnC(const InnC& model) {
  constexpr int kDroppedBits = 5;
  return convertRows<CnnC>(model, [&](CnnC& to, size_t row) {
    to.scales[row] = model.scales[row];
    std::ranges::transform(cnnRow(model, row), cnnRow(to, row).begin(),
                           [](int code) { return saturate8((code + (1 << (kDroppedBits - 1))) >> kDroppedBits); });
    return true;
  });
}

}  // namespace vrn
