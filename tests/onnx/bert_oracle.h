// What the "bert" graph of make_graphs.py answers, worked out again in double precision: each token's slot logits are
// its row of one table, and the intent logits the sum of the rows of another table over the tokens that the mask lets
// in. The list is the one that the BERT element should attach for those logits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vrn::test::bert {

inline const std::vector<std::string_view> kIntents{"greet", "play", "stop"};
inline const std::vector<std::string_view> kEntities{"other", "city", "artist", "day"};  // "other" is no entity.
constexpr int64_t kCls = 0;
constexpr int64_t kSep = 13;
constexpr int64_t kTokenCount = 16;

// Kind 0 gives the slot table, kind 1 the intent table.
inline double logit(int kind, int64_t token, int column) {
  return double((token * (kind == 0 ? 7 : 5) + column * (kind == 0 ? 3 : 2) + kind) % 11 - 5) * 1.5;
}

struct Choice {
  int index;
  double probability;
};

inline Choice softmax(const std::vector<double>& logits, double temperature) {
  double sum = 0;
  for (const double x : logits) sum += std::exp(x / temperature);
  const auto best = int(std::max_element(logits.begin(), logits.end()) - logits.begin());
  return {best, std::exp(logits[best] / temperature) / sum};
}

struct Item {
  std::string text;
  double probability;
};

// The words, each with its token ids, read into `width` tokens between cls and sep.
inline std::vector<Item> expectedItems(const std::vector<std::string>& words,
                                       const std::vector<std::vector<int64_t>>& tokens, double temperature,
                                       size_t width) {
  std::vector<int64_t> ids{kCls};
  std::vector<size_t> starts;
  for (const std::vector<int64_t>& word : tokens) {
    if (ids.size() >= width) break;
    starts.push_back(ids.size());
    for (size_t t = 0; t < word.size() && ids.size() < width; ++t) ids.push_back(word[t]);
  }
  if (ids.size() < width) ids.push_back(kSep);
  std::vector<double> intent(kIntents.size());
  for (const int64_t id : ids) {
    for (size_t i = 0; i < intent.size(); ++i) intent[i] += logit(1, id, int(i));
  }
  const Choice best = softmax(intent, temperature);
  std::vector<Item> items{{"{ " + std::string(kIntents[best.index]), best.probability}};
  int open = -1;
  for (size_t w = 0; w < starts.size(); ++w) {
    std::vector<double> slots;
    for (size_t k = 0; k < kEntities.size(); ++k) slots.push_back(logit(0, ids[starts[w]], int(k)));
    const Choice label = softmax(slots, temperature);
    if (label.index != open) {
      if (open > 0) items.push_back({"}", 0});
      open = label.index == 0 ? -1 : label.index;
      if (open > 0) items.push_back({"{ " + std::string(kEntities[label.index]), label.probability});
    }
    items.push_back({words[w], label.probability});
  }
  if (open > 0) items.push_back({"}", 0});
  items.push_back({"}", 0});
  return items;
}

}  // namespace vrn::test::bert
