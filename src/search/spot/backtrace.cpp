#include "search/spot/backtrace.h"

#include "core/base/arithmetic.h"
#include "search/spot/paths.h"
#include "search/spot/scoring.h"

namespace vrn {
namespace {

constexpr std::string_view kStartText = "dummy";
constexpr std::string_view kNamelessText = "nope!";

std::optional<uint16_t> lastLabel(const SpotState& search, const PhraseEnd& end, TraceKind kind) {
  if (kind == TraceKind::Word) return end.word;
  if (kind == TraceKind::Phone && search.reports(ResultFlag::Phones)) return end.phone;
  if (kind == TraceKind::State && search.reports(ResultFlag::States)) return stateLabel(*search.model, end.state);
  return std::nullopt;
}

std::string_view nameOfOutput(const SpotState& search, uint16_t output) {
  const std::span firstOutputs = arrayOf(search.model->netFirstOutput, search.model->netCount);
  const uint16_t net = lookupRangeIndexU16(firstOutputs, output);
  const Names* names = search.namesOfNet(net);
  if (!names || output < firstOutputs[net]) return kNamelessText;

  // The extra states have names but no outputs, and lie between the regular states and the special ones.
  size_t state = output - firstOutputs[net];
  if (state >= names->stateCount) state += names->extraStateCount;
  return state < names->stateNameCount ? namesStateName(*names, state) : kNamelessText;
}

bool hasBeginning(const searchTrace& trace, uint32_t head) {
  for (uint32_t node = head; node != searchTrace::kNone; node = trace.previous(node)) {
    if (trace.kind(node) == TraceKind::Word) return true;
  }
  return false;
}

// Pauses and the other phones whose names begin with a point are not speech.
SpeechSpan speechSpan(const HitLists& lists, uint32_t frameBase) {
  const bool byPhones = !lists.phones.empty();
  std::optional<SpeechSpan> span;
  for (const BorrowedSegment& segment : (byPhones ? lists.phones : lists.words).segments) {
    if (byPhones && (segment.label.empty() || segment.label.starts_with('.'))) continue;
    span = {span ? span->begin : frameBase + segment.begin, frameBase + segment.end};
  }
  return span.value_or(SpeechSpan{frameBase - 1, frameBase - 1});
}

bool normalize(const SpotState& search, HitLists& lists) {
  switch (search.normalizeMode) {
    case NormalizeMode::ByWord:
      return normalizeScores(search, lists) == NormalizeCode::Ok;
    case NormalizeMode::ByInitialState:
      return normalizeScoresByInitialState(search, lists) == NormalizeCode::Ok;
    default:
      return true;
  }
}

}  // namespace

void searchTraceBacktrack(const SpotState& search, const PhraseEnd& end, int32_t score, HitLists& lists) {
  // The lists are first built from the end backwards, with the scores of the whole path so far.
  const int32_t total = wrappingAdd(score, bestScoreBefore(search, search.frame));
  for (const TraceKind kind : kTraceKinds) {
    BorrowedSeglist& list = lists[kind];
    list.segments.clear();
    list.totalScore = total;
    list.hasIds = true;
    if (const std::optional<uint16_t> label = lastLabel(search, end, kind)) {
      list.segments.push_back({.end = search.frame, .score = total, .id = *label});
    }
  }

  const searchTrace& trace = search.trace;
  for (uint32_t index = search.paths[end.state].back; index != searchTrace::kNone; index = trace.previous(index)) {
    Vector<BorrowedSegment>& segments = lists[trace.kind(index)].segments;
    if (segments.empty()) continue;
    const TraceNode& node = trace[index];
    const int32_t soFar = wrappingAdd(bestScoreBefore(search, node.frame), node.score);
    segments.back().begin = node.frame;
    segments.back().score = wrappingSub(segments.back().score, soFar);
    segments.push_back({.end = node.frame, .score = soFar, .id = node.label});
  }
  for (const TraceKind kind : kTraceKinds) std::ranges::reverse(lists[kind].segments);
}

void labelSegments(const SpotState& search, HitLists& lists) {
  const searchfC& model = *search.model;
  for (BorrowedSegment& word : lists.words.segments) {
    word.label = word.id == TraceNode::kStartLabel ? kStartText : labelText(model, word.id);
  }
  for (BorrowedSegment& phone : lists.phones.segments) phone.label = labelText(model, phone.id);
  for (BorrowedSegment& state : lists.states.segments) {
    if (search.reports(ResultFlag::Asap)) state.stateNumber = state.id;
    if (stateNumbersFitLabels(model)) state.id = modelOfState(model, state.id).output;
    state.label = nameOfOutput(search, state.id);
  }
}

std::optional<SpeechSpan> searchExtractHit(const SpotState& search, const PhraseEnd& end, int32_t score,
                                           int32_t svScore, HitLists& lists) {
  if (!hasBeginning(search.trace, search.paths[end.state].back)) return std::nullopt;
  searchTraceBacktrack(search, end, score, lists);
  labelSegments(search, lists);
  for (BorrowedSegment& phone : lists.phones.segments) phone.id = search.phoneIds[phone.id - search.model->wordCount];

  // The first word is the stretch before the phrase.
  const uint16_t start = lists.words.segments.front().end;
  lists.words.segments.erase(lists.words.segments.begin());
  for (const TraceKind kind : kTraceKinds) {
    if (!lists[kind].empty()) lists[kind].segments.front().begin = start;
  }
  lists.words.svScore = svScore;

  const SpeechSpan speech = speechSpan(lists, search.frameBase);
  if (!normalize(search, lists)) {
    for (const TraceKind kind : kTraceKinds) lists[kind].segments.clear();
  }
  return speech;
}

}  // namespace vrn
