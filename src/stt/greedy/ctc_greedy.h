// Greedy decoding of the frames of a CTC acoustic model: the best token of each frame, collapsed into words.
//
// A frame's decision is the index of its largest value, the lower index on ties; an index at or above the
// vocabulary size is the blank. A piece starts where a token differs from the one before it (a blank in between
// makes a repeat a new piece). A piece whose text holds the word marker starts a word; the others continue it.
// Word scores are probabilities times 32, the product of the frame probabilities of the word's pieces.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/base/memory.h"

namespace vrn {

inline constexpr int32_t kCtcBlank = -1;
inline constexpr double kCtcGreedyScoreScale = 32;

struct CtcDecision {
  int32_t token;  // kCtcBlank for the blank.
  float value;    // The frame's largest value, a natural-log probability.
};

CtcDecision ctcGreedyArgmax(std::span<const float> frame, size_t vocabularySize);

// The decisions of an utterance, one a logit frame.
class CtcGreedyBuffer {
 public:
  size_t size() const { return tokens_.size(); }
  std::span<const int32_t> tokens() const { return tokens_; }
  std::span<const float> values() const { return values_; }

  // Appends the decisions of frames [first, first + count) of a tensor of frames of `width` values.
  void append(std::span<const float> tensor, size_t width, size_t first, size_t count, size_t vocabularySize);
  // Grows the buffer to `length` and decides the last `count` frames of the tensor into its last `count` places,
  // over what earlier chunks decided there.
  void overwriteTail(std::span<const float> tensor, size_t width, size_t length, size_t count, size_t vocabularySize);
  void clear();

 private:
  Vector<int32_t> tokens_;
  Vector<float> values_;
};

struct CtcWord {
  String text;
  uint16_t begin;  // Feature frames.
  uint16_t end;
  int32_t score;  // Probability times 32.
};

struct CtcGreedyGeometry {
  int32_t framesPerLogit;
  int32_t startShift;  // Feature frames taken off every time.
};

// The feature frame of buffer place k, held to the range of a 16-bit time.
uint16_t ctcGreedyTime(const CtcGreedyGeometry& geometry, size_t place);

// The words of the buffer. `marker` must not be empty.
Vector<CtcWord> ctcGreedyBuildWords(const CtcGreedyBuffer& buffer, std::span<const std::string_view> vocabulary,
                                    std::string_view marker, const CtcGreedyGeometry& geometry);

// The words joined by single blanks, spanning the first word's begin to the last word's end.
struct CtcPhrase {
  String text;
  uint16_t begin;
  uint16_t end;
  int32_t score;
};
CtcPhrase ctcJoinWords(std::span<const CtcWord> words, double scoreScale);

}  // namespace vrn
