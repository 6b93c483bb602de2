// PCA, continuous-adaptation and PCA user objects. No file describes them, so a task never holds one: their
// destroyers free nothing, and a present object is answered as not supported and left alone.
#pragma once

#include "core/records/task_data.h"
#include "task/base/adapt.h"

namespace vrn {

struct AdaptPcaSpeaker1;
struct AdaptPcaUser1;
struct AdaptContAdaptDecide2;

// Null gives 0; any object gives kAdaptUnsupported.
AdaptRC Adapt_pcaObjectDestroy(adaptObject* adapt, AdaptPca2* object);
AdaptRC Adapt_pcaObjectDestroy1(adaptObject* adapt, AdaptPca1* object);
AdaptRC Adapt_contAdaptObjectDestroy(adaptObject* adapt, AdaptContAdapt2* object);
AdaptRC Adapt_contAdaptObjectDestroy1(adaptObject* adapt, AdaptContAdapt1* object);
AdaptRC Adapt_pcaSpeakerDestroy(adaptObject* adapt, AdaptPcaSpeaker1* record);
AdaptRC Adapt_pcaUserDestroy(adaptObject* adapt, AdaptPcaUser1* record);
AdaptRC Adapt_contAdaptDecideDestroy(adaptObject* adapt, AdaptContAdaptDecide2* objects);

}  // namespace vrn
