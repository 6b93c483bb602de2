// "decoder-spotter": runs the phrase-spot search over frames of state scores, and sends a result for each hit.
//
// Its score and mask ports are direct: the acoustic model writes each frame straight into the decoder's frame buffers,
// which the search reads, and reads from there which states the next one needs. A new search comes with new buffers,
// into which a frame that is waiting is carried over.
#include <cmath>
#include <cstring>

#include "core/util/rounding.h"
#include "dataflow/element/iterator.h"
#include "search/common/names_source.h"
#include "search/common/result_port.h"
#include "search/decoders/spot_result.h"
#include "search/decoders/vocabulary.h"

namespace vrn {
namespace {

constexpr const char* kScorePort = "state-log-prob";
constexpr const char* kMaskPort = "state-mask";
constexpr size_t kMarkerSize = 40;

// Point 0 is the model under the unnumbered key, and points 1 to 21 are the numbered ones, which
// is why their family has one member fewer.
constexpr size_t kPointCount = 22;
constexpr Range kPoints{0, kPointCount - 1, "%s must be [0..21], not %i."};
constexpr Range kNormalizeModes{0, 2, "%s value must be 0, 1, or 2, not %i."};
constexpr Range kAsapOffsets = kFitsInt16.saying("%s value must fit in int16_t, %i does not.");

// A search, with the objects that it reads.
struct SpotRuntime {
  static constexpr const char* kRcName = "searchfV";

  RecordRef<searchfC> model;
  RecordRef<Names> names;
  // Declared last and therefore destroyed first, while the model and names that it reads still
  // exist.
  Owned<searchfV> search;
};

// Keeps one runtime together with the frame buffers that its search reads. Settings are stored in
// members and, where the live search can take them, passed on to it at once. Those that a search
// is built from go through reshape or dropSearch, which replace the search or mark it obsolete
// until it can be replaced.
class SpotDecoder final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Decoder, "decoder-spotter", "phrasespot decoder"};

  static constexpr auto settings() {
    using Self = SpotDecoder;
    // clang-format off
    return settingTable(
        setting<&Self::setDefaultModel>(Key::Config).accepts<searchfC15, searchfC>(),
        setting<&Self::setNumberedModel>(Key::Config1).family(kPointCount - 1).accepts<searchfC15, searchfC>(),
        setting<&Self::absBeam_>(Key::AbsBeam).required().then<&Self::applyParameters>(),
        setting<&Self::refuse>(Key::Any),
        setting<&Self::asapMaxMs_>(Key::AsapMax).then<&Self::applyAsap>(),
        setting<&Self::asapOffset_>(Key::AsapOffset).within(kAsapOffsets).then<&Self::applyAsap>(),
        setting<&Self::asapSlope_>(Key::AsapSlope).then<&Self::applyAsap>(),
        setting<&Self::setDelay>(Key::Delay).required(),
        setting<&Self::forceAlign_>(Key::ForceAlign),
        setting<&Self::refuse>(Key::Garbage),
        result<&Self::phraseId>(Key::Id),
        setting<&Self::longPenalty_>(Key::LongPenalty).required().then<&Self::applyParameters>(),
        setting<&Self::namesKey_>(Key::NamesKey).invalidates(),
        setting<&Self::refuse>(Key::Nota),
        setting<&Self::relBeam_>(Key::RelBeam).required().then<&Self::applyParameters>(),
        setting<&Self::setScoreOffset>(Key::ScoreOffset).required(),
        setting<&Self::startOffsetMs_>(Key::StartOffsetMs),
        setting<&Self::shortPenalty_>(Key::ShortPenalty).required().then<&Self::applyParameters>(),
        setting<&Self::speechEndMs_>(Key::SpeechEndMs),
        result<&Self::runtimeHandle>(Key::RuntimeHandle0),
        setting<&Self::normalizeMode_>(Key::NormalizeScores).within(kNormalizeModes),
        result<&Self::availablePoint>(Key::AvailablePoint),
        setting<&Self::setOperatingPoint>(Key::OperatingPoint).within(kPoints).heldIn<&Self::point_>(),
        result<&Self::pointIterator>(Key::OperatingPointIterator),
        setting<&Self::setTableSize>(Key::TableSize).heldIn<&Self::tableSize_>(),
        result<&Self::phraseText>(Key::Text),
        setting<&Self::useStateMask_>(Key::UseStateMask).within(kZeroOrOneValue),
        result<&Self::vocabularyIterator>(Key::VocabIterator));
    // clang-format on
  }

 private:
  // ---- Running.

  Status init() override {
    // The ports can be declared only once a search exists, since the model's layout sets their
    // sizes: 500 scores make 1000-byte score chunks and 500-byte mask chunks.
    VRN_TRY(setUp());
    const size_t count = frames_.scoreCount;
    return declare({input(kScorePort, sizeof(int16_t) * count).chunks(1, 2),
                    input("marker", kMarkerSize).objects().optional(),
                    output(kMaskPort, count).chunks(useStateMask_ ? 1 : 0, 2), resultPort(Direction::Out)});
  }

  Status push(PortSpan inputs, PortSpan outputs) override {
    DataFlowPort& scores = inputs[0];
    DataFlowPort& mask = outputs[1];

    // A port that leads to a channel of the bin has that channel's memory in place of the search's.
    if (scores.data != frames_.scores()) std::memcpy(frames_.scores(), scores.data, scores.elementSize);
    // Stands between the two copies: the step reads the scores just brought in, and the mask
    // copied out afterwards is the one for the next frame.
    runtime_->search->step();
    scores.moved = 1;
    // A mask port that is unconnected or has no room does not hold up the search: the scores are
    // consumed all the same.
    mask.moved = mask.isConnected() && mask.available != 0;
    if (mask.moved != 0 && mask.data != frames_.scoreMask()) {
      std::memcpy(mask.data, frames_.scoreMask(), mask.elementSize);
    }

    RcPtr<DataFlowDecoderResult> found;
    VRN_TRY(findResult(*runtime_->search, found));
    if (found) sendResult(outputs[0], found.disown());
    return DataFlowRC::Ok;
  }

  Status findResult(searchfV& search, RcPtr<DataFlowDecoderResult>& found) const {
    // There are three cases. Without forced alignment a hit is reported as it is. With it but no
    // speech end, a hit triggers an alignment made from copies of its segment lists. With both,
    // hits are not asked for, and the time alone decides: with 10 ms frames, a speech end of 1500
    // ms is reached at absolute frame 150.
    if (!forceAlign_ || !(speechEndMs_ > 0)) {
      const SpotHit hit = searchGetResult(search, {.flush = isFlushing_});
      if (!hit) return DataFlowRC::Ok;
      if (!forceAlign_) return resultOfHit(flow(), search, hit, startOffsetMs_, found);
      found = resultOfAlignment(
          flow(), search, {seglistCopy(hit.words), seglistCopy(hit.phones), seglistCopy(hit.states)}, startOffsetMs_);
    } else if (search.absoluteFrame() * double{search.model().frameMs} >= speechEndMs_) {
      found = resultOfAlignment(flow(), search, searchGetResultAt(search), startOffsetMs_);
    }
    return DataFlowRC::Ok;
  }

  Status onEvent(DataFlowEvent event) override {
    switch (event) {
      case DataFlowEvent::InitComplete:  // An element further down may have chosen another point as it initialised.
        // Such a change comes before RunStart, so reshape has only marked the search obsolete. The
        // ports are already declared by now, which calls for rebuild and not setUp.
        return isObsolete_ ? rebuild() : DataFlowRC::Ok;
      case DataFlowEvent::Prune:
        return prune();
      case DataFlowEvent::LoadComplete:
        isLoaded_ = true;
        break;
      case DataFlowEvent::RunStart:
      case DataFlowEvent::RunStop:
        // Decides in reshape whether a change takes effect at once or waits for the next
        // initialisation.
        isRunning_ = event == DataFlowEvent::RunStart;
        break;
      case DataFlowEvent::FlushStart:
      case DataFlowEvent::FlushStop:
        isFlushing_ = event == DataFlowEvent::FlushStart;
        break;
      default:  // A reset keeps the delay and the bonus table, which the search holds in step with the settings.
        if (!isReset(event) || !search()) break;
        startOffsetMs_ = speechEndMs_ = 0;
        searchReset(*search());
    }
    return DataFlowRC::Ok;
  }

  Status prune() {
    // Starts at 1, so the default model is always kept, as is the one in use. Choosing a pruned
    // point later fails in makeRuntime until that point gets a model again.
    for (size_t point = 1; point < kPointCount; ++point) {
      if (models_[point] && point != point_) VRN_TRY(dataFlowSetObject(flow(), keyOfPoint(point), nullptr));
    }
    return DataFlowRC::Ok;
  }

  // ---- Making the search. After a failure the old one is still in place.

  searchfV* search() const { return runtime_ && !isObsolete_ ? runtime_->search.get() : nullptr; }

  // Works only on the caller's objects and leaves the members alone, so that setUp and rebuild can
  // give up halfway without disturbing the current search.
  Status makeRuntime(RcPtr<SpotRuntime>& runtime, SpotFrameBuffers& frames) const {
    runtime = makeRc<SpotRuntime>();
    VRN_TRY(findNames(flow(), namesKey_, kScorePort, runtime->names));
    // The runtime holds its own reference, so replacing the entry in models_ does not take the
    // model away from a search that still reads it.
    runtime->model = models_[point_];
    if (!runtime->model) {
      return fail(DataFlowRC::ConfigMissing, "%s %zu is not defined.", keyName(Key::OperatingPoint), point_);
    }
    const std::optional<SpotFrameLayout> layout = spotFrameLayout(*runtime->model);
    if (!layout) return refuseSearch();
    // The search is given spans into these buffers, and the object is moved into frames_
    // afterwards. A move must therefore leave the storage where it is.
    frames = SpotFrameBuffers(*layout);
    const Names* const names[] = {runtime->names.get()};
    // Everything here comes from members, so values set while there was no search take effect now.
    // A negative table size is passed on as 0.
    runtime->search = searchCreate(*runtime->model, names,
                                   {.relBeam = relBeam_,
                                    .absBeam = absBeam_,
                                    .shortPenalty = shortPenalty_,
                                    .longPenalty = longPenalty_,
                                    .resultFlags = ResultFlag::Phones | ResultFlag::States,
                                    .delay = ListeningDelay::fromSetting(delay_),
                                    .asap = asap(),
                                    .normalizeMode = normalizeMode_,
                                    .traceTableSize = static_cast<uint32_t>(std::max(tableSize_, 0))},
                                   frames.spans());
    // The offset needs the finished search, whose floor it is checked against. One that does not
    // fit makes the whole construction fail.
    return runtime->search ? applyScoreOffset(*runtime->search, scoreOffset_) : refuseSearch();
  }

  // The old search goes before the buffers that it reads.
  Status install(RcPtr<SpotRuntime> runtime, SpotFrameBuffers frames) {
    runtime_ = std::move(runtime);
    frames_ = std::move(frames);
    isObsolete_ = false;
    // The ports still point at the previous buffers, which the assignment above has replaced, so
    // both must be redirected before the next frame is written.
    VRN_TRY(dataFlowSetPortData(flow(), Direction::In, kScorePort, frames_.scores(), 0));
    return dataFlowSetPortData(flow(), Direction::Out, kMaskPort, frames_.scoreMask(), useStateMask_ ? 1 : 0);
  }

  // For a start from nothing: unlike rebuild, it hands on neither the frame count nor a waiting
  // frame.
  Status setUp() {
    RcPtr<SpotRuntime> runtime;
    SpotFrameBuffers frames;
    VRN_TRY(makeRuntime(runtime, frames));
    return install(std::move(runtime), std::move(frames));
  }

  // Replaces the search behind ports that stay connected. Time goes on, and a frame that is waiting is kept.
  Status rebuild() {
    RcPtr<SpotRuntime> runtime;
    SpotFrameBuffers frames;
    VRN_TRY(makeRuntime(runtime, frames));
    // The connected ports keep their declared sizes, so a model with 600 scores cannot take over
    // from one with 500. Equal counts also keep the copy below within both buffers.
    if (frames.scoreCount != frames_.scoreCount) return refuseSearch();
    // The speech end is compared with the absolute frame, so a count that began again at zero
    // would put off the alignment.
    runtime->search->rebase(runtime_->search->absoluteFrame());
    // Must come before install, which replaces the buffers that the waiting frame is read from.
    std::copy_n(frames_.scores(), frames_.scoreCount, frames.scores());
    return install(std::move(runtime), std::move(frames));
  }

  void dropSearch() {
    // Without a runtime the flag stays false, as rebuild, which InitComplete calls when it is set,
    // reads the frame count of the old search.
    isObsolete_ = runtime_ != nullptr;
    invalidate();
  }

  // Changes something that a search is made from: at once while running, and otherwise at the next initialisation.
  template <typename Value>
  Status reshape(Value& member, Value value) {
    // The swap puts the new value where makeRuntime reads it and leaves the old one in `value`,
    // ready to be put back. If a running decoder is sent to point 3 and that has no model, the
    // rebuild fails, the point reverts and the old search goes on.
    std::swap(member, value);
    if (!isRunning_ || !search()) {
      dropSearch();
      return DataFlowRC::Ok;
    }
    Status rc = rebuild();
    if (failed(rc)) member = std::move(value);
    return rc;
  }

  Status refuseSearch() const { return fail(DataFlowRC::InitFailed, "Fast search initialization failed."); }

  // ---- Settings.

  static Key keyOfPoint(size_t point) { return point == 0 ? Key::Config : keyAt(Key::Config0, point); }

  Status setDefaultModel(const RcPtr<CntrObj>& object) {
    // What is left after this test is a static object in the older searchfC15 form, which is
    // refused. One that is not static goes on to setModel and is converted there.
    if (!object || !object->isStatic() || object->as<searchfC>()) return setModel(0, object);
    dataFlowClearError(flow());
    return DataFlowRC::CodeModelOutdated;
  }

  Status setNumberedModel(size_t index, const RcPtr<CntrObj>& object) { return setModel(index + 1, object); }

  Status setModel(size_t point, const RcPtr<CntrObj>& object) {
    if (const searchfC15* old = object ? object->as<searchfC15>() : nullptr) {
      const RcPtr<CntrObj> converted = makeObject(convertSearchfC15(*old));
      if (!converted) return fail(DataFlowRC::Failed, "convertSearchfC15() failed.");
      // Sets the converted object under the same key, so the setting itself holds the new form.
      // The object is then no longer a searchfC15, which ends the detour.
      return dataFlowSetObject(flow(), keyOfPoint(point), converted);
    }
    // The default model, when in use, is swapped like any other part of the search: rebuilt at
    // once while running, and put back if that fails.
    if (point == 0 && point_ == 0) return reshape(models_[0], RecordRef<searchfC>(object));
    models_[point] = RecordRef<searchfC>(object);
    // A numbered model in use is handled differently: even while running, the search is only
    // marked obsolete. Changing a point that is not in use costs nothing.
    if (point == point_) dropSearch();
    return DataFlowRC::Ok;
  }

  Status setOperatingPoint(size_t point) { return reshape(point_, point); }
  Status setTableSize(int32_t size) { return reshape(tableSize_, size); }

  // These scores are the acoustic model's.
  Status refuse(int32_t /*score*/) const { return DataFlowRC::SettingNotFound; }

  void applyParameters() const {
    // An obsolete search counts as none here. The values stay in the members, from which the next
    // search is made.
    if (!search()) return;
    search()->configure(
        {.relBeam = relBeam_, .absBeam = absBeam_, .shortPenalty = shortPenalty_, .longPenalty = longPenalty_});
  }

  AsapSettings asap() const { return {asapSlope_, asapOffset_, asapMaxMs_}; }

  void applyAsap() const {
    // With another kind of delay the values just wait in the members; setDelay and makeRuntime
    // pass them on through asap().
    if (search() && search()->delay().is(ListeningDelay::Kind::Asap)) search()->setUpAsap(asap());
  }

  Status setDelay(int32_t delay) {
    // Once loaded, a delay may not go from one nonzero value to a different one: 90 to 100 is
    // refused, while 90 to 0, or 90 again, is accepted.
    if (isLoaded_ && delay_ != 0 && delay != 0 && delay != delay_) {
      return fail(DataFlowRC::SettingReadOnly, "%s value is read-only", keyName(Key::Delay));
    }
    // The live search is asked first, and the member changes only if it agrees, so the two stay in
    // step.
    if (search() && !search()->configure({.delay = ListeningDelay::fromSetting(delay), .asap = asap()})) {
      return refuseSearch();
    }
    delay_ = delay;
    return DataFlowRC::Ok;
  }

  Status setScoreOffset(double value) {
    // Saturating keeps a huge value huge, so that the 16-bit range check in applyScoreOffset
    // refuses it; wrapping could have brought it back into range.
    const int32_t offset = saturate32(roundHalfUp(value * DataFlowDecoderResult::kDefaultScoreScale));
    // Without a search the offset is stored unchecked, and makeRuntime tests it against the next
    // model.
    if (search()) VRN_TRY(applyScoreOffset(*search(), offset));
    scoreOffset_ = offset;
    return DataFlowRC::Ok;
  }

  // The offset moves the score with which each phrase begins, which must stay inside the absolute beam.
  Status applyScoreOffset(searchfV& search, int32_t offset) const {
    const searchfC& model = search.model();
    if (!search.isSpotting() || model.wordCount == 0) return DataFlowRC::Ok;
    if (!std::in_range<int16_t>(offset)) return fail(DataFlowRC::OutOfRange, "score-offset out of range");

    const std::span<const int16_t> scores(model.entryScores, model.entryScoreCount);
    // The lowest entry score decides, and it must end up strictly above the floor. With a lowest
    // score of -200 and a floor of -1000, an offset of -799 passes and -800 is refused.
    if (std::ranges::min(scores) + offset <= search.absFloor()) {
      return fail(DataFlowRC::OutOfRange, "score-offset out of range (larger than absBeam)");
    }
    search.configure({.entryScoreOffset = static_cast<int16_t>(offset)});
    return DataFlowRC::Ok;
  }

  // ---- Results.

  Status runtimeHandle(RcPtr<void>& handle) const {
    if (!search()) return DataFlowRC::SettingNotAvailable;
    // Shares ownership, so whoever holds the handle keeps this search, its model and its names
    // alive after a rebuild has installed another.
    handle = runtime_;
    return DataFlowRC::Ok;
  }

  RcPtr<DataFlowIterator> pointIterator() {
    Vector<int32_t> points;
    // Lists only the numbered points that have a model, as they are now; the default model is left
    // out, and later changes do not reach an iterator already made.
    for (size_t point = 1; point < kPointCount; ++point) {
      if (models_[point]) points.push_back(static_cast<int32_t>(point));
    }
    return iterate(std::move(points), listedPoint_);
  }

  Status vocabularyIterator(RcPtr<DataFlowIterator>& iterator) {
    // The phrases are read from the runtime's model, so asking for them before initialisation, or
    // after a change, builds the search here.
    if (!search()) VRN_TRY(setUp());
    iterator = iterate(vocabularyOf(*runtime_->model), listedPhrase_);
    return DataFlowRC::Ok;
  }

  // `current` refers to a member of the element, through which the result settings see the item.
  // The closing callback owns a reference to the element, so that member outlives the iterator.
  // Iterators of one kind share the member, and the latest step determines what is read.
  template <typename Item>
  RcPtr<DataFlowIterator> iterate(Vector<Item> items, std::optional<Item>& current) {
    return makeIterator(
        [items = std::move(items), &current](size_t index) {
          // With points 2 and 5, indices 0 and 1 select them, and index 2 clears the current item
          // and ends the iteration.
          current = index < items.size() ? std::optional(items[index]) : std::nullopt;
          return current.has_value();
        },
        [self = RcPtr(this), &current] { current.reset(); });
  }

  Status availablePoint(int32_t& point) const {
    if (!listedPoint_) return refuseRead(Key::AvailablePoint, "operating-point-iterator callbacks.");
    point = *listedPoint_;
    return DataFlowRC::Ok;
  }

  Status phraseId(int32_t& id) const {
    if (!listedPhrase_) return refusePhraseRead(Key::Id);
    // Ids are counted from 1: a phrase whose last word has index 4 gets id 5.
    id = listedPhrase_->lastWord + 1;
    return DataFlowRC::Ok;
  }

  Status phraseText(std::string_view& text) const {
    if (!listedPhrase_) return refusePhraseRead(Key::Text);
    text = listedPhrase_->text;
    return DataFlowRC::Ok;
  }

  Status refusePhraseRead(Key key) const { return refuseRead(key, "vocab-iterator callbacks "); }

  Status refuseRead(Key key, const char* when) const {
    return fail(DataFlowRC::SettingNotAvailable, "Result setting \"%s\" is not available, valid only during %s",
                keyName(key), when);
  }

  std::array<RecordRef<searchfC>, kPointCount> models_;  // By operating point.
  size_t point_ = 0;
  String namesKey_;
  int32_t tableSize_ = 0;
  NormalizeMode normalizeMode_ = NormalizeMode::None;

  float relBeam_ = 0;
  float absBeam_ = 0;
  float shortPenalty_ = 0;
  float longPenalty_ = 0;
  int32_t scoreOffset_ = 0;  // Q5.
  int32_t delay_ = 0;        // See ListeningDelay::fromSetting.
  float asapSlope_ = AsapSettings().slope;
  uint16_t asapOffset_ = AsapSettings().offset;
  float asapMaxMs_ = AsapSettings().maxExtensionMs;

  double startOffsetMs_ = 0;
  double speechEndMs_ = 0;
  bool forceAlign_ = false;
  bool useStateMask_ = true;

  RcPtr<SpotRuntime> runtime_;
  SpotFrameBuffers frames_;  // Those of the runtime's search.
  bool isObsolete_ = false;  // The runtime is kept only for the frame count that it hands on.
  // Set by LoadComplete and not cleared again, so the restriction in setDelay lasts as long as the
  // element.
  bool isLoaded_ = false;
  bool isRunning_ = false;
  bool isFlushing_ = false;

  // The current items of the two iterators.
  std::optional<int32_t> listedPoint_;
  std::optional<VocabularyEntry> listedPhrase_;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_decoderSpotter, SpotDecoder)

}  // namespace vrn
