// Moves a model with 8-bit weights into and out of the layout whose rows start at multiples of 2^exponent bytes.
//
// Each makes a new model, without the extra values behind the rows. It gives null for a source that is not sound, an
// exponent above 15, or a padded size or weight count that does not fit its field.
#pragma once

#include "core/container/record.h"
#include "core/records/dnn.h"

namespace vrn {

RecordPtr<DnnAlignedC> dnnCToAlignedC(const DnnC& model, unsigned exponent);
RecordPtr<DnnAlignedC> dnnRealignAlignedC(const DnnAlignedC& model, unsigned exponent);
RecordPtr<DnnC> dnnAlignedCToC(const DnnAlignedC& model);

}  // namespace vrn
