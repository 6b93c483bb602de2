// What a handler sees of a decoder result: a current segment, and for NLU a current slot and entity, which iterators
// move. All three are held as positions, so that nothing here can outlive what it refers to.
#pragma once

#include <optional>

#include "search/filters/nlu_match.h"
#include "speech/decoder_result.h"

namespace vrn {

enum class ResultLevel : uint8_t { Phrase, Words, Phones, Models, NluWords };

struct SegmentPosition {
  ResultLevel level = ResultLevel::Phrase;
  size_t index = 0;
};

struct ResultView {
  // ---- These need a result.

  // Null for a level that the result lacks.
  const seglist* listAt(ResultLevel level) const {
    switch (level) {
      case ResultLevel::Phrase:
        return result->phrase.get();
      case ResultLevel::Phones:
        return result->phones.get();
      case ResultLevel::Models:
        return result->models.get();
      case ResultLevel::NluWords:
        if (!result->nluMatches(0).empty()) return result->nluMatches(0).front().get();
        break;
      case ResultLevel::Words:
        break;
    }
    return result->words.get();
  }

  size_t countAt(ResultLevel level) const { return listAt(level) ? listAt(level)->count() : 0; }

  SeglistScores scoresAt(ResultLevel level) const {
    const SeglistScores* scores = listAt(level);
    return scores ? *scores : SeglistScores();
  }

  // Null in an empty list, whose text is then empty and whose times and scores are 0.
  const Segment* segment() const {
    return position.index < countAt(position.level) ? &listAt(position.level)->segments[position.index] : nullptr;
  }

  std::string_view text() const { return segment() ? std::string_view(segment()->label) : ""; }
  uint32_t beginFrame() const { return segment() ? result->frameOffset + segment()->begin : 0; }
  uint32_t endFrame() const { return segment() ? result->frameOffset + segment()->end : 0; }
  double beginMs() const { return beginFrame() * result->frameMs; }
  double endMs() const { return endFrame() * result->frameMs; }
  double recogScore() const { return segment() ? segment()->score / result->scoreDivisor() : 0; }

  size_t count() const { return countAt(position.level); }
  size_t index() const { return position.index; }
  double totalScore() const { return scoresAt(position.level).durScore / DataFlowDecoderResult::kDefaultScoreScale; }
  double snr() const { return scoresAt(position.level).SNR; }
  double signalEnergy() const { return scoresAt(position.level).signalEnergy; }
  double noiseEnergy() const { return scoresAt(position.level).noiseEnergy; }

  double confidence() const {
    if (!result->has(DataFlowDecoderResult::kHasConfidence)) return SeglistScores::kNoConfidence;
    return static_cast<double>(scoresAt(ResultLevel::Phrase).confidence) / SeglistScores::kFullConfidence;
  }

  double svScore() const { return result->svScore; }
  double pqScore() const { return result->pqScore; }
  double pqRawScore() const { return result->pqRawScore; }

  // ---- These are null while there is no such thing.

  const NluSlot* slot() const { return slotIndex < match.slots.size() ? &match.slots[slotIndex] : nullptr; }
  const NluEntity* entity() const {
    return entityIndex < match.entities.size() ? &match.entities[entityIndex] : nullptr;
  }

  static constexpr size_t kNone = SIZE_MAX;

  const DataFlowDecoderResult* result = nullptr;  // Only while handlers run.
  SegmentPosition position;

  NluMatch match;  // The last one handled, which stays until the next result.
  size_t matchIndex = 0;
  size_t matchCount = 0;
  size_t slotIndex = kNone;
  size_t entityIndex = kNone;
};

}  // namespace vrn
