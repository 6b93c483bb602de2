#include "task/trigger/shared_objects.h"

#include <cstring>

#include "core/base/console.h"
#include "core/container/codec.h"
#include "core/util/crc.h"
#include "task/data/enrollment_records.h"
#include "task/data/net_crcs.h"
#include "task/data/record_copies.h"
#include "task/trigger/feature_ob.h"

namespace vrn {
namespace {

void feed(uint32_t& crc, uint64_t value) { crc = crcUpdate16(crc, static_cast<uint32_t>(value), kCrcPolynomial); }

template <typename T>
void feedAll(uint32_t& crc, std::span<const T> values) {
  for (const T value : values) feed(crc, static_cast<uint64_t>(value));
}

// One element of a field of the kind, which lies at `at`.
void feedElement(uint32_t& crc, CntrKind kind, const uint8_t* at, const CntrType* nested);

// Every field in order; arrays where they stand, element by element; views not at all.
void feedRecord(uint32_t& crc, const CntrType& type, const void* record) {
  const auto* base = static_cast<const uint8_t*>(record);
  const auto lengthOf = [&](const CntrField& field) -> uint64_t {
    const CntrField& length = type.fields[field.count];
    const uint8_t* at = base + length.offset;
    uint32_t value32 = 0;
    uint16_t value16 = 0;
    switch (length.kind) {
      case CNTR_U8:
        return *at;
      case CNTR_U16:
        std::memcpy(&value16, at, sizeof value16);
        return value16;
      default:
        std::memcpy(&value32, at, sizeof value32);
        return value32;
    }
  };
  for (uint32_t i = 0; i < type.fieldCount; ++i) {
    const CntrField& field = type.fields[i];
    if (isViewKind(field.kind) || field.kind == CNTR_STREAM || field.kind == CNTR_ADDR64) continue;
    if (isArrayKind(field.kind)) {
      const uint8_t* array = nullptr;
      std::memcpy(&array, base + field.offset, sizeof array);
      const uint64_t count = array ? lengthOf(field) : 0;
      const auto elementKind = static_cast<CntrKind>(field.kind - 1);
      for (uint64_t k = 0; k < count; ++k) {
        feedElement(crc, elementKind, array + k * field.elementSize, field.elementType);
      }
    } else {
      for (int32_t k = 0; k < field.count; ++k) {
        feedElement(crc, field.kind, base + field.offset + static_cast<size_t>(k) * field.elementSize,
                    field.elementType);
      }
    }
  }
}

void feedElement(uint32_t& crc, CntrKind kind, const uint8_t* at, const CntrType* nested) {
  uint16_t value16;
  uint32_t value32;
  uint64_t value64;
  float real32;
  double real64;
  switch (kind) {
    case CNTR_U8:
      feed(crc, *at);
      return;
    case CNTR_U16:
      std::memcpy(&value16, at, sizeof value16);
      feed(crc, value16);
      return;
    case CNTR_U32:
      std::memcpy(&value32, at, sizeof value32);
      feed(crc, value32);
      return;
    case CNTR_U64:
      std::memcpy(&value64, at, sizeof value64);
      feed(crc, value64);
      return;
    case CNTR_F32:
      std::memcpy(&real32, at, sizeof real32);
      feed(crc, static_cast<uint32_t>(crcValueOfFloat(real32)));
      return;
    case CNTR_F64:
      std::memcpy(&real64, at, sizeof real64);
      feed(crc, static_cast<uint32_t>(crcValueOfFloat(static_cast<float>(real64))));
      return;
    case CNTR_STRUCT:
      feedRecord(crc, *nested, at);
      return;
    default:
      return;
  }
}

uint32_t traced(adaptObject* adapt, uint32_t crc) {
  if (Adapt_tracing(adapt)) printOut("\t\tCRC = %u\n", crc);
  return crc;
}

// Offers `prepared`, the entry's would-be content, and copies it with `clone` when a new entry is made.
template <typename Record, typename Clone>
class PreparedSource final : public SharedSource {
 public:
  PreparedSource(const Record& prepared, Clone clone) : prepared_(prepared), clone_(clone) {}
  bool sameAs(const SharedObject& object) const override {
    const auto* shared = dynamic_cast<const SharedRecord<Record>*>(&object);
    return shared && packedEqual(shared->record(), prepared_);
  }
  AdaptRC copy(adaptObject& adapt, Owned<SharedObject>& out) const override {
    RecordPtr<Record> copy;
    if (const AdaptRC code = clone_(adapt, prepared_, copy)) return code;
    out = makeOwned<SharedRecord<Record>>(std::move(copy));
    return kAdaptOk;
  }

 private:
  const Record& prepared_;
  Clone clone_;
};

template <typename Record>
AdaptRC plainClone(adaptObject& adapt, const Record& record, RecordPtr<Record>& copy) {
  copy = adaptClone(&adapt, record);
  return copy ? AdaptRC{kAdaptOk} : AdaptRC{kAdaptInternal};
}

template <typename Record, typename Clone>
AdaptRC addPrepared(adaptObject* adapt, int32_t type, uint32_t crc, const Record& prepared, Clone clone,
                    int32_t taskIndex, uint32_t& index) {
  if (crc == 0) return Adapt_fail(adapt, kAdaptNoCrc, "unable to compute CRC value");
  const PreparedSource<Record, Clone> source(prepared, clone);
  int32_t at = -1;
  const AdaptRC code = sharedDataAdd(adapt, type, crc, &source, taskIndex, true, &at);
  index = static_cast<uint32_t>(at);
  return code;
}

template <typename Record>
const Record* sharedRecord(const adaptObject& adapt, uint32_t index, int32_t type) {
  if (index >= adapt.shared.size()) return nullptr;
  const SharedData& entry = adapt.shared[index];
  if (entry.type != type || entry.crc == 0) return nullptr;
  const auto* shared = dynamic_cast<const SharedRecord<Record>*>(entry.object.get());
  return shared ? &shared->record() : nullptr;
}

}  // namespace

const FeatureObC5* sharedFeatureObC(const adaptObject& adapt, uint32_t index) {
  return sharedRecord<FeatureObC5>(adapt, index, kSharedFeatureObC);
}
const WaveRecord* sharedNoiseWave(const adaptObject& adapt, uint32_t index) {
  return sharedRecord<WaveRecord>(adapt, index, kSharedNoiseWave);
}

uint32_t sharedDataComputeCRC(adaptObject* adapt, const BackgroundHolder& set) {
  uint32_t crc = 0;
  feed(crc, set.count);
  for (const BackgroundData& data : arrayOf(set.data, set.count)) {
    feedRecord(crc, containerType<BackgroundData>(), &data);
  }
  return traced(adapt, crc);
}

uint32_t sharedDataComputeCRC(adaptObject* adapt, const FeatureObC5& objectC) {
  uint32_t crc = 0;
  if (featureObCComputeCRC(&objectC, &crc) != kAdaptOk) {
    Adapt_errorSet(adapt, "error getting feature objectC CRC");
    return 0;
  }
  return traced(adapt, crc);
}

uint32_t sharedDataComputeCRC(adaptObject* adapt, const TriggerFeat& feature) {
  uint32_t crc = 0;
  for (const uint64_t value : {uint64_t{feature.frameCount}, uint64_t{feature.dimension}, uint64_t{feature.valueCount},
                               uint64_t{feature.shape[0]}, uint64_t{feature.shape[1]}}) {
    feed(crc, value);
  }
  feedAll(crc, arrayOf(feature.values, feature.valueCount));
  feed(crc, feature.energyCount);
  feed(crc, feature.segmentIdCount);
  feedAll(crc, arrayOf(feature.energies, feature.energyCount));
  const auto models = arrayOf(feature.modelIds, feature.segmentIdCount);
  const auto states = arrayOf(feature.stateIds, feature.segmentIdCount);
  for (size_t i = 0; i < std::min(models.size(), states.size()); ++i) {
    feed(crc, models[i]);
    feed(crc, states[i]);
  }
  return traced(adapt, crc);
}

uint32_t sharedDataComputeCRC(adaptObject* adapt, const WaveRecord& wave) {
  uint32_t crc = 0;
  feed(crc, wave.sampleCount);
  feedAll(crc, arrayOf(wave.samples, wave.sampleCount));
  feed(crc, wave.headerCount);
  for (const float value : arrayOf(wave.header, wave.headerCount)) {
    feed(crc, static_cast<uint32_t>(crcValueOfFloat(value)));
  }
  return traced(adapt, crc);
}

AdaptRC sharedAddBackground(adaptObject* adapt, const BackgroundHolder& set, int32_t taskIndex, uint32_t& index) {
  index = UINT32_MAX;
  if (set.count == 0 || !set.data) return Adapt_fail(adapt, kAdaptBadCount, "background data set is empty");
  const auto clone = [](adaptObject&, const BackgroundData& data, RecordPtr<BackgroundData>& copy) {
    copy = backgroundDataClone(data);
    return copy ? AdaptRC{kAdaptOk} : AdaptRC{kAdaptInternal};
  };
  return addPrepared(adapt, kSharedBackground, sharedDataComputeCRC(adapt, set), set.data[0], clone, taskIndex, index);
}

AdaptRC sharedAddFeatureObC(adaptObject* adapt, const FeatureObC5& objectC, int32_t taskIndex, uint32_t& index) {
  index = UINT32_MAX;
  return addPrepared(adapt, kSharedFeatureObC, sharedDataComputeCRC(adapt, objectC), objectC, plainClone<FeatureObC5>,
                     taskIndex, index);
}

AdaptRC sharedAddNoiseFeature(adaptObject* adapt, const TriggerFeat& feature, int32_t taskIndex, uint32_t& index) {
  index = UINT32_MAX;
  const auto clone = [](adaptObject& owner, const TriggerFeat& source, RecordPtr<TriggerFeat>& copy) {
    copy = newRecord<TriggerFeat>();
    const AdaptRC code = noiseFeatClone(&owner, copy.get(), &source);
    if (code != kAdaptOk) copy.reset();
    return code;
  };
  if (const AdaptRC code = noiseFeatCheck(adapt, feature)) return code;
  return addPrepared(adapt, kSharedNoiseFeature, sharedDataComputeCRC(adapt, feature), feature, clone, taskIndex,
                     index);
}

AdaptRC sharedAddNoiseWave(adaptObject* adapt, const WaveRecord& wave, int32_t taskIndex, uint32_t& index) {
  index = UINT32_MAX;
  if (wave.headerCount == 0 || !wave.header) return Adapt_fail(adapt, kAdaptInternal, "noise wave has no parameters");
  if (!isWhole(wave.samples, wave.sampleCount)) return Adapt_fail(adapt, kAdaptInternal, "noise wave has no samples");
  const RecordPtr<WaveRecord> prepared = newRecord<WaveRecord>();
  setArray(prepared->samples, prepared->sampleCount, arrayOf(wave.samples, wave.sampleCount));
  setArray(prepared->header, prepared->headerCount, std::array{wave.header[0], 0.0F, 1.0F});
  return addPrepared(adapt, kSharedNoiseWave, sharedDataComputeCRC(adapt, wave), *prepared, plainClone<WaveRecord>,
                     taskIndex, index);
}

}  // namespace vrn
