// Destroying task data. Everything a record holds is described, so its description frees it; what is left to the
// destroyer is to refuse, loudly, the reserved fields that no layout may use. Such a record is freed all the same,
// since nothing could free it later.
#include "core/base/console.h"
#include "task/data/task_data.h"

namespace vrn {
namespace {

template <typename Record>
AdaptRC checkReserved(const Record& record) {
  if constexpr (requires { record.reservedLenP1; }) {
    if (record.reservedLenP1 != 0) {
      consoleWrite(Console::Out, "Internal error: reservedLenP1 is not 0\n");
      return kAdaptInternal;
    }
    if (record.reserved1) {
      consoleWrite(Console::Out, "Internal error: reserved1 is not NULL\n");
      return kAdaptInternal;
    }
  }
  return kAdaptOk;
}

template <typename Record>
AdaptRC destroyTaskData(Record* record) {
  if (!record) return kAdaptOk;
  const AdaptRC result = checkReserved(*record);
  DestroyRecord<Record>{}(record);
  return result;
}

}  // namespace

AdaptRC taskDataDestroyTrig(TaskDataTrig11* record) { return destroyTaskData(record); }
AdaptRC taskDataDestroyTrig1(TaskDataTrig1* record) { return destroyTaskData(record); }
AdaptRC taskDataDestroyTrig2(TaskDataTrig2* record) { return destroyTaskData(record); }
AdaptRC taskDataDestroyTrig3(TaskDataTrig3* record) { return destroyTaskData(record); }
AdaptRC taskDataDestroyTrig4(TaskDataTrig4* record) { return destroyTaskData(record); }
AdaptRC taskDataDestroyTrig5(TaskDataTrig5* record) { return destroyTaskData(record); }
AdaptRC taskDataDestroyTrig6(TaskDataTrig6* record) { return destroyTaskData(record); }
AdaptRC taskDataDestroyTrig7(TaskDataTrig7* record) { return destroyTaskData(record); }
AdaptRC taskDataDestroyTrig8(TaskDataTrig8* record) { return destroyTaskData(record); }
AdaptRC taskDataDestroyTrig9(TaskDataTrig9* record) { return destroyTaskData(record); }
AdaptRC taskDataDestroyTrig10(TaskDataTrig10* record) { return destroyTaskData(record); }

}  // namespace vrn
