#include "nn/convert/cnn_convert.h"

#include "nn/convert/messages.h"
#include "nn/convert/model_builder.h"
#include "nn/convert/quantise.h"
#include "nn/engine/activation.h"
#include "nn/engine/cnn.h"

namespace vrn {
namespace {

bool hasForm(const auto* model, std::span<const uint8_t> types) {
  return model && denseShape(*model) && std::ranges::equal(arrayOf(model->layerTypes, model->nLayers), types);
}

RecordPtr<NnC> floatTwin(const DnnF& source) {
  RecordPtr<NnC> model = newRecord<NnC>();
  std::copy_n(source.layerSizes, source.nLayers, model->lsize);
  setArray(model->weights, model->wsz, std::span(source.weights, cnnWeightCount(*model)));
  return model;
}

}  // namespace

RecordPtr<DnnC> cnnCToCdnnC(const CnnC& model) {
  const std::optional<DnnC> view = cnnCViewAsDnnC(model);
  if (!view || !cnnIsSound(model) || model.wsz != cnnWeightCount(model)) return nullptr;
  for (int i = 0; i < model.nScales; ++i) {
    if (model.scales[i] > INT16_MAX) convert_messages::scaleTooLarge(i, model.scales[i]);
  }
  return cloneRecord(*view);
}

RecordPtr<CnnC> cdnnCToCnnC(const DnnC& model) {
  if (!hasForm(&model, kCnnLayerTypes)) return nullptr;
  RecordPtr<CnnC> result = newRecord<CnnC>();
  std::copy_n(model.layerSizes, model.nLayers, result->lsize);
  setArray(result->sigmoidTable, result->tableLength, kSigmoidTable);
  setArray(result->logSigmoidTable, result->tableLength, kLogSigmoidTable);
  setArray(result->scales, result->nScales, arrayOf(model.scales, model.nScales));
  setArray(result->weights, result->wsz, arrayOf(model.weights, model.nWeights));
  return result;
}

RecordPtr<CnnC> dnnToCnnC(const DnnNet& net) {
  if (const DnnC* model = dnnGetC<DnnC>(net)) return cdnnCToCnnC(*model);
  const DnnF* model = dnnGetC<DnnF>(net);
  const RecordPtr<DnnC> quantised = hasForm(model, kNnLayerTypes) ? dnnFToC(*model) : nullptr;
  return quantised ? cdnnCToCnnC(*quantised) : nullptr;
}

RecordPtr<NnC> dnnToNnC(const DnnNet& net) {
  if (const DnnF* model = dnnGetC<DnnF>(net); hasForm(model, kNnLayerTypes)) return floatTwin(*model);
  const DnnC* model = dnnGetC<DnnC>(net);
  const RecordPtr<DnnF> decoded = hasForm(model, kCnnLayerTypes) ? dnnCToF(*model) : nullptr;
  return decoded ? floatTwin(*decoded) : nullptr;
}

RecordPtr<DnnF> nnCToDnnF(const NnC& model) {
  if (!cnnIsSound(model)) return nullptr;
  const DenseShape shape{model.lsize, kNnLayerTypes, model.lsize};
  RecordPtr<DnnF> result = newDenseModel<DnnF>(shape, model.wsz - cnnWeightCount(model));
  std::copy_n(model.weights, model.wsz, result->weights);
  return result;
}

}  // namespace vrn
