// The phrase-spot search: a fixed-point Viterbi search with explicit state durations.
//
//   SpotFrameBuffers frames(*spotFrameLayout(model));
//   Owned<searchfV> search = searchCreate(model, names, settings, frames.spans());
//   for each frame:
//     fill frames.input, for the outputs that frames.mask asks for, and the background output
//     search->step();
//     if (SpotHit hit = search->takeHit()) ...
//
// A model with entry scores makes a spotting search, in which a phrase can begin in any frame. One without makes an
// anchored search, which aligns the whole input from its first frame on. Scores are natural logarithms in Q5, and the
// acoustic input is in Q10. One thread at a time uses a search.
#pragma once

#include "search/spot/search_state.h"

namespace vrn {

// The frame buffers that a model needs. Both are indexed by output number.
struct SpotFrameLayout {
  uint32_t firstOutput = 0;  // Of the first net. The entries below it are never read.
  uint32_t scoreCount = 0;   // The entries from the first output on that the acoustic model writes.
  size_t inputSize = 0;
  size_t maskSize = 0;  // It may repeat for a second set of outputs.

  friend bool operator==(const SpotFrameLayout&, const SpotFrameLayout&) = default;
};

// Nothing if the model is damaged.
std::optional<SpotFrameLayout> spotFrameLayout(const searchfC& model);

// The owner's frame buffers, as the search sees them. The owner writes the input, and the search the mask.
struct SpotFrames {
  std::span<const int16_t> input;
  std::span<uint8_t> mask;
};

// Frame buffers of a layout, for an owner that keeps them with the search.
struct SpotFrameBuffers {
  SpotFrameBuffers() = default;
  explicit SpotFrameBuffers(const SpotFrameLayout& layout)
      : input(layout.inputSize),
        mask(layout.maskSize),
        firstOutput(layout.firstOutput),
        scoreCount(layout.scoreCount) {}

  SpotFrames spans() { return {input, mask}; }
  int16_t* scores() { return input.data() + firstOutput; }
  uint8_t* scoreMask() { return mask.data() + firstOutput; }

  Vector<int16_t> input;
  Vector<uint8_t> mask;
  uint32_t firstOutput = 0;
  uint32_t scoreCount = 0;
};

// A running search. It refers to its model, name sets and frame buffers, which must outlive it. A default-constructed
// one can only be destroyed.
class searchfV {
 public:
  // Prepares for a new utterance. A full reset also gives back the memory that has been taken since the search was
  // made.
  void reset(bool full = false);

  // False if the model has no speaker verification to switch on, or is too large to report as soon as possible; the
  // changes before that one have been made.
  bool configure(const SearchChanges& changes);

  // Makes the bonus table anew. For a search that reports as soon as possible, this is how its settings are changed.
  bool setUpAsap(const AsapSettings& settings);

  // Advances the search by the frame in the input, and rewrites the mask. Once warm, a spotting search does not
  // allocate.
  void step();

  // Call it once after each frame: the listening delay is counted in calls. A candidate becomes pending, can be
  // replaced by a better one while the delay lasts, and is then reported, which keeps later candidates that overlap it
  // out.
  SpotHit takeHit(const HitRequest& request = {});

  // Counts frames from `absoluteFrame` on, for a search that takes over from another. Before the first frame only.
  void rebase(uint32_t absoluteFrame) { state_.frameBase = absoluteFrame; }

  // ---- The results of an anchored search.

  // The best path into a final state, from the first frame to the present. A negative `bound` admits only paths that
  // score less. With 0 the state is marked as taken, so that calls in a row give the final states from the best down.
  Alignment alignmentAt(int32_t bound = INT32_MAX, GarbageMode mode = GarbageMode::None) {
    return searchGetResultAt(state_, bound, mode);
  }

  // The background scores of the frames [first, end) that have been processed.
  int32_t garbageSum(uint32_t first, uint32_t end) const { return searchGarbageSum(state_, first, end); }

  // Background over score, across the spoken words of the best path into a final state. 0 if there is none.
  float garbageRatio() const { return searchGarbageRatio(state_); }

  // Whether a final state has the best score of all.
  bool finalIsBest() const { return searchFinalIsBest(state_); }

  // ---- Reading.

  const searchfC& model() const { return *state_.model; }
  const Names* namesOfNet(size_t net) const { return state_.namesOfNet(net); }
  const WordMap& wordMap() const { return state_.wordMap; }
  bool has(uint16_t modelFlag) const { return state_.has(modelFlag); }
  bool reports(ResultFlag flag) const { return state_.reports(flag); }
  bool isSpotting() const { return state_.isSpotting(); }
  ListeningDelay delay() const { return state_.delay; }
  int16_t absFloor() const { return state_.absFloor; }  // The negated absolute beam.

  // Frames in the hits' lists count from the base. The frame is the next to be processed.
  uint32_t frameBase() const { return state_.frameBase; }
  uint16_t frame() const { return state_.frame; }
  uint32_t absoluteFrame() const { return state_.absoluteFrame(); }

  // All the rest, for tests and diagnostics.
  const SpotState& state() const { return state_; }

 private:
  friend class SpotStateProbe;  // Tests that set a state up by hand.
  friend Owned<searchfV> searchCreate(const searchfC&, std::span<const Names* const>, const SearchSettings&,
                                      SpotFrames);

  SpotState state_;
};

// Null if the model is damaged, if the frame buffers are smaller than its layout, or if the model is too large to
// report as soon as possible; or, with a message on standard output, if a name set is missing or not the one that the
// model was built for.
Owned<searchfV> searchCreate(const searchfC& model, std::span<const Names* const> names, const SearchSettings& settings,
                             SpotFrames frames);

inline void searchDestroy(Owned<searchfV>) {}

// A beam and a penalty as scores. Beams hold at +-32767, and a probability of 0 or less gives -32768.
int16_t beamScore(float beam);
int16_t penaltyScore(float probability);

// The operations under the names by which they are known.
inline void searchReset(searchfV& search, bool full = false) { search.reset(full); }
inline bool searchConfigure(searchfV& search, const SearchChanges& changes) { return search.configure(changes); }
inline bool searchSetupAsap(searchfV& search, const AsapSettings& settings) { return search.setUpAsap(settings); }
inline void searchProcessFrame(searchfV& search) { search.step(); }

}  // namespace vrn
