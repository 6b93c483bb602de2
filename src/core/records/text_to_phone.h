// The text-to-phone knowledge of a trigger task's language, and the small objects that task data carries beside it:
// discriminative nets and background data.
#pragma once

#include "core/records/dnn.h"
#include "core/records/phone_rules.h"
#include "core/records/text_rules.h"

namespace vrn {

// Pronunciation models of a kind that no file describes: a record that holds one cannot be read.
VRN_OPAQUE_RECORD(PronunConstant3, "pronun3/constant");

// Phone rules, a pronunciation model, a grapheme-to-pronunciation model and text-normalisation rules, 0 or 1 each.
struct TxtToPhnC {
  uint16_t phoneRulesCount;
  phoneRulesC* phoneRules;
  uint16_t pronunCount;
  PronunConstant3* pronun;
  uint16_t g2pronunCount;
  g2pronunC* g2pronun;
  uint16_t reserved1;
  uint16_t reserved2;
  uint16_t textNormRulesCount;
  textNormRulesC4* textNormRules;
  uint16_t ruleGroupLength;
  char* ruleGroup;  // The rule group that the phone rules are run with.
};
VRN_RECORD(TxtToPhnC, "adapt/adaptTxtToPhnC1",
           VRN_FIELD(phoneRulesCount),
           VRN_ARRAY(phoneRules, phoneRulesCount),
           VRN_FIELD(pronunCount),
           VRN_ARRAY(pronun, pronunCount),
           VRN_FIELD(g2pronunCount),
           VRN_ARRAY(g2pronun, g2pronunCount),
           VRN_FIELD(reserved1),
           VRN_FIELD(reserved2),
           VRN_FIELD(textNormRulesCount),
           VRN_ARRAY(textNormRules, textNormRulesCount),
           VRN_FIELD(ruleGroupLength),
           VRN_ARRAY(ruleGroup, ruleGroupLength));

struct DiscrObC {
  uint32_t firstWord;
  uint16_t netCount;
  DnnF* nets;
};
VRN_RECORD(DiscrObC, "adapt/adaptDiscrObC1",
           VRN_FIELD(firstWord),
           VRN_FIELD(netCount),
           VRN_ARRAY(nets, netCount));

struct BackgroundVec {
  uint16_t count;
  int16_t* values;
};
VRN_RECORD(BackgroundVec, "adapt/adaptBackgroundVec1",
           VRN_FIELD(count),
           VRN_ARRAY(values, count));

// Speech of many speakers, summarised for speaker-verification training, by location and category.
struct BackgroundData {
  uint32_t namesCrc;
  uint16_t flag;
  uint32_t vectorCount;
  BackgroundVec* vectors;
  uint32_t listLength;
  uint32_t* list;
  uint32_t locationCount;
  uint16_t categoryCount;
  uint16_t* location1;
  uint16_t* location2;
  uint16_t* location3;
  uint16_t* location4;
  uint32_t* locationFirstVector;
  uint32_t* locationLastVector;
  uint16_t* categoryIds;
  uint32_t* categoryFirstLocation;
  uint32_t* categoryLastVector;
  uint16_t pairCount;
  uint16_t* pairs1;
  uint16_t* pairs2;
  uint16_t extraCount;
  uint16_t* extra;
};
VRN_RECORD(BackgroundData, "adapt/adaptBackgroundData1",
           VRN_FIELD(namesCrc),
           VRN_FIELD(flag),
           VRN_FIELD(vectorCount),
           VRN_ARRAY(vectors, vectorCount),
           VRN_FIELD(listLength),
           VRN_ARRAY(list, listLength),
           VRN_FIELD(locationCount),
           VRN_FIELD(categoryCount),
           VRN_ARRAY(location1, locationCount),
           VRN_ARRAY(location2, locationCount),
           VRN_ARRAY(location3, locationCount),
           VRN_ARRAY(location4, locationCount),
           VRN_ARRAY(locationFirstVector, locationCount),
           VRN_ARRAY(locationLastVector, locationCount),
           VRN_ARRAY(categoryIds, categoryCount),
           VRN_ARRAY(categoryFirstLocation, categoryCount),
           VRN_ARRAY(categoryLastVector, categoryCount),
           VRN_FIELD(pairCount),
           VRN_ARRAY(pairs1, pairCount),
           VRN_ARRAY(pairs2, pairCount),
           VRN_FIELD(extraCount),
           VRN_ARRAY(extra, extraCount));

// How task data holds one set of background data.
struct BackgroundHolder {
  uint16_t count;  // 1.
  BackgroundData* data;
};
VRN_RECORD(BackgroundHolder, "adapt/backgroundData1",
           VRN_FIELD(count),
           VRN_ARRAY(data, count));

}  // namespace vrn
