// make-stt: writes a speech-to-text task model around a CTC acoustic net, for `orrivox -t MODEL`.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "make_stt/stt_model.h"
#include "session/builtin_elements.h"

namespace {

constexpr const char* kUsage =
    "usage: make-stt -o MODEL --tokens FILE --am NET.onnx [--lm KENLM] [--greedy] [--no-vad] [--crf MODEL]\n"
    "                [--fasttext MODEL] [--nlu FST] [--textnorm RULES]\n"
    "  FILE lists the net's tokens in output order, one a line, \"\xe2\x96\x81\" marking the start of a word;\n"
    "  the blank is the net's last output. An energy detector in front hands the decoder each utterance of the audio\n"
    "  apart; --no-vad leaves it out, so that a run hears one utterance. --crf marks entities with a CRF++ model,\n"
    "  --fasttext gives an intent with a fastText classifier, --nlu reads intent and entities off an NLU transducer\n"
    "  (as zarn-tool writes it), and --textnorm rewrites the values of their entities with a stored object of\n"
    "  text-normalisation rules (\"textnorm/regexpC5\").\n";
constexpr int kUsageError = 2;

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("Cannot read \"" + path + "\".");
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::vector<std::string> readTokens(const std::string& path) {
  std::istringstream lines(readFile(path));
  std::vector<std::string> tokens;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) tokens.push_back(line);
  }
  if (tokens.empty()) throw std::runtime_error("\"" + path + "\" lists no tokens.");
  return tokens;
}

struct Options {
  std::string modelPath;
  std::string tokensPath;
  std::string netPath;
  std::string lmPath;
  std::string crfPath;
  std::string fastTextPath;
  std::string nluPath;
  std::string textNormPath;
  bool greedy = false;
  bool detector = true;
};

// False on an unknown option, a stray argument or a missing path that the model cannot do without.
bool parseOptions(int argc, char** argv, Options& options) {
  const option known[] = {{"tokens", required_argument, nullptr, 't'},   {"am", required_argument, nullptr, 'a'},
                          {"lm", required_argument, nullptr, 'l'},       {"greedy", no_argument, nullptr, 'g'},
                          {"crf", required_argument, nullptr, 'c'},      {"fasttext", required_argument, nullptr, 'f'},
                          {"nlu", required_argument, nullptr, 'n'},      {"no-vad", no_argument, nullptr, 'v'},
                          {"textnorm", required_argument, nullptr, 'x'}, {nullptr, 0, nullptr, 0}};
  for (int option = 0; (option = getopt_long(argc, argv, "o:", known, nullptr)) != -1;) {
    switch (option) {
      case 'o':
        options.modelPath = optarg;
        break;
      case 't':
        options.tokensPath = optarg;
        break;
      case 'a':
        options.netPath = optarg;
        break;
      case 'l':
        options.lmPath = optarg;
        break;
      case 'g':
        options.greedy = true;
        break;
      case 'c':
        options.crfPath = optarg;
        break;
      case 'f':
        options.fastTextPath = optarg;
        break;
      case 'n':
        options.nluPath = optarg;
        break;
      case 'v':
        options.detector = false;
        break;
      case 'x':
        options.textNormPath = optarg;
        break;
      default:
        return false;
    }
  }
  return optind == argc && !options.modelPath.empty() && !options.tokensPath.empty() && !options.netPath.empty();
}

void writeModel(const Options& options) {
  if (options.greedy && !options.lmPath.empty())
    throw std::runtime_error("The greedy decoder takes no language model.");
  if (vrn::dataFlowRegisterAll() != 0) throw std::runtime_error("Cannot register the element types.");
  vrn::ModelBuilder model("lvcsr");
  const auto optionalFile = [](const std::string& path) { return path.empty() ? std::string() : readFile(path); };
  vrn::buildSttModel(model, {.tokens = readTokens(options.tokensPath),
                             .net = readFile(options.netPath),
                             .languageModel = optionalFile(options.lmPath),
                             .greedy = options.greedy,
                             .entities = optionalFile(options.crfPath),
                             .intents = optionalFile(options.fastTextPath),
                             .nlu = optionalFile(options.nluPath),
                             .textNorm = optionalFile(options.textNormPath),
                             .endpoints = options.detector});
  model.save(options.modelPath);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return kUsageError;
  }
  try {
    writeModel(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make-stt: %s\n", error.what());
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
