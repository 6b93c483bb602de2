// Text normalisation rules and pronunciation models as a model stores them. grammar/text/ makes them usable.
#pragma once

#include "core/container/description.h"

namespace vrn {

// ---- Normalisation rules: small regular expressions, compiled to graphs of nodes, each with a replacement text.
//
// A rule owns the nodes from its first node up to the next rule's; that bound is its accept node. A node owns the edges
// from its first edge up to the next node's, and so do an alternative's, a class's and a rule's other ranges.

// textNormRulesC::ruleFlags.
inline constexpr uint16_t kTextRuleConditionMask = 0x7FFF;  // Flags that must all be set for the rule to apply.
inline constexpr uint16_t kTextRuleRescan = 0x8000;         // Go on scanning from the start of each replacement.

// textNormRulesC::nodeFlags: the kind in the low byte, the capture group (0 for none) in the high byte.
inline constexpr uint16_t kTextNodeNegate = 0x01;
inline constexpr uint16_t kTextNodeClass = 0x02;    // nodeValue is a class index.
inline constexpr uint16_t kTextNodeLiteral = 0x04;  // nodeValue is the offset of a string in stringPool.
inline constexpr int kTextNodeGroupShift = 8;

// textNormRulesC::nodeValue of a node that is none of the above; any other value is the offset of a character in
// charPool.
inline constexpr uint16_t kTextNodeTextStart = 0xFFFF;
inline constexpr uint16_t kTextNodeTextEnd = 0xFFFD;
inline constexpr uint16_t kTextNodeAnyCharacter = 0xFFFE;

struct textNormRulesC {
  uint16_t ruleCount;
  uint16_t classCount;
  uint16_t stringPoolSize;
  uint16_t charPoolSize;
  uint16_t altCount;
  uint16_t nodeCount;
  uint16_t edgeCount;
  uint16_t classMemberCount;
  uint16_t* ruleTag;  // Carried for the rule's author.
  uint16_t* ruleFirstNode;
  uint16_t* ruleFirstAlt;
  uint16_t* ruleReplacement;  // Offset in stringPool.
  uint16_t* ruleFlags;
  uint16_t* altStartNode;
  uint16_t* nodeFlags;
  uint16_t* nodeValue;
  uint16_t* nodeFirstEdge;
  uint16_t* edgeTarget;  // A node; at or above the rule's accept node, the accept node.
  uint16_t* classFirstMember;
  uint16_t* classMember;  // Offset of a character in charPool. Three in a row whose middle one is 0 are a range.
  char* stringPool;       // Terminated replacement texts and literal strings.
  char* charPool;         // UTF-8 characters.
};

#define VRN_TEXT_NORM_RULES(Record, typeName) \
  VRN_RECORD(Record, typeName,                          \
             VRN_FIELD(ruleCount),                      \
             VRN_FIELD(classCount),                     \
             VRN_FIELD(stringPoolSize),                 \
             VRN_FIELD(charPoolSize),                   \
             VRN_FIELD(altCount),                       \
             VRN_FIELD(nodeCount),                      \
             VRN_FIELD(edgeCount),                      \
             VRN_FIELD(classMemberCount),               \
             VRN_ARRAY(ruleTag, ruleCount),             \
             VRN_ARRAY(ruleFirstNode, ruleCount),       \
             VRN_ARRAY(ruleFirstAlt, ruleCount),        \
             VRN_ARRAY(ruleReplacement, ruleCount),     \
             VRN_ARRAY(ruleFlags, ruleCount),           \
             VRN_ARRAY(altStartNode, altCount),         \
             VRN_ARRAY(nodeFlags, nodeCount),           \
             VRN_ARRAY(nodeValue, nodeCount),           \
             VRN_ARRAY(nodeFirstEdge, nodeCount),       \
             VRN_ARRAY(edgeTarget, edgeCount),          \
             VRN_ARRAY(classFirstMember, classCount),   \
             VRN_ARRAY(classMember, classMemberCount),  \
             VRN_ARRAY(stringPool, stringPoolSize),     \
             VRN_ARRAY(charPool, charPoolSize))

VRN_TEXT_NORM_RULES(textNormRulesC, "textnorm/regexpC5");

// The same rules under the name that the text-to-phone bundle gives them.
struct textNormRulesC4 : textNormRulesC {};
VRN_TEXT_NORM_RULES(textNormRulesC4, "textnorm/regexpC4");

#undef VRN_TEXT_NORM_RULES

// ---- Pronunciation models: an exception table, letter-to-sound rules and phone rewrite rules.

// A byte of a symbol set at or above this stands for the symbol at position (255 - byte) of the current match.
inline constexpr uint8_t kSetMatchedSymbol = 245;

// A rewrite replacement element with this bit copies the matched symbol at the position in its other bits.
inline constexpr uint16_t kRewriteCopiesMatch = 0x8000;

// Ends a symbol sequence in the pool.
inline constexpr uint8_t kSequenceEnd = 0xFF;

// The first byte of an exception entry, and the three bytes of the next entry's offset that follow when it has one.
inline constexpr uint8_t kEntryHasNext = 0x80;
inline constexpr int kEntryPosShift = 3;
inline constexpr uint8_t kEntryPosMask = 0x0F;
inline constexpr uint8_t kEntryVariantMask = 0x07;
inline constexpr size_t kEntryNextOffsetBytes = 3;

struct g2pronunC {
  uint32_t reserved1;
  uint32_t reserved2;
  uint8_t letterCount;  // Also the letter index of the word boundary.
  uint8_t letterHighCount;
  uint8_t seqCount;
  uint8_t phoneCount;  // Symbol 0 is the word boundary.
  uint16_t prefixCount;
  uint16_t rewriteCount;
  uint16_t setCount;
  uint32_t exceptionCount;
  uint32_t letterRuleCount;
  uint32_t rewriteElemCount;
  uint32_t poolSize;
  uint32_t exceptionDataSize;
  uint16_t* letterLow;   // Low 16 bits of each letter's code point.
  uint16_t* letterHigh;  // High 16 bits; all 0 when absent.
  uint32_t* phoneName;   // Offsets in pool.
  uint32_t* seqOffset;   // In pool: symbols ended by kSequenceEnd for rules, a name for exceptions.
  uint32_t* letterFirstRule;
  uint16_t* ruleShape;  // Left context in the high byte, pattern length in the low one.
  uint8_t* ruleOutput;
  uint32_t* rulePattern;           // Offset in pool of the pattern's letter indices.
  uint32_t* prefixFirstException;  // By the pair of the first two letters.
  uint8_t* exceptionRestLength;    // Letters after the first two.
  uint32_t* exceptionRest;         // Offset in exceptionData of those letters.
  uint32_t* exceptionEntry;        // Offset in exceptionData of the first entry.
  uint8_t* exceptionData;
  uint32_t* rewriteFrom;  // Into rewriteElem: the pattern runs to rewriteTo, the replacement to the next rewriteFrom.
  uint32_t* rewriteTo;
  uint16_t* rewriteElem;  // Pattern: set indices. Replacement: symbols, or kRewriteCopiesMatch and a position.
  uint32_t* setFirst;     // Offsets in pool of each symbol set.
  char* pool;
};
VRN_RECORD(g2pronunC, "pronunx/constant4",
           VRN_FIELD(reserved1),
           VRN_FIELD(reserved2),
           VRN_FIELD(letterCount),
           VRN_FIELD(letterHighCount),
           VRN_FIELD(seqCount),
           VRN_FIELD(phoneCount),
           VRN_FIELD(prefixCount),
           VRN_FIELD(rewriteCount),
           VRN_FIELD(setCount),
           VRN_FIELD(exceptionCount),
           VRN_FIELD(letterRuleCount),
           VRN_FIELD(rewriteElemCount),
           VRN_FIELD(poolSize),
           VRN_FIELD(exceptionDataSize),
           VRN_ARRAY(letterLow, letterCount),
           VRN_ARRAY(letterHigh, letterHighCount),
           VRN_ARRAY(phoneName, phoneCount),
           VRN_ARRAY(seqOffset, seqCount),
           VRN_ARRAY(letterFirstRule, letterCount),
           VRN_ARRAY(ruleShape, letterRuleCount),
           VRN_ARRAY(ruleOutput, letterRuleCount),
           VRN_ARRAY(rulePattern, letterRuleCount),
           VRN_ARRAY(prefixFirstException, prefixCount),
           VRN_ARRAY(exceptionRestLength, exceptionCount),
           VRN_ARRAY(exceptionRest, exceptionCount),
           VRN_ARRAY(exceptionEntry, exceptionCount),
           VRN_ARRAY(exceptionData, exceptionDataSize),
           VRN_ARRAY(rewriteFrom, rewriteCount),
           VRN_ARRAY(rewriteTo, rewriteCount),
           VRN_ARRAY(rewriteElem, rewriteElemCount),
           VRN_ARRAY(setFirst, setCount),
           VRN_ARRAY(pool, poolSize));

// ---- The orthographic normaliser (core/util/letter_map.h) as a model stores it.

struct ortNormGroupC {
  uint8_t leftContext;
  uint8_t rightContext;
  uint8_t slotSize;
  uint16_t slotCount;
  uint32_t tableSize;
  uint8_t* table;
};
VRN_RECORD(ortNormGroupC, "pronunx/ortnorm3/group",
           VRN_FIELD(leftContext),
           VRN_FIELD(rightContext),
           VRN_FIELD(slotSize),
           VRN_FIELD(slotCount),
           VRN_FIELD(tableSize),
           VRN_ARRAY(table, tableSize));

struct ortNormC {
  uint8_t codeWidth;
  uint8_t valueWidth;
  uint32_t codePointCount;
  uint32_t* codePoints;
  uint32_t outputCount;
  int32_t* outputs;
  uint32_t stringsLength;
  char* strings;
  uint32_t groupCount;
  ortNormGroupC* groups;
};
VRN_RECORD(ortNormC, "pronunx/ortnorm3",
           VRN_FIELD(codeWidth),
           VRN_FIELD(valueWidth),
           VRN_FIELD(codePointCount),
           VRN_ARRAY(codePoints, codePointCount),
           VRN_FIELD(outputCount),
           VRN_ARRAY(outputs, outputCount),
           VRN_FIELD(stringsLength),
           VRN_ARRAY(strings, stringsLength),
           VRN_FIELD(groupCount),
           VRN_ARRAY(groups, groupCount));

}  // namespace vrn
