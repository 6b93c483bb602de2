// The search states behind a model segmentation of an enrollment.
//
// An alignment names, for each segment, the acoustic output that scored it. Adaptation also needs the state of the
// search that each segment was spent in: the path through the search, from one of its initial states along its arcs,
// whose states' outputs spell the segment ids in order. The contract is the enrollment engine's; the search for the
// path is this library's own.
#pragma once

#include "core/container/record.h"
#include "core/records/enrollment.h"
#include "core/records/search.h"
#include "task/base/adapt.h"

namespace vrn {

// A new segmentation with the segments of `models` whose ids are the states of one such path: the one that ends in
// the lowest state that can end it, reached the way the search of the path found first. 3 when no path spells the
// ids, or the search is damaged; kAdaptMissing for a missing argument.
AdaptRC createStateSeglist(adaptObject* adapt, const searchfC* search, const AdaptSeg* models,
                           RecordPtr<AdaptSeg>& states);

}  // namespace vrn
