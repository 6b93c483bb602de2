/*
 * Turns a phrase list into grammar source, and the input labels of a grammar transducer into
 * lexicon text with one line for each pronunciation variant. For the lexicon, lexiconText takes a
 * label's expression from the fixed tables, or else normalises the label and passes it to
 * WordPronouncer, which predicts phones, frames them with pauses, applies the phone rules and
 * writes the network back as an expression. expandAlternatives then compiles either kind of
 * expression and lists its paths. One WordPronouncer serves a whole lexicon and lends its pause
 * graph to each substitution. Both text builders assign their output only on success.
 */
#include "grammar/transducer/lexicon_text.h"

#include <algorithm>

#include "core/base/format.h"
#include "core/util/text.h"
#include "grammar/compile/grammar.h"
#include "grammar/compile/pronunciation.h"
#include "grammar/compile/substitute.h"
#include "grammar/network/order.h"
#include "grammar/network/to_text.h"
#include "grammar/phonology/apply_rules.h"
#include "zarn/networks/label_lists.h"

namespace vrn {
namespace {

constexpr std::string_view kGrammarHead = "g = <s> (\n";
constexpr std::string_view kGrammarTail = "\n) </s>;";
constexpr std::string_view kEntryEnd = " |\n";
constexpr std::string_view kEntryEnds = "#\n\r;";
// Lacks the "#" of kEntryEnds, so a second "#" inside a comment does not end it, while a semicolon
// does.
constexpr std::string_view kCommentEnds = "\n\r;";
constexpr std::string_view kBlanks = " \t";

// Words whose pronunciations no predictor makes.
struct SpecialWord {
  std::string_view word;
  std::string_view pronunciation;
};
constexpr std::string_view kPauses = ".pau [.any .pau [.any .pau [.any .pau]]]";
constexpr SpecialWord kSpecialWords[] = {
    {"<s>", kPauses},     {"</s>", kPauses},   {"<no-match/>", ".nota"}, {"<unknown/>", ".garbage"},
    {"<pause/>", ".pau"}, {"<nota>", ".nota"}, {"<unk>", ".garbage"},
};

constexpr std::string_view kUnpronounced[] = {"\xCE\xB5", "\xCE\xB5sub", "<wp>", "!0", "*0"};

// The auxiliary labels of a grammar transducer and the symbols that stand for them in the lexicon: a slot marker
// "ε@N" and a disambiguation symbol "εdN".
struct AuxiliaryLabel {
  std::string_view label;
  std::string_view symbol;
};
// The second label is split into two literals because a hex escape takes in every hex digit that
// follows, and "d" is one.
constexpr AuxiliaryLabel kAuxiliaryLabels[] = {{"\xCE\xB5@", "#@"},
                                               {"\xCE\xB5"
                                                "d",
                                                "#d"}};

constexpr std::string_view kPauseFraming = ". .pau .";
// This name and kWordName are spelled again inside kFramedWord, and the definitions are matched to
// the template by them, so they must change together.
constexpr std::string_view kFramingName = "*sil";
constexpr std::string_view kWordName = "word";
constexpr std::string_view kFramedWord = "x=*sil word *sil;";
constexpr std::string_view kLeadingPause = ".pau ";
constexpr std::string_view kTrailingPause = " .pau";
// Passed to the predictor for each token, so it does not bound the variants of a word that
// normalises to several tokens.
constexpr size_t kMaxPredictedVariants = 30;
// Used as a set of characters: a prediction such as ". [.]" counts as having no phones, and one
// character outside the set makes it count as having some.
constexpr std::string_view kBoundaryOnly = ". ()|[]";
// What a lexicon line cannot hold in its word: the line reads the word up to a blank or tab, cuts a variant number
// off at "(", and takes a line that begins with "#" for a comment.
constexpr std::string_view kNotInLexiconWords = " \t\r\n(";

// False for empty text, so an auxiliary label without its number is not taken for one.
bool isNumber(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view trimEnd(std::string_view text, std::string_view characters) {
  const size_t end = text.find_last_not_of(characters);
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// Gives the text's size rather than npos when nothing is found, as does findAny, so the results
// can be subtracted and compared as positions.
size_t skipAny(std::string_view text, size_t position, std::string_view characters) {
  return std::min(text.find_first_not_of(characters, position), text.size());
}

size_t findAny(std::string_view text, size_t position, std::string_view characters) {
  return std::min(text.find_first_of(characters, position), text.size());
}

}  // namespace

// Entries end at a line break, a semicolon or a comment, and blank ones are dropped. For example,
// "yes # polite\nno" gives the entries "yes" and "no", joined by " |\n" between the head and the
// tail. `keyName` serves only the error message, and `grammar` stays as it was when no entry is
// found.
Status phrasesToGrammar(std::string_view keyName, std::string_view phrases, String& grammar) {
  String text(kGrammarHead);
  bool any = false;
  size_t at = skipAny(phrases, 0, kBlanks);
  while (at < phrases.size()) {
    const size_t end = findAny(phrases, at, kEntryEnds);
    const std::string_view entry = trimEnd(phrases.substr(at, end - at), kBlanks);
    if (!entry.empty()) {
      text.append("  ").append(entry).append(kEntryEnd);
      any = true;
    }
    at = end;
    // Here `at` is on the separator. A "#" is followed to the end of its comment first, so that
    // the step past one character below lands after the comment rather than inside it.
    if (at < phrases.size() && phrases[at] == '#') at = findAny(phrases, at, kCommentEnds);
    at = skipAny(phrases, std::min(at + 1, phrases.size()), kBlanks);
  }
  if (!any) return Status(DataFlowRC::InvalidArgument, format("%s is empty.", String(keyName).c_str()));
  // Each entry was written with a separator behind it; the last one is cut off so that no empty
  // alternative precedes the closing bracket.
  text.resize(text.size() - kEntryEnd.size());
  text.append(kGrammarTail);
  grammar = std::move(text);
  return {};
}

// Compares whole labels, so a numbered slot marker such as "ε@3" is not caught here and gets its
// symbol from fixedPronunciation.
bool hasNoPronunciation(std::string_view label) {
  return std::ranges::find(kUnpronounced, label) != std::end(kUnpronounced);
}

bool fitsLexiconLine(std::string_view label) {
  return !label.empty() && !label.starts_with('#') && label.find_first_of(kNotInLexiconWords) == std::string_view::npos;
}

// Labels beginning with "~" stand for themselves. An auxiliary label keeps its number: "ε@12"
// becomes "#@12" and "εd3" becomes "#d3". Nothing is returned for ordinary words, which sends them
// to the normaliser and the predictor.
std::optional<String> fixedPronunciation(std::string_view label) {
  if (label.starts_with('~')) return String(label);
  for (const AuxiliaryLabel& auxiliary : kAuxiliaryLabels) {
    if (label.starts_with(auxiliary.label) && isNumber(label.substr(auxiliary.label.size()))) {
      return String(auxiliary.symbol).append(label.substr(auxiliary.label.size()));
    }
  }
  for (const SpecialWord& special : kSpecialWords) {
    if (special.word == label) return String(special.pronunciation);
  }
  return std::nullopt;
}

// Compiles the two graphs that all words share. A constructor has no status to return, so a
// failure is kept and pronounce refuses every word with it.
WordPronouncer::WordPronouncer(const PronunciationTools& tools) : tools_(tools) {
  StatusOr<Owned<grammarGraph>> pause = grammarCompileDefinition(kPauseFraming, kFramingName, *tools_.names, 0);
  if (!pause.ok()) {
    failure_ = Status(DataFlowRC::Failed, pause.status().message());
    return;
  }
  pause_ = *std::move(pause);
  StatusOr<Owned<grammarGraph>> framed = grammarCompile(kFramedWord);
  if (!framed.ok()) {
    failure_ = Status(DataFlowRC::Failed, framed.status().message());
    return;
  }
  template_ = *std::move(framed);
}

Status WordPronouncer::refuse(std::string_view word, std::string_view reason) const {
  return Status(DataFlowRC::Failed,
                format("Failed to find pronunciation for \"%s\": %s", String(word).c_str(), String(reason).c_str()));
}

// Uses the predictor's error field and moves `pause_` away for a while, so one pronouncer handles
// one call at a time. `expression` is written only on success.
Status WordPronouncer::pronounce(std::string_view word, String& expression) {
  if (!failure_.ok()) return refuse(word, failure_.message());
  String predicted;
  for (std::string_view rest = word; !rest.empty();) {
    const std::string_view token = takeWord(rest, " ");
    if (token.empty()) continue;
    // Reset for each token, since the test below would otherwise take a TooLong left by an earlier
    // token for this one's.
    tools_.predictor->errorKind = PronunError::None;
    const std::optional<String> phones =
        pronunPredict(*tools_.predictor, token, std::nullopt, kMaxPredictedVariants, false);
    // A token that the model cannot spell is passed over; rewrites that grow without end make no word sayable.
    if (!phones && tools_.predictor->errorKind == PronunError::TooLong) {
      return refuse(word, "its pronunciation grows beyond 65535 phones");
    }
    if (!phones) continue;
    if (!predicted.empty()) predicted += ' ';
    predicted += *phones;
  }

  // Letters that the model does not know leave the boundaries alone, which would say the word as nothing.
  if (predicted.find_first_not_of(kBoundaryOnly) == String::npos) return refuse(word, "no phones were predicted");

  StatusOr<Owned<grammarGraph>> definition = grammarCompileDefinition(predicted, kWordName, *tools_.names, 0);
  if (!definition.ok()) return refuse(word, definition.status().message());
  Vector<Owned<grammarGraph>> definitions;
  definitions.push_back(*std::move(definition));
  // The list owns its graphs, so the pause is lent by moving it in last.
  definitions.push_back(std::move(pause_));
  StatusOr<Owned<grammarGraph>> substituted =
      grammarSubstitute(*template_, definitions, {.useArguments = true, .wordFirst = false});
  // Taken back before the status is looked at; returning first would leave later words without a
  // pause graph. This relies on the pause still being the last element.
  pause_ = std::move(definitions.back());
  if (!substituted.ok()) return refuse(word, substituted.status().message());
  Owned<grammarGraph> graph = *std::move(substituted);
  if (const Status rules = graphApplyPhoneRules(*graph, tools_.rules, AttributeSide::EndingWord, 0); failed(rules)) {
    return refuse(word, rules.message());
  }
  graphOrderNodes(*graph, OrderMode::ToLastPhone);
  std::optional<String> text = graphToExpression(*graph, *tools_.names);
  if (!text) return refuse(word, "its network has no expression");

  // The framing pauses were there for the phone rules and do not belong in the lexicon, so one is
  // cut from each end: ".pau a b .pau" becomes "a b".
  std::string_view spoken = *text;
  if (spoken.starts_with(kLeadingPause)) spoken.remove_prefix(kLeadingPause.size());
  if (spoken.size() > kLeadingPause.size() - 1 && spoken.ends_with(kTrailingPause)) {
    spoken.remove_suffix(kTrailingPause.size());
  }
  expression = String(spoken);
  return {};
}

// Wraps the expression as a small grammar and collects the path texts from every entry node.
// `variants` is emptied only after the compile succeeds, so on failure it still holds the previous
// contents.
Status expandAlternatives(std::string_view expression, Vector<String>& variants) {
  const StatusOr<Owned<grammarGraph>> compiled = grammarCompile(String("g=").append(expression).append(";"));
  if (!compiled.ok()) {
    return Status(DataFlowRC::Failed, format("Could not expand pronunciations for \"%s\": %s",
                                             String(expression).c_str(), String(compiled.status().message()).c_str()));
  }
  const Owned<grammarGraph>& graph = *compiled;
  variants.clear();
  // One counter for each node, starting at zero and shared by the enumerations from all entry
  // nodes.
  Vector<uint32_t> visits(graph->nodeCount(), 0);
  for (uint32_t node = 0; node < graph->nodeCount(); ++node) {
    if (graph->nodes[node].isEntry()) {
      graphEnumeratePaths(*graph, variants, kMaxPathTexts, node, "", visits, kPathVisitLimit);
    }
  }
  return {};
}

// The first label that fails ends the whole run, and `text` then keeps its old value. The line
// check comes before the fixed pronunciations, so special and auxiliary labels must pass it too.
Status lexiconText(const zarn_trans& grammar, const PronunciationTools& tools, String& text) {
  WordPronouncer pronouncer(tools);
  String lines;
  Vector<String> variants;
  for (const String& label : zarn_input_label_list(grammar)) {
    if (hasNoPronunciation(label)) continue;
    // Such a word would come out of the lexicon as another word, or not at all, and the grammar would lose it.
    if (!fitsLexiconLine(label)) {
      return Status(DataFlowRC::Failed,
                    format("The word \"%s\" cannot be given a lexicon line: it holds a blank, a tab, a line break or "
                           "\"(\", or begins with \"#\".",
                           label.c_str()));
    }
    String expression;
    if (std::optional<String> fixed = fixedPronunciation(label)) {
      expression = std::move(*fixed);
    } else {
      uint32_t code = 0;
      // Works on a copy of the label, which is still needed unchanged for the error text and the
      // lexicon line.
      const std::optional<String> normalised =
          textNormApply(label, *tools.normaliser, kAllTextRules, 0, nullptr, &code);
      if (!normalised) {
        return Status(DataFlowRC::Failed,
                      format("text normalization error %u while processing \"%s\".", code, label.c_str()));
      }
      VRN_TRY(pronouncer.pronounce(*normalised, expression));
    }
    VRN_TRY(expandAlternatives(expression, variants));
    // The line carries the label as the grammar spells it, not its normalised text, so that the
    // two still match. A label with three variants yields three lines.
    for (const String& variant : variants) lines.append(label).append(" ").append(variant).append("\n");
  }
  text = std::move(lines);
  return {};
}

}  // namespace vrn
