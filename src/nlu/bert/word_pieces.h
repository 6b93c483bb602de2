// The token input of a BERT model: the words of a result, cut into the pieces that the model knows.
//
// Two vocabularies can give the pieces. A word-piece table maps piece texts to ids, a continuation piece with a "##"
// before it; a word is cut by greedy longest match. Or a sorted list of whole words maps each to a sequence of ids
// stored one after another, the last id of each sequence with its top bit set.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/base/memory.h"
#include "core/collections/byte_hash.h"
#include "core/stream/byte_stream.h"

namespace vrn::bert {

// Word pieces by greedy longest match.
class WordPieceTable {
 public:
  explicit WordPieceTable(uhash table);

  // The text form: "Zarn", "uhash", then the table. None, with the reason, for another form or a stream that fails.
  static Owned<WordPieceTable> read(ByteStream& stream, String& why);
  ZarnStatus write(ByteStream& stream) const;

  const uhash& table() const { return table_; }

  // Writes at most `ids.size()` ids of the piece and answers how many; 0 when some part of it is not in the table.
  size_t tokenize(std::string_view piece, std::span<int64_t> ids) const;

 private:
  uhash table_;
  size_t longestKey_ = 0;  // No longer prefix is worth looking up.
};

// Whole words, each a sequence of ids. The three arrays are checked once, so that tokenizing reads only within them.
class WholeWordVocabulary {
 public:
  static constexpr uint32_t kLastToken = 0x80000000U;

  // None, with a reason that names the setting that does not fit the others. The views must outlive the vocabulary.
  static Owned<WholeWordVocabulary> make(Vector<std::string_view> words, std::span<const int32_t> starts,
                                         std::span<const int32_t> tokens, String& why);

  size_t tokenize(std::string_view piece, std::span<int64_t> ids) const;

 private:
  Vector<std::string_view> words_;  // Sorted by unsigned bytes. The views point into the caller's records.
  std::span<const int32_t> starts_;
  std::span<const int32_t> tokens_;
};

struct SpecialTokens {
  int64_t cls = 0;
  int64_t sep = 0;
  int64_t unknown = 0;
};

// One model input. The buffers are sized once, to the context width.
struct TokenInput {
  explicit TokenInput(size_t width) : ids(width), mask(width), wordStarts(width) {}

  size_t width() const { return ids.size(); }

  Vector<int64_t> ids;
  Vector<int64_t> mask;
  Vector<uint32_t> wordStarts;  // The position of the first token of each word taken, from the first one on.
  size_t count = 0;             // Tokens.
  size_t firstWord = 0;         // The index of the first word taken, in the result's list.
  size_t wordsTaken = 0;        // From the first one on.
};

// Fills the input from the words, from `firstWord` on: cls, the pieces of each word (a piece is what lies between
// blanks of its text) while they fit, and sep if there is room. A piece that the vocabulary cannot give costs one
// unknown token.
template <typename Vocabulary>
void buildInput(const Vocabulary& vocabulary, const SpecialTokens& special, std::span<const std::string_view> words,
                size_t firstWord, TokenInput& input) {
  const size_t width = input.width();
  std::fill(input.ids.begin(), input.ids.end(), 0);
  std::fill(input.mask.begin(), input.mask.end(), 0);
  input.ids[0] = special.cls;
  size_t n = 1;
  input.firstWord = firstWord;
  input.wordsTaken = 0;
  for (size_t j = firstWord; j < words.size() && n < width; ++j) {
    input.wordStarts[input.wordsTaken++] = static_cast<uint32_t>(n);
    const std::string_view text = words[j];
    for (size_t start = 0; start <= text.size() && n < width;) {
      size_t end = text.find(' ', start);
      if (end == std::string_view::npos) end = text.size();
      size_t count = vocabulary.tokenize(text.substr(start, end - start), std::span(input.ids).subspan(n));
      if (count == 0) {
        input.ids[n] = special.unknown;
        count = 1;
      }
      n += count;
      start = end + 1;
    }
  }
  if (n < width) input.ids[n++] = special.sep;
  std::fill_n(input.mask.begin(), n, 1);
  input.count = n;
}

}  // namespace vrn::bert
