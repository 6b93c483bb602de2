/*
 * Sets a search up, resets and reconfigures it, and hands the work on frames and hits to functions
 * that take its SpotState. searchCreate checks the frame buffers and name sets before it builds
 * the search, then fills the parameters, tables and trace, calls configure for the pending lists
 * and the delay, and ends with reset. That order matters: the trace's size depends on the result
 * flags, the pending lists on the phrase ends, and the starting paths on the trace. The model is
 * only read; what can change is copied into the state.
 */
#include "search/spot/search.h"

#include <cmath>

#include "core/base/arithmetic.h"
#include "core/util/rounding.h"
#include "dsp/fixed/fixed_math.h"
#include "search/spot/messages.h"
#include "search/spot/paths.h"

namespace vrn {
namespace {

constexpr uint16_t kUnknownPhone = 0xFFFF;
constexpr uint32_t kMostSegmentsReserved = 128;  // A longer hit makes its lists grow.

int16_t roundedFixed(double value, double one) { return saturate16(roundHalfUp(value * one)); }

// The name sets that the search may use, or nothing if they are the wrong ones.
std::optional<Vector<const Names*>> bindNames(const searchfC& model, std::span<const Names* const> given) {
  Vector<const Names*> bound(model.netCount);
  for (size_t net = 0; net < bound.size(); ++net) {
    const uint32_t stored = model.namesCrcs[net];
    // One net without a stored checksum leaves the search with no name sets at all: a new vector
    // of null pointers replaces the sets bound so far.
    if (stored == kNoNamesCrc) return Vector<const Names*>(model.netCount);

    bound[net] = net < given.size() ? given[net] : nullptr;
    if (!bound[net]) {
      spot_messages::namesMissing(stored);
      return std::nullopt;
    }
    if (const uint32_t computed = namesCrc(*bound[net]); computed != stored) {
      spot_messages::namesMismatch(stored, computed);
      return std::nullopt;
    }
  }
  return bound;
}

ResultFlags impliedResultFlags(const searchfC& model, const SearchSettings& settings) {
  ResultFlags flags = settings.resultFlags;
  if (model.durationWeightCount != 0) flags |= ResultFlag::Phones;
  if (settings.delay.is(ListeningDelay::Kind::Asap)) flags |= ResultFlag::Asap;
  // The order matters: Asap brings in States, and States brings in StateTrace, so a delay of kind
  // Asap ends up with all three.
  if (flags.has(ResultFlag::Asap)) flags |= ResultFlag::States;
  if (flags.has(ResultFlag::States)) flags |= ResultFlag::StateTrace;
  return flags;
}

void setParameters(SpotState& search, const SearchSettings& settings) {
  // A copy, because switching speaker verification off clears bits here, while the model's own
  // flags still tell whether it can be switched on.
  search.flags = search.model->flags;
  search.resultFlags = impliedResultFlags(*search.model, settings);
  search.weight = roundedFixed(settings.weight, kOneQ12);
  search.relBeam = beamScore(settings.relBeam);
  search.absFloor = wrap16(-beamScore(settings.absBeam));
  search.shortPenalty = penaltyScore(settings.shortPenalty);
  search.longPenalty = penaltyScore(settings.longPenalty);
  search.alternateFrames = settings.alternateFrames;
  search.normalizeMode = settings.normalizeMode;
}

void makeTables(SpotState& search) {
  const searchfC& model = *search.model;
  search.wordMap = WordMap(model);
  search.entryScores.assign(model.entryScores, model.entryScores + model.entryScoreCount);
  search.blockedUntil.resize(model.wordCount);

  search.initialPosition.assign(model.stateCount, SpotState::kNotInitial);
  for (uint16_t position = 0; position < model.initialCount; ++position) {
    // Inverts initialStates: if that lists states 7 and 3, initialPosition[7] is 0 and
    // initialPosition[3] is 1.
    search.initialPosition[model.initialStates[position]] = position;
  }

  for (uint16_t position = 0; position < model.finalCount; ++position) {
    const uint32_t state = model.finalStates[position];
    std::optional<uint16_t> word;
    std::optional<uint16_t> phone;
    // Label numbers below wordCount are words, the rest phones. If a state has several of a kind,
    // the last one visited is kept.
    forEachLabel(model, state, [&](uint16_t label) { (label < model.wordCount ? word : phone) = label; });
    const uint16_t durationWeight = model.durationWeightCount ? model.durationWeights[position] : 0;
    // A final state without a word is left out, so indices into phraseEnds and finalStates can
    // differ. The duration weight is therefore stored with the entry.
    if (word) search.phraseEnds.push_back({state, *word, phone, durationWeight});
  }

  search.phoneIds.assign(model.labelCount - model.wordCount, kUnknownPhone);
  if (const Names* names = search.namesOfNet(0)) {
    // One past the last id marks a label that the name set does not know: 50 for 40 phones and 10
    // temps. Without a name set, the ids stay kUnknownPhone.
    const auto beyondAll = static_cast<uint16_t>(names->phoneCount + names->tempCount);
    for (uint16_t label = model.wordCount; label < model.labelCount; ++label) {
      search.phoneIds[label - model.wordCount] = namesFindPhone(*names, labelText(model, label)).value_or(beyondAll);
    }
  }
}

// A fixed table has room for the longest path at least. With loops there is no longest path, and the table grows.
void makeTrace(SpotState& search, uint32_t requested) {
  const searchfC& model = *search.model;
  search.fixedTable = requested != 0 && model.doubleBufferedCount == 0;

  int64_t capacity = searchTrace::kGrowth;
  if (search.fixedTable) {
    // A spotting search needs one more node, for the start label that resetPaths allocates. With 3
    // words, 12 phones and 40 states all reported, that makes 4 + 11 + 39 = 54, and a request for
    // 20 is raised to it.
    int64_t longest = int64_t{searchfCMaxLabels(model, LabelKind::Word)} + search.isSpotting();
    if (search.reports(ResultFlag::Phones)) longest += int64_t{searchfCMaxLabels(model, LabelKind::Phone)} - 1;
    if (search.reports(ResultFlag::States)) longest += int64_t{searchfCMaxLabels(model, LabelKind::State)} - 1;
    capacity = std::max<int64_t>(requested, longest);
  }
  const bool wordsOnly = !search.reports(ResultFlag::Phones) && !search.reports(ResultFlag::StateTrace);
  search.trace = searchTrace(saturate<uint32_t>(capacity), wordsOnly);
}

// Makes the lists of the pending hits, with room for the longest. An anchored search has none.
void searchAllocResultLists(SpotState& search) {
  search.pending = {};
  search.pendingByEnd = Vector<PendingHit>();
  if (!search.isSpotting()) return;

  const auto room = [&](LabelKind kind) {
    return std::min(searchfCMaxLabels(*search.model, kind), kMostSegmentsReserved);
  };
  const uint32_t words = room(LabelKind::Word);
  const uint32_t phones = search.reports(ResultFlag::Phones) ? room(LabelKind::Phone) : 0;
  const uint32_t states = search.reports(ResultFlag::States) ? room(LabelKind::State) : 0;

  // With speaker verification every phrase end has a pending hit of its own; otherwise they share
  // one.
  const bool byEnd = search.has(kSearchSpeakerVerification);
  if (byEnd) search.pendingByEnd.resize(search.phraseEnds.size());
  for (PendingHit& hit : byEnd ? std::span(search.pendingByEnd) : std::span(&search.pending, 1)) {
    hit.lists.words.segments.reserve(words);
    hit.lists.phones.segments.reserve(phones);
    hit.lists.states.segments.reserve(states);
  }
}

bool switchSpeakerVerification(SpotState& search, bool on) {
  if (on && !(search.model->flags & kSearchSpeakerVerification)) return false;
  if (on) {
    search.flags |= kSearchSpeakerVerification;
  } else {
    search.flags &= ~(kSearchSpeakerVerification | kSearchTwoSvNets);
    for (Vector<SearchPath>* paths : {&search.paths, &search.nextPaths}) {
      // Keeps the back pointer, score and entry, and puts the path's other fields back to their
      // defaults, so the paths themselves survive the switch.
      for (SearchPath& path : *paths) path = {.back = path.back, .score = path.score, .entry = path.entry};
    }
  }
  // The number of pending hits depends on the flag just changed, so the lists are made anew. Hits
  // pending at this moment are dropped.
  searchAllocResultLists(search);
  return true;
}

bool setDelay(SpotState& search, ListeningDelay delay, const AsapSettings& asap) {
  // The bonus table is built only on the change to Asap; a search already in that mode ignores
  // `asap`. If building fails, the old delay stays in force.
  const bool asapBefore = search.delay.is(ListeningDelay::Kind::Asap);
  if (!delay.is(ListeningDelay::Kind::Asap)) {
    search.asapBonus = Vector<int16_t>();
  } else if (!asapBefore && !searchSetupAsap(search, asap)) {
    return false;
  }
  search.delay = delay;
  // Whole frames, rounded down: 250 ms with 20 ms frames gives 12.
  search.delayFrames =
      delay.is(ListeningDelay::Kind::Timed) ? static_cast<uint16_t>(delay.ms() / search.model->frameMs) : 0;
  return true;
}

void setEntryOffset(SpotState& search, int16_t offset) {
  // Starts from the model's scores, so offsets replace each other: 10 and then 5 leaves 5, not 15.
  const std::span<const int16_t> scores(search.model->entryScores, search.model->entryScoreCount);
  std::ranges::transform(scores, search.entryScores.begin(), [&](int16_t score) { return saturate16(score + offset); });
}

void resetPaths(SpotState& search) {
  const searchfC& model = *search.model;
  search.paths.assign(model.stateCount, {});
  search.nextPaths.assign(model.doubleBufferedCount, {});

  SearchPath start{.entry = 0};
  // In a spotting search the initial states begin without a score and share one start node, from
  // which the traces of later hits descend.
  if (search.isSpotting()) {
    start.score = kNoScore;
    start.back = search.trace.alloc({.label = TraceNode::kStartLabel}, TraceKind::Word, searchTrace::kNone);
  }
  for (const uint32_t state : std::span(model.initialStates, model.initialCount)) {
    search.paths[state] = search.nextPath(state) = start;
    searchWakeSuccessors(search, state, 1);
  }

  // The owner reads the mask before it fills the first frame, so the mask must already name the
  // outputs of the active states.
  std::ranges::fill(search.mask, 0);
  for (uint32_t state = 0; state < model.stateCount; ++state) {
    if (search.paths[state].isActive()) search.mask[modelOfState(model, state).output] = 1;
  }
}

void resetHistory(SpotState& search, bool full) {
  if (full) {
    // clear() would keep the capacity; assigning a new vector gives the memory back.
    search.backgroundHistory = Vector<int16_t>();
    search.bestBefore = Vector<int32_t>();
  }
  search.backgroundHistory.clear();
  search.bestBefore.assign(search.isSpotting() ? 0 : 1, 0);
}

void resetHits(SpotState& search) {
  search.pending.countdown = 0;
  for (PendingHit& hit : search.pendingByEnd) hit.countdown = 0;
  search.pendingScore = -INT32_MAX;
  search.lastReportEnd = SpotState::kNoReport;
  search.asapExtension = 0;
  std::ranges::fill(search.blockedUntil, 0);
}

}  // namespace

std::optional<SpotFrameLayout> spotFrameLayout(const searchfC& model) {
  if (!searchfCIsValid(model)) return std::nullopt;
  bool separateSvOutputs = false;
  uint32_t lastSvOutput = 0;
  for (const StateModel& record : std::span(model.models, model.modelCount)) {
    separateSvOutputs |= record.svOutput != record.output;
    lastSvOutput = std::max<uint32_t>(lastSvOutput, record.svOutput);
  }
  SpotFrameLayout layout;
  layout.firstOutput = model.netCount ? model.netFirstOutput[0] : 0;
  // With 100 outputs and a last svOutput of 149, this is 151 entries. If no record has an svOutput
  // of its own, it stays at 100.
  layout.scoreCount = std::max<uint32_t>(model.outputCount, separateSvOutputs ? lastSvOutput + 2 : 0);
  layout.inputSize = size_t{layout.firstOutput} + layout.scoreCount;
  // The mask reaches to the end of the second output set if that lies further. With first output
  // 1, 100 scores and outputs, and a second set starting at 100, it has 201 entries and the input
  // 101.
  layout.maskSize =
      size_t{layout.firstOutput} + std::max(layout.scoreCount, secondOutputSetStart(model) + model.outputCount);
  return layout;
}

int16_t beamScore(float beam) { return saturateSymmetric16(roundedFixed(beam, kSearchScoreScale)); }

int16_t penaltyScore(float probability) {
  // In Q5, a probability of 0.5 gives 32 * -0.693, rounded to -22, and 1 gives 0. NaN fails the
  // comparison and gets the lowest score too.
  return probability > 0 ? roundedFixed(std::log(double{probability}), kSearchScoreScale) : int16_t{INT16_MIN};
}

Owned<searchfV> searchCreate(const searchfC& model, std::span<const Names* const> names, const SearchSettings& settings,
                             SpotFrames frames) {
  const std::optional<SpotFrameLayout> layout = spotFrameLayout(model);
  if (!layout || frames.input.size() < layout->inputSize || frames.mask.size() < layout->maskSize) return nullptr;
  std::optional<Vector<const Names*>> bound = bindNames(model, names);
  if (!bound) return nullptr;

  Owned<searchfV> made = makeOwned<searchfV>();
  SpotState& search = made->state_;
  search.model = &model;
  search.names = std::move(*bound);
  setParameters(search, settings);
  // Tested after setParameters, because a delay of kind Asap sets the flag there.
  if (search.reports(ResultFlag::Asap) && !stateNumbersFitLabels(model)) return nullptr;

  makeTables(search);
  // An explicit 0 in the settings overrides the model's size and asks for a growing table.
  makeTrace(search, settings.traceTableSize.value_or(model.traceTableSize));
  search.scoreCount = layout->scoreCount;
  search.input = frames.input.first(layout->inputSize);
  search.mask = frames.mask.first(layout->maskSize);
  // Passes speaker verification as it already stands, because the switch is also what makes the
  // pending lists.
  made->configure({search.has(kSearchSpeakerVerification), settings.delay, settings.asap});
  made->reset();
  return made;
}

void searchfV::reset(bool full) {
  SpotState& search = state_;
  if (full && !search.fixedTable) {
    // A request of 0 keeps the table a growing one, which starts again from its first size.
    makeTrace(search, 0);
  } else {
    search.trace.reset(full);
  }
  search.reclaimAt = 0;
  // Has to follow the trace's reset, since it allocates the start node in that trace.
  resetPaths(search);
  resetHistory(search, full);
  resetHits(search);

  search.beam = search.relBeam;
  search.best = kNoScore;
  search.frame = 0;
  search.frameBase = 0;
  search.totalActive = search.maxActive = search.gcCount = 0;
}

bool searchfV::configure(const SearchChanges& changes) {
  SpotState& search = state_;
  if (changes.relBeam) search.relBeam = beamScore(*changes.relBeam);
  if (changes.absBeam) search.absFloor = wrap16(-beamScore(*changes.absBeam));
  if (changes.shortPenalty) search.shortPenalty = penaltyScore(*changes.shortPenalty);
  if (changes.longPenalty) search.longPenalty = penaltyScore(*changes.longPenalty);
  if (changes.entryScoreOffset) setEntryOffset(search, *changes.entryScoreOffset);
  if (changes.alwaysAccept) search.alwaysAccept = *changes.alwaysAccept;
  // The two changes that can fail come last. A refused verification switch returns before the
  // delay is touched.
  if (changes.speakerVerification && !switchSpeakerVerification(search, *changes.speakerVerification)) return false;
  return !changes.delay || setDelay(search, *changes.delay, changes.asap);
}

// Passing state_ selects the overload for SpotState. The one for searchfV calls this method, so
// passing *this would recurse without end; the same holds for step and takeHit.
bool searchfV::setUpAsap(const AsapSettings& settings) { return searchSetupAsap(state_, settings); }

void searchfV::step() { searchProcessFrame(state_); }

SpotHit searchfV::takeHit(const HitRequest& request) { return searchGetResult(state_, request); }

}  // namespace vrn
