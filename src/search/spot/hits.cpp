// When a spotting search calls a candidate a hit.

#include "core/base/arithmetic.h"
#include "search/spot/backtrace.h"
#include "search/spot/messages.h"
#include "search/spot/paths.h"
#include "search/spot/results.h"
#include "search/spot/scoring.h"

namespace vrn {
namespace {

constexpr int kAsapHoldMs = 15;
constexpr double kRepeatBlockMs = 300;
constexpr int kDurationWeightShift = 11;
constexpr uint16_t kReady = 0xFFFF;  // A countdown that has run out, of a hit that still has to beat its rivals.
constexpr int32_t kUnverified = -SeglistScores::kFullSvScore - 1;  // No frame of the hit was scored for the speaker.

int32_t lowerLimit(const HitRequest& request) { return request.anyScore ? -INT16_MAX : 0; }

bool hasPath(const SpotState& search, uint32_t state) {
  return search.paths[state].entry <= search.frame && search.paths[state].score != kNoScore;
}

bool reportsPhones(const SpotState& search) {
  return search.reports(ResultFlag::Phones) && search.model->labelCount > search.model->wordCount;
}

bool isOpenTo(const PendingHit& hit, int32_t score) { return hit.countdown == 0 || hit.lists.words.totalScore < score; }

// Extracts a candidate, and says whether it may become pending. One that may not has still overwritten the lists.
bool takeCandidate(SpotState& search, const PhraseEnd& end, int32_t score, int32_t svScore, uint16_t hold,
                   const HitRequest& request, HitLists& lists) {
  const std::optional<SpeechSpan> speech = searchExtractHit(search, end, score, svScore, lists);
  if (!speech) return false;

  const bool standsAlone = search.lastReportEnd == SpotState::kNoReport || search.lastReportEnd < speech->begin;
  if (!(request.anyScore ? search.pendingScore < score : standsAlone || search.alwaysAccept || hold == 0)) return false;
  search.pendingEnd = speech->end;
  search.pendingScore = score;
  return true;
}

// Sets the words' durScore, unless the phones' durations rule the hit out.
bool passesDurationCheck(const SpotState& search, HitLists& lists, uint16_t weight, const HitRequest& request) {
  int32_t score = lists.words.totalScore;
  const Names* names = search.namesOfNet(0);
  if (search.model->durationWeightCount != 0 && reportsPhones(search) && names) {
    const int32_t fit = seglistDurationScore(lists.phones, *names, static_cast<int>(search.model->frameMs));
    score -= -(fit * weight) >> kDurationWeightShift;
    if (score < 0 && !request.anyScore) return false;
  }
  lists.words.durScore = score;
  return true;
}

SpotHit report(SpotState& search, const HitLists& lists) {
  search.lastReportEnd = search.pendingEnd;
  return {&lists.words, reportsPhones(search) ? &lists.phones : nullptr,
          search.reports(ResultFlag::States) ? &lists.states : nullptr};
}

// ---- One pending hit.

uint16_t holdFrames(const SpotState& search) {
  switch (search.delay.kind()) {
    case ListeningDelay::Kind::Timed:
      return search.delayFrames;
    case ListeningDelay::Kind::None:
      return 0;
    case ListeningDelay::Kind::Asap:
      break;
  }
  return static_cast<uint16_t>(kAsapHoldMs / static_cast<int>(search.model->frameMs));
}

void considerBestCandidate(SpotState& search, const HitRequest& request) {
  const int32_t bound = request.scoreBound ? *request.scoreBound : INT32_MAX;
  const bool penalizesShort = search.has(kSearchFinalMinDuration);
  const PhraseEnd* best = nullptr;
  int32_t bestScore = lowerLimit(request);
  for (const PhraseEnd& end : search.phraseEnds) {
    if (!hasPath(search, end.state)) continue;
    const int32_t score =
        search.paths[end.state].score + (penalizesShort ? shortDurationPenalty(search, end.state) : 0);
    if (score > bestScore && score < bound) {
      best = &end;
      bestScore = score;
    }
  }
  if (request.scoreBound) *request.scoreBound = bestScore;
  if (!best || !isOpenTo(search.pending, bestScore)) return;

  const uint16_t hold = holdFrames(search);
  if (takeCandidate(search, *best, bestScore, SeglistScores::kFullSvScore, hold, request, search.pending.lists)) {
    search.durWeight = best->durationWeight;
    search.pending.countdown = hold + 1;
  }
}

// Whether a path that is not the pending hit's own could still beat it.
bool hasRival(const SpotState& search) {
  const HitLists& lists = search.pending.lists;
  const Vector<BorrowedSegment>& own = lists.states.segments;
  const uint16_t last = own.back().stateNumber;
  if (search.asapBonus[last] > 0 && !search.paths.empty()) {
    spot_messages::rivalBonusAtEnd(last, lists.words.firstLabel(), search.asapBonus[last]);
  }
  for (uint32_t state = 0; state < search.paths.size(); ++state) {
    const SearchPath& path = search.paths[state];
    if (path.entry <= search.frame && search.asapBonus[state] + path.score >= lists.states.totalScore &&
        std::ranges::find(own, state, &BorrowedSegment::stateNumber) == own.end()) {
      return true;
    }
  }
  return false;
}

// Counts one frame off the pending hit; true when its time has come.
bool isDue(SpotState& search, bool flush) {
  uint16_t& countdown = search.pending.countdown;
  if (countdown == 0) return false;
  countdown = flush ? 0 : countdown - 1;

  if (countdown == 0 && !flush && !search.asapBonus.empty() && !search.pending.lists.states.empty()) {
    const bool putOff = hasRival(search) && search.asapExtension < search.asapMaxExtension;
    search.asapExtension = putOff ? search.asapExtension + 1 : 0;
    countdown = putOff;
  }
  return countdown == 0;
}

// Without a listening delay a word is a hit in many frames in a row. Each of them blocks the word's group for a while,
// as does a decoy, which is never reported itself.
bool passesRepeatRule(SpotState& search, const BorrowedSeglist& words) {
  if (!search.delay.is(ListeningDelay::Kind::None) || words.empty()) return true;
  const searchfC& model = *search.model;
  const uint16_t word = search.wordMap.labels().firstWordReading(words.lastLabel()).value_or(0);
  const uint16_t group = model.wordGroupCount ? model.wordGroups[word] : word;

  const uint32_t now = search.absoluteFrame();
  const bool passes = group == word && now > search.blockedUntil[group];
  search.blockedUntil[group] = saturate<uint32_t>(kRepeatBlockMs / model.frameMs + now);
  return passes;
}

// ---- Speaker verification: a pending hit for each phrase end, as the speaker's own may not have the best score.

void considerEachCandidate(SpotState& search, const HitRequest& request) {
  // Reporting as soon as possible, a verified hit is ready at once, and waits only for its rivals.
  const bool asap = search.delay.is(ListeningDelay::Kind::Asap);
  const uint16_t hold = asap ? kReady - 1 : search.delay.is(ListeningDelay::Kind::None) ? 0 : search.delayFrames;
  for (size_t index = 0; index < search.phraseEnds.size(); ++index) {
    const PhraseEnd& end = search.phraseEnds[index];
    if (!hasPath(search, end.state)) continue;

    PendingHit& hit = search.pendingByEnd[index];
    const SearchPath& path = search.paths[end.state];
    const int32_t score = path.score + shortDurationPenalty(search, end.state);
    if (score < lowerLimit(request) || !isOpenTo(hit, score)) continue;

    const int32_t svScore = path.svFrames ? path.svSum * 32 / path.svFrames : kUnverified;  // Q8 to Q13.
    if (!takeCandidate(search, end, score, svScore, hold, request, hit.lists)) continue;
    hit.lists.words.confidence = SeglistScores::kNoConfidence;
    hit.countdown = passesDurationCheck(search, hit.lists, end.durationWeight, request) ? hold + 1 : 0;
  }
}

// Labels read "speaker/phrase". Between the phrases of one speaker the acoustic score decides.
bool beats(const BorrowedSeglist& a, const BorrowedSeglist& b) {
  const size_t slash = a.firstLabel().find('/');
  const bool sameSpeaker =
      slash != std::string_view::npos && b.firstLabel().starts_with(a.firstLabel().substr(0, slash + 1));
  return sameSpeaker || a.svScore < 0 || b.svScore < 0 ? a.durScore > b.durScore : a.svScore > b.svScore;
}

// Drops the loser of each comparison. A rival whose delay has not passed makes the hit wait.
bool outlastsRivals(SpotState& search, PendingHit& hit) {
  for (PendingHit& rival : search.pendingByEnd) {
    if (&rival == &hit || rival.countdown == 0) continue;
    if (rival.countdown != kReady) return false;
    const bool wins = beats(hit.lists.words, rival.lists.words);
    (wins ? rival : hit).countdown = 0;
    if (!wins) return false;
  }
  return true;
}

SpotHit searchGetResultSV(SpotState& search, const HitRequest& request) {
  considerEachCandidate(search, request);
  for (PendingHit& hit : search.pendingByEnd) {
    if (hit.countdown == 0 || hit.countdown == kReady) continue;
    if (--hit.countdown == 0 || request.flush) hit.countdown = kReady;
  }
  for (PendingHit& hit : search.pendingByEnd) {
    if (hit.countdown != kReady || !outlastsRivals(search, hit)) continue;
    hit.countdown = 0;
    if (hit.lists.words.svScore == kUnverified) hit.lists.words.svScore = SeglistScores::kFullSvScore;
    return report(search, hit.lists);
  }
  return {};
}

}  // namespace

SpotHit searchGetResult(SpotState& search, const HitRequest& request) {
  if (!search.isSpotting()) return {};
  if (search.has(kSearchSpeakerVerification)) return searchGetResultSV(search, request);

  considerBestCandidate(search, request);
  HitLists& lists = search.pending.lists;
  if (!isDue(search, request.flush) || !passesDurationCheck(search, lists, search.durWeight, request) ||
      !passesRepeatRule(search, lists.words)) {
    return {};
  }
  lists.words.confidence = search.has(kSearchHasConfidence)
                               ? searchConfidence(*search.model, wrap16(lists.words.durScore))
                               : SeglistScores::kNoConfidence;
  return report(search, lists);
}

}  // namespace vrn
