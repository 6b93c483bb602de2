// train-phone-net: trains a small English phone net from synthetic speech and from prompts that people recorded.
//
// The steps, each in the file of its name: random sentences are read by many voices into a corpus, and recorded
// prompts in other languages wait beside it; every use of an utterance puts it into a new scene and distorts its
// spectrogram; the sampler cuts that into the net's inputs; and training, with an alignment of the labels now and
// then, turns those into 8-bit weights. The net learns first from the synthetic speech, whose phone times are known;
// at its first alignment it places the phones of the recordings too, and they join the training. Nothing but the
// voices is needed: no net comes before it.
#include <getopt.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/records/dnn.h"
#include "replaced_file/replaced_file.h"
#include "train_phone_net/alignment.h"
#include "train_phone_net/held_out.h"
#include "train_phone_net/recordings.h"
#include "train_phone_net/training.h"

namespace vrn::examples {
namespace {

constexpr const char* kUsage =
    "usage: train-phone-net -o NET [-a NET] [-e EFFORT] [-j THREADS] [-s SEED] [-t]\n"
    "       train-phone-net -H FOLDER [-j THREADS] [-s SEED]\n"
    "  -a  a net that finds the times of the phones of the recordings before the training (by default the net in\n"
    "      training finds them, once it has learnt from the synthetic speech)\n"
    "  -e  so many times the speech and the training; each takes some 25 minutes of one core\n"
    "  -t  a tiny net, in well under a minute and with flite's voices alone\n"
    "  -H  trains nothing, and writes speech that the net does not learn from into the folder, to tune a spotter on\n"
    "The full net needs the packages of \"scripts/setup.sh train\".\n";
constexpr int kUsageError = 2;

struct Recipe {
  std::span<const Voice> voices;
  std::span<const Voice> recordedVoices;
  size_t sentences;
  TrainingPlan plan;
};

Recipe fullRecipe(size_t effort) {
  return {kVoices,
          kRecordedVoices,
          3600 * effort,
          {.hiddenLayers = {384, 256, 256},
           .rounds = 18 * effort,
           .samplesInRound = 1'000'000,
           .realignAfter = {4 * effort}}};
}

Recipe tinyRecipe() {
  return {kFliteVoices, {}, 500, {.hiddenLayers = {128, 128}, .rounds = 4, .samplesInRound = 500'000}};
}

struct Options {
  std::string output;
  std::string heldOutFolder;
  std::string aligner;  // None: the net in training aligns the recordings.
  unsigned threads = std::max(std::thread::hardware_concurrency(), 1U);
  unsigned effort = 1;
  unsigned seed = 1;
  bool tiny = false;
  std::string given;  // The letters of the options given.
};

// The options that only training uses.
constexpr std::string_view kTrainingOptions = "aet";

bool parseNumber(std::string_view text, unsigned& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

bool takeOption(int option, Options& options) {
  switch (option) {
    case 'a':
      options.aligner = optarg;
      return true;
    case 'e':
      return parseNumber(optarg, options.effort) && options.effort > 0;
    case 'j':
      return parseNumber(optarg, options.threads) && options.threads > 0;
    case 'o':
      options.output = optarg;
      return true;
    case 'H':
      options.heldOutFolder = optarg;
      return true;
    case 's':
      return parseNumber(optarg, options.seed);
    case 't':
      options.tiny = true;
      return true;
    default:
      return false;
  }
}

std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  for (int option = 0; (option = getopt(argc, argv, "a:e:j:o:s:tH:")) != -1;) {
    if (!takeOption(option, options)) return std::nullopt;
    options.given += static_cast<char>(option);
  }
  return optind == argc && options.output.empty() != options.heldOutFolder.empty() ? std::optional(options)
                                                                                   : std::nullopt;
}

// Those of the options given that the mode does not use, as "-a, -t"; empty when it uses them all.
std::string unusedOptions(const Options& options) {
  std::string unused;
  if (options.heldOutFolder.empty()) return unused;
  for (const char letter : kTrainingOptions) {
    if (options.given.find(letter) == std::string::npos) continue;
    unused += (unused.empty() ? "-" : ", -") + std::string(1, letter);
  }
  return unused;
}

// About four and a half hours of speech, to place rates of one false alarm an hour and less.
constexpr size_t kHeldOutSentences = 5400;

void writeHeldOutSpeech(const std::string& folder, unsigned threads, const Random& random) {
  Corpus corpus = readRecordings(kRecordedVoices, Slice::HeldOut, threads);
  std::ranges::move(synthesiseCorpus(kEspeakVoices, kHeldOutSentences, threads, random), std::back_inserter(corpus));
  const size_t samples = writeHeldOutFiles(folder, corpus);
  std::printf("Wrote %zu utterances, %.1f minutes.\n", corpus.size(), static_cast<double>(samples) / kSampleRate / 60);
}

// Better known before the work than after it. A file that is there stays until the new one is ready.
void requireWritable(const std::string& path) {
  const ReplacedFile trial(path);
  if (!std::ofstream(trial.path(), std::ios::app)) throw std::runtime_error("Cannot write \"" + path + "\".");
}

void run(const Options& options) {
  if (!options.heldOutFolder.empty()) {
    std::filesystem::create_directories(options.heldOutFolder);
    for (const char* file : {kHeldOutAudio, kHeldOutPrompts}) requireWritable(options.heldOutFolder + "/" + file);
    return writeHeldOutSpeech(options.heldOutFolder, options.threads, Random(options.seed).fork(2));
  }
  requireWritable(options.output);
  std::optional<PhoneNet> aligner;
  if (!options.aligner.empty()) {
    aligner = PhoneNet::load(options.aligner);
    requireAligner(*aligner->net->as<DnnC>(), options.aligner);
  }
  const Recipe recipe = options.tiny ? tinyRecipe() : fullRecipe(options.effort);
  const Random random(options.seed);
  Corpus synthetic = synthesiseCorpus(recipe.voices, recipe.sentences, options.threads, random.fork(0));
  Corpus timed, untimed;
  if (!recipe.recordedVoices.empty()) untimed = readRecordings(recipe.recordedVoices, Slice::Training, options.threads);
  for (Utterance& utterance : synthetic) (isUntimed(utterance) ? untimed : timed).push_back(std::move(utterance));
  if (aligner) {
    alignUntimed(untimed, *aligner->net->as<DnnC>(), options.threads);
    std::ranges::move(untimed, std::back_inserter(timed));
    untimed.clear();
  }
  trainPhoneNet(std::move(timed), std::move(untimed), recipe.plan, options.threads, random.fork(1))
      .save(options.output);
  std::printf("Wrote %s.\n", options.output.c_str());
}

}  // namespace
}  // namespace vrn::examples

int main(int argc, char** argv) {
  using namespace vrn::examples;
  const std::optional<Options> options = parseOptions(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return kUsageError;
  }
  if (const std::string unused = unusedOptions(*options); !unused.empty()) {
    std::fprintf(stderr, "train-phone-net: -H does not use %s.\n", unused.c_str());
    return kUsageError;
  }
  try {
    run(*options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "train-phone-net: %s\n", error.what());
    return EXIT_FAILURE;
  }
}
