// Pronunciation prediction: written words to phone strings for grammars.
//
// An optional orthographic normaliser and optional normalisation rules rewrite the text first. Each word is then looked
// up in the model's exception table by its letters and part of speech; a word that is not there gets its phones from
// ordered letter-to-sound rules, a stress fix-up and phone rewrite rules. A word's result is framed by the boundary
// symbol, and several pronunciations of one word are written as one alternative group: "(a | b)".
#pragma once

#include <optional>

#include "core/container/record.h"
#include "core/records/text_rules.h"
#include "core/util/letter_map.h"
#include "grammar/text/text_norm.h"

namespace vrn {

// pronunOb::errorKind. Callers know further kinds, which the predictor never sets.
enum class PronunError : uint16_t {
  None = 0,
  Utf8 = 1,           // errorText holds the text from the undecodable byte on.
  UnknownLetter = 2,  // errorText holds the character.
  TooLong = 6,        // The rewrite rules grew the word's phones beyond 65535; errorText holds the word.
};

// pronunOb::flags.
inline constexpr int16_t kPronunMarksStress = 0x1;  // Some phone name ends in '1'.

// Part-of-speech codes of exception entries.
enum class PartOfSpeech : uint8_t {
  None = 0,
  Verb = 1,
  Adjective = 2,
  Noun = 3,
  Adverb = 4,
  Preposition = 5,
  Pronoun = 6,
  Interjection = 7,
  Determiner = 8,
  Conjunction = 9,
  Expression = 10,
  Article = 11,
  Particle = 12,
};

// pronunPosCodes for a text that the normalisers or the letters refuse.
inline constexpr uint32_t kPosCodesFailed = 0xFFFFFFFF;

struct pronunOb {
  const g2pronunC* model = nullptr;         // Not owned; checked when the predictor was made.
  Owned<textNormOb> textNorm;               // Over the rules given at creation, if any.
  const LetterMap* orthographic = nullptr;  // Not owned.
  int16_t flags = 0;
  PronunError errorKind = PronunError::None;
  String errorText;
};

// Null when the model or the rules are damaged. Model, rules and normaliser stay the caller's and must outlive the
// predictor.
Owned<pronunOb> pronunCreate(const g2pronunC& model, const textNormRulesC* rules, const LetterMap* orthographic);

inline void pronunDestroy(Owned<pronunOb>) {}
inline void g2pronunDestroy(RecordPtr<g2pronunC>) {}

// The code of a part-of-speech tag such as "noun" or "adj"; None without one.
PartOfSpeech pronunTagCode(std::optional<std::string_view> tag);

// The pronunciations of every word of `text`, at most `maxVariants` of each (0 for all). In strict mode a character
// that is no letter of the model is an error; otherwise it is left out. Null on failure, with the kind and text in the
// predictor; also null for a text without words. `counter`, when given, receives the total pattern length of the
// letter rules used for the last word.
std::optional<String> pronunPredict(pronunOb& predictor, std::string_view text, std::optional<std::string_view> tag,
                                    size_t maxVariants, bool strict, uint16_t* counter = nullptr);

// The pronunciations of one word, by variant number; nothing on failure.
std::optional<Vector<String>> pronunWord(pronunOb& predictor, std::string_view word,
                                         std::optional<std::string_view> tag, bool strict, uint16_t* counter = nullptr);

// The part-of-speech codes that the exception table holds for a word, four bits each from the low end, with their
// number in bits 28 to 31. 0 for a word that is not there.
uint32_t pronunPosCodes(pronunOb& predictor, std::string_view text, bool strict);

}  // namespace vrn
