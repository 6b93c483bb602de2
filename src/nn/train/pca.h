// The principal components of a set's inputs, whose sums and cross products a pool of threads gathers.
#pragma once

#include "core/records/feature_context.h"
#include "nn/train/train_data.h"

namespace vrn {

// Replaces `data.pca`, also if the decomposition does not converge and the answer is NnError::Failed. The feature
// context may be null. At least two samples are needed.
NnError dnnPcaM(DnnTrainData& data, const fcontextObC* featureContext, const NnRunOptions& run);

}  // namespace vrn
