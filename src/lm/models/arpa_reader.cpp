#include "lm/models/arpa_reader.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/base/console.h"
#include "core/base/format.h"
#include "core/stream/file_streams.h"
#include "lm/words/lm_files.h"
#include "zarn/optimize/push.h"

namespace vrn {
namespace {

std::atomic<int32_t> arpaOption{0};

RcPtr<ByteStream> openArpa(const char* path) {
  RcPtr<ByteStream> stream = path ? streamFromFileName(path, "r") : nullptr;
  if (!stream || streamOpen(*stream) != StreamCode::Ok) {
    consolePrint(Console::Err, "Cannot read from %s\n", path ? path : "(null)");
    return nullptr;
  }
  return stream;
}

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A number at the start of the token as strtod reads it, or none when no number starts it.
std::optional<double> number(const char* token) {
  const char* end = token + std::strlen(token);
  double value = 0;
  const auto [stop, error] = std::from_chars(token, end, value);
  if (error == std::errc{} && stop == end) return value;
  // Forms that only strtod takes (a sign, hexadecimal, values out of range), and prefixes.
  const char* parsed = nullptr;
  value = parseDouble(token, &parsed);
  if (parsed == token) return std::nullopt;
  return value;
}

// The tokens of one line, cut apart in a copy that lives until the next line.
class LineTokens {
 public:
  const Vector<const char*>& split(std::string_view line) {
    text_.assign(line);
    tokens_.clear();
    char* at = text_.data();
    char* const end = at + text_.size();
    while (at < end) {
      while (at < end && isWhite(*at)) *at++ = '\0';
      if (at == end) break;
      tokens_.push_back(at);
      while (at < end && !isWhite(*at)) ++at;
    }
    return tokens_;
  }

 private:
  String text_;
  Vector<const char*> tokens_;
};

float single(double value) { return static_cast<float>(std::clamp(value, -double{FLT_MAX}, double{FLT_MAX})); }

constexpr uint32_t kNoNgram = UINT32_MAX;

// What became of an n-gram line: added, holding none (too few fields, no number first), or holding numbers that no
// model can mean.
enum class LineResult : uint8_t { Added, NoNgram, Damaged };

// A log10 probability is finite and not above 0 (a probability of at most 1); a back-off weight is finite.
const char* damage(double logProb, std::optional<double> backoff) {
  if (!std::isfinite(logProb)) return "its log10 probability is not a finite number";
  if (logProb > 0) return "its log10 probability is above 0";
  if (backoff && !std::isfinite(*backoff)) return "its back-off weight is not a finite number";
  return nullptr;
}

// The probability, the n words and the optional back-off weight of an n-gram line. `why` receives what is wrong
// with a damaged one.
LineResult addNgram(zarn_lm* lm, zarn_trans* fst, const Vector<const char*>& tokens, uint32_t n, zarn_lm_error* err,
                    const char** why = nullptr) {
  if (n == 0 || n > kMaxArpaOrder || tokens.size() < n + 1) return LineResult::NoNgram;
  const std::optional<double> logProb = number(tokens[0]);
  if (!logProb) return LineResult::NoNgram;
  const std::optional<double> backoff = tokens.size() > n + 1 ? number(tokens[n + 1]) : std::nullopt;
  if (const char* wrong = damage(*logProb, backoff)) {
    if (why) *why = wrong;
    return LineResult::Damaged;
  }
  zarn_lm_add_state(lm, fst, tokens.data() + 1, static_cast<uint8_t>(n), single(*logProb), single(backoff.value_or(0)),
                    err);
  return LineResult::Added;
}

// The states of the reading: before "\data\", in the header, in the sections.
enum class Stage : uint8_t { Preamble, Header, Sections };

class ArpaReading {
 public:
  ArpaReading(uint8_t lmType, dynatrans& fst, zarn_lm_error* err) : lmType_(lmType), fst_(fst), err_(err) {}

  // 0 to go on, 1 when "\end\" was read, else a code, with what is wrong in why().
  uint32_t line(std::string_view text) {
    why_ = "it does not parse";
    switch (stage_) {
      case Stage::Preamble:
        if (text.starts_with("\\data\\")) stage_ = Stage::Header;
        return 0;
      case Stage::Header:
        if (text.starts_with('\\')) return header(text);
        return countLine(text);
      case Stage::Sections:
        if (text.starts_with("\\end\\")) return kEnd;
        if (text.starts_with('\\')) return header(text);
        return ngram(text);
    }
    return 0;
  }

  bool ended(uint32_t result) const { return result == kEnd; }
  const char* why() const { return why_; }

  static constexpr uint32_t kEnd = UINT32_MAX;

 private:
  uint32_t countLine(std::string_view text) {
    const Vector<const char*>& tokens = tokens_.split(text);
    if (tokens.empty() || std::strcmp(tokens[0], "ngram") != 0) return 0;
    if (tokens.size() < 2) return kLmParse;
    char* end = nullptr;
    const long order = std::strtol(tokens[1], &end, 0);
    if (end == tokens[1]) return kLmParse;
    if (order < 1 || order > static_cast<long>(kMaxArpaOrder)) {
      why_ = "its order is outside 1..255";
      return kLmBadOrder;
    }
    maxOrder_ = std::max(maxOrder_, static_cast<uint32_t>(order));
    return 0;
  }

  uint32_t header(std::string_view text) {
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos) return kLmParse;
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
    if (!lm_) {
      lm_ = zarn_lm_new(static_cast<uint16_t>(maxOrder_), lmType_, &fst_);
      if (!lm_) return kLmUndefinedType;
    }
    if (addNgram(lm_.get(), &fst_, tokens_.split(text), order_, err_, &why_) == LineResult::Damaged) return kLmParse;
    return 0;
  }

  uint8_t lmType_;
  dynatrans& fst_;
  zarn_lm_error* err_;
  Stage stage_ = Stage::Preamble;
  uint32_t maxOrder_ = 0;
  uint32_t order_ = 0;
  Owned<zarn_lm> lm_;
  LineTokens tokens_;
  const char* why_ = "";
};

// The message of a file that is refused at one of its lines.
void reportLine(const char* path, uint64_t number, std::string_view line, const char* why) {
  const Quoted q = quoted(line);
  printOut("Error! zarn_lm_read_arpa-> %s, line %" PRIu64 " (%.*s%s): %s\n", path, number, q.length, q.text, q.more,
           why);
}

}  // namespace

uint32_t zarn_lm_arpa_read_line(zarn_lm* lm, zarn_trans* fst, const char* line, uint32_t n, zarn_lm_error* err) {
  if (!line) return kNoNgram;
  LineTokens tokens;
  const LineResult result = addNgram(lm, fst, tokens.split(line), n, err);
  if (result == LineResult::Damaged) lmErrorSet(err, lmFailure(kLmParse));
  return result == LineResult::Added ? 0 : kNoNgram;
}

RcPtr<dynatrans> zarn_lm_read_arpa(const char* path, uint8_t pushWeights, uint8_t lmType, zarn_symtab* inputs,
                                   zarn_symtab* outputs, zarn_lm_error* err) {
  zarn_lm_error_clear(err);
  const auto fail = [err](uint32_t code) {
    lmErrorSet(err, lmFailure(code));
    return nullptr;
  };
  RcPtr<dynatrans> fst = zarn_dynatrans_new(inputs, outputs);
  const RcPtr<ByteStream> stream = openArpa(path);
  if (!stream) return fail(kLmCannotReadArpa);
  LmReader reader(*stream);
  ArpaReading reading(lmType, *fst, err);
  String line;
  bool terminated = false;
  uint64_t number = 0;
  while (reader.readLine(line, &terminated)) {
    ++number;
    if (line.size() > kMaxArpaLine) {
      reportLine(path, number, line, "it is longer than 65533 bytes");
      return fail(kLmParse);
    }
    const uint32_t result = reading.line(line);
    if (reading.ended(result)) {
      zarn_lm_finish(fst.get());
      if (pushWeights) zarn_push_weights(*fst);
      return fst;
    }
    if (result != 0) {
      reportLine(path, number, line, reading.why());
      return fail(result);
    }
    // Only the last line may lack its newline, and only "\end\" is whole without one.
    if (!terminated) break;
  }
  printOut("Error! zarn_lm_read_arpa-> %s ends before its \\end\\ line\n", path);
  return fail(kLmParse);
}

RcPtr<dynatrans> zarn_lm_read_arpa_pushed(const char* path, zarn_symtab* inputs, zarn_symtab* outputs,
                                          zarn_lm_error* err) {
  return zarn_lm_read_arpa(path, 1, kLmTypeStar, inputs, outputs, err);
}

uint32_t zarn_lm_arpa_unigram_count(const char* path) {
  const RcPtr<ByteStream> stream = openArpa(path);
  if (!stream) return 0;
  LmReader reader(*stream);
  String line;
  while (reader.readLine(line)) {
    if (line.size() > kMaxArpaLine) return 0;
    if (line.starts_with("ngram 1=")) return static_cast<uint32_t>(std::atol(line.c_str() + 8));
  }
  return 0;
}

ZarnOr<TransPtr> openArpaFile(const char* path, zarn_symtab* inputs, zarn_symtab* outputs) {
  zarn_lm_error err;
  RcPtr<dynatrans> fst =
      zarn_lm_read_arpa(path, static_cast<uint8_t>(zarn_arpa_option() != 0), kLmTypeBang, inputs, outputs, &err);
  if (err.code != kLmOk) {
    return ZarnStatus::describe(zarnError(ZarnKind::BadData), path ? path : "(null)", "%s", err.text.c_str());
  }
  if (!fst) return zarnError(ZarnKind::BadData);
  return TransPtr(std::move(fst));
}

ZarnCode zarn_open_arpa_file(TransPtr* out, void*, const char* path, zarn_symtab* inputs, zarn_symtab* outputs) {
  TransPtr fst;
  const ZarnCode code = splitZarnResult(openArpaFile(path, inputs, outputs), fst);
  if (out) *out = std::move(fst);
  return code;
}

void zarn_set_arpa_option(int32_t option) { arpaOption.store(option, std::memory_order_relaxed); }

int32_t zarn_arpa_option() { return arpaOption.load(std::memory_order_relaxed); }

}  // namespace vrn
