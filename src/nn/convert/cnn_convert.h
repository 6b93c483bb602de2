// Conversions between three-layer models and deep ones. Each makes a new model with its own arrays, or fails for a
// source that is not sound, and with netFormUnsupported for one of another form.
#pragma once

#include "core/base/status_or.h"
#include "core/container/record.h"
#include "core/records/cnn.h"
#include "nn/engine/dnn.h"

namespace vrn {

// The counts must be exactly those of the layers. A scale above 32767 is reported on standard error, and kept.
StatusOr<RecordPtr<DnnC>> makeDnnC(const CnnC& model);
// From a model whose layer types are kCnnLayerTypes. The result has the built-in activation tables.
StatusOr<RecordPtr<CnnC>> makeCnnC(const DnnC& model);
// From an NNAM_S08 net whose layer types are kCnnLayerTypes, or an NNAM_F32 net with kNnLayerTypes.
StatusOr<RecordPtr<CnnC>> makeCnnC(const DnnNet& net);
StatusOr<RecordPtr<NnC>> makeNnC(const DnnNet& net);
StatusOr<RecordPtr<DnnF>> makeDnnF(const NnC& model);

// The same, answering null.
inline RecordPtr<DnnC> cnnCToCdnnC(const CnnC& model) { return makeDnnC(model).valueOr(nullptr); }
inline RecordPtr<CnnC> cdnnCToCnnC(const DnnC& model) { return makeCnnC(model).valueOr(nullptr); }
inline RecordPtr<CnnC> dnnToCnnC(const DnnNet& net) { return makeCnnC(net).valueOr(nullptr); }
inline RecordPtr<NnC> dnnToNnC(const DnnNet& net) { return makeNnC(net).valueOr(nullptr); }
inline RecordPtr<DnnF> nnCToDnnF(const NnC& model) { return makeDnnF(model).valueOr(nullptr); }

}  // namespace vrn
