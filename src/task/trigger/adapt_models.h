// The model operations of the adapt object: taking a task's output model, combining the models of several tasks and
// users, and scoring feature frames against a model with a fast phrase-spot search.
#pragma once

#include "task/trigger/output_model.h"

namespace vrn {

// What the model operations hand out; the caller frees it with Adapt_modelDestroy.
struct ModelHolder {
  int32_t type = kAdaptEmptySlot;  // kAdaptTriggerTask once it has a model.
  RecordPtr<ModelTrig> model;
};

// The model of the task for the named user, or for the task itself without a name. The holder is handed out even
// when taking the model fails.
AdaptRC Adapt_modelGet(adaptObject* adapt, const char* taskName, const char* userName, Owned<ModelHolder>& out);

// One model of every listed task and user; a null or empty user name means all of the task's users, or the task
// itself when it has none. Count 0 gives an empty holder. Nothing is handed out on failure.
AdaptRC Adapt_modelCombine(adaptObject* adapt, std::span<const char* const> taskNames,
                           std::span<const char* const> userNames, Owned<ModelHolder>& out);

// Frees the holder and its model; kAdaptUnknownTaskType for a holder of another type with a model. Null is 0.
AdaptRC Adapt_modelDestroy(Owned<ModelHolder> holder);

// Adapting a task's nets to its users is not supported here: kAdaptUnsupported once the task and user are found.
AdaptRC Adapt_modelAdapt(adaptObject* adapt, const char* taskName, const char* userName, int32_t selector,
                         float weight);
// Drops the model parts of the named user, or of all users.
AdaptRC Adapt_modelUnadapt(adaptObject* adapt, const char* taskName, const char* userName);

// The frames of a recording, one net input vector of `dimension` values each.
struct ScoreFrames {
  std::span<const int16_t* const> frames;
  uint16_t dimension = 0;
  uint16_t frameStep = 1;  // What a frame index is multiplied by in traces.
};

struct ScoreResult {
  String* bestUser = nullptr;      // The first word of the best hit, for a search without a given segmentation.
  float* spotScore = nullptr;      // Natural logarithm.
  float* svScore = nullptr;        // The mean probability that the last acoustic model gives the phones of the word.
  int32_t* searchCount = nullptr;  // How many hits the search made.
};

// Scores the frames against the model: a fast search finds the best word, or `given` names the segments and
// `userIndex` the user. Both scores read -1000 after a failure.
AdaptRC Adapt_modelScore(adaptObject* adapt, const ModelTrig* model, const ScoreFrames& frames, const AdaptSeg* given,
                         int32_t userIndex, const ScoreResult& result);

// What the phrase spotter gives: the best hit's segmentations of words, phones and acoustic outputs, its total and
// duration scores (Q5), and the number of hits.
struct PhraseSpot {
  RecordPtr<AdaptSeg> words;
  RecordPtr<AdaptSeg> phones;
  RecordPtr<AdaptSeg> states;
  int32_t totalScore = 0;
  int32_t durScore = 0;
  int32_t count = 0;
};

// Runs the search over the frames from its start, scoring each with the acoustic model under the search's mask and
// 0 for the three extra outputs, and flushes it at the end. kAdaptInternal when the frames do not fit the net or the
// search.
AdaptRC doPhrasespot(adaptObject* adapt, searchfV& search, SpotFrameBuffers& buffers, const AcousticModel& model,
                     const ScoreFrames& frames, PhraseSpot& out);

}  // namespace vrn
