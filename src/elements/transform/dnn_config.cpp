/*
 * Makes nets from whichever kind of model record an object holds, and prepares such models for
 * generated C by realigning their rows and marking their arrays.
 */
#include "elements/transform/dnn_config.h"

#include "dataflow/model/markup.h"
#include "dataflow/settings/access.h"
#include "nn/convert/aligned.h"

namespace vrn {

StatusOr<Owned<DnnNet>> makeCharNet(const CntrObj& config) {
  if (const auto* model = config.as<DnnAlignedC>()) return makeDnnNet(*model);
  if (const auto* model = config.as<DnnC>()) return makeDnnNet(*model);
  if (const auto* model = config.as<DnnN2>()) return makeDnnNet(*model);
  return DataFlowRC::UnknownObjectType;
}

Status dataFlowSetDnnConfig(Element& element, const DnnC* model, const DnnAlignedC* alignedModel) {
  // A power of two: 3 stands for 2^3 = 8 bytes.
  constexpr unsigned kExponent = 3;
  RecordPtr<DnnAlignedC> converted;
  if (model) {
    converted = dnnCToAlignedC(*model, kExponent);
  } else if (alignedModel && alignedModel->alignment != kExponent) {
    converted = dnnRealignAlignedC(*alignedModel, kExponent);
  }
  // `converted` is null when there was nothing to convert or no conversion came out; the element
  // then keeps its present model and the result is still Ok.
  return converted ? dataFlowSetObject(element, Key::Config, makeObject(std::move(converted))) : DataFlowRC::Ok;
}

Status markDnnAlignment(Element& element, const DnnAlignedC* model) {
  // Comes before the test for null, so the macro is defined even for an element without an aligned
  // model.
  VRN_TRY(defineAlignedMacro(element));
  if (!model) return DataFlowRC::Ok;
  VRN_TRY(dataFlowSetObjectMarkup(element, model->weights, kAlignedOn8Markup));
  return dataFlowSetObjectMarkup(element, model->scales, kAlignedOn8Markup);
}

}  // namespace vrn
