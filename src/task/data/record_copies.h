// Copies and frees of the small records that trigger task data carries: the acoustic model, segmentations,
// operating points, feature objects, parameter records, discriminative nets and background data.
//
// A copy is deep and owns everything it points to. A free releases what the record holds and zeroes it; the record
// itself belongs to its owner, unless the operation says otherwise. Messages go through Adapt_errorSet.
#pragma once

#include <span>

#include "core/container/codec.h"
#include "core/container/record.h"
#include "core/records/task_data.h"
#include "task/base/adapt.h"

namespace vrn {

// Keeps the container layer's reason for a failure as the message.
inline AdaptRC adaptContainerError(adaptObject* adapt, const Status& failure) {
  return Adapt_errorSet(adapt, String(failure.message()).c_str());
}

// Null when the record cannot be copied, with the container layer's reason as the message.
template <typename Record>
RecordPtr<Record> adaptClone(adaptObject* adapt, const Record& record) {
  StatusOr<RecordPtr<Record>> copy = deepCopy(record);
  if (copy.ok()) return *std::move(copy);
  adaptContainerError(adapt, copy.status());
  return nullptr;
}

// Whether two records hold the same content: they pack to the same bytes.
template <typename Record>
bool packedEqual(const Record& a, const Record& b) {
  Vector<uint8_t> first;
  Vector<uint8_t> second;
  return packRecord(containerType<Record>(), &a, first).ok() && packRecord(containerType<Record>(), &b, second).ok() &&
         first == second;
}

// Frees what a record holds and zeroes it.
template <typename Record>
void clearRecord(Record& record) {
  freeArrays(record);
  record = Record{};
}

// kAdaptInternal when a net cannot be copied.
AdaptRC acousticModelClone(adaptObject* adapt, const AcousticModel& model, RecordPtr<AcousticModel>& copy);
AdaptRC acousticModelDestroy(adaptObject* adapt, AcousticModel* model);

RecordPtr<AdaptSeg> adaptSegClone(const AdaptSeg* segmentation);
// Frees the record too.
void adaptSegDestroy(RecordPtr<AdaptSeg> segmentation);

// Null for no list.
Vector<OperatingPoint> operatingPointListClone(std::span<const OperatingPoint> list);
AdaptRC operatingPointListFree(std::span<OperatingPoint> list);

AdaptRC paramsTrigFree(AdaptParamsTrig2* params);
AdaptRC paramsTrig1Free(AdaptParamsTrig1* params);
AdaptRC paramsNnsvFree(AdaptParamsNnsv2* params);
AdaptRC paramsNnsv1Free(AdaptParamsNnsv1* params);
AdaptRC trigEnrollSettingsFree(TriggerEnrollSettings* settings);
// Frees the element lists of the specs, and then the specs.
AdaptRC reverbSpecListFree(ReverbSpec* specs, size_t count);
// Frees each entry's arrays; the list stays.
AdaptRC noisyIdxReverbListFree(std::span<NoisyIdxReverb> list);

// Null for an empty list.
void noisyIdxReverbListClone(std::span<const NoisyIdxReverb> list, NoisyIdxReverb*& copy, uint32_t& count);

// The conversions between the layouts of the parameter and noise-wave records. Each leaves its input alone; a refusal
// reports its reason and gives null.
RecordPtr<AdaptParamsTrig2> paramsTrigConvert1to2(adaptObject* adapt, const AdaptParamsTrig1& params);
RecordPtr<AdaptParamsTrig1> paramsTrigConvert2to1(adaptObject* adapt, const AdaptParamsTrig2& params);
RecordPtr<AdaptParamsNnsv2> paramsNnsvConvert1to2(adaptObject* adapt, const AdaptParamsNnsv1& params);
RecordPtr<AdaptParamsNnsv1> paramsNnsvConvert2to1(adaptObject* adapt, const AdaptParamsNnsv2& params);

// The same for records that the caller gives up: they are freed whatever the outcome.
bool paramsTrigUpgrade(adaptObject* adapt, AdaptParamsTrig1& params, AdaptParamsTrig2& converted);
bool paramsTrigDowngrade(adaptObject* adapt, AdaptParamsTrig2& params, AdaptParamsTrig1& converted);
bool paramsNnsvUpgrade(adaptObject* adapt, AdaptParamsNnsv1& params, AdaptParamsNnsv2& converted);
bool paramsNnsvDowngrade(adaptObject* adapt, AdaptParamsNnsv2& params, AdaptParamsNnsv1& converted);
bool noiseWaveUpgrade(NoiseWave1& wave, NoiseWave2& converted);
bool noiseWaveDowngrade(adaptObject* adapt, NoiseWave2& wave, NoiseWave1& converted);

// A new list of the other layout from copies of the waves, which stay as they are; free it with resizeArray(list,
// count, 0). A wave with reverb specs cannot go down: the reason is reported, and the list is null.
bool noiseWaveListConvert1to2(adaptObject* adapt, std::span<const NoiseWave1> waves, NoiseWave2*& list,
                              uint32_t& count);
bool noiseWaveListConvert2to1(adaptObject* adapt, std::span<const NoiseWave2> waves, NoiseWave1*& list,
                              uint32_t& count);

// kAdaptInternal when the net cannot be copied; without a net the object has none.
AdaptRC discrObCCreate(adaptObject* adapt, const DnnF* net, RecordPtr<DiscrObC>& out);
// Frees the object too.
AdaptRC discrObCDestroy(adaptObject* adapt, RecordPtr<DiscrObC> object);

RecordPtr<BackgroundData> backgroundDataClone(const BackgroundData& data);
// Frees the record too.
AdaptRC backgroundDataFree(RecordPtr<BackgroundData> data);

}  // namespace vrn
