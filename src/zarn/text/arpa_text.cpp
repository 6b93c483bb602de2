/*
 * Turns the lines of an ARPA text into calls of a visitor, passing the words on as views.
 * readArpaText cuts the text into lines and hands each to a Reading, a state machine that moves
 * from preamble to header to sections and answers with one code per line. N-gram lines go on to
 * parseArpaNgram, which can also be called on its own. The first code other than 0 ends the loop,
 * either as success at the closing line or as a printed error.
 */
#include "zarn/text/arpa_text.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/base/console.h"
#include "core/base/format.h"
#include "core/util/lm_error.h"
#include "core/util/text.h"
#include "zarn/text/att_text.h"

namespace vrn {
namespace {

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The number that the whole token is, or one that strtod reads at its start (a sign, hexadecimal, values out of
// range, prefixes); none when no number starts it.
std::optional<double> number(std::string_view token) {
  // from_chars needs no terminated string but refuses a leading "+", so "+0.5" goes through the
  // terminated copy below; "-1.5x" does too, and yields -1.5.
  double value = 0;
  const auto [stop, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error == std::errc{} && stop == token.data() + token.size()) return value;
  const String copy(token);
  const char* parsed = nullptr;
  value = parseDouble(copy.c_str(), &parsed);
  if (parsed == copy.c_str()) return std::nullopt;
  return value;
}

void splitTokens(std::string_view line, Vector<std::string_view>& tokens) {
  tokens.clear();
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && isWhite(line[at])) ++at;
    // Trailing white space would otherwise add an empty token.
    if (at == line.size()) break;
    const size_t start = at;
    while (at < line.size() && !isWhite(line[at])) ++at;
    tokens.push_back(line.substr(start, at - start));
  }
}

// A log10 probability is finite and not above 0 (a probability of at most 1); a back-off weight is finite.
const char* damage(double logProb, std::optional<double> backoff, bool weightsAboveOne) {
  // This test comes first because a NaN is not above 0 and would pass the next one; it also
  // refuses minus infinity, the logarithm of probability 0.
  if (!std::isfinite(logProb)) return "its log10 probability is not a finite number";
  if (logProb > 0 && !weightsAboveOne) return "its log10 probability is above 0";
  if (backoff && !std::isfinite(*backoff)) return "its back-off weight is not a finite number";
  return nullptr;
}

// The states of the reading: before "\data\", in the header, in the sections.
enum class Stage : uint8_t { Preamble, Header, Sections };

// Travels in the same return value as 0 and the LM error codes, so it has to differ from all of
// them.
constexpr uint32_t kEnd = UINT32_MAX;

class Reading {
 public:
  Reading(ArpaVisitor& visitor, const ArpaOptions& options) : visitor_(visitor), options_(options) {}

  // 0 to go on, kEnd once "\end\" was read, else a code, with what is wrong in why().
  uint32_t line(std::string_view text) {
    // Stands for the failures below that set no reason of their own.
    why_ = "it does not parse";
    switch (stage_) {
      case Stage::Preamble:
        if (text.starts_with("\\data\\")) stage_ = Stage::Header;
        return 0;
      case Stage::Header:
        if (text.starts_with('\\')) return header(text);
        return countLine(text);
      case Stage::Sections:
        // Has to be tested before the section header, which also begins with a backslash and would
        // refuse this line.
        if (text.starts_with("\\end\\")) return kEnd;
        if (text.starts_with('\\')) return header(text);
        return ngram(text);
    }
    return 0;
  }

  const char* why() const { return why_; }
  uint32_t maxOrder() const { return maxOrder_; }

 private:
  uint32_t countLine(std::string_view text) {
    splitTokens(text, tokens_);
    if (tokens_.empty() || tokens_[0] != "ngram") return 0;
    if (tokens_.size() < 2) return kLmParse;
    const String order(tokens_[1]);
    char* end = nullptr;
    // Base 0 also takes hexadecimal and octal prefixes. The number stops at the "=", so "2=100"
    // gives order 2 and the count is not looked at. A value too large for long is clamped to its
    // limit and fails the range test below.
    const long value = std::strtol(order.c_str(), &end, 0);
    if (end == order.c_str()) return kLmParse;
    if (value < 1 || value > static_cast<long>(kMaxArpaOrder)) {
      why_ = "its order is outside 1..255";
      return kLmBadOrder;
    }
    maxOrder_ = std::max(maxOrder_, static_cast<uint32_t>(value));
    return 0;
  }

  uint32_t header(std::string_view text) {
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos) return kLmParse;
    // The backslash at 0 puts the dash at 1 or later, so the length cannot wrap: "\2-grams:" has
    // its dash at 2 and gives "2". Without digits the order is 0, which the range test refuses.
    const String digits(text.substr(1, dash - 1));
    const long order = std::strtol(digits.c_str(), nullptr, 10);
    if (order < 1 || order > static_cast<long>(kMaxArpaOrder)) return kLmParse;
    // The sections come in order from the unigrams up: a model read otherwise is not the one that was written.
    if (static_cast<uint32_t>(order) != order_ + 1) {
      why_ = order_ == 0 ? "the sections do not begin with the 1-grams" : "the section is not the next order";
      return kLmParse;
    }
    order_ = static_cast<uint32_t>(order);
    stage_ = Stage::Sections;
    return 0;
  }

  uint32_t ngram(std::string_view text) {
    // Without a header there is no order to build the model with.
    if (maxOrder_ == 0) {
      why_ = "no ngram line came before it";
      return kLmParse;
    }
    ArpaNgram ngram;
    // ngram.words spans tokens_, which the next line refills, so a visitor must copy the views it
    // wants to keep.
    const ArpaLine held = parseArpaNgram(text, order_, tokens_, ngram, &why_, options_.weightsAboveOne);
    if (held == ArpaLine::None) return 0;
    if (held == ArpaLine::Damaged) return kLmParse;
    if (options_.longestWord > 0) {
      for (const std::string_view word : ngram.words) {
        if (word.size() > options_.longestWord) {
          // why_ only points at its text, so the message is formatted into a member that outlives
          // this call.
          formatInto(longWord_, "a word is longer than %zu bytes", options_.longestWord);
          why_ = longWord_;
          return kLmParse;
        }
      }
    }
    // begin() waits for the first accepted n-gram, so a text without one never reaches the
    // visitor.
    if (!begun_) {
      begun_ = true;
      if (const uint32_t code = visitor_.begin(maxOrder_)) return code;
    }
    visitor_.ngram(ngram);
    return 0;
  }

  ArpaVisitor& visitor_;
  ArpaOptions options_;
  Stage stage_ = Stage::Preamble;
  uint32_t maxOrder_ = 0;
  uint32_t order_ = 0;
  bool begun_ = false;
  Vector<std::string_view> tokens_;
  const char* why_ = "";
  char longWord_[64] = {};
};

void reportLine(const char* path, uint64_t number, std::string_view line, const char* why) {
  const Quoted q = quoted(line);
  printOut("Error! %s, line %" PRIu64 " (%.*s%s): %s\n", path, number, q.length, q.text, q.more, why);
}

}  // namespace

ArpaLine parseArpaNgram(std::string_view line, uint32_t order, Vector<std::string_view>& tokens, ArpaNgram& ngram,
                        const char** why, bool weightsAboveOne) {
  splitTokens(line, tokens);
  if (order == 0 || tokens.size() < order + 1) return ArpaLine::None;
  const std::optional<double> logProb = number(tokens[0]);
  if (!logProb) return ArpaLine::None;
  ngram = {order, *logProb, std::span<const std::string_view>(tokens).subspan(1, order), std::nullopt};
  // For order 2, "-0.3 a b -0.1" has its words in fields 1 and 2 and its back-off in field 3. A
  // field there that is no number leaves the back-off empty and the line still counts; later
  // fields are ignored.
  if (tokens.size() > order + 1) ngram.backoff = number(tokens[order + 1]);
  if (const char* wrong = damage(ngram.logProb, ngram.backoff, weightsAboveOne)) {
    if (why) *why = wrong;
    return ArpaLine::Damaged;
  }
  return ArpaLine::Ngram;
}

ArpaRead readArpaText(std::string_view text, const char* path, ArpaVisitor& visitor, const ArpaOptions& options) {
  // Printing a null pointer with %s is undefined.
  if (!path) path = "(null)";
  Reading reading(visitor, options);
  uint64_t number = 0;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    const bool terminated = newline != std::string_view::npos;
    const std::string_view line = text.substr(0, terminated ? newline : text.size());
    text.remove_prefix(terminated ? newline + 1 : text.size());
    ++number;
    if (line.size() > kMaxArpaLine) {
      reportLine(path, number, line, "it is longer than 65533 bytes");
      return {kLmParse, reading.maxOrder()};
    }
    const uint32_t result = reading.line(line);
    if (result == kEnd) return {kLmOk, reading.maxOrder()};
    if (result != 0) {
      reportLine(path, number, line, reading.why());
      return {result, reading.maxOrder()};
    }
    // Only the last line may lack its newline, and only "\end\" is whole without one.
    if (!terminated) break;
  }
  printOut("Error! %s ends before its \\end\\ line\n", path);
  return {kLmParse, reading.maxOrder()};
}

std::optional<String> arpaFileText(const char* path) {
  std::optional<String> text = path ? zarn_read_whole_file(path) : std::nullopt;
  if (!text) consolePrint(Console::Err, "Cannot read from %s\n", path ? path : "(null)");
  return text;
}

ArpaRead readArpaFile(const char* path, ArpaVisitor& visitor, const ArpaOptions& options) {
  // Owns the characters that the words view and is gone when this function returns, so the visitor
  // must have copied them by then.
  const std::optional<String> text = arpaFileText(path);
  if (!text) return {kLmCannotReadArpa, 0};
  return readArpaText(*text, path, visitor, options);
}

}  // namespace vrn
