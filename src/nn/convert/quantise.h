// Conversions between the weight widths of net models.
//
// Each makes a new model. It fails for a source that is not sound, with netWeightUnrepresentable for a weight that the
// target cannot hold (not a number, or about 128 and more in size), and with netCountTooLarge for counts that do not
// fit the target's fields. Extra values behind the rows are carried along: as integers between 8 bits, 16 bits and
// floats, and as whole floats in a 4-bit model.
//
// A float net's sigmoid output layer becomes log-sigmoid in an integer net, and the other way round.
#pragma once

#include "core/base/status_or.h"
#include "core/container/record.h"
#include "core/records/dnn.h"

namespace vrn {

StatusOr<RecordPtr<DnnC>> makeDnnC(const DnnF& model);
StatusOr<RecordPtr<DnnS>> makeDnnS(const DnnF& model);
// The input layer must be linear (netFormUnsupported). A row whose values are whole steps of one size keeps them
// without loss.
StatusOr<RecordPtr<DnnN2>> makeDnnN2(const DnnF& model);
StatusOr<RecordPtr<DnnF>> makeDnnF(const DnnC& model);
StatusOr<RecordPtr<DnnF>> makeDnnF(const DnnS& model);
StatusOr<RecordPtr<DnnF>> makeDnnF(const DnnN2& model);
// These keep the layer types as they are.
StatusOr<RecordPtr<DnnS>> makeDnnS(const DnnC& model);
StatusOr<RecordPtr<DnnC>> makeDnnC(const DnnS& model);
// Also netFormUnsupported if an add layer reads two layers of which neither is the one before it: DnnMbC cannot say
// that.
StatusOr<RecordPtr<DnnMbC>> makeDnnMbC(const DnnMbF& model);

// The same, answering null.
inline RecordPtr<DnnC> dnnFToC(const DnnF& model) { return makeDnnC(model).valueOr(nullptr); }
inline RecordPtr<DnnS> dnnFToS(const DnnF& model) { return makeDnnS(model).valueOr(nullptr); }
inline RecordPtr<DnnN2> dnnFToN2(const DnnF& model) { return makeDnnN2(model).valueOr(nullptr); }
inline RecordPtr<DnnF> dnnCToF(const DnnC& model) { return makeDnnF(model).valueOr(nullptr); }
inline RecordPtr<DnnF> dnnSToF(const DnnS& model) { return makeDnnF(model).valueOr(nullptr); }
inline RecordPtr<DnnF> dnnN2ToF(const DnnN2& model) { return makeDnnF(model).valueOr(nullptr); }
inline RecordPtr<DnnS> dnnCToS(const DnnC& model) { return makeDnnS(model).valueOr(nullptr); }
inline RecordPtr<DnnC> dnnSToC(const DnnS& model) { return makeDnnC(model).valueOr(nullptr); }
inline RecordPtr<DnnMbC> dnnMbFToMbC(const DnnMbF& model) { return makeDnnMbC(model).valueOr(nullptr); }

}  // namespace vrn
