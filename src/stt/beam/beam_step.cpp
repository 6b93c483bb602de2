// One frame of the CTC prefix beam search.
//
// Every hypothesis is extended by each of the frame's best tokens under the CTC rules: the blank and a repeat of
// the last token emit nothing, any other token emits itself and is scored by the language model. An extension that
// falls below the best score so far by more than the pruning margin is dropped before anything is built for it.
// The extensions then go, best first, into the next beam, where those whose recent tokens spell the same text merge
// into the better one, and at most max-beam-width stay. Hypotheses inside a vocabulary match have a beam of their
// own, merged by their match, and join the plain ones at the end.
//
// Each hypothesis is a single path: its score is the best over its alignments, not their sum.

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/console.h"
#include "stt/beam/ctc_beam_decoder.h"

namespace vrn {

namespace {

constexpr double kNoLanguageModelDelta = -0.8;
constexpr float kMinimumConfidence = 0.001f;

// The score of a hypothesis from its parts, in single precision.
float totalOf(const BeamParameters& p, float lm, double acoustic, uint32_t tokens) {
  return lm * p.alpha + static_cast<float>(acoustic) + static_cast<float>(tokens) * p.beta;
}

void raiseBest(Beam& beam, float score) {
  if (score > beam.bestScore) beam.bestScore = score;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Whether a beam follows a custom vocabulary or wake words through a trie.
bool hasTrie(const Beam& beam) {
  return (beam.customVocab && beam.customVocab->trie() != nullptr) ||
         (beam.wakeWords && beam.wakeWords->trie() != nullptr);
}

}  // namespace

float normaliseFrame(std::span<double> logits) {
  double maximum = -std::numeric_limits<double>::infinity();
  for (const double x : logits) maximum = std::max(maximum, x);
  double sum = 0;
  for (const double x : logits) sum += std::exp(x - maximum);
  const double logZ = std::log(sum) + maximum;
  double negativeEntropy = 0;
  for (double& x : logits) {
    x = std::exp(x - logZ);
    // A probability that underflows to 0 adds nothing to the entropy (its limit), where ln(0) * 0 would be NaN.
    if (x > 0) negativeEntropy += std::log(x) * x;
  }
  float confidence = static_cast<float>(1.0 + static_cast<double>(static_cast<float>(negativeEntropy)));
  if (kMinimumConfidence > confidence) confidence = kMinimumConfidence;
  for (double& x : logits) x = std::log(x);
  return confidence;
}

void selectTopTokens(std::span<const double> logProbs, size_t topN, Vector<std::pair<double, uint32_t>>& ranked) {
  ranked.clear();
  for (size_t i = 0; i < logProbs.size(); ++i) ranked.emplace_back(logProbs[i], static_cast<uint32_t>(i));
  auto better = [](const std::pair<double, uint32_t>& a, const std::pair<double, uint32_t>& b) {
    return a.first > b.first || (a.first == b.first && a.second < b.second);
  };
  const size_t n = std::min(topN, ranked.size());
  std::nth_element(ranked.begin(), ranked.begin() + static_cast<ptrdiff_t>(n), ranked.end(), better);
  ranked.resize(n);
  std::sort(ranked.begin(), ranked.end(), better);
}

uint64_t CtcBeamDecoder::ringHashWith(const BeamEntry& entry, int32_t token, Vector<int32_t>& history) const {
  // The newest tokens that stay in the ring after the push, oldest first, then the new one.
  history.clear();
  for (const TokenNode* node = entry.tokens.get(); node != nullptr && history.size() + 1 < ringCapacity_;
       node = node->previous.get()) {
    history.push_back(node->token);
  }
  uint64_t hash = kFnvOffsetBasis;
  for (size_t i = history.size(); i-- > 0;) hash = fnv1a(vocabulary_[static_cast<size_t>(history[i])], hash);
  return fnv1a(vocabulary_[static_cast<size_t>(token)], hash);
}

BeamPtr CtcBeamDecoder::takeBeam(const BeamParameters& parameters, StepScratch& scratch) {
  if (scratch.spareBeams.empty()) return makeShared<Beam>(parameters);
  BeamPtr beam = std::move(scratch.spareBeams.back());
  scratch.spareBeams.pop_back();
  beam->bestScore = kNoBestScore;
  beam->parameters = parameters;
  return beam;
}

void CtcBeamDecoder::recycle(BeamPtr beam, StepScratch& scratch) {
  // A beam that nobody else holds keeps its room for the next step's entries.
  if (!beam || beam.use_count() != 1 || scratch.spareBeams.size() >= StepScratch::kSpareBeams) return;
  beam->entries.clear();
  beam->customVocab.reset();
  beam->wakeWords.reset();
  scratch.spareBeams.push_back(std::move(beam));
}

bool CtcBeamDecoder::consumeLogit(uint64_t key, std::span<double> logits, uint64_t frame) {
  BeamPtr beam = getBeam(key);
  if (!beam) {
    printOut("No Beam Found with hash %zu\n", static_cast<size_t>(key));
    return false;
  }
  const float confidence = normaliseFrame(logits);
  Owned<StepScratch> scratch = beam->scratch.take();
  selectTopTokens(logits, beam->parameters.topN, scratch->ranked);

  if (beam->customVocab && beam->customVocab->trie() != nullptr) timestampsActive_ = 1;
  if (beam->wakeWords && beam->wakeWords->trie() != nullptr) timestampsActive_ = 1;
  BeamPtr plain = takeBeam(beam->parameters, *scratch);
  BeamPtr vocab = takeBeam(beam->parameters, *scratch);

  for (const BeamEntry& entry : beam->entries) {
    for (const auto& [logProbability, token] : scratch->ranked) {
      extend(*beam, entry, static_cast<int32_t>(token), logProbability, confidence, frame, *plain, *vocab, *scratch);
    }
  }
  endOfSentence_ = 0;

  selectEntries(*plain, false, *scratch);
  selectEntries(*vocab, true, *scratch);
  for (BeamEntry& entry : plain->entries) materialise(entry, vocabulary_, pool_);
  for (const BeamEntry& entry : vocab->entries) plain->copyEntry(entry);
  plain->setCustomVocab(beam->customVocab);
  plain->setWakeWords(beam->wakeWords);
  // The scratch goes on with the new beam; this step still uses it to recycle the old ones.
  StepScratch& own = *scratch;
  plain->scratch.put(std::move(scratch));
  {
    LockGuard lock(beamsMutex_);
    beams_[key] = std::move(plain);
  }
  recycle(std::move(vocab), own);
  recycle(std::move(beam), own);
  return true;
}

// A token begins a word, or adds its text to the last word, or (repeated) only moves the word's end. What it adds
// is held back until the selection keeps the extension. A word that is only the marker gives way to the next
// word, which takes over its match id.
void CtcBeamDecoder::growWords(const BeamEntry& entry, bool beginsWord, bool newToken, bool hasText, float confidence,
                               int64_t frame, BeamEntry& extension) const {
  PendingGrowth& pending = extension.pending;
  if (beginsWord) {
    pending.word = PendingGrowth::kNewWord;
    pending.mergedMatchId = -1;
    pending.previousEnd = entry.lastWordEnd;
    pending.previousVocab = entry.lastWordVocab;
    if (entry.words && entry.words->word.text == specialToken_) {
      pending.mergedMatchId = entry.words->word.matchId;
      pending.previousEnd = entry.words->previousEnd;
      pending.previousVocab = entry.words->previousVocab;
      extension.words = entry.words->previous;
    }
    pending.frame = frame;
    pending.confidence = confidence;
    extension.lastWordEnd = frame + 1;
    extension.lastWordVocab = 0;
  } else if (entry.words && hasText) {
    extension.lastWordEnd = frame + 1;
    if (newToken) {
      pending.word = PendingGrowth::kLongerWord;
      pending.confidence = confidence;
    }
  }
}

double CtcBeamDecoder::languageModelDelta(const LmqState& from, int32_t token, LmqState& state) const {
  state = LmqState{};
  if (!lm_) return kNoLanguageModelDelta;
  LmqState after{};
  double delta = lmqScore(*lm_, from, static_cast<uint32_t>(amToLm_[static_cast<size_t>(token)]), after);
  state = after;
  if (endOfSentence_) {
    LmqState end{};
    delta += lmqScore(*lm_, after, endOfSentenceIndex_, end);
    state = end;
  }
  return delta;
}

// How an extension of a hypothesis by one frame's token scores, worked out before anything is built for it.
struct CtcBeamDecoder::Scored {
  bool isToken;   // Not the blank.
  bool newToken;  // A token that is not the last frame's, so that it emits itself.
  double acoustic;
  float lm;
  float score;
  LmqState state;  // The language model's context after the token.
};

// Inline, as the search's innermost step: it runs for every token of every hypothesis in every frame.
[[gnu::always_inline]] inline bool CtcBeamDecoder::scoreExtension(const BeamParameters& p, const BeamEntry& entry,
                                                                  int32_t token, double logProbability,
                                                                  const Beam& plain, Scored& scored) const {
  scored.isToken = token >= 0 && static_cast<uint64_t>(token) < vocabulary_.size();
  const int32_t lastToken = entry.lastToken >= 0 ? entry.lastToken : -1;
  scored.newToken = scored.isToken && token != lastToken;
  scored.acoustic = static_cast<double>(entry.acousticScore) + logProbability;
  scored.lm = entry.lmScore;
  scored.score = totalOf(p, scored.lm, scored.acoustic, entry.tokenCount);
  // Without the language model's score the extension is at its best: one that falls out here is never scored.
  if (!(scored.score >= plain.bestScore - plain.parameters.pruneLog)) return false;
  scored.state = entry.lmState;
  if (scored.newToken) {
    const double delta = languageModelDelta(entry.lmState, token, scored.state);
    scored.lm = static_cast<float>(static_cast<double>(scored.lm) + delta);
    scored.score = totalOf(p, scored.lm, scored.acoustic, entry.tokenCount + 1);
  }
  const float threshold =
      (!entry.inMatch ? std::max(scored.score, plain.bestScore) : plain.bestScore) - plain.parameters.pruneLog;
  return scored.score > threshold;
}

[[gnu::always_inline]] inline bool CtcBeamDecoder::isWordStart(const BeamParameters& p, const BeamEntry& entry,
                                                               int32_t token) const {
  const std::string_view text = vocabulary_[static_cast<size_t>(token)];
  const std::string_view newest =
      entry.tokens ? std::string_view(vocabulary_[static_cast<size_t>(entry.tokens->token)]) : "";
  return p.wordLevel == 0 || contains(text, specialToken_) || newest == specialToken_;
}

void CtcBeamDecoder::extend(const Beam& beam, const BeamEntry& entry, int32_t token, double logProbability,
                            float confidence, uint64_t frame, Beam& plain, Beam& vocab, StepScratch& scratch) {
  Scored scored;
  if (!scoreExtension(beam.parameters, entry, token, logProbability, plain, scored)) return;

  BeamEntry extension = entry;
  extension.acousticScore = static_cast<float>(scored.acoustic);
  extension.lmScore = scored.lm;
  extension.totalScore = scored.score;
  extension.lastToken = token;
  extension.lmState = scored.state;

  const bool newWord = scored.isToken && isWordStart(beam.parameters, entry, token);
  if (scored.isToken) {
    const bool hasText = !vocabulary_[static_cast<size_t>(token)].empty();
    growWords(entry, newWord && scored.newToken, scored.newToken, hasText, confidence, static_cast<int64_t>(frame),
              extension);
  }
  if (scored.newToken) {
    extension.pending.token = token;
    extension.pending.ringHash = ringHashWith(entry, token, scratch.history);
    extension.tokenCount = entry.tokenCount + 1;
    if (hasTrie(beam)) {
      materialise(extension, vocabulary_, pool_);
      if (!matchVocabulary(beam, entry, token, extension, newWord, scored.acoustic, frame, plain, vocab)) return;
    }
  }

  if (extension.words || extension.pending.word == PendingGrowth::kNewWord) {
    extension.lastWordVocab = extension.inMatch;
  }
  Beam& target = extension.inMatch ? vocab : plain;
  raiseBest(target, extension.totalScore);
  target.entries.push_back(std::move(extension));
}

namespace {

// The spans of a path with a new match started at `frame`. The first match takes the first span while that one is
// open: the placeholder, or a first match that never completed. Once a second span is added the first is complete
// and never changes again, so only a path of one span can have it replaced.
SpanList startSpan(const BeamEntry& entry, int32_t matchId, int64_t frame, const std::shared_ptr<NodePool>& pool) {
  const VocabSpan started{-1, static_cast<int32_t>(frame), static_cast<int32_t>(frame + 1), -1, matchId};
  const SpanList& spans = entry.spans;
  if (!spans || (spans->count == 1 && spans->span.entryIndex == -1))
    return makePooled<SpanNode>(pool, SpanNode{nullptr, started, 1});
  return makePooled<SpanNode>(pool, SpanNode{spans, started, spans->count + 1});
}

// The spans of a path with the newest one changed.
SpanList withLastSpan(const BeamEntry& entry, const VocabSpan& span, const std::shared_ptr<NodePool>& pool) {
  if (!entry.spans) return makePooled<SpanNode>(pool, SpanNode{nullptr, span, 1});
  return makePooled<SpanNode>(pool, SpanNode{entry.spans->previous, span, entry.spans->count});
}

// How many of the newest words a collapse by the last span can change: a match takes at most one word a frame, and
// a completed match keeps the word that ended it behind them.
size_t collapseReach(const VocabSpan& span) {
  const int64_t frames = int64_t{span.endFrame} - span.startFrame;
  return frames < 0 ? 1 : static_cast<size_t>(frames) + 2;
}

std::span<const VocabListEntry> listOf(const CustomVocabularyParser* parser) {
  return parser != nullptr ? parser->entries() : std::span<const VocabListEntry>();
}

}  // namespace

void collapseVocabularyWords(Vector<WordRecord>& words, std::span<const VocabSpan> spans,
                             std::span<const VocabListEntry> list, bool keepLastWord) {
  if (spans.empty()) return;
  const VocabSpan& s = spans.back();
  if (s.entryIndex < 0 || s.writtenForm != 0 || s.matchId < 0) return;
  if (static_cast<size_t>(s.entryIndex) >= list.size()) return;
  const auto count = static_cast<int64_t>(words.size());
  const int64_t last = keepLastWord ? count - 2 : count - 1;
  const int64_t lowest = std::max<int64_t>(0, count - 1 - (int64_t{s.endFrame} - s.startFrame));
  int64_t first = -1;
  for (int64_t i = count - 1; i >= lowest; --i) {
    if (words[static_cast<size_t>(i)].matchId == s.matchId) {
      first = i;
      break;
    }
  }
  if (first < 0 || (keepLastWord && first > last)) return;

  WordRecord& word = words[static_cast<size_t>(first)];
  float confidence = 0;
  uint32_t pieces = 0;
  for (int64_t i = first; i <= last; ++i) {
    confidence += words[static_cast<size_t>(i)].confidenceSum;
    pieces += static_cast<uint32_t>(words[static_cast<size_t>(i)].pieces);
  }
  word.text = list[static_cast<size_t>(s.entryIndex)].writtenForm;
  word.confidenceSum = confidence;
  word.pieces = pieces;
  word.endFrame = words[static_cast<size_t>(last)].endFrame;
  word.matchId = -1;
  words.erase(words.begin() + first + 1, words.begin() + last + 1);
}

// What the matching of one extension reads: the hypothesis, its extension by the token, and the tries.
struct CtcBeamDecoder::Match {
  const Beam& beam;
  const BeamEntry& entry;
  BeamEntry& extension;
  std::string_view text;  // The token's.
  int32_t matchId;
  int64_t frame;
  double acoustic;
  const VocabTrie* customTrie;
  const VocabTrie* wakeTrie;
  Beam& plain;
  Beam& vocab;

  // The scores of a wake-word start, whose token earns the reward at once.
  float wakeLm() const { return extension.lmScore + beam.parameters.wwReward; }
  float wakeTotal() const { return totalOf(beam.parameters, wakeLm(), acoustic, entry.tokenCount + 1); }
};

bool CtcBeamDecoder::matchVocabulary(const Beam& beam, const BeamEntry& entry, int32_t token, BeamEntry& extension,
                                     bool newWord, double acoustic, uint64_t frame, Beam& plain, Beam& vocab) {
  const Match match{beam,
                    entry,
                    extension,
                    vocabulary_[static_cast<size_t>(token)],
                    nextMatchId(matchCounter_),
                    static_cast<int64_t>(frame),
                    acoustic,
                    beam.customVocab ? beam.customVocab->trie() : nullptr,
                    beam.wakeWords ? beam.wakeWords->trie() : nullptr,
                    plain,
                    vocab};
  if (!entry.inMatch) {
    if (newWord) startMatches(match, nullptr, String(match.text), entry.wakeWordBlocked);
    return true;
  }
  const VocabTrie* trie = entry.inWakeWord ? match.wakeTrie : match.customTrie;
  const CustomVocabularyParser* parser = entry.inWakeWord ? beam.wakeWords.get() : beam.customVocab.get();
  if (trie == nullptr) return false;
  const VocabTrieNode* peek = walkVocabTrie(*trie, match.text.substr(0, utf8CharLength(match.text)), entry.matchNode);
  if (peek == nullptr) return false;
  // A word boundary at which the match is complete ends it before this token, which may then begin others.
  if ((beam.parameters.wordLevel == 0 || contains(match.text, specialToken_)) && peek->complete) {
    completeMatch(match, parser);
  }
  return continueMatch(match, *trie, parser);
}

void CtcBeamDecoder::startMatches(const Match& match, const WordTail* words, const String& matchText,
                                  uint8_t wakeWordBlocked) {
  const BeamEntry& entry = match.entry;
  if (match.customTrie != nullptr) {
    if (const VocabTrieNode* node = walkVocabTrie(*match.customTrie, match.text, nullptr)) {
      startMatch(match, node, words, match.extension.lmScore, match.extension.totalScore, matchText, 0, wakeWordBlocked,
                 entry.wakeWordFrame);
    }
  }
  if (match.wakeTrie != nullptr && !entry.wakeWordBlocked && !entry.inWakeWord) {
    if (const VocabTrieNode* node = walkVocabTrie(*match.wakeTrie, match.text, nullptr)) {
      startMatch(match, node, words, match.wakeLm(), match.wakeTotal(), matchText, 1, 0, match.frame);
    }
  }
}

void CtcBeamDecoder::startMatch(const Match& match, const VocabTrieNode* node, const WordTail* before, float lm,
                                float total, const String& matchText, uint8_t inWakeWord, uint8_t blocked,
                                int64_t wakeFrame) {
  BeamEntry started = match.extension;
  started.lmScore = lm;
  started.totalScore = total;
  started.inMatch = 1;
  started.matchNode = node;
  started.matchText = matchText;
  started.spans = startSpan(match.entry, match.matchId, match.frame, pool_);
  started.inWakeWord = inWakeWord;
  started.wakeWordBlocked = blocked;
  started.wakeWordFrame = wakeFrame;
  // The match begins at the last word, of the extension unless others are given.
  WordTail words = before != nullptr ? *before : tailOf(match.extension, 1);
  if (!words.words.empty()) {
    words.words.back().matchId = match.matchId;
    words.words.back().isVocab = 1;
  }
  setTail(started, words, pool_);
  raiseBest(match.vocab, started.totalScore);
  match.vocab.entries.push_back(std::move(started));
}

void CtcBeamDecoder::completeMatch(const Match& match, const CustomVocabularyParser* parser) {
  const BeamEntry& entry = match.entry;
  const VocabSpan& span = lastSpan(entry);
  WordTail words = tailOf(match.extension, collapseReach(span));
  collapseVocabularyWords(words.words, {&span, 1}, listOf(parser), true);
  BeamEntry completed = match.extension;
  completed.inMatch = 0;
  completed.matchNode = nullptr;
  completed.matchText = entry.matchText;
  completed.spans = entry.spans;
  completed.inWakeWord = 0;
  completed.wakeWordBlocked = entry.inWakeWord;
  setTail(completed, words, pool_);
  raiseBest(match.plain, completed.totalScore);
  match.plain.entries.push_back(std::move(completed));
  // The token that ends the match may begin the next one: after a wake word only a custom word, which then keeps
  // wake words from starting again.
  startMatches(match, &words, entry.matchText + String(match.text), entry.inWakeWord);
}

bool CtcBeamDecoder::continueMatch(const Match& match, const VocabTrie& trie, const CustomVocabularyParser* parser) {
  const BeamEntry& entry = match.entry;
  BeamEntry& extension = match.extension;
  const VocabTrieNode* node = walkVocabTrie(trie, match.text, entry.matchNode);
  if (node == nullptr || node->children.empty()) return false;
  const BeamParameters& p = match.beam.parameters;
  // The reward stands in for the language model's score of the token.
  extension.lmScore = entry.lmScore + (entry.inWakeWord ? p.wwReward : p.cvReward);
  extension.totalScore = totalOf(p, extension.lmScore, match.acoustic, entry.tokenCount + 1);
  VocabSpan span = lastSpan(entry);
  span.endFrame = static_cast<int32_t>(match.frame + 1);
  if (node->wordIndex >= 0) {
    span.entryIndex = node->wordIndex;
    span.writtenForm = node->writtenForm;
    WordTail words = tailOf(extension, collapseReach(span));
    collapseVocabularyWords(words.words, {&span, 1}, listOf(parser), false);
    setTail(extension, words, pool_);
    extension.wakeWordBlocked = 1;
  } else {
    span.entryIndex = -1;
  }
  extension.spans = withLastSpan(entry, span, pool_);
  extension.inMatch = 1;
  extension.matchNode = node;
  extension.matchText = entry.matchText + String(match.text);
  return true;
}

namespace {

uint64_t mergeKey(const BeamEntry& entry, bool isVocabularyBeam) {
  if (!isVocabularyBeam) return entry.ringHash();
  uint64_t key = fnv1a(entry.inWakeWord ? "true" : "false");
  key = fnv1a(entry.wakeWordBlocked ? "true" : "false", key);
  key = fnv1a(entry.wakeWordFrame != 0 ? "true" : "false", key);
  return fnv1a(entry.matchText, key);
}

}  // namespace

void CtcBeamDecoder::selectEntries(Beam& beam, bool isVocabularyBeam, StepScratch& scratch) {
  Vector<BeamEntry>& entries = beam.entries;
  // Best first, equal scores in the order they came: a stable order, sorted as (score, position) pairs so that it
  // needs no buffer and reads no entry.
  scratch.byScore.clear();
  for (size_t i = 0; i < entries.size(); ++i)
    scratch.byScore.emplace_back(entries[i].totalScore, static_cast<uint32_t>(i));
  std::sort(scratch.byScore.begin(), scratch.byScore.end(), [](const auto& a, const auto& b) {
    return a.first > b.first || (a.first == b.first && a.second < b.second);
  });
  // The first of each key is the one that stays, and once one entry falls out by score or width every later one
  // does too. So at most one key more than the width is ever seen.
  const auto width = static_cast<size_t>(std::max(beam.parameters.maxBeamWidth, 0));
  scratch.seen.clear();
  scratch.selected.clear();
  for (const auto& [score, i] : scratch.byScore) {
    BeamEntry& entry = entries[i];
    const uint64_t key = mergeKey(entry, isVocabularyBeam);
    if (std::find(scratch.seen.begin(), scratch.seen.end(), key) != scratch.seen.end()) continue;
    scratch.seen.push_back(key);
    if (beam.bestScore - beam.parameters.pruneLog > entry.totalScore || scratch.selected.size() >= width) break;
    scratch.selected.push_back(std::move(entry));
  }
  entries.swap(scratch.selected);
  scratch.selected.clear();
}

}  // namespace vrn
