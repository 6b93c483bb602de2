// A trigger task: the live, ready-to-run form of one trigger model, built from its task data.
//
// It owns its identity texts, one recognizer (nets, feature object, names and a running phrase-spot search), the
// text-to-phone runtimes, its adjustable parameters, its user list and the optional discriminative, operating-point
// and enrollment-check objects. What several tasks may have in common (background data, the feature object C, noise
// features and noise waves) stays in the adapt object's shared-data list, to which the task holds indexes. These
// objects hold runtimes and are never stored; saved parameters, users and enrollments find their task by its CRC.
#pragma once

#include "core/records/trigger_user.h"
#include "search/spot/search.h"
#include "task/base/adapt.h"
#include "task/data/text_to_phone.h"
#include "task/trigger/feature_ob.h"
#include "task/trigger/user_names.h"

namespace vrn {

// The values of Recog::recogType.
enum RecogType : uint16_t {
  kRecogEft = 1,
  kRecogUdt = 2,
  kRecogFt = 4,
  kRecogContinuous = 5,
};

// Positions of the task's search parameters. Penalties are natural logarithms in Q5, the beam Q5, the threshold Q13.
enum SearchParam : uint32_t {
  kSearchShortPen,
  kSearchLongPen,
  kSearchAbsBeam,
  kSearchDelay1,
  kSearchDelayM,
  kSearchEpqMin,
  kSearchSvThreshold,
  kSearchParamCount,
};

// An index of no shared entry.
inline constexpr uint32_t kNoSharedIndex = UINT32_MAX;

struct Recog {
  uint16_t recogType = 0;
  uint16_t svMethod = 0;
  RecordPtr<AcousticModel> acousticModel;  // One net or one deep net.
  uint32_t featureObCIndex = kNoSharedIndex;
  Owned<FeatureOb> featureOb;
  Vector<uint32_t> namesMap;  // From the names object to the original one.
  uint32_t namesCrc = 0;
  uint32_t origNamesCrc = 0;
  RecordPtr<Names> names;
  RecordPtr<searchfC> searchData;
  // The search reads the three above, and so goes first.
  SpotFrameBuffers frames;
  Owned<searchfV> search;
};

class TriggerTask final : public AdaptTask {
 public:
  TriggerTask() = default;
  TriggerTask(const TriggerTask&) = delete;
  TriggerTask& operator=(const TriggerTask&) = delete;
  ~TriggerTask() override;

  // Lets go of the shared data that the task at `slotIndex` uses, then frees the task.
  AdaptRC destroy(adaptObject& adapt, int32_t slotIndex) override;

  uint16_t taskLevel = 0;
  String id;
  String language;  // Empty when the task data has none; so are the version and name.
  String version;
  String name;
  uint32_t crc = 0;  // Never 0 in a task that was made.
  Vector<uint32_t> backgroundIndexes;
  Owned<Recog> recog;
  Vector<Owned<vrn::txtToPhn>> textToPhone;
  // The search and phone-recognition parameters, the adapt parameters, at most one NNSV record and exactly one
  // enrollment-settings record, as they are saved; taskCrc is not kept here.
  RecordPtr<TaskParamsTrig> params;
  RecordPtr<DiscrObC> discrObC;
  RecordPtr<TriggerUserList> users;
  // Where each user of `users` is; a cache of the list, which adding fills even through a const task.
  mutable UserNameIndex userNames;
  Vector<OperatingPoint> operatingPoints;
  RecordPtr<EnrollCheckObC> enrollCheck;
  uint16_t threadCount = 1;

  std::span<const int32_t> searchParams() const;
  std::span<const int32_t> phnRecParams() const;
  TriggerEnrollSettings& enrollSettings() const { return params->enrollSettings[0]; }
};

// The task-data holder that tasks are made from.
struct TaskDataHolder {
  int32_t type;  // kAdaptTriggerTask.
  TaskDataTrig11* data;
};

// Builds the task that will take the slot `taskIndex`, recording that index in the shared entries that it uses. On
// failure `out` is null and nothing of the task remains, in the shared list either.
AdaptRC adaptTrig_taskCreate(adaptObject* adapt, const TaskDataHolder* holder, int32_t taskIndex, const char* name,
                             Owned<TriggerTask>& out);

// Fills an empty recog from the task data.
AdaptRC taskRecogCreate(adaptObject* adapt, int32_t taskIndex, const TaskDataTrig11& data, Recog& recog);

// Free everything and return the first failure's code. They leave the shared data alone: callers remove the task's
// index from it first. Null is 0.
AdaptRC taskDestroy(adaptObject* adapt, Owned<TriggerTask> task);
AdaptRC taskRecogDestroy(adaptObject* adapt, Owned<Recog> recog);
// Frees what the task holds; the task itself stays.
AdaptRC taskClear(adaptObject* adapt, TriggerTask& task);

// The task's fingerprint: its recog, then the base net of its NNSV record. A part of the recog that cannot be fed
// is left out, and the rest goes on. kAdaptInternal when it comes out 0.
AdaptRC adaptTrig_computeTaskCRC(adaptObject* adapt, const TriggerTask* task, uint32_t* out);

// Record feeders of the fingerprint; a null argument is kAdaptMissing and leaves the register alone.
AdaptRC acousticModelComputeCRC(const AcousticModel* model, uint32_t* crc);
AdaptRC paramsNnsvComputeCRC(const AdaptParamsNnsv2* params, uint32_t* crc);
AdaptRC taskRecogComputeCRC(const Recog* recog, uint32_t* crc);

// The trigger task of the slot, or null.
TriggerTask* triggerTaskAt(adaptObject& adapt, int32_t slotIndex);

}  // namespace vrn
