/*
 * Turns an acyclic network of words into n-gram counts without listing its sentences: an n-gram's
 * count is the number of paths that lead to its first node times the number that lead away from
 * its last. graph_to_ngram_counts fixes the order of work: merge nodes, cut labels, bracket the
 * network with ergodicize, fill the two path tables, map words to ids, then build one table per
 * order. A node's `name` is a pool position until graph_map_words overwrites it with a word id.
 * The n-gram tables and the dot writer read it as an id, so they belong after that step, while
 * print_graph_words needs the text and belongs before it.
 */
#include "lm/grammars/network_counts.h"

#include <cinttypes>
#include <cstring>

#include "core/base/console.h"
#include "core/base/maps.h"
#include "grammar/compile/grammar.h"
#include "grammar/network/minimize.h"

namespace vrn {
namespace {

constexpr uint32_t kStartOffset = 1;  // From the node count: the start node is last, the end node before it.
constexpr uint32_t kEndOffset = 2;

// Counts the paths from `node` along successors (or predecessors) to a node that has none, memoised in `table`. The
// walk keeps its own stack, so a long chain cannot overflow the call stack, and a node met again while it is still on
// the stack closes a cycle.
std::optional<double> countPaths(const grammarGraph& network, uint32_t node, std::span<double> table, bool forward) {
  const uint32_t n = network.nodeCount();
  // The table is indexed by node, so one that is too short is refused before the walk can write
  // past its end.
  if (node >= n || table.size() < n) return std::nullopt;
  enum : uint8_t { kNew, kOpen, kDone };
  Vector<uint8_t> state(n, kNew);
  struct Frame {
    uint32_t node;
    size_t next;
    double sum;
    bool any;
  };
  // Each frame remembers which arc comes next and the sum so far, so a node resumes where it
  // stopped once the node below it is finished.
  Vector<Frame> stack;
  stack.push_back({node, 0, 0.0, false});
  state[node] = kOpen;
  while (!stack.empty()) {
    Frame& top = stack.back();
    const ArcList& arcs = forward ? network.nodes[top.node].succ : network.nodes[top.node].pred;
    if (top.next < arcs.size()) {
      const uint32_t next = arcs[top.next++];
      // Markers and values outside the network are no arcs to a node. A node that has nothing else
      // leaves `any` false and counts as the end of a path.
      if (isMarker(next) || next >= n) continue;
      top.any = true;
      if (state[next] == kDone) {
        // A finished node is added again for each arc that reaches it, without a second walk. If a
        // leads to b and c, and both lead to d, then d, b and c hold 1 and a holds 2.
        top.sum += table[next];
      } else if (state[next] == kOpen) {
        printOut("Error! The grammar network has a cycle, so its paths cannot be counted\n");
        return std::nullopt;
      } else {
        state[next] = kOpen;
        // Growing the stack may move the frames, so `top` must not be used after this push; the
        // loop fetches it anew.
        stack.push_back({next, 0, 0.0, false});
      }
      continue;
    }
    // The end of a path is itself one path, the empty one; a 0 here would make every sum above it
    // 0.
    const double count = top.any ? top.sum : 1.0;
    table[top.node] = count;
    state[top.node] = kDone;
    stack.pop_back();
    // The parent moved past this arc when it pushed the node, so the count must be handed up here
    // or it would be lost.
    if (!stack.empty()) stack.back().sum += count;
  }
  return table[node];
}

std::optional<Vector<double>> pathTable(const grammarGraph& network, uint32_t fromEnd, bool forward) {
  const uint32_t n = network.nodeCount();
  // Without this test the subtraction below would wrap for a network with fewer nodes than the
  // offset. With 9 nodes, offset 1 gives start node 8 and offset 2 gives end node 7.
  if (n < fromEnd) return std::nullopt;
  Vector<double> table(n, 0.0);
  if (!countPaths(network, n - fromEnd, table, forward)) return std::nullopt;
  return table;
}

// Gives a word id only once graph_map_words has replaced the names.
uint64_t wordOf(const grammarGraph& network, uint32_t node) { return network.nodes[node].name; }

// `ids` must hold as many ids as the table's order. Nodes that carry the same words add to the
// same entry.
void addCount(ngramTable& table, const uint64_t* ids, double count) { table.c[find_or_add_ngram(table, ids)] += count; }

bool isNode(const grammarGraph& network, uint32_t arc) { return !isMarker(arc) && arc < network.nodeCount(); }

// Writes a word into a quoted graphviz label.
String escapedLabel(const char* text) {
  String escaped;
  // A null text becomes an empty label. Quotes and backslashes get a backslash in front, so that
  // they cannot end the quoted string early: a"b is written a\"b.
  for (const char* c = text ? text : ""; *c; ++c) {
    if (*c == '"' || *c == '\\') escaped += '\\';
    escaped += *c;
  }
  return escaped;
}

void printArc(LmWriter* file, uint64_t from, uint64_t to, const char* input, const char* output, float weight,
              int kind) {
  file->print("  %" PRIu64 " -> %" PRIu64 " [label=\"%s:%s/%.6f\",color=%s];\n", from, to, escapedLabel(input).c_str(),
              escapedLabel(output).c_str(), static_cast<double>(weight), kind == 2 ? "blue" : "red");
}

void printCircle(LmWriter* file, uint64_t state) {
  file->print("  %" PRIu64 " [color=%s,shape=circle];\n", state, "grey");
}

// Kind 1, the end word, is drawn as a double circle, the usual sign of a final state; the other
// kinds get the plain grey one.
void printTarget(LmWriter* file, uint64_t state, int kind) {
  if (kind == 1) {
    file->print("  %" PRIu64 " [shape=doublecircle];\n", state);
  } else {
    printCircle(file, state);
  }
}

}  // namespace

// Call this once per network. A second call would find no entries or exits left to redirect and
// would append two unconnected nodes, and the path tables would then start from those.
void ergodicize(grammarGraph* network, const char* startWord, const char* endWord) {
  if (!network) printOut("Error! ergodicize-> g is NULL\n");
  if (!startWord) printOut("Error! ergodicize-> sent_start is NULL\n");
  if (!endWord) printOut("Error! ergodicize-> sent_en is NULL\n");
  if (!network || !startWord || !endWord) return;
  // Taken before the nodes are added: the test `arc >= n` tells real nodes from entries and exits
  // only against the old count.
  const uint32_t n = network->nodeCount();
  const uint32_t end = n;
  const uint32_t start = n + 1;
  for (grammarNode& node : network->nodes) {
    for (uint32_t& arc : node.pred) {
      // With 4 nodes, a predecessor list of node 1 and an entry becomes {1, 5}, and a successor
      // that is an exit becomes 4.
      if (arc >= n) arc = start;
    }
    for (uint32_t& arc : node.succ) {
      if (arc >= n) arc = end;
    }
  }
  NodeFields label;
  label.flags = GRM_NODE_LABEL;
  // The end word is added first, so that it lands at index n, which the rewritten arcs already
  // name; the start word follows at n + 1.
  label.name = network->pool.append(endWord);
  network->addNode(label);
  label.name = network->pool.append(startWord);
  network->addNode(label);
  // Mirrors the rewritten arcs in the new nodes' own lists, because one path walk follows `succ`
  // and the other `pred`. The end node gets no successors here and the start node no predecessors,
  // which is where the two walks stop.
  for (uint32_t v = 0; v < n; ++v) {
    if (arcListHas(network->nodes[v].succ, end)) network->nodes[end].pred.push_back(v);
    if (arcListHas(network->nodes[v].pred, start)) network->nodes[start].succ.push_back(v);
  }
}

std::optional<double> graph_paths_to_end(const grammarGraph& network, uint32_t node, std::span<double> table) {
  return countPaths(network, node, table, true);
}

std::optional<double> graph_paths_from_start(const grammarGraph& network, uint32_t node, std::span<double> table) {
  return countPaths(network, node, table, false);
}

std::optional<Vector<double>> graph_paths_to_end_table(const grammarGraph& network) {
  // The walk sets out from the opposite side to the one it counts towards: going forward from the
  // start node, it fills in the paths to the end for every node on the way.
  return pathTable(network, kStartOffset, true);
}

std::optional<Vector<double>> graph_paths_from_start_table(const grammarGraph& network) {
  return pathTable(network, kEndOffset, false);
}

Owned<ngramTable> graph_unigram_table(const grammarGraph& network, std::span<const double> toEnd,
                                      std::span<const double> fromStart) {
  Owned<ngramTable> table = new_ngramTable(1);
  for (uint32_t v = 0; v < network.nodeCount() && v < toEnd.size() && v < fromStart.size(); ++v) {
    const uint64_t ids[1] = {wordOf(network, v)};
    // A node that 2 paths reach and 3 paths leave lies on 6 sentences. A node that one of the two
    // walks did not reach holds 0 in that table and so adds nothing.
    addCount(*table, ids, fromStart[v] * toEnd[v]);
  }
  return table;
}

Owned<ngramTable> graph_bigram_table(const grammarGraph& network, std::span<const double> toEnd,
                                     std::span<const double> fromStart, uint64_t endId) {
  Owned<ngramTable> table = new_ngramTable(2);
  const uint32_t n = network.nodeCount();
  // Tables that do not cover every node give an empty result, not an error.
  if (toEnd.size() < n || fromStart.size() < n) return table;
  for (uint32_t v = 0; v < n; ++v) {
    for (const uint32_t w : network.nodes[v].succ) {
      if (!isNode(network, w)) continue;
      const uint64_t ids[2] = {wordOf(network, v), wordOf(network, w)};
      // The arc fixes the middle of the path, so just the outer sides multiply: 2 paths to v and 3
      // from w give 6.
      addCount(*table, ids, fromStart[v] * toEnd[w]);
    }
  }
  // This must wait until all arcs are counted, since a removed n-gram could be added again by a
  // later arc.
  remove_ngrams_with_word(*table, endId);
  return table;
}

Owned<ngramTable> graph_trigram_table(const grammarGraph& network, std::span<const double> toEnd,
                                      std::span<const double> fromStart, uint64_t endId) {
  Owned<ngramTable> table = new_ngramTable(3);
  const uint32_t n = network.nodeCount();
  if (toEnd.size() < n || fromStart.size() < n) return table;
  for (uint32_t u = 0; u < n; ++u) {
    for (const uint32_t v : network.nodes[u].succ) {
      if (!isNode(network, v)) continue;
      for (const uint32_t w : network.nodes[v].succ) {
        if (!isNode(network, w)) continue;
        const uint64_t ids[3] = {wordOf(network, u), wordOf(network, v), wordOf(network, w)};
        // The middle node needs no factor, as each one has its own pass of the loop. Two middle
        // nodes with the same word, 2 paths in and 3 out, add 6 twice to one entry, 12 in all.
        addCount(*table, ids, fromStart[u] * toEnd[w]);
      }
    }
  }
  remove_ngrams_with_word(*table, endId);
  return table;
}

void graph_map_words(grammarGraph* network, ngramCounts* counts) {
  if (!network || !counts || !counts->t) return;
  wordTable& words = *counts->t;
  HashMap<String, uint64_t> ids;
  // Goes from the highest id down so that the lowest one stays when a word occurs twice: with ids
  // 5 and 2, the 2 overwrites the 5. The decrement inside the test also copes with an empty table.
  for (uint64_t id = words.W; id-- > 0;) {
    if (const char* word = words.word(id)) ids.insert_or_assign(String(word), id);
  }
  for (grammarNode& node : network->nodes) {
    const String text(node.isLabel() ? network->textOf(node) : std::string_view());
    // The table's present size is offered as the id of a new word, which holds because words are
    // appended at the end. It has to be read before the word is added.
    auto [place, added] = ids.try_emplace(text, words.W);
    if (added) add_word_ngramCounts(counts, text.c_str());
    node.name = static_cast<uint32_t>(place->second);
  }
}

Owned<ngramCounts> graph_words_to_counts(grammarGraph* network, uint16_t order, const char* startWord,
                                         const char* endWord) {
  Owned<ngramCounts> counts = new_ngramCounts(order, 1000);
  if (!counts || !counts->t) return counts;
  // Mapping comes first, because it puts the words of the bracketing nodes into the table where
  // find_boundaries is to look for them.
  graph_map_words(network, counts.get());
  find_boundaries(counts->t.get(), startWord, endWord);
  return counts;
}

Owned<ngramCounts> graph_to_ngram_counts(grammarGraph* network, uint16_t order, uint16_t minimize, double fixValue,
                                         const char* startWord, const char* endWord) {
  if (order < 1 || order > 3) {
    printOut("Error! ngram %d not supported\n", order);
    return nullptr;
  }
  if (!network) return nullptr;
  if (!graphMergeForward(*network)) {
    printOut("Error! The grammar network is too large to minimise\n");
    return nullptr;
  }
  if (minimize) graphMergeBackward(*network);
  // Without a colon, find returns npos and the minimum keeps the whole label. Cutting before
  // ergodicize leaves the boundary words alone, even one that contains a colon.
  graphRebuildPool(*network, [](String& text) { text.resize(std::min(text.find(':'), text.size())); });
  ergodicize(network, startWord, endWord);
  // ergodicize has already printed which word is missing and has added no nodes; the merging and
  // cutting above remain in the network.
  if (!startWord || !endWord) return nullptr;
  // Both tables depend on the arcs alone, so a cycle is found before a count set is built or any
  // name is changed.
  const auto toEnd = graph_paths_to_end_table(*network);
  if (!toEnd) return nullptr;
  const auto fromStart = graph_paths_from_start_table(*network);
  if (!fromStart) return nullptr;

  Owned<ngramCounts> counts = graph_words_to_counts(network, order, startWord, endWord);
  if (!counts || !counts->t) return nullptr;
  const int64_t en = counts->t->en;
  // A negative index means that no end word was found; kNoNgram then stands in for the id in the
  // removal of n-grams.
  const uint64_t endId = en < 0 ? kNoNgram : static_cast<uint64_t>(en);
  // Slot k holds the table of order k + 1.
  counts->g[0] = graph_unigram_table(*network, *toEnd, *fromStart);
  if (order >= 2) counts->g[1] = graph_bigram_table(*network, *toEnd, *fromStart, endId);
  if (order >= 3) counts->g[2] = graph_trigram_table(*network, *toEnd, *fromStart, endId);
  fix_ngram_counts(counts.get(), fixValue);
  return counts;
}

Owned<ngramCounts> grammar_to_ngram_counts(std::string_view text, grammarError* error, Owned<grammarGraph>* network,
                                           uint16_t order, uint16_t minimize, double fixValue, const char* startWord,
                                           const char* endWord) {
  grammarErrorClear(error);
  StatusOr<Owned<grammarGraph>> compiled = grammarCompile(text, InstancePaths::Strip, nullptr, nullptr);
  if (!compiled.ok()) {
    grammarErrorSet(error, compiled.status());
    // Clears whatever network the caller held before, so that it cannot be taken for the result of
    // this text.
    if (network) network->reset();
    return nullptr;
  }
  // The network is counted while `compiled` still owns it and moved out afterwards. The caller
  // therefore receives it even when counting fails, in the state that counting left it.
  Owned<ngramCounts> counts = graph_to_ngram_counts(compiled->get(), order, minimize, fixValue, startWord, endWord);
  if (network) *network = *std::move(compiled);
  return counts;
}

bool write_counts_file(const ngramCounts* counts, const char* path, uint8_t binary, uint8_t integerMode) {
  if (!counts) printOut("Error! p should not be NULL\n");
  if (!path) printOut("Error! counts_file should not be NULL\n");
  if (!counts || !path) return false;
  return binary ? ngramsToBinaryFile(counts, path, integerMode) : ngramsToTextFile(counts, path, integerMode);
}

int arc_label_kind(const char* label, const char* endWord) {
  if (!label) return 0;
  // The end word is tested first, so it gives 1 even if it is "ε" itself.
  if (endWord && std::strcmp(label, endWord) == 0) return 1;
  return std::strcmp(label, "ε") == 0 ? 2 : 0;
}

namespace {

// The nodes of a grammar network as its dot text names them: by their words, and by the kind of label that their
// word makes.
class DotNodes {
 public:
  // Keeps references and pointers, not copies, so the network, the words and both boundary words
  // must outlive the object.
  DotNodes(const grammarGraph& network, std::span<const char* const> words, const char* startWord, const char* endWord)
      : network_(network), words_(words), startWord_(startWord), endWord_(endWord) {}

  const char* word(uint32_t node) const {
    const uint64_t id = network_.nodes[node].name;
    // Ids beyond the list and null entries read as the empty word, so the string comparisons never
    // see a null from here.
    return id < words_.size() && words_[id] ? words_[id] : "";
  }

  int kindOf(uint32_t node) const { return arc_label_kind(word(node), endWord_); }

  // Walks the arcs between nodes: those of the start nodes with successors first, then those of every node not yet
  // walked. Before the first arc of the first start node, `startArcs` hears it with the kind of its first
  // successor's word.
  void walk(auto&& startArcs, auto&& arc) const {
    const uint32_t n = network_.nodeCount();
    Vector<uint8_t> marked(n, 0);
    bool enteredStart = false;
    for (uint32_t v = 0; v < n; ++v) {
      if (marked[v] || !isStart(v)) continue;
      const std::optional<uint32_t> first = firstSuccessor(v);
      if (!first) continue;
      // Several nodes may carry the start word, but just the first one with a successor is linked
      // to the extra state 0.
      if (!enteredStart) {
        enteredStart = true;
        startArcs(v, kindOf(*first));
      }
      arcsFrom(v, arc);
      // The mark keeps the second loop from reporting the same arcs again. A start node without
      // successors stays unmarked, which does no harm as it has no arcs to report.
      marked[v] = 1;
    }
    for (uint32_t v = 0; v < n; ++v) {
      if (!marked[v]) arcsFrom(v, arc);
    }
  }

 private:
  std::optional<uint32_t> firstSuccessor(uint32_t node) const {
    for (const uint32_t w : network_.nodes[node].succ) {
      if (isNode(network_, w)) return w;
    }
    return std::nullopt;
  }

  bool isStart(uint32_t node) const { return startWord_ && std::strcmp(word(node), startWord_) == 0; }

  void arcsFrom(uint32_t v, auto&& arc) const {
    for (const uint32_t w : network_.nodes[v].succ) {
      if (isNode(network_, w)) arc(v, w);
    }
  }

  const grammarGraph& network_;
  std::span<const char* const> words_;
  const char* startWord_;
  const char* endWord_;
};

}  // namespace

void write_lm_graph_dot(const grammarGraph& network, std::span<const char* const> words, const void* /*unused*/,
                        LmWriter* file, const char* startWord, const char* endWord) {
  if (!file || !file->isOpen()) return;
  const DotNodes nodes(network, words, startWord, endWord);
  file->print("digraph {\n");
  file->print("  rankdir=LR\n");
  // The arcs first, then the shapes of the nodes that they reach.
  nodes.walk([&](uint32_t v, int kind) { printArc(file, 0, uint64_t{v} + 1, startWord, startWord, 0.0F, kind); },
             [&](uint32_t v, uint32_t w) {
               // Dot state 0 is taken by the extra state, so node 4 is written as state 5.
               printArc(file, uint64_t{v} + 1, uint64_t{w} + 1, nodes.word(w), nodes.word(w), 0.0F, nodes.kindOf(w));
             });
  // The same walk again, now for the shapes. A node reached by several arcs has its shape written
  // once for each, which Graphviz accepts.
  nodes.walk(
      [&](uint32_t v, int kind) {
        printCircle(file, 0);
        printTarget(file, uint64_t{v} + 1, kind);
      },
      [&](uint32_t, uint32_t w) { printTarget(file, uint64_t{w} + 1, nodes.kindOf(w)); });
  file->print("}\n");
}

void print_lm_graph_line(uint64_t from, uint64_t to, const char* input, const char* output, float weight, int kind,
                         LmWriter* file, uint8_t arc) {
  if (!file || !file->isOpen()) return;
  if (arc) {
    printArc(file, from, to, input, output, weight, kind);
    return;
  }
  if (from == 0) printCircle(file, 0);
  printTarget(file, to, kind);
}

void print_arrayu64(const uint64_t* array, uint64_t count, const char* name) {
  if (!array) {
    printOut("Empty array in print_arrayu64\n");
  } else {
    for (uint64_t i = 0; i < count; ++i) {
      printOut("%s[%" PRIu64 "]=%" PRIu64 "\n", name ? name : "array", i, array[i]);
    }
  }
  flushOut();
}

void print_graph_words(const grammarGraph& network) {
  for (uint32_t v = 0; v < network.nodeCount(); ++v) {
    const grammarNode& node = network.nodes[v];
    // Copied into a String because the print needs a terminated text, which a string view does not
    // promise.
    const String text(node.isLabel() ? network.textOf(node) : std::string_view());
    printOut("graph words [%" PRIu64 "]=%s\n", uint64_t{v}, text.c_str());
  }
}

void write_float_matrix(const float* const* rows, uint64_t n, const char* path) {
  if (n > 10000) {
    printOut("Too large, skipping to write to file\n");
    return;
  }
  if (!rows || n == 0 || !path) return;
  LmWriter file;
  if (!file.open(path, "w")) return;
  for (uint64_t i = 0; i < n; ++i) {
    for (uint64_t j = 0; j < n; ++j) {
      // The space goes before every number but the first, so no line ends in one. A null row is
      // written as zeros.
      file.print(j ? " %.6f" : "%.6f", rows[i] ? static_cast<double>(rows[i][j]) : 0.0);
    }
    file.print("\n");
  }
  file.close();
}

}  // namespace vrn
