// Turning what a phrase-spot search has found into decoder results.
#pragma once

#include "dataflow/element/instance.h"
#include "search/spot/results.h"
#include "speech/decoder_result.h"

namespace vrn {

// In both, `startOffsetMs` is the time in the audio of the search's first frame, and `element` is the decoder.

// Fails, with a message, for a hit without a word.
Status resultOfHit(Element& element, const searchfV& search, const SpotHit& hit, double startOffsetMs,
                   RcPtr<DataFlowDecoderResult>& result);

// Null for an alignment that found no path.
RcPtr<DataFlowDecoderResult> resultOfAlignment(Element& element, const searchfV& search, Alignment alignment,
                                               double startOffsetMs);

}  // namespace vrn
