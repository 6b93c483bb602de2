#include "zarn/loud/arpa.h"

#include <algorithm>
#include <charconv>
#include <cmath>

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
  line.remove_prefix(std::min(line.find_first_not_of(kBlanks), line.size()));  // IRSTLM aligns the counts.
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

  // Whether only blank lines come before the next line that begins with a backslash, or the end.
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

  // The header.
  Lines lines(*text);
  std::string_view line;
  if (!lines.skipTo("\\data\\", line) || !lines.skipTo("ngram", line)) return fail(kLmParse);
  Vector<uint64_t> counts;
  for (;;) {
    uint64_t count = 0;
    if (!parseCount(line, count)) return fail(kLmCannotReadCounts);
    counts.push_back(count);
    if (!lines.next(line)) return fail(kLmParse);
    if (!line.starts_with("ngram")) break;
  }
  const auto order = static_cast<uint32_t>(counts.size());

  // The entries of every section, with their words as texts of the file.
  Vector<Entry> entries;
  Vector<std::string_view> words;
  // Each distinct word gets a first number as it is met; its id follows once all are known.
  uhash firstNumbers(1024, KeyOwnership::Borrowed);
  Vector<std::string_view> distinct;
  Vector<uint32_t> wordIds;
  const auto numberOf = [&](std::string_view word) {
    if (const uint64_t* known = firstNumbers.lookup(word)) return static_cast<uint32_t>(*known);
    firstNumbers.insert(word, distinct.size());
    distinct.push_back(word);
    return static_cast<uint32_t>(distinct.size() - 1);
  };
  for (uint32_t k = 1; k <= order; ++k) {
    char header[32];
    const size_t length = formatInto(header, "\\%u-grams:", k);
    if (!lines.skipTo({header, length}, line)) return fail(kLmParse);
    for (uint64_t i = 0; i < counts[k - 1]; ++i) {
      if (!lines.next(line) || line.starts_with('\\')) return fail(kLmParse);
      std::string_view rest = line;
      const std::optional<float> probability = parseFloat(takeWord(rest, kBlanks));
      if (!probability) return fail(kLmMissingNgram);
      Entry entry{words.size(), k, cost(*probability), 0, false};
      for (uint32_t w = 0; w < k; ++w) {
        const std::string_view word = takeWord(rest, kBlanks);
        if (word.empty()) return fail(kLmMissingNgram);
        words.push_back(word);
        wordIds.push_back(numberOf(word));
      }
      if (const std::string_view backoff = takeWord(rest, kBlanks); !backoff.empty()) {
        const std::optional<float> value = parseFloat(backoff);
        if (!value) return fail(kLmMissingNgram);
        entry.backoff = cost(*value);
        entry.hasBackoff = true;
      }
      entries.push_back(entry);
    }
    // More entries than the header counted.
    if (!lines.blankToNextHeader()) return fail(kLmParse);
  }

  // The vocabulary, in byte order, "<s>" included.
  const uint32_t startNumber = numberOf(kSentenceStart);
  Vector<uint32_t> byText(distinct.size());
  for (uint32_t i = 0; i < byText.size(); ++i) byText[i] = i;
  std::sort(byText.begin(), byText.end(), [&](uint32_t a, uint32_t b) { return distinct[a] < distinct[b]; });
  RcPtr<zarn_symtab> table = symbols ? RcPtr<zarn_symtab>(symbols) : zarn_symtab_new(kNewTableSize);
  Vector<uint32_t> idOf(distinct.size());
  for (const uint32_t number : byText) idOf[number] = table->add(distinct[number]);
  table->add(kEpsilonText);
  for (uint32_t& id : wordIds) id = idOf[id];
  const auto idsOf = [&](const Entry& e) { return std::span<const uint32_t>(wordIds).subspan(e.firstWord, e.order); };
  const uint32_t startId = idOf[startNumber];
  const auto lastWord = [&](const Entry& e) { return wordIds[e.firstWord + e.order - 1]; };
  const auto isContext = [&](const Entry& e) {
    return e.order < order && words[e.firstWord + e.order - 1] != kSentenceEnd;
  };

  // The weight range, without the one-gram "<s>".
  float smallest = kClip;
  float largest = -kClip;
  bool anyWeight = false;
  for (const Entry& e : entries) {
    if (e.order == 1 && lastWord(e) == startId) continue;
    const float backoff = isContext(e) && e.hasBackoff ? e.backoff : 0.0F;
    smallest = std::min({smallest, backoff, e.probability});
    largest = std::max({largest, backoff, e.probability});
    anyWeight = true;
  }
  if (!anyWeight) smallest = largest = 0;
  const float range = largest - smallest;
  const auto shift = static_cast<int32_t>(range > 0 ? static_cast<float>(weightBits) - std::ceil(std::log2(range))
                                                    : static_cast<float>(weightBits));

  // The contexts, level by level: each under the context of its words but the first, children ordered by the text of
  // their first word. Nodes 0 and 1 are "<s>" and the empty history.
  struct Node {
    uint64_t parent;
    uint32_t word;
    float backoff;
  };
  Vector<Node> nodes = {{0, startId, 0}, {0, 0, 0}};
  uhash nodeOf(entries.size() + 1);
  IdKey key;
  Vector<std::pair<uint64_t, size_t>> level;  // Parent node, entry.
  for (uint32_t k = 1; k < order; ++k) {
    level.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      if (e.order != k || !isContext(e)) continue;
      uint64_t parent = 1;
      if (k > 1) {
        key.assign(idsOf(e).subspan(1));
        parent = nodeOf.find(key.bytes);
        if (parent == uhash::kMissing) return fail(kLmMissingLowerOrder);
      }
      level.emplace_back(parent, i);
    }
    std::stable_sort(level.begin(), level.end(), [&](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      return words[entries[a.second].firstWord] < words[entries[b.second].firstWord];
    });
    for (const auto& [parent, i] : level) {
      const Entry& e = entries[i];
      key.assign(idsOf(e));
      if (!nodeOf.lookup(key.bytes)) nodeOf.insert(key.bytes, nodes.size());
      nodes.push_back({parent, wordIds[e.firstWord], e.hasBackoff ? e.backoff : 0.0F});
    }
  }

  // The n-grams under their histories, by word id.
  struct Ngram {
    uint64_t node;
    uint32_t word;
    float weight;
  };
  Vector<Ngram> ngrams = {{0, startId, 0}};
  for (const Entry& e : entries) {
    if (e.order == 1 && lastWord(e) == startId) continue;
    uint64_t history = 1;
    if (e.order > 1) {
      key.assign(idsOf(e).first(e.order - 1));
      history = nodeOf.find(key.bytes);
      if (history == uhash::kMissing) return fail(kLmMissingLowerOrder);
    }
    // "<s>" is only ever the start of a sentence: it is never predicted, whatever the history.
    if (lastWord(e) == startId) continue;
    ngrams.push_back({history, lastWord(e), e.probability});
  }
  std::stable_sort(ngrams.begin(), ngrams.end(),
                   [](const Ngram& a, const Ngram& b) { return a.node != b.node ? a.node < b.node : a.word < b.word; });

  const uint64_t contexts = nodes.size() - 2;
  const uint64_t total = entries.size();
  if (2 * (contexts + 2) + 1 > (uint64_t{1} << 30) || contexts + total + 3 > (uint64_t{1} << 30)) {
    return fail(kLmTableFull);
  }
  const uint32_t wordBits = std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(std::log2(table->count()))));
  RcPtr<LoudModel> model = makeRc<LoudModel>(total, contexts, smallest, shift, weightBits, wordBits, table);

  // Records and vectors, node by node.
  Vector<uint64_t> children(nodes.size(), 0);
  for (size_t n = 1; n < nodes.size(); ++n) ++children[nodes[n].parent];
  for (size_t n = 0; n < nodes.size(); ++n) model->setContextRecord(n, nodes[n].word, nodes[n].backoff);
  uint64_t position = 0;
  model->markContext(position);  // The super-root's one child, node 0.
  position += 2;
  for (size_t n = 0; n < nodes.size(); ++n) {
    for (uint64_t c = 0; c < children[n]; ++c) model->markContext(position++);
    ++position;
  }
  position = 0;
  size_t next = 0;
  for (size_t n = 0; n < nodes.size(); ++n) {
    for (; next < ngrams.size() && ngrams[next].node == n; ++next) {
      model->setNgramRecord(next, ngrams[next].word, ngrams[next].weight);
      model->markNgram(position++);
    }
    ++position;
  }
  model->index();
  return zarn_loud_new(std::move(model));
}

}  // namespace vrn
