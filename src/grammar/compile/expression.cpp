/*
 * Compiles an expression of words, groups and alternatives into a graph whose nodes are words, and
 * can then remove the null nodes this leaves. Brackets finds where groups end; ExpressionCompiler
 * keeps open groups on a stack, reads one token per step and joins the finished Fragments by arcs.
 * A running footprint bounds the work, since joining long lists multiplies their sizes.
 * graphRemoveNullNodes takes ownership of a compiled graph and bridges each null node before
 * deleting them all.
 */
#include "grammar/compile/expression.h"

#include "grammar/compile/characters.h"
#include "grammar/network/splice.h"

namespace vrn {
namespace {

constexpr char kNoBracket = '\0';

// In a pronunciation '<' and '{' are not group openers here; readToken decides whether they
// enclose a word.
constexpr char closerOf(char opener, ExpressionMode mode) {
  if (opener == '(') return ')';
  if (opener == '[') return ']';
  if (mode == ExpressionMode::Pronunciation) return kNoBracket;
  return opener == '<' ? '>' : opener == '{' ? '}' : kNoBracket;
}

constexpr bool repeats(char opener) { return opener == '<' || opener == '{'; }
// '{' both repeats and is optional: "<a>" is one or more, "[a]" none or one, "{a}" any number
// including none.
constexpr bool isOptional(char opener) { return opener == '[' || opener == '{'; }
constexpr bool endsToken(char c) { return isGrammarSpace(c) || c == ';'; }

struct Range {
  size_t begin;
  size_t end;
};

// Finds the ends of groups, and remembers those of the groups within, so that deep nesting is not scanned again.
class Brackets {
 public:
  Brackets(std::string_view text, ExpressionMode mode) : text_(text), mode_(mode) {}

  bool opensAt(size_t position) const { return closerOf(text_[position], mode_) != kNoBracket; }

  // The position after the closer of the group that opens at range.begin.
  StatusOr<size_t> grammarFindClose(Range range) {
    // An opener must stand at range.begin, as the stack of open groups is read without a test for
    // empty. In "(a (b) c)" the inner group is stored as 3 to 6 and the outer call returns 9. An
    // opener counts only at the start, after another opener, after white space or after a closer,
    // so the bracket in "a(b" is part of the word.
    Vector<size_t> open;
    bool mayOpen = true;
    size_t position = range.begin;
    while (position < range.end) {
      const char c = text_[position];
      if (mayOpen && opensAt(position)) {
        const auto known = ends_.find(position);
        // A remembered end may lie beyond this range, and then the group is unclosed as far as
        // this call is concerned.
        if (known != ends_.end() && known->second <= range.end) {
          position = known->second;
        } else {
          open.push_back(position++);
        }
      } else if (c == closerOf(text_[open.back()], mode_)) {
        ends_[open.back()] = ++position;
        open.pop_back();
        mayOpen = true;
      } else {
        // An escape takes the next character with it, so an escaped closer closes nothing. The
        // position may then pass range.end, which ends the loop.
        position += c == kEscape ? 2 : 1;
        mayOpen = isGrammarSpace(c);
      }
      if (open.empty()) return position;
    }
    return unmatched({open.back(), range.end});
  }

  Status unmatched(Range group) const {
    return grammarFailure(GRM_E_SYNTAX, "No matching \"%c\" in: %s", closerOf(text_[group.begin], mode_),
                          excerpt(text_.substr(group.begin + 1, group.end - group.begin - 1)).c_str());
  }

 private:
  std::string_view text_;
  ExpressionMode mode_;
  HashMap<size_t, size_t> ends_;
};

// The nodes at which the paths through a piece of the expression begin and end.
struct Fragment {
  bool empty() const { return first.empty(); }

  ArcList first;
  ArcList last;
};

void unite(ArcList& list, ArcList other) {
  // Appending the shorter list to the longer keeps the copying small but loses the order, which
  // graphSortArcs restores for the arcs at the end.
  if (list.size() < other.size()) std::swap(list, other);
  list.insert(list.end(), other.begin(), other.end());
}

void addAlternative(Fragment& whole, Fragment alternative) {
  unite(whole.first, std::move(alternative.first));
  unite(whole.last, std::move(alternative.last));
}

// Reads the text once from left to right. Open groups are kept on a stack of its own, as their depth has no bound.
class ExpressionCompiler {
 public:
  ExpressionCompiler(std::string_view text, ExpressionMode mode, grammarGraph& graph)
      : text_(text), brackets_(text, mode), bracketsOfWords_(text, ExpressionMode::Grammar), graph_(graph) {}

  Status compile() {
    VRN_TRY(open(kNoBracket, {0, text_.size()}));
    while (!groups_.empty()) {
      VRN_TRY(step());
      // link() adds no arcs once the limit is passed, so the graph may be incomplete at this point
      // and must not be used.
      if (footprint_ > kMaxGraphFootprint) return networkTooLarge();
    }
    return {};
  }

 private:
  struct Group {
    char opener;
    Vector<Range> unread;  // What is left of the alternatives, the current one last.
    Fragment whole;        // The alternatives that are done.
    Fragment sequence;     // The current one, so far.
  };

  Status step() {
    Group& group = groups_.back();
    if (group.unread.empty()) {
      close();
      return {};
    }
    Range& rest = group.unread.back();
    while (rest.begin < rest.end && endsToken(text_[rest.begin])) ++rest.begin;
    if (rest.begin < rest.end) return readToken(rest);
    // An empty alternative adds no nodes to the whole; only if all of them are empty does close()
    // put a null node in their place.
    addAlternative(group.whole, std::exchange(group.sequence, {}));
    group.unread.pop_back();
    return {};
  }

  Status grammarSplitAlternatives(Range range, Vector<Range>& alternatives) {
    size_t start = range.begin;
    bool mayOpen = true;
    for (size_t position = range.begin; position < range.end;) {
      if (mayOpen && brackets_.opensAt(position)) {
        StatusOr<size_t> end = brackets_.grammarFindClose({position, range.end});
        if (!end.ok()) return end.takeStatus();
        position = *end;
        continue;
      }
      const char c = text_[position];
      // In "a|b" this stores {0, 1} and moves the start to 2, and the line after the loop stores
      // {2, 3}. A '|' inside a nested group is not seen, because the whole group is skipped above.
      if (c == '|') alternatives.push_back({std::exchange(start, position + 1), position});
      position += c == kEscape ? 2 : 1;
      mayOpen = isGrammarSpace(c);
    }
    alternatives.push_back({start, range.end});
    return {};
  }

  Status readToken(Range& rest) {
    const size_t begin = rest.begin;
    size_t end = begin;
    if (brackets_.opensAt(begin)) {
      StatusOr<size_t> closed = brackets_.grammarFindClose(rest);
      if (!closed.ok()) return closed.takeStatus();
      end = *closed;
      // A group must be followed by a separator or the end, so "(a)b" is an error.
      if (end < rest.end && !endsToken(text_[end])) return brackets_.unmatched(rest);
      // Set before open(), which grows the stack and may move the group that holds this range.
      // Reading resumes here once the inner group has closed.
      rest.begin = end;
      return open(text_[begin], {begin + 1, end - 1});
    }

    while (end < rest.end && !endsToken(text_[end])) end += text_[end] == kEscape ? 2 : 1;
    // An escape at the very end steps one position too far, hence the min.
    rest.begin = end = std::min(end, rest.end);
    footprint_ += kNodeFootprint + (end - begin);
    if (repeats(text_[begin])) {
      // "<a>" or "{a}" repeats a word when its brackets close at its end.
      const StatusOr<size_t> closed = bracketsOfWords_.grammarFindClose({begin, end});
      if (closed.ok() && *closed == end) return open(text_[begin], {begin + 1, end - 1});
    }
    const uint32_t word = graph_.addLabel(text_.substr(begin, end - begin));
    appendToSequence({{word}, {word}});
    return {};
  }

  Status open(char opener, Range inside) {
    footprint_ += kNodeFootprint;
    Group& group = groups_.emplace_back(Group{opener, {}, {}, {}});
    VRN_TRY(grammarSplitAlternatives(inside, group.unread));
    // step() takes alternatives from the back, so the reversal makes it read them from left to
    // right.
    std::ranges::reverse(group.unread);
    return {};
  }

  void close() {
    const char opener = groups_.back().opener;
    Fragment whole = std::move(groups_.back().whole);
    groups_.pop_back();

    if (whole.empty()) whole = nothing();
    // The loop is linked before the null node joins the ends, which keeps that node out of the
    // loop. For "{a}" the word gets an arc to itself, and the null node is a separate way past it.
    if (repeats(opener)) link(whole.last, whole.first);
    if (isOptional(opener)) addAlternative(whole, nothing());
    // The group is already popped, so the fragment goes to the enclosing one. Only the outermost
    // group reaches the lines below, which mark where the whole graph is entered and left.
    if (!groups_.empty()) return appendToSequence(std::move(whole));
    for (const uint32_t node : whole.first) graph_.nodes[node].pred.push_back(GRM_ENTRY);
    for (const uint32_t node : whole.last) graph_.nodes[node].succ.push_back(GRM_EXIT);
  }

  Fragment nothing() {
    const uint32_t node = graphAddNullNode(graph_);
    return {{node}, {node}};
  }

  void appendToSequence(Fragment next) {
    Fragment& sequence = groups_.back().sequence;
    // For the first piece of a sequence the left side is empty and no arc is made; its entry nodes
    // become those of the sequence.
    link(sequence.last, next.first);
    if (sequence.empty()) sequence.first = std::move(next.first);
    sequence.last = std::move(next.last);
  }

  void link(const ArcList& from, const ArcList& to) {
    // Each arc is stored at both of its nodes, so 3 nodes joined to 4 cost 24 entries. The cost is
    // added before the copying, so that a huge product is refused rather than built.
    footprint_ += 2 * from.size() * to.size();
    if (from.empty() || footprint_ > kMaxGraphFootprint) return;
    for (const uint32_t node : from) std::ranges::copy(to, std::back_inserter(graph_.nodes[node].succ));
    for (const uint32_t node : to) std::ranges::copy(from, std::back_inserter(graph_.nodes[node].pred));
  }

  std::string_view text_;
  Brackets brackets_;
  Brackets bracketsOfWords_;  // For "<a>" and "{a}" in a pronunciation.
  grammarGraph& graph_;
  Vector<Group> groups_;
  size_t footprint_ = 0;
};

// An upper bound on the arc list entries that bridging a node reads or writes.
size_t costOfBridging(const grammarGraph& graph, const grammarNode& node) {
  size_t cost = 2 * node.pred.size() * node.succ.size();
  for (const uint32_t from : node.pred) cost += isMarker(from) ? 0 : graph.nodes[from].succ.size();
  for (const uint32_t to : node.succ) cost += isMarker(to) ? 0 : graph.nodes[to].pred.size();
  return cost;
}

}  // namespace

StatusOr<Owned<grammarGraph>> grammarCompileExpression(std::string_view text, std::optional<std::string_view> name,
                                                       ExpressionMode mode) {
  // The text ends at its first zero byte. It is checked as UTF-8 before compiling because the
  // compiler looks at single bytes.
  text = text.substr(0, text.find('\0'));
  if (StatusOr<size_t> length = utf8_length(text); !length.ok()) return length.takeStatus();
  auto graph = makeOwned<grammarGraph>();
  VRN_TRY(ExpressionCompiler(text, mode, *graph).compile());
  graphSortArcs(*graph);
  if (name) graph->setName(*name);
  return graph;
}

StatusOr<Owned<grammarGraph>> graphRemoveNullNodes(Owned<grammarGraph> graph) {
  const auto isNull = [&](uint32_t node) { return (graph->nodes[node].flags & GRM_NODE_NULL) != 0; };
  size_t cost = 0;
  bool acceptsNothing = false;
  for (uint32_t node = 0; node < graph->nodeCount() && !acceptsNothing; ++node) {
    if (!isNull(node)) continue;
    // Costed just before each bridging, not for all nodes up front, because earlier ones change
    // the arc lists of their neighbours.
    cost += costOfBridging(*graph, graph->nodes[node]);
    if (cost > kMaxGraphFootprint) return networkTooLarge();
    // A null node that is both entry and exit is a path without any word, so the expression would
    // accept nothing at all being said.
    acceptsNothing = graph->nodes[node].isEntry() && graph->nodes[node].isExit();
    graphBridgeNode(*graph, node);
  }
  // Deletion waits until the loop is done, so node numbers stay valid while it runs.
  graphDeleteNodesIf(*graph, isNull);
  if (acceptsNothing || graph->nodes.empty()) return grammarFailure(GRM_E_SYNTAX, "Empty statement");
  graphSortArcs(*graph);
  return graph;
}

}  // namespace vrn
