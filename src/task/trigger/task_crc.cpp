// The fingerprint of a trigger task, fed 16 bits a value from a register of 0: each acoustic model as its net count,
// nets, deep-net count and deep nets; the feature object; the names map; the two names CRCs; the CRC of the names
// object's used part; the search; then the base net of the NNSV record.
#include "core/base/console.h"
#include "core/util/crc.h"
#include "speech/names.h"
#include "task/data/net_crcs.h"
#include "task/trigger/trigger_task.h"

namespace vrn {
namespace {

void feed(uint32_t& crc, uint32_t value) { crc = crcUpdate16(crc, value, kCrcPolynomial); }

}  // namespace

AdaptRC acousticModelComputeCRC(const AcousticModel* model, uint32_t* crc) {
  if (!model || !crc) return kAdaptMissing;
  uint32_t r = *crc;
  feed(r, model->netCount);
  for (const CnnC& net : arrayOf(model->nets, model->netCount)) cnnCComputeCRC(&net, &r);
  feed(r, model->deepNetCount);
  for (const DnnC& net : arrayOf(model->deepNets, model->deepNetCount)) dnnCComputeCRC(&net, &r);
  *crc = r;
  return kAdaptOk;
}

AdaptRC paramsNnsvComputeCRC(const AdaptParamsNnsv2* params, uint32_t* crc) {
  if (!params || !crc) return kAdaptMissing;
  if (params->baseModelCount == 0 || !params->baseModels) return kAdaptOk;
  return dnnFComputeCRC(&params->baseModels[0], crc);
}

AdaptRC taskRecogComputeCRC(const Recog* recog, uint32_t* crc) {
  if (!recog || !crc) return kAdaptMissing;
  uint32_t r = *crc;
  if (recog->acousticModel) acousticModelComputeCRC(recog->acousticModel.get(), &r);
  AdaptRC code = kAdaptOk;
  if (recog->featureOb) code = featureObComputeCRC(recog->featureOb.get(), &r);
  for (const uint32_t entry : recog->namesMap) feed(r, entry);
  feed(r, recog->namesCrc);
  feed(r, recog->origNamesCrc);
  if (recog->names) feed(r, namesCrcUsed(*recog->names));
  if (recog->searchData) searchfCComputeCRC(recog->searchData.get(), &r);
  *crc = r;
  return code;
}

AdaptRC adaptTrig_computeTaskCRC(adaptObject* adapt, const TriggerTask* task, uint32_t* out) {
  if (!adapt || !task || !out) {
    return Adapt_fail(adapt, kAdaptMissing, "called adaptTrig_computeTaskCRC() with NULL pointer(s)");
  }
  uint32_t crc = 0;
  // A feature object that cannot be fed has left the register as it was, and the rest of the recog is in it: the
  // fingerprint goes on without that part.
  if (task->recog) taskRecogComputeCRC(task->recog.get(), &crc);
  if (task->params) {
    for (const AdaptParamsNnsv2& nnsv : arrayOf(task->params->nnsvParams, task->params->nnsvParamCount)) {
      paramsNnsvComputeCRC(&nnsv, &crc);
    }
  }
  if (crc == 0) return Adapt_fail(adapt, kAdaptInternal, "AdaptTrig_computeTaskCRC() yielded CRC of 0");
  *out = crc;
  return kAdaptOk;
}

}  // namespace vrn
