// "spotaudio-segment": hands the audio after a wake word to a follow-on recogniser, and then takes it back.
//
//   history -> switch -+-> spotter ----------> spot-result:0
//                      +-> audio-pcm, in and out -> follow-on bin -> spot-result:1, end-token
//
// A spotted phrase opens a segment: the switch is thrown, and the history replays from the phrase on. A final result of
// the follow-on bin, an end token or the end of the listening window closes it. Each side is reset as its turn comes
// and told at what time its audio starts, so that the times of all results count from the start of the input.
//
// A position is an index into the history: a sample or, with "use-features", a frame.
#include <cmath>

#include "core/base/units.h"
#include "dataflow/bin/run.h"
#include "search/filters/result_filter.h"

namespace vrn {
namespace {

constexpr Range kCounts = kNotNegative.saying("%s must be positive, not %i.");
constexpr Range kSizes = kPositive.saying("%s must be positive, not %i.");  // An element of no bytes holds no audio.
constexpr Range kLengths = kNotNegative.saying("%s must be positive, not %.0f.");
constexpr Range kTimes = kNotNegative.saying("%s must be >= 0, not %g.");
constexpr int32_t kMaxWindowInSeconds = 120;  // A larger "listen-window" is in milliseconds.

constexpr const char* kSpotPort = "spot-result:0";
constexpr const char* kAnswerPort = "spot-result:1";
constexpr const char* kAudioPort = "audio-pcm";
enum PortIndex : size_t { kSpot, kAudio, kAnswer, kEndToken };

class TriggerSegmenter final : public ResultFilter {
  using Self = TriggerSegmenter;

 public:
  static constexpr ElementInfo kInfo{ElementClass::SpotAudio, "spotaudio-segment",
                                     "segment trigger audio for trigger-to-{search, trigger, vad}"};

  static constexpr auto settings() {
    // clang-format off
    return settingTable(
        setting<&Self::historyName_>(Key::BufferName).invalidates().required(),
        setting<&Self::binName_>(Key::BinName).invalidates(),
        setting<&Self::sampleRateKey_>(Key::SampleRateSetting),
        setting<&Self::sttName_>(Key::SttName).invalidates(),
        setting<&Self::switchName_>(Key::SwitchName).invalidates().required(),
        setting<&Self::backoffMs_>(Key::Backoff).required().within(kCounts),
        Setting(Key::Begin),
        Setting(Key::End),
        setting<&Self::elementSize_>(Key::ElementSize).within(kSizes),
        setting<&Self::forcesAlignment_>(Key::ForceAlign),
        setting<&Self::frameMs_>(Key::FrameSize).within(kLengths),
        setting<&Self::holdOverMs_>(Key::HoldOver).within(kCounts),
        setting<&Self::includesSpot_>(Key::IncludeSpot).required().within(kZeroOrOne),
        setting<&Self::loops_>(Key::Loop).within(kZeroOrOne),
        setting<&Self::maxChunk_>(Key::MaxChunk).within(kCounts),
        setting<&Self::forwardsSpots_>(Key::PassThrough0).required().invalidates(),
        setting<&Self::forwardsAnswers_>(Key::PassThrough1).required().invalidates(),
        setting<&Self::raisesStreamEnd_>(Key::RaiseStreamEnd).within(kZeroOrOne),
        setting<&Self::startOffsetMs_>(Key::StartOffsetMs).within(kTimes),
        setting<&Self::usesFeatures_>(Key::UseFeatures).within(kZeroOrOne));
    // clang-format on
  }

 private:
  // Where a spotted phrase lies.
  struct Phrase {
    double beginFrame;
    double endFrame;
    double beginSample;
    double endSample;
  };

  // ---- Units.

  double samplesIn(double ms) const { return ms * sampleRate_ / kMsPerSecond; }
  double msOf(double position) const {
    return usesFeatures_ ? position * frameMs_ : position * kMsPerSecond / sampleRate_;
  }
  double samplesOf(double position) const {
    return usesFeatures_ ? std::floor(samplesIn(position * frameMs_)) : position;
  }

  double samplesInWholeFrames(double ms, double frameMs) const {
    return frameMs > 0 ? samplesIn(std::floor(ms / frameMs) * frameMs) : 0;
  }

  // ---- The elements that this one steers. They are looked up once a segment and never held, as a model is free to
  // name a bin that holds this one.

  // Leaves `peer` null if the port is not connected.
  Status findPeer(Direction direction, const char* port, Element*& peer) const {
    Status rc = dataFlowGetPeer(flow(), direction, port, peer);
    if (rc != DataFlowRC::ConnectionNotFound) return rc;
    dataFlowClearError(flow());
    return DataFlowRC::Ok;
  }

  Status findFollowOn(Element*& bin) const {
    if (!hasSpotter_) return DataFlowRC::Ok;
    return binName_.empty() ? findPeer(Direction::Out, kAudioPort, bin) : dataFlowFindElement(flow(), binName_, bin);
  }

  Status readHistory(Key key, double& position) const {
    return dataFlowGetDouble(flow(), dataFlowJoinKey(historyName_, key), position);
  }

  Status replayFrom(double position) const {
    return dataFlowSetDouble(flow(), dataFlowJoinKey(historyName_, Key::ReadIndex), position);
  }

  Status throwSwitch(bool open) {
    isOpen_ = open;
    if (switchName_.empty()) return DataFlowRC::Ok;
    VRN_TRY(dataFlowSetInt(flow(), dataFlowJoinKey(switchName_, Key::StrideOut0), !open));
    return dataFlowSetInt(flow(), dataFlowJoinKey(switchName_, Key::StrideOut1), open);
  }

  static Status restart(Element& recogniser) {
    dataFlowClearError(recogniser);
    return dataFlowSendEvent(recogniser, DataFlowEvent::ResetPartial);
  }

  // A recogniser that does not have the setting has no use for the time.
  Status tellTime(Element& recogniser, Key key, double ms) const {
    return dataFlowHasSetting(recogniser, key) ? dataFlowSetDouble(recogniser, key, ms + startOffsetMs_)
                                               : DataFlowRC::Ok;
  }

  // A transcriber that is going to hear the wake word is told how to spell it.
  Status handOverVocabulary(Element* bin, const char* text) const {
    if (!hasTranscriber_ || !bin || !includesSpot_) return DataFlowRC::Ok;
    if (tryGetInt(*bin, "include-leading-silence").value_or(0) == 0) return DataFlowRC::Ok;

    Element* transcriber = nullptr;
    VRN_TRY(dataFlowFindElement(flow(), sttName_, transcriber));
    DataFlowRC rc = dataFlowSetString(*transcriber, Key::WakeWordVocab, text);
    if (!failed(rc)) rc = dataFlowInit(*transcriber);
    return failed(rc) ? fail(rc, "%s", String(dataFlowGetErrorText(*transcriber)).c_str()) : rc;
  }

  // ---- Initialisation.

  Status init() override {
    if (usesFeatures_ && frameMs_ == 0) {
      return fail(DataFlowRC::ConfigMissing, "Configuration for \"%s\" not found.", keyName(Key::FrameSize));
    }
    VRN_TRY(dataFlowGetInt(flow(), sampleRateKey_, sampleRate_));
    if (sampleRate_ <= 0) {
      return fail(DataFlowRC::OutOfRange, "%s must be > 0, not %i.", sampleRateKey_.c_str(), sampleRate_);
    }

    VRN_TRY(checkReplayFits());
    VRN_TRY(declare({resultPort(Direction::In, kSpotPort).optional(),
                     input(kAudioPort, elementSize_).chunks(0, maxChunk_).optional(),
                     resultPort(Direction::In, kAnswerPort).optional(), input("end-token", 1).optional(),
                     resultPort(Direction::Out, kSpotPort).chunks(0, 2),
                     output(kAudioPort, elementSize_).chunks(1, maxChunk_),
                     resultPort(Direction::Out, kAnswerPort).chunks(0, 2)}));
    return meetNeighbours();
  }

  // A wake word replays up to the whole history in one push. The history, the switch and this element each move at
  // most their own chunk a call, a bin calls each of its elements once a sweep, and a push has a limited number of
  // sweeps. A call that cannot move a whole chunk, at the end of a connection's buffer or while a follow-on that
  // takes whole frames has not yet made room, costs a sweep more; that is at most one for each chunk as long as a
  // frame is no shorter than a chunk, so the replay is given half the sweeps, less a few for filling the chain. The
  // other two are checked where they have a chunk to check: either may be of another kind.
  Status checkReplayFits() {
    constexpr int kReplaySweeps = (kDataFlowMaxSweeps - 32) / 2;
    int32_t historySize = 0;
    VRN_TRY(dataFlowGetInt(flow(), dataFlowJoinKey(historyName_, Key::BufferSize), historySize));
    const auto least = static_cast<size_t>((std::max(historySize, 1) + kReplaySweeps - 1) / kReplaySweeps);
    VRN_TRY(requireChunk(keyName(Key::MaxChunk), maxChunk_, least, historySize));
    for (const String* name : {&historyName_, &switchName_}) {
      const String key = dataFlowJoinKey(*name, Key::MaxChunk);
      const std::optional<int32_t> chunk = tryGetInt(flow(), key);
      if (!chunk) continue;
      const std::string_view path = key;  // As a model names it, without the dots that make it relative.
      const String shown(path.substr(std::min(path.find_first_not_of('.'), path.size())));
      VRN_TRY(requireChunk(shown.c_str(), static_cast<size_t>(std::max(*chunk, 0)), least, historySize));
    }
    return DataFlowRC::Ok;
  }

  Status requireChunk(const char* key, size_t chunk, size_t least, int32_t historySize) const {
    if (chunk >= least) return DataFlowRC::Ok;
    return fail(DataFlowRC::OutOfRange, "%s must be at least %zu for a history of %i elements, not %zu.", key, least,
                historySize, chunk);
  }

  Status meetNeighbours() {
    Element* spotter = nullptr;
    VRN_TRY(findPeer(Direction::In, kSpotPort, spotter));
    hasSpotter_ = spotter != nullptr;

    hasTranscriber_ = false;
    if (hasSpotter_ && !sttName_.empty()) {
      Element* transcriber = nullptr;
      VRN_TRY(dataFlowFindElement(flow(), sttName_, transcriber));
      SettingType type{};
      hasTranscriber_ = !failed(dataFlowGetSettingType(*transcriber, Key::WakeWordVocab, nullptr, &type)) &&
                        type == SettingType::Object;
      dataFlowClearError(*transcriber);
    }

    Element* bin = nullptr;
    VRN_TRY(findFollowOn(bin));
    if (!bin) return DataFlowRC::Ok;
    readListeningWindow(*bin);
    // Such a bin is told where the phrase lies, which only a speech detector can take.
    if (includesSpot_ && findsOwnEnd_ && !dataFlowHasSetting(*bin, Key::SpeechBeginSample)) {
      return fail(DataFlowRC::OutOfRange,
                  "%s must be 0 for a follow-on that is not a speech detector: \"%s\" has no %s.",
                  keyName(Key::IncludeSpot), bin->shortName(), keyName(Key::SpeechBeginSample));
    }
    return DataFlowRC::Ok;
  }

  void readListeningWindow(Element& bin) {
    window_ = 0;
    findsOwnEnd_ = false;
    if (raisesStreamEnd_) return;
    const std::optional<int32_t> window = tryGetInt(bin, "listen-window");
    if (!window) {
      findsOwnEnd_ = true;
      return;
    }
    const int32_t length = *window;
    if (length < 0) return;  // No window, even where the backoff would be added to it.
    const double ms = length <= kMaxWindowInSeconds ? length * kMsPerSecond : length;
    window_ = saturate<uint64_t>(samplesIn(usesFeatures_ ? backoffMs_ + ms : ms));
  }

  // A reset of the spotter can come back here, in a model whose connections go round in a circle.
  Status onEvent(DataFlowEvent event) override {
    if (!isReset(event) || std::exchange(isResetting_, true)) return DataFlowRC::Ok;
    Status rc = resumeSpotting(false);
    isResetting_ = false;
    return rc;
  }

  // ---- Running.

  Status push(PortSpan inputs, PortSpan outputs) override {
    judged_.reset();
    if (inputs[kSpot].available != 0) VRN_TRY(takeSpot(inputs[kSpot], outputs[kSpot]));

    DataFlowPort& audioIn = inputs[kAudio];
    DataFlowPort& audioOut = outputs[kAudio];
    audioIn.moved = std::min(audioIn.available, audioOut.left());
    audioOut.append(audioIn.data, audioIn.moved);

    bool isAnswered = false;
    if (inputs[kAnswer].available != 0) VRN_TRY(takeAnswer(inputs[kAnswer], outputs[kAnswer], isAnswered));
    const bool isEnded = inputs[kEndToken].available != 0;
    inputs[kEndToken].moved = isEnded;

    const bool isTimedOut = window_ != 0 && samplesPassed_ >= window_;
    if (isAnswered || isEnded || isTimedOut) return closeSegment(isTimedOut, audioIn, audioOut);
    samplesPassed_ += saturate<uint64_t>(samplesOf(static_cast<double>(audioOut.moved)));
    return DataFlowRC::Ok;
  }

  // ---- Opening a segment.

  Status takeSpot(DataFlowPort& in, DataFlowPort& out) {
    DataFlowDecoderResult* spot = nullptr;
    VRN_TRY(peekResult(in, spot));
    in.moved = 1;
    if (isOpen_) return DataFlowRC::Ok;
    VRN_TRY(openSegment(*spot));
    if (forcesAlignment_) {
      held_ = spot;
    } else if (forwardsSpots_ && out.available != 0) {
      sendResult(out, spot);
    }
    return DataFlowRC::Ok;
  }

  Status openSegment(const DataFlowDecoderResult& spot) {
    const double begin = beginFrameOf(spot, spot.phrase);
    const double end = endFrameOf(spot, spot.phrase);
    const Phrase phrase{begin, end, std::floor(samplesIn(begin * spot.frameMs)),
                        std::floor(samplesIn(end * spot.frameMs))};
    phraseEndFrame_ = end;

    double start = 0;
    VRN_TRY(readHistory(Key::FirstIndex, start));
    start = std::max(start, wantedStart(phrase, spot.frameMs));
    VRN_TRY(replayFrom(start));
    samplesPassed_ = 0;
    if (holdOverMs_ != 0 && !forcesAlignment_ && !findsOwnEnd_) {
      window_ =
          saturate<uint64_t>(samplesInWholeFrames(holdOverMs_, spot.frameMs) + phrase.endSample - samplesOf(start));
    }

    Element* bin = nullptr;
    VRN_TRY(findFollowOn(bin));
    VRN_TRY(throwSwitch(true));
    VRN_TRY(handOverVocabulary(bin, spot.mappedLabel.c_str()));
    VRN_TRY(raise(Key::Begin));
    return bin ? startFollowOn(*bin, phrase, start) : DataFlowRC::Ok;
  }

  double wantedStart(const Phrase& phrase, double spotFrameMs) const {
    if (usesFeatures_) return (includesSpot_ ? phrase.beginFrame : phrase.endFrame) - std::floor(backoffMs_ / frameMs_);
    return std::floor((includesSpot_ ? phrase.beginSample : phrase.endSample) -
                      samplesInWholeFrames(backoffMs_, spotFrameMs));
  }

  Status startFollowOn(Element& bin, const Phrase& phrase, double start) const {
    VRN_TRY(restart(bin));
    if (!raisesStreamEnd_) VRN_TRY(tellTime(bin, Key::StartOffsetMs, msOf(start)));
    if (forcesAlignment_) {
      const double end = usesFeatures_ ? phrase.endFrame : phrase.endSample;
      VRN_TRY(tellTime(bin, Key::SpeechEndMs, msOf(end - start) + holdOverMs_));
    }
    return includesSpot_ && findsOwnEnd_ ? markSpeech(bin, phrase, samplesOf(start)) : DataFlowRC::Ok;
  }

  // Tells a speech detector that the phrase is speech, and that it is to look for the end from there on.
  Status markSpeech(Element& detector, const Phrase& phrase, double startSample) const {
    if (phrase.beginSample < startSample) {
      int32_t size = 0;
      VRN_TRY(dataFlowGetInt(flow(), dataFlowJoinKey(historyName_, Key::BufferSize), size));
      return fail(DataFlowRC::OutOfRange,
                  "The audio ring buffer is too small to capture the spotted phrase. Consider increasing "
                  "audio-stream-size from %i to at least %i samples.",
                  size, saturate32(size + startSample - phrase.beginSample));
    }
    VRN_TRY(dataFlowSetDouble(detector, Key::SpeechBeginSample, phrase.beginSample - startSample));
    VRN_TRY(dataFlowSetDouble(detector, Key::SpeechEndSample, phrase.endSample - startSample));
    return dataFlowSetDouble(detector, Key::SkipToSample, phrase.endSample - startSample);
  }

  // ---- The follow-on recogniser's answer.

  Status takeAnswer(DataFlowPort& in, DataFlowPort& out, bool& endsSegment) {
    DataFlowDecoderResult* answer = nullptr;
    VRN_TRY(peekResult(in, answer));
    in.moved = 1;
    if (!isOpen_) return DataFlowRC::Ok;

    DataFlowDecoderResult* outgoing = answer;
    if (forcesAlignment_) {
      bool isAccepted = false;
      VRN_TRY(readVerdict(*answer, isAccepted));
      judged_ = std::exchange(held_, nullptr);
      outgoing = isAccepted ? judged_.get() : nullptr;
    }
    if (outgoing && forwardsAnswers_ && out.available != 0) sendResult(out, outgoing);
    if (loops_) samplesPassed_ = 0;
    endsSegment = !loops_ && !answer->has(DataFlowDecoderResult::kPartial);
    return DataFlowRC::Ok;
  }

  Status readVerdict(const DataFlowDecoderResult& alignment, bool& isAccepted) const {
    for (const Segment& word : segmentsOf(alignment.words)) {
      if (word.label == "accept") {
        isAccepted = true;
      } else if (!word.label.empty() && word.label != "reject") {
        return fail(DataFlowRC::Failed, "Expecting \"accept\" or \"reject\" from aligner. Found \"%s\" instead.",
                    word.label.c_str());
      }
    }
    return DataFlowRC::Ok;
  }

  // ---- Closing a segment.

  Status closeSegment(bool isTimedOut, DataFlowPort& audioIn, DataFlowPort& audioOut) {
    VRN_TRY(resumeSpotting(isTimedOut));
    VRN_TRY(raise(Key::End));
    Element* bin = nullptr;
    if (raisesStreamEnd_) VRN_TRY(findFollowOn(bin));
    if (bin) VRN_TRY(dataFlowSendEvent(*bin, DataFlowEvent::StreamEnd));

    // What is under way must not lead the next segment, be it in this call or in the buffers on either side.
    audioIn.moved = audioIn.available;
    audioOut.moved = 0;
    VRN_TRY(dataFlowClearPort(flow(), Direction::Out, kAudioPort));
    return dataFlowClearPort(flow(), Direction::In, kAudioPort);
  }

  Status resumeSpotting(bool isTimedOut) {
    samplesPassed_ = 0;
    Element* spotter = nullptr;
    if (hasSpotter_) VRN_TRY(findPeer(Direction::In, kSpotPort, spotter));
    if (spotter) {
      VRN_TRY(restart(*spotter));
      // Features are cheap to replay, so after a window in which nothing was recognised the spotter hears it too.
      // Otherwise it goes on with what arrives from now on, as its time says: the rest of a replay that the segment
      // cut short would give it the wake word again. What the history has already passed on still reaches it.
      double start = phraseEndFrame_ + 1;
      if (!usesFeatures_ || !isTimedOut) VRN_TRY(readHistory(Key::LastIndex, start));
      VRN_TRY(replayFrom(start));
      VRN_TRY(tellTime(*spotter, Key::StartOffsetMs, msOf(start)));
    }
    Element* bin = nullptr;
    VRN_TRY(findFollowOn(bin));
    VRN_TRY(handOverVocabulary(bin, ""));
    return throwSwitch(false);
  }

  String historyName_;
  String binName_;
  String sampleRateKey_ = ".samples-per-second";
  String sttName_;
  String switchName_;
  int32_t backoffMs_ = 0;
  int32_t holdOverMs_ = 0;
  size_t elementSize_ = sizeof(int16_t);
  size_t maxChunk_ = 240;
  double frameMs_ = 0;
  double startOffsetMs_ = 0;  // The time of position 0.
  bool forcesAlignment_ = false;
  bool includesSpot_ = false;
  bool loops_ = false;
  bool forwardsSpots_ = false;
  bool forwardsAnswers_ = false;
  bool raisesStreamEnd_ = false;
  bool usesFeatures_ = false;

  int32_t sampleRate_ = 0;
  bool hasSpotter_ = false;
  bool hasTranscriber_ = false;
  bool findsOwnEnd_ = false;  // The follow-on bin has no listening window.
  uint64_t window_ = 0;       // In samples; 0 for no limit.

  bool isOpen_ = false;
  bool isResetting_ = false;
  uint64_t samplesPassed_ = 0;
  double phraseEndFrame_ = 0;
  RcPtr<DataFlowDecoderResult> held_;  // Until the aligner has answered.
  // From then to the next push. Closing the segment resets the spotter, which may have been the only other owner,
  // before the engine has taken the result from the output.
  RcPtr<DataFlowDecoderResult> judged_;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_spotaudioSegment, TriggerSegmenter)

}  // namespace vrn
