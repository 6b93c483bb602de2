// The output model of a trigger task: copies of everything a phrase spotter needs of the task as it was built, or as
// it was adapted to one of its users, and the combination of such models into one that spots all their phrases.
#pragma once

#include "task/trigger/trigger_task.h"

namespace vrn {

// User index -1 gives the task's own model; 0 or more the model of that slot of its user list (9 beyond it, 13 for
// a user that has not been adapted); below -1 is 28.
AdaptRC adaptTrig_modelGet(adaptObject* adapt, int32_t taskIndex, int32_t userIndex, RecordPtr<ModelTrig>& out);

// Frees what the model holds and clears its counts, even after a failure on the way; returns the first failure's
// code. The record stays. Null is 0.
AdaptRC modelTrigFree(adaptObject* adapt, ModelTrig* model);

// Folds `added` into `combined`, which starts as an empty record. Its search then spots the phrases of both, over one
// names object and nets that compute the outputs of both; the speaker-verification and discriminative nets are kept
// by the position of the model in the combination. `remap` rebinds the added search to its pruned names. A failure
// may leave `combined` partly changed.
AdaptRC modelCombine(adaptObject* adapt, ModelTrig& combined, const ModelTrig& added, bool remap);

}  // namespace vrn
