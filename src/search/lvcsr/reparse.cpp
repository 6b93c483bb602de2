// Word strings through a grammar: the output strings of every complete path, and the re-parse of the best hypothesis.
#include <algorithm>
#include <cstring>

#include "core/collections/byte_hash.h"
#include "search/lvcsr/search.h"
#include "search/lvcsr/steps.h"
#include "zarn/compose/compose.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/networks/tag_labels.h"

namespace vrn {
namespace {

bool startsWith(const char* text, std::string_view prefix) {
  return text && std::string_view(text).starts_with(prefix);
}

// The chain from the entry token to `token`, oldest first, a token on the arc of the one before it left out.
Vector<const zarn_token*> arcsOnce(const zarn_token& token) {
  Vector<const zarn_token*> chain;
  for (const zarn_token* t = &token; t; t = t->parent) {
    if (t->parent && t->parent->arc == t->arc && t->duration > 1) continue;
    chain.push_back(t);
  }
  std::ranges::reverse(chain);
  return chain;
}

// The sentence with every word that may be left out: "<s>", each word or "ε", then "</s>". A word that the table
// does not know can only be left out, and the table does not learn it. Null when the table lacks the sentence marks.
RcPtr<dynatrans> sentenceOf(zarn_symtab& table, std::span<const std::string_view> words) {
  const uint32_t begin = table.search("<s>");
  const uint32_t finish = table.search("</s>");
  if (begin == kNoSymbol || finish == kNoSymbol) return nullptr;
  RcPtr<dynatrans> sentence = zarn_dynatrans_new(&table, &table);
  sentence->addArcIds(0, 1, begin, begin, 0);
  uint32_t state = 1;
  for (const std::string_view word : words) {
    sentence->addArcIds(state, state + 1, 0, 0, 0);
    if (const uint32_t id = table.search(word); id != kNoSymbol) sentence->addArcIds(state, state + 1, id, id, 0);
    ++state;
  }
  sentence->addArcIds(state, state + 1, finish, finish, 0);
  sentence->addFinal(state + 1);
  // A tag marker now reads "ε" but keeps its own id, which the composition matches like a word: the sentence offers
  // it at every place, so that the grammar passes its markers without taking a word.
  Vector<uint32_t> markers;
  table.forEach([&](uint32_t id, const char* symbol) {
    if (id != 0 && symbol && std::string_view(symbol) == kEpsilonText) markers.push_back(id);
    return false;
  });
  for (uint32_t at = 0; at <= state; ++at) {
    for (const uint32_t marker : markers) sentence->addArcIds(at, at, 0, marker, 0);
  }
  return sentence;
}

// The paths from one start state that enter no state twice, as a tree of their arcs.
struct PathTree {
  struct Node {
    uint32_t parent;  // kNoNode for a first arc.
    uint32_t arc;
  };
  static constexpr uint32_t kNoNode = 0xFFFFFFFF;

  const zarn_trans& t;
  uint32_t start;
  Vector<Node> nodes;
  Vector<uint32_t> complete;  // The nodes whose paths end in a final state.

  // Whether the path to a node already passes through the state.
  bool onPath(uint32_t node, uint32_t state) const {
    for (uint32_t at = node; at != kNoNode; at = nodes[at].parent) {
      if (zarn_arc_next_state(t, nodes[at].arc) == state) return true;
    }
    return state == start;
  }

  uint32_t add(uint32_t parent, uint32_t arc) {
    nodes.push_back({parent, arc});
    const auto node = static_cast<uint32_t>(nodes.size() - 1);
    if (zarn_is_final(t, zarn_arc_next_state(t, arc))) complete.push_back(node);
    return node;
  }

  void grow() {
    Vector<uint32_t> stack;
    for (const uint32_t arc : zarn_arcs_out(t, start)) {
      if (zarn_arc_next_state(t, arc) != start) stack.push_back(add(kNoNode, arc));
    }
    while (!stack.empty()) {
      const uint32_t node = stack.back();
      stack.pop_back();
      for (const uint32_t arc : zarn_arcs_out(t, zarn_arc_next_state(t, nodes[node].arc))) {
        // A path enters no state twice, so a cycle ends the walk along it.
        if (!onPath(node, zarn_arc_next_state(t, arc))) stack.push_back(add(node, arc));
      }
    }
  }

  // The words of the path to a node, a blank between them: false for a path without words.
  bool words(uint32_t node, String& text) const {
    Vector<const char*> found;
    for (uint32_t at = node; at != kNoNode; at = nodes[at].parent) {
      const char* word = zarn_arc_olabel_text(t, nodes[at].arc);
      if (word && !startsWith(word, kEpsilonText)) found.push_back(word);
    }
    if (found.empty()) return false;
    text.clear();
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
      if (!text.empty()) text += ' ';
      text += *it;
    }
    return true;
  }
};

}  // namespace

Vector<String> zarn_enumerate_strings(const zarn_trans& t) {
  Vector<String> strings;
  for (const uint32_t start : zarn_start_states(t)) {
    PathTree tree{t, start, {}, {}};
    tree.grow();
    uhash seen(10);
    for (const uint32_t node : tree.complete) {
      String text;
      if (!tree.words(node, text) || seen.lookup(text)) continue;
      seen.insert(text, 1);
      strings.push_back(std::move(text));
    }
  }
  return strings;
}

int zarn_compare_expansions(std::string_view a, std::string_view b) {
  const auto counts = [](std::string_view text) {
    uint32_t words = 0;
    uint32_t classes = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] != ' ') continue;
      (text[i + 1] == '@' ? classes : words) += 1;
    }
    return std::pair(words, classes);
  };
  const auto [wa, ca] = counts(a);
  const auto [wb, cb] = counts(b);
  // More words first; a text of no counted words sorts as the most.
  if (wb - 1 < wa - 1 || (wa == wb && ca < cb)) return -1;
  return wa == wb && ca == cb ? 0 : 1;
}

void zarn_mark_contiguous_expansions(std::span<const String> strings, Vector<uint8_t>& flags,
                                     std::span<const std::string_view> words) {
  flags.assign(strings.size(), 1);
  for (size_t i = 0; i < strings.size(); ++i) {
    const std::string_view text = strings[i];
    if (text.find_first_of("@{") == std::string_view::npos) continue;
    size_t p = 0;
    constexpr size_t kNone = SIZE_MAX;
    size_t q = kNone;  // The position of the previous plain word.
    size_t at = 0;
    while (at < text.size()) {
      while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
      if (at == text.size()) break;
      size_t end = at;
      // A blank right after "{" stays in the token.
      while (end < text.size() &&
             (!std::isspace(static_cast<unsigned char>(text[end])) || (end > at && text[end - 1] == '{'))) {
        ++end;
      }
      const std::string_view token = text.substr(at, end - at);
      at = end;
      if (token.starts_with('<')) continue;
      if (token.starts_with('@') || token.starts_with('{') || token.starts_with('}')) {
        q = kNone;
        continue;
      }
      const auto found =
          std::find(words.begin() + static_cast<ptrdiff_t>(std::min(p, words.size())), words.end(), token);
      if (found == words.end()) {
        flags[i] = 0;
        continue;
      }
      const auto position = static_cast<size_t>(found - words.begin());
      if (q != kNone && q + 1 != position) flags[i] = 0;
      q = p = position;
    }
  }
}

uint64_t zarn_expand_word_string(std::string_view text, zarn_trans& grammar, Vector<String>& strings,
                                 Vector<uint8_t>& flags) {
  strings.clear();
  flags.clear();
  ZarnOr<TransPtr> trimmed = prepareTagLabels(grammar, TagLabelMode::TrimTagInputs);
  if (!trimmed.ok() || !*trimmed) return 0;
  const TransPtr prepared = std::move(*trimmed);
  zarn_symtab* const table = zarn_input_symbols(*prepared);
  if (!table) return 0;
  Vector<std::string_view> words;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  const RcPtr<dynatrans> sentence = sentenceOf(*table, words);
  if (!sentence) return 0;
  const ZarnOr<TransPtr> composed = composeTransUnchecked(*sentence, *prepared);
  if (!composed.ok() || !*composed) return 0;
  strings = zarn_enumerate_strings(**composed);
  std::ranges::stable_sort(strings, [](const String& a, const String& b) { return zarn_compare_expansions(a, b) < 0; });
  zarn_mark_contiguous_expansions(strings, flags, words);
  return strings.size();
}

Vector<String> zarn_search_reparse_path(const zarn_trans& graph, zarn_trans& grammar, const zarn_token& token,
                                        uint64_t limit) {
  const Vector<const zarn_token*> chain = arcsOnce(token);
  const auto ends = static_cast<uint64_t>(std::ranges::count_if(
      chain, [&](const zarn_token* t) { return startsWith(zarn_arc_ilabel_text(graph, t->arc), "\xCE\xB5#"); }));
  if (ends == 0) return {};

  // The words in a line, numbered as the grammar reads them. A word that the grammar does not know cannot be parsed,
  // and is not added to its table.
  zarn_symtab* const inputs = zarn_input_symbols(grammar);
  RcPtr<dynatrans> line = zarn_dynatrans_new(inputs, inputs);
  uint32_t state = 0;
  bool known = inputs != nullptr;
  for (const zarn_token* t : chain) {
    if (!known || state == limit + ends) break;
    const char* word = zarn_arc_olabel_text(graph, t->arc);
    if (!word || startsWith(word, kEpsilonText) || startsWith(word, "<")) continue;
    const uint32_t id = inputs->search(word);
    known = id != kNoSymbol;
    line->addArcIds(state, state + 1, id, id, 0);
    ++state;
  }
  line->addFinal(state);
  if (known) {
    const ZarnOr<TransPtr> composed = composeTransUnchecked(*line, grammar);
    Vector<String> strings = composed.ok() && *composed ? zarn_enumerate_strings(**composed) : Vector<String>();
    if (!strings.empty()) return strings;
  }

  // The words as they are, as something to play.
  String text;
  for (const zarn_token* t : chain) {
    const char* word = zarn_arc_olabel_text(graph, t->arc);
    if (!word || startsWith(word, kEpsilonText) || startsWith(word, ".") || startsWith(word, "<")) continue;
    if (text.empty() && !startsWith(word, "play")) text = "play ";
    if (!text.empty() && text.back() != ' ') text += ' ';
    text += word;
  }
  if (text.empty()) return {};
  Vector<String> fallback;
  fallback.push_back(std::move(text));
  return fallback;
}

Vector<String> zarn_search_reparse_best(const zarn_trans& graph, zarn_trans& grammar, const zarn_search& search) {
  if (search.active->count == 0) return {};
  const zarn_token& best = *search.active->entries[0];
  if (best.score < static_cast<float>(search.nframes) * search.nota_frame_likelihood) {
    Vector<String> nota;
    nota.emplace_back(kNota);
    return nota;
  }
  return zarn_search_reparse_path(graph, grammar, best, static_cast<uint64_t>(std::max(search.ghost_words, 0)));
}

}  // namespace vrn
