// The layout of a task-model file, which is made of framed container objects, the keyed records.
//
//   model   [KeyedS64 kKeyedModuleVersion]   only compiled-in models have one
//           KeyedStream kBodyRecord          keyed by the bin's name, and holding:
//             KeyedString ...                the header strings
//             KeyedString "type"             the element type
//             body
//
//   body    KeyedString                      a header string of a nested bin
//           KeyedDouble, KeyedS32            a number
//           KeyedStream                      one packed object
//           KeyedStream kStreamRecord        the bytes of a stream-valued setting
//           KeyedStream kBodyRecord          the body of a nested element
//           KeyedS64 kAddressRecord          an object of this process
//           KeyedS64 kIndexRecord            an object of the compiled-in model's table
//
// A bin's "config" stands before the bodies of the elements that it creates, and its other settings after them. An
// object that is a KeyedString with kReference names an earlier setting, whose object it shares.
#pragma once

#include "core/base/result.h"
#include "core/stream/byte_stream.h"
#include "dataflow/element/error.h"

namespace vrn {

inline constexpr uint32_t kBodyRecord = 0x80000000;
inline constexpr uint32_t kStreamRecord = 0x40000000;
inline constexpr uint32_t kAddressRecord = 0x20000000;
inline constexpr uint32_t kIndexRecord = 0x10000000;
inline constexpr uint32_t kReference = 0x10000000;
inline constexpr uint32_t kMergeRecord = 0x08000000;  // The setting is declared by its record.

inline constexpr const char* kTypeRecordKey = "type";

inline DataFlowRC reportStreamFailure(Element& element, const ByteStream& stream) {
  return failWith(element, DataFlowRC::StreamFailed, "%s", streamErrorDetail(stream));
}

inline DataFlowRC containerFailure(Element& element, const Status& status) {
  return failWith(element, DataFlowRC::Failed, "%.*s", VRN_TEXT_ARGS(status.message()));
}

// Any file can claim an address, so only objects that a tree has lent are found by theirs. A loan lasts until the
// tree's next, or its end.
void lendObjects(DataFlowTree& tree, Vector<RcPtr<CntrObj>> objects);
RcPtr<CntrObj> borrowObject(uint64_t address);

inline int64_t addressOf(const CntrObj* object) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(object)); }

}  // namespace vrn
