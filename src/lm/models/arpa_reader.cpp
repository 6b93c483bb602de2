#include "lm/models/arpa_reader.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdlib>

#include "core/base/console.h"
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

float single(double value) { return static_cast<float>(std::clamp(value, -double{FLT_MAX}, double{FLT_MAX})); }

constexpr uint32_t kNoNgram = UINT32_MAX;

// The builder takes words as NUL-terminated texts: copies of one n-gram's, kept until the next.
class WordTexts {
 public:
  const char* const* of(std::span<const std::string_view> words) {
    texts_.resize(words.size());
    pointers_.resize(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
      texts_[i].assign(words[i]);
      pointers_[i] = texts_[i].c_str();
    }
    return pointers_.data();
  }

 private:
  Vector<String> texts_;
  Vector<const char*> pointers_;
};

void addNgram(zarn_lm* lm, zarn_trans* fst, const ArpaNgram& ngram, WordTexts& texts, zarn_lm_error* err) {
  zarn_lm_add_state(lm, fst, texts.of(ngram.words), static_cast<uint8_t>(ngram.order), single(ngram.logProb),
                    single(ngram.backoff.value_or(0)), err);
}

// Each n-gram of the file into the LM builder, made at the first.
class BuilderVisitor final : public ArpaVisitor {
 public:
  BuilderVisitor(uint8_t lmType, dynatrans& fst, zarn_lm_error* err) : lmType_(lmType), fst_(fst), err_(err) {}

  uint32_t begin(uint32_t maxOrder) override {
    lm_ = zarn_lm_new(static_cast<uint16_t>(maxOrder), lmType_, &fst_);
    return lm_ ? kLmOk : kLmUndefinedType;
  }
  void ngram(const ArpaNgram& ngram) override { addNgram(lm_.get(), &fst_, ngram, texts_, err_); }

 private:
  uint8_t lmType_;
  dynatrans& fst_;
  zarn_lm_error* err_;
  Owned<zarn_lm> lm_;
  WordTexts texts_;
};

}  // namespace

uint32_t zarn_lm_arpa_read_line(zarn_lm* lm, zarn_trans* fst, const char* line, uint32_t n, zarn_lm_error* err) {
  if (!line || n > kMaxArpaOrder) return kNoNgram;
  Vector<std::string_view> tokens;
  ArpaNgram ngram;
  const ArpaLine held = parseArpaNgram(line, n, tokens, ngram);
  if (held == ArpaLine::Damaged) lmErrorSet(err, lmFailure(kLmParse));
  if (held != ArpaLine::Ngram) return kNoNgram;
  WordTexts texts;
  addNgram(lm, fst, ngram, texts, err);
  return 0;
}

RcPtr<dynatrans> zarn_lm_read_arpa(const char* path, uint8_t pushWeights, uint8_t lmType, zarn_symtab* inputs,
                                   zarn_symtab* outputs, zarn_lm_error* err) {
  zarn_lm_error_clear(err);
  RcPtr<dynatrans> fst = zarn_dynatrans_new(inputs, outputs);
  BuilderVisitor builder(lmType, *fst, err);
  const ArpaRead read = readArpaFile(path, builder);
  if (read.code != kLmOk) {
    lmErrorSet(err, lmFailure(read.code));
    return nullptr;
  }
  zarn_lm_finish(fst.get());
  if (pushWeights && !zarn_push_weights(*fst)) {
    lmErrorSet(err, lmFailure(kLmNothingBuilt));
    return nullptr;
  }
  return fst;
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
