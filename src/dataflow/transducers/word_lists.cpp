/*
 * Converts tokens with times and scores into word lists, and word lists into text. An NLU parse
 * yields candidates whose labels point back to token positions; through these each label gets its
 * times and scores, and the result goes through the same list builder as plain tokens. Plain text
 * takes that path too, once it is split into words. The builder rewrites tag openers to the form
 * that the joining of labels recognises and leaves out.
 */
#include "dataflow/transducers/word_lists.h"

#include "core/base/arithmetic.h"
#include "dataflow/element/error.h"
#include "zarn/networks/nlu.h"

namespace vrn {
namespace {

constexpr std::string_view kTagOpener = "{ ";
constexpr std::string_view kSearchTagOpener = "{_";
constexpr std::string_view kTagCloser = "}";
// In the order in which they are cut out.
constexpr std::string_view kSilenceMarks[] = {"<wp>", "<s>", "</s>"};
// Five fractional bits: a score of 1.5 is kept as 48.
constexpr double kScoreScale = 32;

// Cuts every occurrence of the mark out, with the blanks that follow it.
void cutOut(String& text, std::string_view mark) {
  for (size_t at = text.find(mark); at != String::npos; at = text.find(mark, at)) {
    // Only blanks after the mark go, so "a <s> b" becomes "a b", while "a <s>" keeps its blank and
    // becomes "a ".
    size_t end = at + mark.size();
    while (end < text.size() && text[end] == ' ') ++end;
    text.erase(at, end - at);
  }
}

// With a factor of 10, time 1234 gives frame 123, and time 700000 gives 70000, which wraps to
// 4464. The quotient is held to int32 first, because converting a double that is out of range is
// undefined.
uint16_t frameOf(int32_t time, double frameFactor) {
  if (frameFactor == 0) return 0;
  // Frames are kept in 16 bits, as every reader of the lists expects; what lies beyond wraps.
  return static_cast<uint16_t>(saturate<int32_t>(static_cast<double>(time) / frameFactor));
}

bool isJoined(std::string_view label) {
  return !label.empty() && !label.starts_with(kTagOpener) && label != kTagCloser;
}

}  // namespace

Owned<seglist> wordListFromTokens(bool showSilence, double frameFactor, std::span<const std::string_view> tokens,
                                  std::span<const TokenTimes> times, std::span<const float> scores) {
  // Room for one entry per token, and for one entry when there are no tokens.
  Owned<seglist> list = wordListNew(std::max<size_t>(tokens.size(), 1));
  size_t filled = 0;
  for (size_t t = 0; t < tokens.size(); ++t) {
    String label(tokens[t]);
    // Same length, only the second character changes: "{_city" becomes "{ city".
    if (label.starts_with(kSearchTagOpener)) label[1] = ' ';
    if (!showSilence) {
      for (const std::string_view mark : kSilenceMarks) cutOut(label, mark);
    }
    // `filled` stays put while `t` moves on, so the following tokens still take their own times
    // and scores.
    if (label.empty()) continue;
    Segment& entry = list->segments[filled++];
    if (t < times.size()) {
      entry.begin = frameOf(times[t].begin, frameFactor);
      entry.end = frameOf(times[t].end, frameFactor);
    }
    if (t < scores.size()) entry.score = saturate<int32_t>(static_cast<double>(scores[t]) * kScoreScale);
    entry.label = std::move(label);
  }
  // Cuts off the entries that dropped tokens left unused, but keeps one.
  list->segments.resize(std::max<size_t>(filled, 1));
  return list;
}

String wordListJoin(const seglist& list, int64_t* scoreSum) {
  String text;
  int64_t sum = 0;
  for (const Segment& entry : list.segments) {
    if (!isJoined(entry.label)) continue;
    if (!text.empty()) text += ' ';
    text += entry.label;
    // Summed in 64 bits, as a few large int32 scores would overflow 32. The scores of tags are
    // left out along with their labels.
    sum += entry.score;
  }
  if (scoreSum) *scoreSum = sum;
  return text;
}

void resultTextsFromWordLists(DataFlowDecoderResult& result) {
  if (!result.phrase) return;
  Vector<Segment>& phrases = result.phrase->segments;
  for (size_t entry = 0; entry < phrases.size(); ++entry) {
    // Phrase entries and NLU matches share the index, so the two must stay in the same order.
    const std::span<const Owned<seglist>> matches = result.nluMatches(entry);
    if (matches.empty() || !matches.front()) continue;
    String text = wordListJoin(*matches.front());
    if (!text.empty()) phrases[entry].label = std::move(text);
  }
}

DataFlowRC nluResultsFromTokens(Element& element, zarn_trans& nlu, bool showSilence, double frameFactor,
                                std::span<const std::string_view> tokens, std::span<const TokenTimes> times,
                                std::span<const float> scores, uint64_t maxResults, Vector<Owned<seglist>>& results) {
  VRN_TRY(dataFlowGetRC(element));
  const ZarnOr<RcPtr<zarn_nlu_result>> answer = parseNlu(tokens, nlu, maxResults);
  if (!answer.ok()) {
    dataFlowDescribeError(element, "nlu results: %s", zarn_error_kind_text(answer.status().code()));
    return dataFlowSetRC(element, DataFlowRC::InvalidArgument);
  }
  const RcPtr<zarn_nlu_result>& parsed = *answer;

  // Cleared only after the parse has succeeded; a failure leaves the earlier results with the
  // caller.
  results.clear();
  results.reserve(parsed->candidates().size());
  Vector<std::string_view> labels;
  Vector<TokenTimes> labelTimes;
  Vector<float> labelScores;
  for (const zarn_nlu_candidate& candidate : parsed->candidates()) {
    const size_t count = candidate.tokens.size();
    // The labels are views into the candidate, which `answer` keeps alive; the list builder copies
    // them.
    labels.assign(candidate.tokens.begin(), candidate.tokens.end());
    labelTimes.assign(count, TokenTimes{});
    labelScores.assign(count, 0.0F);
    // A label of no token takes the begin of the next one that has a token, so the walk goes backwards.
    int32_t following = 0;
    // With positions {-1, 2} and a token 2 that spans 40 to 55, the last label gets 40 to 55 and
    // the marker before it 40 to 40. Markers after the last token get 0.
    for (size_t j = count; j-- > 0;) {
      // A label beyond the end of the positions is treated as one without a token. The test for a
      // negative value must come before the unsigned cast below.
      const int64_t t = j < candidate.positions.size() ? candidate.positions[j] : -1;
      if (t < 0 || static_cast<uint64_t>(t) >= tokens.size()) {
        labelTimes[j] = {following, following};
        continue;
      }
      const auto token = static_cast<size_t>(t);
      if (token < times.size()) labelTimes[j] = times[token];
      if (token < scores.size()) labelScores[j] = scores[token];
      following = labelTimes[j].begin;
    }
    results.push_back(wordListFromTokens(showSilence, frameFactor, labels, labelTimes, labelScores));
  }
  return DataFlowRC::Ok;
}

DataFlowRC nluResultsFromText(Element& element, zarn_trans& nlu, bool showSilence, double frameFactor,
                              std::string_view text, uint64_t maxResults, Vector<Owned<seglist>>& results) {
  VRN_TRY(dataFlowGetRC(element));
  Vector<std::string_view> tokens{"<s>"};
  // Runs of blanks give no empty words: in "a  b" the second blank is found at its own start and
  // skipped. After the last word `at` passes the end and stops the loop. An empty text leaves just
  // the two sentence marks.
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) tokens.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  tokens.push_back("</s>");
  // As long as the tokens, and all zero, so each label gets frame 0 and score 0.
  const Vector<TokenTimes> times(tokens.size());
  const Vector<float> scores(tokens.size(), 0.0F);
  return dataFlowSetRC(element, nluResultsFromTokens(element, nlu, showSilence, frameFactor, tokens, times, scores,
                                                     maxResults, results));
}

}  // namespace vrn
