// "spotfilter-textnorm": rewrites the values of the entities that earlier NLU elements bracketed, with text
// normalisation rules.
//
// An entity is a bracket with no bracket inside it, within an outer one (the intent). Its words are normalised as the
// text "intent%entity%words", so that rules can tell the contexts apart, and replaced by what follows the two labels
// in the result: the first word's item takes the new value, and the others are left empty. Phrase texts, times and
// scores stay.
#include <algorithm>

#include "core/records/text_rules.h"
#include "dataflow/element/element.h"
#include "grammar/text/text_norm.h"
#include "search/filters/result_filter.h"
#include "speech/nlu_brackets.h"

namespace vrn {
namespace {

constexpr Range kCondition{0, 32767, "%s value must be 0..32767, not %i"};

class TextNormEntities final : public ResultFilter {
 public:
  using Self = TextNormEntities;
  static constexpr ElementInfo kInfo{ElementClass::SpotFilter, "spotfilter-textnorm", "NLU entity text normalization "};

  static constexpr auto settings() {
    return settingTable(setting<&Self::setRules>(Key::TextNormalization),
                        setting<&Self::condition_>(Key::TxtCondition).within(kCondition));
  }

 private:
  Status setRules(RecordRef<textNormRulesC> rules) {
    runtime_.reset();
    rules_ = std::move(rules);
    if (!rules_) return {};
    runtime_ = textNormCreate(*rules_);
    if (!runtime_) {
      rules_ = {};
      return fail(DataFlowRC::InvalidArgument, "The object of \"%s\" is damaged.", keyName(Key::TextNormalization));
    }
    return {};
  }

  Status process(DataFlowDecoderResult& result, bool& passes) override {
    passes = true;
    if (result.has(DataFlowDecoderResult::kPartial)) return {};
    // An early final result comes again as the same object, perhaps after partial results of what follows, and its
    // entities are rewritten already.
    if (early_.comesAgain(result)) return {};
    if (!runtime_) return {};
    const size_t entries = result.phrase ? result.phrase->count() : 0;
    for (size_t i = 0; i < entries && i < result.nluLists.size(); ++i) {
      if (result.phrase->segments[i].label.empty()) continue;
      for (Owned<seglist>& list : result.nluLists[i]) {
        if (!list) continue;
        if (Status done = normalise(*list); failed(done)) {
          passes = false;
          return done;
        }
      }
    }
    early_.remember(result);
    return {};
  }

  Status normalise(seglist& list) {
    Vector<Segment>& items = list.segments;
    const Vector<NluBracket> brackets = nluBrackets(items);
    for (const NluBracket& entity : brackets) {
      const size_t first = entity.opening + 1;
      if (entity.children != 0 || entity.depth < 2 || first >= entity.end) continue;
      const std::string_view outer = nluBracketLabel(items[brackets[entity.outermost].opening].label);
      const std::string_view label = nluBracketLabel(items[entity.opening].label);
      String text(outer);
      text += '%';
      text += label;
      text += '%';
      const size_t head = text.size();
      bool any = false;
      for (size_t k = first; k < entity.end; ++k) {
        if (items[k].label.empty()) continue;  // A word that an earlier rewrite took out.
        if (any) text += ' ';
        text += items[k].label;
        any = true;
      }
      if (!any) continue;
      uint32_t error = 0;
      const std::optional<String> normalised =
          textNormApply(text, *runtime_, kAllTextRules, static_cast<uint16_t>(condition_), nullptr, &error);
      if (!normalised) {
        return fail(DataFlowRC::Failed, "text normalization error 0x%x while processing \"%s\".", error, text.c_str());
      }
      for (size_t k = first; k < entity.end; ++k) items[k].label.clear();
      items[first].label = normalised->size() > head ? normalised->substr(head) : String();
    }
    return {};
  }

  RecordRef<textNormRulesC> rules_;
  Owned<textNormOb> runtime_;
  int32_t condition_ = 0;
  EarlyResultWatch early_;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_spotfilterTextnorm, TextNormEntities)

}  // namespace vrn
