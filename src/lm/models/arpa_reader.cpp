#include "lm/models/arpa_reader.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdlib>
#include <cstring>

#include "core/base/console.h"
#include "core/base/format.h"
#include "core/stream/file_streams.h"
#include "lm/words/lm_files.h"
#include "zarn/optimize/push.h"

namespace vrn {
namespace {

constexpr const char* kWhite = " \t\r\n\v\f";

std::atomic<int32_t> arpaOption{0};

RcPtr<ByteStream> openArpa(const char* path) {
  RcPtr<ByteStream> stream = path ? streamFromFileName(path, "r") : nullptr;
  if (!stream || streamOpen(*stream) != StreamCode::Ok) {
    consolePrint(Console::Err, "Cannot read from %s\n", path ? path : "(null)");
    return nullptr;
  }
  return stream;
}

// The tokens of a line, as views into it.
Vector<std::string_view> tokensOf(std::string_view line) {
  Vector<std::string_view> tokens;
  for (size_t i = line.find_first_not_of(kWhite); i != std::string_view::npos;) {
    const size_t end = std::min(line.find_first_of(kWhite, i), line.size());
    tokens.push_back(line.substr(i, end - i));
    i = line.find_first_not_of(kWhite, end);
  }
  return tokens;
}

std::optional<double> number(std::string_view token) {
  const String text(token);
  const char* end = nullptr;
  const double value = parseDouble(text.c_str(), &end);
  if (end == text.c_str()) return std::nullopt;
  return value;
}

float single(double value) { return static_cast<float>(std::clamp(value, -double{FLT_MAX}, double{FLT_MAX})); }

// The states of the reading: before "\data\", in the header, in the sections.
enum class Stage : uint8_t { Preamble, Header, Sections };

class ArpaReading {
 public:
  ArpaReading(uint8_t lmType, dynatrans& fst, zarn_lm_error* err) : lmType_(lmType), fst_(fst), err_(err) {}

  // 0 to go on, 1 when "\end\" was read, else a code.
  uint32_t line(std::string_view text) {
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

  static constexpr uint32_t kEnd = UINT32_MAX;

 private:
  uint32_t countLine(std::string_view text) {
    const Vector<std::string_view> tokens = tokensOf(text);
    if (tokens.empty() || tokens[0] != "ngram") return 0;
    if (tokens.size() < 2) return kLmParse;
    const String second(tokens[1]);
    char* end = nullptr;
    const long order = std::strtol(second.c_str(), &end, 0);
    if (end == second.c_str()) return kLmParse;
    if (order < 1 || order > static_cast<long>(kMaxArpaOrder)) return kLmBadOrder;
    maxOrder_ = std::max(maxOrder_, static_cast<uint32_t>(order));
    return 0;
  }

  uint32_t header(std::string_view text) {
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos) return kLmParse;
    const String digits(text.substr(1, dash - 1));
    const long order = std::strtol(digits.c_str(), nullptr, 10);
    if (order < 1 || order > static_cast<long>(kMaxArpaOrder)) return kLmParse;
    order_ = static_cast<uint32_t>(order);
    stage_ = Stage::Sections;
    return 0;
  }

  uint32_t ngram(std::string_view text) {
    // Without a header there is no order to build the model with.
    if (maxOrder_ == 0) return kLmParse;
    if (!lm_) {
      lm_ = zarn_lm_new(static_cast<uint16_t>(maxOrder_), lmType_, &fst_);
      if (!lm_) return kLmUndefinedType;
    }
    line_.assign(text);
    zarn_lm_arpa_read_line(lm_.get(), &fst_, line_.c_str(), order_, err_);
    return 0;
  }

  uint8_t lmType_;
  dynatrans& fst_;
  zarn_lm_error* err_;
  Stage stage_ = Stage::Preamble;
  uint32_t maxOrder_ = 0;
  uint32_t order_ = 0;
  Owned<zarn_lm> lm_;
  String line_;
};

}  // namespace

uint32_t zarn_lm_arpa_read_line(zarn_lm* lm, zarn_trans* fst, const char* line, uint32_t n, zarn_lm_error* err) {
  constexpr uint32_t kNone = UINT32_MAX;
  if (!line || n == 0 || n > kMaxArpaOrder) return kNone;
  const Vector<std::string_view> tokens = tokensOf(line);
  if (tokens.size() < n + 1) return kNone;
  const std::optional<double> logProb = number(tokens[0]);
  if (!logProb) return kNone;
  Vector<String> words(n);
  Vector<const char*> pointers(n);
  for (uint32_t i = 0; i < n; ++i) {
    words[i].assign(tokens[i + 1]);
    pointers[i] = words[i].c_str();
  }
  double backoff = 0;
  if (tokens.size() > n + 1) backoff = number(tokens[n + 1]).value_or(0);
  zarn_lm_add_state(lm, fst, pointers.data(), static_cast<uint8_t>(n), single(*logProb), single(backoff), err);
  return 0;
}

RcPtr<dynatrans> zarn_lm_read_arpa(const char* path, uint8_t pushWeights, uint8_t lmType, zarn_symtab* inputs,
                                   zarn_symtab* outputs, zarn_lm_error* err) {
  zarn_lm_error_clear(err);
  const auto fail = [err](uint32_t code) {
    zarn_lm_set_error(err, code);
    return nullptr;
  };
  RcPtr<dynatrans> fst = zarn_dynatrans_new(inputs, outputs);
  const RcPtr<ByteStream> stream = openArpa(path);
  if (!stream) return fail(kLmCannotReadArpa);
  LmReader reader(*stream);
  ArpaReading reading(lmType, *fst, err);
  String line;
  bool terminated = false;
  while (reader.readLine(line, &terminated)) {
    if (line.size() > kMaxArpaLine) return fail(kLmParse);
    const uint32_t result = reading.line(line);
    if (reading.ended(result)) {
      zarn_lm_finish(fst.get());
      if (pushWeights) zarn_push_weights(*fst);
      return fst;
    }
    if (result != 0) return fail(result);
    // Only the last line may lack its newline, and only "\end\" is whole without one.
    if (!terminated) break;
  }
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

ZarnCode zarn_open_arpa_file(TransPtr* out, void*, const char* path, zarn_symtab* inputs, zarn_symtab* outputs) {
  zarn_lm_error err;
  RcPtr<dynatrans> fst =
      zarn_lm_read_arpa(path, static_cast<uint8_t>(zarn_arpa_option() != 0), kLmTypeBang, inputs, outputs, &err);
  if (!fst || err.code != kLmOk) {
    if (out) *out = nullptr;
    return zarnCode(ZarnKind::BadData);
  }
  if (out) *out = std::move(fst);
  return kZarnOk;
}

void zarn_set_arpa_option(int32_t option) { arpaOption.store(option, std::memory_order_relaxed); }

int32_t zarn_arpa_option() { return arpaOption.load(std::memory_order_relaxed); }

}  // namespace vrn
