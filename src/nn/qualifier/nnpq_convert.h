// From one stored layout of the nnPQ model to the next, and back. Each result is a new record with its own nets and
// arrays. Null is NullArgument, and a model that lacks an array it has a count for fails as its copy does.
#pragma once

#include "core/base/status_or.h"
#include "core/container/record.h"
#include "core/records/nnpq.h"

namespace vrn {

StatusOr<RecordPtr<NnpqC2>> makeNnpqC2(const NnpqC1* model);

// The one class gets a word, which no phrase has to match.
StatusOr<RecordPtr<NnpqC3>> makeNnpqC3(const NnpqC2* model, std::string_view word);

StatusOr<RecordPtr<NnpqC4>> makeNnpqC4(const NnpqC3* model);

// SizeMismatch if the normalisation length does not fit 16 bits.
StatusOr<RecordPtr<NnpqC3>> makeNnpqC3(const NnpqC4* model);

// SizeMismatch unless there is exactly one class. Its words are dropped.
StatusOr<RecordPtr<NnpqC2>> makeNnpqC2(const NnpqC3* model);

// The same, answering null.
inline RecordPtr<NnpqC2> nnpqConvertC1toC2(const NnpqC1* model) { return makeNnpqC2(model).valueOr(nullptr); }
inline RecordPtr<NnpqC3> nnpqConvertC2toC3Named(const NnpqC2* model, std::string_view word) {
  return makeNnpqC3(model, word).valueOr(nullptr);
}
inline RecordPtr<NnpqC3> nnpqConvertC2toC3(const NnpqC2* model) { return nnpqConvertC2toC3Named(model, "dummy"); }
inline RecordPtr<NnpqC4> nnpqConvertC3toC4(const NnpqC3* model) { return makeNnpqC4(model).valueOr(nullptr); }
inline RecordPtr<NnpqC3> nnpqConvertC4toC3(const NnpqC4* model) { return makeNnpqC3(model).valueOr(nullptr); }
inline RecordPtr<NnpqC2> nnpqConvertC3toC2(const NnpqC3* model) { return makeNnpqC2(model).valueOr(nullptr); }

// Between any two layouts: what says which features the vector has.
void nnpqCopyFeatureChoice(auto& to, const auto& from) {
  to.moments = from.moments;
  to.stateDurations = from.stateDurations;
  to.stateScores = from.stateScores;
  to.phoneDurations = from.phoneDurations;
  to.phoneScores = from.phoneScores;
  to.extra1 = from.extra1;
  to.extra2 = from.extra2;
  to.extra3 = from.extra3;
}

}  // namespace vrn
