#include "grammar/text/predictor.h"

#include <algorithm>

#include "core/base/arithmetic.h"
#include "core/container/record.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace vrn {
namespace {

// Words end only at these; a tab or carriage return belongs to the word.
constexpr std::string_view kWordSeparators = "\n\v\f ";

constexpr char kBoundaryName = '.';
constexpr char kPrimaryStress = '1';
constexpr char kSecondaryStress = '2';
constexpr char kStressCheckOff = '+';  // Before the last character of a name: that character is no stress mark.
constexpr size_t kMaxSymbols = 65535;
constexpr size_t kEntryHeader = 2;  // The entry's flags and its number of symbols.
constexpr size_t kMaxPosCodes = 7;
constexpr int kPosCodeBits = 4;
constexpr int kPosCountShift = 28;

using Symbols = Vector<uint16_t>;
using Letters = Vector<uint8_t>;

// ---- The stored model.

size_t letterRuleEnd(const g2pronunC& model, size_t letter) {
  return itemEnd(model.letterFirstRule, model.letterCount, letter, model.letterRuleCount);
}
size_t prefixEnd(const g2pronunC& model, size_t prefix) {
  return itemEnd(model.prefixFirstException, model.prefixCount, prefix, model.exceptionCount);
}
size_t rewriteEnd(const g2pronunC& model, size_t rule) {
  return itemEnd(model.rewriteFrom, model.rewriteCount, rule, model.rewriteElemCount);
}
size_t setEnd(const g2pronunC& model, size_t set) {
  return itemEnd(model.setFirst, model.setCount, set, model.poolSize);
}
std::string_view poolName(const g2pronunC& model, size_t offset) { return model.pool + offset; }
std::string_view phoneName(const g2pronunC& model, size_t symbol) { return poolName(model, model.phoneName[symbol]); }
uint32_t letterCodePoint(const g2pronunC& model, size_t letter) {
  const uint32_t high = model.letterHighCount != 0 ? model.letterHigh[letter] : 0U;
  return high << 16 | model.letterLow[letter];
}
// The first output symbol that stands for a sequence.
size_t firstSequenceSymbol(const g2pronunC& model) { return size_t{model.phoneCount} - model.seqCount; }

// ---- Checking the stored model, once.

template <typename Index>
bool ascendsWithin(const Index* first, size_t count, size_t limit) {
  for (size_t i = 0; i < count; ++i) {
    if (first[i] > limit || (i > 0 && first[i] < first[i - 1])) return false;
  }
  return true;
}

bool isName(const g2pronunC& model, size_t offset) {
  return offset < model.poolSize &&
         std::string_view(model.pool, model.poolSize).find('\0', offset) != std::string_view::npos;
}

bool isSequence(const g2pronunC& model, size_t offset) {
  for (size_t i = offset; i < model.poolSize; ++i) {
    const auto symbol = static_cast<uint8_t>(model.pool[i]);
    if (symbol == kSequenceEnd) return true;
    if (symbol >= model.phoneCount) return false;
  }
  return false;
}

bool arraysAreWhole(const g2pronunC& model) {
  return isWhole(model.letterLow, model.letterCount) && isWhole(model.letterHigh, model.letterHighCount) &&
         isWhole(model.phoneName, model.phoneCount) && isWhole(model.seqOffset, model.seqCount) &&
         isWhole(model.letterFirstRule, model.letterCount) && isWhole(model.ruleShape, model.letterRuleCount) &&
         isWhole(model.ruleOutput, model.letterRuleCount) && isWhole(model.rulePattern, model.letterRuleCount) &&
         isWhole(model.prefixFirstException, model.prefixCount) &&
         isWhole(model.exceptionRestLength, model.exceptionCount) &&
         isWhole(model.exceptionRest, model.exceptionCount) && isWhole(model.exceptionEntry, model.exceptionCount) &&
         isWhole(model.exceptionData, model.exceptionDataSize) && isWhole(model.rewriteFrom, model.rewriteCount) &&
         isWhole(model.rewriteTo, model.rewriteCount) && isWhole(model.rewriteElem, model.rewriteElemCount) &&
         isWhole(model.setFirst, model.setCount) && isWhole(model.pool, model.poolSize);
}

bool letterRulesAreSound(const g2pronunC& model) {
  for (size_t rule = 0; rule < model.letterRuleCount; ++rule) {
    const size_t length = model.ruleShape[rule] & UINT8_MAX;
    if (size_t{model.rulePattern[rule]} + length > model.poolSize) return false;
    const size_t output = model.ruleOutput[rule];
    if (output >= firstSequenceSymbol(model) && output < model.phoneCount &&
        !isSequence(model, model.seqOffset[output - firstSequenceSymbol(model)])) {
      return false;
    }
  }
  return true;
}

// Every entry inside the data, every symbol named, and no chain that comes back on itself.
bool exceptionsAreSound(const g2pronunC& model) {
  const std::span data(model.exceptionData, model.exceptionDataSize);
  Vector<uint32_t> visitedBy(data.size(), 0);
  for (size_t word = 0; word < model.exceptionCount; ++word) {
    if (size_t{model.exceptionRest[word]} + model.exceptionRestLength[word] > data.size()) return false;
    const auto chain = static_cast<uint32_t>(word + 1);
    for (size_t entry = model.exceptionEntry[word];;) {
      if (entry + kEntryHeader > data.size() || visitedBy[entry] == chain) return false;
      visitedBy[entry] = chain;
      const size_t symbols = data[entry + 1];
      const size_t next = entry + kEntryHeader + symbols;
      if (next > data.size()) return false;
      for (const uint8_t symbol : data.subspan(entry + kEntryHeader, symbols)) {
        if (symbol >= model.phoneCount && (symbol - model.phoneCount >= model.seqCount ||
                                           !isName(model, model.seqOffset[symbol - model.phoneCount]))) {
          return false;
        }
      }
      if ((data[entry] & kEntryHasNext) == 0) break;
      if (next + kEntryNextOffsetBytes > data.size()) return false;
      entry = data[next] | size_t{data[next + 1]} << 8 | size_t{data[next + 2]} << 16;
    }
  }
  return true;
}

bool rewritesAreSound(const g2pronunC& model) {
  for (size_t rule = 0; rule < model.rewriteCount; ++rule) {
    const size_t from = model.rewriteFrom[rule];
    const size_t to = model.rewriteTo[rule];
    const size_t end = rewriteEnd(model, rule);
    if (from > to || to > end || end > model.rewriteElemCount) return false;
    for (size_t i = from; i < to; ++i) {
      if (model.rewriteElem[i] >= model.setCount) return false;
    }
    for (size_t i = to; i < end; ++i) {
      const uint16_t element = model.rewriteElem[i];
      const bool copies = (element & kRewriteCopiesMatch) != 0;
      if (copies ? size_t{element & ~kRewriteCopiesMatch & 0xFFFFU} >= to - from : element >= model.phoneCount) {
        return false;
      }
    }
  }
  return true;
}

bool modelIsSound(const g2pronunC& model) {
  if (!arraysAreWhole(model) || model.phoneCount == 0 || model.seqCount > model.phoneCount ||
      (model.letterHighCount != 0 && model.letterHighCount != model.letterCount)) {
    return false;
  }
  const auto names = std::span(model.phoneName, model.phoneCount);
  if (!std::ranges::all_of(names, [&](uint32_t offset) { return isName(model, offset); })) return false;
  if (!std::ranges::all_of(std::span(model.seqOffset, model.seqCount),
                           [&](uint32_t offset) { return offset < model.poolSize; })) {
    return false;
  }
  return ascendsWithin(model.letterFirstRule, model.letterCount, model.letterRuleCount) &&
         ascendsWithin(model.prefixFirstException, model.prefixCount, model.exceptionCount) &&
         ascendsWithin(model.rewriteFrom, model.rewriteCount, model.rewriteElemCount) &&
         ascendsWithin(model.setFirst, model.setCount, model.poolSize) && letterRulesAreSound(model) &&
         exceptionsAreSound(model) && rewritesAreSound(model);
}

// ---- Letters.

void setError(pronunOb& predictor, PronunError kind, std::string_view text) {
  predictor.errorKind = kind;
  predictor.errorText = text;
}

std::optional<size_t> letterOf(const g2pronunC& model, uint32_t character) {
  for (size_t letter = 0; letter < model.letterCount; ++letter) {
    if (letterCodePoint(model, letter) == character) return letter;
  }
  return std::nullopt;
}

// The word as letter indices, framed by the boundary letter at both ends.
std::optional<Letters> pronunLetters(std::string_view word, pronunOb& predictor, bool strict) {
  const g2pronunC& model = *predictor.model;
  Letters letters{model.letterCount};
  for (size_t position = 0; position < word.size();) {
    const size_t start = position;
    const uint32_t character = utf8_getNextChar(word, position);
    if (character == kNoCharacter) {
      setError(predictor, PronunError::Utf8, word.substr(start));
      return std::nullopt;
    }
    if (const auto letter = letterOf(model, character)) {
      letters.push_back(static_cast<uint8_t>(*letter));
    } else if (strict) {
      setError(predictor, PronunError::UnknownLetter, word.substr(start, position - start));
      return std::nullopt;
    }
  }
  letters.push_back(model.letterCount);
  return letters;
}

// ---- The exception table.

std::optional<size_t> pronunFindException(const pronunOb& predictor, std::span<const uint8_t> framed) {
  const g2pronunC& model = *predictor.model;
  const size_t length = framed.size() - 2;
  if (length == 0) return std::nullopt;
  const size_t prefix = (size_t{model.letterCount} + 1) * framed[1] + framed[2];
  if (prefix >= model.prefixCount) return std::nullopt;
  const size_t rest = length >= 3 ? length - 2 : 0;
  const auto wanted = framed.subspan(3, rest);
  for (size_t word = model.prefixFirstException[prefix]; word < prefixEnd(model, prefix); ++word) {
    if (model.exceptionRestLength[word] != rest) continue;
    if (std::ranges::equal(std::span(model.exceptionData + model.exceptionRest[word], rest), wanted)) {
      return model.exceptionEntry[word];
    }
  }
  return std::nullopt;
}

struct Entry {
  uint8_t posCode;
  uint8_t variant;
  std::span<const uint8_t> symbols;
  std::optional<size_t> next;
};

Entry readEntry(const g2pronunC& model, size_t offset) {
  const std::span data(model.exceptionData, model.exceptionDataSize);
  Entry entry{static_cast<uint8_t>(data[offset] >> kEntryPosShift & kEntryPosMask),
              static_cast<uint8_t>(data[offset] & kEntryVariantMask),
              data.subspan(offset + kEntryHeader, data[offset + 1]), std::nullopt};
  if (data[offset] & kEntryHasNext) {
    const size_t at = offset + kEntryHeader + entry.symbols.size();
    entry.next = data[at] | size_t{data[at + 1]} << 8 | size_t{data[at + 2]} << 16;
  }
  return entry;
}

String entryText(const g2pronunC& model, std::span<const uint8_t> symbols) {
  String text(1, kBoundaryName);
  for (const uint8_t symbol : symbols) {
    text += ' ';
    text += symbol < model.phoneCount ? phoneName(model, symbol)
                                      : poolName(model, model.seqOffset[symbol - model.phoneCount]);
  }
  text += " .";
  return text;
}

// The texts of the chain's entries of one part of speech, by variant number; empty when there are none.
Vector<String> pronunNextEntries(const pronunOb& predictor, size_t first, uint8_t posCode) {
  const g2pronunC& model = *predictor.model;
  Vector<String> variants;
  for (std::optional<size_t> offset = first; offset;) {
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the loop's condition has tested it.
    const Entry entry = readEntry(model, *offset);
    if (entry.posCode == posCode) {
      if (variants.size() <= entry.variant) variants.resize(entry.variant + 1U);
      variants[entry.variant] = entryText(model, entry.symbols);
    }
    offset = entry.next;
  }
  return variants;
}

// ---- Letter-to-sound rules.

bool ruleMatches(const g2pronunC& model, size_t rule, std::span<const uint8_t> framed, size_t position) {
  const size_t left = model.ruleShape[rule] >> 8;
  const size_t length = model.ruleShape[rule] & UINT8_MAX;
  if (left > position) return length == 0;
  const size_t start = position - left;
  if (start + length > framed.size()) return false;
  const auto pattern = std::span(reinterpret_cast<const uint8_t*>(model.pool) + model.rulePattern[rule], length);
  return std::ranges::equal(pattern, framed.subspan(start, length));
}

void appendOutput(const g2pronunC& model, size_t output, Symbols& symbols) {
  if (output >= model.phoneCount) return;
  if (output < firstSequenceSymbol(model)) {
    symbols.push_back(static_cast<uint16_t>(output));
    return;
  }
  const auto* sequence =
      reinterpret_cast<const uint8_t*>(model.pool) + model.seqOffset[output - firstSequenceSymbol(model)];
  for (; *sequence != kSequenceEnd; ++sequence) symbols.push_back(*sequence);
}

Symbols applyLetterRules(const g2pronunC& model, std::span<const uint8_t> framed, uint16_t& counter) {
  Symbols symbols{0};
  for (size_t position = 1; position + 1 < framed.size(); ++position) {
    const size_t letter = framed[position];
    for (size_t rule = model.letterFirstRule[letter]; rule < letterRuleEnd(model, letter); ++rule) {
      if (!ruleMatches(model, rule, framed, position)) continue;
      counter = wrappingAdd(counter, static_cast<uint16_t>(model.ruleShape[rule] & UINT8_MAX));
      appendOutput(model, model.ruleOutput[rule], symbols);
      break;
    }
  }
  if (symbols.size() > 1) symbols.push_back(0);
  return symbols;
}

// ---- Stress.

std::optional<uint16_t> findPhone(const g2pronunC& model, std::string_view name) {
  for (size_t symbol = 0; symbol < model.phoneCount; ++symbol) {
    if (phoneName(model, symbol) == name) return static_cast<uint16_t>(symbol);
  }
  return std::nullopt;
}

// The stress mark that ends a name, or 0.
char stressOf(std::string_view name) {
  if (name.empty() || (name.size() >= 2 && name[name.size() - 2] == kStressCheckOff)) return 0;
  return name.back() == kPrimaryStress || name.back() == kSecondaryStress ? name.back() : '\0';
}

String withLastCharacter(std::string_view name, char last) {
  String changed(name);
  changed.back() = last;
  return changed;
}

void demote(const g2pronunC& model, uint16_t& symbol) {
  const std::string_view name = phoneName(model, symbol);
  if (const auto secondary = findPhone(model, withLastCharacter(name, kSecondaryStress))) {
    symbol = *secondary;
  } else if (const auto plain = findPhone(model, name.substr(0, name.size() - 1))) {
    symbol = *plain;
  }
}

// The first symbol whose name is this one's with a primary stress mark after it.
std::optional<uint16_t> stressedForm(const g2pronunC& model, std::string_view name) {
  for (size_t symbol = 0; symbol < model.phoneCount; ++symbol) {
    const std::string_view other = phoneName(model, symbol);
    if (other.size() > name.size() && other.starts_with(name) && other[name.size()] == kPrimaryStress) {
      return static_cast<uint16_t>(symbol);
    }
  }
  return std::nullopt;
}

// One primary stress per word: later ones are demoted, and a word without one gets one.
void fixStress(const g2pronunC& model, Symbols& symbols) {
  bool hasPrimary = false;
  uint16_t* secondary = nullptr;  // The first secondary stress.
  for (uint16_t& symbol : symbols) {
    const char stress = stressOf(phoneName(model, symbol));
    if (stress == kPrimaryStress) {
      if (hasPrimary) demote(model, symbol);
      hasPrimary = true;
    } else if (stress == kSecondaryStress && !secondary) {
      secondary = &symbol;
    }
    if (hasPrimary && secondary) break;
  }
  if (hasPrimary) return;
  if (secondary) {
    const std::string_view name = phoneName(model, *secondary);
    if (const auto promoted = findPhone(model, withLastCharacter(name, kPrimaryStress))) *secondary = *promoted;
    return;
  }
  for (uint16_t& symbol : symbols) {
    const std::string_view name = phoneName(model, symbol);
    if (name.starts_with(kBoundaryName)) continue;
    if (const auto stressed = stressedForm(model, name)) {
      symbol = *stressed;
      return;
    }
  }
}

// ---- Rewrite rules.

bool setHolds(const g2pronunC& model, size_t set, std::span<const uint16_t> match, size_t at) {
  for (size_t i = model.setFirst[set]; i < setEnd(model, set); ++i) {
    const auto member = static_cast<uint8_t>(model.pool[i]);
    if (member < kSetMatchedSymbol) {
      if (match[at] == member) return true;
    } else if (const size_t earlier = UINT8_MAX - member; earlier < match.size() && match[earlier] == match[at]) {
      return true;
    }
  }
  return false;
}

bool applyRewrites(const g2pronunC& model, Symbols& symbols) {
  for (size_t rule = 0; rule < model.rewriteCount; ++rule) {
    const auto pattern =
        std::span(model.rewriteElem + model.rewriteFrom[rule], model.rewriteElem + model.rewriteTo[rule]);
    const auto replacement =
        std::span(model.rewriteElem + model.rewriteTo[rule], model.rewriteElem + rewriteEnd(model, rule));
    for (size_t k = 0; k + pattern.size() <= symbols.size(); ++k) {
      const auto match = std::span<const uint16_t>(symbols).subspan(k, pattern.size());
      bool matches = true;
      for (size_t m = 0; m < pattern.size() && matches; ++m) matches = setHolds(model, pattern[m], match, m);
      if (!matches) continue;
      Symbols output;
      for (const uint16_t element : replacement) {
        output.push_back(element & kRewriteCopiesMatch ? match[element & ~kRewriteCopiesMatch & 0xFFFFU] : element);
      }
      if (symbols.size() - pattern.size() + output.size() > kMaxSymbols) return false;
      symbols.erase(symbols.begin() + static_cast<ptrdiff_t>(k),
                    symbols.begin() + static_cast<ptrdiff_t>(k + pattern.size()));
      symbols.insert(symbols.begin() + static_cast<ptrdiff_t>(k), output.begin(), output.end());
    }
  }
  return true;
}

std::optional<String> pronunByRules(pronunOb& predictor, std::string_view word, std::span<const uint8_t> framed,
                                    uint16_t& counter) {
  const g2pronunC& model = *predictor.model;
  Symbols symbols = applyLetterRules(model, framed, counter);
  if (predictor.flags & kPronunMarksStress) fixStress(model, symbols);
  if (!applyRewrites(model, symbols)) {
    setError(predictor, PronunError::TooLong, word);
    return std::nullopt;
  }
  if (symbols.empty() || symbols.front() != 0) symbols.insert(symbols.begin(), 0);
  String text;
  for (const uint16_t symbol : symbols) {
    if (!text.empty()) text += ' ';
    text += phoneName(model, symbol);
  }
  return text;
}

// ---- Texts.

std::optional<String> normalise(pronunOb& predictor, std::string_view text) {
  String copy = predictor.orthographic ? letterMapApply(*predictor.orthographic, text) : String(text);
  if (!predictor.textNorm) return copy;
  return textNormApply(std::move(copy), *predictor.textNorm, kAllTextRules, 0);
}

bool pronunAppendWord(pronunOb& predictor, std::string_view word, std::optional<std::string_view> tag, String& result,
                      size_t maxVariants, bool strict, uint16_t* counter) {
  auto variants = pronunWord(predictor, word, tag, strict, counter);
  if (!variants) return false;
  if (maxVariants != 0 && variants->size() > maxVariants) variants->resize(maxVariants);
  if (!result.empty()) result += ' ';
  if (variants->size() == 1) {
    result += variants->front();
    return true;
  }
  result += '(';
  for (size_t i = 0; i < variants->size(); ++i) {
    if (i > 0) result += " | ";
    result += (*variants)[i];
  }
  result += ')';
  return true;
}

}  // namespace

Owned<pronunOb> pronunCreate(const g2pronunC& model, const textNormRulesC* rules, const LetterMap* orthographic) {
  if (!modelIsSound(model)) return nullptr;
  auto predictor = makeOwned<pronunOb>();
  predictor->model = &model;
  predictor->orthographic = orthographic;
  if (rules) {
    predictor->textNorm = textNormCreate(*rules);
    if (!predictor->textNorm) return nullptr;
  }
  for (size_t symbol = 0; symbol < model.phoneCount; ++symbol) {
    if (phoneName(model, symbol).ends_with(kPrimaryStress)) predictor->flags |= kPronunMarksStress;
  }
  return predictor;
}

PartOfSpeech pronunTagCode(std::optional<std::string_view> tag) {
  if (!tag) return PartOfSpeech::None;
  constexpr std::pair<std::string_view, PartOfSpeech> kByPrefix[] = {
      {"adj", PartOfSpeech::Adjective}, {"adv", PartOfSpeech::Adverb},     {"pre", PartOfSpeech::Preposition},
      {"pro", PartOfSpeech::Pronoun},   {"exp", PartOfSpeech::Expression}, {"art", PartOfSpeech::Article},
      {"par", PartOfSpeech::Particle},
  };
  constexpr std::pair<char, PartOfSpeech> kByInitial[] = {
      {'c', PartOfSpeech::Conjunction}, {'d', PartOfSpeech::Determiner}, {'i', PartOfSpeech::Interjection},
      {'n', PartOfSpeech::Noun},        {'v', PartOfSpeech::Verb},
  };
  for (const auto& [prefix, code] : kByPrefix) {
    if (tag->starts_with(prefix)) return code;
  }
  for (const auto& [initial, code] : kByInitial) {
    if (tag->starts_with(initial)) return code;
  }
  return PartOfSpeech::None;
}

std::optional<Vector<String>> pronunWord(pronunOb& predictor, std::string_view word,
                                         std::optional<std::string_view> tag, bool strict, uint16_t* counter) {
  uint16_t patternLength = 0;
  const auto framed = pronunLetters(word, predictor, strict);
  if (!framed) return std::nullopt;

  Vector<String> variants;
  if (const auto entry = pronunFindException(predictor, *framed)) {
    const PartOfSpeech code = pronunTagCode(tag);
    variants = pronunNextEntries(predictor, *entry, toInt(code));
    if (variants.empty() && code != PartOfSpeech::None) variants = pronunNextEntries(predictor, *entry, 0);
  }
  if (variants.empty()) variants.resize(1);
  for (String& variant : variants) {
    if (!variant.empty()) continue;
    auto byRules = pronunByRules(predictor, word, *framed, patternLength);
    if (!byRules) return std::nullopt;
    variant = std::move(*byRules);
  }
  if (counter) *counter = patternLength;
  return variants;
}

std::optional<String> pronunPredict(pronunOb& predictor, std::string_view text, std::optional<std::string_view> tag,
                                    size_t maxVariants, bool strict, uint16_t* counter) {
  const auto normalised = normalise(predictor, text);
  if (!normalised) return std::nullopt;
  const std::string_view rest = *normalised;
  for (size_t position = 0; position < rest.size();) {
    const size_t start = position;
    if (utf8_getNextChar(rest, position) == kNoCharacter) {
      setError(predictor, PronunError::Utf8, rest.substr(start));
      return std::nullopt;
    }
  }
  String result;
  std::string_view words = rest;
  for (std::string_view word = takeWord(words, kWordSeparators); !word.empty();
       word = takeWord(words, kWordSeparators)) {
    if (!pronunAppendWord(predictor, word, tag, result, maxVariants, strict, counter)) return std::nullopt;
  }
  if (result.empty()) return std::nullopt;
  return result;
}

uint32_t pronunPosCodes(pronunOb& predictor, std::string_view text, bool strict) {
  const auto normalised = normalise(predictor, text);
  if (!normalised) return kPosCodesFailed;
  String word(*normalised);
  std::erase(word, ' ');
  const auto framed = pronunLetters(word, predictor, strict);
  if (!framed) return kPosCodesFailed;
  const auto first = pronunFindException(predictor, *framed);
  if (!first) return 0;

  uint32_t value = 0;
  size_t count = 0;
  bool hasNone = false;
  uint16_t seen = 0;
  for (std::optional<size_t> offset = *first; offset && count < kMaxPosCodes;) {
    const Entry entry = readEntry(*predictor.model, *offset);
    if ((seen & 1U << entry.posCode) == 0) {
      seen = static_cast<uint16_t>(seen | 1U << entry.posCode);
      value = value << kPosCodeBits | entry.posCode;
      hasNone = hasNone || entry.posCode == 0;
      ++count;
    }
    offset = entry.next;
  }
  if (count >= 1 && count <= kMaxPosCodes - 1 && !hasNone) {
    value <<= kPosCodeBits;
    ++count;
  }
  return static_cast<uint32_t>(count) << kPosCountShift | value;
}

}  // namespace vrn
