// "audio-chunk": collects a stream of samples, and at its end hands them on as one object.
#include <cmath>

#include "dataflow/element/element.h"
#include "elements/audio/audio_object.h"

namespace vrn {
namespace {

constexpr size_t kMarginSamples = 32000;
constexpr size_t kMaxSamplesPerPush = 16000;
constexpr size_t kMaxWaitingObjects = 5;
constexpr Range kSeconds{0, std::numeric_limits<double>::max(), "%s must be >= 0, not %.3f."};

class AudioChunk final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::AudioSegment, "audio-chunk", "audio stream segmentation"};

  static constexpr auto settings() {
    return settingTable(setting<&AudioChunk::sampleRate_>(Key::SampleRate).required().invalidates(),
                        setting<&AudioChunk::maxSeconds_>(Key::MaxChunkTime).required().invalidates());
  }

 private:
  Status init() override {
    VRN_TRY(check(Key::SampleRate, sampleRate_, kNotNegative));
    VRN_TRY(check(Key::MaxChunkTime, maxSeconds_, kSeconds));
    const auto capacity = saturate<uint64_t>(std::ceil(sampleRate_ * maxSeconds_) + kMarginSamples);
    VRN_TRY(checkAllocation(capacity, sizeof(int16_t)));
    capacity_ = capacity;
    samples_.reserve(capacity_);
    VRN_TRY(restart());
    return declare({output("audio-pcm-object", sizeof(void*)).chunks(1, kMaxWaitingObjects).objects()});
  }

  Status restart() {
    samples_.clear();
    return setEnded(false);
  }

  // The end calls for one more push, even with no samples left.
  Status setEnded(bool ended) {
    ended_ = ended;
    return declare({input("audio-pcm", sizeof(int16_t)).chunks(ended ? 0 : 1, kMaxSamplesPerPush)});
  }

  Status push(PortSpan inputs, PortSpan outputs) override {
    const std::span fresh = inputs[0].as<const int16_t>();
    if (samples_.size() + fresh.size() >= capacity_) {
      return fail(DataFlowRC::BufferFull, "Audio chunk input buffer overflow: limit is %.3f seconds.", maxSeconds_);
    }
    samples_.insert(samples_.end(), fresh.begin(), fresh.end());
    inputs[0].moved = fresh.size();
    if (!ended_) return DataFlowRC::Ok;

    const void* audio = makeRc<DataFlowAudio>(DataFlowAudio{samples_, sampleRate_}).disown();
    outputs[0].append(&audio, 1);
    return restart();
  }

  Status onEvent(DataFlowEvent event) override {
    if (event == DataFlowEvent::StreamEnd) return setEnded(true);
    return isReset(event) ? restart() : DataFlowRC::Ok;
  }

  int32_t sampleRate_ = 0;
  double maxSeconds_ = 0;

  size_t capacity_ = 0;
  Vector<int16_t> samples_;
  bool ended_ = false;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_audioChunk, AudioChunk)

}  // namespace vrn
