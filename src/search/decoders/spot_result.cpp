#include "search/decoders/spot_result.h"

#include "core/base/arithmetic.h"
#include "dataflow/element/error.h"
#include "search/common/wake_word_label.h"

namespace vrn {
namespace {

// Adds to the segment lists what every result of this decoder has.
void complete(DataFlowDecoderResult& result, Element& element, const searchfV& search, double startOffsetMs) {
  result.phrase = seglistJoinWords(*result.words);
  if (result.phones && !result.phones->empty()) result.phrase->segments.front().begin = result.phones->beginFrame();
  result.mappedLabel = sttMapWakeWordLabel(element, result.phrase->firstLabel());

  result.frameMs = search.model().frameMs;
  result.frameBase = search.frameBase();
  result.frameOffset = static_cast<uint32_t>(saturate32(startOffsetMs / result.frameMs + 0.5)) + search.frameBase();
  result.pqScore = result.pqRawScore = DataFlowDecoderResult::kNotQualified;
  result.set(DataFlowDecoderResult::kHasConfidence, search.has(kSearchHasConfidence));
}

// A phrase is known by its last word.
Status identify(DataFlowDecoderResult& result, Element& element, const WordMap& map) {
  const Vector<Segment>& words = result.words->segments;
  const auto word = std::find_if(words.rbegin(), words.rend(), [](const Segment& each) { return !each.label.empty(); });
  if (word == words.rend()) return failWith(element, DataFlowRC::Failed, "word result is empty");

  if (mapWordStrToWordIDuser(map, word->label, result.userWordId) != 0) {
    return failWith(element, DataFlowRC::Failed, "mapWordStrToWordIDuser failed for \"%s\"", word->label.c_str());
  }
  int16_t nnsvIndex = 0;
  if (mapWordToNnsvIdx(map, wrap32(result.userWordId), nnsvIndex) != 0) {
    return failWith(element, DataFlowRC::Failed, "mapUserToOutputProbIdx failed for \"%" PRIu32 "\"\n",
                    result.userWordId);
  }
  result.nnsvIndex = nnsvIndex;
  return DataFlowRC::Ok;
}

}  // namespace

Status resultOfHit(Element& element, const searchfV& search, const SpotHit& hit, double startOffsetMs,
                   RcPtr<DataFlowDecoderResult>& result) {
  auto made = makeRc<DataFlowDecoderResult>();
  made->words = seglistCopy(hit.words);
  made->phones = seglistCopy(hit.phones);
  made->models = seglistCopy(hit.states);
  made->svScore = static_cast<double>(hit.words->svScore) / SeglistScores::kFullSvScore;
  complete(*made, element, search, startOffsetMs);
  VRN_TRY(identify(*made, element, search.wordMap()));
  result = std::move(made);
  return DataFlowRC::Ok;
}

RcPtr<DataFlowDecoderResult> resultOfAlignment(Element& element, const searchfV& search, Alignment alignment,
                                               double startOffsetMs) {
  if (!alignment) return nullptr;
  auto result = makeRc<DataFlowDecoderResult>();
  result->words = std::move(alignment.words);
  result->phones = std::move(alignment.phones);
  result->models = std::move(alignment.states);
  result->svScore = 1;
  complete(*result, element, search, startOffsetMs);
  return result;
}

}  // namespace vrn
