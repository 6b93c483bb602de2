// The numbers by which an application and speaker verification know the words of a search model.
//
// The words that end at a final state are the user words, numbered in word order. Those of them whose last state has a
// speaker-verification output of its own are numbered again, and that number selects their net.
#pragma once

#include "search/spot/label_index.h"

namespace vrn {

class WordMap {
 public:
  // The map of no model, which answers nothing.
  WordMap() = default;

  // The model must be valid and outlive the map.
  explicit WordMap(const searchfC& model);

  const LabelIndex& labels() const { return labels_; }

 private:
  friend int mapWordStrToWordIDuser(const WordMap& map, std::string_view word, uint32_t& userWordId);
  friend int mapWordToNnsvIdx(const WordMap& map, int32_t userWordId, int16_t& nnsvIndex);

  bool canAnswer(const char* operation) const;

  LabelIndex labels_;
  Vector<int32_t> firstUserId_;  // By word; negative for one that ends no phrase.
  Vector<int16_t> nnsvIndex_;    // By user word id.
};

inline constexpr int16_t kWordHasNoNnsv = -1;
inline constexpr int16_t kNoSuchUserWord = -2;

// Both return 0; or -1, with a message on standard output and the answer untouched, if there is no model or it has no
// words. A final state that is listed twice uses up two ids: the first function gives the first of them, and the second
// knows only the last. Stored user ids rely on that.

// Of equal words the last one counts. An unknown word leaves `userWordId` as it was.
int mapWordStrToWordIDuser(const WordMap& map, std::string_view word, uint32_t& userWordId);
int mapWordToNnsvIdx(const WordMap& map, int32_t userWordId, int16_t& nnsvIndex);

}  // namespace vrn
