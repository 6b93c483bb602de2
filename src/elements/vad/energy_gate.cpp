// "vad-efsdet": cuts utterances out of a stream of audio with the energy speech detector.
//
// Recent audio is held in a ring. When speech is confirmed, the ring is sent from the onset, less the backoff, and the
// audio then passes on until the detector finds the end; the reader is then told that its stream has ended.
//
// The energies come later than the audio that they measure, and by how much depends on how the input is split and on
// threads. So the audio passes only as far as the frames that have been judged, and the rest waits in the ring. All
// positions are totals of the ring; the detector counts its frames from `origin_`, where the last utterance ended.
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
  Status setDuration(int32_t ms) {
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

  Status init() override {
    Element* peer = nullptr;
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
    judged_ = 0;
    restart();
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

  Status push(PortSpan inputs, PortSpan outputs) override {
    DataFlowPort& features = inputs[0];
    DataFlowPort& energies = inputs[1];
    DataFlowPort& audio = inputs[2];
    DataFlowPort& out = outputs[0];
    features.moved = features.available;
    audio.moved = bufferWrite(*ring_, audio.data, audio.available);

    // One frame at a time, since the energies after an end belong to the next utterance. They wait while the audio of
    // a region that has ended is still to come in; it is on its way, since their extractor has read it.
    const std::span<const int16_t> values = energies.as<const int16_t>();
    for (;;) {
      if (regionEnd_ != 0) {
        pass(out, regionEnd_);
        if (passed_ < regionEnd_) return DataFlowRC::Ok;
        VRN_TRY(closeRegion());
      }
      if (energies.moved == values.size()) break;
      const SpeechState state = efsdetProcess(*detector_, values.subspan(energies.moved, 1));
      ++energies.moved;
      judged_ += frameSamples_;
      if (!passing_ && (state == SpeechState::Speech || state == SpeechState::TrailingSilence)) beginPassing();
      const bool isEnd = state >= SpeechState::Ended;
      if (!passing_ && isEnd) VRN_TRY(endRegion());
      // A region that was too short to be speech stops without an end.
      if (passing_ && (isEnd || state == SpeechState::Waiting)) {
        regionEnd_ = judged_;
        endsStream_ = isEnd;
      }
    }
    pass(out, judged_);
    return DataFlowRC::Ok;
  }

  // The onset, less the backoff, but not before this utterance's first frame, nor before what the ring holds.
  void beginPassing() {
    const uint32_t firstFrame = detector_->startFrame - std::min<uint32_t>(detector_->startFrame, detector_->backoff);
    passed_ = std::max(origin_ + firstFrame * frameSamples_, bufferGetReadCount(*ring_));
    passing_ = true;
  }

  // Sends the held audio from where it stopped up to `end`, as far as it has come in and the output has room.
  void pass(DataFlowPort& out, uint64_t end) {
    if (!passing_) return;
    const uint64_t oldest = bufferGetReadCount(*ring_);
    passed_ = std::max(passed_, oldest);  // Audio that the ring has lost is skipped.
    const uint64_t last = std::min(end, bufferGetWriteCount(*ring_));
    if (last <= passed_) return;
    const auto count = static_cast<size_t>(std::min<uint64_t>(last - passed_, out.left()));
    out.moved += bufferPeek(out.next(), *ring_, passed_ - oldest, count);
    passed_ += count;
  }

  Status closeRegion() {
    if (endsStream_) return endRegion();
    restart();
    return DataFlowRC::Ok;
  }

  Status endRegion() {
    Element* reader = nullptr;
    VRN_TRY(dataFlowGetPeer(flow(), Direction::Out, "audio-pcm", reader));
    Status rc = relay_.send(*reader, DataFlowEvent::StreamEnd);
    restart();
    return rc;
  }

  // The next utterance starts with the first frame that has not been judged.
  void restart() {
    if (detector_) efsdetReset(*detector_, false, true);
    origin_ = judged_;
    regionEnd_ = 0;
    passing_ = false;
  }

  Status onEvent(DataFlowEvent event) override {
    if (isReset(event) || event == DataFlowEvent::StreamEnd) {
      if (ring_) bufferReset(*ring_);
      judged_ = 0;
      restart();
    }
    if (event == DataFlowEvent::FlushStart && regionEnd_ != 0) return closeRegion();  // No more audio will come.
    return event == DataFlowEvent::StreamEnd ? endRegion() : DataFlowRC::Ok;
  }

  Params params_;  // As they were set.

  Owned<EnergyDetector> detector_;
  RcPtr<Buffer> ring_;
  uint64_t frameSamples_ = 0;
  uint16_t ringMs_ = 0;

  uint64_t judged_ = 0;      // The end of the last frame whose energy the detector has seen.
  uint64_t origin_ = 0;      // The start of the detector's first frame.
  uint64_t passed_ = 0;      // The next sample to pass on, while passing.
  uint64_t regionEnd_ = 0;   // Once the end is known and its audio has still to be passed; 0 otherwise.
  bool endsStream_ = false;  // For the reader, at that end.
  bool passing_ = false;
  EventRelay relay_;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_vadEfsdet, EnergyGate)

}  // namespace vrn
