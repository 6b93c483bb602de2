// Phonology rules as a model stores them. grammar/phonology/rule_set.h makes them usable.
#pragma once

#include "core/container/description.h"

namespace vrn {

// PhoneRule::flags.
inline constexpr uint16_t kRuleModeBits = 0x3;  // The rule's own mode.
inline constexpr uint16_t kRuleLocked = 0x4;    // It always has that mode.
inline constexpr uint16_t kRuleOwnMode = 0x8;   // It has that mode whenever it is switched on.
inline constexpr int kRuleColumnShift = 4;      // The remaining bits are its column of the mode table.

// With this bit, a rule phone stands for whatever matched at the position in its other bits.
inline constexpr uint16_t kRuleBackReference = 0x8000;

// The phones that one position of a rule accepts.
struct PhoneElement {
  uint16_t count;
  uint16_t* phones;
};
VRN_RECORD(PhoneElement, "usearch/phonelement", VRN_FIELD(count), VRN_ARRAY(phones, count));

struct PhoneRule {
  uint16_t nameOffset;
  uint16_t flags;
  uint16_t elementRefCount;
  uint16_t phoneRefCount;
  uint16_t* elementRefs;  // The pattern, with its context: an element for each position.
  uint16_t* phoneRefs;    // What all of that becomes.
};
VRN_RECORD(PhoneRule, "usearch/phonrule",
           VRN_FIELD(nameOffset),
           VRN_FIELD(flags),
           VRN_FIELD(elementRefCount),
           VRN_FIELD(phoneRefCount),
           VRN_ARRAY(elementRefs, elementRefCount),
           VRN_ARRAY(phoneRefs, phoneRefCount));

struct phoneRulesC {
  uint16_t ruleCount;
  uint16_t columnCount;
  uint16_t phoneCount;
  uint16_t elementCount;
  uint16_t dialectCount;
  uint16_t modeTableSize;
  uint16_t bestCount;  // How many of the first dialects "best" combines.
  PhoneRule* rules;
  PhoneElement* elements;
  uint32_t* phoneNameOffset;
  uint32_t* dialectNameOffset;
  uint8_t* modeTable;  // [dialect][column], two bits each, filling a byte from its low end.
  uint32_t poolSize;
  char* pool;  // The terminated names of rules, phones and dialects.
};
VRN_RECORD(phoneRulesC, "usearch/phonrules",
           VRN_FIELD(ruleCount),
           VRN_FIELD(columnCount),
           VRN_FIELD(phoneCount),
           VRN_FIELD(elementCount),
           VRN_FIELD(dialectCount),
           VRN_FIELD(modeTableSize),
           VRN_FIELD(bestCount),
           VRN_ARRAY(rules, ruleCount),
           VRN_ARRAY(elements, elementCount),
           VRN_ARRAY(phoneNameOffset, phoneCount),
           VRN_ARRAY(dialectNameOffset, dialectCount),
           VRN_ARRAY(modeTable, modeTableSize),
           VRN_FIELD(poolSize),
           VRN_ARRAY(pool, poolSize));

}  // namespace vrn
