// ARPA text, the form in which back-off language models are exchanged, read once for every model built from it.
//
// Everything before "\data\" is skipped; the header's "ngram N=count" lines give the highest order (the counts are
// not used); the sections follow from "\1-grams:" up, one order after another, and "\end\" closes the file. An
// n-gram line is a log10 probability, the words of its section's order and an optional back-off weight, separated by
// any white space; a line with too few fields or without a number first holds no n-gram and is passed over. A number
// that no model can mean is refused: a log10 probability that is not finite or is above 0, a back-off weight that is
// not finite.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/base/memory.h"

namespace vrn {

inline constexpr size_t kMaxArpaLine = 65533;  // Bytes before the newline.
inline constexpr uint32_t kMaxArpaOrder = 255;

struct ArpaNgram {
  uint32_t order = 0;
  double logProb = 0;
  std::span<const std::string_view> words;  // `order` of them, views into the text.
  std::optional<double> backoff;
};

// What is made of the n-grams, in the order of the file.
class ArpaVisitor {
 public:
  virtual ~ArpaVisitor() = default;
  // Before the first n-gram, with the header's highest order: 0 to go on, else the code that ends the reading.
  virtual uint32_t begin(uint32_t maxOrder) = 0;
  virtual void ngram(const ArpaNgram& ngram) = 0;
};

struct ArpaOptions {
  size_t longestWord = 0;  // Bytes of a word; 0 for no limit.
  // Takes log values above 0: for a model of weights relative to another model's probabilities, not of probabilities.
  bool weightsAboveOne = false;
};

// What one line of a section of order n holds: an n-gram, none, or one with a damaged number.
enum class ArpaLine : uint8_t { Ngram, None, Damaged };
// `tokens` holds the line's fields afterwards, and `ngram` views them; `why` (optional) says what is damaged.
ArpaLine parseArpaNgram(std::string_view line, uint32_t order, Vector<std::string_view>& tokens, ArpaNgram& ngram,
                        const char** why = nullptr, bool weightsAboveOne = false);

struct ArpaRead {
  uint32_t code = 0;      // 0 once "\end\" was read, else the LM error code.
  uint32_t maxOrder = 0;  // Of the header.
};

// Reads the text, which `path` names in messages. A failure prints "Error! <path>, line <n> (<start of the line>):
// <why>" (or that the file ends before "\end\") and answers 5 for a line that does not parse, is longer than 65533
// bytes, holds a damaged number, a word longer than the options take, a section out of order or an n-gram before any
// "ngram" line, or for the end of the text before "\end\"; 1 for a header order outside 1..255.
ArpaRead readArpaText(std::string_view text, const char* path, ArpaVisitor& visitor, const ArpaOptions& options = {});

// The whole text of the file, or none after "Cannot read from <path>\n" on standard error.
std::optional<String> arpaFileText(const char* path);

// The same for the file, or 2 when it cannot be read, after "Cannot read from <path>\n" on standard error.
ArpaRead readArpaFile(const char* path, ArpaVisitor& visitor, const ArpaOptions& options = {});

}  // namespace vrn
