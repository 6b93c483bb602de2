/*
 * Carries weights between three-layer records and dense ones, whose rows can be copied across as
 * one block. The layer types decide whether a dense model can become a three-layer one, and are
 * checked before the sizes are copied. Where the weight type changes too, the work passes through
 * the quantiser: makeCnnC encodes a float model first, and makeNnC decodes an 8-bit one.
 */
#include "nn/convert/cnn_convert.h"

#include "nn/convert/messages.h"
#include "nn/convert/model_builder.h"
#include "nn/convert/quantise.h"
#include "nn/engine/activation.h"
#include "nn/engine/cnn.h"

namespace vrn {
namespace {

// Sound, with those layer types; netFormUnsupported for other types.
Status checkForm(const auto& model, std::span<const uint8_t> types) {
  if (!denseShape(model)) return unsoundNetModel();
  if (!std::ranges::equal(arrayOf(model.layerTypes, model.nLayers), types)) return netFormUnsupported();
  return DataFlowRC::Ok;
}

RecordPtr<NnC> floatTwin(const DnnF& source) {
  RecordPtr<NnC> model = newRecord<NnC>();
  std::copy_n(source.layerSizes, source.nLayers, model->lsize);
  // The sizes must be in place by now, because cnnWeightCount works from them. Extra values behind
  // the rows are left out.
  setArray(model->weights, model->wsz, std::span(source.weights, cnnWeightCount(*model)));
  return model;
}

}  // namespace

StatusOr<RecordPtr<DnnC>> makeDnnC(const CnnC& model) {
  const std::optional<DnnC> view = cnnCViewAsDnnC(model);
  if (!view || !cnnIsSound(model)) return unsoundNetModel();
  if (model.wsz != cnnWeightCount(model)) return netFormUnsupported();
  for (int i = 0; i < model.nScales; ++i) {
    if (model.scales[i] > INT16_MAX) convert_messages::scaleTooLarge(i, model.scales[i]);
  }
  // The view shares the arrays of the source, so the deep copy is what gives the result its own.
  return deepCopy(*view);
}

StatusOr<RecordPtr<CnnC>> makeCnnC(const DnnC& model) {
  VRN_TRY(checkForm(model, kCnnLayerTypes));
  RecordPtr<CnnC> result = newRecord<CnnC>();
  // The matched types fix nLayers, so lsize receives as many entries as kCnnLayerTypes has.
  std::copy_n(model.layerSizes, model.nLayers, result->lsize);
  setArray(result->sigmoidTable, result->tableLength, kSigmoidTable);
  setArray(result->logSigmoidTable, result->tableLength, kLogSigmoidTable);
  setArray(result->scales, result->nScales, arrayOf(model.scales, model.nScales));
  setArray(result->weights, result->wsz, arrayOf(model.weights, model.nWeights));
  return result;
}

StatusOr<RecordPtr<CnnC>> makeCnnC(const DnnNet& net) {
  if (const DnnC* model = dnnGetC<DnnC>(net)) return makeCnnC(*model);
  const DnnF* model = dnnGetC<DnnF>(net);
  if (!model) return netFormUnsupported();
  VRN_TRY(checkForm(*model, kNnLayerTypes));
  // Quantising turns a sigmoid output into a log-sigmoid one; the final call then compares the new
  // types with kCnnLayerTypes.
  StatusOr<RecordPtr<DnnC>> quantised = makeDnnC(*model);
  if (!quantised.ok()) return quantised.takeStatus();
  return makeCnnC(**quantised);
}

StatusOr<RecordPtr<NnC>> makeNnC(const DnnNet& net) {
  if (const DnnF* model = dnnGetC<DnnF>(net)) {
    VRN_TRY(checkForm(*model, kNnLayerTypes));
    return floatTwin(*model);
  }
  const DnnC* model = dnnGetC<DnnC>(net);
  if (!model) return netFormUnsupported();
  VRN_TRY(checkForm(*model, kCnnLayerTypes));
  StatusOr<RecordPtr<DnnF>> decoded = makeDnnF(*model);
  if (!decoded.ok()) return decoded.takeStatus();
  return floatTwin(**decoded);
}

StatusOr<RecordPtr<DnnF>> makeDnnF(const NnC& model) {
  if (!cnnIsSound(model)) return unsoundNetModel();
  const DenseShape shape{model.lsize, kNnLayerTypes, model.lsize};
  // The surplus over the row weights is requested as extras, so that the copy of wsz weights fits.
  // With 1000 weights in rows and a wsz of 1003, that is 3 extras.
  StatusOr<RecordPtr<DnnF>> result = newDenseModel<DnnF>(shape, model.wsz - cnnWeightCount(model));
  if (result.ok()) std::copy_n(model.weights, model.wsz, (*result)->weights);
  return result;
}

}  // namespace vrn
