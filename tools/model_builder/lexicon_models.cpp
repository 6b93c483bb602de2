#include "lexicon_models.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <stdexcept>

#include "core/container/object.h"
#include "core/util/utf8.h"
#include "speech/names.h"
#include "text_models.h"

namespace vrn {
namespace {

std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  return parts;
}

// The phones that rules name, each given its index when first met.
class RulePhones {
 public:
  // The indexes of the phones in `text`, where "$N" is a back reference to the phone that matched position N.
  std::vector<uint16_t> indexes(const std::string& text, char separator) {
    std::vector<uint16_t> indices;
    for (const std::string& phone : splitAt(text, separator)) {
      if (phone[0] == '$') {
        indices.push_back(kRuleBackReference | std::stoi(phone.substr(1)));
        continue;
      }
      indices.push_back(std::ranges::find(phones_, phone) - phones_.begin());
      if (indices.back() == phones_.size()) phones_.push_back(phone);
    }
    return indices;
  }
  const std::vector<std::string>& names() const { return phones_; }

 private:
  std::vector<std::string> phones_;
};

// The rules with their patterns, a position of a pattern being an element that lists the phones it takes.
void layRules(phoneRulesC& stored, const std::vector<PhoneRuleSpec>& specs, RulePhones& phones, auto&& addName) {
  std::vector<PhoneElement> elements;
  std::vector<PhoneRule> rules;
  for (const PhoneRuleSpec& spec : specs) {
    PhoneRule& rule = rules.emplace_back();
    rule.nameOffset = addName(spec.name);
    rule.flags = spec.flags | spec.column << kRuleColumnShift;
    std::vector<uint16_t> pattern;
    for (const std::string& position : splitAt(spec.pattern, ' ')) {
      pattern.push_back(elements.size());
      PhoneElement& element = elements.emplace_back();
      setArray(element.phones, element.count, phones.indexes(position, '|'));
    }
    setArray(rule.elementRefs, rule.elementRefCount, pattern);
    setArray(rule.phoneRefs, rule.phoneRefCount, phones.indexes(spec.outputs, ' '));
  }
  std::ranges::copy(rules, allocateArray(stored.rules, stored.ruleCount, rules.size()).begin());
  std::ranges::copy(elements, allocateArray(stored.elements, stored.elementCount, elements.size()).begin());
}

// A dialect's mode for each column, two bits a mode and four modes a byte, row after row.
constexpr size_t kModesPerByte = 4;
constexpr int kModeBits = 2;

void layDialects(phoneRulesC& stored, const std::vector<PhoneDialectSpec>& dialects, auto&& addName) {
  stored.columnCount = dialects.front().modes.size();
  allocateArray(stored.dialectNameOffset, stored.dialectCount, dialects.size());
  allocateArray(stored.modeTable, stored.modeTableSize,
                (dialects.size() * stored.columnCount + kModesPerByte - 1) / kModesPerByte);
  for (size_t row = 0, entry = 0; row < dialects.size(); ++row) {
    stored.dialectNameOffset[row] = addName(dialects[row].name);
    for (const char mode : dialects[row].modes) {
      stored.modeTable[entry / kModesPerByte] |= (mode - '0') << (entry % kModesPerByte * kModeBits);
      ++entry;
    }
  }
}

}  // namespace

RecordPtr<phoneRulesC> buildPhoneRules(const std::vector<PhoneRuleSpec>& specs,
                                       const std::vector<PhoneDialectSpec>& dialects, uint16_t bestCount) {
  auto stored = newRecord<phoneRulesC>();
  // The pool holds the names of the rules, then those of the phones, then those of the dialects.
  const auto addName = [&](const std::string& name) { return appendToPool(stored->pool, stored->poolSize, name); };
  RulePhones phones;
  layRules(*stored, specs, phones, addName);
  std::ranges::transform(phones.names(),
                         allocateArray(stored->phoneNameOffset, stored->phoneCount, phones.names().size()).begin(),
                         addName);
  stored->bestCount = bestCount;
  layDialects(*stored, dialects, addName);
  return stored;
}

LexiconModels buildLexiconModels(const std::vector<SpokenWord>& words) {
  PronunModel model{.phones = {"."}};
  std::set<std::string> phones;
  for (const SpokenWord& word : words) {
    // Letter by letter, each of as many bytes as its UTF-8 form takes.
    for (size_t position = 0; position < word.text.size();) {
      const size_t first = position;
      if (utf8_getNextChar(word.text, position) == kNoCharacter) {
        throw std::invalid_argument("The word \"" + word.text + "\" is not UTF-8 text.");
      }
      const std::string_view letter(word.text.data() + first, position - first);
      if (model.letters.find(letter) == std::string::npos) model.letters += letter;
    }
    for (size_t variant = 0; variant < word.pronunciations.size(); ++variant) {
      const auto& spoken = word.pronunciations[variant];
      for (const std::string& phone : spoken) {
        if (phones.insert(phone).second) model.phones.push_back(phone);
      }
      model.exceptions.push_back({.word = word.text, .phones = spoken, .variant = static_cast<uint8_t>(variant)});
    }
  }
  return {.pronunciation = buildPronunModel(model),
          .phonology = buildPhoneRules({{".", "", "boundary"}}, {{"Default", "1"}}),
          .textNormalization = buildTextNormRules({})};
}

BinBuilder::Settings lexiconModelSettings(const std::vector<SpokenWord>& words) {
  LexiconModels models = buildLexiconModels(words);
  return {{"pronunciation", makeObject(std::move(models.pronunciation))},
          {"phonology", makeObject(std::move(models.phonology))},
          {"text-normalization", makeObject(std::move(models.textNormalization))}};
}

}  // namespace vrn
