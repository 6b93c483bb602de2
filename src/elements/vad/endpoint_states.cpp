// The endpoint machine's states, and the ways between them.
#include <algorithm>

#include "elements/vad/endpoint_machine.h"

namespace vrn {

// One frame's step. A state is entered afresh, or is taken up again with the entry frame that it had, or inherits that
// of another; the durations are all measured from those entries.
class EndpointMachine::Transition {
 public:
  Transition(EndpointMachine& machine, FrameClass frameClass)
      : config_(machine.config),
        utterance_(machine.utterance_),
        skipTo_(machine.cues.skipTo),
        flushing_(machine.flushing),
        class_(frameClass),
        now_(machine.frame_),
        elapsed_(static_cast<uint32_t>(now_ - utterance_.entries[utterance_.state])) {}

  Step run() {
    if (class_ == FrameClass::Skipped) {
      emitLeadingSilence();
      return {ES_SKIP, emission_};
    }
    switch (utterance_.state) {
      case ES_WAIT:
        beforeSpeech(&Transition::fromWait);
        break;
      case ES_FLOOR:
        beforeSpeech(&Transition::fromFloor);
        break;
      case ES_ONSET:
        beforeSpeech(&Transition::fromOnset);
        break;
      case ES_SPEECH:
        fromSpeech();
        break;
      case ES_PAUSE:
        fromPause();
        break;
      case ES_RESUME:
        fromResume();
        break;
      case ES_TRAILING:
        fromTrailing();
        break;
      default:
        if (config_.continuous) emit(now_);
    }
    return {utterance_.state, emission_};
  }

 private:
  void beforeSpeech(void (Transition::*move)()) {
    if (flushing_ && config_.emitsLeadingSilence) {
      enter(ES_SILENCE);
    } else {
      (this->*move)();
    }
    emitLeadingSilence();
  }

  void fromWait() {
    if (class_ == FrameClass::Speech) return enter(ES_ONSET);
    if (class_ == FrameClass::BelowFloor) return enter(ES_FLOOR);
    if (elapsed_ >= config_.leadingSilence) enter(ES_SILENCE);
  }

  void fromFloor() {
    if (class_ == FrameClass::Quiet) return returnTo(ES_WAIT);
    if (elapsed_ < config_.floorBlip) return;
    inherit(ES_ONSET, ES_WAIT);
    inherit(ES_SPEECH, ES_WAIT);
  }

  void fromOnset() {
    if (isQuiet()) {
      // A blip right at the start is the tail of what came before, and is kept out of the region.
      if (now_ - skipTo_ <= config_.speechBlip) utterance_.earliestBegin = now_;
      returnTo(ES_WAIT);
    } else if (elapsed_ >= config_.speechBlip) {
      inherit(ES_SPEECH, ES_ONSET);
    }
  }

  void fromSpeech() {
    if (utterance_.begun || config_.emitsLeadingSilence) emit(now_);
    if (isCutShort()) return enter(ES_LIMIT);
    if (isQuiet()) return enter(ES_PAUSE);
    if (!utterance_.begun) {
      if (elapsed_ >= config_.minDuration) begin();
    } else if (elapsed_ >= config_.maxRecording) {
      enter(ES_LIMIT);
    }
  }

  void begin() {
    const auto back = [](uint64_t frame, uint64_t count) { return frame - std::min(frame, count); };
    const uint64_t first = std::max({back(utterance_.entries[ES_SPEECH], config_.backoff), utterance_.earliestBegin,
                                     back(skipTo_, config_.latency)});
    emit(config_.emitsLeadingSilence ? now_ : first);
    emission_.kind = Emission::Kind::Begin;
    emission_.beginFrame = first;
    utterance_.begun = true;
  }

  void fromPause() {
    holdOverFrom(ES_PAUSE);
    if (isCutShort()) {
      inherit(ES_TRAILING, ES_PAUSE);
      enter(ES_END);
    } else if (class_ == FrameClass::Speech) {
      returnTo(ES_SPEECH);
    } else if (elapsed_ >= config_.noiseBlip) {
      inherit(ES_TRAILING, ES_PAUSE);
    }
  }

  void fromResume() {
    holdOverFrom(ES_TRAILING);
    const uint64_t firstMissed = utterance_.lastEmitted + (emission_ ? 0 : 1);
    if (isCutShort()) return returnTo(ES_END);
    if (isQuiet()) return returnTo(ES_TRAILING);
    if (elapsed_ < config_.speechBlip) return;
    if (!utterance_.begun) return inherit(ES_SPEECH, ES_RESUME);
    emit(firstMissed);
    returnTo(ES_SPEECH);
  }

  void fromTrailing() {
    holdOverFrom(ES_TRAILING);
    if (isCutShort()) return enter(ES_END);
    if (class_ == FrameClass::Speech) return enter(ES_RESUME);
    if (elapsed_ >= config_.trailingSilence) utterance_.begun ? enter(ES_END) : returnTo(ES_WAIT);
  }

  bool isQuiet() const { return class_ == FrameClass::Quiet || class_ == FrameClass::BelowFloor; }
  bool isCutShort() const { return flushing_ && utterance_.begun; }

  void returnTo(EndpointState state) { utterance_.state = state; }

  void enter(EndpointState state) {
    utterance_.entries[state] = now_;
    returnTo(state);
  }

  void inherit(EndpointState state, EndpointState source) {
    utterance_.entries[state] = utterance_.entries[source];
    returnTo(state);
  }

  // Releases the frames up to and including this one.
  void emit(uint64_t from) {
    emission_ = {Emission::Kind::Frames, from, now_ + 1};
    utterance_.lastEmitted = now_;
  }

  void emitLeadingSilence() {
    if (config_.emitsLeadingSilence) emit(now_);
  }

  void holdOverFrom(EndpointState pause) {
    utterance_.holdOverEnd = utterance_.entries[pause] + config_.holdOver;
    if (utterance_.begun ? now_ > utterance_.holdOverEnd : !config_.emitsLeadingSilence) return;
    emit(now_);
    utterance_.holdOverReached = now_ + 1 == utterance_.holdOverEnd;
  }

  const EndpointConfig& config_;
  Utterance& utterance_;
  const uint64_t skipTo_;
  const bool flushing_;
  const FrameClass class_;
  const uint64_t now_;
  const uint32_t elapsed_;  // In the state that the frame found.
  Emission emission_;
};

EndpointMachine::Step EndpointMachine::step(FrameClass frameClass) {
  const Step result = Transition(*this, frameClass).run();
  ++frame_;
  return result;
}

void EndpointMachine::reset(uint64_t firstFrame) {
  frame_ = firstFrame;
  cues = {.skipTo = firstFrame};
  utterance_ = {};
  utterance_.entries.fill(firstFrame);
}

}  // namespace vrn
