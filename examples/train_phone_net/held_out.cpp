/*
 * Writes a corpus as one stretch of raw audio and a table that tells where each utterance ends in
 * it. Both go to replacement files first, and these are committed only once both are completely
 * written.
 */
#include "train_phone_net/held_out.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "replaced_file/replaced_file.h"

namespace vrn::examples {
namespace {

constexpr size_t kSilentSamples = kSampleRate / 2;

// As the transcripts of prompts are written for matching phrases: anything but a letter (of any alphabet) or an
// apostrophe parts words.
std::string wordsOf(const std::string& text) {
  // The blank at the start lets `back()` work from the first character on. "Don't stop!" becomes "
  // don't stop ", and a text without words a single blank.
  std::string words = " ";
  for (const char c : text) {
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    // Bytes from 0x80 up belong to UTF-8 characters beyond ASCII, and are kept unchanged.
    if ((lower >= 'a' && lower <= 'z') || lower == '\'' || static_cast<unsigned char>(c) >= 0x80) {
      words += lower;
    } else if (words.back() != ' ') {
      words += ' ';
    }
  }
  return words.back() == ' ' ? words : words + ' ';
}

}  // namespace

size_t writeHeldOutFiles(const std::string& folder, const Corpus& corpus) {
  ReplacedFile audioFile(folder + "/" + kHeldOutAudio), promptsFile(folder + "/" + kHeldOutPrompts);
  std::ofstream audio(audioFile.path(), std::ios::binary), prompts(promptsFile.path());
  const std::vector<int16_t> silence(kSilentSamples);
  size_t samples = 0;
  for (const Utterance& utterance : corpus) {
    for (const std::vector<int16_t>* part : {&utterance.samples, &silence}) {
      audio.write(reinterpret_cast<const char*>(part->data()), static_cast<std::streamsize>(part->size() * 2));
      samples += part->size();
    }
    char end[32];
    // Counted after the silence: a first utterance of 16000 samples gives 1.500.
    std::snprintf(end, sizeof end, "%.3f", static_cast<double>(samples) / kSampleRate);
    prompts << end << '\t' << wordsOf(utterance.text) << '\t' << utterance.voice->name << '\n';
  }
  // Closing flushes what is buffered, so a full disk shows in the check below.
  audio.close();
  prompts.close();
  if (!audio || !prompts) throw std::runtime_error("Cannot write the held-out speech to " + folder + ".");
  audioFile.commit();
  promptsFile.commit();
  return samples;
}

}  // namespace vrn::examples
