// What the nnPQ qualifier and the makers of its models share: the errors, and the layout of the feature vector.
#pragma once

#include <array>

#include "core/base/status.h"
#include "core/records/nnpq.h"
#include "speech/names.h"

namespace vrn {

enum class NnpqError : int {
  None,
  NoNames,
  NamesMismatch,
  SizeMismatch,  // Any counts, sizes or offsets that do not fit each other.
  BadMoments,
  FastStartUnsupported,
  NoWords,
  NoPhones,
  NoStates,
  UnknownCommand,
  UnknownModel,
  UnknownPhone,
  NoNormalisation,
  NoNet,
  NullArgument,
};

// Empty for None.
const char* nnpqErrorText(NnpqError error);

// An error as a Status: Failed, with the error as its detail and the error's text as its message.
Status nnpqFailure(NnpqError error);
// The error that a Status of nnPQ carries; None for success.
inline NnpqError nnpqErrorOf(const Status& status) { return static_cast<NnpqError>(status.detail()); }

inline constexpr int kNnpqMultiplierBits = 16;

// By the model's `moments`.
inline constexpr std::array<size_t, 4> kNnpqMomentCounts{2, 4, 7, 11};

// The factor on an average in the feature vector, which makes up for the small values of a long window.
constexpr int32_t nnpqAverageGain(int16_t windowLength) { return (windowLength >> 5) + 1; }

// The phones that have features: all but the special ones.
inline size_t nnpqPhoneCount(const Names& names) { return std::max(names.phoneCount - names.extraOutputCount, 0); }

// The sizes of the groups of a feature vector, in their order.
struct NnpqLayout {
  size_t total() const { return moments + averages + states + phones + extras; }

  size_t moments;
  size_t averages;
  size_t states;
  size_t phones;
  size_t extras;
};

// The model's `moments` must be in range.
NnpqLayout nnpqLayout(const NnpqC4& model, const Names& names);

// Whether the words of a phrase choose its class. If not, it is the first.
inline bool nnpqMatchesWords(const NnpqC4& model) { return model.classCount > 1 && model.classWordStarts; }

// Whether the counts, sizes and offsets fit each other and the name set. The nets are not judged.
bool nnpqIsSound(const NnpqC4& model, const Names& names);

}  // namespace vrn
