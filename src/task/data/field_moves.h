// Moving the fields of one layout of a record into another layout of it.
//
// The layouts of a record name the fields they share alike, so a move goes by name: every field that both have, with
// the same type, is taken over; numbers are copied and arrays change owner. What only the source has stays in it, with
// its lengths, and goes when the source is freed; what only the target has stays zero. A field whose type differs
// between the two (a newer layout of a nested record) stays in the source for the caller to convert.
#pragma once

#include <type_traits>
#include <utility>

#include "core/records/search.h"
#include "core/records/task_data.h"
#include "core/records/trigger_user.h"

namespace vrn {

namespace detail {

template <typename Source, typename Target>
void moveMember(Source& source, Target& target) {
  if constexpr (std::is_same_v<Source, Target>) {
    // A name that two lists share is met twice; the second time there is nothing left to move.
    if constexpr (std::is_pointer_v<Source>) {
      if (source) target = std::exchange(source, nullptr);
    } else {
      target = source;
    }
  }
}

}  // namespace detail

#define VRN_MOVE_FIELD(type, name) \
  if constexpr (requires { source.name, target.name; }) detail::moveMember(source.name, target.name);
#define VRN_MOVE_ARRAY(type, name, length) VRN_MOVE_FIELD(type, name)

template <typename Source, typename Target>
void moveTaskDataFields(Source& source, Target& target) {
  VRN_TASK_DATA_11(VRN_MOVE_FIELD, VRN_MOVE_ARRAY)
  VRN_TD_RESERVED_LENGTHS(VRN_MOVE_FIELD, VRN_MOVE_ARRAY)
}

template <typename Source, typename Target>
void moveFeatureObFields(Source& source, Target& target) {
  VRN_FEATURE_OB_C5(VRN_MOVE_FIELD, VRN_MOVE_ARRAY)
  VRN_FEATURE_OB_C1(VRN_MOVE_FIELD, VRN_MOVE_ARRAY)
}

template <typename Source, typename Target>
void moveParamsFields(Source& source, Target& target) {
  VRN_PARAMS_TRIG2(VRN_MOVE_FIELD, VRN_MOVE_ARRAY)
  VRN_PARAMS_NNSV2(VRN_MOVE_FIELD, VRN_MOVE_ARRAY)
}

// The user layouts from 3 on; the fields of the older searches stay for the caller.
template <typename Source, typename Target>
void moveUserFields(Source& source, Target& target) {
  VRN_TRIGGER_USER5(VRN_MOVE_FIELD, VRN_MOVE_ARRAY)
}

// The fields of the newest search and those that only older versions have.
#define VRN_SEARCH_NAMES(F, A)                      \
  VRN_SEARCH_COUNTS_HEAD(F, A)                      \
  F(uint16_t, durationWeightCount)                  \
  F(uint16_t, retiredCount)                         \
  F(uint16_t, wordGroupCount)                       \
  VRN_SEARCH_COUNTS_TAIL(F, A)                      \
  VRN_SEARCH_GRAPH(F, A)                            \
  A(uint16_t, durationWeights, durationWeightCount) \
  VRN_SEARCH_THRESHOLDS(F, A)                       \
  VRN_SEARCH_AUX(F, A)                              \
  A(uint16_t, retiredValues, retiredCount)          \
  A(uint16_t, wordGroups, wordGroupCount)           \
  F(uint16_t, retiredWord1)                         \
  F(uint16_t, retiredWord2)                         \
  F(uint16_t, retiredWord3)                         \
  F(int16_t, nnsvThreshold)                         \
  F(uint32_t, traceTableSize)                       \
  F(uint16_t, confExpMean)                          \
  F(uint16_t, confGaussMean)                        \
  F(uint16_t, confGaussSd)                          \
  F(float, confWeight)

template <typename Source, typename Target>
void moveSearchFields(Source& source, Target& target) {
  VRN_SEARCH_NAMES(VRN_MOVE_FIELD, VRN_MOVE_ARRAY)
}

#undef VRN_MOVE_FIELD
#undef VRN_MOVE_ARRAY

}  // namespace vrn
