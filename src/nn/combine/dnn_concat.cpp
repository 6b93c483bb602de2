#include "nn/combine/dnn_concat.h"

#include <bit>

#include "nn/combine/messages.h"
#include "nn/combine/plain_kinds.h"
#include "nn/convert/dnn_convert.h"
#include "nn/convert/model_builder.h"

namespace vrn {
namespace {

// Nets that have more layers in common than this are reported as sharing only their input.
constexpr size_t kMostSharedLayers = 8;

template <typename Model>
int findSharedLayers(const Model& a, const Model& b, uint16_t& sharedCode) {
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a net is only made of a model whose shape reads.
  const DenseShape sa = *denseShape(a);
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a net is only made of a model whose shape reads.
  const DenseShape sb = *denseShape(b);
  const size_t layers = sa.layerCount();
  if (layers != sb.layerCount() || layers < 2 || sa.sizes[0] != sb.sizes[0] || sa.types[0] != sb.types[0]) {
    return kDnnIncompatible;
  }
  for (size_t layer = 1; layer < layers; ++layer) {
    if (sa.type(layer).activation() != sb.type(layer).activation()) return kDnnIncompatible;
  }

  const auto isEqual = [&](size_t layer) {
    return sa.units(layer) == sb.units(layer) &&
           std::ranges::equal(layerScales(a, sa, layer), layerScales(b, sb, layer)) &&
           std::ranges::equal(layerWeights(a, sa, layer), layerWeights(b, sb, layer));
  };
  size_t shared = 1;
  while (shared < layers - 1 && isEqual(shared)) ++shared;
  if (shared <= kMostSharedLayers) sharedCode = static_cast<uint16_t>(1 << (shared - 1));
  return kDnnOk;
}

// The layers of the joined net.
class JoinedLayers {
 public:
  JoinedLayers(const DenseShape& a, const DenseShape& b, size_t shared) : a_(a), b_(b), shared_(shared) {}

  DenseShape shape() const { return {sizes_, types_, sizes_}; }

  // The units that each net has to itself in a layer.
  size_t ownOfA(size_t layer) const { return layer < shared_ ? 0 : a_.units(layer); }
  size_t ownOfB(size_t layer) const { return layer < shared_ ? 0 : b_.units(layer); }

  // False if the activations differ or a layer is too large.
  bool plan() {
    for (size_t layer = 0; layer < a_.layerCount(); ++layer) {
      DnnLayerType type = a_.type(layer);
      if (layer >= shared_) {
        if (type.activation() != b_.type(layer).activation()) return false;
        type.bits |= b_.types[layer] & DnnLayerType::kBias;
      }
      const size_t size = a_.units(layer) + ownOfB(layer) + type.hasBias();
      if (size > UINT16_MAX) return false;
      sizes_.push_back(static_cast<uint16_t>(size));
      types_.push_back(type.bits);
    }
    return true;
  }

  // A row does not fit if only the other net has a bias unit below it, or a shared layer differs in size.
  bool checkRows() const {
    uint64_t supplied = 0;
    bool fit = true;
    for (size_t below = 0; below + 1 < sizes_.size(); ++below) {
      const uint64_t rowOfA = a_.sizes[below] + ownOfB(below);
      const uint64_t rowOfB = b_.sizes[below] + ownOfA(below);
      supplied += rowOfA * a_.units(below + 1) + rowOfB * ownOfB(below + 1);
      fit = fit && rowOfA == sizes_[below] && (rowOfB == sizes_[below] || ownOfB(below + 1) == 0);
    }
    if (!fit) {
      combine_messages::weightsMisjoined(saturate32(supplied), saturate32(shape().weightCount()));
    }
    return fit;
  }

 private:
  DenseShape a_;
  DenseShape b_;
  size_t shared_;
  Vector<uint16_t> sizes_;
  Vector<uint8_t> types_;
};

template <typename Model>
StatusOr<RecordPtr<Model>> concatModels(const Model& a, const Model& b, size_t shared) {
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a net is only made of a model whose shape reads.
  const DenseShape sa = *denseShape(a);
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a net is only made of a model whose shape reads.
  const DenseShape sb = *denseShape(b);
  if (sa.layerCount() != sb.layerCount()) return netsIncompatible();
  if (shared >= sa.layerCount()) {
    combine_messages::tooManySharedLayers();
    return netsIncompatible();
  }
  JoinedLayers joined(sa, sb, shared);
  if (!joined.plan() || !joined.checkRows()) return netsIncompatible();
  StatusOr<RecordPtr<Model>> made = newDenseModel<Model>(joined.shape());
  if (!made.ok()) return made;
  Model* result = made->get();

  auto* out = result->weights;
  for (size_t layer = 1; layer < sa.layerCount(); ++layer) {
    const size_t below = layer - 1;
    const auto* row = layerWeights(a, sa, layer).data();
    for (size_t unit = 0; unit < sa.units(layer); ++unit, row += sa.sizes[below]) {
      out = std::copy_n(row, sa.units(below), out) + joined.ownOfB(below);
      out = std::copy(row + sa.units(below), row + sa.sizes[below], out);
    }
    row = layerWeights(b, sb, layer).data();
    for (size_t unit = 0; unit < joined.ownOfB(layer); ++unit, row += sb.sizes[below]) {
      out = std::copy_n(row, sb.sizes[below], out + joined.ownOfA(below));
    }

    const std::span scales = layerScales(*result, joined.shape(), layer);
    const auto next = std::ranges::copy(layerScales(a, sa, layer), scales.begin()).out;
    if (layer >= shared) std::ranges::copy(layerScales(b, sb, layer), next);
  }
  return made;
}

}  // namespace

int dnnConcatCheck(const DnnNet* a, const DnnNet* b, uint16_t& sharedCode) {
  sharedCode = 0;
  if (!a || !b) return a || b ? kDnnOk : kDnnIncompatible;
  if (a->kind() != b->kind()) return kDnnIncompatible;
  return visitPlainModel(*a, kDnnIncompatible, [&]<typename Model>(const Model& model) {
    return findSharedLayers(model, *dnnGetC<Model>(*b), sharedCode);
  });
}

StatusOr<Owned<DnnNet>> joinDnnNets(const DnnNet* a, const DnnNet* b, uint16_t sharedCode) {
  if (!a && !b) return netsIncompatible();
  if (!a || !b) return copyDnnNet(a ? *a : *b);
  if (a->kind() != b->kind()) {
    combine_messages::netKindsDiffer();
    return netsIncompatible();
  }
  if (!isPlainKind(a->kind())) {
    if (a->kind() != NNAM_S04) combine_messages::netKindNotHandled();
    return netFormUnsupported();
  }
  const size_t shared = std::bit_width(sharedCode | 1U);
  return visitPlainModel(*a, StatusOr<Owned<DnnNet>>(netFormUnsupported()),
                         [&]<typename Model>(const Model& model) -> StatusOr<Owned<DnnNet>> {
                           StatusOr<RecordPtr<Model>> made = concatModels(model, *dnnGetC<Model>(*b), shared);
                           if (!made.ok()) return made.takeStatus();
                           return makeDnnNet(*std::move(made));
                         });
}

}  // namespace vrn
