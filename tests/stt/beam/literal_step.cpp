/*
 * Advances a beam by one frame of logits, holding each hypothesis as plain strings and word lists
 * that are copied whenever it is extended. literalStep normalises the frame, extends every entry
 * by each of the best tokens, and sorts the extensions into a plain list and a list of those
 * inside a vocabulary match. Each list is pruned alone, and the two are joined into the beam it
 * returns. The input beam stays unchanged, but the decoder does not: its match counter advances
 * and its endOfSentence flag is cleared.
 */
#include "stt/beam/literal_step.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vrn::test {

namespace {

uint64_t fnv(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    // 64-bit FNV-1a. Without the cast, a signed char above 0x7f, as in UTF-8 text, would
    // sign-extend and flip the upper bits of the hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string firstCharacter(const std::string& text) { return text.substr(0, utf8CharLength(text)); }

}  // namespace

void LiteralRing::push(const std::string& text) {
  // Read before the write, so that the push that fills the ring does not move oldestIndex. With
  // capacity 2, "a" and "b" leave it at 0; "c" then overwrites slot 0 and moves it to 1, which
  // gives the order "b", "c".
  const bool wasFull = full;
  slots[writeIndex] = text;
  writeIndex += 1;
  if (wasFull) oldestIndex = (oldestIndex + 1) % capacity;
  if (writeIndex == capacity) {
    full = true;
    writeIndex = 0;
  }
  hashCache = 0;
}

uint64_t LiteralRing::hash() {
  // Zero means not yet computed, which is why push resets it. The slots join from oldest to newest
  // without a separator, so "a" then "b" hashes like a single "ab".
  if (hashCache == 0) {
    std::string joined;
    for (uint64_t i = 0; i < capacity; ++i) joined += slots[(oldestIndex + i) % capacity];
    hashCache = fnv(joined);
  }
  return hashCache;
}

LiteralEntry& LiteralBeam::addEntry() {
  LiteralEntry& entry = entries.emplace_back();
  entry.tokenRing = std::make_shared<LiteralRing>(ringCapacity);
  return entry;
}

namespace {

void collapse(std::vector<LiteralWord>& words, const std::vector<LiteralSpan>& spans,
              const std::vector<VocabListEntry>& list, bool keepLastWord) {
  if (spans.empty()) return;
  // Replaces the spoken words of the latest span by their written form, but only if that span
  // names a finished entry whose writtenForm is 0. The word tagged with the span's matchId marks
  // where to start. With keepLastWord the newest word lies after the match and stays: for new,
  // york, the, the first two become one word and "the" remains.
  const LiteralSpan s = spans.back();
  if (s.entryIndex < 0 || s.writtenForm != 0 || s.matchId < 0) return;
  const int64_t count = static_cast<int64_t>(words.size());
  const int64_t last = keepLastWord ? count - 2 : count - 1;
  int64_t i = count - 1;
  // A frame starts at most one word, so the length of the span in frames bounds how far back the
  // tagged word can be. An empty word list ends with i below stop and returns.
  const int64_t stop = std::max<int64_t>(0, count - 1 - (s.endFrame - s.startFrame));
  for (; i >= stop; --i) {
    if (words[static_cast<size_t>(i)].matchId == s.matchId) break;
  }
  if (i < stop) return;
  if (keepLastWord && i > last) return;
  LiteralWord& word = words[static_cast<size_t>(i)];
  word.text = std::string(list[static_cast<size_t>(s.entryIndex)].writtenForm);
  float confidence = 0;
  uint32_t pieces = 0;
  for (int64_t k = i; k <= last; ++k) {
    confidence += words[static_cast<size_t>(k)].confidenceSum;
    pieces += static_cast<uint32_t>(words[static_cast<size_t>(k)].pieces);
  }
  word.confidenceSum = confidence;
  word.pieces = pieces;
  word.endFrame = words[static_cast<size_t>(last)].endFrame;
  // Clearing the tag makes a second collapse of the same span find nothing and leave the words
  // alone.
  word.matchId = -1;
  words.erase(words.begin() + i + 1, words.begin() + last + 1);
}

std::vector<VocabListEntry> listOf(const CustomVocabularyParser* parser) {
  if (parser == nullptr) return {};
  return {parser->entries().begin(), parser->entries().end()};
}

void raise(LiteralBeam& beam, float score) {
  if (score > beam.bestScore) beam.bestScore = score;
}

void prune(LiteralBeam& beam, bool isVocabularyBeam) {
  // Sorting by falling score makes the first index recorded for a key its best entry, so the
  // filter below keeps that one and drops its duplicates. The sort is stable, so equal scores keep
  // their order of insertion.
  std::stable_sort(beam.entries.begin(), beam.entries.end(),
                   [](const LiteralEntry& a, const LiteralEntry& b) { return a.totalScore > b.totalScore; });
  std::vector<std::pair<uint64_t, size_t>> firstOf;
  std::vector<uint64_t> keys;
  for (size_t i = 0; i < beam.entries.size(); ++i) {
    LiteralEntry& entry = beam.entries[i];
    uint64_t key = 0;
    if (isVocabularyBeam) {
      // Entries in a match merge by three flags and the matched text, not by the ring: different
      // earlier words do not keep them apart. Of wakeWordFrame only zero or nonzero counts.
      std::string text = entry.inWakeWord ? "true" : "false";
      text += entry.wakeWordBlocked ? "true" : "false";
      text += entry.wakeWordFrame != 0 ? "true" : "false";
      key = fnv(text + entry.matchText);
    } else {
      key = entry.tokenRing->hash();
    }
    keys.push_back(key);
    const auto found = std::find_if(firstOf.begin(), firstOf.end(), [&](const auto& p) { return p.first == key; });
    if (found == firstOf.end()) firstOf.emplace_back(key, i);
  }
  std::vector<LiteralEntry> kept;
  int keptCount = 0;
  for (size_t i = 0; i < beam.entries.size(); ++i) {
    const auto found = std::find_if(firstOf.begin(), firstOf.end(), [&](const auto& p) { return p.first == keys[i]; });
    if (found->second != i) continue;
    if (beam.bestScore - beam.pruneLog > beam.entries[i].totalScore || keptCount >= beam.maxBeamWidth) continue;
    kept.push_back(beam.entries[i]);
    ++keptCount;
  }
  beam.entries = std::move(kept);
}

}  // namespace

LiteralBeam literalStep(LiteralDecoder& decoder, const LiteralBeam& beam, std::vector<double> x, uint64_t frame) {
  const size_t count = x.size();
  const uint64_t V = decoder.vocabulary.size();

  double m = -std::numeric_limits<double>::infinity();
  for (const double v : x) m = std::max(m, v);
  double sum = 0;
  // Subtracting the maximum first keeps exp from overflowing on large logits.
  for (const double v : x) sum += std::exp(v - m);
  const double logZ = std::log(sum) + m;
  double H = 0;
  for (double& v : x) v = std::exp(v - logZ);
  for (const double p : x) {
    if (p > 0) H += std::log(p) * p;
  }
  // H is the negative entropy, so a certain frame gives 1. Two equally likely indices give 1 -
  // 0.693 = 0.307, and three give 1 - 1.099, which is below the floor and becomes 0.001.
  float confidence = static_cast<float>(1.0 + static_cast<double>(static_cast<float>(H)));
  if (0.001f > confidence) confidence = 0.001f;
  // A probability that underflowed to 0 becomes minus infinity here.
  for (double& v : x) v = std::log(v);

  std::vector<uint64_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) { return x[a] > x[b]; });
  order.resize(std::min<size_t>(beam.topN, count));

  const VocabTrie* customTrie = beam.customVocab != nullptr ? beam.customVocab->trie() : nullptr;
  const VocabTrie* wakeTrie = beam.wakeWords != nullptr ? beam.wakeWords->trie() : nullptr;
  const std::vector<VocabListEntry> customList = listOf(beam.customVocab);
  const std::vector<VocabListEntry> wakeList = listOf(beam.wakeWords);

  LiteralBeam plain = beam;
  plain.entries.clear();
  plain.bestScore = -1e9f;
  LiteralBeam vocab = plain;
  const std::string& special = decoder.specialToken;

  for (const LiteralEntry& E : beam.entries) {
    for (const uint64_t t : order) {
      const int32_t lastToken = E.lastToken >= 0 ? E.lastToken : -1;
      const double acoustic = static_cast<double>(E.acousticScore) + x[t];
      float lm = E.lmScore;
      std::shared_ptr<LmqState> state = E.lmState;
      float score = lm * beam.alpha + static_cast<float>(acoustic) + static_cast<float>(E.tokenCount) * beam.beta;

      bool newWord = false;
      if (t < V) {
        const std::string& text = decoder.vocabulary[t];
        // The last case covers a word mark that came as a token of its own: the piece after it
        // opens the word.
        newWord = beam.wordLevel == 0 || text.find(special) != std::string::npos || E.tokenRing->newest() == special;
      }
      // Tests the score before any language-model lookup. Written as a negated comparison, it also
      // drops a NaN.
      if (!(score >= plain.bestScore - plain.pruneLog)) continue;

      // Index V is the blank and is stored as lastToken too, so a token repeated after a blank is
      // new while a direct repeat is not.
      const bool newToken = t < V && static_cast<int32_t>(t) != lastToken;
      if (newToken) {
        auto fresh = std::make_shared<LmqState>();
        double delta = -0.8;
        if (decoder.lm != nullptr) {
          delta = lmqScore(*decoder.lm, *E.lmState, lmqWordIndex(*decoder.lm, decoder.vocabulary[t]), *fresh);
          if (decoder.endOfSentence) {
            auto second = std::make_shared<LmqState>();
            delta += lmqScore(*decoder.lm, *fresh, lmqWordIndex(*decoder.lm, "</s>"), *second);
            fresh = second;
          }
        }
        state = fresh;
        lm = static_cast<float>(static_cast<double>(lm) + delta);
        score = lm * beam.alpha + static_cast<float>(acoustic) + static_cast<float>(E.tokenCount + 1) * beam.beta;
      }

      // Outside a match the threshold is never below the entry's own score less the margin. With
      // score 5, best 3 and margin 0 it is 5 and the extension falls; inside a match it is 3 and
      // the extension passes.
      const float threshold = (!E.inMatch ? std::max(score, plain.bestScore) : plain.bestScore) - plain.pruneLog;
      if (!(score > threshold)) continue;

      std::vector<LiteralWord> words = E.words;
      if (t < V) {
        const std::string& text = decoder.vocabulary[t];
        if (newWord && static_cast<int32_t>(t) != lastToken) {
          int32_t merged = -1;
          if (!words.empty() && words.back().text == special) {
            // The lone word mark gives way to the piece that follows. Its matchId moves along, or
            // collapse could not find where the match began.
            merged = words.back().matchId;
            words.pop_back();
          }
          words.push_back(
              {text, static_cast<int64_t>(frame), static_cast<int64_t>(frame) + 1, 1, confidence, merged, 0});
        } else if (!words.empty() && !text.empty()) {
          // A repeated token only lengthens the word; a different piece also adds its text,
          // confidence and count. Blanks change nothing, so a word ends with its last token's
          // frame.
          words.back().endFrame = static_cast<int64_t>(frame) + 1;
          if (static_cast<int32_t>(t) != lastToken) {
            words.back().text += text;
            words.back().confidenceSum += confidence;
            words.back().pieces += 1;
          }
        }
      }

      // push changes the ring, so each extension needs its own copy of the one in E.
      auto ring = std::make_shared<LiteralRing>(*E.tokenRing);
      uint32_t tokenCount = E.tokenCount;
      if (newToken) {
        ring->push(decoder.vocabulary[t]);
        tokenCount += 1;
      }

      LiteralEntry ext;
      ext.acousticScore = static_cast<float>(acoustic);
      ext.lmScore = lm;
      ext.totalScore = score;
      ext.tokenCount = tokenCount;
      ext.lastToken = static_cast<int32_t>(t);
      ext.inMatch = E.inMatch;
      ext.matchNode = E.matchNode;
      ext.matchText = E.matchText;
      ext.spans = E.spans;
      ext.words = words;
      ext.lmState = state;
      ext.tokenRing = ring;
      ext.inWakeWord = E.inWakeWord;
      ext.wakeWordBlocked = E.wakeWordBlocked;
      ext.wakeWordFrame = E.wakeWordFrame;

      bool dropped = false;
      if (newToken && (customTrie != nullptr || wakeTrie != nullptr)) {
        const int32_t u = ++decoder.matchCounter;
        const std::string& text = decoder.vocabulary[t];
        const std::string first = firstCharacter(text);
        const auto f = static_cast<int32_t>(frame);
        auto newMatch = [&](const VocabTrieNode* n, std::vector<LiteralWord> list, float lmScore, float total,
                            std::string matchText, uint8_t inWakeWord, uint8_t blocked, int64_t wakeFrame) {
          LiteralEntry& added = vocab.entries.emplace_back(ext);
          added.inMatch = 1;
          added.matchNode = n;
          added.spans = E.spans;
          // Needs at least one span in E. An unfinished first span is overwritten; otherwise the
          // new one is appended. The same id goes on the span and on the newest word, which ties
          // them together for collapse.
          if (added.spans.front().entryIndex == -1) {
            added.spans.front() = {-1, f, f + 1, -1, u};
          } else {
            added.spans.push_back({-1, f, f + 1, -1, u});
          }
          if (!list.empty()) {
            list.back().matchId = u;
            list.back().isVocab = 1;
          }
          added.words = list;
          added.lmScore = lmScore;
          added.totalScore = total;
          added.matchText = matchText;
          added.inWakeWord = inWakeWord;
          added.wakeWordBlocked = blocked;
          added.wakeWordFrame = wakeFrame;
          raise(vocab, total);
        };
        const float L = ext.lmScore;
        const float wakeTotal = (L + beam.wwReward) * beam.alpha + static_cast<float>(acoustic) +
                                static_cast<float>(E.tokenCount + 1) * beam.beta;
        // A match can open only at the start of a word. The plain extension is still added further
        // down, so both readings compete. A wake word earns its reward from this first token, a
        // custom entry only from the next.
        if (!E.inMatch) {
          if (newWord) {
            if (customTrie != nullptr) {
              if (const VocabTrieNode* n = walkVocabTrie(*customTrie, text, nullptr)) {
                newMatch(n, ext.words, L, ext.totalScore, text, 0, E.wakeWordBlocked, E.wakeWordFrame);
              }
            }
            if (wakeTrie != nullptr && E.wakeWordBlocked == 0) {
              if (const VocabTrieNode* n = walkVocabTrie(*wakeTrie, text, nullptr)) {
                newMatch(n, ext.words, L + beam.wwReward, wakeTotal, text, 1, E.wakeWordBlocked,
                         static_cast<int64_t>(frame));
              }
            }
          }
        } else {
          const VocabTrie* trie = E.inWakeWord ? wakeTrie : customTrie;
          const std::vector<VocabListEntry>& list = E.inWakeWord ? wakeList : customList;
          const VocabTrieNode* peek = walkVocabTrie(*trie, first, E.matchNode);
          // Nothing is lost by dropping a failed match outright if the plain reading, split off
          // when the match opened, has survived pruning.
          if (peek == nullptr) {
            dropped = true;
          } else {
            // The match is finished and this token starts the next word, so the entry returns to
            // the plain list with its earlier rewards still in lmScore. The same token may also
            // open another match, which builds on the collapsed words in W.
            if ((beam.wordLevel == 0 || text.find(special) != std::string::npos) && peek->complete) {
              std::vector<LiteralWord> W = ext.words;
              collapse(W, E.spans, list, true);
              LiteralEntry& completed = plain.entries.emplace_back(ext);
              completed.inMatch = 0;
              completed.matchNode = nullptr;
              completed.matchText = E.matchText;
              completed.spans = E.spans;
              completed.inWakeWord = 0;
              completed.wakeWordBlocked = E.inWakeWord;
              completed.wakeWordFrame = E.wakeWordFrame;
              completed.words = W;
              raise(plain, completed.totalScore);
              if (customTrie != nullptr) {
                if (const VocabTrieNode* n = walkVocabTrie(*customTrie, text, nullptr)) {
                  newMatch(n, W, L, ext.totalScore, E.matchText + text, 0, E.inWakeWord, E.wakeWordFrame);
                }
              }
              if (wakeTrie != nullptr && E.wakeWordBlocked == 0 && E.inWakeWord == 0) {
                if (const VocabTrieNode* n = walkVocabTrie(*wakeTrie, text, nullptr)) {
                  newMatch(n, W, L + beam.wwReward, wakeTotal, E.matchText + text, 1, 0, static_cast<int64_t>(frame));
                }
              }
            }
            const VocabTrieNode* n = walkVocabTrie(*trie, text, E.matchNode);
            if (n == nullptr) {
              dropped = true;
            } else {
              // The reward replaces the language-model score of this token. With E.lmScore at -3,
              // a delta of -0.8 and a reward of 2, the new score is -1, not -3.8.
              ext.lmScore = E.lmScore + (E.inWakeWord ? beam.wwReward : beam.cvReward);
              ext.totalScore = ext.lmScore * beam.alpha + static_cast<float>(acoustic) +
                               static_cast<float>(E.tokenCount + 1) * beam.beta;
              ext.spans = E.spans;
              if (n->wordIndex >= 0) {
                ext.spans.back().entryIndex = n->wordIndex;
                ext.spans.back().endFrame = f + 1;
                ext.spans.back().writtenForm = n->writtenForm;
                collapse(ext.words, ext.spans, list, false);
                ext.wakeWordBlocked = 1;
              } else {
                ext.spans.back().entryIndex = -1;
                ext.spans.back().endFrame = f + 1;
              }
              // Only a node with children can stay in the match; at a leaf the extension is
              // dropped.
              if (!n->children.empty()) {
                ext.inMatch = 1;
                ext.matchNode = n;
                ext.matchText = E.matchText + text;
              } else {
                dropped = true;
              }
            }
          }
        }
      }
      if (dropped) continue;

      if (!ext.words.empty()) ext.words.back().isVocab = ext.inMatch;
      LiteralBeam& target = ext.inMatch ? vocab : plain;
      target.entries.push_back(ext);
      raise(target, ext.totalScore);
    }
  }
  decoder.endOfSentence = false;

  // Pruning the lists apart keeps matches from crowding out plain entries, and the result can hold
  // up to twice maxBeamWidth. The matches are appended after the plain entries, so the whole is
  // not sorted, and bestScore remains that of the plain list.
  prune(plain, false);
  prune(vocab, true);
  for (const LiteralEntry& entry : vocab.entries) {
    LiteralEntry& copy = plain.entries.emplace_back(entry);
    copy.tokenRing = std::make_shared<LiteralRing>(*entry.tokenRing);
  }
  return plain;
}

}  // namespace vrn::test
