// Conversions between three-layer models and deep ones. Each makes a new model with its own arrays, or gives null for
// a source that is not sound or has another form.
#pragma once

#include "core/container/record.h"
#include "core/records/cnn.h"
#include "nn/engine/dnn.h"

namespace vrn {

// The counts must be exactly those of the layers. A scale above 32767 is reported on standard error, and kept.
RecordPtr<DnnC> cnnCToCdnnC(const CnnC& model);

// From a model whose layer types are kCnnLayerTypes. The result has the built-in activation tables.
RecordPtr<CnnC> cdnnCToCnnC(const DnnC& model);

// From an NNAM_S08 net whose layer types are kCnnLayerTypes, or an NNAM_F32 net with kNnLayerTypes.
RecordPtr<CnnC> dnnToCnnC(const DnnNet& net);
RecordPtr<NnC> dnnToNnC(const DnnNet& net);

RecordPtr<DnnF> nnCToDnnF(const NnC& model);

}  // namespace vrn
