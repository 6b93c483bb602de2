// Models come from untrusted files. Here every array is a heap block of exactly its stated length, so the address
// sanitizer sees any step outside.
#include "nn/convert/cnn_convert.h"
#include "nn/engine/cnn.h"
#include "nn/engine/net_test_support.h"

namespace vrn::test {
namespace {

using enum DnnActivation;

template <typename T>
std::vector<T> damagedValues(T value) {
  std::vector<T> values{0, T(value - 1), T(value + 1), 0xff};
  for (size_t bit = 0; bit < 8 * sizeof(T); bit += sizeof(T)) values.push_back(value ^ T{1} << bit);
  return values;
}

// Counts the outcomes of `use`, which tells whether a model was accepted.
template <typename Model>
class Damager {
 public:
  Damager(RecordPtr<Model> model, bool (*use)(const Model&)) : model_(std::move(model)), use_(use) {
    EXPECT_TRUE(use(*model_));
  }
  ~Damager() { EXPECT_GT(refused_, 0); }

  template <typename T>
  void each(T* values, size_t count) {
    for (T& value : std::span(values, count)) {
      const T original = value;
      for (const T damaged : damagedValues(original)) {
        value = damaged;
        refused_ += !use_(*model_);
      }
      value = original;
    }
  }

  // As a file with another count would load: the arrays are cut, or go on with zeros.
  template <typename Count, typename... Elements>
  void length(Count Model::*count, Elements* Model::*... arrays) {
    const size_t original = (*model_).*count;
    for (const size_t length : {size_t{0}, size_t{1}, original - 1, original + 1}) {
      const RecordPtr<Model> copy = cloneRecord(*model_);
      ((void)((*copy).*count = original, resizeArray((*copy).*arrays, (*copy).*count, length)), ...);
      refused_ += !use_(*copy);
    }
    (missing(arrays), ...);
  }

  Model* operator->() { return model_.get(); }

 private:
  void missing(auto array) {
    Model copy = *model_;
    copy.*array = nullptr;
    EXPECT_FALSE(use_(copy));
  }

  RecordPtr<Model> model_;
  bool (*use_)(const Model&);
  size_t refused_ = 0;
};

void exercise(DnnNet& net) {
  const std::vector<int16_t> input(net.inputCount(), -32768);
  think(net, input, DnnVectorType::FixedProbability);
  think<float>(net, input, DnnVectorType::Float, std::vector<uint8_t>(dnnGetNumOutputs(net), 1));
}

template <typename Model>
bool useDeepNet(const Model& model) {
  const Owned<DnnNet> net = dnnInit(model);
  if (!net) return false;
  exercise(*net);
  for (uint32_t kind = NNAM_S08; kind <= NNAM_MB_S08; ++kind) {
    if (const auto converted = dnnConvert(*net, static_cast<DnnNetKind>(kind))) exercise(*converted);
  }
  return true;
}

template <typename Model, typename... PerLayer>
void damageDeepNet(RecordPtr<Model> sound, PerLayer* Model::*... perLayer) {
  Damager<Model> model(std::move(sound), useDeepNet);
  model.each(model->layerSizes, model->nLayers);
  model.each(model->layerTypes, model->nLayers);
  (model.each(model.operator->()->*perLayer, model->nLayers), ...);
  model.length(&Model::nLayers, &Model::layerSizes, &Model::layerTypes, perLayer...);
  model.length(&Model::nWeights, &Model::weights);
  if constexpr (requires { model->scales; }) model.length(&Model::nScales, &Model::scales);
  if constexpr (requires { model->frames; }) model.each(&model->frames, 1);
}

TEST(DamagedModel, DenseNetsAreRefusedOrStayInBounds) {
  const uint8_t bias = DnnLayerType::kBias;
  const RecordPtr<DnnF> real = randomNet(
      {{9, Linear, bias | DnnLayerType::kResidual}, {35, Relu, bias}, {9, GroupMaxRelu, 0x20}, {5, LogSoftmax}});
  damageDeepNet(cloneRecord(*real));
  damageDeepNet(dnnFToC(*real));
  damageDeepNet(dnnFToS(*real));
  damageDeepNet(dnnFToN2(*real), &DnnN2::rowBytes);
  damageDeepNet(dnnCToAlignedC(*dnnFToC(*real), 3), &DnnAlignedC::paddedSizes);

  // A layer that is one unit narrower than its scales were made for.
  const RecordPtr<DnnC> narrowed = dnnFToC(*real);
  narrowed->layerSizes[2] -= 1;
  EXPECT_FALSE(dnnInitC(*narrowed));
  const StatusOr<Owned<DnnNet>> refused = makeDnnNet(*narrowed);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().detail(), kDnnBadModel);
}

TEST(DamagedModel, MatchboxNetsAreRefusedOrStayInBounds) {
  const RecordPtr<DnnMbF> real = randomMatchboxClassifier(3, 4, 2);
  damageDeepNet(cloneRecord(*real), &DnnMbF::kernelWidth, &DnnMbF::source);
  damageDeepNet(cloneRecord(*dnnMbFToMbC(*real)), &DnnMbC::kernelWidth, &DnnMbC::source);
}

TEST(DamagedModel, ThreeLayerNetsAreRefusedOrStayInBounds) {
  const auto real = dnnInit(randomNet({{9, Linear, DnnLayerType::kBias}, {5, Sigmoid}, {3, Sigmoid}}));
  Damager<CnnC> chars(dnnToCnnC(*real), [](const CnnC& model) {
    if (const auto view = dnnInitCnnC(model)) exercise(*view);
    if (const auto deep = cnnCToCdnnC(model)) useDeepNet(*deep);
    const Owned<CnnNet> net = cnnInit(model);
    if (net) cnnThink(*net, randomFeatures(net->inputCount()), {});
    return net != nullptr;
  });
  chars.each(chars->lsize, 3);
  chars.length(&CnnC::tableLength, &CnnC::sigmoidTable, &CnnC::logSigmoidTable);
  chars.length(&CnnC::nScales, &CnnC::scales);
  chars.length(&CnnC::wsz, &CnnC::weights);

  Damager<NnC> twin(dnnToNnC(*real), [](const NnC& model) {
    if (const auto view = dnnInitNnC(model)) exercise(*view);
    const RecordPtr<DnnF> deep = nnCToDnnF(model);
    return deep && useDeepNet(*deep);
  });
  twin.each(twin->lsize, 3);
  twin.length(&NnC::wsz, &NnC::weights);
}

}  // namespace
}  // namespace vrn::test
