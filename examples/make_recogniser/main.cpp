// make-recogniser: makes a task model that writes down what is said, from a language model and a list of words.
//
//   make-recogniser -o dictation.task -l trigram.arpa
//   orrivox -t dictation.task recording.wav
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "core/stream/memory_streams.h"
#include "make_recogniser/graph.h"
#include "make_recogniser/vocabulary.h"
#include "model_builder/lexicon_models.h"
#include "model_builder/model_builder.h"
#include "phones/front_end.h"
#include "phones/phone_net.h"
#include "session/builtin_elements.h"
#include "speech/names.h"

namespace vrn::examples {
namespace {

constexpr const char* kUsage =
    "usage: make-recogniser -o MODEL [-l LM.arpa] [-w WORDS] [-m hclg|lazy|otf] [-n NET]\n"
    "  -l  a back-off language model; without one, the words in any order, each as likely\n"
    "  -w  a file of further words, parted by blanks or lines\n"
    "  -m  hclg: the search graph composed now (the default); lazy: composed while searching;\n"
    "      otf: the words in any order composed now, the language model applied while searching\n"
    "  -n  a net from train-phone-net, in place of the one that comes with the examples\n";
constexpr int kUsageError = 2;

enum class Search { Hclg, Lazy, OnTheFly };

struct Options {
  std::string model, lm, words, net = DEFAULT_PHONE_NET;
  Search search = Search::Hclg;
};

// An utterance ends after this much silence following speech; one in which no speech is found ends after the leading
// silence, and any utterance at the longest recording. A recogniser that listens all day then never grows.
constexpr int kTrailingSilenceMs = 600;
constexpr int kLeadingSilenceMs = 5000;
constexpr int kMaxRecordingMs = 10000;

// Tuned once on prompts of a telephone exchange under a trigram of their transcripts; scores are natural logarithms.
constexpr int kMostTokens = 5000;
constexpr double kBeam = 45;
// The search that applies the language model itself pays the rest of a word's cost only where the word's label
// stands, often late in the word, so it needs a wider beam to keep the hypotheses that the others keep.
constexpr double kOnTheFlyBeam = 50;
constexpr double kLanguageModelWeight = 12;
constexpr double kWordBonus = 1;

RcPtr<ByteStream> streamOf(const zarn_trans& t) {
  RcPtr<ByteStream> stream = streamFromCircularBuffer(1 << 20, 1 << 30);
  if (!writeTrans(t, *stream).ok()) throw std::runtime_error("Cannot write a transducer.");
  return stream;
}

void addDecoder(ModelBuilder& model, const PhoneNet& net, double beam) {
  model.add("decoder", "decoder-zarn",
            {{"names-key", ".names"},
             {"frame-size", frameMsOf(net)},
             {"abs-beam", kMostTokens},
             {"rel-beam", beam},
             {"long-penalty", 0},
             {"short-penalty", 0},
             {"cross-word-penalty", kWordBonus},
             {"state-insertion-penalty", 0},
             {"language-model-weight", kLanguageModelWeight},
             {"frame-nota", 0},
             {"garbage-likelihood", 0.00001},
             {"garbage-min-duration", 0},
             {"garbage-max-duration", 3000},
             {"any-likelihood", 0.00001},
             {"any-min-duration", 0},
             {"any-max-duration", 3000},
             {"nota-likelihood", 0.00001},
             {"nota-min-duration", 0},
             {"nota-max-duration", 3000},
             {"ghost-words", 1},
             {"hash-mode", 3},
             {"nail", 1},
             {"show-silence", 0},
             {"state-durations", ""},
             {"use-state-mask", 0},
             {"leading-silence", kLeadingSilenceMs},
             {"trailing-silence", kTrailingSilenceMs},
             {"max-recording", kMaxRecordingMs}});
}

// Builds the search graph again from a grammar or phrases that the application gives at run time, over the same words
// said the same way.
void addGrammarBuilder(ModelBuilder& model, const std::vector<Word>& words) {
  std::vector<SpokenWord> spoken;
  spoken.reserve(words.size());
  for (const Word& word : words) spoken.push_back({word.text, {word.phones}});
  BinBuilder::Settings settings = lexiconModelSettings(spoken);
  settings.insert(
      settings.end(),
      {{"names-key", ".names"}, {"hc-key", ".decoder.hc"}, {"lg-key", ".decoder.lg"}, {"hclg-key", ".decoder.hclg"}});
  model.add("grammar", "config-zarn", settings);
  model.map("grammar-stream", Key::GrammarStream, "grammar.grammar-stream");
  model.map("phrases-stream", Key::PhrasesStream, "grammar.phrases-stream");
}

// The transducers of the search: the lexicon over the grammar or, searching on the fly, over a loop of the words,
// whose language model then goes apart; and the HMMs and contexts over the names of the net's states.
struct SearchGraphs {
  RecordPtr<Names> names;
  SplitModel split;
  TransPtr lg;
  TransPtr hc;
};

SearchGraphs searchGraphsOf(const Options& options, const PhoneNet& net, const std::vector<Word>& words,
                            const TransPtr& grammar) {
  SearchGraphs graphs{.names = withEdgeStates(*net.names->as<Names>())};
  const bool onTheFly = options.search == Search::OnTheFly;
  if (onTheFly) graphs.split = splitModelOf(options.lm, words);
  TransPtr loop = onTheFly ? wordLoopOf(words, graphs.split.unigramCosts) : grammar;
  letPausesBy(*loop);
  graphs.lg = lexiconAndGrammar(*graphs.names, lexiconText(words), *loop);
  loop.reset();
  graphs.hc = hmmAndContext(*graphs.names, *graphs.lg);
  return graphs;
}

// The decoder's transducers as the search wants them: composed ahead unless it is lazy.
void setSearchGraphs(ModelBuilder& model, const Options& options, const SearchGraphs& graphs) {
  // The language model goes in first: the graphs over words are read with its table.
  if (options.search == Search::OnTheFly) {
    model.check(dataFlowSetRef(model.flow(), "decoder.r", streamOf(*graphs.split.rest)));
  }
  if (options.search != Search::Lazy) {
    model.check(dataFlowSetRef(model.flow(), "decoder.hclg", streamOf(*composed(*graphs.hc, *graphs.lg))));
  } else {
    model.check(dataFlowSetRef(model.flow(), "decoder.hc", streamOf(*graphs.hc)));
    model.check(dataFlowSetRef(model.flow(), "decoder.lg", streamOf(*graphs.lg)));
  }
}

// What an application may set and read.
void exposeSettings(ModelBuilder& model) {
  model.map("^result", Key::Callback, "results.callback").map("result-max", Key::ConfigInt32, "decoder.result-max");
  for (const char* setting :
       {"abs-beam", "rel-beam", "abs-cobeam", "rel-cobeam", "language-model-weight", "cross-word-penalty"}) {
    model.map(setting, Key::ConfigDouble, std::string("decoder.") + setting);
  }
  model.expose("features", {"samples-per-second", "sample-count"});
  model.expose("results", {"text", "begin-ms", "end-ms", "phrase-iterator", "word-iterator", "phone-iterator",
                           "result-count", "result-index", "sv-score"});
}

void makeRecogniser(const Options& options) {
  if (dataFlowRegisterAll() != 0) throw std::runtime_error("Cannot register the element types.");
  const PhoneNet net = PhoneNet::load(options.net);
  net.requireFittingParts(options.net);
  // A model that does not parse is reported before its words are looked at.
  TransPtr grammar = options.lm.empty() ? TransPtr() : grammarOf(options.lm, {});
  const std::vector<Word> words = pronounce(wordsOf(options.lm, options.words));
  if (words.empty()) throw std::runtime_error("There are no words. Give a language model or a list of words.");
  if (!grammar) grammar = grammarOf("", words);
  SearchGraphs graphs = searchGraphsOf(options, net, words, grammar);

  ModelBuilder model("lvcsr");
  const RcPtr<CntrObj> namesObject = makeObject(std::move(graphs.names));
  model.check(dataFlowMapSetting(model.flow(), "names", Key::ConfigObject, nullptr));
  model.set("names", namesObject);
  model.input("audio-pcm");
  addFrontEnd(model, net);
  model.add("net", "acmodel-cdnn",
            {{"config", net.net}, {"names", namesObject}, {"use-extras", 1}, {"garbage", 0}, {"any", 0}, {"nota", 0}});
  addDecoder(model, net, options.search == Search::OnTheFly ? kOnTheFlyBeam : kBeam);
  setSearchGraphs(model, options, graphs);
  addGrammarBuilder(model, words);
  model.add("results", "spotfilter-callback", {{"pass-through", 0}});
  model.chain({"audio-pcm", "pad", "features", "window", "context", "net", "decoder", "results"});
  exposeSettings(model);
  model.save(options.model);
  std::printf("%zu word%s\n", words.size(), words.size() == 1 ? "" : "s");
}

}  // namespace
}  // namespace vrn::examples

int main(int argc, char** argv) {
  using namespace vrn::examples;
  Options options;
  bool bad = false;
  for (int option = 0; (option = getopt(argc, argv, "o:l:w:m:n:")) != -1;) {
    const std::string value = optarg ? optarg : "";
    switch (option) {
      case 'o':
        options.model = value;
        break;
      case 'l':
        options.lm = value;
        break;
      case 'w':
        options.words = value;
        break;
      case 'n':
        options.net = value;
        break;
      case 'm':
        bad = bad || (value != "hclg" && value != "lazy" && value != "otf");
        options.search = value == "lazy" ? Search::Lazy : value == "otf" ? Search::OnTheFly : Search::Hclg;
        break;
      default:
        bad = true;
    }
  }
  if (bad || optind != argc || options.model.empty()) {
    std::fputs(kUsage, stderr);
    return kUsageError;
  }
  try {
    makeRecogniser(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make-recogniser: %s\n", error.what());
    return EXIT_FAILURE;
  }
}
