// "spotfilter-matchboxnet": scores a spotted phrase again with up to five whole-word classifiers.
//
// The phrase's feature frames are cut out of a history buffer and shaped into the fixed window of each net. Then either
// the spotted label is held against its threshold; or, with "reclassify", the best label of all nets is, and replaces
// it; or, with "pass-through", the scores are only attached to the result, for "spotfilter-combine".
#include <cmath>
#include <numeric>

#include "core/stream/file_streams.h"
#include "dataflow/element/history.h"
#include "dsp/features/feature_matrix.h"
#include "nn/engine/dnn.h"
#include "search/filters/label_qualifier.h"

namespace vrn {
namespace {

// Judges each result by running its feature frames through the nets and comparing a score with a
// threshold. At initialisation the frame size is read from the history element, the settings are
// checked and the history is enlarged where needed. For each result, process() repeats the checks
// and hands over to scoreOwnLabel() or chooseBestLabel(). Both go through classify(), which
// locates the frames, fills the window, runs the net and squashes its outputs. The window, frame,
// output and score buffers are shared by the slots, so scores have to be used before the next slot
// is classified.
constexpr size_t kSlotCount = 5;
constexpr int kSpareHistoryFrames = 13;

// The settings carry these as the numbers 0 to 2, so the order of the enumerators is part of the
// interface, and a new one needs a wider range below.
enum class Alignment { Left, Centre, Right };
enum class Squashing { None, Softmax, Sigmoid };

constexpr Range kAlignments{0, 2, "%s must be in the range [0, 2], not %i."};
constexpr Range kSquashings{0, 2, "%s must be 0, 1, or 2, not %i."};
constexpr Range kNorms{0, 3, "%s must be in the range [0, 3], not %i."};
constexpr Range kTranspositions = kZeroOrOne.saying("%s must be 0 or 1, not %i");

// The logarithm of 1 / (1 + exp(-x)), written so that no exponential overflows. At x = -1000 the
// plain form would end in the logarithm of 0, while this gives -1000; at x = 0 it gives -0.693.
double logSigmoid(double x) { return std::min(x, 0.0) - std::log1p(std::exp(-std::abs(x))); }

// Turns outputs into shares of 1. Working from the largest logarithm keeps every exponential in range.
void squash(std::span<double> scores, Squashing squashing) {
  // Raw outputs stay as they are, so they may be negative or above 1, and a threshold has to be on
  // their scale.
  if (squashing == Squashing::None) return;
  // Sigmoids go through the same division as softmax, so they are not independent: outputs 0 and 2
  // have sigmoids 0.5 and 0.881, which become 0.362 and 0.638.
  if (squashing == Squashing::Sigmoid) std::ranges::transform(scores, scores.begin(), logSigmoid);
  // The maximum of an empty span is undefined. checkSlot() keeps that out by refusing a net
  // without outputs.
  const double largest = std::ranges::max(scores);
  // The largest score becomes exp(0) = 1, so the sum below is at least 1 and the division cannot
  // be by zero. Outputs 1000 and 1001 become 0.368 and 1, and then 0.269 and 0.731.
  for (double& score : scores) score = std::exp(score - largest);
  const double sum = std::accumulate(scores.begin(), scores.end(), 0.0);
  for (double& score : scores) score /= sum;
}

class WholeWordQualifier final : public LabelQualifier {
  using Self = WholeWordQualifier;

  // One classifier.
  struct Slot {
    // Declared before the net, so that on destruction the net goes first. setModel() replaces the
    // two in the same order.
    RcPtr<CntrObj> model;
    Owned<DnnNet> net;
    // checkSlot() insists on one label for each output, so an index into the scores is also an
    // index here.
    Labels vocabulary;  // By output.
    // Matters only for a phrase shorter than the net's window: it decides on which side the zeros
    // go.
    Alignment alignment = Alignment::Left;
    Squashing squashing = Squashing::Softmax;
    MatrixNorm norm = MatrixNorm::None;
    int32_t backoff = 0;   // Frames added before the phrase, ...
    int32_t holdOver = 0;  // ... and after it.
    bool transposes = false;
  };

 public:
  static constexpr ElementInfo kInfo{ElementClass::SpotFilter, "spotfilter-matchboxnet",
                                     "phrase-spot result whole word post-qualifier based on MatchboxNet"};

  // The margins have no range in their rows, because setMargin() checks them itself and lets
  // negative ones through while "debug" is on.
  static constexpr auto settings() {
    // clang-format off
    return settingTable(
        setting<&Self::debugs_>(Key::Debug).within(kZeroOrOne),
        setting<&Self::setField<Alignment, &Slot::alignment>>(Key::Align0).family(kSlotCount).within(kAlignments),
        setting<&Self::setField<Squashing, &Slot::squashing>>(Key::ApplySoftmax0).family(kSlotCount).within(kSquashings),
        setting<&Self::setMargin<Key::Backoff0, &Slot::backoff>>(Key::Backoff0).family(kSlotCount),
        setting<&Self::setModel>(Key::Config0).family(kSlotCount).accepts<DnnMbC, DnnMbF>(),
        setting<&Self::setMargin<Key::HoldOver0, &Slot::holdOver>>(Key::HoldOver0).family(kSlotCount),
        setting<&Self::setField<MatrixNorm, &Slot::norm>>(Key::Normalize0).family(kSlotCount).within(kNorms),
        setting<&Self::setField<bool, &Slot::transposes>>(Key::Transpose0).family(kSlotCount).within(kTranspositions),
        setting<&Self::setVocabulary>(Key::Vocabulary0).family(kSlotCount),
        setting<&Self::delayMs_>(Key::Delay),
        setting<&Self::historyName_>(Key::FeatureBufferName).required().invalidates(),
        setting<&Self::frameMs_>(Key::FrameSize),
        setting<&Self::interpolates_>(Key::Interpolate).within(kZeroOrOne),
        setting<&Self::interpolatedFrames_>(Key::InterpolateFrames),
        operatingPointRow(),
        outputNamesRow(),
        setting<&Self::padding_>(Key::Padding).within(kNotNegative),
        setting<&Self::onlyScores_>(Key::PassThrough).within(kZeroOrOne),
        setting<&Self::prefix_>(Key::Prefix),
        reclassifyRow(),
        setting<&Self::searchName_>(Key::SearchName),
        thresholdRows());
    // clang-format on
  }

 private:
  // The frames of the history that a net is to see.
  struct Cut {
    uint64_t first = 0;
    // Zero means that there is nothing to read, and the net then sees a window of zeros.
    size_t count = 0;
  };

  struct Choice {
    // Points into a slot's vocabulary, so it holds only until that vocabulary is replaced. Null
    // means that no score has been taken yet.
    const String* label = nullptr;
    double score = 0;
  };

  // ---- Settings.

  template <typename T, T Slot::*kField>
  void setField(size_t slot, T value) {
    slots_[slot].*kField = value;
  }

  template <Key kFirst, int32_t Slot::*kField>
  Status setMargin(size_t slot, int32_t frames) {
    // With "debug" on, a negative margin is accepted and trims the phrase: a backoff of -2 starts
    // the cut two frames late.
    if (!debugs_) VRN_TRY(check(keyAt(kFirst, slot), frames, kNotNegative));
    slots_[slot].*kField = frames;
    return DataFlowRC::Ok;
  }

  // Builds the new net before it touches the slot, so a model that cannot be used leaves the old
  // one working. A null object empties the slot, and the other methods then pass over it.
  Status setModel(size_t slot, RcPtr<CntrObj> model) {
    Owned<DnnNet> net;
    if (model) {
      // This error stands if the object is of neither type below, so the one test after them
      // covers both an unknown type and a failed construction.
      StatusOr<Owned<DnnNet>> made = DataFlowRC::UnknownObjectType;
      if (const auto* fixed = model->as<DnnMbC>()) made = makeDnnNet(*fixed);
      if (const auto* real = model->as<DnnMbF>()) made = makeDnnNet(*real);
      if (!made.ok()) return fail(DataFlowRC::SettingNotApplied, "Deep net model initialization failed.");
      net = *std::move(made);
    }
    slots_[slot].net = std::move(net);
    slots_[slot].model = std::move(model);
    return DataFlowRC::Ok;
  }

  // The number of labels is not compared with the net here, since model and vocabulary arrive
  // separately and either may come first. checkSlot() does that once both are in use.
  Status setVocabulary(size_t slot, const RecordRef<KeyedStringArray>& labels) {
    return readLabels(labels, slots_[slot].vocabulary);
  }

  // ---- Initialisation.

  bool hasNet() const {
    return std::ranges::any_of(slots_, [](const Slot& slot) { return slot.net != nullptr; });
  }

  // In frames: 4000 inputs at 40 values a frame make a width of 100. The slot must have a net, and
  // the dimension must not be 0.
  size_t widthOf(const Slot& slot) const { return slot.net->inputCount() / dimension_; }

  Status init() override {
    // One net in any slot is enough. The first slot's setting is demanded only if all slots are
    // empty.
    if (!hasNet()) VRN_TRY(require({Key::Config0}));
    history_ = HistoryReader(flow(), historyName_);
    int32_t frameBytes = 0;
    VRN_TRY(dataFlowGetInt(flow(), history_.keyOf(Key::ElementSize), frameBytes));
    // The history gives its element size in bytes, so 80 bytes are 40 values. A negative size
    // becomes 0, which checkSlot() refuses.
    dimension_ = saturate<size_t>(frameBytes) / sizeof(int16_t);

    VRN_TRY(prepare());
    VRN_TRY(checkThresholds());
    // Has to come after prepare(), because reserveHistory() divides by the frame length and the
    // dimension that are checked there.
    for (const Slot& slot : slots_) {
      if (slot.net) VRN_TRY(reserveHistory(slot));
    }
    return declareResultPorts();
  }

  // Checks that the settings fit each other, and sizes the window. They may change between any two results.
  Status prepare() {
    if (!hasNet()) return DataFlowRC::NotInitialized;
    // Written as a negation so that NaN is refused along with zero and negative lengths.
    if (!(frameMs_ > 0)) {
      return fail(DataFlowRC::ConfigMissing, "Configuration for \"%s\" not found.", keyName(Key::FrameSize));
    }
    size_t size = 0;
    for (const Slot& slot : slots_) {
      if (!slot.net) continue;
      VRN_TRY(checkSlot(slot));
      size = std::max(size, slot.net->inputCount());
    }
    // The dimension cannot be 0 here, as at least one slot has a net and has been through
    // checkSlot().
    if (interpolates_ && std::cmp_not_equal(interpolatedFrames_, size / dimension_)) {
      return fail(DataFlowRC::InconsistentSettings,
                  "Interpolation frame count (%i) must be equal to the model input size (%zu).", interpolatedFrames_,
                  size / dimension_);
    }
    // fillWindow() looks at interpolation first and would never reach the transposition.
    if (interpolates_ && std::ranges::any_of(slots_, [](const Slot& slot) { return slot.net && slot.transposes; })) {
      return fail(DataFlowRC::InconsistentSettings, "Feature interpolation and transposition are not compatible.");
    }
    // Both buffers follow the widest net, so that any slot's cut fits. While the size stays the
    // same, this costs nothing for each result.
    window_.resize(size);
    frames_.resize(size);
    return DataFlowRC::Ok;
  }

  Status checkSlot(const Slot& slot) const {
    // The test for 0 has to come first, since it protects the remainder after it.
    if (dimension_ == 0 || slot.net->inputCount() % dimension_ != 0) {
      return fail(DataFlowRC::OutOfRange,
                  "MatchboxNet input vector size (%zu) is not a multiple of the feature vector size (%zu).",
                  slot.net->inputCount(), dimension_);
    }
    const uint32_t outputs = dnnGetNumOutputs(*slot.net);
    if (outputs != 0 && slot.vocabulary.size() == outputs) return DataFlowRC::Ok;
    // The slot's number comes from its address, so the argument must be an element of the array
    // itself and not a copy.
    return fail(DataFlowRC::InconsistentSettings, "%s has %zu labels, but its net has %u outputs.",
                keyName(keyAt(Key::Vocabulary0, &slot - slots_.data())), slot.vocabulary.size(), outputs);
  }

  Status reserveHistory(const Slot& slot) const {
    // For example, a width of 100 frames, a delay of 200 ms at 10 ms a frame, a backoff of 5 and
    // no padding need 100 + 20 + 5 + 0 + 13 = 138 frames.
    const int32_t needed = saturate32(static_cast<double>(widthOf(slot)) + std::floor(delayMs_ / frameMs_) +
                                      slot.backoff + padding_ + kSpareHistoryFrames);
    const String key = history_.keyOf(Key::BufferSize);
    int32_t size = 0;
    VRN_TRY(dataFlowGetInt(flow(), key, size));
    // The buffer is only ever enlarged, so a greater size that is already set stays, and the slots
    // together end up with the largest demand.
    return size < needed ? dataFlowSetInt(flow(), key, needed) : DataFlowRC::Ok;
  }

  // ---- Judging a result.

  Status process(DataFlowDecoderResult& result, bool& passes) override {
    // Set first, so that each early return with an error leaves the result rejected.
    passes = false;
    VRN_TRY(prepare());
    Choice choice;
    // Attaching scores needs the outputs of every net, so "pass-through" takes this way even
    // without "reclassify".
    VRN_TRY(reclassifies_ || onlyScores_ ? chooseBestLabel(result, choice) : scoreOwnLabel(result, choice));
    // Written before the decision, so a rejected result carries its score too.
    result.pqScore = choice.score;
    if (onlyScores_) {
      passes = true;
      return DataFlowRC::Ok;
    }
    double threshold = 0;
    // The label is set by now: scoreOwnLabel() fails if it finds none, and chooseBestLabel() takes
    // at least one score, since prepare() has made sure of a net with outputs.
    VRN_TRY(findThreshold(*choice.label, threshold));
    // A score equal to the threshold passes.
    passes = threshold <= choice.score;
    if (passes) relabel(result, *choice.label);
    return DataFlowRC::Ok;
  }

  // Runs a single net, the first whose vocabulary has the spotted label. If several slots know the
  // label, the lowest one decides.
  Status scoreOwnLabel(const DataFlowDecoderResult& result, Choice& choice) {
    const std::string_view label = phraseLabelOf(result);
    for (const Slot& slot : slots_) {
      const std::optional<size_t> index = indexOf(slot.vocabulary, label);
      if (!slot.net || !index) continue;
      VRN_TRY(classify(slot, result));
      choice = {&slot.vocabulary[*index], scores_[*index]};
      return DataFlowRC::Ok;
    }
    return fail(DataFlowRC::ConfigMissing, "Spotter label \"%.*s\" not found in any model.", VRN_TEXT_ARGS(label));
  }

  Status chooseBestLabel(DataFlowDecoderResult& result, Choice& choice) {
    // One place for each output name, in their order. A name that no net knows keeps its 0.
    if (onlyScores_) result.wwScores.assign(outputNames_.size(), 0);
    for (const Slot& slot : slots_) {
      if (!slot.net) continue;
      VRN_TRY(classify(slot, result));
      // Raw outputs are not shares, so they are not attached, though they still compete for the
      // best label.
      const bool attaches = onlyScores_ && slot.squashing != Squashing::None;
      for (size_t i = 0; i < scores_.size(); ++i) {
        // The first score is taken whatever its value, as raw outputs may all be negative: of -3
        // and -1, neither would beat a starting score of 0. On a tie the earlier label stays.
        if (!choice.label || scores_[i] > choice.score) choice = {&slot.vocabulary[i], scores_[i]};
        if (!attaches) continue;
        // Where two nets share a label, the later slot's score replaces the earlier one.
        if (const auto position = indexOf(outputNames_, slot.vocabulary[i])) result.wwScores[*position] = scores_[i];
      }
    }
    return DataFlowRC::Ok;
  }

  // Leaves a score for each label of the slot in `scores_`.
  Status classify(const Slot& slot, const DataFlowDecoderResult& result) {
    Cut cut;
    VRN_TRY(locate(slot, result, cut));
    VRN_TRY(fillWindow(slot, cut));
    // The window is as wide as the widest net, and only its front part belongs to this slot.
    if (debugs_) VRN_TRY(dump(result, std::span(window_).first(slot.net->inputCount())));

    // The net writes as many values as it has outputs. The vocabulary has the same size, which
    // prepare() has checked for this result.
    outputs_.resize(slot.vocabulary.size());
    if (failed(dnnThink(*slot.net, {DnnVectorType::Fixed, window_.data()}, {DnnVectorType::Float, outputs_.data()}))) {
      return fail(DataFlowRC::Failed, "dnnThink() failed.");
    }
    scores_.assign(outputs_.begin(), outputs_.end());
    squash(scores_, slot.squashing);
    return DataFlowRC::Ok;
  }

  // ---- The window.

  // The history counts from the search's first frame, while a result counts from the start of the audio.
  Status readStartFrame(double& frame) const {
    const std::string_view search = searchName_.empty() ? ".search" : std::string_view(searchName_);
    double startMs = 0;
    const DataFlowRC rc = dataFlowGetDouble(flow(), dataFlowJoinKey(search, Key::StartOffsetMs), startMs);
    // A search without a start offset counts as starting at 0; other errors are passed on.
    if (failed(rc) && rc != DataFlowRC::NoValue) return rc;
    // Clears the error that a tolerated missing value leaves behind.
    dataFlowClearError(flow());
    frame = saturate32(std::floor(startMs / frameMs_));
    return DataFlowRC::Ok;
  }

  // A phrase that has left the history gets no frames, and one that is too long its first ones. Only "debug" objects.
  Status locate(const Slot& slot, const DataFlowDecoderResult& result, Cut& cut) const {
    double start = 0;
    uint64_t firstIndex = 0;
    uint64_t lastIndex = 0;
    VRN_TRY(readStartFrame(start));
    VRN_TRY(history_.firstIndex(firstIndex));
    VRN_TRY(history_.lastIndex(lastIndex));

    const auto oldest = static_cast<double>(firstIndex);
    // Computed as a double, so that it can go below zero without wrapping. A phrase at frame 3
    // with a start of 0 and a backoff of 5 gives -2, which counts as older than the history.
    const double begin = beginFrameOf(result, result.phrase) - start - slot.backoff;
    if (begin < oldest) {
      if (!debugs_) return DataFlowRC::Ok;
      return fail(DataFlowRC::OutOfRange,
                  "Feature ring buffer is %.0f frames too small. Start frame %.0f, oldest buffer frame %.0f.",
                  oldest - begin, begin, oldest);
    }
    const double end = endFrameOf(result, result.phrase) - start + slot.holdOver;
    // Ends at the newest frame if the hold-over reaches past it. With a start of 100, a phrase
    // from 250 to 310 and margins of 5, the cut runs from 145 to 215 and has 70 frames; if the
    // last index is 200, it has 55. A negative difference becomes 0.
    const auto count = saturate<size_t>(std::min(static_cast<double>(lastIndex), end) - begin);
    if (debugs_ && count > widthOf(slot)) {
      return fail(DataFlowRC::OutOfRange,
                  "Spotted duration of %zu frames exceeds the classifier input width of %zu frames.", count,
                  widthOf(slot));
    }
    cut = {static_cast<uint64_t>(begin), std::min(count, widthOf(slot))};
    return DataFlowRC::Ok;
  }

  Status fillWindow(const Slot& slot, Cut cut) {
    // Clears what the last slot or result left, as the copies below write only the phrase's own
    // places.
    std::ranges::fill(window_, 0);
    if (cut.count != 0) VRN_TRY(history_.read(cut.first, cut.count, dimension_ * sizeof(int16_t), frames_.data()));
    if (cut.count == 0) return DataFlowRC::Ok;
    const std::span<int16_t> frames = std::span(frames_).first(cut.count * dimension_);
    // Done before the frames are placed, so that the padding zeros have no part in the
    // normalisation.
    featMatNormalize(frames, dimension_, cut.count, 0, slot.norm);

    const size_t width = widthOf(slot);
    // Cannot wrap, because locate() limits the count to the width.
    const size_t spare = width - cut.count;
    // With a width of 100 and 71 frames, 29 are spare: the phrase starts at 0, 14 or 29.
    const size_t lead = slot.alignment == Alignment::Left ? 0 : slot.alignment == Alignment::Centre ? spare / 2 : spare;
    if (interpolates_) {
      featMatResize(frames, window_, cut.count, dimension_, window_.size() / dimension_, dimension_);
    } else if (slot.transposes) {
      // Puts the values of one feature side by side, a row of the full width for each. With 40
      // values a frame, a width of 100 and a lead of 14, value 83 is feature 3 of frame 2 and goes
      // to 3 * 100 + 14 + 2 = 316.
      for (size_t i = 0; i < frames.size(); ++i) window_[i % dimension_ * width + lead + i / dimension_] = frames[i];
    } else {
      std::ranges::copy(frames, window_.data() + lead * dimension_);
    }
    return DataFlowRC::Ok;
  }

  // The label comes from the search's vocabulary, and must not choose the directory.
  Status dump(const DataFlowDecoderResult& result, std::span<const int16_t> window) {
    String label(phraseLabelOf(result));
    std::ranges::replace(label, '/', '_');
    std::ranges::replace(label, '\\', '_');
    // The counter keeps the names of one object's dumps apart, as in
    // "mbn-0-hey_you-120-180.int16". It starts at 0 again with each new object.
    String path =
        format("%s%" PRIu64 "-%s-%i-%i.int16", prefix_ ? prefix_->c_str() : "mbn-", dumpCount_++, label.c_str(),
               wrap32(beginFrameOf(result, result.phrase)), wrap32(endFrameOf(result, result.phrase)));
    // Covers the whole path, so spaces in the prefix are replaced as well.
    std::ranges::replace(path, ' ', '_');

    const RcPtr<ByteStream> file = streamFromFileName(path.c_str(), "w");
    streamWrite(*file, window.data(), sizeof(int16_t), window.size());
    if (streamOk(*file)) streamClose(*file);
    // Asked again after closing, so that an error which only shows up then is reported too.
    return streamOk(*file) ? DataFlowRC::Ok : fail(DataFlowRC::StreamFailed, "%s", streamErrorDetail(*file));
  }

  std::array<Slot, kSlotCount> slots_;
  String historyName_;
  String searchName_;
  // Unset gives "mbn-", while an empty prefix that was set gives none.
  std::optional<String> prefix_;
  double frameMs_ = 0;
  // Enters only the size asked of the history, not the place of the cut.
  int32_t delayMs_ = 0;
  int32_t padding_ = 0;
  // Only compared with the width of the window, which always comes from the nets.
  int32_t interpolatedFrames_ = 0;
  bool interpolates_ = false;
  bool onlyScores_ = false;
  bool debugs_ = false;

  HistoryReader history_;
  size_t dimension_ = 0;    // The values of a frame.
  Vector<int16_t> frames_;  // As they were cut.
  Vector<int16_t> window_;  // As wide as the widest net.
  Vector<float> outputs_;
  Vector<double> scores_;
  uint64_t dumpCount_ = 0;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_spotfilterMatchboxnet, WholeWordQualifier)

}  // namespace vrn
