// From one stored layout of the nnPQ model to the next, and back. Each result is a new record with its own nets and
// arrays. Null gives null, and so does a model that lacks an array it has a count for.
#pragma once

#include "core/container/record.h"
#include "core/records/nnpq.h"

namespace vrn {

RecordPtr<NnpqC2> nnpqConvertC1toC2(const NnpqC1* model);

// The one class gets a word, which no phrase has to match.
RecordPtr<NnpqC3> nnpqConvertC2toC3Named(const NnpqC2* model, std::string_view word);
inline RecordPtr<NnpqC3> nnpqConvertC2toC3(const NnpqC2* model) { return nnpqConvertC2toC3Named(model, "dummy"); }

RecordPtr<NnpqC4> nnpqConvertC3toC4(const NnpqC3* model);

// Null if the normalisation length does not fit 16 bits.
RecordPtr<NnpqC3> nnpqConvertC4toC3(const NnpqC4* model);

// Null unless there is exactly one class. Its words are dropped.
RecordPtr<NnpqC2> nnpqConvertC3toC2(const NnpqC3* model);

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
