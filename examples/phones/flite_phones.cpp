#include "phones/flite_phones.h"

#include <flite/flite.h>

#include <mutex>
#include <stdexcept>
#include <string_view>

extern "C" cst_voice* register_cmu_us_slt(const char* voxdir);

namespace vrn::examples {
namespace {

// The steps of flite's synthesis that turn text into segments, in its order; each runs what the voice names under the
// hook, or the library's own. Those after them (intonation, durations, pitch and the wave) leave the segments as they
// are, which is why the program prints the same phones.
constexpr cst_synth_module kTextToSegments[] = {
    {"tokenizer_func", default_tokenization},
    {"textanalysis_func", default_textanalysis},
    {"pos_tagger_func", default_pos_tagger},
    {"phrasing_func", default_phrasing},
    {"lexical_insertion_func", default_lexical_insertion},
    {"pause_insertion_func", default_pause_insertion},
    {"postlex_func", nullptr},
    {nullptr, nullptr},
};

constexpr std::string_view kPause = "pau";

// flite keeps what a voice holds in shared tables, and the lexicon caches what it has looked up.
std::mutex& fliteLock() {
  static std::mutex lock;
  return lock;
}

// The "slt" voice: flite's default voice has no "ah", and says "aa" in its place.
cst_voice& voice() {
  static cst_voice* const slt = [] {
    flite_init();
    return register_cmu_us_slt(nullptr);
  }();
  if (slt == nullptr) throw std::runtime_error("flite has no voice \"slt\".");
  return *slt;
}

// Deletes an utterance, with all that was made in it, when it goes out of scope.
struct Utterance {
  cst_utterance* utterance = new_utterance();
  Utterance() = default;
  ~Utterance() { delete_utterance(utterance); }
  Utterance(const Utterance&) = delete;
  Utterance& operator=(const Utterance&) = delete;
};

}  // namespace

std::vector<std::string> flitePhonesOf(std::string_view text) {
  const std::string input(text);
  const std::lock_guard lock(fliteLock());
  cst_voice& slt = voice();
  Utterance said;
  utt_set_input_text(said.utterance, input.c_str());
  utt_init(said.utterance, &slt);
  if (apply_synth_method(said.utterance, kTextToSegments) == nullptr) {
    throw std::runtime_error("flite cannot read \"" + input + "\".");
  }
  std::vector<std::string> phones;
  cst_relation* segments = utt_relation(said.utterance, "Segment");
  for (cst_item* segment = segments ? relation_head(segments) : nullptr; segment != nullptr;
       segment = item_next(segment)) {
    const std::string_view phone = item_name(segment);
    if (phone != kPause) phones.emplace_back(phone);
  }
  return phones;
}

}  // namespace vrn::examples
