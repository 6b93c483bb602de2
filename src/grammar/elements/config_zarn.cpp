// "config-zarn": builds the transducers of an LVCSR decoder from grammar text, and hands them to the decoder.
//
// It has no channels. Given the acoustic model's phoneme name set, phonology rules, a pronunciation model and
// normalisation rules, a grammar or a phrase list set as text is built at once into LG and HC (or HCLG), which go as
// streams to the settings that "lg-key" and "hc-key" (or "hclg-key") name; a semantic transducer goes to "s-key".
// Grammars of classes arrive under class keys of the root ("grammar-stream.city" for the class ~city of "add-classes")
// and go out as root settings "class.city" and, for their meaning, "nlu-class.city".
#include <algorithm>

#include "core/records/keyed.h"
#include "core/stream/memory_streams.h"
#include "dataflow/element/element.h"
#include "dataflow/transducers/class_settings.h"
#include "grammar/phonology/rule_set.h"
#include "grammar/text/predictor.h"
#include "grammar/text/stored_letter_map.h"
#include "grammar/transducer/search_graphs.h"
#include "zarn/classes/classtrans.h"

namespace vrn {
namespace {

constexpr std::string_view kDefaultDialect = "Default";
constexpr std::string_view kModes[] = {"always", "as-needed", "never"};
constexpr std::string_view kNever = "never";
constexpr std::string_view kAsNeeded = "as-needed";
constexpr std::string_view kAlways = "always";
constexpr std::string_view kClassTarget = "class.";
constexpr std::string_view kNluClassTarget = "nlu-class.";
// The limit covers prefix and class name together: "class." leaves 121 bytes for the name and
// "nlu-class." leaves 117.
constexpr size_t kMaxKeyBytes = 127;  // Of a class key or a class setting.
constexpr size_t kTextStart = 16384;
constexpr size_t kStreamStart = 10000;
constexpr size_t kStreamLimit = 1000000000;
constexpr int32_t kDefaultWeightBits = 24;

// The keys under which grammar text arrives; a class key is one of them, a dot and the class.
constexpr Key kStreamKeys[] = {Key::GrammarStream, Key::PhrasesStream, Key::NluGrammarStream};

// A null list counts as one without names, which lets updateClassKeys serve for a first list and
// for a removal.
bool listHas(const ClassNameList* list, std::string_view name) {
  return list && std::ranges::find(list->names, name) != list->names.end();
}

// Work starts when a text is set, not in push. init makes the phonology rule set, the model
// setters make the predictor and the normaliser, and takeGrammar then runs a whole build inside
// the setting call, so the models must be in place before the text. A main grammar replaces hc_,
// hclg_ and lg_, which stay for the result settings to read. Class grammars and semantic
// transducers are written straight to their target settings and leave those three alone.
class ConfigZarn final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Config, "config-zarn", "create FSTs from text description"};

  static constexpr auto settings() {
    using Self = ConfigZarn;
    return settingTable(
        setting<&Self::setClasses>(Key::AddClasses), setting<&Self::setNluClasses>(Key::AddNluClasses),
        setting<&Self::setDialect>(Key::Dialect).invalidates(),
        setting<&Self::frameStack_>(Key::FrameStack).within(kZeroOrOne), setting<&Self::setGrammar>(Key::GrammarStream),
        result<&Self::readHc>(Key::HcGen), setting<&Self::hcKey_>(Key::HcKey).invalidates(),
        result<&Self::readHclg>(Key::HclgGen), setting<&Self::hclgKey_>(Key::HclgKey),
        result<&Self::readLg>(Key::LgGen), setting<&Self::lgKey_>(Key::LgKey).invalidates(),
        setting<&Self::lgUpdatesS_>(Key::LgUpdatesS).within(kZeroOrOne), setting<&Self::sKey_>(Key::SKey).invalidates(),
        setting<&Self::setMode>(Key::Mode).heldIn<&Self::mode_>(), setting<&Self::names_>(Key::Names).invalidates(),
        setting<&Self::namesKey_>(Key::NamesKey).invalidates(), setting<&Self::setNluGrammar>(Key::NluGrammarStream),
        setting<&Self::setOrthnorm>(Key::Orthnorm), setting<&Self::setOrthnormRules>(Key::OrthnormRegexp),
        setting<&Self::phonology_>(Key::Phonology).invalidates(), setting<&Self::setPhrases>(Key::PhrasesStream),
        setting<&Self::preCompose_>(Key::PreCompose).within(kZeroOrOne),
        setting<&Self::setPronunciation>(Key::Pronunciation), setting<&Self::removeClasses>(Key::RemoveClasses),
        setting<&Self::removeNluClasses>(Key::RemoveNluClasses),
        setting<&Self::setTextNormalization>(Key::TextNormalization),
        setting<&Self::weightBits_>(Key::WeightBits).within(kPositive));
  }

 private:
  Status push(PortSpan /*inputs*/, PortSpan /*outputs*/) override {
    return fail(DataFlowRC::ProcessingCheckFailed, "vmtPush() called on element with no channels.");
  }

  // ---- Initialisation: the name set and the rule set bound to it.

  Status init() override {
    // Text for the semantic transducer is compiled without any of the tools, so the models are not
    // required here. No rule set is made on this path; if there has been none before, checkTools
    // refuses text that needs LG.
    if (!sKey_.empty() && hcKey_.empty() && lgKey_.empty()) return {};  // Semantic transducers only.
    VRN_TRY(require({Key::Phonology, Key::Pronunciation, Key::TextNormalization}));
    if (!names_ && namesKey_.empty()) {
      return fail(DataFlowRC::ConfigMissing, "Missing configuration: Set one of \"%s\" or \"%s\".", keyName(Key::Names),
                  keyName(Key::NamesKey));
    }
    // An object found under "names-key" takes precedence and overwrites whatever "names" had set.
    if (!namesKey_.empty()) {
      RcPtr<CntrObj> object;
      VRN_TRY(dataFlowGetObject(flow(), namesKey_, object));
      if (!object) return fail(DataFlowRC::ConfigMissing, "Key \"%s\" contains a NULL object.", namesKey_.c_str());
      // The type is tested before the object is moved into a RecordRef<Names>, and a mismatch is
      // reported with both type names.
      if (!object->as<Names>()) {
        return fail(DataFlowRC::InconsistentSettings,
                    "Expecting configuration type \"%s\" for \"%s\", found \"%s\" instead.",
                    containerType<Names>().name, namesKey_.c_str(), object->typeName());
      }
      names_ = RecordRef<Names>(std::move(object));
    }
    if (!names_)
      return fail(DataFlowRC::InconsistentSettings, "\"%s\" is not a phoneme name set.", keyName(Key::Names));

    // The rule set keeps pointing into the rules and the name set that it was made from, so these stay with it until
    // the next initialisation, whatever the settings do meanwhile.
    ruleSet_.reset();
    boundNames_ = {};
    boundRules_ = {};
    // Creating the rules and binding the names share one error path. The three members were
    // emptied above and are filled only after both steps succeed, so after a failure checkTools
    // finds nothing to build with.
    StatusOr<Owned<phoneRules>> made = phoneRuleSetCreate(*phonology_, dialect_, {});
    const Status bound = made.ok() ? phoneRuleSetBindNames(made->get(), names_.get()) : made.status().copy();
    if (failed(bound)) return fail(DataFlowRC::InitFailed, "Phonology error: %s.", String(bound.message()).c_str());
    ruleSet_ = *std::move(made);
    boundNames_ = names_;
    boundRules_ = phonology_;
    return {};
  }

  // ---- Models.

  Status damaged(Key key) const {
    return fail(DataFlowRC::InvalidArgument, "The object of \"%s\" is damaged.", keyName(key));
  }

  // Null and empty text both select the default dialect. The rule set is not touched here, as init
  // is what reads dialect_.
  Status setDialect(std::optional<String> dialect) {
    dialect_ = dialect && !dialect->empty() ? *dialect : String(kDefaultDialect);
    return {};
  }

  // "always" and "never" fix lgUpdatesS_ at once, while "as-needed" leaves its value alone until
  // buildLgFor has looked at a grammar. An unknown text is refused before anything changes.
  Status setMode(std::optional<String> mode) {
    if (!mode) {
      mode_ = String(kNever);  // A cleared mode has the initial text.
      return {};
    }
    if (std::ranges::find(kModes, std::string_view(*mode)) == std::end(kModes)) {
      return fail(DataFlowRC::OutOfRange, "%s must be \"always\", \"as-needed\", or \"never\", not \"%s\".",
                  keyName(Key::Mode), mode->c_str());
    }
    if (*mode == kAlways) lgUpdatesS_ = 1;
    if (*mode == kNever) lgUpdatesS_ = 0;
    mode_ = std::move(*mode);
    return {};
  }

  // The new map is decoded first, so a damaged object leaves the old map and predictor working.
  // After that the predictor has to go before letterMap_ is replaced, since it was created with
  // the address of that map.
  Status setOrthnorm(const RecordRef<ortNormC>& normaliser) {
    std::optional<LetterMap> map;
    if (normaliser) {
      map = letterMapFromStored(*normaliser);
      if (!map) return damaged(Key::Orthnorm);
    }
    predictor_.reset();
    letterMap_ = std::move(map);
    return rebuildPredictor();
  }

  Status setOrthnormRules(RecordRef<textNormRulesC> rules) {
    // This runtime is made only to test the rules and is dropped at once. A null value passes the
    // test and clears the rules.
    if (rules && !textNormCreate(*rules)) return damaged(Key::OrthnormRegexp);
    predictor_.reset();
    orthnormRules_ = std::move(rules);
    return rebuildPredictor();
  }

  Status setPronunciation(RecordRef<g2pronunC> model) {
    predictor_.reset();
    pronunciation_ = std::move(model);
    return rebuildPredictor();
  }

  // Callers have already reset predictor_, so without a pronunciation model it stays null and the
  // setting still succeeds. The orthnorm rules and the letter map are optional and are passed as
  // null when unset. This lets the three settings arrive in any order, with each one making the
  // predictor anew.
  Status rebuildPredictor() {
    if (!pronunciation_) return {};
    predictor_ = pronunCreate(*pronunciation_, orthnormRules_.get(), letterMap_ ? &*letterMap_ : nullptr);
    return predictor_ ? Status() : damaged(Key::Pronunciation);
  }

  // The old normaliser is dropped before the new rules are tried, so damaged rules leave none, and
  // checkTools then reports the setting as missing.
  Status setTextNormalization(RecordRef<textNormRulesC> rules) {
    normaliser_.reset();
    textRules_ = std::move(rules);
    if (!textRules_) return {};
    normaliser_ = textNormCreate(*textRules_);
    return normaliser_ ? Status() : damaged(Key::TextNormalization);
  }

  // ---- Class keys.

  static String classKey(Key stream, std::string_view name) { return String(keyName(stream)).append(".").append(name); }

  // The limit applies to the whole key: "grammar-stream." takes 15 of the 127 bytes, which leaves
  // 112 for the class name.
  Status checkClassKeys(const ClassNameList& list, Key stream) const {
    for (const String& name : list.names) {
      if (classKey(stream, name).size() > kMaxKeyBytes) {
        return fail(DataFlowRC::InvalidArgument, "The class key %s.%s is longer than %zu bytes.", keyName(stream),
                    name.c_str(), kMaxKeyBytes);
      }
    }
    return {};
  }

  // Subscribes the names of `added` that `kept` lacks and unsubscribes those of `kept` that `added` lacks, stopping at
  // the first failure.
  Status updateClassKeys(const ClassNameList* added, const ClassNameList* kept, Key stream) {
    // With `kept` holding a and b, and `added` holding b and c, c is subscribed, then a is
    // unsubscribed, and b is left alone. A null `added` therefore unsubscribes the whole of
    // `kept`.
    if (added) {
      for (const String& name : added->names) {
        if (!listHas(kept, name)) VRN_TRY(dataFlowSubscribe(flow(), classKey(stream, name), keyName(stream)));
      }
    }
    if (kept) {
      for (const String& name : kept->names) {
        if (!listHas(added, name)) VRN_TRY(unsubscribe(classKey(stream, name)));
      }
    }
    return {};
  }

  Status unsubscribe(const String& key) {
    const DataFlowRC rc = dataFlowUnsubscribe(flow(), key);
    if (!failed(rc)) return {};
    return fail(DataFlowRC::SettingNotApplied, "Unsubscribe failed: %s", key.c_str());
  }

  // Setting the same list object again does nothing. A different object with the same names also
  // leaves the subscriptions as they are, because updateClassKeys compares the names.
  Status changeClasses(RcPtr<ClassNameList>& kept, RcPtr<ClassNameList> list, std::span<const Key> streams) {
    if (list == kept) return {};
    Status outcome;
    if (list) {
      // The lengths are checked for all streams before the first subscription, so a name that is
      // too long leaves both the old list and its keys in force.
      for (const Key stream : streams) {
        outcome = checkClassKeys(*list, stream);
        if (!outcome.ok()) return outcome;
      }
    }
    for (const Key stream : streams) {
      outcome = updateClassKeys(list.get(), kept.get(), stream);
      if (!outcome.ok()) break;
    }
    // From here on the new list is the one that the next change is compared with.
    kept = std::move(list);
    return outcome;
  }

  // A class grammar can arrive as grammar text or as a phrase list, so each name in "add-classes"
  // is watched under two keys. A name in "add-nlu-classes" is watched under one.
  static constexpr Key kGrammarKeys[] = {Key::GrammarStream, Key::PhrasesStream};
  static constexpr Key kNluKeys[] = {Key::NluGrammarStream};

  Status setClasses(RcPtr<ClassNameList> list) { return changeClasses(classes_, std::move(list), kGrammarKeys); }
  Status setNluClasses(RcPtr<ClassNameList> list) { return changeClasses(nluClasses_, std::move(list), kNluKeys); }

  // A null `kept` is fine here: with both lists null, updateClassKeys has nothing to do.
  Status dropClasses(RcPtr<ClassNameList>& kept, std::span<const Key> streams) {
    Status outcome;
    for (const Key stream : streams) {
      outcome = updateClassKeys(nullptr, kept.get(), stream);
      if (!outcome.ok()) break;
    }
    kept = nullptr;
    return outcome;
  }

  // The value is ignored; setting the key is itself the command to remove the whole list.
  Status removeClasses(RcPtr<void> /*any*/) { return dropClasses(classes_, kGrammarKeys); }
  Status removeNluClasses(RcPtr<void> /*any*/) { return dropClasses(nluClasses_, kNluKeys); }

  // A class key of the root that this element watches.
  Status onOtherSetting(const char* name, DataFlowSetting& setting) override {
    const std::string_view key = name;
    for (const Key stream : kStreamKeys) {
      const std::string_view prefix = keyName(stream);
      // The key needs the prefix, a dot and at least one more character. For "grammar-stream.city"
      // the prefix has 14 bytes, the byte at 14 is the dot, and the class is what starts at 15,
      // "city". A bare "grammar-stream." is not taken as a class key.
      if (key.size() <= prefix.size() + 1 || !key.starts_with(prefix) || key[prefix.size()] != '.') continue;
      if (setting.readRequest) return {};
      RcPtr<ByteStream> text;
      if (!takeValue(setting, text)) return refuseValue(*this, setting);
      return takeGrammar(stream, String(key.substr(prefix.size() + 1)), std::move(text));
    }
    return DataFlowRC::SettingNotFound;
  }

  // ---- Grammar text.

  Status setGrammar(RcPtr<ByteStream> stream) { return takeGrammar(Key::GrammarStream, {}, std::move(stream)); }
  Status setPhrases(RcPtr<ByteStream> stream) { return takeGrammar(Key::PhrasesStream, {}, std::move(stream)); }
  Status setNluGrammar(RcPtr<ByteStream> stream) { return takeGrammar(Key::NluGrammarStream, {}, std::move(stream)); }

  Status readText(ByteStream& stream, String& text) const {
    String read(kTextStart, '\0');
    size_t used = 0;
    for (;;) {
      // One byte is always left spare, and growing at this point keeps the next request at one
      // byte or more. The first read asks for 16383 bytes; if they all come, the buffer doubles to
      // 32768 and the next asks for 16384. A request for zero bytes would be mistaken for the end
      // of the stream below.
      if (used + 1 >= read.size()) read.resize(read.size() * 2);
      const size_t got = streamRead(stream, read.data() + used, 1, read.size() - used - 1);
      // The bytes are counted before the code is looked at, so those that arrive together with End
      // are kept.
      used += got;
      const StreamCode code = streamGetCode(stream);
      if (code == StreamCode::End || (code == StreamCode::Ok && got == 0)) break;  // Nothing more is coming.
      if (code != StreamCode::Ok) return fail(DataFlowRC::StreamFailed, "%s", streamErrorDetail(stream));
    }
    read.resize(used);
    text = std::move(read);
    return {};
  }

  // Text on a stream key: `className` is empty for the element's own key.
  Status takeGrammar(Key stream, const String& className, RcPtr<ByteStream> source) {
    // Clearing a stream setting is not an error and keeps the results of the last build.
    if (!source) return {};
    String text;
    VRN_TRY(readText(*source, text));
    // Phrases are turned into grammar text first and follow the same path as a grammar from there
    // on.
    if (stream == Key::PhrasesStream) {
      String grammar;
      VRN_TRY(wrap(phrasesToGrammar(keyName(Key::PhrasesStream), text, grammar)));
      text = std::move(grammar);
    }
    // The build may decide on "lg-updates-s" first.
    const auto semanticsToo = [this] { return !sKey_.empty() && lgUpdatesS_ != 0; };
    // Semantic text is dealt with before checkTools, because compiling it uses none of the tools.
    if (stream == Key::NluGrammarStream) {
      if (className.empty()) {
        if (sKey_.empty()) {
          return fail(DataFlowRC::InvalidArgument, "Configuration for \"%s\" not found.", keyName(Key::SKey));
        }
        return compileSemanticTo(sKey_, {}, text);
      }
      return compileSemanticTo(kNluClassTarget, className, text);
    }
    VRN_TRY(checkTools());
    // The transducer for search is built before the one for meaning, so a text that fails the
    // first gets no new semantic transducer. For the class "city" the two go to "class.city" and
    // "nlu-class.city".
    if (className.empty()) {
      VRN_TRY(buildAll(text));
      if (semanticsToo()) VRN_TRY(compileSemanticTo(sKey_, {}, text));
      return {};
    }
    VRN_TRY(compileClass(className, text));
    if (semanticsToo()) VRN_TRY(compileSemanticTo(kNluClassTarget, className, text));
    return {};
  }

  // What a build needs, or the setting that it misses.
  Status checkTools() const {
    // The test is on what init bound, not on names_ or phonology_, since the build works with the
    // bound objects.
    const auto missing = [this](Key key) {
      return fail(DataFlowRC::ConfigMissing, "Configuration for \"%s\" not found.", keyName(key));
    };
    if (!predictor_) return missing(Key::Pronunciation);
    if (!normaliser_) return missing(Key::TextNormalization);
    if (!boundNames_) return missing(Key::Names);
    if (!ruleSet_) return missing(Key::Phonology);
    return {};
  }

  // These are borrowed pointers into the engines, good until the next setter or init replaces one.
  // checkTools must have passed before.
  PronunciationTools tools() {
    return {.predictor = predictor_.get(),
            .rules = ruleSet_.get(),
            .names = boundNames_.get(),
            .normaliser = normaliser_.get()};
  }

  // An engine's failure, with this element's name in front.
  Status wrap(const Status& status) const {
    // A status without a message is passed on as its bare code, which also covers success.
    if (status.ok() || !status.hasMessage()) return status.code();
    const std::string_view text = status.message();
    return fail(status.code(), "%.*s", VRN_TEXT_ARGS(text));
  }

  // ---- Building.

  Status buildLgFor(const String& text, bool isClass, TransPtr& lg) {
    const bool separate = lgUpdatesS_ != 0;
    // Only the main grammar is judged, and only when there is a place for S and the mode leaves
    // the question open or says "always". Classes follow the value of lgUpdatesS_ that stands when
    // they arrive.
    const bool judge = !isClass && !sKey_.empty() && mode_ != kNever;
    LgReport report;
    const Status built =
        buildLg(text, tools(),
                {.isClass = isClass, .separateSemantics = separate, .judgeOutputs = judge, .weightBits = weightBits_},
                lg, report);
    // With "as-needed", LG leaves the meaning to S when the grammar has outputs of its own, or classes.
    if (judge && report.compiled && mode_ == kAsNeeded) {
      // Differing outputs count even if the build failed after the text was compiled, whereas
      // classes count only after a build that succeeded.
      const bool separateNow = report.outputsDiffer || (built.ok() && report.hasClasses);
      // The decision must be stored before takeGrammar asks semanticsToo, which reads it to choose
      // whether S is compiled as well.
      VRN_TRY(dataFlowSetInt(flow(), Key::LgUpdatesS, separateNow ? 1 : 0));
    }
    return wrap(built);
  }

  Status buildAll(const String& text) {
    // The old results go first, so that a failed build cannot leave the transducers of an earlier
    // text to be read as if they were new.
    hc_ = hclg_ = lg_ = nullptr;
    VRN_TRY(buildLgFor(text, false, lg_));
    VRN_TRY(wrap(buildHc(*boundNames_, *lg_, frameStack_, weightBits_, hc_)));
    // An LG for which zarn_is_classtrans2 holds is kept apart from HC even with "pre-compose" set.
    const bool compose = preCompose_ != 0 && !zarn_is_classtrans2(lg_.get());
    if (compose) {
      const Status composed = composeHclg(*hc_, *lg_, weightBits_, hclg_);
      // The parts are released whether or not composing succeeded. After this, reading "hc-gen" or
      // "lg-gen" fails because neither exists.
      hc_ = lg_ = nullptr;
      VRN_TRY(wrap(composed));
    }
    // All targets are emptied before any is filled, so a new HC never stands beside the LG of an
    // earlier text. A target that this build does not fill stays null.
    for (const String* key : {&hcKey_, &hclgKey_, &lgKey_}) {
      if (!key->empty()) VRN_TRY(dataFlowSetRef(flow(), *key, nullptr));
    }
    if (compose) return handOver(hclg_, "HCLG", hclgKey_);
    VRN_TRY(handOver(hc_, "HC", hcKey_));
    return handOver(lg_, "LG", lgKey_);
  }

  // Without a target key nothing is written, but the transducer stays in its member for the result
  // settings.
  Status handOver(const TransPtr& t, const char* name, const String& key) {
    if (key.empty()) return {};
    RcPtr<ByteStream> stream;
    VRN_TRY(serialise(t, name, stream));
    return dataFlowSetRef(flow(), key, stream);
  }

  // A class gets an LG and no HC, and it is held in a local so that the results of the main
  // grammar survive.
  Status compileClass(const String& className, const String& text) {
    TransPtr lg;
    VRN_TRY(buildLgFor(text, true, lg));
    return publish(kClassTarget, className, *lg);
  }

  Status compileSemanticTo(std::string_view target, const String& className, const String& text) {
    TransPtr s;
    VRN_TRY(wrap(compileSemantic(text, weightBits_, s)));
    return publish(target, className, *s);
  }

  // Writes a transducer to a setting: without a class, the one that `target` names from this element; with one, the
  // root's setting `target` and the class name.
  Status publish(std::string_view target, const String& className, const zarn_trans& t) {
    const String name = String(target).append(className);
    // The names were checked with their stream prefixes, but the target has a different prefix, so
    // the length is tested again here.
    if (name.size() > kMaxKeyBytes) {
      return fail(DataFlowRC::InvalidArgument, "The class setting %s is longer than %zu bytes.", name.c_str(),
                  kMaxKeyBytes);
    }
    RcPtr<ByteStream> stream;
    VRN_TRY(writeStream(t, name.c_str(), stream));
    Element& owner = className.empty() ? flow() : dataFlowGetRoot(*this);
    return dataFlowSetRef(owner, name, stream);
  }

  Status writeStream(const zarn_trans& t, const char* name, RcPtr<ByteStream>& out) const {
    RcPtr<ByteStream> stream = streamFromCircularBuffer(kStreamStart, kStreamLimit);
    const ZarnStatus written = writeTrans(t, *stream);
    // When the stream and the writer both failed, the stream's error is the one reported. End is
    // accepted here as well as Ok.
    if (const StreamCode sc = streamGetCode(*stream); sc != StreamCode::Ok && sc != StreamCode::End) {
      return fail(DataFlowRC::StreamFailed, "%s: %s", name, streamErrorDetail(*stream));
    }
    if (failed(written)) {
      return fail(DataFlowRC::InvalidArgument, "%s: %s", name, zarn_error_kind_text(written.code()));
    }
    out = std::move(stream);
    return {};
  }

  // ---- Results.

  Status serialise(const TransPtr& t, const char* name, RcPtr<ByteStream>& out) const {
    // This is the case before the first build, after a failed one, and for the form that the last
    // build did not leave: HCLG without composing, HC and LG with it.
    if (!t) {
      return fail(DataFlowRC::SettingNotAvailable, "FST \"%s\" does not exist, set \"%s\" to create.", name,
                  keyName(Key::GrammarStream));
    }
    return writeStream(*t, name, out);
  }

  // Each read writes the transducer into a new stream, so one reader's position does not affect
  // another's.
  Status readHc(RcPtr<ByteStream>& out) const { return serialise(hc_, "HC", out); }
  Status readLg(RcPtr<ByteStream>& out) const { return serialise(lg_, "LG", out); }
  Status readHclg(RcPtr<ByteStream>& out) const { return serialise(hclg_, "HCLG", out); }

  // Settings.
  std::optional<String> dialect_;
  String mode_{kNever};
  String namesKey_, hcKey_, hclgKey_, lgKey_, sKey_;
  // Written from three places: its own setting, setMode, and the judgement in buildLgFor.
  int32_t lgUpdatesS_ = 0;
  int32_t preCompose_ = 0;
  int32_t weightBits_ = kDefaultWeightBits;
  int32_t frameStack_ = 0;
  RecordRef<Names> names_;
  RecordRef<phoneRulesC> phonology_;
  RecordRef<g2pronunC> pronunciation_;
  RecordRef<textNormRulesC> orthnormRules_;
  RecordRef<textNormRulesC> textRules_;
  std::optional<LetterMap> letterMap_;
  RcPtr<ClassNameList> classes_;
  RcPtr<ClassNameList> nluClasses_;

  // Engines made from them.
  Owned<pronunOb> predictor_;
  Owned<textNormOb> normaliser_;
  Owned<phoneRules> ruleSet_;
  RecordRef<Names> boundNames_;        // The rule set's name set,
  RecordRef<phoneRulesC> boundRules_;  // and its rules.

  // What the last build made.
  TransPtr hc_;
  // After a successful build either this one is set and the other two are null, or the other way
  // round.
  TransPtr hclg_;
  TransPtr lg_;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_configZarn, ConfigZarn)

}  // namespace vrn
