// Making one three-layer model of several: by joining their outputs, or by averaging their weights.
#pragma once

#include "core/base/status_or.h"
#include "core/container/record.h"
#include "core/records/cnn.h"

namespace vrn {

// Of two vectors of one length: 1 if they are identical, otherwise 0 if either is constant.
double vectorCorrelation(std::span<const float> x, std::span<const float> y);

enum class CnnCompatibility : int { Incompatible, DifferentHidden, AlikeHidden };

// Whose hidden layer a joined model has.
enum class CnnJoinMode : int { First, Second, Both };

// Sound models are compatible if they have the same inputs and tables. Of two alike hidden layers, `mode` names the one
// whose scales span the wider range. `hiddenSimilarity` is the lowest correlation of any hidden unit's weights, and
// `pairSimilarity` that of all weights from the first two inputs; asking for the second takes those out of the first.
CnnCompatibility cnnCompatible(const CnnC& a, const CnnC& b, CnnJoinMode* mode = nullptr,
                               float* hiddenSimilarity = nullptr, float* pairSimilarity = nullptr);

// The outputs of `a`, then those of `b`, and the extra values of the first that has any. netsIncompatible if the
// models are not compatible or a hidden layer to be shared differs in size, netCountTooLarge if a count would not fit.
// Unless both hidden layers are wanted one model may be null, which gives a copy of the other.
StatusOr<RecordPtr<CnnC>> joinCnnC(const CnnC* a, const CnnC* b, CnnJoinMode mode);

// With the extra values of the last model that has any. Fails if one is not sound; or, with a message on standard
// output, with netsIncompatible if one is missing or differs in size.
StatusOr<RecordPtr<CnnC>> averageCnnC(std::span<const CnnC* const> models);

// The same, answering null.
inline RecordPtr<CnnC> concatCnnC(const CnnC* a, const CnnC* b, CnnJoinMode mode) {
  return joinCnnC(a, b, mode).valueOr(nullptr);
}
inline RecordPtr<CnnC> cnnAverage(std::span<const CnnC* const> models) { return averageCnnC(models).valueOr(nullptr); }

}  // namespace vrn
