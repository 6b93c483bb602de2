// "island-textnorm": normalises a text and predicts the pronunciation of its words, phrase by phrase.
//
// A text set on "normalize-text" is cut into phrases where the phrase-break rules left a mark (an underscore beside a
// punctuation character), each phrase is normalised and its words pronounced, and then the "callback" handler runs.
// Meanwhile it walks "phrase-iterator" and reads "text" and "phonemes", the pronunciation after the phonology rules of
// the dialect.
#include "core/records/keyed.h"
#include "core/records/text_rules.h"
#include "core/util/text.h"
#include "dataflow/element/element.h"
#include "dataflow/element/iterator.h"
#include "grammar/compile/grammar.h"
#include "grammar/compile/pronunciation.h"
#include "grammar/compile/substitute.h"
#include "grammar/network/order.h"
#include "grammar/network/to_text.h"
#include "grammar/phonology/apply_rules.h"
#include "grammar/text/predictor.h"
#include "grammar/text/stored_letter_map.h"

namespace vrn {
namespace {

constexpr std::string_view kDefaultDialect = "Default";
// Seven of these nine characters are in kPhraseContinues or kSentenceEnds. The other two, '<' and
// '>', open and close a group; process relies on this split in its last branch.
constexpr std::string_view kBreakCharacters = ",:;-!?.<>";
constexpr std::string_view kPhraseContinues = ",-:;";
constexpr std::string_view kSentenceEnds = "!.?";
constexpr char kBreakMark = '_';
// Given to text after the last mark and to words left over at the end, so both count as the end of
// a sentence.
constexpr char kLastBreak = '.';
constexpr const char* kPause = ".pau";
constexpr int32_t kMaxCondition = 32767;
constexpr Range kCondition{0, kMaxCondition, "%s value must be 0..32767, not %i"};

// The words and their pronunciations are each joined by single spaces. decorate may then add
// pauses and a punctuation mark to the pronunciation, but not to the text.
struct Phrase {
  String text;
  String pronunciation;
  char breakCharacter;
};

// The text is a view into the string given to cutSegments, which must therefore live as long as
// the segments.
struct Segment {
  std::string_view text;
  char breakCharacter;
};

bool isBreakCharacter(char c) { return kBreakCharacters.find(c) != std::string_view::npos; }

// The pieces of a text between its break marks.
Vector<Segment> cutSegments(std::string_view text) {
  Vector<Segment> segments;
  size_t start = 0;
  // In "Hi,_ you_! ok" the underscore at 3 takes the comma before it and gives "Hi" with ','. The
  // one at 8 takes the '!' after it and gives "you" with '!'. The rest, "ok", gets kLastBreak.
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != kBreakMark) continue;
    size_t markStart = at;
    size_t markEnd = at + 1;
    char breakCharacter = 0;
    // The character before the underscore is preferred to the one after it. Requiring at > start
    // stops a character from serving two marks: in "a_,_b" the comma belongs to the first
    // underscore, and the second stays in the text.
    if (at > start && isBreakCharacter(text[at - 1])) {
      breakCharacter = text[--markStart];
    } else if (at + 1 < text.size() && isBreakCharacter(text[at + 1])) {
      breakCharacter = text[markEnd++];
    } else {
      // An underscore with no break character beside it is ordinary text and remains in its
      // segment.
      continue;
    }
    segments.push_back({text.substr(start, markStart - start), breakCharacter});
    start = markEnd;
    while (start < text.size() && kWhiteSpace.find(text[start]) != std::string_view::npos) ++start;
    // The loop's increment brings `at` back to `start`. The subtraction cannot wrap, because
    // `start` is already past a mark.
    at = start - 1;
  }
  const std::string_view last = text.substr(std::min(start, text.size()));
  // A blank remainder gives no segment, so an empty or blank text gives none at all.
  if (last.find_first_not_of(kWhiteSpace) != std::string_view::npos) segments.push_back({last, kLastBreak});
  return segments;
}

// The models can be set in any order, and each setter makes its engine anew. Setting a text runs
// process, which cuts and normalises it, then pronounce, which fills phrases_, and then the
// callback. The results depend on current_, which an iterator moves, so text and phonemes have
// nothing to give until an iterator has stepped onto a phrase. Phonology is applied when
// "phonemes" is read, not while the text is processed.
class IslandTextnorm final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Island, "island-textnorm",
                                     "Provide text normalization and pronunciation prediction"};

  static constexpr auto settings() {
    using Self = IslandTextnorm;
    return settingTable(
        setting<&Self::addPause_>(Key::AddPause).within(kZeroOrOne),
        setting<&Self::addPunctuation_>(Key::AddPunctuation).within(kZeroOrOne),
        setting<&Self::breakFlags_>(Key::BrkCondition).within(kCondition),
        setting<&Self::textFlags_>(Key::TxtCondition).within(kCondition), Setting(Key::Callback),
        setting<&Self::setDialect>(Key::Dialect), setting<&Self::normalizeText>(Key::NormalizeText),
        setting<&Self::setOrthnorm>(Key::Orthnorm), setting<&Self::setOrthnormRules>(Key::OrthnormRegexp),
        setting<&Self::setPartOfSpeech>(Key::PartOfSpeech).accepts<KeyedStream>(),
        result<&Self::phonemes>(Key::Phonemes), setting<&Self::setPhonology>(Key::Phonology),
        setting<&Self::setPhraseBreak>(Key::PhraseBreak), result<&Self::phraseIterator>(Key::PhraseIterator),
        setting<&Self::setPronunciation>(Key::Pronunciation), result<&Self::text>(Key::Text),
        setting<&Self::setTextNormalization>(Key::TextNormalization).required());
  }

 private:
  Status push(PortSpan /*inputs*/, PortSpan /*outputs*/) override {
    return fail(DataFlowRC::ProcessingCheckFailed, "vmtPush() called on element with no channels.");
  }

  // ---- Models, and the engines made of them.

  Status damaged(Key key) const {
    return fail(DataFlowRC::InvalidArgument, "The object of \"%s\" is damaged.", keyName(key));
  }

  // A dialect is fixed when the rule set is created, so a change of dialect makes the rule set
  // again from the rules already held.
  Status setDialect(std::optional<String> dialect) {
    dialect_ = dialect && !dialect->empty() ? *dialect : String(kDefaultDialect);
    return rebuildPhonology();
  }

  Status setPhonology(RecordRef<phoneRulesC> rules) {
    phonology_ = std::move(rules);
    return rebuildPhonology();
  }

  // The old set is dropped first, so a failure leaves none, and phonemes then reports that there
  // is no model. Having no rules is not an error. Names are not bound here; applyPhonology binds
  // its own for each call.
  Status rebuildPhonology() {
    ruleSet_.reset();
    if (!phonology_) return DataFlowRC::Ok;
    StatusOr<Owned<phoneRules>> made = phoneRuleSetCreate(*phonology_, std::string_view(dialect_), {});
    if (!made.ok()) {
      return fail(DataFlowRC::InvalidArgument, "Phonology error: (%i) %s.", made.status().detail(),
                  String(made.status().message()).c_str());
    }
    ruleSet_ = *std::move(made);
    return DataFlowRC::Ok;
  }

  // The map is decoded into a local, so a damaged object is refused with the present map and
  // predictor untouched.
  Status setOrthnorm(const RecordRef<ortNormC>& normaliser) {
    std::optional<LetterMap> map;
    if (normaliser) {
      map = letterMapFromStored(*normaliser);
      if (!map) return damaged(Key::Orthnorm);
    }
    letterMap_ = std::move(map);
    return rebuildPredictor();
  }

  Status setOrthnormRules(RecordRef<textNormRulesC> rules) {
    // The runtime made here serves only as a test of the rules and is discarded.
    if (rules && !textNormCreate(*rules)) return damaged(Key::OrthnormRegexp);
    orthnormRules_ = std::move(rules);
    return rebuildPredictor();
  }

  Status setPronunciation(RecordRef<g2pronunC> model) {
    pronunciation_ = std::move(model);
    return rebuildPredictor();
  }

  Status rebuildPredictor() {
    predictor_.reset();
    if (!pronunciation_) return DataFlowRC::Ok;
    // The predictor is given the address of the map inside letterMap_, so any change to the map
    // has to be followed by this rebuild.
    predictor_ = pronunCreate(*pronunciation_, orthnormRules_.get(), letterMap_ ? &*letterMap_ : nullptr);
    return predictor_ ? Status(DataFlowRC::Ok) : damaged(Key::Pronunciation);
  }

  // A runtime over new rules; false, with nothing changed, when they are damaged.
  static bool takeRules(const RecordRef<textNormRulesC>& rules, RecordRef<textNormRulesC>& kept,
                        Owned<textNormOb>& runtime) {
    Owned<textNormOb> made = rules ? textNormCreate(*rules) : nullptr;
    if (rules && !made) return false;
    // Replacing the runtime first means that the old one is gone before the rules that it was made
    // from are released.
    runtime = std::move(made);
    kept = rules;
    return true;
  }

  Status setPhraseBreak(const RecordRef<textNormRulesC>& rules) {
    return takeRules(rules, breakRules_, breakRuntime_) ? Status() : damaged(Key::PhraseBreak);
  }

  Status setTextNormalization(const RecordRef<textNormRulesC>& rules) {
    return takeRules(rules, textRules_, textRuntime_) ? Status() : damaged(Key::TextNormalization);
  }

  // Clearing the setting succeeds, while any actual tagger is refused.
  Status setPartOfSpeech(RcPtr<CntrObj> tagger) const {
    if (!tagger) return DataFlowRC::Ok;
    return fail(DataFlowRC::SettingNotAvailable,
                "The model uses part-of-speech tagging, but the library was built without support for this.");
  }

  // ---- Texts.

  Status normalizeText(std::optional<String> text) {
    // A cleared text neither drops the present phrases nor runs the callback.
    if (!text) return DataFlowRC::Ok;
    // The phrases must be complete before the callback, whose handler reads them. If processing
    // fails, the handler does not run.
    VRN_TRY(process(*text));
    return raise(Key::Callback);
  }

  Status normalise(textNormOb& runtime, std::string_view text, int32_t flags, String& result) const {
    uint32_t code = 0;
    // The range of both condition settings ends at 32767, so the cast to uint16_t loses nothing.
    auto normalised = textNormApply(String(text), runtime, kAllTextRules, static_cast<uint16_t>(flags), nullptr, &code);
    if (!normalised) {
      return fail(DataFlowRC::Failed, "text normalization error 0x%x while processing \"%.*s\".", code,
                  static_cast<int>(text.size()), text.data());
    }
    result = std::move(*normalised);
    return DataFlowRC::Ok;
  }

  // `words` counts the words from the start of the whole text to the end of this phrase, so a
  // phrase begins where the one before it ended.
  struct PhraseEnd {
    size_t words;
    char breakCharacter;
  };

  Status process(std::string_view text) {
    // The old phrases go before anything can fail. The new generation makes iterators over the
    // earlier text stop instead of walking the new phrases.
    phrases_.clear();
    current_.reset();
    ++generation_;
    // Without phrase-break rules the text is cut as it came, so marks that it already contains
    // still count.
    String broken(text);
    if (breakRuntime_) VRN_TRY(normalise(*breakRuntime_, text, breakFlags_, broken));

    Vector<String> words;
    Vector<PhraseEnd> ends;
    bool inGroup = false;
    for (const Segment& segment : cutSegments(broken)) {
      // Checked inside the loop, so a blank text, which has no segments, succeeds even without
      // normalisation rules.
      if (!textRuntime_) {
        return fail(DataFlowRC::ConfigMissing, "Configuration for \"%s\" not found.", keyName(Key::TextNormalization));
      }
      String normalised;
      VRN_TRY(normalise(*textRuntime_, segment.text, textFlags_, normalised));
      for (std::string_view rest = normalised; !rest.empty();) {
        const std::string_view word = takeWord(rest, " ");
        // Repeated spaces give empty pieces, which must not become words.
        if (!word.empty()) words.emplace_back(word);
      }
      const size_t lastEnd = ends.empty() ? 0 : ends.back().words;
      const bool wordsSince = words.size() > lastEnd;
      const char c = segment.breakCharacter;
      // Inside a group no break ends a phrase, but the words are still collected. If normalising
      // leaves the words alone, "say <_ a,_ b >_ now" makes the single phrase "say a b now": the
      // '<' opens the group, the comma is passed over, the '>' closes it, and the final '.' is
      // recorded after four words.
      if (inGroup) {
        inGroup = c != '>';
      } else if (kPhraseContinues.find(c) != std::string_view::npos) {
        // A break with no text of its own still ends a phrase when earlier segments have left
        // words waiting, as after a closed group.
        if (!normalised.empty() || wordsSince) ends.push_back({words.size(), c});
      } else if (kSentenceEnds.find(c) != std::string_view::npos) {
        if (!normalised.empty() || wordsSince || (ends.empty() && !words.empty())) ends.push_back({words.size(), c});
      } else {
        // Only '<' and '>' reach this branch, so a '>' without an open group changes nothing.
        inGroup = c == '<';
      }
    }
    // Words can be left without an end when a group was never closed or when the text stopped
    // right after a '>'.
    if (words.size() > (ends.empty() ? 0 : ends.back().words)) ends.push_back({words.size(), kLastBreak});
    return pronounce(words, ends);
  }

  Status pronounce(std::span<const String> words, std::span<const PhraseEnd> ends) {
    size_t first = 0;
    // Ends of 2 and 5 give one phrase of words 0 and 1 and another of words 2 to 4.
    for (const PhraseEnd& end : ends) {
      Phrase phrase{.breakCharacter = end.breakCharacter};
      for (size_t i = first; i < end.words; ++i) {
        if (i > first) {
          phrase.text += ' ';
          phrase.pronunciation += ' ';
        }
        phrase.text += words[i];
        // Without a pronunciation model the text is still delivered, and the pronunciation holds
        // no phones.
        if (!predictor_) continue;
        const auto spoken = pronunPredict(*predictor_, words[i], std::nullopt, 1, true);
        if (!spoken) return predictionFailure();
        phrase.pronunciation += *spoken;
      }
      first = end.words;
      phrases_.push_back(std::move(phrase));
    }
    decorate();
    return DataFlowRC::Ok;
  }

  // The predictor's error, by its kind; a model can know kinds that the predictor itself never sets.
  Status predictionFailure() const {
    const char* text = predictor_->errorText.c_str();
    switch (toInt(predictor_->errorKind)) {
      case 1:
        return fail(DataFlowRC::Failed, "Error decoding UTF-8 at: \"%s\".", text);
      case 2:
        return fail(DataFlowRC::Failed, "Grapheme \"%s\" does not exist in the pronunciation model.", text);
      case 3:
        return fail(DataFlowRC::Failed, "Phoneme at start of \"%s\" does not exist in the pronunciation model.", text);
      case 4:
        return fail(DataFlowRC::Failed, "Exception for: \"%s\" is already in the table for that p-o-s and order", text);
      case 5:
        return fail(DataFlowRC::Failed, "Pronunciation has to be framed by syllable boundaries, not: \"%s\".", text);
      case toInt(PronunError::TooLong):
        return fail(DataFlowRC::OutOfRange, "The pronunciation of \"%s\" grows beyond 65535 phones.", text);
      default:
        return fail(DataFlowRC::Failed, "No error.");
    }
  }

  void decorate() {
    for (size_t i = 0; i < phrases_.size(); ++i) {
      String& spoken = phrases_[i].pronunciation;
      if (addPause_) {
        // The pause goes before the first phrase and after each phrase. The pronunciations "A" and
        // "B" become ".pau A .pau " and "B .pau", so the pause between them appears once when they
        // are joined.
        if (i == 0) spoken.insert(0, String(kPause) + " ");
        spoken += String(" ") + kPause + (i + 1 < phrases_.size() ? " " : "");
      }
      // Only the end of a sentence is marked; a phrase ended by a comma gets nothing. The mark has
      // to come last, after the pause, because phonemes looks for it in the final four characters.
      if (addPunctuation_ && kSentenceEnds.find(phrases_[i].breakCharacter) != std::string_view::npos) {
        spoken += String(" ") + kBreakMark + phrases_[i].breakCharacter + kBreakMark;
      }
    }
  }

  // ---- Results.

  const Phrase* currentPhrase() const {
    // Null until an iterator has stepped onto a phrase, and again after its end or after a new
    // text.
    return current_ && *current_ < phrases_.size() ? &phrases_[*current_] : nullptr;
  }

  Status phraseIterator(RcPtr<DataFlowIterator>& iterator) {
    const uint64_t generation = generation_;
    iterator = makeIterator(
        [this, self = RcPtr(this), generation](size_t index) {
          // current_ is shared by all iterators of this element, so the one that stepped last
          // decides what text and phonemes return. Clearing it first leaves no phrase selected
          // once a walk has ended.
          current_.reset();
          if (generation != generation_) return false;
          size_t found = 0;
          for (size_t i = 0; i < phrases_.size(); ++i) {
            // The index counts only the phrases that have text: with "a", "" and "b", index 1
            // selects the third. An empty phrase arises when a normalised segment holds nothing
            // but spaces.
            if (phrases_[i].text.empty()) continue;
            if (found++ == index) {
              current_ = i;
              return true;
            }
          }
          return false;
        },
        [] {});
    return DataFlowRC::Ok;
  }

  Status text(String& text) const {
    const Phrase* phrase = currentPhrase();
    if (!phrase) return DataFlowRC::SettingNotAvailable;
    text = phrase->text;
    return DataFlowRC::Ok;
  }

  Status phonemes(String& result) const {
    const Phrase* phrase = currentPhrase();
    if (!phrase) return DataFlowRC::SettingNotAvailable;
    std::string_view spoken = phrase->pronunciation;
    std::string_view tail;
    constexpr size_t kTail = 4;  // " _x_"
    // The mark that decorate added is not a phone, so it is held back from the rules. From "B .pau
    // _?_" the tail is "_?_" and "B .pau" is left to process; the tail is put back after the rules
    // have run.
    if (spoken.size() >= kTail && spoken.substr(spoken.size() - kTail, 2) == " _" && spoken.back() == kBreakMark) {
      tail = spoken.substr(spoken.size() - kTail + 1);
      spoken.remove_suffix(kTail);
    }
    if (!ruleSet_) return fail(DataFlowRC::SettingNotAvailable, "No Phonology model found.");
    StatusOr<String> processed = applyPhonology(spoken);
    if (!processed.ok()) {
      return fail(DataFlowRC::Failed, "Phonology (%i): %s.", processed.status().detail(),
                  String(processed.status().message()).c_str());
    }
    if (!tail.empty()) *processed += String(" ") + String(tail);
    result = std::move(*processed);
    return DataFlowRC::Ok;
  }

  StatusOr<String> applyPhonology(std::string_view pronunciation) const {
    // The name set is made for each call from the phones of the rule set and those of this
    // pronunciation, so that the graph and the rules share one numbering.
    const Vector<std::string_view> rulePhones = [&] {
      Vector<std::string_view> names;
      for (const std::string_view name : ruleSet_->phoneNames()) names.push_back(name);
      return names;
    }();
    const std::string_view spoken[] = {pronunciation};
    const RecordPtr<Names> names = namesFromPronunciations(rulePhones, spoken);
    if (!names) {
      return grammarFailure(GRM_E_PARAMETER, "no phone set for \"%.*s\"", static_cast<int>(pronunciation.size()),
                            pronunciation.data());
    }
    // The rules work on a graph, so the pronunciation is made into one: a grammar of the single
    // word "word" is compiled, and that word is then replaced by a definition built from the
    // pronunciation. The name given to the definition has to match the word used here.
    StatusOr<Owned<grammarGraph>> words = grammarCompile("x = word;");
    if (!words.ok()) return words.takeStatus();
    StatusOr<Owned<grammarGraph>> definition = grammarCompileDefinition(pronunciation, "word", *names, 0);
    if (!definition.ok()) return definition.takeStatus();
    Vector<Owned<grammarGraph>> definitions;
    definitions.push_back(*std::move(definition));
    StatusOr<Owned<grammarGraph>> graph = grammarSubstitute(**words, definitions, {});
    if (!graph.ok()) return graph.takeStatus();
    // The name set ends with this call but the rule set lives on, so no path may return between
    // this binding and the unbinding below. Errors are therefore gathered in `applied` and
    // returned after it.
    Status applied = phoneRuleSetBindNames(ruleSet_.get(), names.get());
    if (applied.ok()) applied = graphApplyPhoneRules(**graph, ruleSet_.get(), AttributeSide::EndingWord, 0);
    std::optional<String> expression;
    if (applied.ok()) {
      graphOrderNodes(**graph, OrderMode::ToLastPhone);
      expression = graphToExpression(**graph, *names);
    }
    (void)phoneRuleSetBindNames(ruleSet_.get(), nullptr);  // The names go now; unbinding cannot fail.
    if (failed(applied)) return applied;
    if (!expression) return Status(DataFlowRC::Failed, int32_t{0});  // Shown as the code 0 with no text.
    return *std::move(expression);
  }

  int32_t addPause_ = 0;
  int32_t addPunctuation_ = 0;
  int32_t breakFlags_ = 0;
  int32_t textFlags_ = 0;
  String dialect_{kDefaultDialect};

  RecordRef<phoneRulesC> phonology_;
  RecordRef<textNormRulesC> orthnormRules_;
  RecordRef<g2pronunC> pronunciation_;
  RecordRef<textNormRulesC> breakRules_;
  RecordRef<textNormRulesC> textRules_;

  // Members are destroyed in reverse order, so the engines from here on go before the rules above
  // that they were made from, and the predictor goes before the letter map.
  Owned<phoneRules> ruleSet_;
  std::optional<LetterMap> letterMap_;
  Owned<pronunOb> predictor_;
  Owned<textNormOb> breakRuntime_;
  Owned<textNormOb> textRuntime_;

  Vector<Phrase> phrases_;
  // An index into phrases_ that counts empty phrases too, unlike the index that an iterator is
  // given.
  mutable std::optional<size_t> current_;
  // Goes up by one for each text that is processed, including one that then fails.
  uint64_t generation_ = 0;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_islandTextnorm, IslandTextnorm)

}  // namespace vrn
