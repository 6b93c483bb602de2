#include "task/data/absent_objects.h"

namespace vrn {
namespace {

AdaptRC absentOnly(adaptObject* adapt, const void* object, const char* operation) {
  if (!object) return kAdaptOk;
  return Adapt_fail(adapt, kAdaptUnsupported, "%s(): objects of this kind are not supported", operation);
}

}  // namespace

AdaptRC Adapt_pcaObjectDestroy(adaptObject* adapt, AdaptPca2* object) {
  return absentOnly(adapt, object, "Adapt_pcaObjectDestroy");
}
AdaptRC Adapt_pcaObjectDestroy1(adaptObject* adapt, AdaptPca1* object) {
  return absentOnly(adapt, object, "Adapt_pcaObjectDestroy1");
}
AdaptRC Adapt_contAdaptObjectDestroy(adaptObject* adapt, AdaptContAdapt2* object) {
  return absentOnly(adapt, object, "Adapt_contAdaptObjectDestroy");
}
AdaptRC Adapt_contAdaptObjectDestroy1(adaptObject* adapt, AdaptContAdapt1* object) {
  return absentOnly(adapt, object, "Adapt_contAdaptObjectDestroy1");
}
AdaptRC Adapt_pcaSpeakerDestroy(adaptObject* adapt, AdaptPcaSpeaker1* record) {
  return absentOnly(adapt, record, "Adapt_pcaSpeakerDestroy");
}
AdaptRC Adapt_pcaUserDestroy(adaptObject* adapt, AdaptPcaUser1* record) {
  return absentOnly(adapt, record, "Adapt_pcaUserDestroy");
}
AdaptRC Adapt_contAdaptDecideDestroy(adaptObject* adapt, AdaptContAdaptDecide2* objects) {
  return absentOnly(adapt, objects, "Adapt_contAdaptDecideDestroy");
}

}  // namespace vrn
