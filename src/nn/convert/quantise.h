// Conversions between the weight widths of net models.
//
// Each makes a new model. It gives null for a source that is not sound, for a weight that the target cannot hold (not
// a number, or about 128 and more in size), and for counts that do not fit the target's fields. Extra values behind
// the rows are carried along: as integers between 8 bits, 16 bits and floats, and as whole floats in a 4-bit model.
//
// A float net's sigmoid output layer becomes log-sigmoid in an integer net, and the other way round.
#pragma once

#include "core/container/record.h"
#include "core/records/dnn.h"

namespace vrn {

RecordPtr<DnnC> dnnFToC(const DnnF& model);
RecordPtr<DnnS> dnnFToS(const DnnF& model);

// The input layer must be linear. A row whose values are whole steps of one size keeps them without loss.
RecordPtr<DnnN2> dnnFToN2(const DnnF& model);

RecordPtr<DnnF> dnnCToF(const DnnC& model);
RecordPtr<DnnF> dnnSToF(const DnnS& model);
RecordPtr<DnnF> dnnN2ToF(const DnnN2& model);

// These keep the layer types as they are.
RecordPtr<DnnS> dnnCToS(const DnnC& model);
RecordPtr<DnnC> dnnSToC(const DnnS& model);

// Also null if an add layer reads two layers of which neither is the one before it: DnnMbC cannot say that.
RecordPtr<DnnMbC> dnnMbFToMbC(const DnnMbF& model);

}  // namespace vrn
