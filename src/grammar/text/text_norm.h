// Text normalisation: rewrites a UTF-8 text with an ordered list of compiled rules, each a small regular expression
// with a replacement text. Rules may also set and test sixteen condition flags, so that one rule set serves several
// contexts.
//
// A rule set is shared read-only; a runtime holds the work stack of the matcher and serves one thread at a time.
#pragma once

#include <optional>

#include "core/container/record.h"
#include "core/records/text_rules.h"

namespace vrn {

// Apply every rule, in order.
inline constexpr uint16_t kAllTextRules = 0xFFFF;

// Ends the list of applied rules.
inline constexpr uint16_t kEndOfTextRules = 0xFFFF;

// Failures of textNormApply.
inline constexpr uint32_t kTextNormNoText = 0x10000000;
inline constexpr uint32_t kTextNormTooLong = 0x70000000;  // Past kMaxNormalisedText, or rescanning without end.

// Positions are 16-bit in stored rules and in the callers that keep them, so a text holds at most this many bytes
// before its terminator.
inline constexpr size_t kMaxNormalisedText = 65534;

// A code point range of a character class.
struct TextCharacterRange {
  uint32_t low;
  uint32_t high;
};

// One node of a match in progress: where it began and ended, and which of its edges to try next.
struct TextMatchEntry {
  uint32_t node;
  uint32_t nextEdge;
  uint32_t start;
  uint32_t end;
};

// The nodes that the match attempts of one scan have entered, by position: entering one again cannot lead anywhere
// new, since it has either failed already or lies on the current path without having consumed anything since. What
// failed for one start fails for every later start as well, so a scan of n characters enters each pair at most once
// rather than once for each start.
class TextVisitedSet {
 public:
  // False when the pair was there already.
  bool insert(uint32_t node, uint32_t position);
  void erase(uint32_t node, uint32_t position);
  void clear();
  size_t entered() const { return used_.size(); }  // At least the pairs held.

 private:
  void grow();
  size_t home(uint64_t key) const;

  Vector<uint64_t> slots_ = Vector<uint64_t>(kInitialSlots, 0);
  Vector<uint32_t> used_;
  static constexpr size_t kInitialSlots = 256;
};

struct textNormOb {
  const textNormRulesC* rules = nullptr;  // Not owned; checked when the runtime was made.
  Vector<uint32_t> nodeCharacter;         // The code point of each single-character node.
  Vector<uint32_t> classFirstRange;       // By class, into `ranges`, with the end after the last.
  Vector<TextCharacterRange> ranges;      // Single members are ranges of one.
  Vector<TextMatchEntry> stack;           // The nodes of the current match; the last is the accept node.
  TextVisitedSet visited;
  uint16_t condFlags = 0;     // Of the text being normalised.
  uint64_t nodesEntered = 0;  // By all matches so far: the matcher's work.
};

// Null when the rules are damaged: an index or offset out of range, a missing terminator, an undecodable character.
// The rules stay the caller's and must outlive the runtime.
Owned<textNormOb> textNormCreate(const textNormRulesC& rules);

inline void textNormDestroy(Owned<textNormOb>) {}
inline void textNormRulesDestroy(RecordPtr<textNormRulesC>) {}

// Normalises `text` with rule `rule`, or with all rules for kAllTextRules; the condition flags start as
// `conditionFlags` and'ed with kTextRuleConditionMask. Bytes that form no UTF-8 character become blanks first.
// `appliedRules`, when given, receives the rules that changed the text or a flag, ended by kEndOfTextRules. On failure
// the text is gone and `error`, when given, receives its code.
std::optional<String> textNormApply(std::optional<String> text, textNormOb& runtime, uint16_t rule,
                                    uint16_t conditionFlags, Vector<uint16_t>* appliedRules = nullptr,
                                    uint32_t* error = nullptr);

}  // namespace vrn
