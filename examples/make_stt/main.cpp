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
    "usage: make-stt -o MODEL --tokens FILE --am NET.onnx [--lm KENLM] [--greedy] [--crf MODEL] [--fasttext MODEL]\n"
    "  FILE lists the net's tokens in output order, one a line, \"\xe2\x96\x81\" marking the start of a word;\n"
    "  the blank is the net's last output. --crf marks entities with a CRF++ model, --fasttext gives an intent\n"
    "  with a fastText classifier.\n";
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

}  // namespace

int main(int argc, char** argv) {
  const option options[] = {{"tokens", required_argument, nullptr, 't'},
                            {"am", required_argument, nullptr, 'a'},
                            {"lm", required_argument, nullptr, 'l'},
                            {"greedy", no_argument, nullptr, 'g'},
                            {"crf", required_argument, nullptr, 'c'},
                            {"fasttext", required_argument, nullptr, 'f'},
                            {nullptr, 0, nullptr, 0}};
  std::string modelPath;
  std::string tokensPath;
  std::string netPath;
  std::string lmPath;
  std::string crfPath;
  std::string fastTextPath;
  bool greedy = false;
  for (int option = 0; (option = getopt_long(argc, argv, "o:", options, nullptr)) != -1;) {
    switch (option) {
      case 'o':
        modelPath = optarg;
        break;
      case 't':
        tokensPath = optarg;
        break;
      case 'a':
        netPath = optarg;
        break;
      case 'l':
        lmPath = optarg;
        break;
      case 'g':
        greedy = true;
        break;
      case 'c':
        crfPath = optarg;
        break;
      case 'f':
        fastTextPath = optarg;
        break;
      default:
        std::fputs(kUsage, stderr);
        return kUsageError;
    }
  }
  if (optind != argc || modelPath.empty() || tokensPath.empty() || netPath.empty()) {
    std::fputs(kUsage, stderr);
    return kUsageError;
  }
  try {
    if (greedy && !lmPath.empty()) throw std::runtime_error("The greedy decoder takes no language model.");
    if (vrn::dataFlowRegisterAll() != 0) throw std::runtime_error("Cannot register the element types.");
    vrn::ModelBuilder model("lvcsr");
    const auto optionalFile = [](const std::string& path) { return path.empty() ? std::string() : readFile(path); };
    vrn::buildSttModel(model, {.tokens = readTokens(tokensPath),
                               .net = readFile(netPath),
                               .languageModel = optionalFile(lmPath),
                               .greedy = greedy,
                               .entities = optionalFile(crfPath),
                               .intents = optionalFile(fastTextPath)});
    model.save(modelPath);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make-stt: %s\n", error.what());
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
