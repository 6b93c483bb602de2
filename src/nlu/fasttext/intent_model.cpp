#include "nlu/fasttext/intent_model.h"

#include <fasttext/fasttext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

namespace vrn::nlu {
namespace {

// The library reads a model's sizes and then trusts them: it allocates what they ask for, reads words until a NUL that
// may never come, divides by the bucket count and indexes its matrices by word and label ids. So the layout of a
// supervised model is walked here first, and one whose sizes do not hold together, or that its bytes cannot back, is
// refused before the library sees it.
//
//   magic, version           i32, i32
//   arguments                i32 dim, ws, epoch, min count, neg, word n-grams, loss, model, bucket, minn, maxn,
//                            lr update rate; f64 sampling threshold
//   dictionary               i32 size, words, labels; i64 tokens, pruned-index size (-1: not pruned); then each
//                            entry: its text ended by a NUL, i64 count, i8 type (words first, then labels); then the
//                            pruned index as pairs of i32, a hashed id and its row after the words' rows
//   input matrix             bool quantised, then the matrix
//   output matrix            bool quantised (only with a quantised input), then the matrix
//
// Each weight, and each value of a quantizer, must be a number of at most kLargestWeight in size: trained models stay
// far below it, and below it every sum and product that a prediction takes stays finite, so that a probability is
// always one. (The library turns its scores into table indexes, which a value that is no number would make at random.)
//
// A dense matrix is i64 rows, i64 columns and the floats; a quantised one is bool with-norms, i64 rows, i64 columns,
// i32 code bytes, the codes and a product quantizer (i32 dimension, sub-quantizers, sub-dimension, last
// sub-dimension, then 256 floats a dimension), and with norms a code byte a row and a quantizer of dimension one.
class ModelLayout {
 public:
  explicit ModelLayout(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool holdsTogether() {
    int32_t version = 0;
    int32_t args[12] = {};
    if (!skip(4) || !read(version)) return false;
    for (int32_t& arg : args) {
      if (!read(arg)) return false;
    }
    const int32_t dim = args[0];
    const int32_t wordNgrams = args[5];
    const int32_t model = args[7];
    const int32_t bucket = args[8];
    const int32_t maxn = version == 11 ? 0 : args[10];  // The library drops subwords from supervised models of 11.
    if (!skip(8) || model != kSupervised || dim <= 0 || bucket < 0) return false;
    // Hashed ids are taken modulo the bucket count. The library compares the longest subword unsigned, so that a
    // negative one asks for subwords of every length.
    if ((maxn != 0 || wordNgrams > 1) && bucket == 0) return false;

    int32_t size = 0;
    int32_t words = 0;
    int32_t labels = 0;
    int64_t pruned = 0;
    if (!read(size) || !read(words) || !read(labels) || !skip(8) || !read(pruned)) return false;
    if (words < 0 || labels <= 0 || int64_t{words} + labels != size || size > kMostEntries || pruned < -1) return false;
    for (int32_t entry = 0; entry < size; ++entry) {
      int8_t type = 0;
      if (!skipText() || !skip(8) || !read(type) || type != (entry < words ? kWordEntry : kLabelEntry)) return false;
    }
    // A pruned model keeps the rows of the hashed ids that its index names, after those of the words.
    const int64_t hashedRows = pruned >= 0 ? pruned : bucket;
    for (int64_t pair = 0; pair < pruned; ++pair) {
      int32_t from = 0;
      int32_t to = 0;
      if (!read(from) || !read(to) || to < 0 || to >= hashedRows) return false;
    }
    const int64_t inputRows = int64_t{words} + hashedRows;
    bool quantised = false;
    if (!readFlag(quantised) || !matrix(quantised, inputRows, dim)) return false;
    bool quantisedOutput = false;
    return readFlag(quantisedOutput) && matrix(quantised && quantisedOutput, labels, dim) && at_ == bytes_.size();
  }

 private:
  static constexpr int32_t kSupervised = 3;
  static constexpr int8_t kWordEntry = 0;
  static constexpr int8_t kLabelEntry = 1;
  static constexpr int32_t kMostEntries = 30000000 / 2;  // The library's word table, which must never fill.
  static constexpr int64_t kCentroids = 256;
  static constexpr float kLargestWeight = 65536;

  size_t left() const { return bytes_.size() - at_; }

  bool skip(uint64_t size) {
    if (size > left()) return false;
    at_ += size;
    return true;
  }

  template <typename T>
  bool read(T& value) {
    if (sizeof value > left()) return false;
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return true;
  }

  // A stored bool, which the library reads into one, so that it must be 0 or 1.
  bool readFlag(bool& flag) {
    uint8_t byte = 0;
    if (!read(byte) || byte > 1) return false;
    flag = byte == 1;
    return true;
  }

  bool skipWeights(uint64_t count) {
    if (count > left() / sizeof(float)) return false;
    for (uint64_t i = 0; i < count; ++i) {
      float value = 0;
      read(value);
      if (!(std::fabs(value) <= kLargestWeight)) return false;
    }
    return true;
  }

  bool skipText() {
    const auto end = std::find(bytes_.begin() + static_cast<ptrdiff_t>(at_), bytes_.end(), uint8_t{0});
    if (end == bytes_.end()) return false;
    at_ = static_cast<size_t>(end - bytes_.begin()) + 1;
    return true;
  }

  bool matrix(bool quantised, int64_t rows, int32_t dim) {
    int64_t m = 0;
    int64_t n = 0;
    if (!quantised) {
      return read(m) && read(n) && m == rows && n == dim && uint64_t(m) <= left() / sizeof(float) / uint64_t(n) &&
             skipWeights(uint64_t(m) * uint64_t(n));
    }
    bool norms = false;
    int32_t codes = 0;
    int32_t subquantizers = 0;
    if (!readFlag(norms) || !read(m) || !read(n) || !read(codes) || m != rows || n != dim || codes < 0 ||
        !skip(codes) || !quantizer(dim, subquantizers) || int64_t{codes} != m * subquantizers) {
      return false;
    }
    int32_t one = 0;
    return !norms || (skip(uint64_t(m)) && quantizer(1, one));
  }

  bool quantizer(int32_t dim, int32_t& subquantizers) {
    int32_t stored = 0;
    int32_t sub = 0;
    int32_t last = 0;
    if (!read(stored) || !read(subquantizers) || !read(sub) || !read(last) || stored != dim) return false;
    if (sub <= 0 || subquantizers <= 0 || last <= 0 || last > sub) return false;
    if (int64_t{subquantizers - 1} * sub + last != dim) return false;
    return uint64_t(dim) <= left() / sizeof(float) / kCentroids && skipWeights(uint64_t(dim) * kCentroids);
  }

  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

}  // namespace

// The header check and the version that it reads are the library's own, but not public.
class IntentModel::Engine : public fasttext::FastText {
 public:
  bool load(std::istream& in) {
    if (!checkModel(in)) return false;
    loadModel(in);
    return !in.fail() && getArgs().model == fasttext::model_name::sup;
  }
};

IntentModel::IntentModel(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}
IntentModel::~IntentModel() = default;
IntentModel::IntentModel(IntentModel&&) noexcept = default;
IntentModel& IntentModel::operator=(IntentModel&&) noexcept = default;

std::unique_ptr<IntentModel> IntentModel::fromBytes(std::span<const uint8_t> bytes) {
  try {
    std::istringstream in(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ModelLayout layout(bytes);
    if (!layout.holdsTogether()) return nullptr;
    auto engine = std::make_unique<Engine>();
    if (!engine->load(in)) return nullptr;
    return std::unique_ptr<IntentModel>(new IntentModel(std::move(engine)));
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::optional<IntentModel::Prediction> IntentModel::predict(std::string_view text, float threshold) const {
  std::istringstream in{std::string(text)};
  std::vector<std::pair<fasttext::real, std::string>> predictions;
  engine_->predictLine(in, predictions, 1, threshold);
  if (predictions.empty()) return std::nullopt;
  return Prediction{predictions.front().first, std::move(predictions.front().second)};
}

}  // namespace vrn::nlu
