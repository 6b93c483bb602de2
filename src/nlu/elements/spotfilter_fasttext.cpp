// "spotfilter-fasttext": gives each final result's text an intent, the best label of a fastText classifier.
//
// The intent is an item "{ " and the label, scored by its probability in units of 2^-28, and it is closed by "}". It
// wraps the NLU list that an earlier element made, after the leading words; a text without one gets a list of the
// intent around its words.
#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/base/arithmetic.h"
#include "core/container/keyed_values.h"
#include "dataflow/element/element.h"
#include "nlu/fasttext/intent_model.h"
#include "search/filters/result_filter.h"
#include "speech/nlu_brackets.h"

namespace vrn {
namespace {

// This is 2^28, so a probability of 1 scores 268435456 and 0.5 scores 134217728, both well inside
// int32_t.
constexpr float kProbabilityScale = 268435456.0F;

// Settings load the model and the texts that shape a label; process() then pairs each phrase entry
// with its NLU list and hands both to predictIntent(). Without a model it leaves results
// untouched, and it passes every result on, since it only annotates.
class FastTextIntents final : public ResultFilter {
 public:
  using Self = FastTextIntents;
  static constexpr ElementInfo kInfo{ElementClass::SpotFilter, "spotfilter-fasttext",
                                     "NLU intent labeling with fastText"};

  static constexpr auto settings() {
    return settingTable(setting<&Self::setConfig>(Key::Config).accepts<KeyedStream>(),
                        setting<&Self::setLabel>(Key::Label).accepts<KeyedString>().heldIn<&Self::label_>(),
                        setting<&Self::setPrefix>(Key::Prefix).accepts<KeyedString>().heldIn<&Self::prefix_>(),
                        setting<&Self::setThreshold>(Key::Threshold).heldIn<&Self::threshold_>());
  }

  static int registerNotices() {
    return dataFlowRegisterOssComponent("fastText", "MIT", "Meta Platforms, Inc.",
                                        "https://github.com/facebookresearch/fastText/blob/main/LICENSE");
  }

 private:
  Status setConfig(const RecordRef<KeyedStream>& config) {
    // The old model goes first, so an empty or unreadable config leaves none and process() does
    // nothing.
    model_.reset();
    const std::span<const uint8_t> bytes = config ? valuesOf(*config) : std::span<const uint8_t>();
    if (bytes.empty()) return {};
    model_ = nlu::IntentModel::fromBytes(bytes);
    if (!model_) return fail(DataFlowRC::Failed, "fastText unknown model format.");
    return {};
  }

  // A null record gives nullopt and an empty text gives an empty string. The two differ for the
  // label: only nullopt turns the fallback intent off.
  static std::optional<std::string> textIn(const RecordRef<KeyedString>& record) {
    if (!record) return std::nullopt;
    return std::string(textOf(*record));
  }

  void setLabel(const RecordRef<KeyedString>& label) { label_ = textIn(label); }
  void setPrefix(const RecordRef<KeyedString>& prefix) { prefix_ = textIn(prefix); }

  Status setThreshold(double threshold) {
    // Written as a negation so that NaN, which fails both comparisons, is rejected too. The old
    // threshold then stays.
    if (!(threshold >= 0 && threshold <= 1)) {
      return fail(DataFlowRC::OutOfRange, "%s must be in the range [0, 1], not %f.", "threshold", threshold);
    }
    threshold_ = threshold;
    return {};
  }

  Status process(DataFlowDecoderResult& result, bool& passes) override {
    passes = true;
    if (result.has(DataFlowDecoderResult::kPartial) || !model_) return {};
    // An early final result comes again as the same object: its intent is there already.
    if (early_.comesAgain(result)) return {};
    // Without this the check above could not know the result again, and a second pass would wrap
    // another intent around the first.
    early_.remember(result);
    const size_t entries = result.phrase ? result.phrase->count() : 0;
    // Lists already present are kept, and their number may differ from the entries, so the loop
    // stops at the shorter of the two.
    if (result.nluLists.empty()) result.nluLists.resize(entries);
    for (size_t i = 0; i < entries && i < result.nluLists.size(); ++i) {
      std::string_view text = result.phrase->segments[i].label;
      size_t leading = 0;
      if (i == 0) {
        // Only the first entry has a part to skip. With "hey box lights on" and a start of 8 the
        // model sees "lights on"; a negative start skips nothing, one past the end leaves an empty
        // text.
        text.remove_prefix(std::min(text.size(), size_t(std::max(result.nluTextStart, 0))));
        leading = size_t(std::max(result.leadingWordCount, 0));
      }
      VRN_TRY(predictIntent(text, leading, result.nluLists[i]));
    }
    return {};
  }

  // With no prediction the fallback label is used at score 0; with no fallback either, the list
  // stays as it was.
  Status predictIntent(std::string_view text, size_t leading, Vector<Owned<seglist>>& nlu) {
    std::optional<nlu::IntentModel::Prediction> prediction;
    try {
      prediction = model_->predict(text, float(threshold_));
    } catch (const std::exception& error) {
      return fail(DataFlowRC::Failed, "fastText: %s", error.what());
    }
    std::string label;
    float probability = 0;
    if (prediction) {
      label = std::move(prediction->label);
      // "__label__lights" becomes "lights"; a label without the prefix is kept whole.
      if (prefix_ && label.starts_with(*prefix_)) label.erase(0, prefix_->size());
      probability = prediction->probability;
    } else if (label_) {
      label = *label_;
    } else {
      return {};
    }
    // A damaged model can give any number, NaN too, which scores 0.
    const int32_t score = saturate32(probability * kProbabilityScale);

    if (!nlu.empty() && nlu[0]) {
      Vector<Segment>& items = nlu[0]->segments;
      const size_t at = std::min(leading, items.size());
      // Starts as a copy of the item it will precede, or of the last one, so the fields not set
      // below match its neighbour. With one leading word, "hey lights on" becomes hey, opening,
      // lights, on, closing.
      Segment intent = at < items.size() ? items[at] : (items.empty() ? Segment() : items.back());
      intent.label = nluOpening(label);
      intent.score = score;
      items.insert(items.begin() + ptrdiff_t(at), std::move(intent));
      // Copied after the insertion, so there is a last item even if the list was empty. The
      // closing item keeps that item's score.
      Segment close = items.back();
      close.label = kNluClosing;
      items.push_back(std::move(close));
      return {};
    }
    Owned<seglist> list = wordListNew(0);
    Segment intent;
    intent.label = nluOpening(label);
    intent.score = score;
    list->segments.push_back(std::move(intent));
    // Runs of blanks yield no empty words, and an empty text leaves just the opening and closing
    // items.
    for (size_t start = 0; start <= text.size();) {
      size_t end = text.find(' ', start);
      if (end == std::string_view::npos) end = text.size();
      if (end > start) list->segments.push_back({.label = String(text.substr(start, end - start))});
      start = end + 1;
    }
    list->segments.push_back({.label = String(kNluClosing)});
    // A null first list can still be here; the new one must take its place at the front.
    nlu.clear();
    nlu.push_back(std::move(list));
    return {};
  }

  std::unique_ptr<nlu::IntentModel> model_;
  std::optional<std::string> label_ = "no_command";
  std::optional<std::string> prefix_ = "__label__";
  double threshold_ = 0;
  EarlyResultWatch early_;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_spotfilterFasttext, FastTextIntents)

}  // namespace vrn
