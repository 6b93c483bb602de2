#include "nlu/bert/word_pieces.h"

#include <algorithm>
#include <cstring>
#include <ranges>

#include "core/base/format.h"
#include "zarn/base/hash_text.h"
#include "zarn/base/stream_io.h"

namespace vrn::bert {
namespace {

constexpr std::string_view kContinuation = "##";
// A piece is worked on behind the continuation mark in a buffer of this size; a longer rest is not tokenised.
constexpr size_t kWorkBytes = 1024;
// Lines of the head are read up to this length.
constexpr size_t kHeadLine = 255;

// A piece next to one of these starts afresh, without the continuation mark: "don't" is "don", "'", "t".
bool isBreak(char c) { return std::string_view("'-</>").find(c) != std::string_view::npos; }

// `separator` is what the message has between the expected and the found text.
bool readHeadLine(ByteStream& stream, std::string_view expected, const char* separator, String& why) {
  String line;
  if (zarn_io::readLine(stream, kHeadLine, line) && line == expected) return true;
  if (streamGetCode(stream) != StreamCode::Ok && streamGetCode(stream) != StreamCode::End) {
    why = streamErrorDetail(stream);
  } else {
    why = format("Incorrect stream format, expecting \"%.*s\"%s found \"%s\"", static_cast<int>(expected.size()),
                 expected.data(), separator, line.c_str());
  }
  return false;
}

}  // namespace

WordPieceTable::WordPieceTable(uhash table) : table_(std::move(table)) {
  table_.forEach([&](const uhash::Entry& entry) { longestKey_ = std::max<size_t>(longestKey_, entry.length); });
}

Owned<WordPieceTable> WordPieceTable::read(ByteStream& stream, String& why) {
  if (!readHeadLine(stream, "Zarn", " but", why) || !readHeadLine(stream, kUhashTag, ", but", why)) {
    return nullptr;
  }
  ZarnOr<Owned<uhash>> table = readUhashText(stream);
  if (!table.ok()) {
    const StreamCode streamCode = streamGetCode(stream);
    if (streamCode != StreamCode::Ok && streamCode != StreamCode::End) {
      why = streamErrorDetail(stream);
    } else {
      why = zarn_error_kind_text(table.status().code());
    }
    return nullptr;
  }
  return makeOwned<WordPieceTable>(std::move(**table));
}

ZarnStatus WordPieceTable::write(ByteStream& stream) const { return writeHashText(table_, stream); }

size_t WordPieceTable::tokenize(std::string_view piece, std::span<int64_t> ids) const {
  if (piece.empty()) return 0;
  char work[kWorkBytes];
  std::memcpy(work, kContinuation.data(), kContinuation.size());
  std::string_view rest = piece;  // What is left of the piece, with the mark before it after the first cut.
  size_t marked = 0;
  size_t written = 0;
  while (written < ids.size()) {
    size_t length = std::min(rest.size(), longestKey_);
    uint64_t id = uhash::kMissing;
    for (; length > marked; --length) {
      if (const uint64_t* found = table_.lookup(rest.substr(0, length))) {
        id = *found;
        break;
      }
    }
    if (length <= marked) return 0;
    ids[written++] = static_cast<int64_t>(id);
    const bool afterBreak = isBreak(rest[0]);
    const std::string_view tail = rest.substr(length);
    if (tail.empty()) return written;
    if (tail.size() + kContinuation.size() + 1 > kWorkBytes) return 0;
    if (afterBreak || isBreak(tail[0])) {
      rest = tail;
      marked = 0;
    } else {
      std::memmove(work + kContinuation.size(), tail.data(), tail.size());
      rest = {work, kContinuation.size() + tail.size()};
      marked = kContinuation.size();
    }
  }
  return written;
}

Owned<WholeWordVocabulary> WholeWordVocabulary::make(Vector<std::string_view> words, std::span<const int32_t> starts,
                                                     std::span<const int32_t> tokens, String& why) {
  if (starts.size() < words.size()) {
    why = format("vocab-token-idx has %zu entries for %zu words of vocabulary.", starts.size(), words.size());
    return nullptr;
  }
  // A sequence ends at the next marked token, so one that starts after the last of them would run off the end.
  const auto lastMark = std::ranges::find_if(std::ranges::reverse_view(tokens), [](int32_t token) {
    return (static_cast<uint32_t>(token) & kLastToken) != 0;
  });
  const size_t ends = static_cast<size_t>(tokens.rend() - lastMark);  // One past the last marked token, or 0.
  for (size_t i = 0; i < words.size(); ++i) {
    const int32_t start = starts[i];
    if (start < 0 || static_cast<size_t>(start) >= tokens.size()) {
      why = format("vocab-token-idx[%zu] = %d lies outside the %zu tokens.", i, start, tokens.size());
      return nullptr;
    }
    if (static_cast<size_t>(start) >= ends) {
      why = format("tokens: the sequence of word %zu has no last token.", i);
      return nullptr;
    }
  }
  auto vocabulary = makeOwned<WholeWordVocabulary>();
  vocabulary->words_ = std::move(words);
  vocabulary->starts_ = starts;
  vocabulary->tokens_ = tokens;
  return vocabulary;
}

size_t WholeWordVocabulary::tokenize(std::string_view piece, std::span<int64_t> ids) const {
  if (words_.empty() || ids.empty()) return 0;
  // Bisection to the first word that is not below the piece; std::string_view compares as unsigned bytes, as the list
  // is sorted. A list that is not sorted finds less, and reads nothing outside.
  size_t low = 0;
  size_t high = words_.size() - 1;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (words_[middle] < piece) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (words_[low] != piece) return 0;
  size_t at = static_cast<size_t>(starts_[low]);
  size_t written = 0;
  while (written < ids.size()) {
    const auto token = static_cast<uint32_t>(tokens_[at++]);
    ids[written++] = token & ~kLastToken;
    if ((token & kLastToken) != 0) break;
  }
  return written;
}

}  // namespace vrn::bert
