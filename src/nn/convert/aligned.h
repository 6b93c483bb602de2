// Moves a model with 8-bit weights into and out of the layout whose rows start at multiples of 2^exponent bytes.
//
// Each makes a new model, without the extra values behind the rows. It fails for a source that is not sound, and with
// netCountTooLarge for an exponent above 15 or a padded size or weight count that does not fit its field.
#pragma once

#include "core/base/status_or.h"
#include "core/container/record.h"
#include "core/records/dnn.h"

namespace vrn {

StatusOr<RecordPtr<DnnAlignedC>> makeDnnAlignedC(const DnnC& model, unsigned exponent);
StatusOr<RecordPtr<DnnAlignedC>> makeDnnAlignedC(const DnnAlignedC& model, unsigned exponent);
StatusOr<RecordPtr<DnnC>> makeDnnC(const DnnAlignedC& model);

// The same, answering null.
inline RecordPtr<DnnAlignedC> dnnCToAlignedC(const DnnC& model, unsigned exponent) {
  return makeDnnAlignedC(model, exponent).valueOr(nullptr);
}
inline RecordPtr<DnnAlignedC> dnnRealignAlignedC(const DnnAlignedC& model, unsigned exponent) {
  return makeDnnAlignedC(model, exponent).valueOr(nullptr);
}
inline RecordPtr<DnnC> dnnAlignedCToC(const DnnAlignedC& model) { return makeDnnC(model).valueOr(nullptr); }

}  // namespace vrn
