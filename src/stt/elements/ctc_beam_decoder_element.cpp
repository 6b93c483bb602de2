// "decoder-ctc-beam": the prefix beam search over the new logit frames of each chunk, with a language model, a custom
// vocabulary and wake words; partial results while speech goes on, one final result per utterance, and an early
// final result when the voice-activity element announces the end before it is sure of it.
//
// Beam slots: 0 is the main beam; 1, in left-context mode, the main beam plus the look-ahead frames of the chunk;
// 2 the snapshot at the announced end, to which the main beam returns once the early result is out.
#include <cmath>
#include <exception>

#include "core/base/arithmetic.h"
#include "core/container/keyed_values.h"
#include "dataflow/bin/ports.h"
#include "dataflow/model/markup.h"
#include "dataflow/settings/access.h"
#include "search/common/result_port.h"
#include "stt/beam/ctc_beam_decoder.h"
#include "stt/beam/vocabulary_check.h"
#include "stt/elements/stream_decoder.h"
#include "stt/greedy/ctc_greedy.h"

namespace vrn {
namespace {

constexpr double kScoreScale = 268435456.0;  // 2^28: scores are probabilities times this.
constexpr Range kSwitch = kZeroOrOne;
constexpr Range kSwitchValue = kZeroOrOneValue;
constexpr const char* kMainBeam = "main";
// The name is in use only inside copySlot(), which removes the template again, so all copies can
// share it.
constexpr const char* kTemplate = "template";

// The path of an early result. A hold-over marker moves None to Announced; the chunk that reaches
// the announced end makes it Reached, and sending the result in the same push makes it Pending. An
// end marker at the same sample then confirms it, and one at another sample drops it and goes back
// to None.
enum class Early : uint32_t { None, Announced, Reached, Pending };

// A push takes at most one marker and one chunk, the marker first, so that an end it gives already
// counts for the chunk beside it. The chunk is decoded into the slots, and report() then decides
// whether a result goes out. After the final result done_ makes push() swallow its input until a
// reset event.
class CtcBeamDecoderElement final : public StreamDecoder {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Decoder, "decoder-ctc-beam",
                                     "NeMo {con,squeeze}former beam CTC decoder"};

  static constexpr auto settings() {
    using Self = CtcBeamDecoderElement;
    // clang-format off
    return settingTable(
        setting<&Self::alpha_>(Key::Alpha).required().invalidates(),
        setting<&Self::beta_>(Key::Beta).required().invalidates(),
        setting<&Self::setConfig>(Key::Config).required().invalidates().heldIn<&Self::config_>(),
        setting<&Self::shape_>(Key::InputShape).required().invalidates(),
        setting<&Self::contextAfter_>(Key::ContextAfter).required().within(kPositiveCount).invalidates(),
        setting<&Self::contextBefore_>(Key::ContextBefore).required().within(kPositiveCount).invalidates(),
        setting<&Self::customVocab_>(Key::CustomVocab).invalidates(),
        setting<&Self::cvReward_>(Key::CvReward).required().invalidates(),
        setting<&Self::framesPerLogit_>(Key::FramesPerLogit).required().within(kPositiveCount).invalidates(),
        setting<&Self::frameSize_>(Key::FrameSize).required().within(kPositiveMs).invalidates(),
        setting<&Self::featureStride_>(Key::FeatureStride).required().within(kPositiveCount).invalidates(),
        setting<&Self::holdOver_>(Key::HoldOver).within(kHoldOverMs),
        setting<&Self::holdOverPad_>(Key::HoldOverPad).within(kHoldOverMs),
        setting<&Self::interval_>(Key::Interval).within(kIntervalMs),
        setting<&Self::keepTokens_>(Key::KeepTokensBeforeWakeWord).within(kSwitch).invalidates(),
        setting<&Self::setLanguageModel>(Key::LanguageModel).accepts<KeyedStream>().invalidates().heldIn<&Self::languageModel_>(),
        setting<&Self::leftContext_>(Key::LeftContext).required().invalidates(),
        setting<&Self::maxBeamWidth_>(Key::MaxBeamWidth).required().within(kPositiveCount).invalidates(),
        setting<&Self::nGram_>(Key::NGram).required().within(kPositiveCount).invalidates(),
        setting<&Self::setNluInput>(Key::NluInput),
        setting<&Self::pruneLog_>(Key::PruneLog).required().invalidates(),
        setting<&Self::sampleRate_>(Key::SampleRate).required().within(kPositiveCount).invalidates(),
        setting<&Self::specialToken_>(Key::SpecialToken).accepts<KeyedString>().required().invalidates(),
        setting<&Self::startOffsetMs_>(Key::StartOffsetMs),
        setting<&Self::topN_>(Key::TopN).required().within(kPositiveCount).invalidates(),
        setting<&Self::useEos_>(Key::UseEos).within(kSwitch).invalidates(),
        setting<&Self::wordLevel_>(Key::WordLevel).required().within(kSwitchValue).invalidates(),
        setting<&Self::wwReward_>(Key::WwReward).invalidates(),
        setting<&Self::wakeWords_>(Key::WakeWordVocab).invalidates(),
        setting<&Self::vocabOk_>(Key::VocabOk).within(kSwitchValue));
    // clang-format on
  }

 private:
  // One beam of the decoder with its place in the stream. An id of 0 means that the slot has no
  // beam yet. Frames skipped at the start count as well, and the counter has to travel with the
  // beam in each copy, because feed() passes it to the decoder and compares it with leadingSkip_.
  struct Slot {
    uint64_t id = 0;
    uint64_t counter = 0;  // Logit frames of the stream.
  };

  // ---- Settings.

  void setConfig(RecordRef<KeyedStringArray> config) {
    config_ = std::move(config);
    // Another token list has to be compared with the language model again, and buildDecoder()
    // leaves the comparison out while this is nonzero.
    vocabOk_ = 0;
  }

  void setLanguageModel(RecordRef<KeyedStream> model) {
    languageModel_ = std::move(model);
    vocabOk_ = 0;
  }

  Status setNluInput(RcPtr<void> text) {
    const char* words = rcAsText(text.get());
    // Without a text, a waiting one is dropped and results come from the beam again.
    if (words == nullptr) {
      nluInput_.clear();
      invalidate();
      return {};
    }
    nluInput_ = words;
    // Before the ports exist the text waits for the run to start.
    if (!hasResultPort()) return {};
    return sendNluInput();
  }

  bool hasResultPort() const {
    for (const DataFlowPort& port : outputs) {
      if (port.name() && std::string_view(port.name()) == "spot-result" && port.isConnected()) return true;
    }
    return false;
  }

  Status sendNluInput() {
    RcPtr<DataFlowDecoderResult> result;
    VRN_TRY(makeResult(false, result));
    // The text serves one result: makeResult() takes its words from nluInput_ instead of the beam
    // for as long as it is not empty.
    nluInput_.clear();
    const void* element = result.get();
    // The port gets a reference of its own, since the local one ends with this call.
    rcRetain(element);
    const DataFlowRC rc = dataFlowWritePort(flow(), Direction::Out, "spot-result", &element, 1);
    if (failed(rc)) rcRelease(element);  // The port took nothing.
    return rc;
  }

  // ---- Initialisation.

  Status init() override {
    const std::string_view marker = textOf(*specialToken_);
    if (marker.empty() || marker.find(' ') != std::string_view::npos) {
      return fail(DataFlowRC::OutOfRange, "%s must be a text without blanks.", keyName(Key::SpecialToken));
    }
    const std::optional<Vector<std::string_view>> tokens = stringsOf(*config_);
    if (!tokens) return fail(DataFlowRC::OutOfRange, "%s holds a string outside its block.", keyName(Key::Config));
    // The test of topN_ and the port size below both read tensor_, so the shape comes first.
    VRN_TRY(checkShape(valuesOf(*shape_)));
    if (static_cast<int64_t>(topN_) >= tensor_.values) {
      return fail(DataFlowRC::OutOfRange, "%s %i must be below the %lld values of a frame.", keyName(Key::TopN), topN_,
                  static_cast<long long>(tensor_.values));
    }
    // At 16000 samples a second and 10 ms a frame this is 160. It must not be 0, because
    // beginUtterance() divides by it and noteReachedEnd() measures the chunks with it.
    samplesPerFrame_ = saturate32(sampleRate_ * frameSize_ / 1000.0);
    if (samplesPerFrame_ <= 0) {
      return fail(DataFlowRC::OutOfRange, "%s and %s give no samples to a frame.", keyName(Key::SampleRate),
                  keyName(Key::FrameSize));
    }
    // A negative left context selects the centred mode, where one stretch of each chunk is decoded
    // and word times are moved back by this shift. From 0 up, the main beam and its look-ahead
    // copy are used and the times stay as they are.
    startShift_ = leftContext_ < 0 ? centreStartShift() : 0;
    VRN_TRY(buildDecoder(*tokens, marker));
    const size_t tensorBytes = sizeof(float) * static_cast<size_t>(tensor_.batch * tensor_.frames * tensor_.values);
    return declare({input(kLogitPort, tensorBytes).chunks(0, 1).optional(),
                    input("marker", sizeof(void*)).chunks(0, 1).objects().optional(),
                    output("state-mask", 1).chunks(0, 1), resultPort(Direction::Out)});
  }

  Status buildDecoder(std::span<const std::string_view> tokens, std::string_view marker) {
    // The old decoder goes first, because it reads the model bytes that modelObject_ keeps alive,
    // and that reference is replaced below.
    decoder_.reset();
    std::span<const uint8_t> model;
    if (languageModel_) model = valuesOf(*languageModel_);
    try {
      decoder_ = makeOwned<CtcBeamDecoder>(model, marker, static_cast<uint64_t>(nGram_));
    } catch (const std::exception& error) {
      const std::string_view text = error.what();
      // Only what follows the first line feed of the error text is reported; a text of one line is
      // reported whole.
      const size_t feed = text.find('\n');
      const String message(feed == std::string_view::npos ? text : text.substr(feed + 1));
      return fail(DataFlowRC::InitFailed, "%s", message.c_str());
    }
    modelObject_ = languageModel_.object();  // The decoder reads these bytes in place.

    // The comparison of the whole vocabulary runs once for a pair of token list and model: a pass
    // is written back as a setting, and the setters of both clear it.
    if (decoder_->lm() != nullptr && vocabOk_ == 0) {
      const VocabularyCheck check = checkLmVocabulary(*decoder_->lm(), tokens);
      if (check.code() != 0) return fail(DataFlowRC::OutOfRange, "%s", check.message.c_str());
      VRN_TRY(dataFlowSetInt(flow(), Key::VocabOk, 1));
    }
    decoder_->setVocabulary(tokens);

    Vector<String> custom;
    Vector<String> wake;
    if (customVocab_) custom = vocabularyLines(textOf(*customVocab_));
    if (wakeWords_) wake = vocabularyLines(textOf(*wakeWords_));
    BeamParameters parameters;
    parameters.maxBeamWidth = maxBeamWidth_;
    parameters.pruneLog = pruneLog_;
    parameters.alpha = alpha_;
    parameters.beta = beta_;
    parameters.cvReward = cvReward_;
    parameters.wwReward = wwReward_;
    parameters.topN = static_cast<uint64_t>(topN_);
    parameters.wordLevel = wordLevel_ != 0;
    // The old ids belong to the decoder just replaced. With an id of 0, copySlot() makes a new
    // beam instead of copying into one that this decoder never made.
    slots_ = {};
    if (!decoder_->createNewBeamWithCustomVocabOrWakeWords(kMainBeam, parameters, custom, wake, slots_[0].id)) {
      return fail(DataFlowRC::Failed, "createNewBeamWithCustomVocabOrWakeWords %s", "beam hash not found");
    }
    decoder_->resetBeam(slots_[0].id);
    // Slot 1 is the one that results are read from in this mode, so it needs a beam before the
    // first chunk.
    if (leftContext_ >= 0) VRN_TRY(copySlot(0, 1));
    logits_.resize(static_cast<size_t>(tensor_.values));
    return {};
  }

  // Makes slot `to` hold the same beam and frame count as slot `from`. The first copy into a slot
  // goes through a named template, which yields a new beam and its id; later ones overwrite that
  // beam and keep the id. If the direct copy fails, the template way is taken as well, and the
  // slot's former beam is erased.
  Status copySlot(size_t from, size_t to) {
    // Once the slot has a beam, the copy goes into it: the look-ahead copies a beam at every chunk.
    if (slots_[to].id != 0 && decoder_->copyBeam(slots_[from].id, slots_[to].id)) {
      slots_[to].counter = slots_[from].counter;
      return {};
    }
    if (!decoder_->storeBeamTemplate(slots_[from].id, kTemplate))
      return fail(DataFlowRC::Failed, "storeBeamTemplate failed.");
    decoder_->eraseBeam(slots_[to].id);
    slots_[to].id = decoder_->createBeamFromTemplate(kTemplate);
    slots_[to].counter = slots_[from].counter;
    decoder_->removeBeamTemplate(kTemplate);
    if (slots_[to].id == 0) return fail(DataFlowRC::Failed, "createBeamFromTemplate failed.");
    return {};
  }

  // ---- Running.

  Status push(PortSpan inputs, PortSpan outputs) override {
    DataFlowPort& logits = inputs[0];
    DataFlowPort& markers = inputs[1];
    DataFlowPort& results = outputs[0];
    // The final result is out. Input is still marked as taken, so that it does not pile up in
    // front of the element while it waits for a reset.
    if (done_) {
      logits.moved = logits.available;
      markers.moved = markers.available;
      return {};
    }
    size_t produced = 0;
    if (markers.available != 0) {
      if (const auto* marker = rcCast<VadMarker>(markers.as<void*>()[0])) follow(*marker, results, produced);
      markers.moved = 1;
    }
    // A marker alone can already have sent a result: an end that confirms a pending early one
    // needs no further chunk.
    if (logits.available == 0) return {};

    // The order matters from here. The count must include this chunk before it is measured against
    // the end, and the snapshot must be taken before decode() feeds the chunk to the main beam, or
    // sendEarly() would have nothing to go back to.
    ++chunks_;
    noteReachedEnd();
    if (early_ == Early::Reached) VRN_TRY(copySlot(0, 2));
    VRN_TRY(decode(logits.front<float>()));
    logits.moved = 1;
    return report(results, produced);
  }

  // Once the chunks reach the end of the utterance that a marker gave, the countdown to the final result starts, or
  // the early result that the hold-over announced is due.
  void noteReachedEnd() {
    // An end of 0 means that none is known. A running countdown is not started again, and an early
    // result that is pending waits for its end marker instead.
    if (endSample_ == 0 || countdown_ != 0 || !(early_ == Early::None || early_ == Early::Announced)) return;
    // With a stride of 16 frames of 160 samples a chunk stands for 2560 samples. An end at 8000 is
    // not reached by three chunks (7680) but by the fourth (10240).
    if (static_cast<uint64_t>(featureStride_) * static_cast<uint64_t>(samplesPerFrame_) * chunks_ < endSample_) return;
    if (early_ == Early::None) countdown_ = countdownChunks();
    if (early_ == Early::Announced) early_ = Early::Reached;
  }

  // The result of this chunk, if it has one: the early result when it is due or confirmed, else the final result at
  // the end of the countdown or a partial one at each interval.
  Status report(DataFlowPort& results, size_t& produced) {
    bool partial = true;
    // A countdown of 2 leaves this chunk partial and makes the next one final; a countdown of 1
    // makes this one final. At 0 no countdown runs.
    if (countdown_ != 0) partial = --countdown_ != 0;
    // Milliseconds since the last result. With 10 ms frames, a stride of 16 and an interval of
    // 500, three chunks give 480 and send nothing, while the fourth gives 640 and sends a partial
    // result. An interval of 0 turns partial results off.
    const double elapsed = static_cast<double>(chunks_ - chunksAtResult_) * frameSize_ * featureStride_;
    if (early_ == Early::Reached) return sendEarly(results, produced);
    if (early_ == Early::Pending && confirmed_) {
      // An end marker can confirm the early result before it is made, while it is still announced.
      // The early result then goes out with the chunk that reaches the end, and the final one
      // here, a chunk later. If the marker of this very push has sent it, done_ is set and it must
      // not go out twice.
      if (!done_) confirmEarly(results, produced);
      return {};
    }
    if (produced == 0 && (!partial || (interval_ > 0 && elapsed >= interval_))) {
      RcPtr<DataFlowDecoderResult> result;
      VRN_TRY(makeResult(partial, result));
      send(results, produced, result.disown());
      if (!partial) done_ = true;
      chunksAtResult_ = chunks_;
    }
    return {};
  }

  // The early result, of the beam with this chunk, which then goes back to the copy taken before it.
  Status sendEarly(DataFlowPort& results, size_t& produced) {
    pending_.reset();
    VRN_TRY(makeResult(false, pending_));
    pending_->set(DataFlowDecoderResult::kEarlyFinal);
    // The chunk counts for the early result only. With the count stepped back and the main beam
    // restored from slot 2, the next chunk takes the same place in the stream.
    --chunks_;
    early_ = Early::Pending;
    VRN_TRY(copySlot(2, 0));
    send(results, produced, pending_.get());
    return {};
  }

  // The early result stands: it goes out again as the final one, and the utterance is done.
  void confirmEarly(DataFlowPort& results, size_t& produced) {
    pending_->set(DataFlowDecoderResult::kEarlyFinal, false);
    send(results, produced, pending_.get());
    done_ = true;
  }

  // The engine takes a reference to what a push produces: a new result is handed over with disown(), the pending
  // one stays held here as well.
  void send(DataFlowPort& results, size_t& produced, DataFlowDecoderResult* result) {
    results.as<void*>()[produced] = result;
    results.moved = ++produced;
  }

  void follow(const VadMarker& marker, DataFlowPort& results, size_t& produced) {
    switch (marker.kind) {
      case VadMarker::Kind::Begin:
        beginUtterance(marker);
        break;
      case VadMarker::Kind::HoldOverReached:
        if (holdOver_ == 0) {
          // Ends are kept relative to the begin of the utterance. endUtterance() has to work out
          // its end by the same sum, since an early result is confirmed only when the two are
          // equal.
          endSample_ = static_cast<uint64_t>(static_cast<int64_t>(marker.sample) - beginSample_ - padSamples(marker));
          early_ = Early::Announced;
        }
        break;
      case VadMarker::Kind::End:
      case VadMarker::Kind::Limit:
      case VadMarker::Kind::Silence:
        endUtterance(marker, results, produced);
        break;
      default:
        break;
    }
  }

  // Where the utterance begins, and how many logits of it a wake word already heard, so that they are skipped.
  void beginUtterance(const VadMarker& marker) {
    startOffsetMs_ = marker.beginMs;
    beginSample_ = static_cast<int64_t>(marker.sample);
    skipEndSample_ = marker.originSample;
    // When wake words are configured here, nothing is skipped: markWakeWord() looks for them at
    // the head of the phrase, so the search has to hear them.
    const bool skips = skipEndSample_ != 0 && skipEndSample_ > static_cast<uint64_t>(beginSample_) &&
                       !(wakeWords_ && !textOf(*wakeWords_).empty());
    // Of 6400 samples already heard, 160 to a frame and 4 frames to a logit, this gives 40 frames
    // and then 10 logits. The divisions round down, so a logit heard only in part is decoded.
    leadingSkip_ = skips ? (skipEndSample_ - static_cast<uint64_t>(beginSample_)) /
                               static_cast<uint64_t>(samplesPerFrame_) / static_cast<uint64_t>(framesPerLogit_)
                         : 0;
    early_ = Early::None;
  }

  // The end of the utterance: it confirms an early result that ended at the same sample, or it moves the end.
  void endUtterance(const VadMarker& marker, DataFlowPort& results, size_t& produced) {
    const int64_t pad = padSamples(marker);
    const auto sample = static_cast<int64_t>(marker.sample);
    // With a hold-over of its own the element makes no early results, so the end is only set,
    // later by the right context plus one frame. With 15 frames after and 160 samples each, that
    // adds 2560 samples.
    if (holdOver_ != 0) {
      endSample_ =
          static_cast<uint64_t>(wrap32(int64_t{contextAfter_ + 1} * samplesPerFrame_) + sample - beginSample_ - pad);
      return;
    }
    const auto end = static_cast<uint64_t>(sample - pad - beginSample_);
    if (end == endSample_ && early_ == Early::Announced) {
      confirmed_ = true;
    } else if (end == endSample_ && early_ == Early::Pending) {
      confirmed_ = true;
      confirmEarly(results, produced);
      if (countdown_ != 0) --countdown_;
    } else {
      // Speech went on past the announced end, or none was announced. The pending result is
      // dropped, and noteReachedEnd() starts the countdown once the chunks reach the new end.
      endSample_ = end;
      early_ = Early::None;
      pending_.reset();
    }
  }

  Status decode(std::span<const float> tensor) {
    const auto values = static_cast<size_t>(tensor_.values);
    const auto frames = static_cast<int64_t>(tensor_.frames);
    auto frame = [&](int64_t f) { return tensor.subspan(static_cast<size_t>(f) * values, values); };
    if (leftContext_ < 0) {
      // The same stretch of every chunk is decoded. With 32 frames, 10 to skip and a step of 4,
      // these are frames 21 to 24.
      const int64_t first = frames - skipFrames() - 1;
      for (int64_t f = first; f < first + stepFrames(); ++f) VRN_TRY(feed(slots_[0], frame(f)));
      return {};
    }
    // Each chunk brings q new logit frames at its end, and while the window fills up, decoding
    // starts no earlier than the first of them. Frames before the boundary go to the main beam for
    // good; those behind it are look-ahead.
    const int64_t q = featureStride_ / framesPerLogit_;
    const int64_t start = frames - std::min<int64_t>(q * static_cast<int64_t>(chunks_), leftWindow());
    // Take 32 frames, a left context of 40, a stride of 16, 4 frames to a logit and a leftWindow()
    // of 22: q is 4 and the boundary 14. Chunk 1 starts at 28 and feeds the look-ahead alone,
    // chunk 5 starts at 12 and gives the main beam two frames, and from chunk 6 on it gets the
    // four frames 10 to 13 each time.
    const int64_t boundary = leftContext_ / framesPerLogit_ + q;
    int64_t f = start;
    for (; f < boundary; ++f) VRN_TRY(feed(slots_[0], frame(f)));
    // The look-ahead beam is made anew from the main one at every chunk, so frames heard early
    // never stay in it and are decoded again once they lie before the boundary.
    VRN_TRY(copySlot(0, 1));
    for (; f < frames; ++f) VRN_TRY(feed(slots_[1], frame(f)));
    return {};
  }

  Status feed(Slot& slot, std::span<const float> values) {
    if (slot.counter < leadingSkip_) {
      ++slot.counter;
      return {};
    }
    // The decoder takes doubles, so the frame is widened into a buffer that is sized once in
    // buildDecoder().
    std::copy(values.begin(), values.end(), logits_.begin());
    if (!decoder_->consumeLogit(slot.id, logits_, slot.counter)) {
      return fail(DataFlowRC::Failed, "consumeLogit %s", "beam hash not found");
    }
    ++slot.counter;
    return {};
  }

  // ---- Results.

  Status makeResult(bool partial, RcPtr<DataFlowDecoderResult>& result) const {
    RcPtr<DataFlowDecoderResult> made = lvcsrResultNew();
    made->scoreScale = kScoreScale;
    if (!nluInput_.empty()) {
      Vector<std::string_view> words;
      for (size_t at = nluInput_.find_first_not_of(' '); at != String::npos;
           at = nluInput_.find_first_not_of(' ', at)) {
        // The last word has no blank behind it; the smaller of the two values then ends it at the
        // end of the text, where the next search stops the loop.
        const size_t end = std::min(nluInput_.find(' ', at), nluInput_.size());
        words.push_back(std::string_view(nluInput_).substr(at, end - at));
        at = end;
      }
      made->words = wordListNew(words.size());
      for (size_t i = 0; i < words.size(); ++i) made->words->segments[i].label = words[i];
    } else {
      VRN_TRY(beamWords(partial, made->words));
    }
    made->set(DataFlowDecoderResult::kPartial, partial);
    made->frameMs = static_cast<float>(frameSize_);

    Vector<CtcWord> joined;
    for (const Segment& word : made->words->segments) joined.push_back({word.label, word.begin, word.end, word.score});
    const CtcPhrase phrase = ctcJoinWords(joined, kScoreScale);
    made->phrase = wordListNew(1);
    made->phrase->segments[0] = {.begin = phrase.begin, .end = phrase.end, .score = phrase.score, .label = phrase.text};
    // Word times count from the begin of the utterance, and this is where it lies in the stream:
    // 1200 ms at 10 ms a frame give 120.
    made->frameOffset = static_cast<uint32_t>(saturate32(startOffsetMs_ / frameSize_));
    markWakeWord(*made);
    result = std::move(made);
    return {};
  }

  Status beamWords(bool partial, Owned<seglist>& list) const {
    // In left-context mode the result comes from the beam that also heard the look-ahead, so that
    // it covers the whole chunk.
    const Slot& slot = slots_[leftContext_ < 0 ? 0 : 1];
    float score = 0;
    Vector<CtcBeamDecoder::ResultWord> words;
    const int code = decoder_->getBeamResult(slot.id, &score, &words, keepTokens_ != 0, nullptr,
                                             framesPerLogit_ * frameSize_, useEos_ != 0 && !partial);
    if (code != kDecoderOk) return fail(DataFlowRC::Failed, "%s", decoderErrorText(code));
    list = wordListNew(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
      Segment& segment = list->segments[i];
      segment.label = words[i].text;
      // Milliseconds to a 16-bit frame number. At 10 ms a frame and a shift of 3, 640 ms become
      // 61, and 20 ms would become -1 and are held at 0. The clamp has to come before the cast,
      // which is undefined for a value out of range.
      auto frameOf = [&](uint64_t ms) {
        return static_cast<uint16_t>(
            std::clamp(static_cast<double>(ms) / frameSize_ - startShift_, 0.0, static_cast<double>(UINT16_MAX)));
      };
      segment.begin = frameOf(words[i].startMs);
      segment.end = frameOf(words[i].endMs);
      segment.score = saturate32(words[i].confidence * static_cast<float>(kScoreScale));
    }
    return {};
  }

  // A phrase that opens with a wake word of the vocabulary: the bytes and words of that opening.
  void markWakeWord(DataFlowDecoderResult& result) const {
    if (!wakeWords_) return;
    const std::string_view phrase = result.phrase->segments[0].label;
    for (const String& line : vocabularyLines(textOf(*wakeWords_))) {
      std::string_view piece = std::string_view(line).substr(0, line.find(','));
      while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
      while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
      const size_t length = piece.size();
      if (phrase.substr(0, length) != piece) continue;
      // The opening must end at a word: "hey bob" fits "hey bob stop" but not "hey bobby". The
      // first line that fits wins.
      if (phrase.size() > length && phrase[length] != ' ') continue;
      result.nluTextStart = static_cast<int32_t>(phrase.size() > length ? length + 1 : length);
      int32_t count = 0;
      size_t sum = 0;
      // Each word counts with the blank behind it. In "hey bob stop" the text after the wake word
      // starts at byte 8, and the sums 4 and 8 reach it after two words.
      for (const Segment& word : result.words->segments) {
        if (sum >= static_cast<size_t>(result.nluTextStart)) break;
        sum += word.label.size() + 1;
        ++count;
      }
      result.leadingWordCount = count;
      return;
    }
  }

  // ---- Events.

  Status onEvent(DataFlowEvent event) override {
    switch (event) {
      case DataFlowEvent::LoadComplete:
        handOverHoldOver();
        if (languageModel_) {
          VRN_TRY(defineAlignedMacro(flow()));
          VRN_TRY(dataFlowSetObjectMarkup(flow(), languageModel_->data, "VRN_ALIGNED(16) "));
        }
        break;
      case DataFlowEvent::RunStart:
        // Sends the text that setNluInput() could not deliver before the ports were there.
        if (!nluInput_.empty() && decoder_) return sendNluInput();
        break;
      case DataFlowEvent::FlushStart:
        if (done_) break;
        // Without a chunk there is nothing to report, so the utterance ends without a result.
        // Otherwise a countdown brings the final one, unless an early result is confirmed and
        // takes its place.
        if (chunks_ == 0) {
          done_ = true;
        } else if (!confirmed_) {
          countdown_ = countdownChunks();
        }
        break;
      default:
        if (!isReset(event)) break;
        beginSample_ = 0;
        endSample_ = 0;
        countdown_ = 0;
        done_ = false;
        chunks_ = chunksAtResult_ = 0;
        startOffsetMs_ = 0;
        // The beams are emptied but keep their ids. Slot 2 can stay as it is, because push()
        // overwrites it before sendEarly() reads it.
        slots_[0].counter = slots_[1].counter = 0;
        if (decoder_) {
          decoder_->resetBeam(slots_[0].id);
          if (leftContext_ >= 0) decoder_->resetBeam(slots_[1].id);
        }
        early_ = Early::None;
        confirmed_ = false;
        pending_.reset();
    }
    return {};
  }

  RecordRef<KeyedStream> languageModel_;
  RecordRef<KeyedStringArray> config_;
  RecordRef<KeyedString> customVocab_;
  RecordRef<KeyedString> wakeWords_;
  RecordRef<KeyedS64> shape_;
  RecordRef<KeyedString> specialToken_;
  RcPtr<CntrObj> modelObject_;  // Declared before the decoder, so that it outlives it.
  Owned<CtcBeamDecoder> decoder_;
  RcPtr<DataFlowDecoderResult> pending_;
  std::array<Slot, 3> slots_{};
  String nluInput_;
  Vector<double> logits_;

  // Chunks since the last reset, the one in hand included.
  uint64_t chunks_ = 0;
  uint64_t chunksAtResult_ = 0;
  int64_t beginSample_ = 0;
  uint64_t endSample_ = 0;
  uint64_t skipEndSample_ = 0;
  uint64_t leadingSkip_ = 0;
  int32_t topN_ = 0;
  int32_t maxBeamWidth_ = 0;
  int32_t nGram_ = 0;
  float pruneLog_ = 0;
  float alpha_ = 0;
  float beta_ = 0;
  float cvReward_ = 0;
  float wwReward_ = 7.0f;
  int32_t keepTokens_ = 0;
  int32_t useEos_ = 0;
  int32_t wordLevel_ = 0;
  int32_t vocabOk_ = 0;
  Early early_ = Early::None;
  bool confirmed_ = false;
  // Chunks left until the final result, or 0 when none is due.
  int32_t countdown_ = 0;
  bool done_ = false;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_decoderCtcBeam, CtcBeamDecoderElement)

}  // namespace vrn
