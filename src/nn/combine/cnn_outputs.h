// Three-layer models with another choice of outputs. Each result is new and has no extra values behind its rows. Each
// fails for a source that is not sound, and with netCountTooLarge if a count would not fit its field.
#pragma once

#include "core/base/status_or.h"
#include "core/records/cnn.h"
#include "speech/names.h"

namespace vrn {

// An exact copy, extra values included. Null gives null.
inline RecordPtr<CnnC> cnnCloneC(const CnnC* model) { return model ? cloneRecord(*model) : nullptr; }

// All outputs, and then all again.
StatusOr<RecordPtr<CnnC>> duplicateCnnOutputs(const CnnC& model);
// The first and the second half. The last of an odd number of outputs is in neither.
StatusOr<RecordPtr<CnnC>> lowerCnnOutputs(const CnnC& model);
StatusOr<RecordPtr<CnnC>> upperCnnOutputs(const CnnC& model);
// The outputs that the states of `newNames` have in `oldNames`. namesNotOfNet if that is not the model's set; or,
// with a message on standard error, stateNotInNames if a state is not in it.
StatusOr<RecordPtr<CnnC>> pruneCnnC(const CnnC& model, const Names& oldNames, const Names& newNames);
StatusOr<RecordPtr<InnC>> pruneInnC(const InnC& model, const Names& oldNames, const Names& newNames);

// The same, answering null.
inline RecordPtr<CnnC> cnnDupClasses(const CnnC& model) { return duplicateCnnOutputs(model).valueOr(nullptr); }
inline RecordPtr<CnnC> cnnLowerClasses(const CnnC& model) { return lowerCnnOutputs(model).valueOr(nullptr); }
inline RecordPtr<CnnC> cnnUpperClasses(const CnnC& model) { return upperCnnOutputs(model).valueOr(nullptr); }
inline RecordPtr<CnnC> cnnPrune(const CnnC& model, const Names& oldNames, const Names& newNames) {
  return pruneCnnC(model, oldNames, newNames).valueOr(nullptr);
}
inline RecordPtr<InnC> innPrune(const InnC& model, const Names& oldNames, const Names& newNames) {
  return pruneInnC(model, oldNames, newNames).valueOr(nullptr);
}

}  // namespace vrn
