// The check that the tokens of an acoustic model and the words of its language model are the same set.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/base/memory.h"
#include "stt/lm/lmq_model.h"

namespace vrn {

inline constexpr int kVocabularyMismatch = 5;

struct VocabularyCheck {
  uint64_t missing = 0;  // Tokens that the model lacks.
  uint64_t extra = 0;    // Model words that are no token; "<s>" and "</s>" never count.
  String missingText;    // Each word followed by a blank.
  String extraText;
  String message;  // Empty when both counts are 0.

  int code() const { return missing != 0 || extra != 0 ? kVocabularyMismatch : 0; }
};

// Compares the tokens with the model's word listing; a model without one lacks every token. Prints the lists of
// offending words on standard error.
VocabularyCheck checkLmVocabulary(LmqModel& lm, std::span<const std::string_view> tokens);

}  // namespace vrn
