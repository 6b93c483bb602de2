// One frame of the phrase-spot search.
//
// Arcs lead to lower state numbers. Walking upwards therefore reads each predecessor before it is overwritten, and one
// array of paths serves both frames. Only the heads of loops, which come first although higher states read them, keep
// their new values apart until the frame ends.
//
// Thresholds are tuned to the scores that come out of here: the order of the steps, the way ties are broken and every
// rounding are part of a model's behaviour.
#include <algorithm>
#include <tuple>

#include "core/base/arithmetic.h"
#include "dsp/fixed/fixed_math.h"
#include "search/spot/messages.h"
#include "search/spot/paths.h"

namespace vrn {
namespace {

constexpr int kInputShift = 10 - kSearchScoreBits;  // The input is in Q10.
constexpr uint16_t kLastFrame = 65534;
constexpr int kAgeLimit = 2001;  // Frames after which a state loses its path, whatever the score.
constexpr int kLeastBeam = 80;
constexpr uint32_t kNewStart = UINT32_MAX;  // In place of a predecessor.

// How the adaptive beam answers a load, in sixteenths of the target: from twice the beam for a light load to half of
// it for a heavy one, with two bends in between.
enum class BeamShape : uint8_t {
  Scaled,   // beam x multiplier >> shift
  Easing,   // beam x (1/2 + 8 / load), from about x 1.1 down to x 1
  Falling,  // beam x 32 / (load + 16), from x 1 down to about x 0.9
};

struct BeamStep {
  uint32_t lastLoad;
  BeamShape shape;
  uint32_t multiplier = 1;
  int shift = 0;
};

constexpr BeamStep kBeamCurve[] = {
    {2, BeamShape::Scaled, 2},          // x 2
    {7, BeamShape::Scaled, 5120, 12},   // x 1.25
    {12, BeamShape::Scaled, 4506, 12},  // x 1.1
    {15, BeamShape::Easing},
    {16, BeamShape::Scaled},  // x 1
    {20, BeamShape::Falling},
    {32, BeamShape::Scaled, 3686, 12},      // x 0.9
    {80, BeamShape::Scaled, 3277, 12},      // x 0.8
    {UINT32_MAX, BeamShape::Scaled, 1, 1},  // x 0.5
};

uint32_t followCurve(const BeamStep& step, uint32_t beam, uint32_t load) {
  switch (step.shape) {
    case BeamShape::Scaled:
      break;
    case BeamShape::Easing:
      return ((beam << 15) / load >> 12) + (beam >> 1);
    case BeamShape::Falling:
      return (beam << 17) / (load + 16) >> 12;
  }
  return beam * step.multiplier >> step.shift;
}

// The beam that steers the number of active states towards the share `weight` of all.
int16_t adaptedBeam(const SpotState& search, uint32_t active) {
  const uint32_t target = std::max(1U, (static_cast<uint32_t>(search.weight) * search.model->stateCount) >> 12);
  const uint32_t load = (active * kOneQ12 / target) >> 8;
  const BeamStep& step = *std::ranges::find_if(kBeamCurve, [&](const BeamStep& row) { return load <= row.lastLoad; });
  const uint32_t adapted = followCurve(step, static_cast<uint32_t>(search.beam), load);
  if (adapted < kLeastBeam) return kLeastBeam;
  return std::cmp_greater(adapted, search.relBeam) ? search.relBeam : static_cast<int16_t>(adapted);
}

bool winsTie(const StateModel& a, const StateModel& b) {
  return std::tie(a.maxDur, a.output, a.minDur) < std::tie(b.maxDur, b.output, b.minDur);
}

class FrameStep {
 public:
  explicit FrameStep(SpotState& search)
      : search_(search),
        model_(*search.model),
        paths_(search.paths.data()),
        input_(search.input.data()),
        frame_(search.frame),
        spotting_(search.isSpotting()),
        offsetMode_(search.has(kSearchOffsetMode)),
        backgroundRelative_(search.has(kSearchBackgroundRelative)),
        verifiesSpeaker_(search.has(kSearchSpeakerVerification)),
        background_(spotting_ ? acoustic(backgroundOutput(model_)) : 0),
        previousBest_(spotting_ ? search.best : 0),
        floor_(std::max(previousBest_ - search.beam, int{search.absFloor})) {}

  void run() {
    if (!spotting_) search_.backgroundHistory.push_back(wrap16(acoustic(backgroundOutput(model_))));
    if (meetsUnsupportedSpeakerScoring()) spot_messages::speakerScoreOfOldKind();
    if (spotting_ && !offsetMode_) seedInitialStates();

    uint32_t examined = 0;
    for (uint32_t state = 0; state < model_.stateCount; ++state) {
      if (paths_[state].entry > frame_) continue;
      ++examined;
      SearchPath& next = state < model_.doubleBufferedCount ? search_.nextPaths[state] = paths_[state] : paths_[state];
      rests(state) ? hold(state, next) : advance(state, next);
    }
    search_.totalActive += examined;
    search_.maxActive = std::max(search_.maxActive, examined);
    finish();
  }

 private:
  // A way to be in a state in this frame.
  struct Choice {
    int score;
    uint32_t from;  // The state itself, a predecessor, or kNewStart.
  };

  int acoustic(uint16_t output) const { return input_[output] >> kInputShift; }
  uint16_t nextFrame() const { return static_cast<uint16_t>(frame_ + 1); }

  // Without offset mode, a fresh path takes an initial state over before the frame instead of competing within it.
  void seedInitialStates() {
    for (uint16_t position = 0; position < model_.initialCount; ++position) {
      const uint32_t state = model_.initialStates[position];
      const int16_t score = search_.entryScores[position];
      SearchPath& path = paths_[state];
      if (path.isActive() && path.score >= score) continue;

      const uint32_t start = startNode(state);
      searchWakeSuccessors(search_, state, nextFrame());
      path.back = start;
      path.score = score;
      path.entry = frame_;
    }
  }

  bool rests(uint32_t state) const {
    return search_.alternateFrames && ((model_.stateWord[state] & kStateOddParity) != 0) == (frame_ % 2 != 0);
  }

  void hold(uint32_t state, SearchPath& next) {
    const StateModel& own = modelOfState(model_, state);
    store(next, scoreOfStaying(state, own) + acoustic(own.output) - background_);
  }

  void advance(uint32_t state, SearchPath& next) {
    const StateModel& own = modelOfState(model_, state);
    const int exitBonus = backgroundRelative_ ? own.scoreOffset : 0;
    Choice choice = bestWayInto(state, own, exitBonus);

    const uint16_t position = spotting_ && offsetMode_ ? search_.initialPosition[state] : SpotState::kNotInitial;
    const bool canStart = position != SpotState::kNotInitial;
    if (canStart && choice.score < exitBonus + search_.entryScores[position]) {
      choice = {exitBonus + search_.entryScores[position], kNewStart};
    }

    // The two modes also differ in whether a state is pruned with or without this frame's score.
    if (offsetMode_) choice.score += acoustic(own.output) - (backgroundRelative_ ? background_ : own.scoreOffset);
    if (!canStart && pruned(state, choice.score, next)) return;
    if (!offsetMode_) choice.score += acoustic(own.output) - background_;

    if (verifiesSpeaker_) verifySpeaker(state, own, choice.from, next);
    if (choice.from != state) enter(state, own, choice, next);
    store(next, choice.score);
  }

  int scoreOfStaying(uint32_t state, const StateModel& own) const {
    return paths_[state].score + (paths_[state].duration(frame_) > own.maxDur ? search_.longPenalty : 0);
  }

  Choice bestWayInto(uint32_t state, const StateModel& own, int exitBonus) const {
    Choice best{scoreOfStaying(state, own), state};
    forEachPredecessor(model_, state, [&](uint32_t from) {
      const SearchPath& path = paths_[from];
      if (path.entry > frame_) return;
      const StateModel& left = modelOfState(model_, from);
      int score = path.score + std::max(0, left.minDur - path.duration(frame_)) * search_.shortPenalty;
      if (exitBonus != 0 && (model_.stateWord[from] & kStateExitBonus)) score += exitBonus;
      if (!offsetMode_) score += left.scoreOffset;
      if (score > best.score || (score == best.score && winsTie(left, modelOfState(model_, best.from)))) {
        best = {score, from};
      }
    });
    return best;
  }

  bool survives(uint32_t state, int score) const {
    return score >= floor_ && (model_.thresholdCount == 0 || score >= model_.stateThresholds[state]);
  }

  // A state that loses its path stays active for as long as a predecessor could give it another.
  bool pruned(uint32_t state, int score, SearchPath& next) {
    const bool young = frame_ - paths_[state].entry < kAgeLimit;
    if (young && survives(state, score)) return false;

    bool canBeEntered = false;
    forEachPredecessor(model_, state, [&](uint32_t from) {
      canBeEntered |= paths_[from].isActive() && survives(from, paths_[from].score);
    });
    if (young && canBeEntered) {
      searchParkState(search_, state, nextFrame());
    } else {
      next.entry = SearchPath::kInactive;
    }
    return true;
  }

  // An anchored search without offset mode has no speaker scoring for nets that give a threshold. Once in each frame
  // that would use it, it says so.
  bool meetsUnsupportedSpeakerScoring() const {
    if (!verifiesSpeaker_ || spotting_ || offsetMode_ || model_.nnsvThreshold < 0) return false;
    for (uint32_t state = 0; state < model_.stateCount; ++state) {
      if (paths_[state].entry <= frame_ && (model_.stateWord[state] & kStateVerifiesSpeaker) && !rests(state)) {
        return true;
      }
    }
    return false;
  }

  void verifySpeaker(uint32_t state, const StateModel& own, uint32_t from, SearchPath& next) const {
    next.svSum = from == kNewStart ? int16_t{0} : paths_[from].svSum;
    next.svFrames = from == kNewStart ? uint16_t{0} : paths_[from].svFrames;
    if (!(model_.stateWord[state] & kStateVerifiesSpeaker) || (spotting_ && !offsetMode_)) return;

    const int16_t value = input_[own.svOutput];
    if (model_.nnsvThreshold < 0 || !offsetMode_) {
      const int16_t sum = wrap16(next.svSum + (modFeatureLibExp(std::min<int16_t>(value, 0)) >> 4));  // Q12 to Q8.
      if (sum < next.svSum) return;
      next.svSum = sum;
      ++next.svFrames;
    } else if (std::abs(value) > model_.nnsvThreshold) {
      next.svSum = saturateSymmetric16(next.svSum + (value / 2 + kOneQ10 / 2) / 4);  // -1..1 in Q10 to 0..1 in Q8.
      ++next.svFrames;
    }
  }

  void enter(uint32_t state, const StateModel& own, Choice choice, SearchPath& next) {
    const int16_t handedOn = search_.alternateFrames ? scoreOfPassingThrough(state, own, choice.score) : kNoScore;
    next.back = choice.from == kNewStart ? startNode(state) : traceMove(choice.from, state);
    next.entry = nextFrame();
    searchWakeSuccessors(search_, state, nextFrame(), handedOn);
  }

  // With alternate frames a successor may rest in the frame in which it could have taken the path over.
  int16_t scoreOfPassingThrough(uint32_t state, const StateModel& own, int score) const {
    const int missing = std::max(0, own.minDur - paths_[state].duration(frame_) + 1);
    return saturateSymmetric16(
        saturate32(int64_t{score} + (offsetMode_ ? 0 : own.scoreOffset) + missing * search_.shortPenalty));
  }

  // All the paths that begin in this frame share one node.
  uint32_t startNode(uint32_t state) {
    if (startNode_ == searchTrace::kNone) {
      const TraceNode node{.label = TraceNode::kStartLabel, .score = 0, .frame = frame_};
      startNode_ = searchNewNode(search_, node, TraceKind::Word, searchTrace::kNone, state, previousBest_);
    }
    return startNode_;
  }

  // Records what ends when a path moves on, and returns its newest node.
  uint32_t traceMove(uint32_t from, uint32_t to) {
    uint32_t head = paths_[from].back;
    const int16_t score = paths_[from].score;  // Making room for a node can prune the state.
    const auto add = [&](uint16_t label, TraceKind kind) {
      head = searchNewNode(search_, {label, score, frame_}, kind, head, to, previousBest_);
    };

    if (search_.reports(ResultFlag::StateTrace)) add(stateLabel(model_, from), TraceKind::State);
    forEachLabel(model_, from, [&](uint16_t label) {
      if (label < model_.wordCount) {
        add(label, TraceKind::Word);
      } else if (search_.reports(ResultFlag::Phones)) {
        add(label, TraceKind::Phone);
      }
    });
    return head;
  }

  void store(SearchPath& next, int score) {
    next.score = saturateSymmetric16(score);
    best_ = std::max(best_, next.score);
  }

  void finish() {
    std::ranges::copy(search_.nextPaths, paths_);
    search_.beam = adaptedBeam(search_, normalizeAndMask(search_, spotting_ ? 0 : best_));
    if (search_.trace.inUse() >= search_.reclaimAt) reclaimNodes(search_);
    if (!spotting_) search_.bestBefore.push_back(wrappingAdd(search_.bestBefore.back(), best_));
    search_.best = best_;
    search_.frame = nextFrame();
  }

  // Lowers the active scores by `base`, asks for the outputs of their states, and counts those.
  static uint32_t normalizeAndMask(SpotState& search, int base) {
    const searchfC model = *search.model;  // A copy, which the stores into the mask cannot alias.
    SearchPath* const paths = search.paths.data();
    uint8_t* const mask = search.mask.data();
    const uint32_t secondSet = secondOutputSetStart(model);
    std::fill_n(mask, secondSet + model.outputCount, 0);

    uint32_t active = 0;
    for (uint32_t state = 0; state < model.stateCount; ++state) {
      if (!paths[state].isActive()) continue;
      ++active;
      paths[state].score = saturateSymmetric16(paths[state].score - base);
      const uint16_t output = modelOfState(model, state).output;
      mask[output] = 1;
      mask[secondSet + output] = 1;
    }
    return active;
  }

  SpotState& search_;
  const searchfC model_;
  SearchPath* const paths_;
  const int16_t* const input_;
  const uint16_t frame_;
  const bool spotting_;
  const bool offsetMode_;
  const bool backgroundRelative_;
  const bool verifiesSpeaker_;
  const int background_;    // An anchored search has neither this ...
  const int previousBest_;  // ... nor this, as its scores are relative to the best already.
  const int floor_;         // The higher of the two beams.
  int16_t best_ = kNoScore;
  uint32_t startNode_ = searchTrace::kNone;
};

}  // namespace

// Flattened, so that the step's constants stay in registers instead of being read back after every store to a path.
[[gnu::flatten]] void searchProcessFrame(SpotState& search) {
  if (search.frame == kLastFrame) searchRebase(search);
  FrameStep(search).run();
}

}  // namespace vrn
