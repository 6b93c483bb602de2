// The operators of our own domain, "com.varnel", which models may use beside the standard ones:
//
//   SlicePE(start, end)              rows of a sinusoidal positional encoding
//   Dequant(codes, scales, offsets)  weights that are stored as packed codes of 4, 5 or 6 bits
#pragma once

#include "nn/onnx/runtime.h"

namespace vrn {

// `domain` must outlive the sessions that are made with these options.
[[nodiscard]] OrtStatus* ortRegisterCustomOps(OrtSessionOptions& options, OnnxCustomOpDomainPtr& domain);

}  // namespace vrn
