// Plays scripted frames through a search, and writes its results as text.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "search/spot/results.h"
#include "support/search_models.h"

namespace vrn {

// Tests that set a search's state up by hand.
class SpotStateProbe {
 public:
  static SpotState& state(searchfV& search) { return search.state_; }
};

}  // namespace vrn

namespace vrn::test {

inline SearchSettings usualSettings(ListeningDelay delay = ListeningDelay::ofMs(30)) {
  return {.shortPenalty = std::exp(-5.5625f),
          .longPenalty = std::exp(-3.0f),
          .resultFlags = ResultFlag::Phones | ResultFlag::States,
          .delay = delay};
}

// "label begin-end score", joined by commas.
template <typename List>
std::string describe(const List* list, uint32_t frameBase = 0) {
  if (!list) return "absent";
  std::string text;
  for (const auto& segment : list->segments) {
    text += (text.empty() ? "" : ", ") + std::string(segment.label) + " " + std::to_string(frameBase + segment.begin) +
            "-" + std::to_string(frameBase + segment.end) + " " + std::to_string(segment.score);
  }
  return text;
}

struct Heard {
  uint32_t frame;  // The absolute index of the frame after which it was reported.
  std::string words;
  std::string phones;
  SeglistScores scores;
};

// The phones "a" to "f" and a model over them. In a script each letter is a frame of that phone, and '.' of silence.
struct Spotting {
  searchfV& start(const SearchSettings& settings = usualSettings()) {
    if (!model) model = builder.build();
    const std::optional<SpotFrameLayout> layout = spotFrameLayout(*model);
    frames = layout ? SpotFrameBuffers(*layout) : SpotFrameBuffers();
    search = searchCreate(*model, std::array<const Names*, 1>{names.get()}, settings, frames.spans());
    return *search;
  }

  void step(char sound) {
    fillFrame(frames.input, sound == '.' ? 0 : sound - 'a' + 1);
    searchProcessFrame(*search);
  }

  std::vector<Heard> play(std::string_view script, const HitRequest& request = {}) {
    std::vector<Heard> heard;
    for (const char sound : script) {
      step(sound);
      if (const SpotHit hit = searchGetResult(*search, request)) {
        const uint32_t base = search->frameBase();
        heard.push_back(
            {search->absoluteFrame() - 1, describe(hit.words, base), describe(hit.phones, base), *hit.words});
      }
    }
    return heard;
  }

  RecordPtr<Names> names = makeNames({"a", "b", "c", "d", "e", "f"});
  SearchBuilder builder{*names};
  RecordPtr<searchfC> model;
  SpotFrameBuffers frames;  // The search's.
  Owned<searchfV> search;
};

inline const std::vector<WordSpec> kAbc{{"abc", {"a", "b", "c"}}};
inline const std::string kSaysAbc = ".....aaaabbbbcccc....................";

}  // namespace vrn::test
