#include "make_recogniser/graph.h"

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "speech/names.h"
#include "zarn/compose/compose.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/loud/arpa.h"
#include "zarn/nano/nanotrans.h"
#include "zarn/networks/hmm.h"
#include "zarn/networks/lexicon.h"
#include "zarn/optimize/minimize.h"

namespace vrn::examples {
namespace {

constexpr int32_t kWeightBits = 24;

// Minimised, in nano form over its own tables, its arcs sorted.
TransPtr finished(zarn_trans& t, const char* what) {
  TransPtr minimal = zarn_minimize(t);
  if (!minimal) throw std::runtime_error(std::string("Cannot minimise ") + what + ".");
  ZarnOr<RcPtr<nanotrans>> nano =
      toNano(*minimal, kWeightBits, zarn_input_symbols(*minimal), zarn_output_symbols(*minimal));
  if (const ZarnStatus stopped = zarn_determinize_status(*minimal); !stopped.ok()) {
    throw std::runtime_error(std::string("Cannot minimise ") + what + ": " + std::string(stopped.message()));
  }
  if (!nano.ok() || !*nano) throw std::runtime_error(std::string("Cannot convert ") + what + ".");
  zarn_sort_arcs(**nano);
  return TransPtr(std::move(*nano));
}

// A temporary file that goes when it goes out of scope.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& text) {
    std::string name = (std::filesystem::temp_directory_path() / "make-recogniser-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd < 0) throw std::runtime_error("Cannot make a temporary file.");
    close(fd);
    path_ = name;
    std::ofstream(path_) << text;
  }
  ~TemporaryFile() { std::filesystem::remove(path_); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A unigram model in which each word, and the sentence end, is as likely.
std::string uniformModel(const std::vector<Word>& words) {
  const double logProbability = -std::log10(static_cast<double>(words.size() + 1));
  std::string text = "\\data\\\nngram 1=" + std::to_string(words.size() + 2) + "\n\n\\1-grams:\n";
  char number[32];
  std::snprintf(number, sizeof number, "%.6f", logProbability);
  text += "-99\t<s>\n";
  text += std::string(number) + "\t</s>\n";
  for (const Word& word : words) text += std::string(number) + "\t" + word.text + "\n";
  return text + "\n\\end\\\n";
}

// Costs are negated base-10 logarithms, clipped as the model reader clips them.
constexpr double kMostCost = 16;
double costOf(double log10Probability) { return std::clamp(-log10Probability, -kMostCost, kMostCost); }

std::string textOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("\"" + path + "\" is not an ARPA model: it cannot be read.");
  return {std::istreambuf_iterator<char>(file), {}};
}

// The order of an n-gram section header such as "\\2-grams:", or 0 for any other line.
int sectionOrder(const std::string& line) {
  int order = 0;
  char colon = 0;
  return std::sscanf(line.c_str(), "\\%d-grams%c", &order, &colon) == 2 && colon == ':' && order > 0 ? order : 0;
}

// One line of ARPA text: an entry of an n-gram section ("LOG10-PROBABILITY WORD... [BACK-OFF]") or anything else.
struct ArpaLine {
  int order = 0;  // 0 for a line that is no entry, or that does not parse as one.
  double logProbability = 0;
  std::string word;  // The last, the one predicted.
  size_t rest = 0;   // Where what follows the probability begins.
};

ArpaLine parseLine(const std::string& line, int order) {
  std::istringstream fields(line);
  std::string probability;
  std::vector<std::string> words(static_cast<size_t>(order));
  fields >> probability;
  for (std::string& word : words) fields >> word;
  char* end = nullptr;
  const double value = order > 0 ? std::strtod(probability.c_str(), &end) : 0;
  if (order == 0 || !fields || end == probability.c_str() || *end != '\0') return {};
  return {order, value, words.back(), line.find(probability) + probability.size()};
}

// Calls fn(line, entry) for each line of the text, without its line end.
template <typename Fn>
void forEachLine(const std::string& text, Fn fn) {
  std::istringstream lines(text);
  int order = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with('\\')) order = sectionOrder(line);
    fn(line, parseLine(line, order));
  }
}

// The ARPA text with each entry's log probability raised by its word's unigram cost, which then moves to the graph: a
// unigram costs nothing more, and back-off weights stay. "<s>" is never predicted, so it keeps what it has.
std::string splitText(const std::string& text, std::unordered_map<std::string, float>& unigramCosts) {
  forEachLine(text, [&](const std::string&, const ArpaLine& entry) {
    if (entry.order == 1 && entry.word != "<s>") {
      unigramCosts[entry.word] = static_cast<float>(costOf(entry.logProbability));
    }
  });
  std::string out;
  forEachLine(text, [&](const std::string& line, const ArpaLine& entry) {
    const auto unigram = unigramCosts.find(entry.word);
    // Anything else, and entries that do not parse, the model reader sees as they are.
    if (entry.order == 0 || unigram == unigramCosts.end()) {
      out.append(line) += '\n';
      return;
    }
    char number[32];
    std::snprintf(number, sizeof number, "%.7g", entry.logProbability + unigram->second);
    out.append(number).append(line, entry.rest) += '\n';
  });
  return out;
}

}  // namespace

RecordPtr<Names> withEdgeStates(const Names& names) {
  RecordPtr<Names> copy = namesClone(&names);
  if (!copy) throw std::runtime_error("Cannot copy the name set.");
  std::vector<uint32_t> offsets(names.stateNameOffset, names.stateNameOffset + names.stateCount);
  std::vector<uint16_t> bases(names.extraStateBase, names.extraStateBase + names.extraStateCount);
  for (size_t i = 0; i < names.extraStateCount; ++i) offsets.push_back(names.stateNameOffset[names.stateCount + i]);
  for (size_t phone = 0; phone < names.phoneCount; ++phone) {
    const std::string name(namesPhoneName(names, phone));
    for (const char* side : {"-L", "-R"}) {
      const std::optional<uint16_t> edge = namesFindState(names, name + side + ":any");
      if (!edge) continue;
      offsets.push_back(appendToPool(copy->statePool, copy->statePoolSize, name + side));
      bases.push_back(*edge);
    }
  }
  for (size_t i = names.stateCount + names.extraStateCount; i < names.stateNameCount; ++i) {
    offsets.push_back(names.stateNameOffset[i]);
  }
  setArray(copy->stateNameOffset, copy->stateNameCount, offsets);
  setArray(copy->extraStateBase, copy->extraStateCount, bases);

  // Pronunciations made at run time part words with the boundary ".", which the phonology rules then delete: a
  // phone without a sound.
  Triphone& boundary = resizeArray(copy->phones, copy->phoneCount, copy->phoneCount + 1).back();
  boundary.midState = kNoState;
  boundary.nameOffset = appendToPool(copy->phonePool, copy->phonePoolSize, ".");
  return copy;
}

TransPtr grammarOf(const std::string& arpaPath, const std::vector<Word>& words, const ArpaOptions& options) {
  std::optional<TemporaryFile> uniform;
  if (arpaPath.empty()) uniform.emplace(uniformModel(words));
  const std::string& path = uniform ? uniform->path() : arpaPath;
  zarn_lm_error error;
  RcPtr<loudertrans> grammar = zarn_loud_from_arpa(path.c_str(), nullptr, kWeightBits, &error, options);
  if (!grammar) throw std::runtime_error("\"" + path + "\" is not an ARPA model: " + std::string(error.text.view()));
  return TransPtr(grammar);
}

SplitModel splitModelOf(const std::string& arpaPath, const std::vector<Word>& words) {
  SplitModel split;
  const TemporaryFile rest(splitText(arpaPath.empty() ? uniformModel(words) : textOf(arpaPath), split.unigramCosts));
  // What is left of each n-gram once its word's unigram is taken out is a weight, above 1 where the history makes the
  // word likelier than it is alone.
  split.rest = grammarOf(rest.path(), {}, {.weightsAboveOne = true});
  return split;
}

TransPtr wordLoopOf(const std::vector<Word>& words, const std::unordered_map<std::string, float>& costs) {
  const auto costFor = [&](const std::string& word) {
    const auto found = costs.find(word);
    return found == costs.end() ? 0.0F : found->second;
  };
  // The sentence marks come once each, at the ends: the language model starts its histories at the one and ends them
  // at the other.
  RcPtr<dynatrans> loop = zarn_dynatrans_new();
  zarn_add_start(*loop, 0);
  zarn_add_arc(*loop, 0, 1, "<s>", "<s>", 0);
  for (const Word& word : words) zarn_add_arc(*loop, 1, 1, word.text.c_str(), word.text.c_str(), costFor(word.text));
  zarn_add_arc(*loop, 1, 2, "</s>", "</s>", costFor("</s>"));
  zarn_add_final(*loop, 2);
  return TransPtr(loop);
}

void letPausesBy(zarn_trans& grammar) { zarn_add_self_loops(grammar, "<wp>", "<wp>", 0); }

TransPtr lexiconAndGrammar(const Names& names, const std::string& lexicon, zarn_trans& grammar) {
  const Owned<zarn_phone_map> map = zarn_am_phone_map(names);
  TransPtr l;
  zarn_lexicon_from_text(lexicon, l, nullptr, zarn_input_symbols(grammar), map.get(), 0, false);
  if (!l) throw std::runtime_error("Cannot build the lexicon.");
  const ZarnOr<TransPtr> lg = composeTrans(*l, grammar);
  if (!lg.ok() || !*lg) throw std::runtime_error("Cannot compose L with G.");
  return finished(**lg, "LG");
}

TransPtr hmmAndContext(const Names& names, zarn_trans& lg) {
  TransPtr hc = zarn_am_hc_all_symbols(names, &lg, nullptr, zarn_input_symbols(lg), false, false, 0);
  if (!hc) throw std::runtime_error("Cannot build HC.");
  return finished(*hc, "HC");
}

TransPtr composed(zarn_trans& hc, zarn_trans& lg) {
  const ZarnOr<TransPtr> hclg = composeTrans(hc, lg);
  if (!hclg.ok() || !*hclg) throw std::runtime_error("Cannot compose HC with LG.");
  return finished(**hclg, "HCLG");
}

}  // namespace vrn::examples
