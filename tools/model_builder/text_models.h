// Builds normalisation rule sets and pronunciation models from lists, for tests and examples. The library compiles
// neither; these lay out what an author's tools would store:
//
//   auto rules = buildTextNormRules({{.nodes = {{.kind = TextNode::Class, .classIndex = 0, .group = 1,
//                                                 .next = {0, kTextAccept}}},
//                                     .starts = {0},
//                                     .replacement = "<\\1>"}},
//                                   {{{"0", "9"}}});
//
// Node indices in `next` and `starts` count within the rule. Whatever cannot be laid out is thrown as a
// std::invalid_argument.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/container/record.h"
#include "core/records/text_rules.h"

namespace vrn {

inline constexpr int kTextAccept = -1;

struct TextNode {
  enum Kind { Character, Class, Literal, TextStart, TextEnd, AnyCharacter };

  Kind kind = Character;
  std::string text;  // The character, or the literal string.
  uint16_t classIndex = 0;
  bool negate = false;
  uint8_t group = 0;      // Capture group, 0 for none.
  std::vector<int> next;  // The nodes that may follow, in the order to try them; kTextAccept ends the match.
};

struct TextRule {
  std::vector<TextNode> nodes;
  std::vector<int> starts;  // The start node of each alternative.
  std::string replacement;
  uint16_t flags = 0;
  uint16_t tag = 0;
};

// Members of a class: single characters, or ranges from the first to the second (second empty for a single one).
struct TextClass {
  std::vector<std::pair<std::string, std::string>> members;
};

RecordPtr<textNormRulesC> buildTextNormRules(const std::vector<TextRule>& rules,
                                             const std::vector<TextClass>& classes = {});

// ---- Pronunciation models.

// A letter rule: matches when `pattern` (letters; `kWordEdge` for the word boundary) stands `leftContext` letters
// before the current one. The output is a phone, a sequence by its name, or nothing for an empty name.
struct LetterRule {
  std::string pattern;
  uint8_t leftContext = 0;
  std::string output;
};

// A rewrite rule: each pattern position is a set of phones; "$k" in a set stands for the phone matched at position k,
// and "$k" in the replacement copies it.
struct RewriteRule {
  std::vector<std::vector<std::string>> pattern;
  std::vector<std::string> replacement;
};

struct ExceptionWord {
  std::string word;
  std::vector<std::string> phones;  // Without the boundaries.
  uint8_t posCode = 0;
  uint8_t variant = 0;
};

struct PronunModel {
  std::string letters;              // Each UTF-8 character is one letter, in index order.
  std::vector<std::string> phones;  // Symbol 0 is the word boundary, ".".
  std::vector<std::pair<std::string, std::vector<std::string>>> sequences;  // Named phone sequences for rules.
  std::vector<std::vector<LetterRule>> letterRules;                         // By letter.
  std::vector<RewriteRule> rewrites;
  std::vector<ExceptionWord> exceptions;
};

inline constexpr char kWordEdge = '#';

RecordPtr<g2pronunC> buildPronunModel(const PronunModel& model);

}  // namespace vrn
