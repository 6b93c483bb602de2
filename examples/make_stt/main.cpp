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

// The three escaped bytes are the UTF-8 form of U+2581, the same character that addDecoder gives
// the decoder as its special token.
constexpr const char* kUsage =
    "usage: make-stt -o MODEL --tokens FILE --am NET.onnx [--lm KENLM] [--greedy] [--no-vad] [--crf MODEL]\n"
    "                [--fasttext MODEL] [--nlu FST] [--textnorm RULES]\n"
    "                [--bert NET.onnx --bert-pieces FILE --bert-intents FILE --bert-entities FILE]\n"
    "  FILE lists the net's tokens in output order, one a line, \"\xe2\x96\x81\" marking the start of a word;\n"
    "  the blank is the net's last output. An energy detector in front hands the decoder each utterance of the audio\n"
    "  apart; --no-vad leaves it out, so that a run hears one utterance. --crf marks entities with a CRF++ model,\n"
    "  --fasttext gives an intent with a fastText classifier, --nlu reads intent and entities off an NLU transducer\n"
    "  (as zarn-tool writes it), --bert reads them with a BERT net, and --textnorm rewrites the values of their\n"
    "  entities with a stored object of text-normalisation rules (\"textnorm/regexpC5\"). The BERT net's word pieces\n"
    "  are one a line, the first line piece 0, a continuation piece written with \"##\" before it; \"[CLS]\",\n"
    "  \"[SEP]\" and \"[UNK]\" must be among them. Its labels are one a line: the intents in the order of its intent\n"
    "  logits, the entities in the order of its slot logits, the first entity meaning none. A net that takes inputs\n"
    "  of any length reads at most 512 tokens; one of a fixed length reads inputs padded to it.\n";
// Tells a wrong command line apart from a failure while the model is made, which ends with
// EXIT_FAILURE.
constexpr int kUsageError = 2;

// Takes the whole file into memory. Binary mode matters because nets and other models pass through
// here, and a translated line end would damage them. An empty file gives an empty string and no
// error.
std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("Cannot read \"" + path + "\".");
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Each line in its place; a list of no lines is refused, naming what it should list.
std::vector<std::string> readLines(const std::string& path, const char* what) {
  // A line end after the last line adds no entry, but a blank line in between stays as an empty
  // one. The word pieces need that: their position in the list is their number, so a dropped line
  // would shift every later piece.
  std::istringstream text(readFile(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    // Files with CR LF line ends would otherwise carry the CR into each label, and a search for
    // "[CLS]" among the pieces would fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (lines.empty()) throw std::runtime_error("\"" + path + "\" lists no " + what + ".");
  return lines;
}

// Unlike the other lists, this one drops blank lines, since the net must have exactly one output
// more than there are tokens. With three tokens and a blank line after them, a net of four outputs
// would be refused if the blank line counted.
std::vector<std::string> readTokens(const std::string& path) {
  std::vector<std::string> tokens = readLines(path, "tokens");
  std::erase(tokens, std::string());
  // A file of blank lines alone passes readLines and is caught only here.
  if (tokens.empty()) throw std::runtime_error("\"" + path + "\" lists no tokens.");
  return tokens;
}

// An empty path means that the option was not given. Only modelPath, tokensPath and netPath are
// needed in every run.
struct Options {
  std::string modelPath;
  std::string tokensPath;
  std::string netPath;
  std::string lmPath;
  std::string crfPath;
  std::string fastTextPath;
  std::string nluPath;
  std::string textNormPath;
  std::string bertPath;
  std::string bertPiecesPath;
  std::string bertIntentsPath;
  std::string bertEntitiesPath;
  bool greedy = false;
  // On unless --no-vad clears it; becomes the model's endpoints setting.
  bool detector = true;
};

// False on an unknown option, a stray argument or a missing path that the model cannot do without.
bool parseOptions(int argc, char** argv, Options& options) {
  // With a null flag, getopt_long returns the letter in the last column. These letters only serve
  // the switch below: the short options are "o:" alone, so "-t" is refused while "--tokens" works.
  // The row of zeros ends the table.
  const option known[] = {{"tokens", required_argument, nullptr, 't'},
                          {"am", required_argument, nullptr, 'a'},
                          {"lm", required_argument, nullptr, 'l'},
                          {"greedy", no_argument, nullptr, 'g'},
                          {"crf", required_argument, nullptr, 'c'},
                          {"fasttext", required_argument, nullptr, 'f'},
                          {"nlu", required_argument, nullptr, 'n'},
                          {"no-vad", no_argument, nullptr, 'v'},
                          {"textnorm", required_argument, nullptr, 'x'},
                          {"bert", required_argument, nullptr, 'b'},
                          {"bert-pieces", required_argument, nullptr, 'p'},
                          {"bert-intents", required_argument, nullptr, 'i'},
                          {"bert-entities", required_argument, nullptr, 'e'},
                          {nullptr, 0, nullptr, 0}};
  // An option given twice keeps its last value.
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
      case 'b':
        options.bertPath = optarg;
        break;
      case 'p':
        options.bertPiecesPath = optarg;
        break;
      case 'i':
        options.bertIntentsPath = optarg;
        break;
      case 'e':
        options.bertEntitiesPath = optarg;
        break;
      // Comes here for an unknown option and for one that lacks its argument.
      default:
        return false;
    }
  }
  // The BERT net comes with all three of its files or none.
  const bool bertWhole =
      options.bertPath.empty()
          ? options.bertPiecesPath.empty() && options.bertIntentsPath.empty() && options.bertEntitiesPath.empty()
          : !options.bertPiecesPath.empty() && !options.bertIntentsPath.empty() && !options.bertEntitiesPath.empty();
  // Whatever getopt_long did not take as an option or its argument leaves optind below argc, which
  // is how a stray argument shows.
  return optind == argc && !options.modelPath.empty() && !options.tokensPath.empty() && !options.netPath.empty() &&
         bertWhole;
}

vrn::SttModelSpec::Bert readBert(const Options& options) {
  // The empty net in the default value is what makes addResultFilters leave the BERT filter out.
  if (options.bertPath.empty()) return {};
  // parseOptions has let the net through only together with its three lists, so none of these
  // paths is empty.
  return {.net = readFile(options.bertPath),
          .pieces = readLines(options.bertPiecesPath, "word pieces"),
          .intents = readLines(options.bertIntentsPath, "intents"),
          .entities = readLines(options.bertEntitiesPath, "entities")};
}

// Gathers all inputs into one spec, lets buildSttModel check and assemble them, and saves last, so
// that an unreadable file or a net of the wrong shape ends the run before anything is saved.
void writeModel(const Options& options) {
  // Checked before any file is read. The language model is a setting of the beam search, which a
  // greedy model does not have.
  if (options.greedy && !options.lmPath.empty())
    throw std::runtime_error("The greedy decoder takes no language model.");
  // Comes before the build because buildSttModel adds its elements by the names of their types.
  if (vrn::dataFlowRegisterAll() != 0) throw std::runtime_error("Cannot register the element types.");
  vrn::ModelBuilder model("lvcsr");
  // An option not given becomes an empty string, by which buildSttModel knows to leave that filter
  // or the language model out.
  const auto optionalFile = [](const std::string& path) { return path.empty() ? std::string() : readFile(path); };
  // The initialisers run in the order written, so when several files cannot be read, the tokens
  // are reported first, then the net.
  vrn::buildSttModel(model, {.tokens = readTokens(options.tokensPath),
                             .net = readFile(options.netPath),
                             .languageModel = optionalFile(options.lmPath),
                             .greedy = options.greedy,
                             .entities = optionalFile(options.crfPath),
                             .intents = optionalFile(options.fastTextPath),
                             .nlu = optionalFile(options.nluPath),
                             .textNorm = optionalFile(options.textNormPath),
                             .bert = readBert(options),
                             .endpoints = options.detector});
  model.save(options.modelPath);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // Wrong usage is answered with the help text on stderr, and no file has been touched by then.
  if (!parseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return kUsageError;
  }
  // Reading, building and saving report their failures as exceptions, which end here as one line
  // on stderr.
  try {
    writeModel(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make-stt: %s\n", error.what());
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
