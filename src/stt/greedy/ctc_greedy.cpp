/*
 * Turns frames of log probabilities into token decisions, then into timed and scored words, then
 * into one phrase. The buffer keeps tokens and values in two parallel arrays, so its methods
 * change both together. Later audio either appends places or rewrites the tail; building words
 * only reads the buffer and can be repeated after each change.
 */
#include "stt/greedy/ctc_greedy.h"

#include <cmath>
#include <limits>

#include "core/base/arithmetic.h"

namespace vrn {

CtcDecision ctcGreedyArgmax(std::span<const float> frame, size_t vocabularySize) {
  size_t best = 0;
  // NaN fails the comparison below and is passed over. An empty frame keeps index 0 and this
  // lowest value.
  float value = std::numeric_limits<float>::lowest();
  for (size_t i = 0; i < frame.size(); ++i) {
    if (frame[i] > value) {
      value = frame[i];
      best = i;
    }
  }
  return {best < vocabularySize ? static_cast<int32_t>(best) : kCtcBlank, value};
}

void CtcGreedyBuffer::append(std::span<const float> tensor, size_t width, size_t first, size_t count,
                             size_t vocabularySize) {
  for (size_t f = first; f < first + count; ++f) {
    const CtcDecision decision = ctcGreedyArgmax(tensor.subspan(f * width, width), vocabularySize);
    tokens_.push_back(decision.token);
    values_.push_back(decision.value);
  }
}

void CtcGreedyBuffer::overwriteTail(std::span<const float> tensor, size_t width, size_t length, size_t count,
                                    size_t vocabularySize) {
  // Both `count <= length` and `count <= frames` must hold, or the unsigned subtractions below
  // wrap. With 10 places, length 12 and count 4, places 8 to 11 are written, so 8 and 9 are
  // decided again.
  tokens_.resize(length, kCtcBlank);
  values_.resize(length, 0.0f);
  const size_t frames = tensor.size() / width;
  for (size_t i = 0; i < count; ++i) {
    const CtcDecision decision = ctcGreedyArgmax(tensor.subspan((frames - count + i) * width, width), vocabularySize);
    tokens_[length - count + i] = decision.token;
    values_[length - count + i] = decision.value;
  }
}

void CtcGreedyBuffer::clear() {
  tokens_.clear();
  values_.clear();
}

uint16_t ctcGreedyTime(const CtcGreedyGeometry& geometry, size_t place) {
  // Widened before multiplying so a late place can't overflow. With 4 frames per logit and a shift
  // of 5, place 10 gives 35 and place 0 gives -5, held to 0.
  const int64_t time = static_cast<int64_t>(place) * geometry.framesPerLogit - geometry.startShift;
  return static_cast<uint16_t>(std::clamp<int64_t>(time, 0, UINT16_MAX));
}

namespace {

// Adding logs multiplies probabilities: two pieces of 0.5 give 0.25, a score of 8.
int32_t scoreOf(double logSum) { return saturate32(std::exp(logSum) * kCtcGreedyScoreScale); }

// The frames' tokens as word pieces: a piece starts at a token that is neither the blank nor a repeat.
struct Pieces {
  std::span<const int32_t> tokens;
  std::span<const std::string_view> vocabulary;

  // Tokens 5 5 -1 5 start pieces at places 0 and 3.
  bool startsPiece(size_t k) const { return tokens[k] != kCtcBlank && (k == 0 || tokens[k] != tokens[k - 1]); }
  // Call only where startsPiece holds: the blank's -1 would index far outside the vocabulary.
  std::string_view textOf(size_t k) const { return vocabulary[static_cast<size_t>(tokens[k])]; }

  // The words: the first piece and each that holds the marker begin one.
  size_t wordCount(std::string_view marker) const {
    size_t count = 0;
    bool first = true;
    for (size_t k = 0; k < tokens.size(); ++k) {
      if (!startsPiece(k)) continue;
      if (first || textOf(k).find(marker) != std::string_view::npos) ++count;
      first = false;
    }
    return count;
  }
};

}  // namespace

Vector<CtcWord> ctcGreedyBuildWords(const CtcGreedyBuffer& buffer, std::span<const std::string_view> vocabulary,
                                    std::string_view marker, const CtcGreedyGeometry& geometry) {
  const Pieces pieces{buffer.tokens(), vocabulary};
  const std::span<const float> values = buffer.values();
  Vector<CtcWord> words;
  words.reserve(pieces.wordCount(marker));
  double sum = 0;
  size_t lastPiece = 0;
  for (size_t k = 0; k < pieces.tokens.size(); ++k) {
    if (!pieces.startsPiece(k)) continue;
    const std::string_view text = pieces.textOf(k);
    const size_t at = text.find(marker);
    const uint16_t time = ctcGreedyTime(geometry, k);
    if (at != std::string_view::npos) {
      if (!words.empty()) {
        // An inner word ends where the next one begins, not at its own last piece.
        words.back().end = time;
        words.back().score = scoreOf(sum);
      }
      // Text ahead of the marker is dropped.
      const std::string_view rest = text.substr(at + marker.size());
      words.push_back({String(rest), time, time, 0});
      sum = values[k];
    } else {
      // A leading piece without the marker opens a word that begins at 0, whatever the piece's own
      // time.
      if (words.empty()) words.push_back({String(), 0, 0, 0});
      words.back().text += text;
      words.back().end = time;
      sum += values[k];
      words.back().score = scoreOf(sum);
    }
    lastPiece = k;
  }
  if (!words.empty()) {
    // Needed for a last word made of a marker piece alone, whose score is still 0 here.
    words.back().score = scoreOf(sum);
    words.back().end = ctcGreedyTime(geometry, lastPiece);
  }
  return words;
}

CtcPhrase ctcJoinWords(std::span<const CtcWord> words, double scoreScale) {
  CtcPhrase phrase{String(), 0, 0, 0};
  double product = 1;
  for (const CtcWord& word : words) {
    if (!phrase.text.empty()) phrase.text += ' ';
    phrase.text += word.text;
    // With scale 32, scores 16 and 8 give 0.5 * 0.25, a phrase score of 4. No words leave the
    // product at 1.
    product *= word.score / scoreScale;
  }
  if (!words.empty()) {
    phrase.begin = words.front().begin;
    phrase.end = words.back().end;
  }
  phrase.score = saturate32(scoreScale * product);
  return phrase;
}

}  // namespace vrn
