/*
 * Numbers the words that end at a final state in one pass over the model, and answers look-ups
 * from two tables: the first user id by word, and the net number by user id. Both look-ups ask
 * canAnswer first, which reports why a map cannot serve. The answer goes out through the reference
 * argument, and the return value tells only whether there was a map to ask.
 */
#include "search/spot/word_map.h"

#include <algorithm>

#include "core/base/arithmetic.h"
#include "search/spot/messages.h"
#include "speech/search_model.h"

namespace vrn {
namespace {

// Words times final states is the true limit, which only a damaged model comes near.
constexpr int32_t kMostUserIds = 1 << 20;

}  // namespace

WordMap::WordMap(const searchfC& model) : labels_(model), firstUserId_(model.wordCount, -1) {
  // Sorted so that equal_range below can count how often a state is listed.
  Vector<uint32_t> finals(model.finalStates, model.finalStates + model.finalCount);
  std::ranges::sort(finals);

  int32_t userIds = 0;
  int32_t nets = 0;
  for (uint16_t word = 0; word < model.wordCount; ++word) {
    const std::optional<uint32_t> state = labels_.firstStateOf(word);
    if (!state) continue;
    const auto [first, end] = std::equal_range(finals.begin(), finals.end(), *state);
    const auto listings = static_cast<int32_t>(end - first);
    if (listings == 0) continue;
    // Compared by subtraction, so that no sum can overflow. The words from here on keep -1 and get
    // no user id.
    if (userIds > kMostUserIds - listings) break;

    firstUserId_[word] = userIds;
    userIds += listings;
    nnsvIndex_.resize(userIds, kNoSuchUserWord);

    const StateModel& last = modelOfState(model, *state);
    const bool hasNet = last.svOutput != last.output;
    if (hasNet) nets += listings;
    // If the first such word is listed twice and has its own output, it takes ids 0 and 1 and nets
    // becomes 2: entry 0 stays kNoSuchUserWord, entry 1 gets net 1.
    nnsvIndex_.back() = hasNet ? wrap16(nets - 1) : kWordHasNoNnsv;
  }
}

bool WordMap::canAnswer(const char* operation) const {
  if (!labels_.model()) {
    spot_messages::wordMapWithoutSearch(operation);
    return false;
  }
  if (firstUserId_.empty()) {
    spot_messages::wordMapWithoutMarkup(operation);
    return false;
  }
  return true;
}

int mapWordStrToWordIDuser(const WordMap& map, std::string_view word, uint32_t& userWordId) {
  if (!map.canAnswer("mapWordStrToWordIDuser")) return -1;
  for (const uint16_t label : map.labels_.labelsReading(word)) {
    // Labels that end no phrase hold -1 and are passed over, so they cannot displace an id found
    // before them.
    if (label < map.firstUserId_.size() && map.firstUserId_[label] >= 0) userWordId = map.firstUserId_[label];
  }
  return 0;
}

int mapWordToNnsvIdx(const WordMap& map, int32_t userWordId, int16_t& nnsvIndex) {
  if (!map.canAnswer("mapWordToNnsvIdx")) return -1;
  const bool known = userWordId >= 0 && std::cmp_less(userWordId, map.nnsvIndex_.size());
  nnsvIndex = known ? map.nnsvIndex_[userWordId] : kNoSuchUserWord;
  return 0;
}

}  // namespace vrn
