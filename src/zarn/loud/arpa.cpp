#include "zarn/loud/arpa.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/collections/byte_hash.h"
#include "core/util/text.h"
#include "zarn/text/arpa_text.h"

namespace vrn {
namespace {

constexpr float kClip = 16;
constexpr uint64_t kNewTableSize = 128;
constexpr std::string_view kSentenceStart = "<s>";
constexpr std::string_view kSentenceEnd = "</s>";

float cost(double logProbability) {
  return static_cast<float>(std::clamp(-logProbability, -double{kClip}, double{kClip}));
}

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

// The entries of every section, with their words as texts of the file.
struct Sections {
  Vector<Entry> entries;
  Vector<std::string_view> words;
  // Each distinct word gets a first number as it is met; its id follows once
  // all are known.
  uhash firstNumbers{1024, KeyOwnership::Borrowed};
  Vector<std::string_view> distinct;
  Vector<uint32_t> wordIds;

  uint32_t numberOf(std::string_view word) {
    if (const uint64_t* known = firstNumbers.lookup(word)) return static_cast<uint32_t>(*known);
    firstNumbers.insert(word, distinct.size());
    distinct.push_back(word);
    return static_cast<uint32_t>(distinct.size() - 1);
  }
};

// The n-grams as the reader gives them, up to the header's order (those above it are no part of the model).
class Collector final : public ArpaVisitor {
 public:
  explicit Collector(Sections& sections) : sections_(sections) {}

  uint32_t begin(uint32_t maxOrder) override {
    maxOrder_ = maxOrder;
    return kLmOk;
  }

  void ngram(const ArpaNgram& ngram) override {
    if (ngram.order > maxOrder_) return;
    Entry entry{sections_.words.size(), ngram.order, cost(ngram.logProb), 0, false};
    for (const std::string_view word : ngram.words) {
      sections_.words.push_back(word);
      sections_.wordIds.push_back(sections_.numberOf(word));
    }
    if (ngram.backoff) {
      entry.backoff = cost(*ngram.backoff);
      entry.hasBackoff = true;
    }
    sections_.entries.push_back(entry);
  }

 private:
  Sections& sections_;
  uint32_t maxOrder_ = 0;
};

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
                                       zarn_lm_error* error, const ArpaOptions& options) {
  const auto fail = [error](uint32_t code) {
    zarn_lm_set_error(error, code);
    return nullptr;
  };
  if (weightBits < 1 || weightBits > 32) return fail(kLmParse);
  const std::optional<String> text = arpaFileText(path);
  if (!text) return fail(kLmCannotReadArpa);
  Sections sections;
  Collector collector(sections);
  const ArpaRead read = readArpaText(*text, path, collector, options);
  if (read.code != kLmOk) return fail(read.code);

  RcPtr<zarn_symtab> table = symbols ? RcPtr<zarn_symtab>(symbols) : zarn_symtab_new(kNewTableSize);
  const Grams grams{sections, read.maxOrder, assignIds(sections, *table)};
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
