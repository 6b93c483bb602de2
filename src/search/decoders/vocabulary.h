// The phrases that a search model can spot, as an application lists them.
#pragma once

#include "speech/search_model.h"

namespace vrn {

struct VocabularyEntry {
  uint16_t lastWord;
  String text;
};

// For each word that ends a phrase of a valid model, in word order, the first such phrase.
Vector<VocabularyEntry> vocabularyOf(const searchfC& model);

}  // namespace vrn
