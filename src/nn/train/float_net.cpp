/*
 * Computes a three-layer net in buffers that NnNet keeps between calls: the input is copied in,
 * the hidden layer is run, and then the outputs.
 */
#include "nn/train/float_net.h"

#include "nn/engine/cnn.h"
#include "nn/engine/float_activation.h"
#include "nn/engine/simd.h"

namespace vrn {
namespace {

void runLayer(std::span<const float> in, const float* weights, std::span<float> out, std::span<const uint8_t> mask) {
  for (size_t unit = 0; unit < out.size(); ++unit) {
    const bool wanted = mask.empty() || mask[unit];
    const float sum = wanted ? dotF32(weights + unit * in.size(), in.data(), in.size()) : 0;
    out[unit] = static_cast<float>(clampedSigmoid<double>(sum));
  }
}

}  // namespace

Owned<NnNet> nnInit(const NnC& model) {
  if (!cnnIsSound(model)) return nullptr;
  // The input starts as all ones and nnThink overwrites all but its last element, which thus stays
  // 1 as the bias.
  return makeOwned<NnNet>(NnNet{.model = model,
                                .input = Vector<float>(model.lsize[0], 1),
                                .hidden = Vector<float>(model.lsize[1]),
                                .outputs = Vector<float>(model.lsize[2])});
}

size_t nnThink(NnNet& net, std::span<const float> input, std::span<float> output, std::span<const uint8_t> mask) {
  std::ranges::copy(input.first(net.input.size() - 1), net.input.begin());
  runLayer(net.input, net.model.weights, net.hidden, {});
  // The output weights follow the hidden ones: with 4 inputs including the bias and 3 hidden units
  // they start at 12. Only this layer is masked, since each output needs every hidden unit.
  runLayer(net.hidden, net.model.weights + net.hidden.size() * net.input.size(), net.outputs, mask);
  if (!output.empty()) std::ranges::copy(net.outputs, output.begin());
  return net.outputs.size();
}

}  // namespace vrn
