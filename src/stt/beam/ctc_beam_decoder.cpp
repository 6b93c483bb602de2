/*
 * Creates, copies, erases and reads out beams, which live in a map keyed by the hash of their
 * names, with a second map for templates. Each map has its own mutex, held only while the map or a
 * copy between its beams is handled; the other methods take a shared pointer through getBeam and
 * work on the beam after the lock is gone. A beam needs resetBeam, or a copy from another that has
 * hypotheses, before getBeamResult finds any entries. Reading a result sorts the entries, picks
 * the best one, then turns its words into text, times and ids.
 */
#include "stt/beam/ctc_beam_decoder.h"

#include <algorithm>

namespace vrn {

uint64_t hashBeamId(std::string_view id) { return fnv1a(id); }

// A code outside the list gives an empty string rather than null, so the result can be printed
// unchecked.
const char* decoderErrorText(int code) {
  switch (code) {
    case kDecoderOk:
      return "no error";
    case kDecoderBeamNotFound:
      return "beam hash not found";
    case kDecoderLogitError:
      return "logit error";
    case kDecoderNoTimestamps:
      return "timestamps not active";
    case kDecoderMissingOutput:
      return "missing out ptrs";
    case kDecoderNoEntries:
      return "no beam entries";
    default:
      return "";
  }
}

String replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  String result(text);
  // An empty `from` matches at every position, so the loop below would never end.
  if (from.empty()) return result;
  // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
  // again: "a" to "aa" turns "aba" into "aabaa" and stops.
  for (size_t at = result.find(from); at != String::npos; at = result.find(from, at + to.size())) {
    result.replace(at, from.size(), to);
  }
  return result;
}

CtcBeamDecoder::CtcBeamDecoder(std::span<const uint8_t> model, std::string_view specialToken, uint64_t ringCapacity)
    : specialToken_(specialToken),
      ringCapacity_(std::max<uint64_t>(ringCapacity, 1)),
      beamsMutex_(Cncr_MutexCreate()),
      templatesMutex_(Cncr_MutexCreate()),
      random_(std::random_device()()) {
  if (!model.empty()) {
    lm_ = lmqAllocModel(model);
    // A throw here destroys lm_ while the constructor unwinds, so the exception has to hold its
    // own copy of the text.
    if (lmqRC(lm_.get()) != kLmqOk) throw LmqException(lmqErrorText(lm_.get()));
    endOfSentenceIndex_ = lmqWordIndex(*lm_, "</s>");
  }
}

CtcBeamDecoder::~CtcBeamDecoder() = default;

void CtcBeamDecoder::setVocabulary(std::span<const std::string_view> tokens) {
  vocabulary_.clear();
  for (const std::string_view token : tokens) vocabulary_.emplace_back(token);
  // Kept parallel to vocabulary_: index i holds the model's word index for token i. It stays empty
  // without a language model.
  amToLm_.clear();
  if (lm_) {
    for (const String& token : vocabulary_) amToLm_.push_back(static_cast<int32_t>(lmqWordIndex(*lm_, token)));
  }
}

BeamPtr CtcBeamDecoder::getBeam(uint64_t key) const {
  LockGuard lock(beamsMutex_);
  const auto found = beams_.find(key);
  // The pointer is copied under the lock, so the beam outlives a later eraseBeam for as long as
  // the caller holds it.
  return found == beams_.end() ? nullptr : found->second;
}

String CtcBeamDecoder::makeBeamName() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::uniform_int_distribution<int> digit(0, 15);
  std::uniform_int_distribution<int> variant(8, 11);
  String name;
  for (const int group : {8, 4, 4, 4, 12}) {
    if (!name.empty()) name += '-';
    for (int i = 0; i < group; ++i) {
      // Positions count the hyphens: 8+1+4+1 puts the version digit at 14, and 4+1 more puts the
      // variant digit, one of 8, 9, a or b, at 19.
      const size_t position = name.size();
      if (position == 14) {
        name += '4';
      } else if (position == 19) {
        name += kDigits[variant(random_)];
      } else {
        name += kDigits[digit(random_)];
      }
    }
  }
  return name;
}

bool CtcBeamDecoder::createBeam(std::string_view name, const BeamParameters& parameters, uint64_t& id) {
  const String drawn = name.empty() ? makeBeamName() : String();
  const uint64_t key = hashBeamId(name.empty() ? std::string_view(drawn) : name);
  LockGuard lock(beamsMutex_);
  // A taken key is refused, never overwritten, and the id is set to 0.
  if (beams_.contains(key)) {
    id = 0;
    return false;
  }
  BeamParameters withRing = parameters;
  // The decoder's ring capacity overrides whatever the caller put in the parameters.
  withRing.ringCapacity = ringCapacity_;
  beams_.emplace(key, makeShared<Beam>(withRing));
  id = key;
  return true;
}

bool CtcBeamDecoder::createNewBeamWithCustomVocabOrWakeWords(std::string_view name, const BeamParameters& parameters,
                                                             std::span<const String> customLines,
                                                             std::span<const String> wakeWordLines, uint64_t& id) {
  if (!createBeam(name, parameters, id)) return false;
  const BeamPtr beam = getBeam(id);
  // createBeam has released the lock by now, so another thread may already have erased the beam.
  if (!beam) return false;
  if (!customLines.empty()) {
    auto parser = makeShared<CustomVocabularyParser>(specialToken_);
    for (const String& line : customLines) parser->parseLine(line);
    beam->setCustomVocab(std::move(parser));
  }
  if (!wakeWordLines.empty()) {
    auto parser = makeShared<CustomVocabularyParser>();
    for (const String& line : wakeWordLines) parser->parseLine(line);
    beam->setWakeWords(std::move(parser));
  }
  return true;
}

void CtcBeamDecoder::resetBeam(uint64_t id) {
  const BeamPtr beam = getBeam(id);
  if (!beam) return;
  beam->entries.clear();
  BeamEntry& entry = beam->addEntry();
  // The fresh hypothesis needs the model's start-of-sentence context, from which its first word is
  // scored.
  if (lm_) lmqBeginState(*lm_, entry.lmState);
}

void CtcBeamDecoder::eraseBeam(uint64_t id) {
  LockGuard lock(beamsMutex_);
  beams_.erase(id);
}

bool CtcBeamDecoder::copyBeam(uint64_t from, uint64_t to) {
  LockGuard lock(beamsMutex_);
  const auto source = beams_.find(from);
  const auto target = beams_.find(to);
  if (source == beams_.end() || target == beams_.end() || !source->second || !target->second) return false;
  // Assigning into the existing object keeps the target's key and the pointers already handed out
  // valid; copying a beam onto itself is skipped.
  if (source->second != target->second) *target->second = *source->second;
  return true;
}

bool CtcBeamDecoder::storeBeamTemplate(uint64_t id, std::string_view templateName) {
  const BeamPtr beam = getBeam(id);
  if (!beam) return false;
  LockGuard lock(templatesMutex_);
  // The template is a separate Beam object, and it replaces an earlier one of the same name.
  templates_[hashBeamId(templateName)] = makeShared<Beam>(*beam);
  return true;
}

uint64_t CtcBeamDecoder::createBeamFromTemplate(std::string_view templateName) {
  LockGuard templatesLock(templatesMutex_);
  const auto found = templates_.find(hashBeamId(templateName));
  if (found == templates_.end()) return 0;
  const uint64_t id = hashBeamId(makeBeamName());
  // Taken while the template lock is held. storeBeamTemplate never holds both, since getBeam
  // releases the beams lock first, so the two cannot wait on each other.
  LockGuard beamsLock(beamsMutex_);
  beams_[id] = makeShared<Beam>(*found->second);
  return id;
}

void CtcBeamDecoder::removeBeamTemplate(std::string_view templateName) {
  LockGuard lock(templatesMutex_);
  templates_.erase(hashBeamId(templateName));
}

namespace {

// The best entry of a beam sorted best first, and its score. With `lm`, the end of the sentence is scored on the side,
// so that the beam goes on unchanged.
const BeamEntry& bestEntry(const Beam& beam, const LmqModel* lm, uint32_t endOfSentenceIndex, float& bestScore) {
  const BeamEntry* best = &beam.entries.front();
  bestScore = best->totalScore;
  if (!lm) return *best;
  for (size_t i = 0; i < beam.entries.size(); ++i) {
    const BeamEntry& entry = beam.entries[i];
    LmqState after;
    const float total =
        entry.totalScore + beam.parameters.alpha * lmqScore(*lm, entry.lmState, endOfSentenceIndex, after);
    // The first entry must replace the raw score set above, or totals would be compared with a
    // score lacking the sentence end. With alpha 0.5, scores -4.0 and -4.2 and end scores -3 and
    // -1 give -5.5 and -4.7, so the second wins.
    if (i == 0 || total > bestScore) {
      best = &entry;
      bestScore = total;
    }
  }
  return *best;
}

// The first word at or after the wake word's frame, or the first of all when none is.
size_t firstAfterWakeWord(std::span<const WordRecord> words, int64_t wakeWordFrame) {
  for (size_t i = 0; i < words.size(); ++i) {
    // As unsigned, a negative wake word frame exceeds any non-negative start frame, so no such
    // word matches and the result is 0, keeping all words.
    if (static_cast<uint64_t>(words[i].startFrame) >= static_cast<uint64_t>(wakeWordFrame)) return i;
  }
  return 0;
}

// A geometry from a model may be of any size: times beyond the range saturate.
uint64_t millisecondsAt(int64_t frame, double msPerFrame) {
  constexpr double kBeyond = 18446744073709551616.0;  // 2^64
  const double ms = static_cast<double>(frame) * msPerFrame;
  // Written as a negation so that NaN also gives 0.
  if (!(ms > 0)) return 0;
  // Converting a double of 2^64 or more to uint64_t is undefined, hence the check before the cast.
  return ms >= kBeyond ? UINT64_MAX : static_cast<uint64_t>(ms);
}

}  // namespace

int CtcBeamDecoder::getBeamResult(uint64_t id, float* score, Vector<ResultWord>* words, bool keepTokens,
                                  int32_t* wordIdBase, double msPerFrame, bool endOfSentence) {
  const BeamPtr beam = getBeam(id);
  if (!beam) return kDecoderBeamNotFound;
  std::stable_sort(beam->entries.begin(), beam->entries.end(),
                   [](const BeamEntry& a, const BeamEntry& b) { return a.totalScore > b.totalScore; });
  // bestEntry reads the front entry, so an empty beam must stop here.
  if (beam->entries.empty()) return kDecoderNoEntries;

  float bestScore = 0;
  const BeamEntry& best = bestEntry(*beam, endOfSentence ? lm_.get() : nullptr, endOfSentenceIndex_, bestScore);
  // The base and score are written before the two checks below, so a caller gets them even with an
  // error code.
  if (wordIdBase != nullptr) *wordIdBase = static_cast<int32_t>(static_cast<uint32_t>(best.wordIdBase));
  if (score != nullptr) *score = bestScore;
  if (words == nullptr) return kDecoderMissingOutput;
  if (!timestampsActive_) return kDecoderNoTimestamps;

  const Vector<WordRecord> all = wordsOf(best);
  const size_t first = keepTokens ? 0 : firstAfterWakeWord(all, best.wakeWordFrame);
  words->clear();
  for (size_t i = first; i < all.size(); ++i) {
    const WordRecord& word = all[i];
    String text = replaceAll(replaceAll(word.text, specialToken_, ""), "<unk>", "");
    // Ids count only the words returned: with base 7 and two words skipped, the third word gets id
    // 7. A confidence sum of 2.7 over 3 pieces gives 0.9.
    words->push_back({std::move(text), millisecondsAt(word.startFrame, msPerFrame),
                      millisecondsAt(word.endFrame, msPerFrame), word.confidenceSum / static_cast<float>(word.pieces),
                      best.wordIdBase + (i - first)});
  }
  return kDecoderOk;
}

}  // namespace vrn
