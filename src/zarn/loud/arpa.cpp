#include "zarn/loud/arpa.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/base/format.h"
#include "core/collections/byte_hash.h"
#include "core/util/text.h"
#include "zarn/text/att_text.h"

namespace vrn {
namespace {

constexpr std::string_view kBlanks = " \t\r";
constexpr float kClip = 16;
constexpr uint64_t kNewTableSize = 128;
constexpr std::string_view kSentenceStart = "<s>";
constexpr std::string_view kSentenceEnd = "</s>";

float cost(float logProbability) { return std::clamp(-logProbability, -kClip, kClip); }

std::optional<float> parseFloat(std::string_view term) {
  if (term.starts_with('+')) term.remove_prefix(1);
  float value = 0;
  const auto [stop, error] = std::from_chars(term.data(), term.data() + term.size(), value);
  if (error != std::errc{} || stop != term.data() + term.size() || std::isnan(value)) return std::nullopt;
  return value;
}

template <typename Number>
bool parseWhole(std::string_view& text, Number& value) {
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{}) return false;
  text.remove_prefix(static_cast<size_t>(stop - text.data()));
  return true;
}

// "ngram N=count", with any blanks after "ngram" and after "=".
bool parseCount(std::string_view line, uint64_t& count) {
  if (!line.starts_with("ngram")) return false;
  line.remove_prefix(5);
  const size_t start = line.find_first_not_of(kBlanks);
  if (start == 0 || start == std::string_view::npos) return false;
  line.remove_prefix(start);
  uint64_t order = 0;
  if (!parseWhole(line, order) || !line.starts_with('=')) return false;
  line.remove_prefix(1);
  line.remove_prefix(std::min(line.find_first_not_of(kBlanks),
                              line.size()));  // IRSTLM aligns the counts.
  return parseWhole(line, count) && line.find_first_not_of(kBlanks) == std::string_view::npos;
}

class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text) {}
  // The next line, without its newline; false at the end.
  bool next(std::string_view& line) {
    if (rest_.empty()) return false;
    line = takeField(rest_, "\n");
    return true;
  }
  // Until a line that begins with the text; false at the end.
  bool skipTo(std::string_view prefix, std::string_view& line) {
    while (next(line)) {
      if (line.starts_with(prefix)) return true;
    }
    return false;
  }

  // Whether only blank lines come before the next line that begins with a
  // backslash, or the end.
  bool blankToNextHeader() const {
    for (std::string_view rest = rest_; !rest.empty();) {
      const std::string_view line = takeField(rest, "\n");
      if (line.starts_with('\\')) return true;
      if (line.find_first_not_of(kBlanks) != std::string_view::npos) return false;
    }
    return true;
  }

 private:
  std::string_view rest_;
};

struct Entry {
  uint64_t firstWord;  // Into the words of all entries.
  uint32_t order;
  float probability;  // As costs.
  float backoff;
  bool hasBackoff;
};

// The key of a word sequence: its ids, four bytes each.
struct IdKey {
  void assign(std::span<const uint32_t> ids) {
    bytes.clear();
    for (const uint32_t id : ids) {
      for (int i = 0; i < 4; ++i) bytes += static_cast<char>((id >> (8 * i)) & 0xFF);
    }
  }
  String bytes;
};

// "ngram N=count" lines after "\data\", one an order; `line` is then the first
// line after them.
uint32_t readCounts(Lines& lines, std::string_view& line, Vector<uint64_t>& counts) {
  if (!lines.skipTo("\\data\\", line) || !lines.skipTo("ngram", line)) return kLmParse;
  for (;;) {
    uint64_t count = 0;
    if (!parseCount(line, count)) return kLmCannotReadCounts;
    counts.push_back(count);
    if (!lines.next(line)) return kLmParse;
    if (!line.starts_with("ngram")) return kLmOk;
  }
}

// The entries of every section, with their words as texts of the file.
struct Sections {
  Vector<Entry> entries;
  Vector<std::string_view> words;
  // Each distinct word gets a first number as it is met; its id follows once
  // all are known.
  uhash firstNumbers{1024, KeyOwnership::Borrowed};
  Vector<std::string_view> distinct;
  Vector<uint32_t> wordIds;
  String problem;  // What was wrong with the entry that failed, where its code says too little.

  uint32_t numberOf(std::string_view word) {
    if (const uint64_t* known = firstNumbers.lookup(word)) return static_cast<uint32_t>(*known);
    firstNumbers.insert(word, distinct.size());
    distinct.push_back(word);
    return static_cast<uint32_t>(distinct.size() - 1);
  }
};

// One line of the k-grams: the probability, the words, and the backoff where
// there is one.
uint32_t readEntry(std::string_view line, uint32_t k, Sections& sections) {
  const std::string_view line0 = line;
  const auto notANumber = [&](const char* what, std::string_view term) {
    sections.problem =
        format("The %s \"%.*s\" of the %u-gram \"%.*s\" is not a number", what, static_cast<int>(term.size()),
               term.data(), k, static_cast<int>(line0.size()), line0.data());
    return kLmMissingNgram;
  };
  const std::string_view term = takeWord(line, kBlanks);
  const std::optional<float> probability = parseFloat(term);
  if (!probability) return term.empty() ? kLmMissingNgram : notANumber("probability", term);
  Entry entry{sections.words.size(), k, cost(*probability), 0, false};
  for (uint32_t w = 0; w < k; ++w) {
    const std::string_view word = takeWord(line, kBlanks);
    if (word.empty()) return kLmMissingNgram;
    sections.words.push_back(word);
    sections.wordIds.push_back(sections.numberOf(word));
  }
  if (const std::string_view backoff = takeWord(line, kBlanks); !backoff.empty()) {
    const std::optional<float> value = parseFloat(backoff);
    if (!value) return notANumber("back-off weight", backoff);
    entry.backoff = cost(*value);
    entry.hasBackoff = true;
  }
  sections.entries.push_back(entry);
  return kLmOk;
}

// `line` is the line after the counts, which may already be the first header.
uint32_t readSections(Lines& lines, std::string_view line, std::span<const uint64_t> counts, Sections& sections) {
  for (uint32_t k = 1; k <= counts.size(); ++k) {
    char header[32];
    const std::string_view name(header, formatInto(header, "\\%u-grams:", k));
    if (!line.starts_with(name) && !lines.skipTo(name, line)) return kLmParse;
    for (uint64_t i = 0; i < counts[k - 1]; ++i) {
      if (!lines.next(line) || line.starts_with('\\')) return kLmParse;
      if (const uint32_t code = readEntry(line, k, sections)) return code;
    }
    // More entries than the header counted.
    if (!lines.blankToNextHeader()) return kLmParse;
  }
  return kLmOk;
}

// Gives the words their ids in the table, in byte order, "<s>" included.
// Answers the id of "<s>".
uint32_t assignIds(Sections& sections, zarn_symtab& table) {
  const uint32_t startNumber = sections.numberOf(kSentenceStart);
  const Vector<std::string_view>& distinct = sections.distinct;
  Vector<uint32_t> byText(distinct.size());
  for (uint32_t i = 0; i < byText.size(); ++i) byText[i] = i;
  std::sort(byText.begin(), byText.end(), [&](uint32_t a, uint32_t b) { return distinct[a] < distinct[b]; });
  Vector<uint32_t> idOf(distinct.size());
  for (const uint32_t number : byText) idOf[number] = table.add(distinct[number]);
  table.add(kEpsilonText);
  for (uint32_t& id : sections.wordIds) id = idOf[id];
  return idOf[startNumber];
}

// The entries with the ids of their words.
struct Grams {
  const Sections& sections;
  uint32_t order;
  uint32_t startId;

  std::span<const uint32_t> idsOf(const Entry& e) const {
    return std::span<const uint32_t>(sections.wordIds).subspan(e.firstWord, e.order);
  }
  uint32_t lastWord(const Entry& e) const { return sections.wordIds[e.firstWord + e.order - 1]; }
  bool isContext(const Entry& e) const {
    return e.order < order && sections.words[e.firstWord + e.order - 1] != kSentenceEnd;
  }
  // The one-gram "<s>", which carries no weight.
  bool isStartUnigram(const Entry& e) const { return e.order == 1 && lastWord(e) == startId; }
};

// The range of the weights, without the one-gram "<s>"; 0 to 0 when there are
// none.
std::pair<float, float> weightRange(const Grams& grams) {
  float smallest = kClip;
  float largest = -kClip;
  bool anyWeight = false;
  for (const Entry& e : grams.sections.entries) {
    if (grams.isStartUnigram(e)) continue;
    const float backoff = grams.isContext(e) && e.hasBackoff ? e.backoff : 0.0F;
    smallest = std::min({smallest, backoff, e.probability});
    largest = std::max({largest, backoff, e.probability});
    anyWeight = true;
  }
  if (!anyWeight) return {0.0F, 0.0F};
  return {smallest, largest};
}

struct Node {
  uint64_t parent;
  uint32_t word;
  float backoff;
};

// The contexts, level by level: each under the context of its words but the
// first, children ordered by the text of their first word. Nodes 0 and 1 are
// "<s>" and the empty history. `nodeOf` finds a context's node by its ids.
uint32_t buildContexts(const Grams& grams, Vector<Node>& nodes, uhash& nodeOf) {
  const Vector<Entry>& entries = grams.sections.entries;
  const Vector<std::string_view>& words = grams.sections.words;
  nodes = {{0, grams.startId, 0}, {0, 0, 0}};
  IdKey key;
  Vector<std::pair<uint64_t, size_t>> level;  // Parent node, entry.
  for (uint32_t k = 1; k < grams.order; ++k) {
    level.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      if (e.order != k || !grams.isContext(e)) continue;
      uint64_t parent = 1;
      if (k > 1) {
        key.assign(grams.idsOf(e).subspan(1));
        parent = nodeOf.find(key.bytes);
        if (parent == uhash::kMissing) return kLmMissingLowerOrder;
      }
      level.emplace_back(parent, i);
    }
    std::stable_sort(level.begin(), level.end(), [&](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      return words[entries[a.second].firstWord] < words[entries[b.second].firstWord];
    });
    for (const auto& [parent, i] : level) {
      const Entry& e = entries[i];
      key.assign(grams.idsOf(e));
      if (!nodeOf.lookup(key.bytes)) nodeOf.insert(key.bytes, nodes.size());
      nodes.push_back({parent, grams.sections.wordIds[e.firstWord], e.hasBackoff ? e.backoff : 0.0F});
    }
  }
  return kLmOk;
}

struct Ngram {
  uint64_t node;
  uint32_t word;
  float weight;
};

// The n-grams under their histories, by word id.
uint32_t collectNgrams(const Grams& grams, const uhash& nodeOf, Vector<Ngram>& ngrams) {
  ngrams = {{0, grams.startId, 0}};
  IdKey key;
  for (const Entry& e : grams.sections.entries) {
    if (grams.isStartUnigram(e)) continue;
    uint64_t history = 1;
    if (e.order > 1) {
      key.assign(grams.idsOf(e).first(e.order - 1));
      history = nodeOf.find(key.bytes);
      if (history == uhash::kMissing) return kLmMissingLowerOrder;
    }
    // "<s>" is only ever the start of a sentence: it is never predicted,
    // whatever the history.
    if (grams.lastWord(e) == grams.startId) continue;
    ngrams.push_back({history, grams.lastWord(e), e.probability});
  }
  std::stable_sort(ngrams.begin(), ngrams.end(),
                   [](const Ngram& a, const Ngram& b) { return a.node != b.node ? a.node < b.node : a.word < b.word; });
  return kLmOk;
}

// The records and the vectors, node by node.
void fillModel(LoudModel& model, std::span<const Node> nodes, std::span<const Ngram> ngrams) {
  Vector<uint64_t> children(nodes.size(), 0);
  for (size_t n = 1; n < nodes.size(); ++n) ++children[nodes[n].parent];
  for (size_t n = 0; n < nodes.size(); ++n) model.setContextRecord(n, nodes[n].word, nodes[n].backoff);
  uint64_t position = 0;
  model.markContext(position);  // The super-root's one child, node 0.
  position += 2;
  for (size_t n = 0; n < nodes.size(); ++n) {
    for (uint64_t c = 0; c < children[n]; ++c) model.markContext(position++);
    ++position;
  }
  position = 0;
  size_t next = 0;
  for (size_t n = 0; n < nodes.size(); ++n) {
    for (; next < ngrams.size() && ngrams[next].node == n; ++next) {
      model.setNgramRecord(next, ngrams[next].word, ngrams[next].weight);
      model.markNgram(position++);
    }
    ++position;
  }
  model.index();
}

}  // namespace

RcPtr<loudertrans> zarn_loud_from_arpa(const char* path, zarn_symtab* symbols, uint32_t weightBits,
                                       zarn_lm_error* error) {
  const auto fail = [error](uint32_t code) {
    zarn_lm_set_error(error, code);
    return nullptr;
  };
  const std::optional<String> text = zarn_read_whole_file(path);
  if (!text) return fail(kLmCannotReadArpa);
  if (weightBits < 1 || weightBits > 32) return fail(kLmParse);

  Lines lines(*text);
  std::string_view line;
  Vector<uint64_t> counts;
  if (const uint32_t code = readCounts(lines, line, counts)) return fail(code);
  Sections sections;
  if (const uint32_t code = readSections(lines, line, counts, sections)) {
    fail(code);
    if (error && !sections.problem.empty()) error->text.assign(sections.problem);
    return nullptr;
  }

  RcPtr<zarn_symtab> table = symbols ? RcPtr<zarn_symtab>(symbols) : zarn_symtab_new(kNewTableSize);
  const Grams grams{sections, static_cast<uint32_t>(counts.size()), assignIds(sections, *table)};
  const auto [smallest, largest] = weightRange(grams);
  const float range = largest - smallest;
  const auto shift = static_cast<int32_t>(range > 0 ? static_cast<float>(weightBits) - std::ceil(std::log2(range))
                                                    : static_cast<float>(weightBits));

  Vector<Node> nodes;
  uhash nodeOf(sections.entries.size() + 1);
  if (const uint32_t code = buildContexts(grams, nodes, nodeOf)) return fail(code);
  Vector<Ngram> ngrams;
  if (const uint32_t code = collectNgrams(grams, nodeOf, ngrams)) return fail(code);

  const uint64_t contexts = nodes.size() - 2;
  const uint64_t total = sections.entries.size();
  if (2 * (contexts + 2) + 1 > LoudModel::kMostLength || contexts + total + 3 > LoudModel::kMostLength) {
    return fail(kLmTableFull);
  }
  const uint32_t wordBits = std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(std::log2(table->count()))));
  RcPtr<LoudModel> model = makeRc<LoudModel>(total, contexts, smallest, shift, weightBits, wordBits, table);
  fillModel(*model, nodes, ngrams);
  return zarn_loud_new(std::move(model));
}

}  // namespace vrn
