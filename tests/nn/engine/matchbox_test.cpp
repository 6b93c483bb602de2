/*
 * Tests nets whose layers work on frames of channels, in a float form and a char form made from
 * it. The function reference computes the same model in double precision, layer by layer, and the
 * scores of both forms have to stay close to it. Further tests cover saturation, the zero padding
 * of the char model, and models that must be refused.
 */
#include "nn/engine/net_test_support.h"
#include "support/counting_heap.h"

namespace vrn::test {
namespace {

using enum DnnActivation;
using testing::Each;
using testing::ElementsAre;
using testing::FloatNear;
using testing::Pointwise;

using Block = std::vector<std::vector<double>>;  // By frame, then channel.

// Straight from the definitions, with every layer kept.
std::vector<double> reference(const DnnMbF& model, const std::vector<int16_t>& input) {
  // blocks[l] is the output of layer l, and blocks[0] is the input with 4096 taken as 1.0.
  std::vector<Block> blocks{Block(model.frames)};
  for (size_t i = 0; i < input.size(); ++i) blocks[0][i / model.layerSizes[0]].push_back(input[i] / 4096.0);

  const float* weights = model.weights;
  for (size_t l = 1; l < model.nLayers; ++l) {
    const DnnLayerType type{model.layerTypes[l]};
    // The low half of source selects the input block, the high half the second addend of an Add
    // layer. The reference points into blocks, so it must not be used after the push_back below.
    const Block& in = blocks[model.source[l] & 0xffff];
    const int frames = static_cast<int>(in.size());
    const int width = model.kernelWidth[l];
    // Activations from Add upwards own no weights, so this relies on the order of the enumerators.
    // A width below 2 means a dense layer with the bias in its last column; otherwise a channel
    // has width weights of its own.
    const size_t columns = type.activation() >= Add ? 0 : width < 2 ? in[0].size() + 1 : width;
    Block out(type.activation() == Mean ? 1 : frames, std::vector<double>(model.layerSizes[l]));
    for (size_t c = 0; c < model.layerSizes[l]; ++c, weights += columns) {
      for (int t = 0; t < frames; ++t) {
        if (type.activation() == Mean) {
          out[0][c] += in[t][c] / frames;
        } else if (type.activation() == Add) {
          out[t][c] = std::max(0.0, in[t][c] + blocks[model.source[l] >> 16][t][c]);
        } else if (width < 2) {
          for (size_t k = 0; k < columns; ++k) out[t][c] += weights[k] * (k + 1 < columns ? in[t][k] : 1);
          if (type.activation() == Relu) out[t][c] = std::max(0.0, out[t][c]);
        } else {
          for (int k = 0; k < width; ++k) {
            // The kernel is centred on t, and frames outside the block count as zero: width 3,
            // dilated, at t = 0 looks at frames -2, 0 and 2 and skips the first.
            const int j = t + (k - width / 2) * (type.isDilated() ? 2 : 1);
            if (j >= 0 && j < frames) out[t][c] += weights[k] * in[j][c];
          }
        }
      }
    }
    blocks.push_back(out);
  }
  return blocks.back()[0];
}

TEST(Matchbox, BothKindsTrackADoublePrecisionPassWithoutAllocating) {
  for (const uint16_t frames : {1, 4, 7, 24}) {
    const RecordPtr<DnnMbF> model = randomMatchboxClassifier(frames, 6, 5, frames);
    const Owned<DnnNet> real = dnnInitMbF(*model);
    const Owned<DnnNet> chars = dnnConvert(*real, NNAM_MB_S08);
    EXPECT_EQ(dnnGetNumInputs(*chars), frames * 6);

    // Counting starts after both nets are built. The loop creates vectors itself and still expects
    // 0, so the count does not include ordinary vector storage.
    const CountingHeap heap;
    for (uint32_t seed = 0; seed < 3; ++seed) {
      const std::vector<int16_t> input = randomFeatures(frames * 6, seed);
      const std::vector<double> expected = reference(*model, input);
      EXPECT_THAT(think<float>(*real, input, DnnVectorType::Float), Pointwise(FloatNear(1e-5f), expected)) << frames;
      EXPECT_THAT(think<float>(*chars, input, DnnVectorType::Float), Pointwise(FloatNear(0.06f), expected)) << frames;
    }
    EXPECT_EQ(heap.allocations(), 0);
  }
}

TEST(Matchbox, TwoLayersTakeOneFrameAndScoresSaturate) {
  const RecordPtr<DnnMbF> model = randomMatchboxNet(9, {{1, Linear}, {3, Linear}});
  // A row is a weight and a bias: 0.5 + 0.25 = 0.75, which is 3072 in units of 1/4096. The sums
  // 100 and -100 do not fit 16 bits and end at 32767 and -32767, not -32768.
  setArray(model->weights, model->nWeights, std::vector{0.5, 0.25, 100.0, 0.0, -100.0, 0.0});
  EXPECT_THAT(think(*dnnInitMbF(*model), {4096}), ElementsAre(3072, 32767, -32767));
  EXPECT_THAT(think(*dnnInit(dnnMbFToMbC(*model)), {4096}), ElementsAre(3056, 32767, -32767));
}

TEST(Matchbox, TheCharModelIsPaddedWithZerosAndAddsTheSameLayers) {
  const RecordPtr<DnnMbF> model = randomMatchboxClassifier(4, 3, 2);
  const RecordPtr<DnnMbC> chars = dnnMbFToMbC(*model);
  EXPECT_EQ(chars->paddedLayers, 16);
  EXPECT_EQ(chars->paddedScales, (chars->nScales + 3) / 4 * 4);
  EXPECT_EQ(chars->paddedWeights, (chars->nWeights + 7) / 8 * 8);
  EXPECT_THAT(listOf(chars->source + 13, 3), ElementsAre(0, 0, 0));
  EXPECT_THAT(listOf(chars->layerSizes + 13, 3), ElementsAre(0, 0, 0));
  EXPECT_THAT(listOf(chars->weights + chars->nWeights, chars->paddedWeights - chars->nWeights), Each(0));
  EXPECT_THAT(listOf(chars->scales + chars->nScales, chars->paddedScales - chars->nScales), Each(0));

  model->source[5] = 2 << 16 | 4;  // The same two layers, the other way round.
  EXPECT_EQ(think(*dnnInit(dnnMbFToMbC(*model)), randomFeatures(12)), think(*dnnInitMbC(*chars), randomFeatures(12)));
  model->source[5] = 2 << 16 | 3;
  // The float net accepts a sum of layers 2 and 3, but the conversion to chars refuses it.
  EXPECT_TRUE(dnnInitMbF(*model));
  EXPECT_FALSE(dnnMbFToMbC(*model));
}

TEST(Matchbox, ASmallModelCannotAskForHugeStorage) {
  EXPECT_FALSE(dnnInit(randomMatchboxNet(65535, {{65535, Linear}, {65535, Mean}, {65535, Mean, 1}})));
}

}  // namespace
}  // namespace vrn::test
