// make-spotter: makes a task model that listens for English phrases.
//
//   make-spotter -o hello.task "hello computer" "good night"
//   orrivox -t hello.task recording.wav
#include <getopt.h>

#include <cmath>
#include <cstdio>

#include "make_spotter/searches.h"
#include "model_builder/model_builder.h"
#include "phones/front_end.h"
#include "session/builtin_elements.h"

namespace vrn::examples {
namespace {

constexpr const char* kUsage =
    "usage: make-spotter -o MODEL [-n NET] PHRASE...\n"
    "  -n  a net from train-phone-net, in place of the one that comes with the examples\n";
constexpr int kUsageError = 2;

constexpr size_t kFewestPhonesToBeSafe = 6;
constexpr size_t kFewestPhones = 2, kMostPhones = 100;

constexpr int kDelayMs = 200;  // How long a hit waits for a better one.
constexpr int kBeam = 500;     // Wide enough to lose no hit. Few phrases make a small search anyway.

// Logarithms, for each frame by which a state is too short or too long. A state that outstays its time has to lose more
// than it can gain, or any steady sound that is like one phone would add up to a phrase.
constexpr double kShortPenalty = -3, kLongPenalty = -6;

// Input vectors to hits.
void addRecogniser(ModelBuilder& model, const PhoneNet& net, std::span<const RcPtr<CntrObj>> searches) {
  model.add("net", "acmodel-cdnn",
            {{"config", net.net}, {"names", net.names}, {"use-extras", 1}, {"garbage", 0}, {"any", 0}, {"nota", 0}});
  model.add("decoder", "decoder-spotter",
            {{"operating-point", kDefaultOperatingPoint},
             {"delay", kDelayMs},
             {"abs-beam", kBeam},
             {"rel-beam", kBeam},
             {"short-penalty", std::exp(kShortPenalty)},
             {"long-penalty", std::exp(kLongPenalty)},
             {"score-offset", 0}});
  for (size_t i = 0; i < searches.size(); ++i) model.set("decoder.config:" + std::to_string(i + 1), searches[i]);
  model.add("results", "spotfilter-callback", {{"pass-through", 0}});
}

// What an application sees of the model.
void mapSettings(ModelBuilder& model) {
  model.map("^result", Key::Callback, "results.callback");
  model.map("score", Key::ResultDouble, "results.total-score");  // By how much the threshold was passed.
  model.expose("features", {"samples-per-second", "sample-count"});
  model.expose("results", {"text", "id", "begin-ms", "end-ms", "begin-sample", "end-sample", "sv-score",
                           "phrase-iterator", "word-iterator", "phone-iterator"});
  model.expose("decoder",
               {"text", "id", "vocab-iterator", "operating-point", "operating-point-iterator", "available-point"});
}

void makeSpotter(std::span<const Phrase> phrases, PhoneNet net, const std::string& path) {
  if (dataFlowRegisterAll() != 0) throw std::runtime_error("Cannot register the element types.");
  ModelBuilder model("phrasespot");
  model.input("audio-pcm");
  addFrontEnd(model, net);
  addRecogniser(model, net, compileSearches(phrases, net));
  model.chain({"audio-pcm", "pad", "features", "window", "context", "net", "decoder", "results"});
  model.connect("decoder.state-mask", "net.state-mask");  // The net computes only the outputs that the search needs.
  mapSettings(model);
  model.save(path);
}

// Empty if there is none. `phrase` is one of `phrases`.
std::string warningFor(const Phrase& phrase, std::span<const Phrase> phrases) {
  for (const Phrase& other : phrases) {
    // The search reports a phrase without waiting for a longer one, and the first of two that sound alike.
    const bool hides = other.phones == phrase.phones ? &other < &phrase : phrase.phones.starts_with(other.phones);
    if (hides) return "  (may be heard as \"" + other.text + "\")";
  }
  return phrase.phoneCount < kFewestPhonesToBeSafe ? "  (short, and so often missed or mistaken)" : "";
}

std::vector<Phrase> readPhrases(std::span<char*> texts) {
  if (texts.empty()) throw std::runtime_error("Give at least one phrase to listen for.");
  std::vector<Phrase> phrases;
  for (const char* text : texts) {
    const Phrase phrase = pronounce(text);
    if (phrase.phoneCount < kFewestPhones || phrase.phoneCount > kMostPhones) {
      const char* fault = phrase.phoneCount < kFewestPhones ? "short" : "long";
      throw std::runtime_error("The phrase \"" + phrase.text + "\" is too " + fault + " to listen for.");
    }
    if (std::ranges::count(phrases, phrase.text, &Phrase::text) == 0) phrases.push_back(phrase);
  }
  for (const Phrase& phrase : phrases) {
    std::printf("%s: %s%s\n", phrase.text.c_str(), phrase.pronunciation.c_str(), warningFor(phrase, phrases).c_str());
  }
  return phrases;
}

}  // namespace
}  // namespace vrn::examples

int main(int argc, char** argv) {
  using namespace vrn::examples;
  std::string modelPath, netPath = DEFAULT_PHONE_NET;
  int option = 0;
  while ((option = getopt(argc, argv, "o:n:")) == 'o' || option == 'n') (option == 'o' ? modelPath : netPath) = optarg;
  if (option != -1 || modelPath.empty()) {
    std::fputs(kUsage, stderr);
    return kUsageError;
  }
  try {
    const PhoneNet net = PhoneNet::load(netPath);
    net.requireFittingParts(netPath);
    makeSpotter(readPhrases({argv + optind, argv + argc}), net, modelPath);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make-spotter: %s\n", error.what());
    return EXIT_FAILURE;
  }
}
