// "spotfilter-callback": where results reach the application. It calls the handlers for each result, and meanwhile
// answers their questions about it.
//
// Slots and entities can also be read by name, as in "nlu-slot-value.play.song" and "nlu-entity-score.song". Those are
// settings of the root, which exist for as long as their match is the last one handled.
#include <algorithm>
#include <cmath>
#include <functional>

#include "core/base/units.h"
#include "dataflow/element/iterator.h"
#include "search/filters/result_filter.h"
#include "search/filters/result_view.h"

namespace vrn {
namespace {

constexpr const char* kDefaultSampleRateSetting = ".samples-per-second";

// What an accessor of an Owner gives.
template <auto kAccessor, typename Owner>
using Answer = std::remove_cvref_t<std::invoke_result_t<decltype(kAccessor), const Owner&>>;

class CallbackFilter final : public ResultFilter {
 public:
  static constexpr ElementInfo kInfo{ElementClass::SpotFilter, "spotfilter-callback",
                                     "invoke a callback for each phrase-spot result"};

  static constexpr auto settings() {
    using Self = CallbackFilter;
    using View = ResultView;
    // clang-format off
    return settingTable(
        setting<&Self::sampleRateSetting_>(Key::SampleRateSetting),
        setting<&Self::passThrough_>(Key::PassThrough).required().then<&Self::declareResultPorts>(),
        setting<&Self::handlesPartial_>(Key::Partial).within(kZeroOrOneValue),
        Setting(Key::Callback),
        Setting(Key::NluIntent),
        Setting(Key::NluSlot),
        result<&Self::ofResult<&View::text>>(Key::Text),
        result<&Self::ofResult<&View::beginFrame>>(Key::BeginFrame),
        result<&Self::ofResult<&View::endFrame>>(Key::EndFrame),
        result<&Self::ofResult<&View::beginMs>>(Key::BeginMs),
        result<&Self::ofResult<&View::endMs>>(Key::EndMs),
        result<&Self::inSamples<&View::beginMs>>(Key::BeginSample),
        result<&Self::inSamples<&View::endMs>>(Key::EndSample),
        result<&Self::ofResult<&View::recogScore>>(Key::RecogScore),
        result<&Self::ofResult<&View::totalScore>>(Key::TotalScore),
        result<&Self::ofResult<&View::confidence>>(Key::ConfidenceScore),
        result<&Self::ofResult<&View::svScore>>(Key::SvScore),
        result<&Self::ofResult<&View::pqScore>>(Key::PqScore),
        result<&Self::ofResult<&View::pqRawScore>>(Key::PqRawScore),
        result<&Self::ofResult<&View::snr>>(Key::Snr),
        result<&Self::ofResult<&View::signalEnergy>>(Key::SignalEnergy),
        result<&Self::ofResult<&View::noiseEnergy>>(Key::NoiseEnergy),
        result<&Self::phraseId>(Key::Id),
        result<&Self::ofResult<&View::count>>(Key::ResultCount),
        result<&Self::ofResult<&View::index>>(Key::ResultIndex),
        result<&Self::segmentIterator<ResultLevel::Phrase>>(Key::PhraseIterator),
        result<&Self::segmentIterator<ResultLevel::Words>>(Key::WordIterator),
        result<&Self::segmentIterator<ResultLevel::Phones>>(Key::PhoneIterator),
        result<&Self::segmentIterator<ResultLevel::Models>>(Key::ModelIterator),
        result<&Self::segmentIterator<ResultLevel::NluWords>>(Key::NluWordIterator),
        result<&Self::ofSlot<&NluSlot::name>>(Key::NluIntentName),
        result<&Self::intentValue>(Key::NluIntentValue),
        result<&Self::ofSlot<&NluSlot::score>>(Key::NluIntentScore),
        result<&Self::ofSlot<&NluSlot::name>>(Key::NluSlotName),
        result<&Self::slotValue>(Key::NluSlotValue),
        result<&Self::ofSlot<&NluSlot::score>>(Key::NluSlotScore),
        result<&Self::slotCount>(Key::NluSlotCount),
        result<&Self::slotIterator>(Key::NluSlotIterator),
        result<&Self::ofMatch<&View::matchCount>>(Key::NluMatchCount),
        result<&Self::ofMatch<&View::matchIndex>>(Key::NluMatchIndex),
        result<&Self::entityCount>(Key::NluEntityCount),
        result<&Self::entityIterator>(Key::NluEntityIterator),
        result<&Self::entityName>(Key::NluEntityName),
        result<&Self::entityValue>(Key::NluEntityValue),
        result<&Self::ofEntity<&NluSlot::score>>(Key::NluEntityScore));
    // clang-format on
  }

 private:
  bool endsChain() const override { return !passThrough_; }

  Status init() override {
    const char* source = sampleRateSetting_.empty() ? kDefaultSampleRateSetting : sampleRateSetting_.c_str();
    VRN_TRY(dataFlowGetInt(flow(), source, sampleRate_));
    return declareResultPorts();
  }

  // ---- Calling the handlers. The first that fails is the last.

  Status process(DataFlowDecoderResult& result, bool& /*passes*/) override {
    const TreeLock lock(*flow().tree);  // On a worker, the view must not change under a reader.
    if (result.has(DataFlowDecoderResult::kPartial) != handlesPartial_) return DataFlowRC::Ok;
    view_.result = &result;
    Status rc = callHandlers(result);
    view_.result = nullptr;
    return rc;
  }

  Status callHandlers(const DataFlowDecoderResult& result) {
    forgetMatch();
    if (!result.has(DataFlowDecoderResult::kPartial) && !result.has(DataFlowDecoderResult::kNoMatch)) {
      for (size_t entry = 0; entry < view_.countAt(ResultLevel::Phrase); ++entry) {
        view_.position = {ResultLevel::Phrase, entry};
        if (!view_.text().empty()) VRN_TRY(handleMatches(result.nluMatches(entry)));
      }
    }
    VRN_TRY(dropStaleKeys());
    view_.position = {};
    return raise(Key::Callback);
  }

  Status handleMatches(std::span<const Owned<seglist>> matches) {
    view_.matchCount = matches.size();
    for (view_.matchIndex = 0; view_.matchIndex < matches.size(); ++view_.matchIndex) {
      forgetMatch();
      if (const seglist* labels = matches[view_.matchIndex].get()) VRN_TRY(offerMatch(*labels));
      for (const size_t intent : view_.match.intents) VRN_TRY(handleIntent(intent));
    }
    return DataFlowRC::Ok;
  }

  Status handleIntent(size_t intent) {
    view_.slotIndex = intent;
    DataFlowRC rc = raise(Key::NluIntent);
    if (!failed(rc)) rc = raise(Key::NluSlot);
    view_.slotIndex = view_.entityIndex = ResultView::kNone;
    return rc;
  }

  // ---- Slots and entities by name.

  // The keys of the last match handled stay until another is offered or a handler is called without one; those that
  // the next match has too are kept, so that results with the same intents and entities cost no subscriptions.
  struct WantedKey {
    String key;
    Key base;
  };

  void forgetMatch() {
    view_.match = {};
    keysAreStale_ = true;
  }

  Status dropStaleKeys() {
    if (!keysAreStale_) return DataFlowRC::Ok;
    for (; !offeredKeys_.empty(); offeredKeys_.pop_back()) VRN_TRY(dataFlowUnsubscribe(flow(), offeredKeys_.back()));
    keysAreStale_ = false;
    return DataFlowRC::Ok;
  }

  Status offerMatch(const seglist& labels) {
    view_.match = NluMatch(labels);
    Vector<WantedKey> wanted;
    for (const NluEntity& entity : view_.match.entities) {
      for (const Key base : {Key::NluEntityScore, Key::NluEntityValue}) {
        wanted.push_back({dataFlowJoinKey(keyName(base), entity.name), base});
      }
    }
    for (const NluSlot& slot : view_.match.slots) {
      for (const Key base : {Key::NluSlotScore, Key::NluSlotValue}) {
        // Spelt out only when it can be part of a key, so that deep nesting costs no more than the labels.
        if (std::string_view(keyName(base)).size() + 1 + slot.pathSize > StoreKey::kMaxLength) continue;
        wanted.push_back({dataFlowJoinKey(keyName(base), view_.match.path(slot)), base});
      }
    }
    // Sorted, and each once: a path that two slots share is the first one's.
    std::ranges::stable_sort(wanted, {}, &WantedKey::key);
    wanted.erase(std::ranges::unique(wanted, {}, &WantedKey::key).begin(), wanted.end());

    for (size_t i = offeredKeys_.size(); i-- > 0;) {
      if (std::ranges::binary_search(wanted, offeredKeys_[i], {}, &WantedKey::key)) continue;
      VRN_TRY(dataFlowUnsubscribe(flow(), offeredKeys_[i]));
      offeredKeys_.erase(offeredKeys_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    keysAreStale_ = false;
    for (WantedKey& key : wanted) VRN_TRY(offerKey(key));
    return DataFlowRC::Ok;
  }

  // A name that is too long for a key, or that would lead to another setting, is left to the iterators.
  Status offerKey(WantedKey& wanted) {
    const auto at = std::ranges::lower_bound(offeredKeys_, wanted.key);
    if (at != offeredKeys_.end() && *at == wanted.key) return DataFlowRC::Ok;
    StoreKey resolved;
    if (failed(dataFlowResolveSettingName(dataFlowGetRoot(flow()), wanted.key, resolved)) ||
        resolved.view() != wanted.key) {
      return DataFlowRC::Ok;
    }
    VRN_TRY(dataFlowSubscribe(flow(), wanted.key, wanted.base));
    offeredKeys_.insert(at, std::move(wanted.key));
    return DataFlowRC::Ok;
  }

  Status onOtherSetting(const char* key, DataFlowSetting& setting) override {
    const Key base = setting.key->index;
    const bool isEntity = base == Key::NluEntityValue || base == Key::NluEntityScore;
    if (!isEntity) VRN_TRY(availableIf(view_.slot()));

    const std::string_view fullKey = key;
    const std::string_view name = fullKey.substr(fullKey.find('.') + 1);
    const NluSlot* slot = isEntity ? view_.match.findEntity(name) : view_.match.findSlot(name);
    if (!slot) return DataFlowRC::SettingNotFound;
    if (setting.key->type == SettingType::Double) {
      giveValue(slot->score, setting);
    } else {
      giveValue(view_.match.value(*slot), setting);
    }
    return DataFlowRC::Ok;
  }

  // ---- Questions about the result.

  static Status availableIf(bool isAvailable) { return isAvailable ? DataFlowRC::Ok : DataFlowRC::SettingNotAvailable; }

  template <auto kAccessor>
  Status ofResult(Answer<kAccessor, ResultView>& value) const {
    VRN_TRY(availableIf(view_.result));
    value = std::invoke(kAccessor, view_);
    return DataFlowRC::Ok;
  }

  template <auto kMilliseconds>
  Status inSamples(double& sample) const {
    double milliseconds = 0;
    VRN_TRY(ofResult<kMilliseconds>(milliseconds));
    sample = std::floor(milliseconds * sampleRate_ / kMsPerSecond);
    return DataFlowRC::Ok;
  }

  Status phraseId(int32_t& id) const {
    const seglist* words = view_.result ? view_.result->words.get() : nullptr;
    VRN_TRY(availableIf(words && words->hasIds && !words->empty()));
    id = words->segments.back().id + 1;
    return DataFlowRC::Ok;
  }

  template <ResultLevel kLevel>
  Status segmentIterator(RcPtr<DataFlowIterator>& iterator) {
    VRN_TRY(availableIf(view_.result));
    iterator = iterate(view_.position, [this](size_t index) {
      view_.position = {kLevel, index};
      return view_.result && view_.segment();
    });
    return DataFlowRC::Ok;
  }

  // Iterations nest: each puts back the position that it found.
  template <typename Position>
  RcPtr<DataFlowIterator> iterate(Position& position, auto select) {
    return makeIterator(select, [self = RcPtr(this), &position, saved = position] { position = saved; });
  }

  // ---- Questions about the NLU match.

  template <auto kMember>
  Status ofMatch(size_t& value) const {
    VRN_TRY(availableIf(view_.slot()));
    value = view_.*kMember;
    return DataFlowRC::Ok;
  }

  template <auto kMember>
  Status ofSlot(Answer<kMember, NluSlot>& value) const {
    VRN_TRY(availableIf(view_.slot()));
    value = view_.slot()->*kMember;
    return DataFlowRC::Ok;
  }

  Status slotValue(std::string_view& value) const {
    VRN_TRY(availableIf(view_.slot()));
    value = view_.match.value(*view_.slot());
    return DataFlowRC::Ok;
  }

  Status intentValue(String& value) const {
    VRN_TRY(availableIf(view_.slot()));
    value = nluPlainValue(view_.match.value(*view_.slot()));
    return DataFlowRC::Ok;
  }

  Status slotCount(size_t& count) const {
    VRN_TRY(availableIf(view_.slot()));
    count = view_.slot()->children.size();
    return DataFlowRC::Ok;
  }

  Status slotIterator(RcPtr<DataFlowIterator>& iterator) {
    VRN_TRY(availableIf(view_.slot()));
    iterator = iterate(view_.slotIndex, [this, children = view_.slot()->children](size_t index) {
      view_.slotIndex = index < children.size() ? children[index] : ResultView::kNone;
      return view_.slot() != nullptr;
    });
    return DataFlowRC::Ok;
  }

  size_t entityCount() const { return view_.match.entities.size(); }

  Status entityIterator(RcPtr<DataFlowIterator>& iterator) {
    VRN_TRY(availableIf(view_.slot()));
    iterator = iterate(view_.entityIndex, [this](size_t index) {
      view_.entityIndex = index;
      return view_.entity() != nullptr;
    });
    return DataFlowRC::Ok;
  }

  Status entityName(std::string_view& name) const {
    VRN_TRY(availableIf(view_.entity()));
    name = view_.entity()->name;
    return DataFlowRC::Ok;
  }

  template <auto kMember>
  Status ofEntity(Answer<kMember, NluSlot>& value) const {
    VRN_TRY(availableIf(view_.entity()));
    value = view_.match.slots[view_.entity()->slot].*kMember;
    return DataFlowRC::Ok;
  }

  Status entityValue(std::string_view& value) const {
    VRN_TRY(availableIf(view_.entity()));
    value = view_.match.value(view_.match.slots[view_.entity()->slot]);
    return DataFlowRC::Ok;
  }

  String sampleRateSetting_;
  int32_t sampleRate_ = 0;
  bool passThrough_ = false;
  bool handlesPartial_ = false;  // And then no final ones.

  ResultView view_;
  Vector<String> offeredKeys_;  // Sorted.
  bool keysAreStale_ = false;   // They are those of a match that is no longer the view's.
};

}  // namespace

VRN_ELEMENT(dataFlow_register_spotfilterCallback, CallbackFilter)

}  // namespace vrn
