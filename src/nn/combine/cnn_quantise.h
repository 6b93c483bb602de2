// Three-layer models in another weight width. Each result is new; each fails for a source that is not sound.
//
// Extra values behind the rows become zeros, and a result with tables has the built-in ones.
#pragma once

#include "core/base/status_or.h"
#include "core/container/record.h"
#include "core/records/cnn.h"

namespace vrn {

StatusOr<RecordPtr<NnC>> makeNnC(const CnnC& model);
StatusOr<RecordPtr<NnC>> makeNnC(const InnC& model);
// Also netWeightUnrepresentable for a weight that is not a number, or too large for a scale below 32768 (about 64).
StatusOr<RecordPtr<CnnC>> makeCnnC(const NnC& model);
StatusOr<RecordPtr<InnC>> makeInnC(const NnC& model);
// Keeps the scales.
StatusOr<RecordPtr<CnnC>> makeCnnC(const InnC& model);

// The same, answering null.
inline RecordPtr<NnC> cnnCToNnC(const CnnC& model) { return makeNnC(model).valueOr(nullptr); }
inline RecordPtr<NnC> innCToNnC(const InnC& model) { return makeNnC(model).valueOr(nullptr); }
inline RecordPtr<CnnC> nnCToCnnC(const NnC& model) { return makeCnnC(model).valueOr(nullptr); }
inline RecordPtr<InnC> nnCToInnC(const NnC& model) { return makeInnC(model).valueOr(nullptr); }
inline RecordPtr<CnnC> innCToCnnC(const InnC& model) { return makeCnnC(model).valueOr(nullptr); }

}  // namespace vrn
