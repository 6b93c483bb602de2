#include "task/data/search_versions.h"

#include <cstring>

#include "core/base/console.h"
#include "core/base/maps.h"
#include "speech/names.h"
#include "task/data/field_moves.h"

namespace vrn {
namespace {

// The score threshold that version 15 gives a search of version 14: -1024, a word of ones in its top six bits.
constexpr int16_t kConvertedNnsvThreshold = -1024;

// A copy of the search, moved into the layout `To`.
template <typename To, typename From>
RecordPtr<To> movedCopy(const From& search) {
  RecordPtr<From> copy = cloneRecord(search);
  if (!copy) return nullptr;
  RecordPtr<To> converted = newRecord<To>();
  moveSearchFields(*copy, *converted);
  if constexpr (requires { converted->models; }) {
    if constexpr (std::is_same_v<decltype(copy->models), decltype(converted->models)>) return converted;
    // The models keep their count, which has moved; widen or narrow them one by one.
    const auto models =
        allocateArray(converted->models, converted->modelCount, arrayOf(copy->models, copy->modelCount).size());
    for (size_t i = 0; i < models.size(); ++i) {
      const auto& model = copy->models[i];
      models[i].minDur = model.minDur;
      models[i].maxDur = model.maxDur;
      models[i].output = model.output;
      if constexpr (requires { models[i].svOutput; }) models[i].svOutput = model.output;
      models[i].scoreOffset = model.scoreOffset;
    }
  }
  return converted;
}

}  // namespace

RecordPtr<searchfC11> convertSearchfC10(const searchfC10* search) {
  return search ? movedCopy<searchfC11>(*search) : nullptr;
}

RecordPtr<searchfC12> convertSearchfC11(const searchfC11* search) {
  return search ? movedCopy<searchfC12>(*search) : nullptr;
}

RecordPtr<searchfC13> convertSearchfC12(const searchfC12* search) {
  if (!search) return nullptr;
  RecordPtr<searchfC13> converted = movedCopy<searchfC13>(*search);
  if (!converted) return nullptr;
  const auto map = allocateArray(converted->wordGroups, converted->wordGroupCount, converted->wordCount);
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint16_t>(i);
  return converted;
}

RecordPtr<searchfC14> convertSearchfC13(const searchfC13* search) {
  return search ? movedCopy<searchfC14>(*search) : nullptr;
}

RecordPtr<searchfC15> convertSearchfC14(const searchfC14* search) {
  if (!search) return nullptr;
  RecordPtr<searchfC15> converted = movedCopy<searchfC15>(*search);
  if (converted) converted->nnsvThreshold = kConvertedNnsvThreshold;
  return converted;
}

RecordPtr<searchfC14> revertSearchfC15(const searchfC15* search) {
  return search ? movedCopy<searchfC14>(*search) : nullptr;
}

RecordPtr<searchfC13> revertSearchfC14(const searchfC14* search) {
  if (!search || (search->flags & kSearchFinalMinDuration)) return nullptr;
  return movedCopy<searchfC13>(*search);
}

RecordPtr<searchfC12> revertSearchfC13(const searchfC13* search) {
  if (!search) return nullptr;
  const std::span map = arrayOf(search->wordGroups, search->wordGroupCount);
  if (map.size() != search->wordGroupCount) return nullptr;
  for (size_t i = 0; i < map.size(); ++i) {
    if (map[i] != i) return nullptr;
  }
  return movedCopy<searchfC12>(*search);
}

void revertSearchInPlace(searchfC& search, searchfC15& reverted) {
  moveSearchFields(search, reverted);
  reverted.flags &= static_cast<uint16_t>(~kSearchHasConfidence);
}

RecordPtr<searchfC15> revertSearchfC16(const searchfC* search) {
  if (!search) return nullptr;
  RecordPtr<searchfC15> reverted = movedCopy<searchfC15>(*search);
  if (reverted) reverted->flags &= static_cast<uint16_t>(~kSearchHasConfidence);
  return reverted;
}

RecordPtr<searchfC13> cloneSearchfC13(const searchfC13* search) { return search ? cloneRecord(*search) : nullptr; }
RecordPtr<searchfC14> cloneSearchfC14(const searchfC14* search) { return search ? cloneRecord(*search) : nullptr; }
RecordPtr<searchfC15> cloneSearchfC15(const searchfC15* search) { return search ? cloneRecord(*search) : nullptr; }

AdaptRC namesRemap(const Names* names, const Names* origNames, Vector<uint32_t>* map, int verbosity) {
  if (!names || !origNames || !map) return kAdaptMissing;
  map->clear();
  // A name maps to the last place where origNames has it.
  HashMap<std::string_view, uint32_t> lastPlace;
  for (uint16_t j = 0; j < origNames->phoneCount; ++j) lastPlace[namesPhoneName(*origNames, j)] = j;
  Vector<uint32_t> found(names->phoneCount);
  for (uint16_t i = 0; i < names->phoneCount; ++i) {
    const std::string_view name = namesPhoneName(*names, i);
    const auto place = lastPlace.find(name);
    if (place == lastPlace.end()) {
      if (verbosity > 0) {
        printOut("Error: names mapping not found for '%.*s'\n", static_cast<int>(name.size()), name.data());
      }
      return kAdaptNotFound;
    }
    found[i] = place->second;
    if (verbosity <= 2) continue;
    for (uint16_t j = 0; j < origNames->phoneCount; ++j) {
      if (namesPhoneName(*origNames, j) != name) continue;
      printOut("names[%u] = %.*s equals origNames[%u] = %.*s\n", i, static_cast<int>(name.size()), name.data(), j,
               static_cast<int>(name.size()), name.data());
    }
  }
  *map = std::move(found);
  return kAdaptOk;
}

}  // namespace vrn
