#include "lm/grammars/zarn_sentences.h"

#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "core/base/console.h"
#include "lm/grammars/transducer_counts.h"
#include "lm/words/lm_random.h"
#include "lm/words/word_table.h"
#include "zarn/graph/walk.h"
#include "zarn/optimize/determinize.h"
#include "zarn/optimize/minimize.h"

namespace vrn {
namespace {

constexpr uint64_t kNoWord = UINT64_MAX;
constexpr uint64_t kFirstWords = 1000;
constexpr uint64_t kFirstTableWords = 5000;
constexpr uint64_t kUniqueDrawLimit = 50000;  // Draws after which no unique sentence is written any more.
constexpr uint64_t kRepeatLimit = 500;        // A sentence drawn this often ends its attempt.
constexpr uint64_t kStallLimit = 10;          // Budget extensions without a new sentence.
constexpr uint64_t kRedrawsPerArc = 5000;
constexpr float kBackoffShare = 0.25F;

bool isEpsilon(std::string_view text) { return text == "ε"; }

// How a walk through the transducer ended.
enum class Walk : uint8_t {
  Complete,  // At the end word.
  Strayed,   // At a target beyond the states.
  Failed,    // With a failure that ends the generation.
};

// The arcs of one state with their shares, reused from state to state.
struct ArcChoices {
  Vector<float> shares;
  Vector<uint32_t> arcs;
  Vector<uint32_t> targets;
};

class SentenceWalker {
 public:
  SentenceWalker(const zarn_trans& t, const u64hash& words, const SentenceOptions& options, uint64_t endId,
                 std::string_view startWord, std::string_view endWord)
      : t_(t), words_(words), options_(options), endId_(endId), startWord_(startWord), endWord_(endWord) {
    markStatesThatEnd();
  }

  // Writes the sentences from the transducer's start states, of which there is at least one; 0, or 1 on a failure.
  uint8_t generate(ByteStream& out) {
    bool unique = options_.forceUnique;
    if (unique && options_.useWeight) {
      printOut("Warning! useWeight and forceUnique can't be used simultaneously, turning off forceUnique\n");
      unique = false;
    }
    const std::span<const uint32_t> starts = zarn_start_states(t_);
    const uint64_t asked = options_.sentences;
    // No more sentences than the draws before the limit can ever be entered, however many are asked for.
    DrawnSentences drawn{u64hash(unique ? std::min(asked, kUniqueDrawLimit) : 0)};
    AttemptBudget budget{asked};
    uint64_t written = 0;
    bool failed = false;  // After a walk that strayed or a failed write, the attempts go on but write nothing.
    while (written < asked) {
      const Draw drew = draw(starts, unique && !failed, drawn);
      if (drew == Draw::Failed) return kSentencesFailed;
      // Past the unique-draw limit nothing is written any more.
      if (drew == Draw::Exhausted) break;
      if (drew == Draw::Strayed) failed = true;
      if (drew == Draw::Write && !failed) {
        streamPrint(out, "%s\n", sentence_.c_str());
        if (!streamOk(out)) {
          failed = true;
        } else {
          ++written;
        }
      }
      if (!budget.spend(written)) break;
    }
    return failed ? kSentencesFailed : kSentencesDone;
  }

 private:
  // What one attempt drew.
  enum class Draw : uint8_t {
    Write,      // A sentence to write.
    Repeated,   // A sentence drawn too often already, which ends the attempt.
    Strayed,    // A walk that left the states.
    Exhausted,  // No draw left before the unique-draw limit.
    Failed,     // A failure that ends the generation.
  };

  // How often each sentence was drawn, when each must be new, and how many draws there were.
  struct DrawnSentences {
    u64hash times;
    uint64_t draws = 0;
  };

  // The attempts allowed: ten for each sentence asked at first, and as many again whenever they are nearly spent
  // while sentences still come; kStallLimit extensions in a row without a new sentence end the generation.
  struct AttemptBudget {
    uint64_t asked;
    uint64_t total = 10 * asked;
    uint64_t attempts = 0;
    uint64_t stalls = 0;
    std::optional<uint64_t> writtenAtExtension;

    // Counts an attempt after which `written` sentences stand; false when no attempt may follow.
    bool spend(uint64_t written) {
      if (attempts + 2 == total && written < asked) {
        stalls = writtenAtExtension == written ? stalls + 1 : 0;
        if (stalls > kStallLimit) return false;
        total += asked;
        writtenAtExtension = written;
      }
      return ++attempts < total;
    }
  };

  // Walks until a sentence may be written or the attempt ends. Without `unique`, the first sentence walked is the one;
  // with it, a sentence drawn before is drawn again, up to kRepeatLimit times.
  Draw draw(std::span<const uint32_t> starts, bool unique, DrawnSentences& drawn) {
    for (;;) {
      const Walk walked = walk(starts);
      if (walked == Walk::Failed) return Draw::Failed;
      if (walked == Walk::Strayed) return Draw::Strayed;
      if (!unique) return Draw::Write;
      if (++drawn.draws >= kUniqueDrawLimit) return Draw::Exhausted;
      const uint64_t* times = drawn.times.lookup(sentence_);
      if (!times) {
        drawn.times.insert(sentence_, 1);
        return Draw::Write;
      }
      if (*times >= kRepeatLimit) return Draw::Repeated;
      drawn.times.insert(sentence_, *times + 1);
    }
  }

  // One sentence into sentence_.
  Walk walk(std::span<const uint32_t> starts) {
    const auto n = static_cast<uint32_t>(starts.size());
    const auto index = static_cast<uint32_t>(static_cast<float>(lm_rand()) / kLmRandMax * static_cast<float>(n));
    uint32_t state = starts[std::min(index, n - 1)];
    sentence_.clear();
    uint64_t strayed = 0;  // Steps from states where no arc with the end word can be reached.
    for (;;) {
      // From such states a walk meets a state without arcs before it has taken a step from every state, unless it
      // goes round a cycle, which it would do for ever.
      if (state < endsHere_.size() && !endsHere_[state] && ++strayed > maxState_) {
        consolePrint(Console::Err,
                     "Error! pick_random_path --> no arc with the end word can be reached from state %" PRIu32 "\n",
                     state);
        return Walk::Failed;
      }
      uint32_t target = 0;
      const uint64_t word = pick(state, &target);
      if (word == kNoWord) return Walk::Failed;
      if (target >= maxState_) {
        printOut("zarn_sentences --> Detected next_state>maxState\n");
        return Walk::Strayed;
      }
      if (word == endId_) return Walk::Complete;
      state = target;
    }
  }

  // Draws an arc of the state, appends its word and answers the word's id, or kNoWord on a failure.
  uint64_t pick(uint32_t state, uint32_t* target) {
    if (!collectChoices(state)) return kNoWord;
    const auto count = static_cast<uint32_t>(choices_.arcs.size());
    uint32_t index = pick_arc_index(choices_.shares, count);
    for (uint64_t draws = 1; choices_.targets[index] >= maxState_; ++draws) {
      if (draws > kRedrawsPerArc * count) {
        printOut(
            "zarn_sentences --> pick_random_path --> random sentence generation is probably in an infinite loop. "
            "This happens when unique sentences are requested but total is larger than the grammar can "
            "generate\n");
        flushOut();
        index = 0;
        break;
      }
      index = pick_arc_index(choices_.shares, count);
    }
    const uint32_t arc = choices_.arcs[index];
    *target = choices_.targets[index];
    const char* text = labelOf(arc);
    const uint64_t id = words_.find(text);
    if (id == u64hash::kMissing) {
      consolePrint(Console::Err, "Error! pick_random_path --> Unseen word in hwords --> %s\n", text);
      return kNoWord;
    }
    if (!leftOut(text)) {
      if (!sentence_.empty()) sentence_ += ' ';
      sentence_ += text;
    }
    return id;
  }

  // Kept boundary words are like any other word here: a tag among them is left out with the tags.
  bool leftOut(std::string_view word) const {
    if (options_.stripBoundaries && (word == startWord_ || word == endWord_)) return true;
    if (options_.skipTags && is_tag_label(String(word).c_str())) return true;
    return isEpsilon(word);
  }

  const char* labelOf(uint32_t arc) const {
    return options_.inputLabels ? zarn_arc_ilabel_text(t_, arc) : zarn_arc_olabel_text(t_, arc);
  }

  // The arcs of the state and their shares; false, after a message, when it has none.
  bool collectChoices(uint32_t state) {
    choices_.shares.clear();
    choices_.arcs.clear();
    choices_.targets.clear();
    for (ArcIter it = zarn_arcs_out(t_, state); !it.done(); it.next()) {
      choices_.arcs.push_back(it.value());
      choices_.targets.push_back(zarn_arc_next_state(t_, it.value()));
    }
    const size_t count = choices_.arcs.size();
    if (count == 0) {
      printOut("Error! No arcs left to visit\n");
      flushOut();
      return false;
    }
    if (!options_.lmMode) {
      for (const uint32_t arc : choices_.arcs) {
        const float weight = options_.useWeight ? zarn_arc_weight(t_, arc) : 0.0F;
        choices_.shares.push_back(std::pow(10.0F, -weight / 10.0F) / static_cast<float>(count));
      }
      return true;
    }
    // A language model: words and back-offs each get a quarter when their weight is no probability below 1.
    enum Class : uint8_t { kWholeBackoff, kBackoff, kWholeWord, kWord };
    Vector<uint8_t> classes;
    uint32_t wholeBackoffs = 0;
    uint32_t wholeWords = 0;
    for (const uint32_t arc : choices_.arcs) {
      float share = options_.useWeight ? zarn_arc_weight(t_, arc) : 0.0F;
      if (!(share > 0 && share <= 1)) share = 1;
      const bool backoff = isEpsilon(zarn_arc_olabel_text(t_, arc));
      const bool whole = share >= 1;
      classes.push_back(backoff ? (whole ? kWholeBackoff : kBackoff) : (whole ? kWholeWord : kWord));
      wholeBackoffs += backoff && whole;
      wholeWords += !backoff && whole;
      choices_.shares.push_back(share);
    }
    for (size_t i = 0; i < count; ++i) {
      if (classes[i] == kWholeBackoff) choices_.shares[i] *= kBackoffShare / static_cast<float>(wholeBackoffs);
      if (classes[i] == kWholeWord) choices_.shares[i] *= kBackoffShare / static_cast<float>(wholeWords);
      if (classes[i] == kBackoff || classes[i] == kWord) choices_.shares[i] *= kBackoffShare;
    }
    normalize_probs(choices_.shares);
    return true;
  }

  // Marks the states from which an arc with the end word can be reached; a walk anywhere else can never end well.
  void markStatesThatEnd() {
    const Vector<uint32_t> reachable = zarn_reachable_states(t_);
    maxState_ = static_cast<uint32_t>(zarn_num_states(t_));
    endsHere_.assign(maxState_, 0);
    Vector<Vector<uint32_t>> sources(maxState_);
    Vector<uint32_t> queue;
    for (const uint32_t s : reachable) {
      if (s >= maxState_) continue;
      for (ArcIter it = zarn_arcs_out(t_, s); !it.done(); it.next()) {
        const uint32_t arc = it.value();
        const uint32_t target = zarn_arc_next_state(t_, arc);
        if (words_.find(labelOf(arc)) == endId_) {
          if (!endsHere_[s]) queue.push_back(s);
          endsHere_[s] = 1;
        } else if (target < maxState_ && target != s) {
          sources[target].push_back(s);
        }
      }
    }
    for (size_t next = 0; next < queue.size(); ++next) {
      for (const uint32_t source : sources[queue[next]]) {
        if (!endsHere_[source]) {
          endsHere_[source] = 1;
          queue.push_back(source);
        }
      }
    }
  }

  const zarn_trans& t_;
  const u64hash& words_;
  const SentenceOptions& options_;
  uint64_t endId_;
  std::string_view startWord_;
  std::string_view endWord_;
  uint32_t maxState_ = 0;
  Vector<uint8_t> endsHere_;
  ArcChoices choices_;
  String sentence_;
};

}  // namespace

void normalize_probs(std::span<float> probabilities) {
  float sum = 0;
  for (const float p : probabilities) sum += p;
  for (float& p : probabilities) p = sum > 1e-20F ? p / sum : 1.0F / static_cast<float>(probabilities.size());
}

uint32_t pick_arc_index(std::span<float> probabilities, uint32_t count) {
  const uint32_t fallback = static_cast<uint32_t>(lm_rand()) % count;
  if (probabilities.empty()) return fallback;
  const std::span<float> shares = probabilities.first(std::min<size_t>(count, probabilities.size()));
  normalize_probs(shares);
  float running = 0;
  for (float& p : shares) p = running += p;
  const float draw = static_cast<float>(lm_rand()) / kLmRandMax;
  for (uint32_t i = 0; i < shares.size(); ++i) {
    if (shares[i] >= draw) return i;
  }
  return fallback;
}

void seed_random(int32_t seed) {
  std::srand(seed != 0 ? static_cast<unsigned>(seed) : static_cast<unsigned>(std::time(nullptr)));
}

bool find_word_pair_ids(const u64hash& words, std::string_view a, std::string_view b, uint64_t* idA, uint64_t* idB) {
  const uint64_t first = words.find(a);
  const uint64_t second = words.find(b);
  if (idA) *idA = first;
  if (idB) *idB = second;
  return first != u64hash::kMissing && second != u64hash::kMissing;
}

uint8_t zarn_g_to_random_sentences(zarn_trans* fst, ByteStream* out, const SentenceOptions& options,
                                   std::string_view startWord, std::string_view endWord) {
  if (!out || streamOpen(*out) != StreamCode::Ok) return kSentencesNoOutput;
  seed_random(options.seed);
  if (!fst) {
    consolePrint(Console::Err, "Error! NULL fst in zarn_g_to_random_sentences\n");
    return kSentencesFailed;
  }
  TransPtr work(fst);
  // The walk below expands the whole of each view; one that stops has no deterministic form to walk.
  const auto stopped = [&] {
    zarn_num_states(*work);
    const ZarnStatus status = zarn_determinize_status(*work);
    if (status.ok()) return false;
    consolePrint(Console::Err, "Error! %.*s\n", static_cast<int>(status.message().size()), status.message().data());
    return true;
  };
  if (options.minimize) {
    work = zarn_minimize(*work);
    if (stopped()) return kSentencesFailed;
  }
  if (!options.lmMode) {
    work = zarn_determinize_pairs(*work, kDefaultQuantum);
    if (stopped()) return kSentencesFailed;
  }

  if (zarn_start_states(*work).empty()) {
    consolePrint(Console::Err, "Error! No start state in zarn_g_to_random_sentences\n");
    return kSentencesFailed;
  }
  u64hash words(kFirstWords);
  Owned<wordTable> table = new_wordTable(kFirstTableWords);
  collect_arc_words(*work, words, *table, zarn_start_states(*work), true,
                    options.inputLabels ? WalkLabels::Input : WalkLabels::Output, WalkLoops::Include);
  const String start(startWord);
  const String end(endWord);
  find_boundaries(table.get(), start.c_str(), end.c_str());
  if (table->st < 0 || table->en < 0) {
    streamPrint(*out,
                "Error! Both %s and %s must be present in the model or grammar definition for "
                "zarn_g_to_random_sentences\n",
                start.c_str(), end.c_str());
    return kSentencesNoOutput;
  }
  SentenceWalker walker(*work, words, options, static_cast<uint64_t>(table->en), startWord, endWord);
  return walker.generate(*out);
}

SentenceOptions sentence_options(uint8_t minimize, uint8_t useWeight, uint8_t lmMode, uint8_t stripBoundaries,
                                 uint8_t forceUnique, uint64_t sentences, int32_t seed, uint8_t skipTags,
                                 uint8_t inputLabels) {
  return {.minimize = minimize != 0,
          .useWeight = useWeight != 0,
          .lmMode = lmMode != 0,
          .stripBoundaries = stripBoundaries != 0,
          .forceUnique = forceUnique != 0,
          .sentences = sentences,
          .seed = seed,
          .skipTags = skipTags != 0,
          .inputLabels = inputLabels != 0};
}

uint8_t zarn_g_to_random_sentences(zarn_trans* fst, ByteStream* out, const void* /*unused*/, uint8_t minimize,
                                   uint8_t useWeight, uint8_t lmMode, uint8_t stripBoundaries, uint8_t forceUnique,
                                   uint64_t sentences, int32_t seed, uint8_t skipTags, const char* startWord,
                                   const char* endWord, uint8_t inputLabels) {
  const SentenceOptions options = sentence_options(minimize, useWeight, lmMode, stripBoundaries, forceUnique, sentences,
                                                   seed, skipTags, inputLabels);
  return zarn_g_to_random_sentences(fst, out, options, startWord ? startWord : "", endWord ? endWord : "");
}

}  // namespace vrn
