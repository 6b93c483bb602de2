// The nnPQ qualifier: decides whether a spotted phrase is real by looking at it against the recent background.
//
// While audio runs it keeps decaying averages of the acoustic model's state probabilities. For each spotted phrase it
// builds a feature vector from those and from the phrase's segmentation, and lets the net of the phrase's class judge
// it. All arithmetic is integer, and nothing allocates once the qualifier is made. One thread at a time uses it.
#pragma once

#include <array>

#include "core/base/status_or.h"
#include "core/records/log_table.h"
#include "nn/engine/dnn.h"
#include "nn/qualifier/background.h"
#include "nn/qualifier/nnpq_model.h"
#include "speech/seglist.h"

namespace vrn {

// What the search knows of a phrase. The phones are always needed, the words by a model of several classes, and the
// states by one with state features.
struct NnpqPhrase {
  const seglist* words = nullptr;
  const seglist* phones = nullptr;
  const seglist* states = nullptr;
  std::array<int16_t, 3> extras{};  // The caller's own features.
};

enum class NnpqVerdict : int { Rejected, Accepted, Error };

struct NnpqResult {
  NnpqVerdict verdict = NnpqVerdict::Error;
  NnpqError error = NnpqError::None;
  int32_t score = 0;      // Q15.
  int32_t threshold = 0;  // Of the phrase's class, Q15.
};

// A running qualifier. Its model and name set must outlive it.
struct nnpqOb {
  nnpqOb(const NnpqC4& model, const Names& names, Vector<Owned<DnnNet>> nets);

  const NnpqC4& model;
  const Names& names;
  Vector<Owned<DnnNet>> nets;  // By class.
  NnpqBackground background;
  Vector<int16_t> features;   // Of the last phrase, normalised.
  Vector<int16_t> durations;  // Scratch: by state or phone.
};

// The qualifier of a model; or, if the model was made for other names, lacks a net, or is at odds with itself, the
// failure (nnpqFailure).
StatusOr<Owned<nnpqOb>> makeNnpq(const NnpqC4& model, const Names* names);

// The same, with the error beside it either way: None and the qualifier, or the error and null.
Owned<nnpqOb> nnpqCreate(const NnpqC4& model, const Names* names, NnpqError& error);

inline void nnpqDestroy(Owned<nnpqOb>) {}

// Takes in the first model.statsDimension values of a frame, which has at least as many.
inline void nnpqUpdateStats(nnpqOb& pq, std::span<const int16_t> frame) { pq.background.update(frame); }

// Forgets the background.
inline void nnpqReset(nnpqOb& pq) { pq.background.reset(); }

// Goes back to the background of one to two seconds ago.
inline void nnpqRestoreStats(nnpqOb& pq) { pq.background.rollBack(); }

// Judges a phrase. Unless that fails it then restores the background, so that the phrase does not stay in it.
NnpqResult nnpqEvaluate(nnpqOb& pq, const NnpqPhrase& phrase);

// In place. The model is sound and has this class; without multipliers it leaves the features as they are.
void nnpqNormalize(const NnpqC4& model, size_t phraseClass, std::span<int16_t> features);

// The judgement of one class's net on a whole, normalised feature vector.
NnpqResult nnpqRunNet(nnpqOb& pq, size_t phraseClass, std::span<const int16_t> features);

void nnpqScaleThresholds(NnpqC4& model, float factor);

// SizeMismatch for a size of 0.
StatusOr<RecordPtr<LogTableRecord>> makeNnpqLogTable(uint16_t size);
inline RecordPtr<LogTableRecord> nnpqLogTableCreate(uint16_t size) { return makeNnpqLogTable(size).valueOr(nullptr); }

}  // namespace vrn
