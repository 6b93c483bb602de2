// "audiopad-flush": passes audio on, with zeros after each marked region of speech and after the end of the stream, so
// that the recognisers behind it hear enough silence to finish.
#include "dataflow/element/element.h"
#include "speech/vad_marker.h"

namespace vrn {
namespace {

class AudioPad final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::AudioPad, "audiopad-flush", "audio flush with zero samples"};

  static constexpr auto settings() {
    return settingTable(setting<&AudioPad::allowFlushing_>(Key::AllowFlushing).within(kZeroOrOne),
                        setting<&AudioPad::flushSamples_>(Key::FlushSamples).required().within(kNotNegative),
                        setting<&AudioPad::maxChunk_>(Key::MaxChunk).within(kPositive),
                        setting<&AudioPad::minChunk_>(Key::MinChunk).within(kPositive));
  }

 private:
  static constexpr size_t kDefaultChunk = 240;

  // The input that it takes to be pushed.
  enum class Demand : uint8_t { Chunk, Anything, Nothing };

  struct Shape {
    size_t minChunk;
    size_t maxChunk;
    size_t padding;
    bool flushes;
  };

  struct Progress {
    uint64_t regionBegin = 0;  // In the detector's samples.
    uint64_t regionEnd = 0;    // 0 unless padding is due.
    uint64_t passed = 0;
    size_t regionZeros = 0;  // Go out before any more input.
    size_t finalZeros = 0;   // Go out when there is no more input.
    bool flushing = false;
  };

  Status init() override {
    shape_ = {minChunk_, maxChunk_, flushSamples_, allowFlushing_};
    progress_ = {};
    VRN_TRY(declareAudio(Demand::Chunk));
    return declare({input("marker", sizeof(void*)).objects().optional(),
                    output("audio-pcm", sizeof(int16_t)).chunks(minChunk_, maxChunk_)});
  }

  Status declareAudio(Demand demand) {
    demand_ = demand;
    const size_t least = demand == Demand::Chunk ? shape_.minChunk : 0;
    return declare({input("audio-pcm", sizeof(int16_t))
                        .chunks(least, std::max(shape_.minChunk, shape_.maxChunk))
                        .optional(demand == Demand::Anything)});
  }

  Status updateDemand() {
    Demand demand = progress_.flushing ? Demand::Anything : Demand::Chunk;
    if (progress_.regionZeros != 0 || progress_.finalZeros != 0) demand = Demand::Nothing;
    return demand == demand_ ? DataFlowRC::Ok : declareAudio(demand);
  }

  Status push(PortSpan inputs, PortSpan outputs) override {
    DataFlowPort& audio = inputs[0];
    DataFlowPort& markers = inputs[1];
    DataFlowPort& out = outputs[0];
    Progress& now = progress_;
    if (now.regionZeros != 0) {
      now.regionZeros -= out.appendZeros(now.regionZeros);
    } else {
      if (markers.available != 0) note(rcCast<VadMarker>(markers.as<void*>()[markers.moved++]));
      audio.moved = std::min(audio.available, out.available);
      out.append(audio.data, audio.moved);
      // The last samples share a chunk with the first zeros. Alone, they could be too few for the reader and yet leave
      // no room for another chunk.
      if (audio.moved < shape_.minChunk) now.finalZeros -= out.appendZeros(now.finalZeros);
    }
    now.passed += out.moved;
    if (now.regionEnd != 0 && now.regionBegin + now.passed >= now.regionEnd) {
      now.regionEnd = 0;
      now.regionZeros = shape_.padding;
    }
    return updateDemand();
  }

  void note(const VadMarker* marker) {
    using enum VadMarker::Kind;
    if (!marker) return;
    if (marker->kind == Begin) progress_.regionBegin = marker->sample;
    if (marker->kind == End || marker->kind == Limit) progress_.regionEnd = marker->sample;
  }

  Status onEvent(DataFlowEvent event) override {
    if (isReset(event)) {
      progress_ = {.flushing = progress_.flushing};
    } else if (event == DataFlowEvent::FlushStart || event == DataFlowEvent::FlushStop) {
      // A chunk more than was asked for makes up for what a reader of whole chunks leaves over.
      progress_.flushing = shape_.flushes && event == DataFlowEvent::FlushStart;
      progress_.finalZeros = progress_.flushing && shape_.padding != 0 ? shape_.padding + shape_.minChunk : 0;
    }
    return updateDemand();
  }

  bool allowFlushing_ = true;
  size_t flushSamples_ = 0;
  size_t maxChunk_ = kDefaultChunk;
  size_t minChunk_ = kDefaultChunk;

  Shape shape_{};  // As of the last initialisation.
  Progress progress_;
  Demand demand_ = Demand::Chunk;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_audiopadFlush, AudioPad)

}  // namespace vrn
