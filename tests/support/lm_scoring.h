// Two ways to score text with a back-off language model, which share nothing with the library's reader: walking a
// language-model transducer (the word arc where there is one, else the back-off arc and try again), and the back-off
// formula over the n-grams of ARPA text parsed here.
#pragma once

#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/lm_text.h"
#include "zarn/graph/trans.h"

namespace vrn::test {

// The cost (-log10 p) of each word of the sentence after "<s>", "</s>" included; nothing when a word has no arc even
// after every back-off.
inline std::optional<std::vector<double>> walkCosts(const zarn_trans& fst, const std::vector<std::string>& words) {
  const auto step = [&](uint32_t state, const char* label) -> std::optional<uint32_t> {
    for (ArcIter it = zarn_arcs_out(fst, state); !it.done(); it.next())
      if (std::strcmp(zarn_arc_ilabel_text(fst, it.value()), label) == 0) return it.value();
    return std::nullopt;
  };
  const auto backoff = [&](uint32_t state) -> std::optional<uint32_t> {
    for (ArcIter it = zarn_arcs_out(fst, state); !it.done(); it.next()) {
      const char* label = zarn_arc_ilabel_text(fst, it.value());
      if (std::strcmp(label, "!0") == 0 || std::strcmp(label, "*0") == 0) return it.value();
    }
    return std::nullopt;
  };
  std::optional<uint32_t> arc = step(0, "<s>");
  if (!arc) return std::nullopt;
  uint32_t state = zarn_arc_next_state(fst, *arc);
  std::vector<double> costs;
  for (const std::string& word : words) {
    double cost = 0;
    for (;;) {
      if ((arc = step(state, word.c_str()))) break;
      const std::optional<uint32_t> back = backoff(state);
      if (!back) return std::nullopt;
      cost += zarn_arc_weight(fst, *back);
      state = zarn_arc_next_state(fst, *back);
    }
    costs.push_back(cost + zarn_arc_weight(fst, *arc));
    state = zarn_arc_next_state(fst, *arc);
    if (word == "</s>" && !zarn_is_final(fst, state)) return std::nullopt;
  }
  return costs;
}

// The n-grams of ARPA text with their log10 probabilities and back-off weights.
class ArpaModel {
 public:
  explicit ArpaModel(const std::string& text) {
    std::istringstream in(text);
    size_t order = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("\\end\\", 0) == 0) break;
      if (line.size() > 1 && line[0] == '\\' && line.find("-grams:") != std::string::npos) {
        order = std::stoul(line.substr(1));
        order_ = std::max(order_, order);
        continue;
      }
      const std::vector<std::string> fields = tokens(line);
      if (order == 0 || fields.size() < order + 1) continue;
      Entry& entry = entries_[std::vector<std::string>(fields.begin() + 1, fields.begin() + 1 + order)];
      entry.logProb = std::stod(fields[0]);
      if (fields.size() > order + 1) entry.backoff = std::stod(fields[order + 1]);
    }
  }

  size_t order() const { return order_; }
  bool knows(const std::string& word) const { return entries_.count({word}) != 0; }

  // log10 p(word | history), backing off as far as needed; history holds the words before, oldest first.
  double logProb(std::vector<std::string> history, const std::string& word) const {
    if (history.size() + 1 > order_) history.erase(history.begin(), history.end() - (order_ - 1));
    double weights = 0;
    for (;;) {
      std::vector<std::string> ngram = history;
      ngram.push_back(word);
      if (const auto it = entries_.find(ngram); it != entries_.end()) return weights + it->second.logProb;
      if (history.empty()) return -INFINITY;
      if (const auto it = entries_.find(history); it != entries_.end()) weights += it->second.backoff;
      history.erase(history.begin());
    }
  }

  // -log10 p of each word after "<s>".
  std::vector<double> costs(const std::vector<std::string>& words) const {
    std::vector<std::string> history = {"<s>"};
    std::vector<double> result;
    for (const std::string& word : words) {
      result.push_back(-logProb(history, word));
      history.push_back(word);
    }
    return result;
  }

 private:
  struct Entry {
    double logProb = 0;
    double backoff = 0;
  };
  std::map<std::vector<std::string>, Entry> entries_;
  size_t order_ = 0;
};

}  // namespace vrn::test
