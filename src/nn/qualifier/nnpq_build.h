// Making an nnPQ model from real numbers, by a float model or by a spec: the model, or the failure made by nnpqFailure.
// Multipliers and offsets saturate; a decay whose window would be shorter than 1 frame or longer than 32767 is a
// SizeMismatch. The forms that take `error` set it, and give null unless it is None.
#pragma once

#include "core/base/status_or.h"
#include "nn/qualifier/nnpq_model.h"

namespace vrn {

StatusOr<RecordPtr<NnpqC4>> makeNnpqModel(const NnpqF2* model, const Names* names);
RecordPtr<NnpqC4> nnpqConvertFloat(const NnpqF2* model, const Names* names, NnpqError& error);

struct NnpqClassSpec {
  std::span<const std::string_view> words;
  std::span<const float> means;  // By feature. These two are empty in all classes or in none.
  std::span<const float> deviations;
  int32_t threshold = 0;  // Q15, in the low 16 bits.
};

struct NnpqModelSpec {
  std::span<const DnnC> nets;  // By class. They are copied.
  float frameMs = 0;
  std::span<const NnpqClassSpec> classes;
  std::span<const float> halfLivesMs;
  uint16_t moments = 0;
  bool stateDurations = false;
  bool stateScores = false;
  bool phoneDurations = false;
  bool phoneScores = false;
  bool extra1 = false;
  bool extra2 = false;
  bool extra3 = false;
  bool fastStart = false;
};

// A feature that is one deviation above its mean reaches the net as 0.5. The failure is an nnpqFailure.
StatusOr<RecordPtr<NnpqC4>> makeNnpqModel(const NnpqModelSpec& spec, const Names* names);

// The same, with the error beside it either way.
RecordPtr<NnpqC4> nnpqModelCreate(const NnpqModelSpec& spec, const Names* names, NnpqError& error);

inline void nnpqModelFree(RecordPtr<NnpqC4>) {}

}  // namespace vrn
