// "spotfilter-bert": gives each final result an intent and marks its entities, with a BERT model in ONNX Runtime.
//
// The words become tokens (nlu/bert/word_pieces.h); the model answers "intent_logits", one a label, and "slot_logits",
// one row of entity logits a token. A word takes the label of its first token. The NLU list is the best intent's
// "{ " item, then the words, each run of words of one entity label between a "{ " item and "}", and a last "}". Items
// are scored by their probability, a softmax with temperature, in units of 2^-28.
#if ORRIVOX_WITH_ONNX

#include <algorithm>
#include <cmath>

#include "core/container/keyed_values.h"
#include "core/stream/memory_streams.h"
#include "dataflow/element/element.h"
#include "nlu/bert/word_pieces.h"
#include "nn/onnx/session.h"
#include "search/filters/result_filter.h"
#include "speech/nlu_brackets.h"

namespace vrn {
namespace {

// A probability of 1 becomes 268435456, which fits the int32_t score; 0.5 becomes 134217728.
constexpr float kProbabilityScale = 268435456.0F;
// The order must match the arrays in infer: ids before mask here, and intent before slot logits in
// the output names.
constexpr const char* kInputNames[] = {"input_ids", "attention_mask"};
constexpr const char* kOutputNames[] = {"intent_logits", "slot_logits"};

// The best of a set of logits, and its probability after a softmax with temperature. Each logit is divided in single
// precision; the largest quotient is taken off before the exponential, so that none overflows.
struct Choice {
  size_t index = 0;
  float probability = 0;
};

// The temperature flattens the probabilities but leaves the choice as it is. Logits 2 and 0 give
// the first a probability of about 0.88 at temperature 1 and 0.73 at temperature 2. There must be
// at least one logit, which labelsOf ensures by refusing empty label lists.
Choice softmaxBest(std::span<const float> logits, float temperature) {
  float largest = -INFINITY;
  for (const float logit : logits) largest = std::max(largest, logit / temperature);
  Choice best;
  float bestShare = -1;
  double sum = 0;
  for (size_t i = 0; i < logits.size(); ++i) {
    const auto share = static_cast<float>(std::exp(static_cast<double>(logits[i] / temperature - largest)));
    sum += share;
    // The strict comparison keeps the lower index when shares are equal.
    if (share > bestShare) {
      bestShare = share;
      best.index = i;
    }
  }
  best.probability = static_cast<float>(bestShare / sum);
  return best;
}

// Settings are collected in the members below; init turns them into a Model with an open session,
// and process then labels the results with it. For one result, label fills the token input, infer
// runs the session and attach writes the NLU list. Without a Model in inUse_, results pass through
// unlabelled.
class BertNlu final : public ResultFilter {
 public:
  using Self = BertNlu;
  static constexpr ElementInfo kInfo{ElementClass::SpotFilter, "spotfilter-bert",
                                     "NLU intent classification and entity labeling with BERT"};

  static constexpr auto settings() {
    // Three is the least width that has room for cls, one piece and sep.
    constexpr Range kContextWidth{3, Range::kNoLimit, "%s must be >= 3, not %i."};
    constexpr Range kLogLevels{ORT_LOGGING_LEVEL_VERBOSE, ORT_LOGGING_LEVEL_FATAL,
                               "%s must be in the range [0 (most verbose), 4 (fatal errors only)], not %i."};
    constexpr Range kAtLeastMinusOne{-1, Range::kNoLimit, "%s must be >= -1, not %i."};
    // A temperature of at least 1 rules out a division by zero in softmaxBest.
    constexpr Range kTemperature{1, Range::kNoLimit, "%s must be >= 1, not %f."};
    // clang-format off
    return settingTable(
        setting<&Self::model_>(Key::Config).invalidates(),
        setting<&Self::width_>(Key::ContextWidth).within(kContextWidth).invalidates(),
        Setting(Key::CoremlEnabled).within(kZeroOrOne),
        Setting(Key::CoremlFlags),
        option<&OnnxOptions::logLevel>(Key::Debug).within(kLogLevels),
        setting<&Self::entities_>(Key::Entity).accepts<KeyedStringArray>().invalidates(),
        setting<&Self::intents_>(Key::Intent).accepts<KeyedStringArray>().invalidates(),
        option<&OnnxOptions::allowsSpinning>(Key::IntraOpAllowSpinning).within(kZeroOrOne),
        option<&OnnxOptions::threadAffinities>(Key::IntraOpThreadAffinities),
        option<&OnnxOptions::intraOpThreads>(Key::IntraOpThreads).within(kNotNegative),
        option<&OnnxOptions::interOpThreads>(Key::InterOpThreads).within(kAtLeastMinusOne),
        Setting(Key::NnapiEnabled).within(kZeroOrOne),
        Setting(Key::NnapiFlags),
        setting<&Self::other_>(Key::Other).within(kNotNegative),
        option<&OnnxOptions::profilePrefix>(Key::Profile),
        setting<&Self::setTemperature>(Key::Temperature).within(kTemperature).heldIn<&Self::temperature_>(),
        setting<&Self::tokens_>(Key::Tokens).accepts<KeyedS32>().invalidates(),
        setting<&Self::setPieces>(Key::TokenListStream).readBy<&Self::readPieces>(),
        setting<&Self::vocabulary_>(Key::Vocabulary).accepts<KeyedStringArray>().invalidates(),
        setting<&Self::starts_>(Key::VocabTokenIdx).accepts<KeyedS32>().invalidates(),
        setting<&Self::cls_>(Key::ClsId).within(kNotNegative),
        setting<&Self::sep_>(Key::SepId).within(kNotNegative),
        setting<&Self::unknown_>(Key::UnkId).within(kNotNegative),
        option<&OnnxOptions::usesArena>(Key::UseCpuMemArena).within(kZeroOrOne).invalidates(),
        setting<&Self::isDynamic_>(Key::UseDynamicShape).within(kZeroOrOne).invalidates(),
        Setting(Key::XnnpackEnabled).within(kZeroOrOne),
        Setting(Key::XnnpackIntraOpThreads).within(kAtLeastOne));
    // clang-format on
  }

  static int registerNotices() { return registerOnnxRuntimeNotices(); }

 private:
  // What a session was made for. The records are held here too, so that a setting that changes after init leaves
  // the labels and the vocabulary that the session reads alive until the next init.
  struct Model {
    RcPtr<OnnxSession> session;
    RecordRef<KeyedStringArray> intentRecord;
    RecordRef<KeyedStringArray> entityRecord;
    Vector<std::string_view> intents;
    Vector<std::string_view> entities;
    // The vocabulary keeps views of the values in these three records and does not own them, so
    // they must live as long as it does.
    RecordRef<KeyedStringArray> vocabularyRecord;
    RecordRef<KeyedS32> startRecord;
    RecordRef<KeyedS32> tokenRecord;
    Owned<bert::WholeWordVocabulary> vocabulary;  // Unless the word-piece table is loaded.
    // The tensors below are laid over these buffers. With a fixed shape they are wrapped once, in
    // init, and buildInput then refills the same memory for each result; the buffers must
    // therefore neither move nor grow.
    Owned<bert::TokenInput> input;
    OnnxValuePtr ids;
    OnnxValuePtr mask;
    std::array<OnnxValuePtr, 2> outputs;  // Intent and slot logits.

    // Values go before the session that made them.
    ~Model() {
      outputs = {};
      ids.reset();
      mask.reset();
    }
  };

  // This setter and the getter below serve any member of OnnxOptions, picked by the member
  // pointer, so that an option needs no functions of its own in this class.
  template <auto kOption>
  void setOption(std::remove_reference_t<decltype(OnnxOptions().*kOption)> value) {
    options_.*kOption = std::move(value);
  }
  template <auto kOption>
  std::remove_cvref_t<decltype(OnnxOptions().*kOption)> heldOption() const {
    return options_.*kOption;
  }
  // Describes a setting whose value lives in options_. For &OnnxOptions::logLevel it pairs
  // setOption and heldOption for that member. init passes options_ to the session as it opens, so
  // a change made later needs another init to reach a session.
  template <auto kOption>
  static constexpr Setting option(Key key) {
    return setting<&BertNlu::setOption<kOption>>(key).template heldIn<&BertNlu::heldOption<kOption>>();
  }

  // Narrowed here because softmaxBest divides in single precision.
  void setTemperature(double temperature) { temperature_ = static_cast<float>(temperature); }

  // ---- The word-piece table.

  // The table in use goes with the model that reads it; the next init takes the new one.
  Status setPieces(RcPtr<ByteStream> stream) {
    // label chooses between the table and the whole words by looking at pieces_, and a Model made
    // while a table was loaded has no whole-word vocabulary. If that Model outlived its table,
    // label would dereference null.
    inUse_.reset();
    invalidate();
    pieces_.reset();
    // A null stream just removes the table, and the next init falls back on the whole words. After
    // a stream that cannot be read there is no table either, since the old one is already gone.
    if (!stream) return {};
    String why;
    pieces_ = bert::WordPieceTable::read(*stream, why);
    if (!pieces_) return fail(DataFlowRC::InvalidArgument, "%s: %s", keyName(Key::TokenListStream), why.c_str());
    return {};
  }

  Status readPieces(RcPtr<ByteStream>& out) const {
    if (!pieces_) return {};
    constexpr size_t kFirstRoom = size_t{1} << 20;
    constexpr size_t kMostRoom = size_t{1} << 30;
    RcPtr<ByteStream> stream = streamFromCircularBuffer(kFirstRoom, kMostRoom);
    const ZarnStatus written = pieces_->write(*stream);
    // The stream is asked before the status of the write, so that when both report a failure the
    // message has the stream's own detail.
    if (const StreamCode sc = streamGetCode(*stream); sc != StreamCode::Ok && sc != StreamCode::End) {
      return fail(DataFlowRC::StreamFailed, "%s: %s", keyName(Key::TokenListStream), streamErrorDetail(*stream));
    }
    if (failed(written)) {
      return fail(DataFlowRC::InvalidArgument, "%s: %s", keyName(Key::TokenListStream),
                  zarn_error_kind_text(written.code()));
    }
    out = std::move(stream);
    return {};
  }

  // ---- Init.

  bool hasEverything() const {
    // The vocabulary comes either from a word-piece table or from three settings together: words,
    // starts and tokens. With both present the table wins, as init and label test pieces_ first.
    const bool wholeWords = vocabulary_ && starts_ && tokens_;
    return model_ && intents_ && entities_ && width_ != 0 && (wholeWords || pieces_);
  }

  // The labels are views into the record, so the caller must keep the record for as long as it
  // uses them; init stores both records in the Model.
  Status labelsOf(Key key, const RecordRef<KeyedStringArray>& record, Vector<std::string_view>& labels) const {
    std::optional<Vector<std::string_view>> strings = stringsOf(*record);
    if (!strings) return fail(DataFlowRC::InvalidArgument, "The object of \"%s\" is damaged.", keyName(key));
    if (strings->empty()) return fail(DataFlowRC::OutOfRange, "%s must hold at least one label.", keyName(key));
    labels = std::move(*strings);
    return {};
  }

  // The new Model is built aside and moved into inUse_ as the last step before the ports are
  // declared. A failure on the way leaves inUse_ empty, never half filled. Missing settings are no
  // failure: the element then starts without a Model.
  Status init() override {
    inUse_.reset();
    if (!hasEverything()) return declareResultPorts();
    auto made = makeOwned<Model>();
    made->intentRecord = intents_;
    made->entityRecord = entities_;
    VRN_TRY(labelsOf(Key::Intent, intents_, made->intents));
    VRN_TRY(labelsOf(Key::Entity, entities_, made->entities));
    // other_ is an index into the entity labels: with 5 labels, 0 to 4 are valid.
    if (static_cast<size_t>(other_) >= made->entities.size()) {
      return fail(DataFlowRC::OutOfRange, "%s must be <= %i, not %i.", keyName(Key::Other),
                  static_cast<int>(made->entities.size()) - 1, other_);
    }
    if (!pieces_) VRN_TRY(makeVocabulary(*made));
    // Each token takes 20 bytes in the three buffers of TokenInput: two int64_t and one uint32_t.
    // The check has to come before the buffers are made below.
    VRN_TRY(checkAllocation(static_cast<uint64_t>(width_), 2 * sizeof(int64_t) + sizeof(uint32_t)));

    if (!onnxLoad()) return fail(DataFlowRC::InitFailed, "ONNX Runtime initialization failed.");
    made->session = makeRc<OnnxSession>();
    VRN_TRY(checkStatus(made->session->open(kInfo.name, options_, valuesOf(*model_), model_.object())));
    made->input = makeOwned<bert::TokenInput>(static_cast<size_t>(width_));
    VRN_TRY(checkStatus(wrapInputs(*made, made->input->width())));
    inUse_ = std::move(made);
    return declareResultPorts();
  }

  Status makeVocabulary(Model& made) const {
    // The Model takes its own references first, because the views made below point into these
    // records and a changed setting would otherwise release them.
    made.vocabularyRecord = vocabulary_;
    made.startRecord = starts_;
    made.tokenRecord = tokens_;
    std::optional<Vector<std::string_view>> words = stringsOf(*vocabulary_);
    if (!words) return fail(DataFlowRC::InvalidArgument, "The object of \"%s\" is damaged.", "vocabulary");
    String why;
    made.vocabulary = bert::WholeWordVocabulary::make(std::move(*words), valuesOf(*starts_), valuesOf(*tokens_), why);
    if (!made.vocabulary) return fail(DataFlowRC::OutOfRange, "%s", why.c_str());
    return {};
  }

  // Lays both tensors over the first `count` entries, as a batch of one. With 7 tokens in a width
  // of 256 the shape is 1 by 7. Ids and mask must be wrapped with the same count.
  static OrtStatus* wrapInputs(Model& model, size_t count) {
    const std::array<int64_t, 2> shape{1, static_cast<int64_t>(count)};
    VRN_ONNX_TRY(model.session->wrap(std::span(model.input->ids).first(count), shape, model.ids));
    return model.session->wrap(std::span(model.input->mask).first(count), shape, model.mask);
  }

  Status checkStatus(OrtStatus* status) const {
    // In ONNX Runtime a null status means success.
    const Status checked = onnxCheckStatus(status);
    if (checked.ok()) return {};
    return fail(DataFlowRC::Failed, "%.*s", VRN_TEXT_ARGS(checked.message()));
  }

  // ---- Results.

  Status process(DataFlowDecoderResult& result, bool& passes) override {
    passes = true;
    // The result is recognised by its address. That works because held_ owns a reference: while it
    // is held, no other result can be created at the same address.
    if (&result == held_.get()) {  // An early final result again, now confirmed: it has its labels.
      held_ = nullptr;
      return {};
    }
    // Any other result ends the wait, and the held one is released without being passed on from
    // here.
    held_ = nullptr;
    Status labelled;
    // Partial results are left alone, and so are results that already have an NLU list, whoever
    // made it.
    if (!result.has(DataFlowDecoderResult::kPartial) && inUse_ && result.nluLists.empty()) {
      labelled = label(result);
    }
    if (result.has(DataFlowDecoderResult::kEarlyFinal)) {
      // The early final result already has its labels here; it is kept back until the same object
      // comes again. This happens even if labelling failed, and the failure is returned
      // afterwards.
      held_ = RcPtr<DataFlowDecoderResult>(&result);
      passes = false;
    }
    return labelled;
  }

  Status label(DataFlowDecoderResult& result) {
    Model& model = *inUse_;
    const size_t wordCount = result.words ? result.words->count() : 0;
    Vector<std::string_view> words(wordCount);
    for (size_t j = 0; j < wordCount; ++j) words[j] = result.words->segments[j].label;
    // The leading words are skipped, with the count clamped to the list: a negative count skips
    // none, and 7 for a list of 5 words skips all of them. The input is then just cls and sep, and
    // the result still gets an intent.
    const size_t first = std::min(wordCount, static_cast<size_t>(std::max(result.leadingWordCount, 0)));
    bert::TokenInput& input = *model.input;
    const bert::SpecialTokens special{.cls = cls_, .sep = sep_, .unknown = unknown_};
    if (pieces_) {
      bert::buildInput(*pieces_, special, words, first, input);
    } else {
      bert::buildInput(*model.vocabulary, special, words, first, input);
    }

    std::span<const float> intentLogits;
    std::span<const float> slotLogits;
    VRN_TRY(checkStatus(infer(model, intentLogits, slotLogits)));
    attach(result, model, intentLogits, slotLogits);
    return {};
  }

  OrtStatus* infer(Model& model, std::span<const float>& intentLogits, std::span<const float>& slotLogits) const {
    const size_t count = model.input->count;
    // With a dynamic shape the tensors are as long as the tokens of this result. Old outputs have
    // the shape of the previous run, so they are dropped before this one. With a fixed shape the
    // model sees the full width, where the entries after the tokens have mask 0.
    if (isDynamic_) {
      VRN_ONNX_TRY(wrapInputs(model, count));
      model.outputs = {};
    }
    const std::array<const OrtValue*, 2> inputs{model.ids.get(), model.mask.get()};
    OrtStatus* ran = model.session->run(kInputNames, inputs, kOutputNames, model.outputs);
    if (ran) {
      model.outputs = {};  // Nothing of a failed run is read, now or by the next.
      return ran;
    }
    VRN_ONNX_TRY(tensorValues(model.outputs[0].get(), kOutputNames[0], model.intents.size(), intentLogits));
    // One row of entity logits is needed for each token: 7 tokens and 5 labels make 35 values. The
    // word starts that attach looks up all lie below this token count.
    return tensorValues(model.outputs[1].get(), kOutputNames[1], count * model.entities.size(), slotLogits);
  }

  void attach(DataFlowDecoderResult& result, const Model& model, std::span<const float> intentLogits,
              std::span<const float> slotLogits) const {
    const bert::TokenInput& input = *model.input;
    const size_t labels = model.entities.size();
    Owned<seglist> list = wordListNew(0);
    Vector<Segment>& items = list->segments;
    // A word adds at most three items, when it is a run of its own: opening, word and closing. The
    // other two are the intent's opening and its closing, so 4 words give at most 14.
    items.reserve(3 * input.wordsTaken + 2);
    const auto item = [&](std::string_view text, float probability) {
      items.push_back({.score = static_cast<int32_t>(probability * kProbabilityScale), .label = String(text)});
    };
    const auto opening = [&](std::string_view label, float probability) { item(nluOpening(label), probability); };

    const Choice intent = softmaxBest(intentLogits, temperature_);
    opening(model.intents[intent.index], intent.probability);
    // The label of the open run, or nothing while no run is open.
    std::optional<size_t> previous;
    bool open = false;
    for (size_t w = 0; w < input.wordsTaken; ++w) {
      const size_t position = input.wordStarts[w];
      // With 5 labels, a word whose first token is at position 3 reads values 15 to 19.
      const Choice entity = softmaxBest(slotLogits.subspan(position * labels, labels), temperature_);
      // An empty optional differs from any index, so outside a run each word comes through here.
      // For the labels other, city, city, other the items are: word, opening, word, word, closing,
      // word. The opening has the probability of the run's first word. Neighbouring entities with
      // the same label merge into one run.
      if (entity.index != previous) {
        if (open) item(kNluClosing, 0);
        open = entity.index != static_cast<size_t>(other_);
        previous = open ? std::optional(entity.index) : std::nullopt;
        if (open) opening(model.entities[entity.index], entity.probability);
      }
      // The word index counts from the first word taken, so firstWord leads back to the result's
      // own list. Words that did not fit the context width are missing from the NLU list.
      item(result.words->segments[input.firstWord + w].label, entity.probability);
    }
    // A run that reaches the last word has no later word to close it.
    if (open) item(kNluClosing, 0);
    item(kNluClosing, 0);

    result.nluLists.clear();
    // There is one entry for each phrase, and at least one; the list goes to the first and the
    // others stay empty. The vector is no longer empty after this, so process will not label the
    // result twice.
    result.nluLists.resize(result.phrase ? std::max<size_t>(result.phrase->count(), 1) : 1);
    result.nluLists[0].push_back(std::move(list));
  }

  // Settings.
  RecordRef<KeyedStream> model_;
  RecordRef<KeyedStringArray> intents_;
  RecordRef<KeyedStringArray> entities_;
  RecordRef<KeyedStringArray> vocabulary_;
  // For each vocabulary word, the index in tokens_ where its sequence of ids begins.
  RecordRef<KeyedS32> starts_;
  RecordRef<KeyedS32> tokens_;
  Owned<bert::WordPieceTable> pieces_;
  OnnxOptions options_;
  int64_t cls_ = 0;
  int64_t sep_ = 0;
  int64_t unknown_ = 0;
  // Zero means that no width has been set, and init then makes no Model.
  int32_t width_ = 0;
  // The index of the entity label whose words stand outside any brackets.
  int32_t other_ = 0;
  float temperature_ = 1.75F;
  bool isDynamic_ = true;

  // Empty from the start of init until it has succeeded, and after a new word-piece table is set.
  Owned<Model> inUse_;
  RcPtr<DataFlowDecoderResult> held_;  // An early final result, until it comes again.
};

}  // namespace
}  // namespace vrn

VRN_ELEMENT(dataFlow_register_spotfilterBert, vrn::BertNlu)

#endif  // ORRIVOX_WITH_ONNX
