// What the enrollment and adaptation elements need to drive the adaptation library from inside a dataflow graph:
// reporting a failed library call on an element, saving a task's users as the element's enrollment context, lifting
// task data held in a setting to the current layout one layout per write, writing a combined model into the settings
// of a phrase-spotting pipeline, and storing records and arrays of nets as object settings.
//
// Each reports on an element and answers a dataflow code; the library's own code appears only in the message.
#pragma once

#include <span>

#include "core/container/object.h"
#include "core/records/dnn.h"
#include "core/records/task_data.h"
#include "dataflow/dataflow.h"
#include "task/base/adapt.h"

namespace vrn {

// Describes "<operation>() failed with code <code> (<the adapt object's last error>)." on the element. Answers 1.
int dataFlowSetAdaptError(Element& element, const char* operation, int16_t code, const adaptObject* adapt);

// Saves every user of the task as the element's "enrollment" setting, then calls the element's handler of the key,
// if one is given. `status` gets 0, or what failed: 1 the save, 2 the object, else the dataflow code of the write or
// of the handler. Answers 1 on success, 0 on failure.
int dataFlowSaveEnrollmentContext(Element& element, adaptObject* adapt, const char* taskName, const char* handlerKey,
                                  int32_t* status);

// For the handler of a task-data setting, with the object just written. An older layout is lifted by one layout and
// written back to the same setting, which calls the handler again; the current layout is kept in `slot` and its record
// handed to `out`. No object empties both. A compiled-in object of an older layout answers CodeModelOutdated, and an
// object of any other type InvalidArgument. A failed step leaves the setting holding the old object.
DataFlowRC dataFlowUpgradeTaskData(Element& element, SettingName setting, const RcPtr<CntrObj>& object,
                                   const TaskDataTrig11*& out, RcPtr<CntrObj>& slot);

// What dataFlowInstallCombinedModel writes besides the nets and the search.
enum class InstallScope : int32_t {
  Everything = 0,         // The front end's settings too.
  KeepFrontEnd = 1,       // No front-end settings.
  KeepScoreSettings = 2,  // Neither front-end settings nor the SNR and speaker-verification thresholds.
};

// Combines the models of all users of the listed tasks and writes the result into the settings of `target`, a
// phrase-spotting bin; failures are described on `report`. A model that lacks a part that would be written is
// refused before anything is written. A failure on the way may leave the target's settings partly written.
DataFlowRC dataFlowInstallCombinedModel(Element& report, Element& target, adaptObject* adapt,
                                        std::span<const char* const> taskNames, InstallScope scope);

// Stores a copy of the record, of the type, in the setting; the record stays the caller's. Null stores null. The code
// is also kept in the element.
DataFlowRC dataFlowSetStructSetting(Element& element, SettingName key, const CntrType& type, const void* record);

// Stores copies of the nets, as one "dnn/cC/array", in the setting; an all-zero net stays all zero. The code is kept
// in the element.
void dataFlowSetNetArraySetting(Element& element, SettingName key, std::span<const DnnC> nets);

}  // namespace vrn
