#include "nn/engine/cnn.h"

#include "nn/convert/cnn_convert.h"
#include "nn/engine/activation.h"
#include "nn/engine/net_test_support.h"
#include "support/console_capture.h"
#include "support/counting_heap.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::FloatNear;
using testing::Pointwise;

RecordPtr<DnnF> threeLayerNet(uint16_t inputs, uint16_t hidden, uint16_t outputs) {
  using enum DnnActivation;
  return randomNet({{inputs, Linear, DnnLayerType::kBias}, {hidden, Sigmoid}, {outputs, Sigmoid}});
}

TEST(Cnn, TracksTheFloatNetAndHonoursItsMask) {
  for (const uint16_t inputs : {1, 50}) {
    const Owned<DnnNet> real = dnnInit(threeLayerNet(inputs, 37, 6));
    const RecordPtr<CnnC> model = dnnToCnnC(*real);
    const Owned<CnnNet> net = cnnInit(*model);
    const Owned<DnnNet> view = dnnInitCnnC(*model);
    const std::vector<int16_t> input = randomFeatures(inputs - 1);
    const CountingHeap heap;

    std::vector<int16_t> all(6);
    cnnThink(*net, input, all);
    EXPECT_THAT(all, Pointwise(FloatNear(15), think(*real, input)));
    EXPECT_THAT(all, Pointwise(FloatNear(4), think(*view, input)));

    cnnThink(*net, input, {}, std::vector<uint8_t>{1, 0, 1, 1, 0, 1});
    EXPECT_THAT(listOf(net->outputs().data(), 6), ElementsAre(all[0], -11789, all[2], all[3], -11789, all[5]));
    EXPECT_EQ(heap.allocations(), 0);
  }
}

TEST(Cnn, ShiftsBeforeItScalesAndReadsTheModelsTables) {
  const RecordPtr<CnnC> model = dnnToCnnC(*dnnInit(threeLayerNet(2, 1, 3)));
  setArray(model->weights, model->wsz, std::vector{127, 0, -16, -127, 127});
  setArray(model->scales, model->nScales, std::vector{32767, 20000, 32767, 32767});
  const Owned<CnnNet> net = cnnInit(*model);
  std::vector<int16_t> output(3);

  cnnThink(*net, std::vector<int16_t>{4096}, output);
  EXPECT_THAT(output, ElementsAre(-20000 / 4, kDnnLogFloor, 0));

  // The hidden sum 127 is shifted away, which leaves the centre of the table.
  model->sigmoidTable[32] = 0;
  model->logSigmoidTable[32] = -1024;
  cnnThink(*net, std::vector<int16_t>{1}, output);
  EXPECT_THAT(output, ElementsAre(-356, -356, -356));
}

TEST(Cnn, ConvertsToDeepNetsAndBack) {
  const CountingHeap heap;
  const Owned<DnnNet> real = dnnInit(threeLayerNet(9, 5, 3));
  const DnnF& source = *dnnGetC<DnnF>(*real);
  const RecordPtr<DnnC> chars = dnnFToC(source);

  const RecordPtr<DnnC> back = cnnCToCdnnC(*cdnnCToCnnC(*chars));
  EXPECT_EQ(weightsOf(*back), weightsOf(*chars));
  EXPECT_EQ(scalesOf(*back), scalesOf(*chars));
  EXPECT_THAT(typesOf(*back), ElementsAre(0x83, 0, 1));

  const RecordPtr<NnC> twin = dnnToNnC(*real);
  EXPECT_EQ(weightsOf(*nnCToDnnF(*twin)), weightsOf(source));
  EXPECT_EQ(think(*dnnInitNnC(*twin), randomFeatures(8)), think(*real, randomFeatures(8)));
  EXPECT_EQ(weightsOf(*nnCToDnnF(*dnnToNnC(*dnnInitC(*chars)))), weightsOf(*dnnCToF(*chars)));

  for (const auto& other : {dnnConvert(*real, NNAM_S16), dnnInit(randomAcousticNet({8, 5, 3}))}) {
    EXPECT_FALSE(dnnToCnnC(*other));
    EXPECT_FALSE(dnnToNnC(*other));
  }
}

TEST(Cnn, AScaleOutOfRangeIsReportedAndKept) {
  const RecordPtr<CnnC> model = dnnToCnnC(*dnnInit(threeLayerNet(2, 2, 2)));
  model->scales[3] = 40000;
  test::ConsoleCapture captured;
  EXPECT_EQ(cnnCToCdnnC(*model)->scales[3], 40000);
  EXPECT_EQ(captured.err, "Oops: 3:40000\n");
}

}  // namespace
}  // namespace vrn::test
