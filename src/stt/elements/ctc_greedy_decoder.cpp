// "decoder-ctc-greedy": the best token of each new logit frame, collapsed into words, sent as partial results while
// speech goes on and as one final result once its end has been decoded.
#include <cmath>

#include "core/base/arithmetic.h"
#include "core/container/keyed_values.h"
#include "search/common/result_port.h"
#include "stt/elements/stream_decoder.h"
#include "stt/greedy/ctc_greedy.h"

namespace vrn {
namespace {

// Each push() takes at most one marker and one logit tensor. follow() turns markers into the
// sample at which speech ends, decide() adds the tensor's best tokens to buffer_, and makeResult()
// rebuilds the words from that whole buffer. After the final result done_ stays set and push()
// only drains its inputs until a reset event clears the state.
class CtcGreedyDecoder final : public StreamDecoder {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Decoder, "decoder-ctc-greedy", "NeMo conformer greedy CTC decoder"};

  // init() derives nothing from the settings without invalidates(): they are read at load, on a
  // marker, in push() or when a result is built.
  static constexpr auto settings() {
    using Self = CtcGreedyDecoder;
    // clang-format off
    return settingTable(
        setting<&Self::config_>(Key::Config).required().invalidates(),
        setting<&Self::shape_>(Key::InputShape).required().invalidates(),
        setting<&Self::contextAfter_>(Key::ContextAfter).required().within(kPositiveCount).invalidates(),
        setting<&Self::contextBefore_>(Key::ContextBefore).required().within(kPositiveCount).invalidates(),
        setting<&Self::framesPerLogit_>(Key::FramesPerLogit).required().within(kPositiveCount).invalidates(),
        setting<&Self::frameSize_>(Key::FrameSize).required().within(kPositiveMs).invalidates(),
        setting<&Self::featureStride_>(Key::FeatureStride).required().within(kPositiveCount).invalidates(),
        setting<&Self::holdOver_>(Key::HoldOver).within(kHoldOverMs),
        setting<&Self::holdOverPad_>(Key::HoldOverPad).within(kHoldOverMs),
        setting<&Self::interval_>(Key::Interval).within(kIntervalMs),
        setting<&Self::leftContext_>(Key::LeftContext).invalidates(),
        setting<&Self::sampleRate_>(Key::SampleRate).required().within(kPositiveCount).invalidates(),
        setting<&Self::specialToken_>(Key::SpecialToken).accepts<KeyedString>(),
        setting<&Self::startOffsetMs_>(Key::StartOffsetMs));
    // clang-format on
  }

 private:
  static constexpr std::string_view kDefaultMarker = " ";

  // The order matters: checkShape() fills tensor_, which centreStartShift() and the tensor size
  // below read. For example, 16000 Hz with 10 ms frames gives 160 samples per frame.
  Status init() override {
    const std::optional<Vector<std::string_view>> tokens = stringsOf(*config_);
    if (!tokens) return fail(DataFlowRC::OutOfRange, "%s holds a string outside its block.", keyName(Key::Config));
    vocabulary_ = *tokens;
    VRN_TRY(checkShape(valuesOf(*shape_)));
    samplesPerFrame_ = saturate32(sampleRate_ * frameSize_ / 1000.0);
    startShift_ = leftContext_ < 0 ? centreStartShift() : 0;
    const size_t tensorBytes = sizeof(float) * static_cast<size_t>(tensor_.batch * tensor_.frames * tensor_.values);
    return declare({input(kLogitPort, tensorBytes).chunks(0, 1).optional(),
                    input("marker", sizeof(void*)).chunks(0, 1).objects().optional(),
                    output("state-mask", 1).chunks(0, 1), resultPort(Direction::Out)});
  }

  Status push(PortSpan inputs, PortSpan outputs) override {
    DataFlowPort& logits = inputs[0];
    DataFlowPort& markers = inputs[1];
    if (done_) {
      logits.moved = logits.available;
      markers.moved = markers.available;
      return {};
    }
    // Markers go before logits, so an end that arrives together with a tensor already counts for
    // that tensor. An object of another type is consumed without effect.
    if (markers.available != 0) {
      if (const auto* marker = rcCast<VadMarker>(markers.as<void*>()[0])) follow(*marker);
      markers.moved = 1;
    }
    // An endSample_ of 0 means that no end is known, and a running countdown is not started again.
    // chunks_ holds only the chunks decoded before this call. With 160 samples per frame and a
    // stride of 16, a chunk is 2560 samples, so an end at 43360 is reached after 17 chunks
    // (43520).
    if (endSample_ != 0 && countdown_ == 0 &&
        static_cast<uint64_t>(samplesPerFrame_) * chunks_ * static_cast<uint64_t>(featureStride_) >= endSample_) {
      countdown_ = countdownChunks();
    }
    if (logits.available == 0) return {};

    ++chunks_;
    decide(logits.front<float>());
    logits.moved = 1;

    bool final = false;
    // The countdown falls only when a chunk is decoded. If it starts at 5 after 17 chunks, the
    // final result goes out with chunk 22.
    if (countdown_ != 0) final = --countdown_ == 0;
    // The final result takes precedence over a partial one, and an interval of 0 turns partials
    // off. With 10 ms frames and a stride of 16 a chunk lasts 160 ms, so an interval of 300 gives
    // a partial at every second chunk.
    const bool partial = !final && interval_ > 0 &&
                         static_cast<double>(chunks_ - chunksAtResult_) * frameSize_ * featureStride_ >= interval_;
    if (!final && !partial) return {};
    sendResult(outputs[0], makeResult(partial).disown());
    if (final) done_ = true;
    chunksAtResult_ = chunks_;
    return {};
  }

  void follow(const VadMarker& marker) {
    switch (marker.kind) {
      case VadMarker::Kind::Begin:
        startOffsetMs_ = marker.beginMs;
        beginSample_ = marker.sample;
        break;
      case VadMarker::Kind::End:
      case VadMarker::Kind::Limit:
      case VadMarker::Kind::Silence:
        // The end is counted from the begin marker's sample, then moved later by the right context
        // plus one frame and earlier by the pad. With begin 16000, end 48000, context-after 80,
        // 160 samples per frame and a 100 ms pad at 16000 Hz: 12960 - 16000 + 48000 - 1600 =
        // 43360.
        endSample_ = static_cast<uint64_t>(static_cast<int64_t>(wrap32(int64_t{contextAfter_ + 1} * samplesPerFrame_)) -
                                           static_cast<int64_t>(beginSample_) + static_cast<int64_t>(marker.sample) -
                                           padSamples(marker));
        break;
      default:
        break;
    }
  }

  // The new frames of one tensor. Only the first of its batch is read.
  void decide(std::span<const float> tensor) {
    const auto values = static_cast<size_t>(tensor_.values);
    const std::span<const float> frames = tensor.first(static_cast<size_t>(tensor_.frames) * values);
    // Centre mode appends just the step frames, which are never decided again. With 21 frames, 12
    // to skip and a step of 2, it takes frames 8 and 9.
    if (leftContext_ < 0) {
      const auto first = static_cast<size_t>(tensor_.frames - 1 - skipFrames());
      buffer_.append(frames, values, first, static_cast<size_t>(stepFrames()), vocabulary_.size());
    } else {
      // target is the buffer's length after this chunk. With 2 new frames per chunk and a window
      // of 20, a buffer of 30 grows to 32 and its last 20 frames are written, 18 of them again.
      // Early on the buffer is shorter than the window, hence the minimum.
      const size_t target = buffer_.size() + static_cast<size_t>(featureStride_ / framesPerLogit_);
      const size_t count = std::min(static_cast<size_t>(leftWindow()), target);
      buffer_.overwriteTail(frames, values, target, count, vocabulary_.size());
    }
  }

  // Works on all frames since the last reset, so a partial result repeats the earlier words,
  // possibly changed, and is no increment.
  RcPtr<DataFlowDecoderResult> makeResult(bool partial) const {
    // The default marker stands in when the setting is absent, has a count of 0 or holds empty
    // text.
    const std::string_view marker =
        specialToken_ && specialToken_->count != 0 ? textOf(*specialToken_) : kDefaultMarker;
    const Vector<CtcWord> words = ctcGreedyBuildWords(buffer_, vocabulary_, marker.empty() ? kDefaultMarker : marker,
                                                      {framesPerLogit_, startShift_});
    RcPtr<DataFlowDecoderResult> result = lvcsrResultNew();
    result->words = wordListNew(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
      Segment& segment = result->words->segments[i];
      segment.label = words[i].text;
      segment.begin = words[i].begin;
      segment.end = words[i].end;
      segment.score = words[i].score;
    }
    const CtcPhrase phrase = ctcJoinWords(words, kCtcGreedyScoreScale);
    result->phrase = wordListNew(1);
    result->phrase->segments[0] = {
        .begin = phrase.begin, .end = phrase.end, .score = phrase.score, .label = phrase.text};
    result->set(DataFlowDecoderResult::kPartial, partial);
    result->frameMs = static_cast<float>(frameSize_);
    // The offset is in frames, not milliseconds: 1250 ms with 10 ms frames gives 125.
    result->frameOffset = static_cast<uint32_t>(saturate32(startOffsetMs_ / frameSize_));
    return result;
  }

  Status onEvent(DataFlowEvent event) override {
    if (event == DataFlowEvent::LoadComplete) {
      handOverHoldOver();
    } else if (event == DataFlowEvent::FlushStart && !done_) {
      // A flush does not send the result itself; it starts the countdown, and the chunks still to
      // come bring the final result. With nothing decoded there is nothing to report, so the
      // decoder finishes without a result.
      if (chunks_ != 0) {
        countdown_ = countdownChunks();
      } else {
        done_ = true;
      }
    } else if (isReset(event)) {
      beginSample_ = endSample_ = 0;
      countdown_ = 0;
      done_ = false;
      chunks_ = chunksAtResult_ = 0;
      buffer_.clear();
    }
    return {};
  }

  RecordRef<KeyedStringArray> config_;
  RecordRef<KeyedS64> shape_;
  RecordRef<KeyedString> specialToken_;

  Vector<std::string_view> vocabulary_;  // Views into config_.
  CtcGreedyBuffer buffer_;
  uint64_t chunks_ = 0;
  uint64_t chunksAtResult_ = 0;
  uint64_t beginSample_ = 0;
  uint64_t endSample_ = 0;
  // Chunks left up to and including the final one; 0 means that no countdown runs.
  int32_t countdown_ = 0;
  bool done_ = false;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_decoderCtcGreedy, CtcGreedyDecoder)

}  // namespace vrn
