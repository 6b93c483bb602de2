// Hand-made name sets and phrase-spot search models.
//
//   RecordPtr<Names> names = makeNames({"g", "o"});
//   SearchBuilder builder(*names);
//   builder.addPhrase({{"go", {"g", "o"}}});
//   RecordPtr<searchfC> model = builder.build();
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "speech/names.h"
#include "speech/search_model.h"

namespace vrn::test {

// ".pau", the given phones, then ".garbage", ".any" and ".nota". Each phone has one state of the same name and index,
// and lasts 20 to 200 ms.
RecordPtr<Names> makeNames(const std::vector<std::string>& phones);

// The lowest score that a net gives, in Q10.
inline constexpr int16_t kAcousticFloor = -11789;

// One frame of acoustic scores in which a single output is certain.
void fillFrame(std::span<int16_t> scores, uint16_t output);

struct WordSpec {
  std::string text;
  std::vector<std::string> phones;
};

struct PhraseSpec {
  int16_t entryScore = -200;
  uint8_t minDur = 2;
  uint8_t maxDur = 5;
  int16_t scoreOffset = -58;
};

// States are added in the order in which a path meets them, and known by that order until build() numbers them.
class SearchBuilder {
 public:
  struct State {
    StateModel model;
    uint32_t flags = 0;           // kStateExitBonus and its kin.
    std::vector<int> successors;  // One that is not later than the state itself is the head of a loop.
    std::vector<std::string> words;
    std::vector<std::string> phones;
    std::optional<int16_t> entryScore;  // Makes it an initial state.
    bool isFinal = false;
  };

  // The name set must outlive the builder.
  explicit SearchBuilder(const Names& names) : names_(names) {}

  // A chain with one state for each phone. Its last state is states.back().
  void addPhrase(const std::vector<WordSpec>& words, const PhraseSpec& spec = {});

  // Words and phone labels are numbered in the order of their states, one label for each mention.
  RecordPtr<searchfC> build() const;

  // The state number that build() gives to each of `states`.
  std::vector<uint32_t> numbering() const;

  std::vector<State> states;
  uint16_t flags = kSearchOffsetMode;
  float frameMs = 10;
  bool anchored = false;  // Leaves the entry scores out.

 private:
  std::vector<bool> loopHeads() const;

  const Names& names_;
};

}  // namespace vrn::test
