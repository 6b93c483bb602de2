/*
 * Builds a trigger task from a block of task data, and takes one apart again. Creation checks the
 * data, copies the texts and then adds the shared backgrounds, the recog with its search, the
 * text-to-phone objects, the parameters and the checksum. Most parts are copied into the task, but
 * backgrounds, noise and the feature object's constant data go into a store shared between tasks,
 * where the task holds only indexes. A failure halfway therefore has two things to undo: the
 * entries registered in that store under the task's index, and the partial task itself.
 */
#include "task/trigger/trigger_task.h"

#include <cmath>

#include "core/base/console.h"
#include "nn/combine/cnn_outputs.h"
#include "nn/convert/dnn_convert.h"
#include "speech/names.h"
#include "speech/search_model.h"
#include "task/base/shared_data.h"
#include "task/data/record_copies.h"
#include "task/trigger/shared_objects.h"

namespace vrn {
namespace {

// A text of task data, which must hold its terminator. Absent is empty.
bool readText(adaptObject* adapt, const char* text, uint16_t length, String& out, const char* what) {
  // The length includes the terminator, so a two-letter language code needs length 3. Absent text
  // succeeds and leaves `out` untouched, and bytes after the first terminator are ignored.
  if (length == 0 || !text) return true;
  const std::string_view bytes(text, length);
  const size_t end = bytes.find('\0');
  if (end == std::string_view::npos) {
    Adapt_fail(adapt, kAdaptInternal, "the %s text of the task data is not terminated", what);
    return false;
  }
  out.assign(bytes.substr(0, end));
  return true;
}

// A record that the task keeps one of, where task data may give several.
template <typename Record>
AdaptRC cloneSingle(adaptObject* adapt, const Record* records, uint32_t count, RecordPtr<Record>& out,
                    const char* what) {
  // A count of zero is a success that leaves `out` as it was, so users of the field must be ready
  // for null. A null result from the clone is reported as a failure, which keeps the two cases
  // apart.
  if (count == 0) return kAdaptOk;
  if (count > 1) return Adapt_fail(adapt, kAdaptBadCount, "number of %s objects in data > 1", what);
  if (!records) return Adapt_fail(adapt, kAdaptInternal, "%s object missing from the task data", what);
  out = adaptClone(adapt, records[0]);
  return out ? AdaptRC{kAdaptOk} : Adapt_fail(adapt, kAdaptInternal, "error cloning %s object", what);
}

// The names of a name block: each offset must point at a terminated name inside it.
bool checkNames(adaptObject* adapt, const char* block, uint32_t blockLength, const uint32_t* offsets, uint32_t count,
                const char* what) {
  if (count == 0) return true;
  if (!offsets || !isWhole(block, blockLength)) {
    Adapt_fail(adapt, kAdaptInternal, "%s names missing from the task data", what);
    return false;
  }
  // A null block becomes an empty view, so every offset into it fails the test below. In a block
  // holding "ab" and "c", 5 bytes with their terminators, offset 3 names "c", offset 4 is an empty
  // name and offset 5 is refused.
  const std::string_view names(block ? block : "", block ? blockLength : 0);
  for (uint32_t i = 0; i < count; ++i) {
    if (offsets[i] >= names.size() || names.find('\0', offsets[i]) == std::string_view::npos) {
      Adapt_fail(adapt, kAdaptInternal, "%s name %u of the task data is not terminated", what, i);
      return false;
    }
  }
  return true;
}

// Values for the search in the form that searchCreate takes. The defaults of the beam and the
// delay hold when the parameter list is too short to give them; both penalties are always
// overwritten by searchSetup.
struct SearchSetup {
  float absBeam = 1000;
  float shortPen = 0;
  float longPen = 0;
  uint16_t delay = 15;
};

// The list gives its values in steps of 1/32. The penalties are stored as logarithms and turned
// into factors here: -178 is -5.5625, which gives about 0.0038, the same as the default. The beam
// is scaled but not exponentiated, so 32000 gives 1000. A list may stop at any point, and the
// entries it lacks keep their defaults.
SearchSetup searchSetup(std::span<const int32_t> p) {
  SearchSetup setup;
  setup.shortPen = static_cast<float>(std::exp(!p.empty() ? p[0] / 32.0 : -5.5625));
  setup.longPen = static_cast<float>(std::exp(p.size() >= 2 ? p[1] / 32.0 : -3.0));
  if (p.size() >= 3) setup.absBeam = static_cast<float>(p[2] / 32.0);
  if (p.size() >= 4) setup.delay = static_cast<uint16_t>(p[3]);
  return setup;
}

// Views the same memory as signed numbers without copying, which the language allows between the
// signed and unsigned forms of one type. The result is good only as long as the list behind it.
std::span<const int32_t> signedList(const uint32_t* values, uint16_t count) {
  const auto list = arrayOf(values, count);
  return {reinterpret_cast<const int32_t*>(list.data()), list.size()};
}

// A model with exactly one plain net uses that net and ignores any deep ones; otherwise there must
// be exactly one deep net. The new model is attached to the recog before the checks, so after a
// failure the recog owns an empty model that is freed with it.
AdaptRC createAcousticModel(adaptObject* adapt, const AcousticModel& source, Recog& recog) {
  recog.acousticModel = newRecord<AcousticModel>();
  AcousticModel& model = *recog.acousticModel;
  if (source.netCount == 1) {
    if (!source.nets) return Adapt_fail(adapt, kAdaptInternal, "error cloning netC object");
    setArray(model.nets, model.netCount, std::span(source.nets, 1));
    return kAdaptOk;
  }
  if (source.deepNetCount != 1) return Adapt_fail(adapt, kAdaptUnsupported, "code can only handle 1 net for now");
  if (!source.deepNets) return Adapt_fail(adapt, kAdaptInternal, "error cloning deep netC object");
  setArray(model.deepNets, model.deepNetCount, std::span(source.deepNets, 1));
  return kAdaptOk;
}

// The stored length must count the terminator, since each name is compared with its zero byte:
// "FT" matches with length 3 and fails with length 2. The general name "trigger" is settled by
// whether there are phoneme searches. Failure is reported through `known`, so the returned 0
// carries no meaning by itself.
uint16_t recogTypeOf(const TaskDataTrig11& data, bool& known) {
  known = true;
  const std::string_view type(data.taskType ? data.taskType : "", data.taskType ? data.taskTypeLength : 0);
  using namespace std::string_view_literals;
  if (type == "FT\0"sv) return kRecogFt;
  if (type == "EFT\0"sv) return kRecogEft;
  if (type == "UDT\0"sv) return kRecogUdt;
  if (type == "CA\0"sv) return kRecogContinuous;
  if (type == "trigger\0"sv) return data.phonemeSearchCount != 0 ? kRecogUdt : kRecogEft;
  known = false;
  return 0;
}

AdaptRC createSearch(adaptObject* adapt, const TaskDataTrig11& data, Recog& recog) {
  const auto indexes = arrayOf(data.searchIndexes, data.searchIndexes ? data.searchCount : 0);
  // The default is a value to look up, not a position. With indexes 7, 3, 9 and a default of 3,
  // the second search is taken.
  const auto found = std::ranges::find(indexes, data.defaultSearchIndex);
  if (found == indexes.end() || !data.searches) {
    return Adapt_fail(adapt, kAdaptNoDefaultSearch, "can't find default search index in list of searches");
  }
  // The recog keeps its own copy, and the search object below is created from that copy, not from
  // the task data.
  recog.searchData = searchfCDup(data.searches[found - indexes.begin()]);
  if (!recog.searchData) return Adapt_fail(adapt, kAdaptInternal, "can't initialize search object from data");
  const SearchSetup setup = searchSetup(signedList(data.searchParams, data.searchParamCount));
  if (Adapt_tracing(adapt)) {
    printOut("\tabsBeam=%.2f, shortPen=%.5f, longPen=%.5f, wDelay=%hu\n", static_cast<double>(setup.absBeam),
             static_cast<double>(setup.shortPen), static_cast<double>(setup.longPen), setup.delay);
  }
  // Without a layout the search stays null and the test after this block reports it, so both
  // causes give the same error.
  const std::optional<SpotFrameLayout> layout = spotFrameLayout(*recog.searchData);
  if (layout) {
    recog.frames = SpotFrameBuffers(*layout);
    // The names must already be in the recog at this point; taskRecogCreate adds them before it
    // calls this function.
    const Names* const names[] = {recog.names.get()};
    recog.search = searchCreate(*recog.searchData, names,
                                {.weight = 1.0F,
                                 .relBeam = 1023.96875F,
                                 .absBeam = setup.absBeam,
                                 .shortPenalty = setup.shortPen,
                                 .longPenalty = setup.longPen,
                                 .resultFlags = ResultFlag::Phones | ResultFlag::States,
                                 .delay = ListeningDelay::ofMs(setup.delay),
                                 .asap = {1.1F, 50, 1000.0F}},
                                recog.frames.spans());
  }
  if (!recog.search) return Adapt_fail(adapt, kAdaptInternal, "can't initialize search object from data");
  return kAdaptOk;
}

// Runs before anything is copied or shared, because the steps after it index the noise features
// and noise waves without testing the pointers again.
AdaptRC checkEnrollData(adaptObject* adapt, const TaskDataTrig11& data) {
  if (!checkNames(adapt, data.noiseFeatNames, data.noiseFeatNamesLength, data.noiseFeatOffsets, data.noiseFeatCount,
                  "noise feature") ||
      !checkNames(adapt, data.noiseWaveNames, data.noiseWaveNamesLength, data.noiseWaveOffsets, data.noiseWaveCount,
                  "noise wave")) {
    return kAdaptInternal;
  }
  if ((data.noiseFeatCount != 0 && !data.noiseFeats) || (data.noiseWaveCount != 0 && !data.noiseWaves) ||
      !isWhole(data.enrollParams, data.enrollParamCount) || !isWhole(data.checkNumerators, data.checkCount) ||
      !isWhole(data.checkDenominators, data.checkCount)) {
    return Adapt_fail(adapt, kAdaptInternal, "enrollment settings missing from the task data");
  }
  return kAdaptOk;
}

// The parameters, the checks of a recording and the phone classes. The two check lists share one count, which each
// copy sets anew.
void copyEnrollLists(const TaskDataTrig11& data, TriggerEnrollSettings& settings) {
  setArray(settings.params, settings.paramCount, arrayOf(data.enrollParams, data.enrollParamCount));
  setArray(settings.checkNumerators, settings.checkCount, arrayOf(data.checkNumerators, data.checkCount));
  settings.checkCount = 0;
  setArray(settings.checkDenominators, settings.checkCount, arrayOf(data.checkDenominators, data.checkCount));
  settings.phraseQuality = data.phraseQuality;
  setArray(settings.vowels, settings.vowelsLength, arrayOf(data.vowels, data.vowelsLength));
  setArray(settings.repetitionPhones, settings.repetitionPhonesLength,
           arrayOf(data.repetitionPhones, data.repetitionPhonesLength));
  setArray(settings.closurePhones, settings.closurePhonesLength, arrayOf(data.closurePhones, data.closurePhonesLength));
  setArray(settings.fourthClass, settings.fourthClassLength, arrayOf(data.fourthClass, data.fourthClassLength));
}

// The noise features, named as in the task data and kept once among the shared objects.
AdaptRC shareNoiseFeatures(adaptObject* adapt, const TaskDataTrig11& data, int32_t taskIndex,
                           TriggerEnrollSettings& settings) {
  setArray(settings.noiseFeatNames, settings.noiseFeatNamesLength,
           arrayOf(data.noiseFeatNames, data.noiseFeatNamesLength));
  setArray(settings.noiseFeatOffsets, settings.noiseFeatCount, arrayOf(data.noiseFeatOffsets, data.noiseFeatCount));
  // The offsets and the shared indexes use one count. It goes back to zero because the index array
  // does not exist yet, and allocating that array sets the count again.
  settings.noiseFeatCount = 0;
  const auto featIndexes = allocateArray(settings.noiseFeatSharedIndexes, settings.noiseFeatCount, data.noiseFeatCount);
  for (uint32_t i = 0; i < data.noiseFeatCount; ++i) {
    // The index is written straight into the settings. If a later feature fails, the earlier ones
    // stay registered under the task index until adaptTrig_taskCreate removes them.
    if (const AdaptRC code = sharedAddNoiseFeature(adapt, data.noiseFeats[i], taskIndex, featIndexes[i])) return code;
  }
  return kAdaptOk;
}

// The levels at which noise wave `index` is mixed in, each with its room.
AdaptRC copyNoiseLevels(adaptObject* adapt, const NoiseWave2& wave, uint32_t index, NoiseLevels& level) {
  if (!isWhole(wave.levels, wave.levelCount) || !isWhole(wave.reverbs, wave.reverbCount)) {
    return Adapt_fail(adapt, kAdaptInternal, "noise wave %u of the task data is damaged", index);
  }
  setArray(level.levels, level.levelCount, arrayOf(wave.levels, wave.levelCount));
  // A level without a reverb spec of its own is mixed in a dry room.
  const std::span reverbs = allocateArray(level.reverbs, level.levelCount, wave.levelCount);
  // Levels and reverb specs are paired by position and the shorter list sets the limit. With three
  // levels and one spec, level 0 gets the spec and levels 1 and 2 stay dry; specs beyond the last
  // level are ignored.
  for (uint32_t k = 0; k < std::min(wave.levelCount, wave.reverbCount); ++k) {
    // A spec that cannot be copied leaves its copy all zeros: a dry room.
    static_cast<void>(copyInto(containerType<ReverbSpec>(), &reverbs[k], &wave.reverbs[k]));
  }
  if (Adapt_tracing(adapt)) {
    // Levels are stored in steps of 1/1024, so 512 is traced as 0.5.
    printOut("nIdx = %u, numLevel = %u, level[0] = %f\n", index, wave.levelCount,
             wave.levelCount != 0 ? wave.levels[0] / 1024.0 : 0.0);
  }
  return kAdaptOk;
}

// The noise waves, kept once among the shared objects, with their levels; the names, offsets, shared indexes and
// levels share one count, which each array sets anew.
AdaptRC shareNoiseWaves(adaptObject* adapt, const TaskDataTrig11& data, int32_t taskIndex,
                        TriggerEnrollSettings& settings) {
  setArray(settings.noiseWaveNames, settings.noiseWaveNamesLength,
           arrayOf(data.noiseWaveNames, data.noiseWaveNamesLength));
  setArray(settings.noiseWaveOffsets, settings.noiseWaveCount, arrayOf(data.noiseWaveOffsets, data.noiseWaveCount));
  settings.noiseWaveCount = 0;
  // Starting from kNoSharedIndex means that after a failure partway the waves not yet added are
  // marked as absent and cannot be mistaken for entry 0.
  setArray(settings.noiseWaveSharedIndexes, settings.noiseWaveCount,
           Vector<uint32_t>(data.noiseWaveCount, kNoSharedIndex));
  settings.noiseWaveCount = 0;
  const auto levels = allocateArray(settings.noiseLevels, settings.noiseWaveCount, data.noiseWaveCount);
  for (uint32_t i = 0; i < data.noiseWaveCount; ++i) {
    const NoiseWave2& wave = data.noiseWaves[i];
    // The samples of the wave go to the shared store, while its levels and rooms are copied into
    // this task's settings. Tasks that share a wave can thus mix it in at different levels.
    if (const AdaptRC code = sharedAddNoiseWave(adapt, wave.wave, taskIndex, settings.noiseWaveSharedIndexes[i])) {
      return code;
    }
    if (const AdaptRC code = copyNoiseLevels(adapt, wave, i, levels[i])) return code;
  }
  return kAdaptOk;
}

// The enrollment settings, with the shared noise that they name.
AdaptRC createEnrollSettings(adaptObject* adapt, const TaskDataTrig11& data, int32_t taskIndex,
                             TriggerEnrollSettings& settings) {
  if (const AdaptRC code = checkEnrollData(adapt, data)) return code;
  copyEnrollLists(data, settings);
  if (const AdaptRC code = shareNoiseFeatures(adapt, data, taskIndex, settings)) return code;
  return shareNoiseWaves(adapt, data, taskIndex, settings);
}

// Copies the parameter lists into the task, then adds the enrollment settings with the noise they
// refer to. The params record is attached to the task at once, so a failure leaves whatever was
// built so far where the caller's cleanup will find it.
AdaptRC createParams(adaptObject* adapt, const TaskDataTrig11& data, int32_t taskIndex, TriggerTask& task) {
  task.params = newRecord<TaskParamsTrig>();
  TaskParamsTrig& params = *task.params;
  if (!isWhole(data.searchParams, data.searchParamCount) || !isWhole(data.phnRecParams, data.phnRecParamCount) ||
      !isWhole(data.trigParams, data.trigParamCount)) {
    return Adapt_fail(adapt, kAdaptInternal, "parameter lists missing from the task data");
  }
  setArray(params.searchParams, params.searchParamCount, arrayOf(data.searchParams, data.searchParamCount));
  setArray(params.phnRecParams, params.phnRecParamCount, arrayOf(data.phnRecParams, data.phnRecParamCount));
  setArray(params.trigParams, params.trigParamCount, arrayOf(data.trigParams, data.trigParamCount));
  if (Adapt_tracing(adapt)) {
    for (uint16_t i = 0; i < params.trigParamCount; ++i) {
      const AdaptParamsTrig2& record = params.trigParams[i];
      printOut(
          "aIdx = %u, nIdx = 0, numLevel = %u, level[0] = %f, num=%u,%u\n", i,
          data.noiseWaveCount != 0 ? data.noiseWaves[0].levelCount : 0U,
          data.noiseWaveCount != 0 && data.noiseWaves[0].levelCount != 0 ? data.noiseWaves[0].levels[0] / 1024.0 : 0.0,
          record.noiseIndexCount, record.reverbCount);
      for (uint32_t k = 0; k < record.reverbCount && record.reverbs; ++k) {
        const NoisyIdxReverb& reverb = record.reverbs[k];
        printOut("aIdx = %u, reverb[%u] = %p\n", i, k, static_cast<const void*>(&reverb));
        printOut("           [%u].numReverb = %u\n", k, reverb.count);
        // All three arrays are tested along with the count before their first elements are read.
        if (reverb.count != 0 && reverb.noiseIndexes && reverb.low && reverb.high) {
          // The limits are stored in thousandths: 1500 is traced as 1.5.
          printOut("           reverb = numRev=%u  noiseIdx=%u  low=%f high=%f\n", reverb.count, reverb.noiseIndexes[0],
                   reverb.low[0] / 1000.0, reverb.high[0] / 1000.0);
        }
      }
    }
  }
  // No nnsv record at all is accepted and leaves the list empty; a single one is copied.
  if (data.nnsvParamCount > 1) return Adapt_fail(adapt, kAdaptBadCount, "number of nnsv objects in data > 1");
  if (data.nnsvParamCount == 1) {
    if (!data.nnsvParams) return Adapt_fail(adapt, kAdaptInternal, "nnsv parameters missing from the task data");
    setArray(params.nnsvParams, params.nnsvParamCount, std::span(data.nnsvParams, 1));
  }
  if (Adapt_tracing(adapt)) printOut("\tadding trigEnrollSettings with pointer %p\n", static_cast<void*>(&params));
  // A built task has exactly one settings record. Run::taskParam reads its values from there
  // during an enrollment.
  allocateArray(params.enrollSettings, params.enrollSettingsCount, 1);
  return createEnrollSettings(adapt, data, taskIndex, params.enrollSettings[0]);
}

AdaptRC shareBackgrounds(adaptObject* adapt, const TaskDataTrig11& data, int32_t taskIndex, TriggerTask& task) {
  if (!isWhole(data.background, data.backgroundCount)) {
    return Adapt_fail(adapt, kAdaptInternal, "background data missing from the task data");
  }
  // The list gets its full size before the loop, so the elements passed by reference below do not
  // move. Entries not reached before a failure stay marked as not shared.
  task.backgroundIndexes.assign(data.backgroundCount, kNoSharedIndex);
  for (uint16_t i = 0; i < data.backgroundCount; ++i) {
    if (const AdaptRC code = sharedAddBackground(adapt, data.background[i], taskIndex, task.backgroundIndexes[i])) {
      return code;
    }
  }
  return kAdaptOk;
}

// A task searches for fixed phrases or for phonemes, never both, and has no PCA or continuous adaptation.
AdaptRC checkTaskKind(adaptObject* adapt, const TaskDataTrig11& data) {
  // A task with only phoneme searches passes here but is refused later by taskRecogCreate, so in
  // effect only tasks with fixed phrases are built.
  const bool eft = data.searchCount != 0;
  const bool udt = data.phonemeSearchCount != 0;
  if (eft && udt) return Adapt_fail(adapt, kAdaptWrongParameterSet, "called adaptTrig_taskCreate() : both EFT and UDT");
  if (!eft && !udt) {
    return Adapt_fail(adapt, kAdaptUnknownTaskType, "called adaptTrig_taskCreate() : neither EFT nor UDT");
  }
  if (data.pcaCount != 0 || data.contAdaptCount != 0) {
    return Adapt_fail(adapt, kAdaptUnsupported, "PCA and continuous-adaptation tasks are not supported");
  }
  return kAdaptOk;
}

AdaptRC createTextToPhone(adaptObject* adapt, const TaskDataTrig11& data, TriggerTask& task) {
  if (!isWhole(data.txtToPhnC, data.txtToPhnCCount)) {
    return Adapt_fail(adapt, kAdaptInternal, "Internal error creating txtToPhn object");
  }
  // The runtime objects keep the order of the bundles, which matters because transcriptions go
  // through the first one. Each is added to the task only after it was created successfully.
  for (const TxtToPhnC& bundle : arrayOf(data.txtToPhnC, data.txtToPhnCCount)) {
    Owned<vrn::txtToPhn> runtime;
    if (txtToPhnCreate(adapt, &bundle, runtime) != kAdaptOk || !runtime) {
      return Adapt_fail(adapt, kAdaptInternal, "Internal error creating txtToPhn object");
    }
    task.textToPhone.push_back(std::move(runtime));
  }
  return kAdaptOk;
}

// Everything after the identity texts; a failure leaves a partial task for the caller to free.
AdaptRC buildTask(adaptObject* adapt, const TaskDataTrig11& data, int32_t taskIndex, TriggerTask& task) {
  if (const AdaptRC code =
          cloneSingle(adapt, data.enrollCheck, data.enrollCheckCount, task.enrollCheck, "enrollment check")) {
    return code;
  }
  if (const AdaptRC code = shareBackgrounds(adapt, data, taskIndex, task)) return code;
  // The backgrounds are already in the shared store by now, so even a refusal of the task's kind
  // depends on the caller removing them.
  if (const AdaptRC code = checkTaskKind(adapt, data)) return code;
  // The empty recog is attached to the task before it is filled, so a failure inside
  // taskRecogCreate leaves its parts within reach of taskClear.
  task.recog = makeOwned<Recog>();
  if (const AdaptRC code = taskRecogCreate(adapt, taskIndex, data, *task.recog)) return code;
  if (const AdaptRC code = createTextToPhone(adapt, data, task)) return code;
  if (const AdaptRC code = createParams(adapt, data, taskIndex, task)) return code;
  if (const AdaptRC code = cloneSingle(adapt, data.discrObC, data.discrObCCount, task.discrObC, "discrObC")) {
    return code;
  }
  // A new task starts with an empty user list; nothing in the task data fills it.
  task.users = newRecord<TriggerUserList>();
  if (!isWhole(data.operatingPoints, data.operatingPointCount)) {
    return Adapt_fail(adapt, kAdaptInternal, "unable to clone operating point list");
  }
  // The cloned points are not released by their list alone and need operatingPointListFree, which
  // both taskClear and the destructor call.
  task.operatingPoints = operatingPointListClone(arrayOf(data.operatingPoints, data.operatingPointCount));
  // The checksum comes last, when the parts of the task are in place. Its own code becomes the
  // result of the whole build.
  return adaptTrig_computeTaskCRC(adapt, &task, &task.crc);
}

}  // namespace

// taskClear frees the same list and then empties it, so a task that was cleared first does not
// free its points twice here.
TriggerTask::~TriggerTask() { operatingPointListFree(operatingPoints); }

// The span views the task's own copy of the list, which taskClear drops, so it must not be kept
// beyond that. A task without params gives an empty span.
std::span<const int32_t> TriggerTask::searchParams() const {
  return params ? signedList(params->searchParams, params->searchParamCount) : std::span<const int32_t>{};
}

std::span<const int32_t> TriggerTask::phnRecParams() const {
  return params ? signedList(params->phnRecParams, params->phnRecParamCount) : std::span<const int32_t>{};
}

// The slot index must be the one the task was created with, because its shared entries are
// registered under that number. If both steps fail, the code of the shared removal is returned.
AdaptRC TriggerTask::destroy(adaptObject& adapt, int32_t slotIndex) {
  // Both steps run, whatever the first gives.
  const AdaptRC removed = sharedDataRemoveTask(&adapt, slotIndex);
  const AdaptRC destroyed = taskClear(&adapt, *this);
  return removed != kAdaptOk ? removed : destroyed;
}

AdaptRC adaptTrig_taskCreate(adaptObject* adapt, const TaskDataHolder* holder, int32_t taskIndex, const char* name,
                             Owned<TriggerTask>& out) {
  // Emptied before any check, so on failure `out` never holds a task; it is filled only at the
  // very end.
  out.reset();
  if (!adapt || !holder || !name || !holder->data) {
    return Adapt_fail(adapt, kAdaptMissing, "called adaptTrig_taskCreate() with NULL pointer(s)");
  }
  if (holder->type != kAdaptTriggerTask) {
    return Adapt_fail(adapt, kAdaptWrongParameterSet, "specified task type TRIG, but task data isn't this type");
  }
  const TaskDataTrig11& data = *holder->data;
  Owned<TriggerTask> task = makeOwned<TriggerTask>();
  task->taskLevel = data.taskLevel;
  AdaptRC code = kAdaptOk;
  // A missing ID is an error, whereas an absent language or version is let through by readText and
  // stays empty.
  if (data.taskIdLength == 0) {
    code = Adapt_fail(adapt, kAdaptInternal, "called adaptTrig_taskCreate() : no task ID");
    printOut("NOTE: this might be caused by 'memset(taskDataTrig, 0' in taskDataDestroyTrig\n");
  } else if (!data.taskId || !readText(adapt, data.taskId, data.taskIdLength, task->id, "ID") ||
             !readText(adapt, data.language, data.languageLength, task->language, "language") ||
             !readText(adapt, data.version, data.versionLength, task->version, "version")) {
    // readText has already recorded its own error text, so only a null ID pointer needs one here.
    code = data.taskId ? AdaptRC{kAdaptInternal} : Adapt_fail(adapt, kAdaptInternal, "task ID missing");
  } else {
    task->name = name;
    code = buildTask(adapt, data, taskIndex, *task);
  }
  if (code != kAdaptOk) {
    // Undoes a partial build: first the shared entries of this index, then the task's own parts.
    // The codes of both steps are dropped so that the caller receives the first cause.
    sharedDataRemoveTask(adapt, taskIndex);
    taskDestroy(adapt, std::move(task));
    if (Adapt_tracing(adapt)) printOut("Done with taskCreate: %p\n", static_cast<void*>(nullptr));
    return code;
  }
  if (Adapt_tracing(adapt)) {
    printOut("TASK CRC = %u\n", task->crc);
    printOut("Done with taskCreate: %p\n", static_cast<void*>(task.get()));
  }
  out = std::move(task);
  return kAdaptOk;
}

// Fills the recog in an order that its parts depend on: the names come before the search, which is
// created with them. Any failure returns at once and leaves the finished parts in the recog for
// the caller to free.
AdaptRC taskRecogCreate(adaptObject* adapt, int32_t taskIndex, const TaskDataTrig11& data, Recog& recog) {
  if (Adapt_tracing(adapt)) printOut("\tadding recog with pointer %p\n", static_cast<void*>(&recog));
  // Marks that no shared feature object is in use, which stays true if the data has none.
  recog.featureObCIndex = kNoSharedIndex;
  // Only the first acoustic model is used, whatever the count. Feature objects and names differ:
  // more than one of them is an error.
  if (data.acousticModelCount != 0) {
    if (Adapt_tracing(adapt)) printOut("\tadding acoustic model to recog structure\n");
    if (!data.acousticModels) return Adapt_fail(adapt, kAdaptInternal, "acoustic model missing from the task data");
    if (const AdaptRC code = createAcousticModel(adapt, data.acousticModels[0], recog)) return code;
  }
  if (data.featureObCount > 1) return Adapt_fail(adapt, kAdaptBadCount, "number of feature objects in data > 1");
  if (data.featureObCount == 1) {
    if (Adapt_tracing(adapt)) printOut("\tadding feature object C\n");
    if (!data.featureOb) return Adapt_fail(adapt, kAdaptInternal, "feature object missing from the task data");
    if (const AdaptRC code = sharedAddFeatureObC(adapt, data.featureOb[0], taskIndex, recog.featureObCIndex)) {
      return code;
    }
    // The object is fetched back from the store by its index, so the runtime feature object is
    // built on the shared entry and not on the task data passed in.
    const FeatureObC5* shared = sharedFeatureObC(*adapt, recog.featureObCIndex);
    recog.featureOb = shared ? createFeatureOb(adapt, *shared) : nullptr;
    if (!recog.featureOb) return Adapt_fail(adapt, kAdaptUnknownTaskType, "error creating feature object");
  }
  if (data.namesMapCount != 0 && data.namesMap) {
    recog.namesMap.assign(data.namesMap, data.namesMap + data.namesMapCount);
  }
  recog.namesCrc = data.namesCrc;
  recog.origNamesCrc = data.origNamesCrc;
  if (data.namesCount > 1) return Adapt_fail(adapt, kAdaptBadCount, "number of names objects in data > 1");
  if (data.namesCount == 1) {
    if (!data.names) return Adapt_fail(adapt, kAdaptInternal, "names object missing from the task data");
    // A damaged names object is refused before it is cloned, and so before the search is created
    // with it.
    if (!namesIsValid(data.names[0]))
      return Adapt_fail(adapt, kAdaptInternal, "names object of the task data is damaged");
    recog.names = namesClone(data.names);
    if (!recog.names) return Adapt_fail(adapt, kAdaptInternal, "error cloning names object");
  }
  if (data.searchCount != 0) {
    if (const AdaptRC code = createSearch(adapt, data, recog)) return code;
  }
  bool known = false;
  recog.recogType = recogTypeOf(data, known);
  if (!known) return Adapt_fail(adapt, kAdaptInternal, "can't determine recogType (FT, UDT, EFT, CA)");
  // Refused only after the type is known, so an unrecognised type is reported as such even when
  // phoneme searches are present.
  if (data.phonemeSearchCount != 0) {
    return Adapt_fail(adapt, kAdaptUnsupported, "phoneme recognition data is not supported");
  }
  recog.svMethod = data.svMethod;
  return kAdaptOk;
}

// Takes the recog over by value, so it is released on return along every path, even without an
// adapt object. The model and the feature object are both destroyed whatever the first one gives,
// and the first failure is returned.
AdaptRC taskRecogDestroy(adaptObject* adapt, Owned<Recog> recog) {
  if (!recog) return kAdaptOk;
  if (!adapt) return Adapt_fail(adapt, kAdaptMissing, "called taskRecogDestroy() with NULL pointer(s)");
  if (Adapt_tracing(adapt)) printOut("\t\t\tNuking recog task %p\n", static_cast<void*>(recog.get()));
  AdaptRC code = kAdaptOk;
  if (recog->acousticModel) code = acousticModelDestroy(adapt, recog->acousticModel.get());
  const AdaptRC features = destoryFeatureOb(adapt, std::move(recog->featureOb));
  return code != kAdaptOk ? code : features;
}

// Clears the task through taskClear and then frees it as the parameter goes out of scope. A null
// task counts as success, even when adapt is null too.
AdaptRC taskDestroy(adaptObject* adapt, Owned<TriggerTask> task) {
  return task ? taskClear(adapt, *task) : AdaptRC{kAdaptOk};
}

// Releases the parts but leaves the task object itself and its texts in place. It must cope with
// partly built tasks, so the parts that may be absent are tested first.
AdaptRC taskClear(adaptObject* adapt, TriggerTask& taskRef) {
  TriggerTask* task = &taskRef;
  // Without an adapt object nothing is released here, and the parts wait for the task's
  // destructor.
  if (!adapt) return Adapt_fail(adapt, kAdaptMissing, "called taskDestroy() with NULL pointer(s)");
  const bool tracing = Adapt_tracing(adapt);
  if (tracing) {
    printOut("\tNuking trigger task %p\n", static_cast<void*>(task));
    printOut("\t\tfreeing task ID %s\n", task->id.c_str());
    if (!task->language.empty()) printOut("\t\tfreeing task language %s\n", task->language.c_str());
    if (!task->version.empty()) printOut("\t\tfreeing task version %s\n", task->version.c_str());
    printOut("\t\tfreeing task name %s\n", task->name.c_str());
    printOut("\t\tfreeing background data index list\n");
    if (task->enrollCheck) printOut("\t\tfreeing enrollment check object\n");
  }
  AdaptRC result = kAdaptOk;
  // Remembers the first failure while the clearing goes on, so one bad part does not leave the
  // others unreleased.
  const auto keep = [&](AdaptRC code) {
    if (result == kAdaptOk) result = code;
  };
  if (tracing && task->recog) printOut("\t\tfreeing recog %p (1)\n", static_cast<void*>(task->recog.get()));
  // Moving the recog out leaves the task's pointer null, so a second clearing finds nothing to
  // destroy.
  keep(taskRecogDestroy(adapt, std::move(task->recog)));
  if (task->users) {
    if (tracing) printOut("\t\tfreeing users\n");
    // Releases the arrays inside the user list while the record is still there; the record itself
    // goes with users.reset() further down.
    freeArrays(*task->users);
  }
  if (tracing) {
    for (size_t i = 0; i < task->textToPhone.size(); ++i) {
      printOut("\t\tfreeing txtToPhn %p (%zu)\n", static_cast<void*>(task->textToPhone[i].get()), i);
    }
    printOut("\t\tfreeing adapt params\n");
    printOut("\t\tfreeing nnsv params\n");
  }
  if (task->params) {
    // The settings are freed one by one before params.reset() drops the record that holds them. In
    // the other order there would be nothing left to walk.
    for (TriggerEnrollSettings& settings : std::span(task->params->enrollSettings, task->params->enrollSettingsCount)) {
      keep(trigEnrollSettingsFree(&settings));
    }
  }
  if (task->discrObC) keep(discrObCDestroy(adapt, std::move(task->discrObC)));
  task->textToPhone.clear();
  task->params.reset();
  task->users.reset();
  task->enrollCheck.reset();
  operatingPointListFree(task->operatingPoints);
  // An empty list is what tells the destructor that the points are already gone.
  task->operatingPoints.clear();
  task->backgroundIndexes.clear();
  return result;
}

// Null stands for an index out of range, a slot of another type and a slot without a task alike.
// The sign is tested before the cast, which would turn -1 into a huge index.
TriggerTask* triggerTaskAt(adaptObject& adapt, int32_t slotIndex) {
  if (slotIndex < 0 || static_cast<size_t>(slotIndex) >= adapt.tasks.size()) return nullptr;
  AdaptTaskSlot& slot = adapt.tasks[static_cast<size_t>(slotIndex)];
  return slot.type == kAdaptTriggerTask ? dynamic_cast<TriggerTask*>(slot.task.get()) : nullptr;
}

}  // namespace vrn
