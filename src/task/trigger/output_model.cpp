/*
 * Builds the trigger model record of one task or of one of its users, and merges such records one
 * after another into a single model. adaptTrig_modelGet picks the source, fills a fresh record
 * from it, then adds the feature object, search parameters and task name. modelCombine works on an
 * accumulating record: the first call sets up blank slots, later calls check compatibility, and
 * both then share one path that prunes the added search, joins the nets and finally merges names
 * and searches. Failures travel back as codes, and a step runs only if the one before it
 * succeeded.
 */
#include "task/trigger/output_model.h"

#include "core/base/console.h"
#include "core/container/codec.h"
#include "nn/combine/cnn_merge.h"
#include "nn/combine/cnn_outputs.h"
#include "nn/combine/dnn_concat.h"
#include "nn/combine/dnn_outputs.h"
#include "nn/combine/names_prune.h"
#include "nn/combine/names_rename.h"
#include "nn/combine/search_combine.h"
#include "nn/convert/dnn_convert.h"
#include "speech/names.h"
#include "speech/search_model.h"
#include "task/data/absent_objects.h"
#include "task/data/record_copies.h"
#include "task/trigger/shared_objects.h"

namespace vrn {
namespace {

// Callers such as joinShallow pass a record whose owner goes away when they return, so the array
// has to end up with a copy of its own.
template <typename Record>
void setOne(Record*& array, uint16_t& count, const Record& record) {
  setArray(array, count, std::span(&record, 1));
}

// One acoustic-model record of the output: the net of the source, or its deep net.
AdaptRC copyNets(adaptObject* adapt, const AcousticModel& source, AcousticModel& copy) {
  // The shallow net comes first: a source that has both kinds yields only this one. A count other
  // than 1 does not qualify, so two shallow nets and no deep one end in the failure below.
  if (source.netCount == 1 && source.nets) {
    setOne(copy.nets, copy.netCount, source.nets[0]);
    return kAdaptOk;
  }
  if (source.deepNetCount == 1 && source.deepNets) {
    setOne(copy.deepNets, copy.deepNetCount, source.deepNets[0]);
    return kAdaptOk;
  }
  return Adapt_fail(adapt, kAdaptMissing, "neural networks not specified or not valid");
}

// Fills the model from the task's own recognizer, which must supply an acoustic model, names and a
// search. A failure leaves the model partly filled; adaptTrig_modelGet then frees it.
AdaptRC taskModel(adaptObject* adapt, const TriggerTask& task, ModelTrig& model) {
  if (!task.recog) return Adapt_fail(adapt, kAdaptMissing, "recog pointer is NULL");
  const Recog& recog = *task.recog;
  model.modelCount = 1;
  if (!recog.acousticModel) return Adapt_fail(adapt, kAdaptMissing, "neural networks not specified or not valid");
  allocateArray(model.acousticModels, model.acousticModelCount, 1);
  if (const AdaptRC code = copyNets(adapt, *recog.acousticModel, model.acousticModels[0])) return code;
  if (!recog.names) return Adapt_fail(adapt, kAdaptBadCount, "number of names objects is not 1");
  setOne(model.names, model.namesCount, *recog.names);
  if (!recog.searchData) return Adapt_fail(adapt, kAdaptBadCount, "number of searchfC objects is not 1");
  setOne(model.searches, model.searchCount, *recog.searchData);
  return kAdaptOk;
}

// The nets of each of the user's acoustic models; a second one without nets of its own takes the first one's.
AdaptRC copyUserNets(adaptObject* adapt, std::span<const AcousticModel> models, ModelTrig& model) {
  // An empty list is accepted here: the loop does not run and the model has no acoustic models, as
  // for a user who has only a verification net.
  const std::span copies = allocateArray(model.acousticModels, model.acousticModelCount, models.size());
  for (size_t i = 0; i < models.size(); ++i) {
    const AcousticModel& source = models[i];
    const bool hasNets = (source.netCount == 1 && source.nets) || (source.deepNetCount == 1 && source.deepNets);
    // Only index 1 may borrow. A first model without nets, or a third one, goes on to copyNets and
    // fails there.
    if (i == 1 && !hasNets) {
      // The first copy was made whole, so copying it again cannot fail.
      static_cast<void>(copyInto(containerType<AcousticModel>(), &copies[1], &copies[0]));
      continue;
    }
    if (const AdaptRC code = copyNets(adapt, source, copies[i])) return code;
  }
  return kAdaptOk;
}

// The user's discriminative net, which is kept in floating point, in the byte form of the model's nets.
AdaptRC setDiscriminativeNet(adaptObject* adapt, const DiscrObC& discr, ModelTrig& model) {
  // Three steps: load the floating-point record, convert it to NNAM_S08, then take the record form
  // of the converted net. That record is reached through a raw pointer, so it is copied into the
  // model while `converted` still owns the net.
  if (discr.netCount != 1 || !discr.nets) {
    return Adapt_fail(adapt, kAdaptInternal, "Error: expecting discrNet count to be 1");
  }
  const Owned<DnnNet> net = dnnInitF(discr.nets[0]);
  if (!net) return Adapt_fail(adapt, kAdaptInternal, "Error initializaing discrNet");
  const Owned<DnnNet> converted = dnnConvert(*net, NNAM_S08);
  if (!converted) return Adapt_fail(adapt, kAdaptInternal, "Error converting discrNet");
  const DnnC* charModel = dnnGetC<DnnC>(*converted);
  if (!charModel) return Adapt_fail(adapt, kAdaptInternal, "Error converting discrNet fdnnC to cdnnC object");
  setOne(model.discr, model.discrCount, *charModel);
  return kAdaptOk;
}

AdaptRC userModel(adaptObject* adapt, const TriggerTask& task, int32_t userIndex, ModelTrig& model) {
  if (!task.users) return Adapt_fail(adapt, kAdaptBadCount, "userList is NULL or numUserList is not 1");
  const TriggerUserList& list = *task.users;
  // The cast turns a negative index into a huge one, so a single comparison covers both ends. With
  // two slots, only 0 and 1 pass.
  if (static_cast<uint32_t>(userIndex) >= list.slotCount || !list.slots) {
    return Adapt_fail(adapt, kAdaptInvalidEnrollmentId, "specified user index is out of range");
  }
  const TriggerUser& user = list.slots[userIndex];
  const auto models = arrayOf(user.acousticModels, user.acousticModelCount);
  // Either acoustic models or a verification net is enough to count as adapted; the user fails
  // only when both are absent.
  if (models.empty() && (user.nnsvCount == 0 || !user.nnsv)) {
    return Adapt_fail(adapt, kAdaptNotAdapted, "specified user has not yet been adapted");
  }
  model.modelCount = 1;
  if (const AdaptRC code = copyUserNets(adapt, models, model)) return code;
  if (user.nnsvCount == 1 && user.nnsv) setOne(model.nnsv, model.nnsvCount, user.nnsv[0]);
  if (user.discrCount == 1 && user.discr) {
    if (const AdaptRC code = setDiscriminativeNet(adapt, user.discr[0], model)) return code;
  }
  if (user.namesCount != 1 || !user.names) return Adapt_fail(adapt, kAdaptBadCount, "number of names objects is not 1");
  setOne(model.names, model.namesCount, user.names[0]);
  // Unlike a task's model, a user's may come without a search. A count of 1 with no array behind
  // it is still refused.
  if (user.searchCount > 1 || (user.searchCount == 1 && !user.searches)) {
    return Adapt_fail(adapt, kAdaptBadCount, "number of searchfC objects is not 0 or 1");
  }
  if (user.searchCount == 1) setOne(model.searches, model.searchCount, user.searches[0]);
  if (user.nameLength != 0 && user.name)
    setArray(model.userName, model.userNameLength, arrayOf(user.name, user.nameLength));
  return kAdaptOk;
}

// Runs after taskModel or userModel and adds what both kinds share. The feature object is
// mandatory, because modelCombine refuses a model without one; search parameters and task name are
// left out when empty.
AdaptRC finishModel(adaptObject* adapt, const TriggerTask& task, ModelTrig& model) {
  const FeatureObC5* objectC = task.recog ? sharedFeatureObC(*adapt, task.recog->featureObCIndex) : nullptr;
  if (!objectC) return Adapt_fail(adapt, kAdaptInternal, "internal error in shared featureObC");
  setOne(model.featureObC, model.featureObCCount, *objectC);
  if (task.params->searchParamCount != 0) {
    setArray(model.searchParams, model.searchParamCount,
             arrayOf(task.params->searchParams, task.params->searchParamCount));
  }
  if (!task.name.empty()) setText(model.taskName, model.taskNameLength, task.name);
  return kAdaptOk;
}

// ---- Combination.

std::string_view textField(const char* text, uint16_t length) { return text ? textOf(text, length) : ""; }

// Reads the old name into a string of its own before setText replaces the field. Starting from an
// empty name, adding task "alpha" gives "alpha"; adding task "beta" of user "u1" then gives
// "alpha+beta:u1".
void appendName(ModelTrig& combined, const ModelTrig& added, adaptObject* adapt) {
  String name(textField(combined.taskName, combined.taskNameLength));
  if (!name.empty()) name += '+';
  name += textField(added.taskName, added.taskNameLength);
  const std::string_view user = textField(added.userName, added.userNameLength);
  if (!user.empty()) {
    name += ':';
    name += user;
  }
  setText(combined.taskName, combined.taskNameLength, name);
  if (Adapt_tracing(adapt)) printOut("combined model name: '%s'\n", name.c_str());
}

// Appends to a per-model list of nets: the added model's, or an all-zero record in its place.
void appendPerModel(DnnC*& array, uint16_t& count, uint32_t models, const DnnC* net) {
  // As long as no model has brought such a net, the list stays empty instead of filling with blank
  // records.
  if (!array && !net) {
    resizeArray(array, count, 0);
    return;
  }
  // Catches up for the earlier models, so that a net's position equals its model's position. If
  // the third model is the first with a net, the list grows to 2 blank records here and the net
  // goes into index 2 below. `models` must therefore already count the model being added.
  if (!array) resizeArray(array, count, models - 1);
  const std::span list = resizeArray(array, count, size_t{count} + 1);
  // A net that cannot be copied leaves its copy all zeros, which the net's checks refuse.
  if (net) static_cast<void>(copyInto(containerType<DnnC>(), &list.back(), net));
}

// Cuts the added net down to the outputs its pruned names still need, then joins it to the
// accumulated net. The first time there is no such net, and the pruned one is passed on alone.
AdaptRC joinShallow(adaptObject* adapt, AcousticModel& a, const AcousticModel& b, const Names& namesB,
                    const Names& pruned) {
  const RecordPtr<CnnC> prunedNet = cnnPrune(b.nets[0], namesB, pruned);
  if (!prunedNet) return Adapt_fail(adapt, kAdaptInternal, "Error pruning cnnc network");
  CnnJoinMode mode = CnnJoinMode::Second;
  const CnnC* existing = a.netCount == 1 && a.nets ? a.nets : nullptr;
  // Besides its verdict, cnnCompatible sets `mode`, which tells concatCnnC how to join the two;
  // the check therefore has to come before the join.
  if (existing && cnnCompatible(*existing, *prunedNet, &mode) == CnnCompatibility::Incompatible) {
    return Adapt_fail(adapt, kAdaptInternal, "Error : networks not compatible");
  }
  const RecordPtr<CnnC> joined = concatCnnC(existing, prunedNet.get(), existing ? mode : CnnJoinMode::Second);
  if (!joined) return Adapt_fail(adapt, kAdaptInternal, "internal error: concatCnnC failed");
  setOne(a.nets, a.netCount, *joined);
  return kAdaptOk;
}

AdaptRC joinDeep(adaptObject* adapt, AcousticModel& a, const AcousticModel& b, const Names& namesB,
                 const Names& pruned) {
  // The added model needs exactly one deep net, and the accumulated one either has one too or has
  // no net at all. Counts of 0 shallow and 0 deep pass, as on the first call; 1 shallow and 0 deep
  // is a mixture and fails.
  if (b.deepNetCount != 1 || (a.deepNetCount != 1 && a.netCount != 0) || a.deepNetCount > 1) {
    return Adapt_fail(adapt, kAdaptInternal, "Invalid combination of shallow and deep nets");
  }
  if (!b.deepNets) return Adapt_fail(adapt, kAdaptInternal, "internal error: numDeepNetC=1, but deepNetC=NULL");
  const Owned<DnnNet> netA = a.deepNets ? dnnInitC(a.deepNets[0]) : nullptr;
  const Owned<DnnNet> netB = dnnInitC(b.deepNets[0]);
  Owned<DnnNet> prunedB;
  if (!netB || dnnPrune(netB.get(), &namesB, &pruned, prunedB) != kDnnOk || !prunedB) {
    return Adapt_fail(adapt, kAdaptInternal, "error pruning deep net");
  }
  uint16_t shared = 0;
  // A null netA is normal on the first call, so it is an error only when there was a record to
  // load. The check also fills `shared`, which dnnConcat needs next.
  if ((a.deepNets && !netA) || dnnConcatCheck(netA.get(), prunedB.get(), shared) != kDnnOk) {
    return Adapt_fail(adapt, kAdaptInternal, "error : incompatible networks");
  }
  const Owned<DnnNet> joined = dnnConcat(netA.get(), prunedB.get(), shared);
  if (!joined) return Adapt_fail(adapt, kAdaptInternal, "error concatenating networks");
  const DnnC* model = dnnGetC<DnnC>(*joined);
  if (!model) return Adapt_fail(adapt, kAdaptInternal, "error in dnnGetC()");
  setOne(a.deepNets, a.deepNetCount, *model);
  return kAdaptOk;
}

// The merged search and names, kept apart from the accumulated model because they are built from
// its current ones. modelCombine stores them only once both are complete; the nets, by contrast,
// are replaced in place along the way.
struct Joined {
  RecordPtr<searchfC> search;
  RecordPtr<Names> names;
};

// The search of the model being added, with its names as they were and as pruned to what the search uses.
struct AddedSearch {
  // `names` and `search` are clones, so the caller's model stays unchanged when the search is
  // remapped or its flags are raised.
  RecordPtr<Names> names;
  RecordPtr<searchfC> search;
  RecordPtr<Names> pruned;
};

AdaptRC pruneAddedSearch(adaptObject* adapt, const ModelTrig& b, bool remap, AddedSearch& added) {
  added.names = namesClone(&b.names[0]);
  if (!added.names) return Adapt_fail(adapt, kAdaptInternal, "Error creating cloned names object");
  added.search = searchfCDup(b.searches[0]);
  if (!added.search) return Adapt_fail(adapt, kAdaptInternal, "Error creating cloned search");
  const Names* const nameList[] = {added.names.get()};
  const searchfC* const searchList[] = {added.search.get()};
  // namesPrune takes lists, so the single names object and the single search are each wrapped in
  // an array of one, and entry 0 of the answer is the one wanted.
  std::optional<Vector<RecordPtr<Names>>> prunedList = namesPrune(nameList, searchList);
  if (!prunedList || prunedList->empty() || !(*prunedList)[0]) {
    return Adapt_fail(adapt, kAdaptInternal, "Error creating pruned search");
  }
  added.pruned = std::move((*prunedList)[0]);
  // Needs both the full and the pruned names, hence its place after the pruning and the reason the
  // full clone is kept.
  if (remap) searchfCRemapNames(*added.search, *added.names, *added.pruned);
  return kAdaptOk;
}

// Each acoustic model of `a` takes the nets of its twin in `b`, shallow beside shallow and deep beside deep, and the
// verification and discriminative nets of `b` follow those of `a`.
AdaptRC joinNets(adaptObject* adapt, ModelTrig& a, const ModelTrig& b, const Names& pruned, bool hasSearchA) {
  // The same index is used for both models, which is within range because combineSearchAndNets has
  // already compared the two counts.
  for (uint16_t i = 0; i < a.acousticModelCount; ++i) {
    AcousticModel& modelA = a.acousticModels[i];
    const AcousticModel& modelB = b.acousticModels[i];
    // Without an earlier search the accumulated model is still blank, so the kind of the added net
    // decides. Later both sides must be shallow to take the shallow path. Mixed pairs fall through
    // to joinDeep, whose opening check refuses them.
    const bool shallow = modelB.netCount == 1 && modelB.nets && (modelA.netCount == 1 || !hasSearchA);
    const AdaptRC code = shallow && modelA.deepNetCount == 0 ? joinShallow(adapt, modelA, modelB, b.names[0], pruned)
                                                             : joinDeep(adapt, modelA, modelB, b.names[0], pruned);
    if (code != kAdaptOk) return code;
  }
  const DnnC* nnsvB = b.nnsvCount == 1 && b.nnsv ? b.nnsv : nullptr;
  // Relies on modelCount including the model being added: startCombination sets it to 1 and
  // continueCombination raises it before this point.
  appendPerModel(a.nnsv, a.nnsvCount, a.modelCount, nnsvB);
  const DnnC* discrB = b.discrCount == 1 && b.discr ? b.discr : nullptr;
  appendPerModel(a.discr, a.discrCount, a.modelCount, discrB);
  return kAdaptOk;
}

// Both searches end on the minimum duration of a phrase once combined.
void requireMinDuration(adaptObject* adapt, searchfC& added, searchfC* existing) {
  // Changes both searches in place, the added clone and the accumulated model's own, so it has to
  // run before joinSearches reads them.
  const bool tracing = Adapt_tracing(adapt);
  if ((added.flags & kSearchFinalMinDuration) == 0) {
    added.flags |= kSearchFinalMinDuration;
    if (tracing) printOut("Upgrading search 2 to use MINDUR\n");
  }
  if (existing && (existing->flags & kSearchFinalMinDuration) == 0) {
    existing->flags |= kSearchFinalMinDuration;
    if (tracing) printOut("Upgrading search 1 to use MINDUR\n");
  }
}

AdaptRC joinSearches(adaptObject* adapt, const searchfC* searchA, const searchfC& added, Joined& out) {
  StatusOr<RecordPtr<searchfC>> combined = combineSearches(searchA, &added, {}, {});
  if (!combined.ok()) {
    const Status& failure = combined.status();
    printOut("Error: %d = %.*s\n", static_cast<int>(failure.detail()), static_cast<int>(failure.message().size()),
             failure.message().data());
    return Adapt_fail(adapt, kAdaptInternal, "internal error: concatSearch() failed");
  }
  out.search = *std::move(combined);
  // Ties the merged search to the merged names by their checksum, so out.names must be set before
  // this function is called.
  if (out.search->netCount != 0 && out.search->namesCrcs) out.search->namesCrcs[0] = namesCrc(*out.names);
  return kAdaptOk;
}

AdaptRC combineSearchAndNets(adaptObject* adapt, ModelTrig& a, const ModelTrig& b, bool remap, Joined& out) {
  // A search without states or names without state names count as absent. The blank records that
  // startCombination allocates are thus treated like missing ones, and null is passed on instead.
  const searchfC* searchA = a.searchCount == 1 && a.searches && a.searches[0].stateCount != 0 ? a.searches : nullptr;
  const Names* namesA = a.namesCount == 1 && a.names && a.names[0].stateNameCount != 0 ? a.names : nullptr;
  if (a.acousticModelCount == 0 || a.acousticModelCount != b.acousticModelCount) {
    return Adapt_fail(adapt, kAdaptInvalidEnrollmentId, "number of acoustic models is 0 or incompatible");
  }
  AddedSearch added;
  if (const AdaptRC code = pruneAddedSearch(adapt, b, remap, added)) return code;
  grammarError error;
  // Skipped for the first model, which has no earlier search to be fitted to.
  if (searchA && namesAppendSearch(searchA, added.search.get(), added.pruned.get(), "~", &error) != kRenameOk) {
    return Adapt_fail(adapt, kAdaptInternal, "Internal error in combining searches");
  }
  if (const AdaptRC code = joinNets(adapt, a, b, *added.pruned, searchA != nullptr)) return code;
  // The first model's pruned names become the combined names as they are; later ones are merged
  // with those already there.
  out.names = namesA ? combinedNames(namesA, added.pruned.get()) : namesClone(added.pruned.get());
  if (!out.names) return Adapt_fail(adapt, kAdaptInternal, "Error combining names objects");
  requireMinDuration(adapt, *added.search, searchA ? &a.searches[0] : nullptr);
  return joinSearches(adapt, searchA, *added.search, out);
}

// The search parameters that the combination keeps: the smaller penalties and the larger threshold.
void mergeSearchParams(ModelTrig& combined, const ModelTrig& added) {
  const auto a = std::span(combined.searchParams, combined.searchParams ? combined.searchParamCount : 0);
  const auto b = arrayOf(added.searchParams, added.searchParamCount);
  const auto merge = [&](size_t k, bool larger) {
    // An entry missing from either list is left alone, so the accumulated value stands.
    if (k >= a.size() || k >= b.size()) return;
    // The values are stored unsigned but compared as signed. A penalty of -5 is held as
    // 4294967291: an unsigned minimum against 3 would choose 3, while this one chooses -5.
    const auto x = static_cast<int32_t>(a[k]);
    const auto y = static_cast<int32_t>(b[k]);
    a[k] = static_cast<uint32_t>(larger ? std::max(x, y) : std::min(x, y));
  };
  merge(kSearchShortPen, false);
  merge(kSearchLongPen, false);
  merge(kSearchSvThreshold, true);
}

AdaptRC startCombination(adaptObject* adapt, ModelTrig& combined, const ModelTrig& added) {
  // A non-empty type is also what marks the combination as started, since modelCombine tests
  // typeLength. The first model therefore has to carry a type, as those of adaptTrig_modelGet do
  // with "trigger".
  setText(combined.type, combined.typeLength, textField(added.type, added.typeLength));
  combined.modelCount = 1;
  const std::span models =
      allocateArray(combined.acousticModels, combined.acousticModelCount, added.acousticModelCount);
  // Zero counts tell joinNets that nothing has been accumulated yet, so that it takes the first
  // model's nets alone.
  for (size_t i = 0; i < models.size(); ++i) {
    models[i].netCount = 0;
    models[i].deepNetCount = 0;
  }
  allocateArray(combined.names, combined.namesCount, 1);
  allocateArray(combined.searches, combined.searchCount, 1);
  combined.namesCrc = 0;
  if (added.featureObCCount != 1 || !added.featureObC) {
    return Adapt_fail(adapt, kAdaptInternal, "modelCombine(): error copying feature object");
  }
  setOne(combined.featureObC, combined.featureObCCount, added.featureObC[0]);
  if (added.decideCount != 0)
    return Adapt_fail(adapt, kAdaptInternal, "modelCombine(): error copying contAdapt object");
  // The first model's parameters are taken whole; mergeSearchParams comes into play from the
  // second model on.
  setArray(combined.searchParams, combined.searchParamCount, arrayOf(added.searchParams, added.searchParamCount));
  appendName(combined, added, adapt);
  return kAdaptOk;
}

AdaptRC continueCombination(adaptObject* adapt, ModelTrig& combined, const ModelTrig& added) {
  if (combined.searchCount == 1 && combined.searches && added.searchCount == 1 && added.searches) {
    const searchfC& a = combined.searches[0];
    const searchfC& b = added.searches[0];
    // Refuses two searches that agree on the verification flag but whose thresholds lie on
    // different sides of zero. With the flag set in both, -1 and 200 fail, while 0 and 200 pass
    // this test.
    if ((a.flags & kSearchSpeakerVerification) == (b.flags & kSearchSpeakerVerification) &&
        (a.nnsvThreshold < 0) != (b.nnsvThreshold < 0)) {
      return Adapt_fail(adapt, kAdaptWrongParameterSet, "modelCombine(): can't combine different SV methods");
    }
  }
  if (combined.featureObCCount == 0 || !combined.featureObC || added.featureObCCount == 0 || !added.featureObC) {
    return Adapt_fail(adapt, kAdaptInternal, "modelCombine(): NULL feature type");
  }
  // Compares packed contents, not addresses, since each model carries its own copy of the feature
  // object.
  if (!packedEqual(combined.featureObC[0], added.featureObC[0])) {
    return Adapt_fail(adapt, kAdaptWrongParameterSet, "modelCombine(): feature types not the same");
  }
  ++combined.modelCount;
  // From the second model on, each acoustic model must already hold a net from the earlier calls;
  // a blank one here would otherwise be joined as if it were the first.
  for (const AcousticModel& model : arrayOf(combined.acousticModels, combined.acousticModelCount)) {
    if (!(model.netCount == 1 && model.nets) && !(model.deepNetCount == 1 && model.deepNets)) {
      return Adapt_fail(adapt, kAdaptInternal, "can't find expected net object in combined model");
    }
  }
  if (combined.namesCount != 1 || !combined.names) {
    return Adapt_fail(adapt, kAdaptInternal, "can't find names object in combined model");
  }
  if (combined.searchCount != 1 || !combined.searches) {
    return Adapt_fail(adapt, kAdaptInternal, "can't find searchfC in combined model");
  }
  appendName(combined, added, adapt);
  if (combined.decideCount != 0 || added.decideCount != 0) {
    return Adapt_fail(adapt, kAdaptUnsupported, "combining continuous adaptation models not supported");
  }
  return kAdaptOk;
}

}  // namespace

// `out` is reset at once and set only on success, so a caller never finds an old or half-built
// model in it. An index of -1 asks for the task's own model, 0 and up for a user's, and anything
// lower is refused.
AdaptRC adaptTrig_modelGet(adaptObject* adapt, int32_t taskIndex, int32_t userIndex, RecordPtr<ModelTrig>& out) {
  out.reset();
  if (!adapt) return Adapt_fail(adapt, kAdaptMissing, "called adaptTrig_modelGet() with NULL pointer(s)");
  RecordPtr<ModelTrig> model = newRecord<ModelTrig>();
  setText(model->type, model->typeLength, "trigger");
  const TriggerTask* task = triggerTaskAt(*adapt, taskIndex);
  if (!task) return Adapt_fail(adapt, kAdaptMissing, "trigger task is NULL");
  if (userIndex < -1) return Adapt_fail(adapt, kAdaptBadUserIndex, "modelGet(): unknown task and user combination");
  AdaptRC code = userIndex == -1 ? taskModel(adapt, *task, *model) : userModel(adapt, *task, userIndex, *model);
  if (code == kAdaptOk) code = finishModel(adapt, *task, *model);
  if (code != kAdaptOk) {
    modelTrigFree(adapt, model.get());
    return code;
  }
  out = std::move(model);
  return kAdaptOk;
}

// Keeps going after a failure so that the remaining acoustic models are still destroyed, and
// returns the first failing code. The record itself stays with its owner and is left blank.
AdaptRC modelTrigFree(adaptObject* adapt, ModelTrig* model) {
  if (!model) return kAdaptOk;
  AdaptRC result = kAdaptOk;
  for (AcousticModel& acoustic :
       std::span(model->acousticModels, model->acousticModels ? model->acousticModelCount : 0)) {
    const AdaptRC code = acousticModelDestroy(adapt, &acoustic);
    if (result == kAdaptOk) result = code;
  }
  // No decide objects are ever made, and the rest are plain records.
  freeArrays(*model);
  *model = ModelTrig{};
  return result;
}

// Meant to be called once for each model on the same `combined`, which starts out blank. `added`
// is only read. The first call goes through the same joining steps as later ones, so even a single
// model has its names and nets pruned.
AdaptRC modelCombine(adaptObject* adapt, ModelTrig& combined, const ModelTrig& added, bool remap) {
  if (!adapt) return kAdaptMissing;
  const bool first = combined.typeLength == 0;
  AdaptRC code = first ? startCombination(adapt, combined, added) : continueCombination(adapt, combined, added);
  if (code != kAdaptOk) return code;
  if (combined.acousticModelCount != added.acousticModelCount) {
    return Adapt_fail(adapt, kAdaptInternal, "number of acoustic models doesn't match");
  }
  if (added.namesCount != 1 || !added.names)
    return Adapt_fail(adapt, kAdaptInternal, "can't find names object in new model");
  if (added.searchCount != 1 || !added.searches) {
    return Adapt_fail(adapt, kAdaptInternal, "can't find searchfC in new model");
  }
  // Left out on the first call, where startCombination has just copied these very parameters.
  if (!first) mergeSearchParams(combined, added);
  Joined joined;
  code = combineSearchAndNets(adapt, combined, added, remap, joined);
  if (code != kAdaptOk) return code;
  // Replaced only now, because the merge above still read the old search and names through
  // pointers into `combined`. The checksum then follows the new names.
  setOne(combined.searches, combined.searchCount, *joined.search);
  setOne(combined.names, combined.namesCount, *joined.names);
  combined.namesCrc = namesCrc(*joined.names);
  return kAdaptOk;
}

}  // namespace vrn
