/*
 * Parses a binary CRF model into plain vectors and labels token sequences with it.
 * Model::fromBytes walks the bytes once, front to back, through a Reader, and hands out a model
 * after the last check has passed. Tagger::parse splits its text into tokens and columns, then
 * runs buildCosts, viterbi and forwardBackward; the cost tables that the first fills are the input
 * of the other two. In between, expand turns a template into a feature text, and Model::find turns
 * that text into an offset into the weights. marginal reads what forwardBackward left, so it needs
 * a parse that succeeded with at least one token.
 */
#include "nlu/crf/crf_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace vrn::crf {
namespace {

constexpr uint32_t kVersion = 100;
// Limits on what a model may declare, far beyond any real one.
constexpr uint32_t kMaxColumns = 1024;
// The square of this limit, 4294836225, still fits 32 bits, so a product of two label counts
// cannot overflow.
constexpr size_t kMaxLabels = 0xFFFF;

// Reads the little-endian fields of a model in order, and remembers whether one of them ran past the end.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool take(size_t count, std::span<const uint8_t>& out) {
    // The count is compared with what is left, not added to the offset, so a huge count from the
    // file cannot wrap around. offset_ never passes the size, which keeps the subtraction from
    // wrapping too.
    if (count > bytes_.size() - offset_) return false;
    out = bytes_.subspan(offset_, count);
    offset_ += count;
    return true;
  }

  bool u32(uint32_t& value) {
    std::span<const uint8_t> raw;
    if (!take(4, raw)) return false;
    value = uint32_t{raw[0]} | uint32_t{raw[1]} << 8 | uint32_t{raw[2]} << 16 | uint32_t{raw[3]} << 24;
    return true;
  }

  bool f64(double& value) {
    uint32_t low = 0;
    uint32_t high = 0;
    if (!u32(low) || !u32(high)) return false;
    const uint64_t bits = uint64_t{high} << 32 | low;
    std::memcpy(&value, &bits, sizeof value);
    return true;
  }

  // A block of NUL-terminated texts after its byte count; empty texts (the padding) are dropped.
  bool texts(std::vector<std::string>& out) {
    uint32_t size = 0;
    std::span<const uint8_t> raw;
    if (!u32(size) || !take(size, raw)) return false;
    const std::string_view block(reinterpret_cast<const char*>(raw.data()), raw.size());
    // The last byte must be NUL, so the find below hits for each text and end is never npos. A
    // block of size zero is accepted and adds no texts.
    if (!block.empty() && block.back() != '\0') return false;
    for (size_t start = 0; start < block.size();) {
      const size_t end = block.find('\0', start);
      if (end > start) out.emplace_back(block.substr(start, end - start));
      start = end + 1;
    }
    return true;
  }

  size_t left() const { return bytes_.size() - offset_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t offset_ = 0;
};

// "%x[row,column]" references between literal texts. False for a reference that is not of that form, or a column that
// the model does not have.
bool compile(const std::string& text, size_t columns, Model::Template& out) {
  // text[0] exists because Reader::texts drops empty texts. The letter stays in the literal text
  // and is part of the feature: "U01:%x[-1,0]" becomes the piece "U01:" with row -1 and column 0,
  // then an empty closing piece.
  out.bigram = text[0] == 'B';
  Model::Piece piece;
  for (size_t at = 0; at < text.size();) {
    if (text.compare(at, 3, "%x[") != 0) {
      piece.text += text[at++];
      continue;
    }
    at += 3;
    const char* begin = text.c_str() + at;
    char* end = nullptr;
    const long row = std::strtol(begin, &end, 10);
    // On overflow strtol gives the largest or smallest long, which the row limits refuse as well.
    // The limits also make the cast to int32_t lossless.
    if (end == begin || *end != ',' || row < -1000 || row > 1000) return false;
    const char* columnBegin = end + 1;
    const unsigned long column = std::strtoul(columnBegin, &end, 10);
    // strtoul accepts a minus sign and wraps the value, hence the separate look at the first
    // character. A column below the model's count is what lets expand index a token's columns
    // without a check.
    if (end == columnBegin || *columnBegin == '-' || *end != ']' || column >= columns) return false;
    piece.row = int32_t(row);
    piece.column = uint32_t(column);
    out.pieces.push_back(std::move(piece));
    piece = {};
    at = size_t(end + 1 - text.c_str());
  }
  // The closing piece is added even when its text is empty, so a template has one piece more than
  // it has references. expand relies on this to know where to stop.
  out.pieces.push_back(std::move(piece));
  return true;
}

// log(exp(a) + exp(b)) without overflow; beyond a difference of 50 the smaller adds nothing at double precision.
double logAdd(double a, double b) {
  const double low = std::min(a, b);
  const double high = std::max(a, b);
  // The exponent is never positive, so exp stays at or below 1. For a = b = 1000 the result is
  // 1000 + log 2, about 1000.693, although exp(1000) itself is infinite in a double.
  return high > low + 50 ? high : high + std::log(std::exp(low - high) + 1.0);
}

// The fixed fields at the head of a model.
struct Header {
  double costFactor = 0;
  uint32_t weightCount = 0;
  uint32_t columns = 0;
  uint32_t indexBytes = 0;
};

std::optional<Header> readHeader(Reader& in, std::string& error) {
  Header header;
  uint32_t version = 0;
  uint32_t reserved = 0;
  // The operands run from left to right, so their order here is the order of the fields in the
  // file.
  if (!in.u32(version) || !in.u32(reserved) || !in.f64(header.costFactor) || !in.u32(header.weightCount) ||
      !in.u32(header.columns) || !in.u32(header.indexBytes)) {
    error = "the header is cut short";
    return std::nullopt;
  }
  if (version != kVersion) {
    error = "the version is " + std::to_string(version) + ", not " + std::to_string(kVersion);
    return std::nullopt;
  }
  if (reserved != 0) {
    error = "the header's reserved bytes are not zero";
    return std::nullopt;
  }
  // The factor multiplies each cost: a negative one would turn the best path into the worst, and
  // NaN or infinity would spread through all the sums.
  if (!std::isfinite(header.costFactor) || header.costFactor <= 0) {
    error = "the cost factor is not a positive number";
    return std::nullopt;
  }
  if (header.columns == 0 || header.columns > kMaxColumns) {
    error = "the column count " + std::to_string(header.columns) + " is out of range";
    return std::nullopt;
  }
  return header;
}

bool compileTemplates(const std::vector<std::string>& rules, size_t columns, std::vector<Model::Template>& out,
                      std::string& error) {
  for (const std::string& rule : rules) {
    Model::Template compiled;
    if ((rule[0] != 'U' && rule[0] != 'B') || !compile(rule, columns, compiled)) {
      error = "the template \"" + rule + "\" is malformed";
      return false;
    }
    out.push_back(std::move(compiled));
  }
  return true;
}

bool decodeWeights(std::span<const uint8_t> bytes, std::vector<float>& out, std::string& error) {
  out.resize(bytes.size() / sizeof(float));
  for (size_t i = 0; i < out.size(); ++i) {
    // Going through a Reader keeps the byte order independent of the host. The subspan has exactly
    // four bytes, so the read cannot fail and its answer is dropped.
    Reader weight(bytes.subspan(i * sizeof(float), sizeof(float)));
    uint32_t bits = 0;
    (void)weight.u32(bits);
    std::memcpy(&out[i], &bits, sizeof bits);
    // A NaN would make the comparisons in viterbi false, and labels would then stay at their
    // initial 0 without any error.
    if (!std::isfinite(out[i])) {
      error = "weight " + std::to_string(i) + " is not a number";
      return false;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<Model> Model::fromBytes(std::span<const uint8_t> bytes, std::string& error) {
  auto model = std::make_unique<Model>();
  Reader in(bytes);
  const std::optional<Header> header = readHeader(in, error);
  if (!header) return nullptr;
  model->costFactor_ = header->costFactor;
  model->columns_ = header->columns;
  std::vector<std::string> rules;
  if (!in.texts(model->labels_) || !in.texts(rules)) {
    error = "the labels or templates are cut short";
    return nullptr;
  }
  const size_t labelCount = model->labels_.size();
  if (labelCount == 0 || labelCount > kMaxLabels) {
    error = "the label count " + std::to_string(labelCount) + " is out of range";
    return nullptr;
  }
  if (!compileTemplates(rules, header->columns, model->templates_, error)) return nullptr;
  model->bigrams_ = std::ranges::any_of(model->templates_, &Template::bigram);
  std::span<const uint8_t> index;
  std::span<const uint8_t> weights;
  const uint32_t indexBytes = header->indexBytes;
  // The index must hold at least one unit, since find starts at index_[0] unconditionally. The
  // take of the index must come before left() is asked, because the weights have to fill the
  // remainder exactly: 3 weights need 12 bytes, and 13 are refused.
  if (indexBytes % sizeof(Unit) != 0 || indexBytes == 0 || !in.take(indexBytes, index) ||
      in.left() != size_t{header->weightCount} * sizeof(float) || !in.take(in.left(), weights)) {
    error = "the feature index or the weights do not fill the file";
    return nullptr;
  }
  // A bigram feature has a weight for every pair of labels, and a tagger keeps a cost for every pair at every token: a
  // model whose weights cannot hold one such feature is refused, before a small file can ask for that much room.
  if (model->bigrams_ && header->weightCount / labelCount < labelCount) {
    // With 3 labels a bigram feature takes 9 weights: 8 / 3 gives 2 and is refused, 9 / 3 gives 3
    // and passes.
    error = "the weights cannot hold the " + std::to_string(labelCount) + " labels' pairs";
    return nullptr;
  }
  model->index_.resize(indexBytes / sizeof(Unit));
  for (size_t i = 0; i < model->index_.size(); ++i) {
    Reader unit(index.subspan(i * sizeof(Unit), sizeof(Unit)));
    uint32_t base = 0;
    (void)unit.u32(base);
    (void)unit.u32(model->index_[i].check);
    // The sign matters: a negative base marks the end of a feature text and carries its id, as
    // find shows.
    model->index_[i].base = int32_t(base);
  }
  if (!decodeWeights(weights, model->weights_, error)) return nullptr;
  return model;
}

// Walks the double array one byte at a time. From base b, byte c leads to unit b + c + 1, which
// belongs to this path if its check equals b; the added 1 leaves unit b itself free for the end of
// the text. From base 1, 'U' (85) leads to unit 87. Positions are 64-bit and range-checked, so a
// damaged index gives a miss instead of a read outside.
int64_t Model::find(std::string_view feature) const {
  const auto at = [&](int64_t position) -> const Unit* {
    return position >= 0 && size_t(position) < index_.size() ? &index_[size_t(position)] : nullptr;
  };
  int64_t base = index_[0].base;
  for (const char c : feature) {
    const Unit* next = at(base + uint8_t(c) + 1);
    if (next == nullptr || next->check != uint32_t(base)) return -1;
    base = next->base;
  }
  const Unit* end = at(base);
  if (end == nullptr || end->check != uint32_t(base) || end->base >= 0) return -1;
  // An end unit stores the id as -id - 1, so that id 0 is negative too: base -1 gives 0, and base
  // -8 gives 7. Widening comes before the negation, which would overflow for the smallest int32_t.
  return -int64_t{end->base} - 1;
}

bool Tagger::parse(std::string_view lines) {
  tokens_.clear();
  best_.clear();
  error_.clear();
  // The tokens are views into this copy, so the caller's buffer may go after the call. The next
  // parse replaces the text, and all views taken from this one end with it.
  text_.assign(lines);
  const std::string_view text(text_);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.empty()) break;
    std::vector<std::string_view>& columns = tokens_.emplace_back();
    for (size_t from = 0;;) {
      const size_t tab = line.find('\t', from);
      // Empty columns count: "a", two tabs and "b" give three columns. Columns beyond those the
      // model reads are kept and can be fetched, but no template refers to them.
      columns.push_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    if (columns.size() < model_.columns()) {
      error_ = "token " + std::to_string(tokens_.size()) + " has " + std::to_string(columns.size()) +
               " columns, and the model reads " + std::to_string(model_.columns());
      tokens_.clear();
      return false;
    }
    start = end + 1;
  }
  // An empty sequence succeeds with size 0. It must not reach viterbi, which reads the row of
  // token size - 1.
  if (tokens_.empty()) return true;
  if (!buildCosts()) {
    tokens_.clear();
    return false;
  }
  viterbi();
  forwardBackward();
  return true;
}

std::string Tagger::expand(const Model::Template& rule, size_t position) const {
  std::string out;
  const int64_t size = int64_t(tokens_.size());
  for (size_t i = 0; i < rule.pieces.size(); ++i) {
    const Model::Piece& piece = rule.pieces[i];
    out += piece.text;
    if (i + 1 == rule.pieces.size()) break;
    const int64_t row = int64_t(position) + piece.row;
    if (row < 0) {
      // Rows outside the sequence become numbered boundary marks. Row -1 gives "_B-1"; in a
      // sequence of 5, row 5 gives "_B+1" and row 6 gives "_B+2".
      out += "_B-" + std::to_string(-row);
    } else if (row >= size) {
      out += "_B+" + std::to_string(row - size + 1);
    } else {
      out += tokens_[size_t(row)][piece.column];
    }
  }
  return out;
}

bool Tagger::buildCosts() {
  const size_t size = tokens_.size();
  const size_t labels = model_.labelCount();
  const std::span<const float> weights = model_.weights();
  const double factor = model_.costFactor();
  const size_t pairs = model_.hasBigrams() ? labels * labels : 0;
  nodeCost_.assign(size * labels, 0);
  edgeCost_.assign(size * pairs, 0);
  // The weights are summed in single precision and multiplied by the cost factor once, in double.
  // Summing in double would change the low digits of the costs.
  std::vector<float> node(labels);
  std::vector<float> edge(pairs);
  for (size_t k = 0; k < size; ++k) {
    std::fill(node.begin(), node.end(), 0.0F);
    std::fill(edge.begin(), edge.end(), 0.0F);
    for (const Model::Template& rule : model_.templates()) {
      // The first token has no predecessor, so its block of edge costs stays zero and is never
      // read.
      if (rule.bigram && k == 0) continue;
      const int64_t id = model_.find(expand(rule, k));
      if (id < 0) continue;
      const size_t span = rule.bigram ? labels * labels : labels;
      // The first test keeps the subtraction from wrapping. With 10 weights and 3 labels, a
      // unigram id of 7 leaves exactly 3 weights and passes, and 8 fails.
      if (size_t(id) > weights.size() || weights.size() - size_t(id) < span) {
        error_ = "feature id " + std::to_string(id) + " lies outside the weights";
        return false;
      }
      float* sums = rule.bigram ? edge.data() : node.data();
      for (size_t j = 0; j < span; ++j) sums[j] += weights[size_t(id) + j];
    }
    for (size_t y = 0; y < labels; ++y) nodeCost_[k * labels + y] = factor * node[y];
    if (k > 0) {
      // Within a token's block the index is previous label times label count plus label, the same
      // order in which edgeCost reads it.
      for (size_t j = 0; j < pairs; ++j) edgeCost_[k * pairs + j] = factor * edge[j];
    }
  }
  return true;
}

// The best path maximises the sum of node and edge costs; of equal paths the one with the lower previous label wins.
void Tagger::viterbi() {
  const size_t size = tokens_.size();
  const size_t labels = model_.labelCount();
  std::vector<double> score(size * labels);
  std::vector<size_t> back(size * labels, 0);
  for (size_t y = 0; y < labels; ++y) score[y] = nodeCost_[y];
  for (size_t k = 1; k < size; ++k) {
    for (size_t y = 0; y < labels; ++y) {
      if (y > 0 && !model_.hasBigrams()) {  // Then the best previous label is the same for every label.
        // Label 0 has already searched all previous labels for this token. With no edge costs its
        // answer holds for the others, so a token costs one search instead of one for each label.
        const size_t p = back[k * labels];
        back[k * labels + y] = p;
        score[k * labels + y] = score[(k - 1) * labels + p] + nodeCost_[k * labels + y];
        continue;
      }
      double best = -std::numeric_limits<double>::infinity();
      for (size_t p = 0; p < labels; ++p) {
        const double candidate = score[(k - 1) * labels + p] + edgeCost(k, p, y) + nodeCost_[k * labels + y];
        if (candidate > best) {
          best = candidate;
          back[k * labels + y] = p;
        }
      }
      score[k * labels + y] = best;
    }
  }
  best_.assign(size, 0);
  double best = -std::numeric_limits<double>::infinity();
  for (size_t y = 0; y < labels; ++y) {
    if (score[(size - 1) * labels + y] > best) {
      best = score[(size - 1) * labels + y];
      best_[size - 1] = y;
    }
  }
  // Follows the back pointers from the last token to the first: back at token k holds the label
  // chosen for token k - 1. A single token has nothing to follow.
  for (size_t k = size - 1; k > 0; --k) best_[k - 1] = back[k * labels + best_[k]];
}

// Sums over all paths in log space. alpha_ covers the paths from the start up to and including a
// token's label, beta_ those from that label to the end, and both include the token's own node
// cost. An initial sum of 0 is the log of 1, the weight of the empty path beyond either end.
void Tagger::forwardBackward() {
  const size_t size = tokens_.size();
  const size_t labels = model_.labelCount();
  alpha_.assign(size * labels, 0);
  beta_.assign(size * labels, 0);
  // Without bigram templates the sums over the neighbouring labels are the same for every label.
  const bool shared = !model_.hasBigrams();
  for (size_t k = 0; k < size; ++k) {
    double sum = 0;
    for (size_t y = 0; y < labels; ++y) {
      if (y == 0 || !shared) sum = 0;
      for (size_t p = 0; k > 0 && p < labels && (y == 0 || !shared); ++p) {
        const double term = alpha_[(k - 1) * labels + p] + edgeCost(k, p, y);
        // The first term is assigned, not added, because the initial 0 stands for a weight of 1
        // and would count as an extra path. In the shared case the loop is skipped after label 0,
        // and the sum carries over.
        sum = p == 0 ? term : logAdd(sum, term);
      }
      alpha_[k * labels + y] = sum + nodeCost_[k * labels + y];
    }
  }
  for (size_t k = size; k-- > 0;) {
    double sum = 0;
    for (size_t y = 0; y < labels; ++y) {
      if (y == 0 || !shared) sum = 0;
      for (size_t n = 0; k + 1 < size && n < labels && (y == 0 || !shared); ++n) {
        const double term = beta_[(k + 1) * labels + n] + edgeCost(k + 1, y, n);
        sum = n == 0 ? term : logAdd(sum, term);
      }
      beta_[k * labels + y] = sum + nodeCost_[k * labels + y];
    }
  }
  // beta_ at the first token spans whole paths, so adding up its labels gives the log of the total
  // weight.
  logZ_ = beta_[0];
  for (size_t y = 1; y < labels; ++y) logZ_ = logAdd(logZ_, beta_[y]);
}

double Tagger::marginal(size_t token, size_t label) const {
  const size_t at = token * model_.labelCount() + label;
  // The node cost is in both alpha_ and beta_, so one of them is taken off. For a single token
  // with two labels of cost 0, this is exp(0 + 0 - 0 - log 2) = 0.5.
  return std::exp(alpha_[at] + beta_[at] - nodeCost_[at] - logZ_);
}

}  // namespace vrn::crf
