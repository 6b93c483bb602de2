// "vad-efsdet": cuts utterances out of a stream of audio with the energy speech detector.
//
// While it waits, recent audio is held in a ring. When speech is confirmed, the ring is sent from the onset, less the
// backoff, and audio then passes straight through. At the end the reader is told that its stream has ended.
#include <cmath>

#include "core/base/units.h"
#include "core/collections/ring_buffer.h"
#include "dataflow/element/element.h"
#include "dsp/vad/energy_detector.h"
#include "elements/channels/event_relay.h"

namespace vrn {
namespace {

using Params = EnergyDetectorParams;

constexpr int kSpareFrames = 5;  // By which the audio may be ahead of its energies.
constexpr size_t kMaxInputChunk = 384;

class EnergyGate final : public Element {
  template <Key kKey, uint16_t Params::*kDuration>
  static constexpr Setting duration() {
    return setting<&EnergyGate::setDuration<kKey, kDuration>>(kKey).required().template then<&EnergyGate::retune>();
  }

  template <float Params::*kThreshold>
  static constexpr Setting threshold(Key key) {
    return setting<&EnergyGate::setThreshold<kThreshold>>(key).required().template then<&EnergyGate::retune>();
  }

 public:
  static constexpr ElementInfo kInfo{ElementClass::Vad, "vad-efsdet", "efsdet-based voice activity detector"};

  static constexpr auto settings() {
    // clang-format off
    return settingTable(
        threshold<&Params::silenceThreshold>(Key::SilenceThreshold),
        threshold<&Params::speechThreshold>(Key::SpeechThreshold),
        duration<Key::Backoff, &Params::backoffMs>().invalidates(),
        duration<Key::THi, &Params::tHiMs>().invalidates(),
        duration<Key::LeadingSilence, &Params::leadingSilenceMs>(),
        duration<Key::LongTermMs, &Params::longTermMs>(),
        duration<Key::MaxRecording, &Params::maxRecordingMs>(),
        duration<Key::MinDuration, &Params::minDurationMs>(),
        duration<Key::ShortTermMs, &Params::shortTermMs>(),
        duration<Key::TrailingSilence, &Params::trailingSilenceMs>());
    // clang-format on
  }

 private:
  // ---- Settings.

  template <Key kKey, uint16_t Params::*kDuration>
  DataFlowRC setDuration(int32_t ms) {
    if (!std::in_range<uint16_t>(ms)) {
      return fail(DataFlowRC::OutOfRange, "value %i for \"%s\" is out of range, should be [0..65535]", ms,
                  keyName(kKey));
    }
    params_.*kDuration = static_cast<uint16_t>(ms);
    return DataFlowRC::Ok;
  }

  template <float Params::*kThreshold>
  void setThreshold(float value) {
    params_.*kThreshold = value;
  }

  // What the ring holds counts towards the longest recording. Nothing if that leaves no time.
  std::optional<Params> detectorParams() const {
    if (params_.maxRecordingMs <= ringMs_) return std::nullopt;
    Params params = params_;
    params.maxRecordingMs -= ringMs_;
    return params;
  }

  void retune() {
    if (!detector_) return;
    if (std::optional<Params> params = detectorParams()) {
      efsdetSetParams(*detector_, *params);
    } else {
      invalidate();
    }
  }

  DataFlowRC init() override {
    DataFlow* peer = nullptr;
    double frameMs = 0;
    int32_t rate = 0;
    VRN_TRY(dataFlowGetPeer(flow(), Direction::In, "log-energy", peer));
    VRN_TRY(dataFlowGetDouble(*peer, keyName(Key::FrameSizeMs), frameMs));
    VRN_TRY(dataFlowGetInt(*peer, keyName(Key::SamplesPerSecond), rate));
    VRN_TRY(dataFlowGetPeer(flow(), Direction::Out, "audio-pcm", peer));

    const size_t capacity = makeDetector(static_cast<float>(frameMs), rate);
    if (!detector_) return fail(DataFlowRC::InvalidArgument, "Speech detector initialization failed.");
    VRN_TRY(checkAllocation(capacity, sizeof(int16_t)));
    ring_ = bufferNew(capacity, sizeof(int16_t), 1, BUFFER_OVERWRITE);
    passing_ = false;
    return declare({input("feature", USE_PEER_ELEMENT_SIZE).chunks(0, 1),
                    input("log-energy", sizeof(int16_t)).chunks(0, 1),
                    input("audio-pcm", sizeof(int16_t)).chunks(1, kMaxInputChunk), input("signal", 1).chunks(0),
                    output("audio-pcm", sizeof(int16_t)).chunks(capacity)});
  }

  // Returns the samples that the ring must hold.
  size_t makeDetector(float frameMs, int32_t rate) {
    detector_.reset();
    frameSamples_ = saturate<uint32_t>(static_cast<float>(rate) * frameMs / float{kMsPerSecond});
    if (rate <= 0 || frameSamples_ == 0) return 0;
    const float frames = std::ceil(params_.tHiMs / frameMs) + std::ceil(params_.backoffMs / frameMs) + kSpareFrames;
    const size_t capacity = saturate<uint32_t>(frames) * frameSamples_;
    ringMs_ = saturate<uint16_t>(static_cast<double>(capacity) * kMsPerSecond / rate);
    if (const std::optional<Params> params = detectorParams()) detector_ = efsdetCreate(frameMs, *params, 0);
    return capacity;
  }

  // ---- Running.

  DataFlowRC push(PortSpan inputs, PortSpan outputs) override {
    DataFlowPort& features = inputs[0];
    DataFlowPort& energies = inputs[1];
    DataFlowPort& audio = inputs[2];
    DataFlowPort& out = outputs[0];
    const SpeechState state = efsdetProcess(*detector_, energies.as<int16_t>());
    energies.moved = energies.available;
    features.moved = features.available;

    if (passing_) {
      audio.moved = out.moved = std::min(audio.available, out.available);
      std::ranges::copy(audio.as<int16_t>().first(audio.moved), out.as<int16_t>().begin());
      if (state == SpeechState::Waiting) reset();  // It was too short to be speech.
    } else {
      audio.moved = audio.available;
      bufferWrite(*ring_, audio.data, audio.available);
      if (state == SpeechState::Speech || state == SpeechState::TrailingSilence) beginPassing(out);
    }
    return state >= SpeechState::Ended ? endStream() : DataFlowRC::Ok;
  }

  void beginPassing(DataFlowPort& out) {
    const uint32_t firstFrame = detector_->startFrame - std::min<uint32_t>(detector_->startFrame, detector_->backoff);
    const uint64_t oldest = bufferGetReadCount(*ring_);
    out.moved = bufferPeek(out.data, *ring_, std::max(firstFrame * frameSamples_, oldest) - oldest, out.available);
    bufferDiscard(*ring_);
    passing_ = true;
  }

  DataFlowRC endStream() {
    DataFlow* reader = nullptr;
    VRN_TRY(dataFlowGetPeer(flow(), Direction::Out, "audio-pcm", reader));
    const DataFlowRC rc = relay_.send(*reader, DataFlowEvent::StreamEnd);
    reset();
    return rc;
  }

  void reset() {
    if (detector_) efsdetReset(*detector_, false, true);
    if (ring_) bufferReset(*ring_);
    passing_ = false;
  }

  DataFlowRC onEvent(DataFlowEvent event) override {
    if (isReset(event)) reset();
    return event == DataFlowEvent::StreamEnd ? endStream() : DataFlowRC::Ok;
  }

  Params params_;  // As they were set.

  Owned<EnergyDetector> detector_;
  RcPtr<Buffer> ring_;  // Its counts and the detector's frames start together.
  uint64_t frameSamples_ = 0;
  uint16_t ringMs_ = 0;
  bool passing_ = false;
  EventRelay relay_;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_vadEfsdet, EnergyGate)

}  // namespace vrn
