/*
 * Turns installed telephone prompts into a corpus. The list of each voice is unpacked and filtered
 * first, on one thread, which settles the split into slices. Threads then phonemise and decode the
 * prompts, each writing only to the places of its own index, so the result keeps the order of the
 * lists however the work is shared out. Prompts too short for their phones are dropped at the end.
 */
#include "train_phone_net/recordings.h"

#include <cstring>
#include <filesystem>
#include <sstream>

#include "phones/process.h"
#include "train_phone_net/ipa.h"
#include "train_phone_net/parallel.h"

namespace vrn::examples {
namespace {

constexpr size_t kHeldOutEvery = 10;

// Points to the caller's voice, as the finished utterances do too, so the voices must outlive the
// corpus.
struct Prompt {
  const Voice* voice;
  std::string file;
  std::string text;
};

std::string soundsOf(std::string_view language) { return "/usr/share/asterisk/sounds/" + std::string(language); }

// A line of the list is "name: text", where the name is the file's path without its ending.
std::vector<Prompt> promptsOf(const Voice& voice, Slice slice) {
  const std::string list = "/usr/share/doc/asterisk-core-sounds-" + std::string(voice.name) + "/core-sounds-" +
                           std::string(voice.name) + ".txt.gz";
  if (!std::filesystem::exists(list)) {
    throw std::runtime_error("The prompts of \"" + std::string(voice.name) + "\" are not installed (" + list + ").");
  }
  std::vector<Prompt> prompts;
  std::istringstream lines(runProgram({"zcat", list}));
  size_t index = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(": ");
    if (line.empty() || line.front() == ';' || colon == line.npos) continue;
    const std::string file = soundsOf(voice.name) + "/" + line.substr(0, colon) + ".g722";
    // A name with ".." could lead out of the directory of sounds. Dots in the text after the colon
    // do no harm, and without any dots `find` gives `npos`, which is never below `colon`.
    if (line.find("..") < colon || !std::filesystem::is_regular_file(file)) continue;
    // Only usable prompts advance the index, so of 25 of them, numbers 0, 10 and 20 are held out
    // and the other 22 are for training. Installing or removing sound files shifts the split.
    if ((index++ % kHeldOutEvery == 0) == (slice == Slice::HeldOut))
      prompts.push_back({&voice, file, line.substr(colon + 2)});
  }
  return prompts;
}

// The output is bare little-endian samples, copied as they are, so the host must be little-endian
// too. No rate is asked for, so the file's own must be `kSampleRate`.
std::vector<int16_t> decode(const std::string& file) {
  const std::string bytes =
      runProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "g722", "-i", file, "-f", "s16le", "-"});
  std::vector<int16_t> samples(bytes.size() / sizeof(int16_t));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
  return samples;
}

}  // namespace

Corpus readRecordings(std::span<const Voice> voices, Slice slice, unsigned threads) {
  std::vector<Prompt> prompts;
  for (const Voice& voice : voices) std::ranges::move(promptsOf(voice, slice), std::back_inserter(prompts));
  Corpus corpus(prompts.size());
  // Bytes and not `bool`, because `std::vector<bool>` packs neighbours into one word, which
  // threads may not write at the same time. A prompt of ten phones is kept if it lasts longer than
  // 0.03 * 12 = 0.36 seconds.
  std::vector<uint8_t> kept(prompts.size());
  Progress progress("Reading", prompts.size(), "recorded prompts", 50);
  forEachInParallel(prompts.size(), threads, [&](size_t i) {
    const Prompt& prompt = prompts[i];
    const std::vector<Phone> phones = phonemise(prompt.voice->name, prompt.text);
    std::vector<int16_t> samples = decode(prompt.file);
    const float seconds = static_cast<float>(samples.size()) / kSampleRate;
    // Each of the phone's states needs a few steps of the alignment.
    kept[i] = !phones.empty() && seconds > 0.03F * static_cast<float>(phones.size() + 2);
    corpus[i] = {prompt.voice, std::move(samples), evenLabels(phones, seconds), prompt.text};
    progress.add();
  });
  progress.finish();
  Corpus result;
  for (size_t i = 0; i < corpus.size(); ++i) {
    if (kept[i]) result.push_back(std::move(corpus[i]));
  }
  return result;
}

}  // namespace vrn::examples
