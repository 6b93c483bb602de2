// Three-layer models in another weight width. Each result is new; null for a source that is not sound.
//
// Extra values behind the rows become zeros, and a result with tables has the built-in ones.
#pragma once

#include "core/container/record.h"
#include "core/records/cnn.h"

namespace vrn {

RecordPtr<NnC> cnnCToNnC(const CnnC& model);
RecordPtr<NnC> innCToNnC(const InnC& model);

// Also null for a weight that is not a number, or too large for a scale below 32768 (about 64).
RecordPtr<CnnC> nnCToCnnC(const NnC& model);
RecordPtr<InnC> nnCToInnC(const NnC& model);

// Keeps the scales.
RecordPtr<CnnC> innCToCnnC(const InnC& model);

}  // namespace vrn
