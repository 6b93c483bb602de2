// Three-layer models with another choice of outputs. Each result is new and has no extra values behind its rows; null
// for a source that is not sound, or if a count would not fit its field.
#pragma once

#include "core/records/cnn.h"
#include "speech/names.h"

namespace vrn {

// An exact copy, extra values included. Null gives null.
inline RecordPtr<CnnC> cnnCloneC(const CnnC* model) { return model ? cloneRecord(*model) : nullptr; }

// All outputs, and then all again.
RecordPtr<CnnC> cnnDupClasses(const CnnC& model);

// The first and the second half. The last of an odd number of outputs is in neither.
RecordPtr<CnnC> cnnLowerClasses(const CnnC& model);
RecordPtr<CnnC> cnnUpperClasses(const CnnC& model);

// The outputs that the states of `newNames` have in `oldNames`. Null if that is not the model's set; or, with a
// message on standard error, if a state is not in it.
RecordPtr<CnnC> cnnPrune(const CnnC& model, const Names& oldNames, const Names& newNames);
RecordPtr<InnC> innPrune(const InnC& model, const Names& oldNames, const Names& newNames);

}  // namespace vrn
