/*
 * Makes labelled utterances by having speech programs read random sentences in batches, each batch
 * with one voice and a temporary folder of its own. The audio comes back through wave files, and
 * the phone times through the programs' output; where there are no times, the phones are spread
 * evenly. Either way the phones become segments, and labelsOf turns these into labels with
 * ascending end times, on which the lookup by time relies. Batches run in parallel, and one that
 * fails is tried again with other sentences.
 */
#include "train_phone_net/corpus.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base/arithmetic.h"
#include "core/stream/audio_streams.h"
#include "phones/process.h"
#include "train_phone_net/ipa.h"
#include "train_phone_net/parallel.h"
#include "train_phone_net/sentences.h"

namespace vrn::examples {
namespace {

// Festival takes a while to start, so one run reads many sentences.
constexpr size_t kSentencesInBatch = 40;
// Factors on the length of the speech, so more than 1 is slower.
constexpr Range kStretch{0.8F, 1.45F};

// Festival has no setting for pace and pitch that all its voices heed, so this rewrites what they have planned to say.
constexpr const char* kFestivalPrelude = R"(
  (define (scale-all utt relation feature factor)
    (mapcar (lambda (item)
              (if (assoc feature (item.features item))
                  (item.set_feat item feature (* factor (item.feat item feature)))))
            (utt.relation.items utt relation)))
  (define (vary utt)
    (scale-all utt 'Segment 'end stretch)
    (scale-all utt 'Target 'pos stretch)
    (scale-all utt 'Target 'f0 pitch)
    utt)
  (set! after_analysis_hooks (list vary))
  (define (say text new-stretch new-pitch file)
    (set! stretch new-stretch)
    (set! pitch new-pitch)
    (let ((utt (SynthText text)))
      (utt.wave.resample utt 16000)
      (utt.save.wave utt file 'riff)
      (mapcar (lambda (item) (format t "%s:%f " (item.name item) (item.feat item 'end)))
              (utt.relation.items utt 'Segment))
      (format t "\n")))
)";

// Owns a new folder and deletes it with all that is in it, also when an exception ends the batch.
// It cannot be copied, or two owners would delete the same folder.
class TemporaryFolder {
 public:
  TemporaryFolder() : path_(std::filesystem::temp_directory_path() / "phone-net-XXXXXX") {
    // mkdtemp writes the name it chose over the X's, so `path_` is the real folder from here on.
    if (!mkdtemp(path_.data())) throw std::system_error(errno, std::generic_category(), "Cannot make " + path_);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() {
    // With an error code remove_all reports a failure instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct Reading {
  std::string text;
  float stretch, pitch;
  std::string waveFile;
};

// Both synthesisers leave the audio in the files, and answer with a line of "phone:end" for each reading.

std::string runFlite(const Voice& voice, std::span<const Reading> readings) {
  // One run for each reading. The answers are joined in the order of the readings, because
  // synthesiseBatch pairs them line by line.
  std::string timings;
  for (const Reading& reading : readings) {
    timings += runProgram({"flite", "-voice", std::string(voice.name), "-psdur", "--setf",
                           "duration_stretch=" + std::to_string(reading.stretch), "--setf",
                           "f0_shift=" + std::to_string(reading.pitch), "-t", reading.text, "-o", reading.waveFile});
  }
  return timings;
}

std::string runFestival(const Voice& voice, std::span<const Reading> readings, const std::string& scriptFile) {
  std::ofstream script(scriptFile);
  script << "(voice_" << voice.name << ")" << kFestivalPrelude;
  for (const Reading& reading : readings) {
    // std::quoted puts a backslash before quotes and backslashes, so a text cannot end its Scheme
    // string early.
    script << "(say " << std::quoted(reading.text) << " " << reading.stretch << " " << reading.pitch << " "
           << std::quoted(reading.waveFile) << ")\n";
  }
  // Closing flushes the script, which festival could otherwise find incomplete.
  script.close();
  return runProgram({"festival", "--batch", scriptFile});
}

// Espeak-ng speaks at 22 kHz, and tells its phones but not their times.
void runEspeak(const Voice& voice, std::span<const Reading> readings, const std::string& spokenFile) {
  // The pace is divided by the stretch: 0.8 gives 219 words per minute and 1.45 gives 121. The
  // pitch is multiplied and capped, so a factor of 2.2 gives 99 and not 110.
  constexpr float kWordsPerMinute = 175, kMiddlePitch = 50, kHighestPitch = 99;
  for (const Reading& reading : readings) {
    const auto pitch = std::min(kHighestPitch, std::round(kMiddlePitch * reading.pitch));
    // After "--" a text that begins with a dash is not taken for an option. All readings share
    // `spokenFile`, since sox has converted it before the next one overwrites it.
    runProgram({"espeak-ng", "-v", std::string(voice.name), "-s",
                std::to_string(std::lround(kWordsPerMinute / reading.stretch)), "-p",
                std::to_string(std::lround(pitch)), "-w", spokenFile, "--", reading.text});
    runProgram(
        {"sox", spokenFile, "-t", "wav", "-r", std::to_string(kSampleRate), "-b", "16", "-c", "1", reading.waveFile});
  }
}

std::vector<int16_t> readSamples(const std::string& path) {
  uint64_t count = 0;
  const RcPtr<ByteStream> file = streamFromAudioFileName(path.c_str(), "r", AudioFormat::Pcm16kWithCount, &count);
  if (streamOpen(*file) != StreamCode::Ok) throw std::runtime_error(streamErrorDetail(*file));
  std::vector<int16_t> samples(count);
  // Cuts the vector down to what was really read, if that is less than the announced count.
  samples.resize(streamRead(*file, samples.data(), sizeof(int16_t), samples.size()));
  return samples;
}

struct Segment {
  Phone phone;
  float end;
};

// Reads entries such as "er:0.30 r:0.36", which become a single "er" that ends at 0.36. The name
// stops at the last colon of an entry.
std::vector<Segment> parseTimings(const std::string& line) {
  static const Phone kEr = phoneNamed("er"), kR = phoneNamed("r");
  std::vector<Segment> segments;
  std::istringstream entries(line);
  for (std::string entry; entries >> entry;) {
    const size_t colon = entry.rfind(':');
    const Segment segment{phoneNamed(entry.substr(0, colon)), std::stof(entry.substr(colon + 1))};
    // One voice speaks every "er" in two halves, and calls the second "r".
    if (segment.phone == kR && !segments.empty() && segments.back().phone == kEr) {
      segments.back().end = segment.end;
    } else {
      segments.push_back(segment);
    }
  }
  return segments;
}

// Every phone in equal parts.
std::vector<Label> labelsOf(std::span<const Segment> segments) {
  std::vector<Label> labels;
  for (size_t i = 0; i < segments.size(); ++i) {
    // Before the first segment stands a pause that ends at 0, so the first phone has a left
    // neighbour and a start.
    const Segment before = i > 0 ? segments[i - 1] : Segment{kPause, 0}, now = segments[i];
    if (now.phone == kPause) {
      // Pauses in a row become one label: with ends at 0.2 and 0.5, the first is taken out and the
      // second covers both.
      if (i > 0 && before.phone == kPause) labels.pop_back();
      labels.push_back({kPauseState, now.end});
      continue;
    }
    const Phone after = i + 1 < segments.size() ? segments[i + 1].phone : kPause;
    const auto [begin, middle, end] = statesOf(before.phone, now.phone, after);
    const float third = (now.end - before.end) / 3;
    // A phone from 0.30 to 0.60 gets ends at 0.40, 0.50 and 0.60. The last is the segment's own
    // end, so no rounding error builds up from phone to phone.
    labels.insert(labels.end(), {{begin, before.end + third}, {middle, now.end - third}, {end, now.end}});
  }
  return labels;
}

void synthesiseBatch(const Voice& voice, const SentenceMaker& sentences, Random random, std::span<Utterance> batch) {
  const TemporaryFolder folder;
  std::vector<Reading> readings;
  for (size_t i = 0; i < batch.size(); ++i) {
    // Entries in braces are evaluated from left to right, so text, stretch and pitch are drawn in
    // a fixed order and a seed gives the same readings again.
    readings.push_back({sentences.make(random), random.ratioBetween(kStretch.low, kStretch.high),
                        random.ratioBetween(voice.pitch.low, voice.pitch.high), folder.file(std::to_string(i))});
  }
  if (voice.synthesiser == Synthesiser::Espeak) {
    runEspeak(voice, readings, folder.file("spoken.wav"));
    for (size_t i = 0; i < batch.size(); ++i) {
      std::vector<int16_t> samples = readSamples(readings[i].waveFile);
      const std::vector<Phone> phones = phonemise(voice.name, readings[i].text);
      const float seconds = static_cast<float>(samples.size()) / kSampleRate;
      batch[i] = {&voice, std::move(samples), evenLabels(phones, seconds), readings[i].text};
    }
    return;
  }
  std::istringstream timings(voice.synthesiser == Synthesiser::Flite
                                 ? runFlite(voice, readings)
                                 : runFestival(voice, readings, folder.file("script")));
  for (size_t i = 0; i < batch.size(); ++i) {
    std::string line;
    // A missing line means that a reading was not spoken. The exception makes
    // synthesiseWithRetries start the whole batch anew.
    if (!std::getline(timings, line)) throw std::runtime_error("No phones came from " + std::string(voice.name) + ".");
    batch[i] = {&voice, readSamples(readings[i].waveFile), labelsOf(parseTimings(line)), readings[i].text};
  }
}

// Festival gives up on one sentence in some thousands. The batch then gets other texts.
void synthesiseWithRetries(const Voice& voice, const SentenceMaker& sentences, Random random,
                           std::span<Utterance> batch) {
  constexpr int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    try {
      // Each attempt has its own fork of the random numbers; with the same one it would fail on
      // the same sentence again. Whatever a failed attempt left in the batch is overwritten.
      return synthesiseBatch(voice, sentences, random.fork(attempt), batch);
    } catch (const std::runtime_error& error) {
      if (attempt == kAttempts) throw std::runtime_error("Voice " + std::string(voice.name) + ": " + error.what());
    }
  }
}

}  // namespace

std::vector<Label> evenLabels(std::span<const Phone> phones, float seconds) {
  // The two extra shares are the pauses. Two phones in 2 seconds give shares of 0.5: a pause to
  // 0.5, phones to 1.0 and 1.5, and a pause to 2. Without phones the two pauses merge into one
  // label.
  const float share = seconds / static_cast<float>(phones.size() + 2);
  std::vector<Segment> segments{{kPause, share}};
  for (const Phone phone : phones) segments.push_back({phone, static_cast<float>(segments.size() + 1) * share});
  segments.push_back({kPause, seconds});
  return labelsOf(segments);
}

uint16_t Utterance::stateAt(float time) const {
  // Finds the first label that ends after `time`, so a time exactly on a boundary belongs to the
  // label that follows.
  const auto label = std::ranges::upper_bound(labels, time, {}, &Label::end);
  return time < 0 || label == labels.end() ? kPauseState : label->state;
}

Corpus synthesiseCorpus(std::span<const Voice> voices, size_t sentences, unsigned threads, const Random& random) {
  // Only whole batches are made: 500 sentences become 13 batches, or 520 utterances.
  const size_t batches = divideRoundingUp(sentences, kSentencesInBatch);
  const SentenceMaker sentenceMaker;
  Corpus corpus(batches * kSentencesInBatch);
  Progress progress("Speaking", corpus.size(), "sentences", kSentencesInBatch);
  forEachInParallel(batches, threads, [&](size_t batch) {
    // Voice and random numbers depend on the number of the batch alone, so the number of threads
    // does not change them. The spans do not overlap (batch 5 fills 200 to 239), and need no lock.
    synthesiseWithRetries(voices[batch % voices.size()], sentenceMaker, random.fork(batch),
                          std::span(corpus).subspan(batch * kSentencesInBatch, kSentencesInBatch));
    progress.add(kSentencesInBatch);
  });
  progress.finish();
  return corpus;
}

}  // namespace vrn::examples
