#include "task/trigger/adapt_models.h"

#include <algorithm>
#include <cmath>

#include "core/base/console.h"
#include "nn/engine/dnn.h"
#include "search/spot/results.h"
#include "speech/search_model.h"
#include "task/data/record_copies.h"
#include "task/trigger/adapt_tasks.h"
#include "task/trigger/user_list.h"

namespace vrn {
namespace {

constexpr float kNoScore = -1000.0F;
constexpr uint16_t kRecogShared = 3;  // Users of such a task keep the names of the task.

// The slot of the named user, or -1 for none; kAdaptNotFound for a name that no slot has. An empty name is a name
// unless `emptyIsNone`.
AdaptRC userSlot(adaptObject* adapt, const TriggerTask& task, const char* userName, int32_t& slot,
                 bool emptyIsNone = false) {
  slot = -1;
  if (!userName || (emptyIsNone && *userName == '\0')) return kAdaptOk;
  if (!task.users) return Adapt_fail(adapt, kAdaptMissing, "userList is NULL");
  if (triggerUserFind(adapt, task.users.get(), userName, false, &slot) != kAdaptOk) {
    return Adapt_fail(adapt, kAdaptNotFound, "user with name '%s' not found", userName);
  }
  return kAdaptOk;
}

// The slot of the named task, and that of the named user in it or -1 without a name.
AdaptRC findTaskAndUser(adaptObject* adapt, const char* taskName, const char* userName, int32_t& taskIndex,
                        int32_t& userIndex) {
  if (!adapt) return kAdaptMissing;
  if (!taskName) return Adapt_fail(adapt, kAdaptMissing, "task name is NULL");
  AdaptRC code = kAdaptOk;
  const TriggerTask* task = findTriggerTask(adapt, taskName, code, &taskIndex);
  if (code != kAdaptOk) return code;
  return userSlot(adapt, *task, userName, userIndex);
}

// Combines a model taken for combining into the result, then frees it.
AdaptRC combineModel(adaptObject* adapt, ModelHolder& result, RecordPtr<ModelTrig> model, bool remap) {
  result.type = kAdaptTriggerTask;
  if (!result.model) result.model = newRecord<ModelTrig>();
  const AdaptRC code = modelCombine(adapt, *result.model, *model, remap);
  modelTrigFree(adapt, model.get());
  return code;
}

AdaptRC combineInto(adaptObject* adapt, ModelHolder& result, int32_t taskIndex, int32_t userIndex, bool remap) {
  RecordPtr<ModelTrig> model;
  if (const AdaptRC code = adaptTrig_modelGet(adapt, taskIndex, userIndex, model)) return code;
  return combineModel(adapt, result, std::move(model), remap);
}

Owned<DnnNet> netOf(const AcousticModel& model) {
  if (model.deepNetCount == 1 && model.deepNets) return dnnInitC(model.deepNets[0]);
  if (model.netCount == 1 && model.nets) return dnnInitCnnC(model.nets[0]);
  return nullptr;
}

RecordPtr<AdaptSeg> segmentationOf(const BorrowedSeglist* list) {
  if (!list) return nullptr;
  RecordPtr<AdaptSeg> seg = newRecord<AdaptSeg>();
  seg->count = static_cast<uint32_t>(list->count());
  static_cast<void>(allocateArrays(*seg));  // A list of numbers, which cannot fail.
  for (size_t i = 0; i < list->count(); ++i) {
    const BorrowedSegment& segment = list->segments[i];
    seg->begin[i] = segment.begin;
    seg->end[i] = segment.end;
    seg->id[i] = static_cast<int16_t>(segment.id);
    seg->score[i] = segment.score;
  }
  return seg;
}

// The categories of the states that do not verify the speaker, in a search whose states carry the flag.
Vector<int32_t> categoriesWithoutSv(adaptObject* adapt, const searchfC& search) {
  Vector<int32_t> categories;
  if ((search.flags & kSearchSpeakerVerification) == 0 || !searchfCIsValid(search)) return categories;
  for (uint32_t state = 0; state < search.stateCount; ++state) {
    if ((search.stateWord[state] & kStateVerifiesSpeaker) != 0) continue;
    const int32_t category = modelOfState(search, state).output;
    if (Adapt_tracing(adapt)) printOut("\tstate %u doesn't use SV, category is %d\n", state, category);
    categories.push_back(category);
  }
  return categories;
}

// kAdaptInternal unless every frame holds the net's inputs, kAdaptMissing for a missing frame.
AdaptRC checkFrames(adaptObject* adapt, const DnnNet& net, const ScoreFrames& frames) {
  if (frames.dimension != net.inputCount()) {
    return Adapt_fail(adapt, kAdaptInternal, "frames of %u values do not fit a net of %zu inputs", frames.dimension,
                      net.inputCount());
  }
  const auto missing = std::ranges::find(frames.frames, nullptr);
  if (missing != frames.frames.end()) {
    return Adapt_fail(adapt, kAdaptMissing, "feature frame %td is NULL", missing - frames.frames.begin());
  }
  return kAdaptOk;
}

// The mean probability that the net gives each labelled frame's own output, in Q10, saturated to 16 bits.
AdaptRC svScoreOf(adaptObject* adapt, const AcousticModel& model, const ScoreFrames& frames,
                  std::span<const int32_t> labels, int16_t& score) {
  Owned<DnnNet> net = netOf(model);
  if (!net) {
    return Adapt_fail(adapt, kAdaptInternal,
                      model.deepNetCount != 0 ? "failure in call to dnnInit()" : "failure in call to cnnInit()");
  }
  if (const AdaptRC code = checkFrames(adapt, *net, frames)) return code;
  const uint32_t outputs = dnnGetNumOutputs(*net);
  Vector<int16_t> values(outputs);
  Vector<uint8_t> mask(outputs, 0);
  double sum = 0;
  uint32_t counted = 0;
  for (size_t frame = 0; frame < labels.size(); ++frame) {
    const int32_t v = labels[frame];
    if (v < 0 || (v >= static_cast<int32_t>(outputs) && v < static_cast<int32_t>(outputs) + 3)) continue;
    if (v >= static_cast<int32_t>(outputs)) {
      return Adapt_fail(adapt, kAdaptInternal, "Error: label category is out of bounds!");
    }
    mask[static_cast<size_t>(v)] = 1;
    // The mask has a byte for each output.
    static_cast<void>(
        dnnThink(*net, {DnnVectorType::Fixed, frames.frames[frame]}, {DnnVectorType::Fixed, values.data()}, mask));
    mask[static_cast<size_t>(v)] = 0;
    sum += std::exp(values[static_cast<size_t>(v)] / 1024.0);
    ++counted;
  }
  const double mean = counted != 0 ? sum / counted : 0.0;
  if (Adapt_tracing(adapt)) {
    printOut("frame count = %f\n", static_cast<double>(counted));
    printOut("best SV result: score %f\n\n", mean);
  }
  score = static_cast<int16_t>(std::clamp(std::trunc(mean * 1024), double{INT16_MIN}, double{INT16_MAX}));
  return kAdaptOk;
}

struct Scores {
  const ScoreResult& result;
  void reset() const {
    if (result.spotScore) *result.spotScore = kNoScore;
    if (result.svScore) *result.svScore = kNoScore;
  }
};

// The scores of a spot, the number of searches and the best user, where the caller asks for them; the best user's
// label becomes `userIndex`.
AdaptRC reportSpot(adaptObject* adapt, const searchfC& search, const PhraseSpot& found, const ScoreResult& result,
                   int32_t& userIndex) {
  if (result.spotScore) *result.spotScore = static_cast<float>(found.totalScore / 32.0);
  if (result.searchCount) *result.searchCount = found.count;
  if (!result.bestUser || !found.words || found.words->count == 0) return kAdaptOk;
  const int16_t label = found.words->id[0];
  if (label < 0 || static_cast<uint16_t>(label) >= search.labelCount) {
    return Adapt_fail(adapt, kAdaptInternal, "the best word's label is not in the search");
  }
  *result.bestUser = labelText(search, static_cast<uint16_t>(label));
  userIndex = label;
  if (Adapt_tracing(adapt)) printOut("BEST USER: %s = %d\n", result.bestUser->c_str(), userIndex);
  return kAdaptOk;
}

// The search and its segmentation.
AdaptRC spot(adaptObject* adapt, const ModelTrig& model, const ScoreFrames& frames, const ScoreResult& result,
             int32_t& userIndex, RecordPtr<AdaptSeg>& states, int32_t& spotScore, int32_t& secondScore) {
  const auto p = arrayOf(model.searchParams, model.searchParamCount);
  if (p.size() < kSearchSvThreshold || model.searchCount != 1 || !model.searches || model.namesCount != 1 ||
      !model.names) {
    return Adapt_fail(adapt, kAdaptInternal, "Error in init fast search");
  }
  const auto param = [&](size_t k) { return static_cast<int32_t>(p[k]); };
  const searchfC& search = model.searches[0];
  const float shortPen = static_cast<float>(std::exp(param(kSearchShortPen) / 32.0));
  const float longPen = static_cast<float>(std::exp(param(kSearchLongPen) / 32.0));
  const auto delay = static_cast<uint16_t>(param(model.modelCount == 1 ? kSearchDelay1 : kSearchDelayM));
  const std::optional<SpotFrameLayout> layout = spotFrameLayout(search);
  if (!layout) return Adapt_fail(adapt, kAdaptInternal, "Error in init fast search");
  SpotFrameBuffers buffers(*layout);
  const Names* const names[] = {model.names};
  Owned<searchfV> runtime = searchCreate(search, names,
                                         {.weight = 1.0F,
                                          .relBeam = 1000.0F,
                                          .absBeam = 1000.0F,
                                          .shortPenalty = shortPen,
                                          .longPenalty = longPen,
                                          .resultFlags = ResultFlag::Phones | ResultFlag::States,
                                          .delay = ListeningDelay::ofMs(delay),
                                          .asap = {1.1F, 50, 1000.0F}},
                                         buffers.spans());
  if (!runtime) return Adapt_fail(adapt, kAdaptInternal, "Error in init fast search");
  if (Adapt_tracing(adapt)) {
    printOut("shortPen = %f, longPen = %f, delay = %hu, EPQ = %d\n", static_cast<double>(shortPen),
             static_cast<double>(longPen), delay, param(kSearchEpqMin));
  }
  PhraseSpot found;
  if (const AdaptRC code = doPhrasespot(adapt, *runtime, buffers, model.acousticModels[0], frames, found)) return code;
  spotScore = found.totalScore;
  secondScore = found.durScore;
  if (const AdaptRC code = reportSpot(adapt, search, found, result, userIndex)) return code;
  states = std::move(found.states);
  return kAdaptOk;
}

void traceSegment(const ModelTrig& model, const ScoreFrames& frames, const AdaptSeg& states, uint32_t i, bool ignore) {
  const Names* names = model.namesCount == 1 ? model.names : nullptr;
  const bool named = names && namesIsValid(*names) && states.id[i] >= 0 && states.id[i] < names->stateNameCount;
  const String name = named ? String(namesStateName(*names, static_cast<uint16_t>(states.id[i]))) : "<UNK>";
  printOut("\t%d %d %s (cat=%d) (score=%f) (ignore = %d)\n", states.begin[i] * frames.frameStep,
           states.end[i] * frames.frameStep, name.c_str(), states.id[i], states.score[i] / 32.0, ignore ? 1 : 0);
}

// The category of each frame by the spotted segments, -1 outside them and in the categories that verification
// ignores.
Vector<int32_t> frameLabels(adaptObject* adapt, const ModelTrig& model, const ScoreFrames& frames,
                            const AdaptSeg& states, std::span<const int32_t> ignored) {
  const bool tracing = Adapt_tracing(adapt);
  const size_t frameCount = frames.frames.size();
  Vector<int32_t> labels(frameCount, -1);
  for (uint32_t i = 0; i < states.count; ++i) {
    const bool ignore = std::ranges::find(ignored, states.id[i]) != ignored.end();
    const int32_t label = ignore ? -1 : states.id[i];
    // Segments that reach past the frames keep to them.
    const size_t begin = std::min<size_t>(states.begin[i], frameCount);
    const size_t end = std::min<size_t>(std::max(states.end[i], states.begin[i]), frameCount);
    if (tracing) traceSegment(model, frames, states, i, ignore);
    for (size_t frame = begin; frame < end; ++frame) labels[frame] = label;
  }
  return labels;
}

AdaptRC score(adaptObject* adapt, const ModelTrig& model, const ScoreFrames& frames, const AdaptSeg* given,
              int32_t userIndex, const ScoreResult& result) {
  RecordPtr<AdaptSeg> states;
  int32_t spotScore = 0;
  int32_t secondScore = 0;
  if (given) {
    states = adaptSegClone(given);
  } else if (const AdaptRC code = spot(adapt, model, frames, result, userIndex, states, spotScore, secondScore)) {
    return code;
  }
  if (!states) return Adapt_fail(adapt, kAdaptMissing, "Error: labels in spotted word are NULL");
  const Vector<int32_t> ignored =
      model.searchCount == 1 && model.searches ? categoriesWithoutSv(adapt, model.searches[0]) : Vector<int32_t>{};
  if (Adapt_tracing(adapt)) {
    printOut("SCORES: %f and %f\n", secondScore / 32.0, spotScore / 32.0);
    printOut("MODEL: (%u, %zu)\n", states->count, ignored.size());
  }
  const Vector<int32_t> labels = frameLabels(adapt, model, frames, *states, ignored);
  if (model.nnsvCount != 0) {
    if (userIndex < 0 || userIndex >= model.nnsvCount || !model.nnsv || model.nnsv[userIndex].nLayers == 0) {
      return Adapt_fail(adapt, kAdaptInvalidEnrollmentId, "the user has no speaker-verification net");
    }
    return Adapt_fail(adapt, kAdaptUnsupported, "scoring with speaker-verification nets is not supported");
  }
  int16_t sv = 0;
  if (const AdaptRC code = svScoreOf(adapt, model.acousticModels[model.acousticModelCount - 1], frames, labels, sv)) {
    return code;
  }
  if (result.svScore) *result.svScore = static_cast<float>(sv / 1024.0);
  return kAdaptOk;
}

}  // namespace

AdaptRC Adapt_modelGet(adaptObject* adapt, const char* taskName, const char* userName, Owned<ModelHolder>& out) {
  out.reset();
  int32_t taskIndex = -1;
  int32_t userIndex = -1;
  if (const AdaptRC code = findTaskAndUser(adapt, taskName, userName, taskIndex, userIndex)) return code;
  Owned<ModelHolder> holder = makeOwned<ModelHolder>();
  holder->type = kAdaptTriggerTask;
  const AdaptRC code = adaptTrig_modelGet(adapt, taskIndex, userIndex, holder->model);
  out = std::move(holder);
  return code;
}

AdaptRC Adapt_modelCombine(adaptObject* adapt, std::span<const char* const> taskNames,
                           std::span<const char* const> userNames, Owned<ModelHolder>& out) {
  out.reset();
  if (!adapt) return kAdaptMissing;
  if (userNames.size() < taskNames.size()) return Adapt_fail(adapt, kAdaptMissing, "user name list is short");
  Owned<ModelHolder> result = makeOwned<ModelHolder>();
  for (size_t i = 0; i < taskNames.size(); ++i) {
    AdaptRC code = kAdaptOk;
    int32_t taskIndex = -1;
    const TriggerTask* task = findTriggerTask(adapt, taskNames[i], code, &taskIndex);
    if (code != kAdaptOk) return code;
    int32_t userIndex = -1;
    code = userSlot(adapt, *task, userNames[i], userIndex, true);
    if (code != kAdaptOk) return code;
    if (Adapt_tracing(adapt)) {
      printOut("PROCESSING TASK '%s' (idx %zu) and USER '%s' (idx %d)\n", taskNames[i], i,
               userNames[i] ? userNames[i] : "", userIndex);
    }
    const bool remap = !(task->recog && task->recog->recogType == kRecogShared);
    if (userIndex >= 0) {
      code = combineInto(adapt, *result, taskIndex, userIndex, remap);
      if (code != kAdaptOk) return code;
      continue;
    }
    if (task->users->numValidUser == 0) {
      RecordPtr<ModelTrig> own;
      code = adaptTrig_modelGet(adapt, taskIndex, -1, own);
      if (code != kAdaptOk) return code;
      if (!result->model && own->searchCount == 0) {
        result->type = kAdaptTriggerTask;
        result->model = std::move(own);
      } else {
        code = combineModel(adapt, *result, std::move(own), remap);
        if (code != kAdaptOk) return code;
      }
    }
    for (uint32_t slot = 0; slot < task->users->slotCount; ++slot) {
      const TriggerUser& user = task->users->slots[slot];
      if (user.used <= 0 || user.background != 0) continue;
      code = combineInto(adapt, *result, taskIndex, static_cast<int32_t>(slot), remap);
      if (code != kAdaptOk) return code;
    }
  }
  out = std::move(result);
  return kAdaptOk;
}

AdaptRC Adapt_modelDestroy(Owned<ModelHolder> holder) {
  if (!holder) return kAdaptOk;
  // A holder of another type is freed all the same: nothing else could free it.
  const AdaptRC code = modelTrigFree(nullptr, holder->model.get());
  if (holder->type != kAdaptTriggerTask && holder->model) {
    printOut("Error: unknown task type\n");
    return kAdaptUnknownTaskType;
  }
  return code;
}

AdaptRC Adapt_modelAdapt(adaptObject* adapt, const char* taskName, const char* userName, int32_t, float) {
  int32_t taskIndex = -1;
  int32_t userIndex = -1;
  if (const AdaptRC code = findTaskAndUser(adapt, taskName, userName, taskIndex, userIndex)) return code;
  return Adapt_fail(adapt, kAdaptUnsupported, "acousticModelAdapt: adapting nets to users is not supported");
}

AdaptRC Adapt_modelUnadapt(adaptObject* adapt, const char* taskName, const char* userName) {
  int32_t taskIndex = -1;
  int32_t userIndex = -1;
  if (const AdaptRC code = findTaskAndUser(adapt, taskName, userName, taskIndex, userIndex)) return code;
  return acousticModelUnadapt(adapt, taskIndex, userIndex);
}

AdaptRC Adapt_modelScore(adaptObject* adapt, const ModelTrig* model, const ScoreFrames& frames, const AdaptSeg* given,
                         int32_t userIndex, const ScoreResult& result) {
  if (!adapt) return kAdaptMissing;
  const Scores scores{result};
  if (result.bestUser) result.bestUser->clear();
  scores.reset();
  if (!model || model->acousticModelCount == 0 || !model->acousticModels) {
    return Adapt_fail(adapt, kAdaptMissing, "Error: model is NULL");
  }
  if (!result.bestUser && !result.spotScore && !result.svScore) {
    return Adapt_fail(adapt, kAdaptMissing, "Error: all of the output variables are NULL");
  }
  const AdaptRC code = score(adapt, *model, frames, given, userIndex, result);
  if (code != kAdaptOk) scores.reset();
  return code;
}

AdaptRC doPhrasespot(adaptObject* adapt, searchfV& search, SpotFrameBuffers& buffers, const AcousticModel& model,
                     const ScoreFrames& frames, PhraseSpot& out) {
  out = {};
  Owned<DnnNet> net = netOf(model);
  if (!net) return Adapt_fail(adapt, kAdaptInternal, "the acoustic model has no net to run");
  if (const AdaptRC code = checkFrames(adapt, *net, frames)) return code;
  const uint32_t outputs = dnnGetNumOutputs(*net);
  if (buffers.scoreCount < outputs) return Adapt_fail(adapt, kAdaptInternal, "the net does not fit the search");
  const size_t extras = std::min<size_t>(kSpecialOutputCount, buffers.scoreCount - outputs);
  searchReset(search);
  const auto take = [&](bool flush) {
    const SpotHit hit = searchGetResult(search, {.flush = flush});
    if (!hit) return;
    ++out.count;
    if (out.words && hit.words->totalScore <= out.totalScore) return;
    out.words = segmentationOf(hit.words);
    out.phones = segmentationOf(hit.phones);
    out.states = segmentationOf(hit.states);
    out.totalScore = hit.words->totalScore;
    out.durScore = hit.words->durScore;
  };
  for (size_t frame = 0; frame < frames.frames.size(); ++frame) {
    // The first frame comes before the search has asked for anything.
    const std::span mask(buffers.scoreMask(), frame == 0 ? 0 : buffers.scoreCount);
    // The search's scores, and so its mask, cover the net's outputs (checked above).
    static_cast<void>(
        dnnThink(*net, {DnnVectorType::Fixed, frames.frames[frame]}, {DnnVectorType::Fixed, buffers.scores()}, mask));
    std::fill_n(buffers.scores() + outputs, extras, int16_t{0});
    searchProcessFrame(search);
    take(false);
  }
  take(true);
  return kAdaptOk;
}

}  // namespace vrn
