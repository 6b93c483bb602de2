// The four kinds of object that tasks share through the adapt object, with the CRCs that find them there.
//
// A CRC is fed 16 bits a value with the fingerprint polynomial from a register of 0; 0 means failure. Two objects of
// one kind and CRC share an entry only when their contents are equal too.
#pragma once

#include "core/container/record.h"
#include "core/records/task_data.h"
#include "task/base/shared_data.h"

namespace vrn {

// A shared object: a record that the entry owns.
template <typename Record>
class SharedRecord final : public SharedObject {
 public:
  explicit SharedRecord(RecordPtr<Record> record) : record_(std::move(record)) {}
  const Record& record() const { return *record_; }
  AdaptRC destroy(adaptObject&) override {
    record_.reset();
    return kAdaptOk;
  }

 private:
  RecordPtr<Record> record_;
};

// The record of an entry of the given kind, or null.
const FeatureObC5* sharedFeatureObC(const adaptObject& adapt, uint32_t index);
const WaveRecord* sharedNoiseWave(const adaptObject& adapt, uint32_t index);

// The record count, then every field of each record in order, arrays element by element.
uint32_t sharedDataComputeCRC(adaptObject* adapt, const BackgroundHolder& set);
uint32_t sharedDataComputeCRC(adaptObject* adapt, const FeatureObC5& objectC);
// The counts and sizes, the values, the two trailing counts, the energies, then model and state ids in pairs. The row
// table is not fed.
uint32_t sharedDataComputeCRC(adaptObject* adapt, const TriggerFeat& feature);
// The sample count, the samples, the parameter count, the parameters truncated.
uint32_t sharedDataComputeCRC(adaptObject* adapt, const WaveRecord& wave);

// Records the task in the entry that holds the object, adding one when there is none. The entry's own copy is: the
// first record of a background set (27 for an empty set), a copy of a feature object C or noise feature, or the
// samples of a noise wave with the parameters {rate, 0, 1} (3 for a wave without parameters). 30 for a CRC of 0.
AdaptRC sharedAddBackground(adaptObject* adapt, const BackgroundHolder& set, int32_t taskIndex, uint32_t& index);
AdaptRC sharedAddFeatureObC(adaptObject* adapt, const FeatureObC5& objectC, int32_t taskIndex, uint32_t& index);
AdaptRC sharedAddNoiseFeature(adaptObject* adapt, const TriggerFeat& feature, int32_t taskIndex, uint32_t& index);
AdaptRC sharedAddNoiseWave(adaptObject* adapt, const WaveRecord& wave, int32_t taskIndex, uint32_t& index);

}  // namespace vrn
