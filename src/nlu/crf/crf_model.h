// A reader and tagger of linear-chain CRF models in the binary form that the CRF++ trainer writes.
//
// The file holds, little-endian on any host: a version (100), four zero bytes, the cost factor (f64), the number of
// weights, the number of input columns, the byte size of the feature index; then the labels and the feature templates,
// each a u32 byte count and NUL-separated texts; the feature index, a double array of (i32 base, u32 check) units that
// maps a feature text to the id of its first weight; and the weights as f32. Everything is checked once, when the model
// is read, so that tagging can trust the sizes; feature ids, which only the index holds, are checked as they are found.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vrn::crf {

class Model {
 public:
  // Null, with the reason in `error`, when the bytes are no model this reader knows.
  static std::unique_ptr<Model> fromBytes(std::span<const uint8_t> bytes, std::string& error);

  size_t columns() const { return columns_; }
  size_t labelCount() const { return labels_.size(); }
  std::string_view label(size_t y) const { return labels_[y]; }
  double costFactor() const { return costFactor_; }
  std::span<const float> weights() const { return weights_; }

  // The id of a feature's first weight, or -1 when the index does not hold the text.
  int64_t find(std::string_view feature) const;

  // A template, compiled: literal texts with, between them, references to a column of a row relative to the token.
  struct Piece {
    std::string text;  // Before the reference.
    int32_t row = 0;
    uint32_t column = 0;
  };
  struct Template {
    std::vector<Piece> pieces;  // The last piece's row and column are unused: it is the text after the last reference.
    bool bigram = false;
  };
  std::span<const Template> templates() const { return templates_; }
  // Whether a template scores pairs of neighbouring labels. A model without one has no costs between tokens.
  bool hasBigrams() const { return bigrams_; }

 private:
  struct Unit {
    int32_t base;
    uint32_t check;
  };

  double costFactor_ = 1;
  size_t columns_ = 0;
  bool bigrams_ = false;
  std::vector<std::string> labels_;
  std::vector<Template> templates_;
  std::vector<Unit> index_;
  std::vector<float> weights_;
};

// Tags one sequence of tokens at a time with a model that outlives it.
class Tagger {
 public:
  explicit Tagger(const Model& model) : model_(model) {}

  // One token a line, its columns separated by tabs; an empty line ends the sequence. False, with `error()`, when a
  // token has fewer columns than the model reads or a feature id lies outside the weights.
  bool parse(std::string_view lines);

  size_t size() const { return tokens_.size(); }
  size_t columns() const { return model_.columns(); }
  std::string_view x(size_t token, size_t column) const { return tokens_[token][column]; }
  size_t y(size_t token) const { return best_[token]; }
  std::string_view y2(size_t token) const { return model_.label(best_[token]); }
  // The marginal probability of the token's best label, and of any label.
  double prob(size_t token) const { return marginal(token, best_[token]); }
  double marginal(size_t token, size_t label) const;
  // The cost that the token's features give a label, cost factor included.
  double emissionCost(size_t token, size_t label) const { return nodeCost_[token * model_.labelCount() + label]; }
  const std::string& error() const { return error_; }

 private:
  bool buildCosts();
  std::string expand(const Model::Template& rule, size_t position) const;
  // The cost of label `y` at `token` after `previous`; none without bigram templates, which then store no costs.
  double edgeCost(size_t token, size_t previous, size_t y) const {
    const size_t labels = model_.labelCount();
    return edgeCost_.empty() ? 0 : edgeCost_[(token * labels + previous) * labels + y];
  }
  void viterbi();
  void forwardBackward();

  const Model& model_;
  std::vector<std::vector<std::string_view>> tokens_;
  std::string text_;
  std::vector<double> nodeCost_;  // By token, then label.
  std::vector<double> edgeCost_;  // By token (from the second), then previous label, then label; or empty.
  std::vector<double> alpha_;
  std::vector<double> beta_;
  std::vector<size_t> best_;
  double logZ_ = 0;
  std::string error_;
};

}  // namespace vrn::crf
