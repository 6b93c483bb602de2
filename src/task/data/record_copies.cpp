/*
 * Copies, frees and converts the parameter, noise-wave and model records that a task holds. A
 * constant record is converted by way of a clone, which an upgrade or downgrade function empties
 * into the new layout. The upgrade and downgrade functions for parameters use up their input even
 * when they refuse, so a caller that must keep its record goes through the Convert functions.
 * Functions that take a RecordPtr by value end the record with the argument, while those that take
 * a plain pointer to one record empty it and leave it in place.
 */
#include "task/data/record_copies.h"

#include "task/data/field_moves.h"

namespace vrn {
namespace {

template <typename Record>
bool hasReverbs(const Record& params) {
  // Either sign is enough, so a half-set pair also blocks a step down and is not dropped silently.
  return params.reverbCount != 0 || params.reverbs;
}

// Gives the record up, whatever the outcome.
template <typename Target, typename Source, typename Convert>
RecordPtr<Target> convertCopy(adaptObject* adapt, const Source& source, Convert convert) {
  RecordPtr<Source> copy = adaptClone(adapt, source);
  if (!copy) return nullptr;
  RecordPtr<Target> converted = newRecord<Target>();
  // On a refusal the new target is released by its pointer, and the caller's source is untouched
  // because only the clone was given up.
  if (!convert(adapt, *copy, *converted)) return nullptr;
  return converted;
}

// Converts a copy of each wave; a refusal frees the new list.
template <typename To, typename From, typename Convert>
bool convertNoiseWaveList(adaptObject* adapt, std::span<const From> waves, To*& list, uint32_t& count,
                          Convert convert) {
  // The outputs are overwritten, not freed, so the caller must not pass a list it still owns.
  list = nullptr;
  count = 0;
  const std::span<To> converted = allocateArray(list, count, waves.size());
  for (size_t i = 0; i < waves.size(); ++i) {
    From copy{};
    const Status status = copyInto(containerType<From>(), &copy, &waves[i]);
    const bool copied = status.ok();
    if (!copied) adaptContainerError(adapt, status);
    // A failed copy skips the conversion, since the test stops at the first condition that decides
    // it.
    if (!copied || !convert(copy, converted[i])) {
      // All or nothing: if the third of five waves is refused, the two already converted go as
      // well.
      resizeArray(list, count, 0);
      return false;
    }
  }
  return true;
}

}  // namespace

AdaptRC acousticModelClone(adaptObject* adapt, const AcousticModel& model, RecordPtr<AcousticModel>& copy) {
  // The assignment releases whatever `copy` held before, so after a failure it is null and not the
  // old model.
  copy = adaptClone(adapt, model);
  return copy ? kAdaptOk : kAdaptInternal;
}

AdaptRC acousticModelDestroy(adaptObject*, AcousticModel* model) {
  if (model) clearRecord(*model);
  return kAdaptOk;
}

RecordPtr<AdaptSeg> adaptSegClone(const AdaptSeg* segmentation) {
  // Null in gives null out with no error reported, so a caller that needs to tell this from a
  // failed clone has to test its input first.
  return segmentation ? cloneRecord(*segmentation) : nullptr;
}

// The empty body is enough: the argument owns the segmentation and releases it on return.
void adaptSegDestroy(RecordPtr<AdaptSeg>) {}

Vector<OperatingPoint> operatingPointListClone(std::span<const OperatingPoint> list) {
  Vector<OperatingPoint> copy(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    copy[i] = list[i];
    // The plain assignment also copied the label pointer, which would leave two points owning one
    // text. Pointer and length are cleared before setArray gives the copy its own label; a point
    // with a label length of 0 keeps null and 0.
    copy[i].label = nullptr;
    copy[i].labelLength = 0;
    if (list[i].labelLength != 0)
      setArray(copy[i].label, copy[i].labelLength, arrayOf(list[i].label, list[i].labelLength));
  }
  return copy;
}

AdaptRC operatingPointListFree(std::span<OperatingPoint> list) {
  // Only the labels are freed and the points zeroed; the storage of the list stays with the
  // caller.
  for (OperatingPoint& point : list) clearRecord(point);
  return kAdaptOk;
}

AdaptRC paramsTrigFree(AdaptParamsTrig2* params) {
  if (params) clearRecord(*params);
  return kAdaptOk;
}

AdaptRC paramsTrig1Free(AdaptParamsTrig1* params) {
  if (params) clearRecord(*params);
  return kAdaptOk;
}

AdaptRC paramsNnsvFree(AdaptParamsNnsv2* params) {
  if (params) clearRecord(*params);
  return kAdaptOk;
}

AdaptRC paramsNnsv1Free(AdaptParamsNnsv1* params) {
  if (params) clearRecord(*params);
  return kAdaptOk;
}

AdaptRC trigEnrollSettingsFree(TriggerEnrollSettings* settings) {
  if (settings) clearRecord(*settings);
  return kAdaptOk;
}

AdaptRC reverbSpecListFree(ReverbSpec* specs, size_t count) {
  if (!specs) return kAdaptOk;
  // The arrays inside the entries go first, since the block that holds their pointers is freed
  // next. The count must match the list, and the caller's own pointer is left dangling because it
  // came in by value.
  for (size_t i = 0; i < count; ++i) freeArrays(specs[i]);
  heapFree(specs);
  return kAdaptOk;
}

AdaptRC noisyIdxReverbListFree(std::span<NoisyIdxReverb> list) {
  for (NoisyIdxReverb& entry : list) clearRecord(entry);
  return kAdaptOk;
}

void noisyIdxReverbListClone(std::span<const NoisyIdxReverb> list, NoisyIdxReverb*& copy, uint32_t& count) {
  // Old output is overwritten without being freed, and an empty list gives null and 0.
  copy = nullptr;
  count = 0;
  if (!list.empty()) setArray(copy, count, list);
}

bool paramsTrigUpgrade(adaptObject*, AdaptParamsTrig1& params, AdaptParamsTrig2& converted) {
  // Moving comes before freeing; the other way round, the arrays to be handed over would be gone.
  // The constant true only fits the shape that convertCopy expects.
  moveParamsFields(params, converted);
  freeArrays(params);
  return true;
}

bool paramsTrigDowngrade(adaptObject* adapt, AdaptParamsTrig2& params, AdaptParamsTrig1& converted) {
  // Tested before any field moves, so a refused target stays as it was.
  const bool convertible = !hasReverbs(params);
  if (convertible) {
    moveParamsFields(params, converted);
  } else {
    Adapt_errorSet(adapt, "can't downgrade adapt parameters");
  }
  // Runs on both paths: after a refusal the source is used up too and cannot be tried again.
  freeArrays(params);
  return convertible;
}

// Both layouts hold at most one base net.
template <typename Params>
bool checkBaseModels(adaptObject* adapt, const Params& params) {
  // Counts of 0 and 1 pass; from 2 on the error is set here, so callers need not report it again.
  if (params.baseModelCount <= 1) return true;
  Adapt_errorSet(adapt, "the code currently supports only 1 NNSV base model");
  return false;
}

bool paramsNnsvUpgrade(adaptObject* adapt, AdaptParamsNnsv1& params, AdaptParamsNnsv2& converted) {
  const bool convertible = checkBaseModels(adapt, params);
  if (convertible) moveParamsFields(params, converted);
  freeArrays(params);
  return convertible;
}

bool paramsNnsvDowngrade(adaptObject* adapt, AdaptParamsNnsv2& params, AdaptParamsNnsv1& converted) {
  // The base nets are tested first, and the reverbs only if that passes, so a record that fails
  // both reports the base nets.
  bool convertible = checkBaseModels(adapt, params);
  if (convertible && hasReverbs(params)) {
    Adapt_errorSet(adapt, "can't downgrade nnsv parameters");
    convertible = false;
  }
  if (convertible) moveParamsFields(params, converted);
  freeArrays(params);
  return convertible;
}

bool noiseWaveUpgrade(NoiseWave1& wave, NoiseWave2& converted) {
  // The count is copied but stays in `wave` beside a pointer that is now null, so the source is
  // only to be discarded afterwards.
  converted.levelCount = wave.levelCount;
  converted.levels = std::exchange(wave.levels, nullptr);
  converted.wave = std::exchange(wave.wave, {});
  return true;
}

bool noiseWaveDowngrade(adaptObject* adapt, NoiseWave2& wave, NoiseWave1& converted) {
  // Only the newer layout holds reverbs, so a wave that has any is refused before its levels and
  // samples are moved.
  const bool convertible = wave.reverbCount == 0 && !wave.reverbs;
  if (convertible) {
    converted.levelCount = wave.levelCount;
    converted.levels = std::exchange(wave.levels, nullptr);
    converted.wave = std::exchange(wave.wave, {});
  } else {
    Adapt_errorSet(adapt, "can't downgrade noise wave container");
  }
  freeArrays(wave);
  return convertible;
}

bool noiseWaveListConvert1to2(adaptObject* adapt, std::span<const NoiseWave1> waves, NoiseWave2*& list,
                              uint32_t& count) {
  return convertNoiseWaveList(adapt, waves, list, count, noiseWaveUpgrade);
}

bool noiseWaveListConvert2to1(adaptObject* adapt, std::span<const NoiseWave2> waves, NoiseWave1*& list,
                              uint32_t& count) {
  // The lambda carries `adapt` along, because convertNoiseWaveList passes its converter just the
  // two records.
  return convertNoiseWaveList(adapt, waves, list, count, [adapt](NoiseWave2& wave, NoiseWave1& to) {
    return noiseWaveDowngrade(adapt, wave, to);
  });
}

RecordPtr<AdaptParamsTrig2> paramsTrigConvert1to2(adaptObject* adapt, const AdaptParamsTrig1& params) {
  return convertCopy<AdaptParamsTrig2>(adapt, params, paramsTrigUpgrade);
}

RecordPtr<AdaptParamsTrig1> paramsTrigConvert2to1(adaptObject* adapt, const AdaptParamsTrig2& params) {
  return convertCopy<AdaptParamsTrig1>(adapt, params, paramsTrigDowngrade);
}

RecordPtr<AdaptParamsNnsv2> paramsNnsvConvert1to2(adaptObject* adapt, const AdaptParamsNnsv1& params) {
  // Testing before the clone spares a deep copy of parameters that would be refused;
  // paramsNnsvUpgrade tests again because it can also be called directly.
  if (!checkBaseModels(adapt, params)) return nullptr;
  return convertCopy<AdaptParamsNnsv2>(adapt, params, paramsNnsvUpgrade);
}

RecordPtr<AdaptParamsNnsv1> paramsNnsvConvert2to1(adaptObject* adapt, const AdaptParamsNnsv2& params) {
  if (!checkBaseModels(adapt, params)) return nullptr;
  return convertCopy<AdaptParamsNnsv1>(adapt, params, paramsNnsvDowngrade);
}

AdaptRC discrObCCreate(adaptObject* adapt, const DnnF* net, RecordPtr<DiscrObC>& out) {
  RecordPtr<DiscrObC> object = newRecord<DiscrObC>();
  // A null net is no error: it gives an object that holds no net.
  if (net) {
    RecordPtr<DnnF> copy = cloneRecord(*net);
    if (!copy) return Adapt_fail(adapt, kAdaptInternal, "internal error copying discrObC net");
    // The slot is made only once the clone exists, and `out` is assigned last, so a failure leaves
    // the caller's object as it was.
    allocateArray(object->nets, object->netCount, 1);
    moveRecord(object->nets[0], std::move(copy));
  }
  out = std::move(object);
  return kAdaptOk;
}

AdaptRC discrObCDestroy(adaptObject*, RecordPtr<DiscrObC>) { return kAdaptOk; }

RecordPtr<BackgroundData> backgroundDataClone(const BackgroundData& data) { return cloneRecord(data); }

AdaptRC backgroundDataFree(RecordPtr<BackgroundData>) { return kAdaptOk; }

}  // namespace vrn
