// Output models of trigger tasks, run through the program as phrase-spotting task models.
#include "task/trigger/adapt_models.h"

#include <gmock/gmock.h>

#include "core/container/object.h"
#include "nn/engine/layer_type.h"
#include "session/builtin_elements.h"
#include "support/bytes.h"
#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "support/paths.h"
#include "support/search_models.h"
#include "task/data/feature_object.h"
#include "task/tone_task.h"
#include "task/trigger/user_list.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr const char* kAudio = "...no...goon...";

struct Spotted {
  std::string out;
  int exitCode = 0;
};

// What the program prints of the audio, run over a tone spotter with the given parts.
Spotted spotWith(RcPtr<CntrObj> filterBank, RcPtr<CntrObj> net, RcPtr<CntrObj> names, RcPtr<CntrObj> search) {
  dataFlowRegisterAll();
  const TempDir dir;
  writeFile(dir / "tones.task",
            toneSpotter(std::move(filterBank), std::move(net), std::move(names), std::move(search)).bytes());
  writeFile(dir / "audio.raw", bytesOf(speakTones(kAudio)));
  const CommandResult run =
      runCommand(buildPath("bin/orrivox") + " -t " + dir / "tones.task -v - < " + dir / "audio.raw");
  EXPECT_EQ(run.err, "");
  return {run.out, run.exitCode};
}

Spotted spotModel(const ModelTrig& model) {
  EXPECT_EQ(model.acousticModelCount, 1);
  EXPECT_EQ(model.featureObCCount, 1);
  return spotWith(makeObject(cloneRecord(model.featureObC[0].fbank[0])),
                  makeObject(cloneRecord(model.acousticModels[0].deepNets[0])), makeObject(cloneRecord(model.names[0])),
                  makeObject(cloneRecord(model.searches[0])));
}

// The lines of the results, without the header of operating points and vocabulary.
std::vector<std::string> hits(const std::string& out) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    if (line.find(") ") != std::string::npos) lines.push_back(line);
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return lines;
}

// A search of the tone phrases given, which charges short final states as a combined one does.
RecordPtr<searchfC> phraseSearch(const Names& names, bool goOn, bool no) {
  SearchBuilder builder(names);
  if (goOn)
    builder.addPhrase({{"go", {"g", "o"}}, {"on", {"o", "n"}}}, {.entryScore = -1600, .minDur = 6, .maxDur = 14});
  if (no) builder.addPhrase({{"no", {"n", "o"}}}, {.entryScore = -800, .minDur = 6, .maxDur = 14});
  builder.flags |= kSearchFinalMinDuration;
  return builder.build();
}

AdaptRC makeTask(adaptObject& adapt, ToneTaskParts& parts, const char* name) {
  const RecordPtr<TaskDataTrig11> data = parts.build();
  TaskDataHolder holder = holderOf(*data);
  return Adapt_taskCreate(&adapt, kAdaptTriggerTask, name, &holder);
}

TEST(AdaptModels, ATaskGivesItsOwnModelWhichSpotsThroughTheProgramAsTheOriginalDoes) {
  const AdaptPtr adapt = newAdapt();
  ToneTaskParts parts;
  ASSERT_EQ(makeTask(*adapt, parts, "tones"), kAdaptOk);
  Owned<ModelHolder> holder;
  ASSERT_EQ(Adapt_modelGet(adapt.get(), "tones", nullptr, holder), kAdaptOk) << adapt->errorText();
  const ModelTrig& model = *holder->model;
  EXPECT_EQ(textOf(model.type, model.typeLength), "trigger");
  EXPECT_EQ(textOf(model.taskName, model.taskNameLength), "tones");
  EXPECT_EQ(model.modelCount, 1u);
  EXPECT_THAT(std::span(model.searchParams, model.searchParamCount), ElementsAre(-178, -96, 32000, 20, 20, 3, 4096));

  dataFlowRegisterAll();
  const Spotted original = spotWith(makeObject(toneFilterBank()), makeObject(toneNet()), makeObject(toneNames()),
                                    makeObject(toneSearch(*toneNames())));
  const Spotted fromModel = spotModel(model);
  EXPECT_EQ(fromModel.exitCode, 0);
  EXPECT_THAT(hits(original.out), ElementsAre(HasSubstr(") no"), HasSubstr(") go on")));
  EXPECT_EQ(fromModel.out, original.out);
  EXPECT_EQ(Adapt_modelDestroy(std::move(holder)), kAdaptOk);
}

TEST(AdaptModels, TwoTasksOfOnePhraseEachCombineIntoAModelThatSpotsBothWithTheirOwnScores) {
  const AdaptPtr adapt = newAdapt();
  ToneTaskParts goParts;
  goParts.search = phraseSearch(*goParts.names, true, false);
  goParts.searches[0] = goParts.search.get();
  ToneTaskParts noParts;
  noParts.search = phraseSearch(*noParts.names, false, true);
  noParts.searches[0] = noParts.search.get();
  ASSERT_EQ(makeTask(*adapt, goParts, "go"), kAdaptOk);
  ASSERT_EQ(makeTask(*adapt, noParts, "no"), kAdaptOk);

  std::vector<std::string> alone;
  for (const char* task : {"no", "go"}) {
    Owned<ModelHolder> holder;
    ASSERT_EQ(Adapt_modelGet(adapt.get(), task, nullptr, holder), kAdaptOk);
    const std::vector<std::string> lines = hits(spotModel(*holder->model).out);
    ASSERT_EQ(lines.size(), 1u) << task;
    alone.push_back(lines[0]);
    Adapt_modelDestroy(std::move(holder));
  }
  const char* const tasks[] = {"go", "no"};
  const char* const users[] = {nullptr, ""};
  Owned<ModelHolder> combined;
  ASSERT_EQ(Adapt_modelCombine(adapt.get(), tasks, users, combined), kAdaptOk) << adapt->errorText();
  EXPECT_EQ(combined->model->modelCount, 2u);
  EXPECT_EQ(textOf(combined->model->taskName, combined->model->taskNameLength), "go+no");
  EXPECT_THAT(hits(spotModel(*combined->model).out), ElementsAre(alone[0], alone[1]));
  Adapt_modelDestroy(std::move(combined));

  Owned<ModelHolder> none;
  ASSERT_EQ(Adapt_modelCombine(adapt.get(), {}, {}, none), kAdaptOk);
  EXPECT_EQ(none->type, kAdaptEmptySlot);
  EXPECT_EQ(none->model, nullptr);
}

// Gives the user the task's net and names, and a search of one phrase: what adaptation would leave.
void adaptByHand(TriggerUser& user, const ToneTaskParts& parts, bool goOn) {
  AcousticModel& model = allocateArray(user.acousticModels, user.acousticModelCount, 1)[0];
  setArray(model.deepNets, model.deepNetCount, std::span(parts.net.get(), 1));
  setArray(user.names, user.namesCount, std::span(parts.names.get(), 1));
  const RecordPtr<searchfC> search = phraseSearch(*parts.names, goOn, !goOn);
  setArray(user.searches, user.searchCount, std::span(search.get(), 1));
}

TEST(AdaptModels, TwoAdaptedUsersOfOneTaskCombineIntoAModelThatSpotsBothWithTheirOwnScores) {
  const AdaptPtr adapt = newAdapt();
  ToneTaskParts parts;
  ASSERT_EQ(makeTask(*adapt, parts, "tones"), kAdaptOk);
  TriggerTask& task = *triggerTaskAt(*adapt, 0);
  int32_t slot = -1;
  for (const char* name : {"ann", "bob", "background", "fresh"}) {
    ASSERT_EQ(triggerUserAdd(adapt.get(), &task, task.users.get(), name, kUserActive, name[0] == 'b' && name[1] == 'a',
                             &slot),
              kAdaptOk);
  }
  adaptByHand(task.users->slots[0], parts, false);
  adaptByHand(task.users->slots[1], parts, true);
  adaptByHand(task.users->slots[2], parts, true);  // Background data is left out of a combination.

  Owned<ModelHolder> holder;
  EXPECT_EQ(Adapt_modelGet(adapt.get(), "tones", "fresh", holder), kAdaptNotAdapted);
  EXPECT_NE(holder, nullptr);  // Handed out all the same.
  EXPECT_EQ(Adapt_modelGet(adapt.get(), "tones", "nobody", holder), kAdaptNotFound);
  std::vector<std::string> alone;
  for (const char* user : {"ann", "bob"}) {
    ASSERT_EQ(Adapt_modelGet(adapt.get(), "tones", user, holder), kAdaptOk);
    EXPECT_EQ(textOf(holder->model->userName, holder->model->userNameLength), user);
    const std::vector<std::string> lines = hits(spotModel(*holder->model).out);
    ASSERT_EQ(lines.size(), 1u) << user;
    alone.push_back(lines[0]);
  }
  // The user that was never adapted stops a combination of all users.
  const char* const tasks[] = {"tones"};
  const char* const all[] = {nullptr};
  Owned<ModelHolder> combined;
  EXPECT_EQ(Adapt_modelCombine(adapt.get(), tasks, all, combined), kAdaptNotAdapted);
  EXPECT_EQ(combined, nullptr);
  ASSERT_EQ(triggerUserRemove(adapt.get(), task.users.get(), "fresh"), kAdaptOk);
  ASSERT_EQ(Adapt_modelCombine(adapt.get(), tasks, all, combined), kAdaptOk) << adapt->errorText();
  EXPECT_EQ(combined->model->modelCount, 2u);
  EXPECT_EQ(textOf(combined->model->taskName, combined->model->taskNameLength), "tones:ann+tones:bob");
  // Ann's "no" comes first in the audio.
  EXPECT_THAT(hits(spotModel(*combined->model).out), ElementsAre(alone[0], alone[1]));

  // An empty name names no user, so it neither takes the task's model nor drops everyone's adaptation.
  EXPECT_EQ(Adapt_modelGet(adapt.get(), "tones", "", holder), kAdaptNotFound);
  EXPECT_EQ(Adapt_modelUnadapt(adapt.get(), "tones", ""), kAdaptNotFound);
  EXPECT_EQ(task.users->slots[1].acousticModelCount, 1);
  EXPECT_EQ(Adapt_modelUnadapt(adapt.get(), "tones", "ann"), kAdaptOk);
  EXPECT_EQ(task.users->slots[0].acousticModelCount, 0);
  EXPECT_EQ(Adapt_modelAdapt(adapt.get(), "tones", nullptr, -1, 1.0F), kAdaptUnsupported);
}

// The net's input vectors of a recording: three frames of the filter bank, with zeros beyond the ends.
std::vector<std::vector<int16_t>> netFrames(const ToneTaskParts& parts, std::string_view phones) {
  const RecordPtr<FeatureObC5> object = createFeatureObC(nullptr, {.fbank = parts.filterBank.get()});
  FeatureFrames bands;
  EXPECT_EQ(adaptSpeech_getFeatsC(nullptr, *object, speakTones(phones), bands), kAdaptOk);
  std::vector<std::vector<int16_t>> frames(bands.frameCount, std::vector<int16_t>(3 * size_t{bands.dimension}));
  for (size_t t = 0; t < bands.frameCount; ++t) {
    for (size_t k = 0; k < 3; ++k) {
      const ptrdiff_t source = static_cast<ptrdiff_t>(t + k) - 1;
      if (source < 0 || static_cast<size_t>(source) >= bands.frameCount) continue;
      std::copy_n(bands.values.begin() + source * bands.dimension, bands.dimension,
                  frames[t].begin() + static_cast<ptrdiff_t>(k * bands.dimension));
    }
  }
  return frames;
}

TEST(AdaptModels, ScoringFindsTheBestWordAndItsProbabilityAndRefusesWhatDoesNotFit) {
  CountingHeap heap;
  const AdaptPtr adapt = newAdapt();
  ToneTaskParts parts;
  ASSERT_EQ(makeTask(*adapt, parts, "tones"), kAdaptOk);
  Owned<ModelHolder> holder;
  ASSERT_EQ(Adapt_modelGet(adapt.get(), "tones", nullptr, holder), kAdaptOk);
  ModelTrig& model = *holder->model;

  const std::vector<std::vector<int16_t>> vectors = netFrames(parts, "...no...");
  std::vector<const int16_t*> frames;
  for (const auto& vector : vectors) frames.push_back(vector.data());
  const ScoreFrames input{frames, static_cast<uint16_t>(vectors[0].size())};
  String best;
  float spot = 0;
  float sv = 0;
  int32_t count = 0;
  const ScoreResult result{&best, &spot, &sv, &count};
  ASSERT_EQ(Adapt_modelScore(adapt.get(), &model, input, nullptr, -1, result), kAdaptOk) << adapt->errorText();
  EXPECT_EQ(best, "no");
  EXPECT_EQ(count, 1);
  EXPECT_GT(spot, 0.0F);
  EXPECT_GT(sv, 0.5F);
  EXPECT_LE(sv, 1.0F);

  // A given segmentation, partly beyond the frames, scores its labels alone.
  const RecordPtr<AdaptSeg> given = newRecord<AdaptSeg>();
  given->count = 2;
  EXPECT_TRUE(allocateArrays(*given).ok());
  given->begin[0] = 30;
  given->end[0] = 40;
  given->id[0] = 3;  // "n" is the fourth output, after the silence.
  given->begin[1] = 40;
  given->end[1] = 9000;
  given->id[1] = 2;
  float given_sv = 0;
  {
    ConsoleCapture console;
    adapt->verbosity = 3;
    ASSERT_EQ(Adapt_modelScore(adapt.get(), &model, input, given.get(), 0, {.svScore = &given_sv}), kAdaptOk);
    adapt->verbosity = 0;
    EXPECT_THAT(console.out, HasSubstr("\t30 40 n (cat=3) (score=0.000000) (ignore = 0)\n"));
  }
  EXPECT_GT(given_sv, 0.0F);

  {
    // A net whose outputs are not log probabilities gives a score beyond 16 bits, which saturates.
    RecordPtr<ModelTrig> loud = cloneRecord(model);
    DnnC& net = loud->acousticModels[0].deepNets[0];
    net.layerTypes[net.nLayers - 1] = DnnLayerType::of(DnnActivation::Linear).bits;
    for (uint16_t i = 0; i < net.nScales; ++i) net.scales[i] = 65535;
    for (uint32_t i = 0; i < net.nWeights; ++i) net.weights[i] = 127;
    float loud_sv = 0;
    EXPECT_EQ(Adapt_modelScore(adapt.get(), loud.get(), input, given.get(), 0, {.svScore = &loud_sv}), kAdaptOk);
    EXPECT_EQ(loud_sv, 32767 / 1024.0F);
  }
  given->id[1] = 4 + 3;  // Beyond the net and the three extra outputs.
  EXPECT_EQ(Adapt_modelScore(adapt.get(), &model, input, given.get(), 0, {.svScore = &given_sv}), kAdaptInternal);
  EXPECT_EQ(given_sv, -1000.0F);
  given->id[1] = 4 + 1;  // An extra output is passed over.
  EXPECT_EQ(Adapt_modelScore(adapt.get(), &model, input, given.get(), 0, {.svScore = &given_sv}), kAdaptOk);

  // Frames that do not fit the net are refused, with a given segmentation too.
  const ScoreFrames narrow{frames, static_cast<uint16_t>(vectors[0].size() - 1)};
  EXPECT_EQ(Adapt_modelScore(adapt.get(), &model, narrow, given.get(), 0, {.svScore = &given_sv}), kAdaptInternal);
  EXPECT_EQ(given_sv, -1000.0F);
  std::vector<const int16_t*> holed = frames;
  holed[35] = nullptr;
  const ScoreFrames withHole{holed, input.dimension};
  EXPECT_EQ(Adapt_modelScore(adapt.get(), &model, withHole, given.get(), 0, {.svScore = &given_sv}), kAdaptMissing);
  EXPECT_EQ(Adapt_modelScore(adapt.get(), &model, narrow, nullptr, -1, result), kAdaptInternal);
  EXPECT_EQ(spot, -1000.0F);
  EXPECT_EQ(best, "");
  model.searchParamCount = 4;
  EXPECT_EQ(Adapt_modelScore(adapt.get(), &model, input, nullptr, -1, result), kAdaptInternal);
  model.searchParamCount = 7;
  EXPECT_EQ(Adapt_modelScore(adapt.get(), &model, input, nullptr, -1, {}), kAdaptMissing);
  EXPECT_EQ(Adapt_modelScore(adapt.get(), nullptr, input, nullptr, -1, result), kAdaptMissing);

  // Speaker verification by a net of the user's is not scored here; a user without one is refused first.
  allocateArray(model.nnsv, model.nnsvCount, 1);
  EXPECT_EQ(Adapt_modelScore(adapt.get(), &model, input, nullptr, -1, result), kAdaptInvalidEnrollmentId);
  EXPECT_EQ(spot, -1000.0F);
  EXPECT_EQ(Adapt_modelDestroy(std::move(holder)), kAdaptOk);
}

}  // namespace
}  // namespace vrn::test

namespace vrn::test {
namespace {

// The task's own model, with a speaker-verification net or not.
RecordPtr<ModelTrig> ownModel(adaptObject& adapt, const DnnC* svNet = nullptr) {
  RecordPtr<ModelTrig> model;
  EXPECT_EQ(adaptTrig_modelGet(&adapt, 0, -1, model), kAdaptOk);
  if (svNet) setArray(model->nnsv, model->nnsvCount, std::span(svNet, 1));
  return model;
}

TEST(ModelCombination, NetsOfSpeakersKeepTheirModelsPlacesAndDifferentFrontEndsOrNetKindsAreRefused) {
  CountingHeap heap;
  ConsoleCapture console;
  const AdaptPtr adapt = newAdapt();
  ToneTaskParts parts;
  {
    const RecordPtr<TaskDataTrig11> data = parts.build();
    TaskDataHolder holder = holderOf(*data);
    ASSERT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "tones", &holder), kAdaptOk);
  }
  RecordPtr<ModelTrig> combined = newRecord<ModelTrig>();
  ASSERT_EQ(modelCombine(adapt.get(), *combined, *ownModel(*adapt), true), kAdaptOk) << adapt->errorText();
  EXPECT_EQ(combined->nnsvCount, 0);
  EXPECT_NE(combined->searches[0].flags & kSearchFinalMinDuration, 0);
  ASSERT_EQ(modelCombine(adapt.get(), *combined, *ownModel(*adapt, parts.net.get()), true), kAdaptOk);
  ASSERT_EQ(modelCombine(adapt.get(), *combined, *ownModel(*adapt), true), kAdaptOk);
  EXPECT_EQ(combined->modelCount, 3u);
  ASSERT_EQ(combined->nnsvCount, 3);
  EXPECT_EQ(combined->nnsv[0].nLayers, 0);
  EXPECT_EQ(combined->nnsv[1].nWeights, parts.net->nWeights);
  EXPECT_EQ(combined->nnsv[2].nLayers, 0);
  EXPECT_EQ(textOf(combined->taskName, combined->taskNameLength), "tones+tones+tones");

  RecordPtr<ModelTrig> other = ownModel(*adapt);
  other->featureObC[0].sampleRate ^= 1;
  EXPECT_EQ(modelCombine(adapt.get(), *combined, *other, true), kAdaptWrongParameterSet);
  EXPECT_EQ(adapt->errorText(), "modelCombine(): feature types not the same");

  RecordPtr<ModelTrig> shallow = ownModel(*adapt);
  AcousticModel& nets = shallow->acousticModels[0];
  resizeArray(nets.deepNets, nets.deepNetCount, 0);
  allocateArray(nets.nets, nets.netCount, 1);
  EXPECT_EQ(modelCombine(adapt.get(), *combined, *shallow, true), kAdaptInternal);
  EXPECT_EQ(adapt->errorText(), "Invalid combination of shallow and deep nets");
  EXPECT_EQ(modelTrigFree(adapt.get(), combined.get()), kAdaptOk);
  EXPECT_EQ(combined->acousticModelCount, 0);
}

TEST(ModelCombination, AUsersSecondAcousticModelWithoutNetsTakesTheFirstOnesAndHoldersOfOtherTypesAreFreed) {
  CountingHeap heap;
  ConsoleCapture console;
  const AdaptPtr adapt = newAdapt();
  ToneTaskParts parts;
  {
    const RecordPtr<TaskDataTrig11> data = parts.build();
    TaskDataHolder holder = holderOf(*data);
    ASSERT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "tones", &holder), kAdaptOk);
  }
  TriggerTask& task = *triggerTaskAt(*adapt, 0);
  int32_t slot = -1;
  ASSERT_EQ(triggerUserAdd(adapt.get(), &task, task.users.get(), "ann", kUserActive, 0, &slot), kAdaptOk);
  TriggerUser& user = task.users->slots[0];
  const std::span models = allocateArray(user.acousticModels, user.acousticModelCount, 2);
  setArray(models[0].deepNets, models[0].deepNetCount, std::span(parts.net.get(), 1));
  setArray(user.names, user.namesCount, std::span(parts.names.get(), 1));
  RecordPtr<ModelTrig> model;
  ASSERT_EQ(adaptTrig_modelGet(adapt.get(), 0, 0, model), kAdaptOk) << adapt->errorText();
  ASSERT_EQ(model->acousticModelCount, 2);
  EXPECT_EQ(model->acousticModels[1].deepNets[0].nWeights, parts.net->nWeights);
  EXPECT_EQ(model->searchCount, 0);  // The user has no search of its own.
  EXPECT_EQ(adaptTrig_modelGet(adapt.get(), 0, 1, model), kAdaptInvalidEnrollmentId);
  EXPECT_EQ(adaptTrig_modelGet(adapt.get(), 0, -2, model), kAdaptBadUserIndex);

  Owned<ModelHolder> holder;
  ASSERT_EQ(Adapt_modelGet(adapt.get(), "tones", nullptr, holder), kAdaptOk);
  holder->type = 2;
  EXPECT_EQ(Adapt_modelDestroy(std::move(holder)), kAdaptUnknownTaskType);
  EXPECT_EQ(console.out, "Error: unknown task type\n");
}

}  // namespace
}  // namespace vrn::test
