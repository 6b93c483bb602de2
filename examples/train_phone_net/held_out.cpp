#include "train_phone_net/held_out.h"

#include <cstdio>
#include <fstream>

#include "train_phone_net/recordings.h"

namespace vrn::examples {
namespace {

// About four and a half hours of speech, to place rates of one false alarm an hour and less.
constexpr size_t kSentences = 5400;
constexpr size_t kSilentSamples = kSampleRate / 2;

// As the transcripts of prompts are written for matching phrases: anything but a letter (of any alphabet) or an
// apostrophe parts words.
std::string wordsOf(const std::string& text) {
  std::string words = " ";
  for (const char c : text) {
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if ((lower >= 'a' && lower <= 'z') || lower == '\'' || static_cast<unsigned char>(c) >= 0x80) {
      words += lower;
    } else if (words.back() != ' ') {
      words += ' ';
    }
  }
  return words.back() == ' ' ? words : words + ' ';
}

}  // namespace

void writeHeldOutSpeech(const std::string& folder, unsigned threads, const Random& random) {
  Corpus corpus = readRecordings(kRecordedVoices, Slice::HeldOut, threads);
  std::ranges::move(synthesiseCorpus(kEspeakVoices, kSentences, threads, random), std::back_inserter(corpus));

  std::ofstream audio(folder + "/" + kHeldOutAudio, std::ios::binary), prompts(folder + "/" + kHeldOutPrompts);
  const std::vector<int16_t> silence(kSilentSamples);
  size_t samples = 0;
  for (const Utterance& utterance : corpus) {
    for (const std::vector<int16_t>* part : {&utterance.samples, &silence}) {
      audio.write(reinterpret_cast<const char*>(part->data()), static_cast<std::streamsize>(part->size() * 2));
      samples += part->size();
    }
    char end[32];
    std::snprintf(end, sizeof end, "%.3f", static_cast<double>(samples) / kSampleRate);
    prompts << end << '\t' << wordsOf(utterance.text) << '\t' << utterance.voice->name << '\n';
  }
  if (!audio.flush() || !prompts.flush())
    throw std::runtime_error("Cannot write the held-out speech to " + folder + ".");
  std::printf("Wrote %zu utterances, %.1f minutes.\n", corpus.size(), static_cast<double>(samples) / kSampleRate / 60);
}

}  // namespace vrn::examples
