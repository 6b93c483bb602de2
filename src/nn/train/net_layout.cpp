/*
 * Walks the layers of a float model once and turns their sizes into running offsets for weights
 * and units, or gives nothing if a layer could not be trained.
 */
#include "nn/train/net_layout.h"

namespace vrn {

std::optional<NetLayout> NetLayout::of(const DnnF& model) {
  const std::optional<DenseShape> shape = denseShape(model);
  if (!shape || shape->layerCount() < 2) return std::nullopt;
  NetLayout layout;
  size_t units = 0;
  for (size_t l = 0; l < shape->layerCount(); ++l) {
    if (shape->units(l) == 0) return std::nullopt;
    // Sizes 3, 5 and 2, with a bias unit in the first two, give first units 0, 3 and 8. The
    // weights start at 0 for layer 1 (4 rows of 3) and at 12 for layer 2 (2 rows of 5), 22 in all.
    layout.layers.push_back({.size = shape->sizes[l],
                             .computed = shape->units(l),
                             .fanIn = l > 0 ? shape->sizes[l - 1] : size_t{0},
                             .firstWeight = layout.weightCount,
                             .firstUnit = units,
                             .activation = shape->type(l).activation(),
                             .residual = shape->type(l).isResidual()});
    // Only after the push, since the layer's own offsets are the totals before it.
    layout.weightCount += layout.layers.back().weightCount();
    units += shape->sizes[l];
  }
  return layout;
}

}  // namespace vrn
