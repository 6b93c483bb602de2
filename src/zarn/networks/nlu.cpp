#include "zarn/networks/nlu.h"

#include <charconv>
#include <cinttypes>
#include <cmath>

#include "core/base/format.h"
#include "core/collections/byte_hash.h"
#include "core/collections/item_pool.h"
#include "zarn/base/symbol_table.h"
#include "zarn/compose/compose.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/graph/walk.h"
#include "zarn/optimize/minimize.h"

namespace vrn {
namespace {

constexpr std::string_view kAnyWord = ".";
constexpr std::string_view kEscapedDot = "\\.";
constexpr uint32_t kLongestFreeEpsilonRun = 4;
constexpr uint64_t kNodesPerChunk = 256;

// The chain of the words: each may be read as itself or as any word; sentence marks may be left out, pauses are.
RcPtr<dynatrans> wordChain(std::span<const std::string_view> words, zarn_symtab& nluInputs) {
  RcPtr<dynatrans> chain = zarn_dynatrans_new(nullptr, &nluInputs);
  zarn_symtab& inputs = *chain->inputSymbols();
  const uint32_t anyWord = nluInputs.search(kAnyWord);
  uint32_t from = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word == "<wp>") continue;
    const uint32_t input = inputs.add(format("%zu %.*s", i, static_cast<int>(word.size()), word.data()));
    // A word the grammar does not know can only be any word; it is not added to the grammar's table.
    const uint32_t known = nluInputs.search(word == kAnyWord ? kEscapedDot : word);
    if (word == "<s>" || word == "</s>") {
      if (known != kNoSymbol) chain->addArcIds(from, from + 1, input, known, 0);
      chain->addArcIds(from, from + 1, 0, 0, 0);
    } else {
      if (known != kNoSymbol) chain->addArcIds(from, from + 1, input, known, 0);
      if (anyWord != kNoSymbol) chain->addArcIds(from, from + 1, input, anyWord, 0);
    }
    ++from;
  }
  chain->addFinal(from);
  return chain;
}

// A copy over tables of its own, in which the empty inputs of arcs with different outputs differ, so that minimizing
// keeps tag insertions apart.
RcPtr<dynatrans> markedCopy(const zarn_trans& composed) {
  RcPtr<dynatrans> copy = zarn_dynatrans_new();
  uhash marks;
  zarn_visit_arcs(composed, [&](const zarn_trans& t, uint32_t arc, uint32_t from, uint32_t to) {
    const char* input = zarn_arc_ilabel_text(t, arc);
    const char* output = zarn_arc_olabel_text(t, arc);
    String marked;
    if (beginsWithEpsilon(input) && !beginsWithEpsilon(output)) {
      const uint64_t* mark = marks.lookup(output);
      const uint64_t number = mark ? *mark : marks.size();
      if (!mark) marks.insert(output, number);
      marked = format("%s@%" PRIu64, kEpsilonText.data(), number);
      input = marked.c_str();
    }
    copy->addArc(from, to, input, output, zarn_arc_weight(t, arc));
  });
  // Every reachable state has been expanded by now, so its finality is known.
  const Vector<uint32_t> states = zarn_reachable_states(composed);
  copy->removeStart(0);
  for (const uint32_t state : states) {
    if (zarn_is_start(composed, state)) copy->addStart(state);
    if (!zarn_is_final(composed, state)) continue;
    copy->addFinal(state);
    if (const float weight = zarn_final_weight(composed, state); weight != 0) copy->setFinalWeight(state, weight);
    if (const char* text = zarn_final_output(composed, state)) copy->setFinalOutput(state, text);
  }
  return copy;
}

// The input word of an arc: its number and the word itself.
struct InputWord {
  int64_t position = -1;
  std::string_view word;
};
InputWord inputWordOf(std::string_view input) {
  if (beginsWithEpsilon(input)) return {};
  InputWord parsed{0, {}};
  std::from_chars(input.data(), input.data() + input.size(), parsed.position);
  const size_t blank = input.find(' ');
  if (blank != std::string_view::npos) parsed.word = input.substr(blank + 1);
  return parsed;
}

// Tokens at blanks; the blank right after an opening "{" belongs to its token, so "{ city" is one.
void addTokens(zarn_nlu_candidate& candidate, std::string_view text, int64_t position) {
  size_t start = 0;
  size_t at = 0;
  while (true) {
    if (at == start + 1 && text[start] == '{' && at < text.size() && text[at] == ' ') {
      ++at;
      continue;
    }
    if (at < text.size() && text[at] != ' ') {
      ++at;
      continue;
    }
    candidate.tokens.emplace_back(text.substr(start, at - start));
    candidate.positions.push_back(position);
    if (at >= text.size()) return;
    start = ++at;
  }
}

double scoreOf(const zarn_nlu_candidate& candidate, double cost) {
  int64_t depth = 1;
  int64_t sum = 0;
  for (size_t i = 0; i < candidate.tokens.size(); ++i) {
    const std::string_view token = candidate.tokens[i];
    const bool opens = token.starts_with('{');
    const bool closes = token.starts_with('}');
    if (candidate.positions[i] == -1 && !opens && !closes) continue;
    sum += depth;
    if (opens) ++depth;
    if (closes) --depth;
  }
  return std::pow(10.0, -cost) * static_cast<double>(sum);
}

// A step of a path; the pool holds them while the walk may still need them.
struct PathNode {
  PathNode* parent;
  uint32_t arc;
  uint32_t epsilonRun;  // Arcs of empty input that end here, this one included.
  uint32_t children;    // Not yet finished.
  uint32_t expanded;
};
static_assert(sizeof(PathNode) == 24);

class PathWalk {
 public:
  PathWalk(const zarn_trans& t, zarn_nlu_result& result)
      : t_(t), result_(result), pool_(ItemPool::create(sizeof(PathNode), kNodesPerChunk, 0)) {}

  void from(uint32_t start) {
    for (const uint32_t arc : zarn_arcs_out(t_, start)) {
      push(nullptr, arc, beginsWithEpsilon(zarn_arc_ilabel_text(t_, arc)));
    }
    while (!stack_.empty()) {
      PathNode* node = stack_.back();
      stack_.pop_back();
      expand(node);
    }
  }

 private:
  void push(PathNode* parent, uint32_t arc, uint32_t run) {
    auto* node = static_cast<PathNode*>(pool_->alloc());
    *node = {parent, arc, run, 0, 0};
    if (parent) ++parent->children;
    stack_.push_back(node);
    // Asking the state itself makes a lazy target, whose finality an arc does not know before.
    if (zarn_is_final(t_, zarn_arc_next_state(t_, arc))) addCandidate(*node);
  }

  // Whether the state leaves an arc of the run of empty inputs that ends at the node.
  bool inRun(const PathNode* node, uint32_t state) const {
    for (; node && node->epsilonRun > 0; node = node->parent) {
      if (zarn_arc_prev_state(t_, node->arc) == state) return true;
    }
    return false;
  }

  void expand(PathNode* node) {
    node->expanded = 1;
    const uint32_t state = zarn_arc_next_state(t_, node->arc);
    for (const uint32_t arc : zarn_arcs_out(t_, state)) {
      const uint32_t run = beginsWithEpsilon(zarn_arc_ilabel_text(t_, arc)) ? node->epsilonRun + 1 : 0;
      if (run > kLongestFreeEpsilonRun && inRun(node, state)) continue;
      push(node, arc, run);
    }
    finish(node);
  }

  // Gives back every node whose paths are all walked.
  void finish(PathNode* node) {
    while (node && node->expanded && node->children == 0) {
      PathNode* parent = node->parent;
      pool_->release(node);
      if (parent) --parent->children;
      node = parent;
    }
  }

  void addCandidate(const PathNode& last) {
    Vector<const PathNode*> path;
    for (const PathNode* node = &last; node; node = node->parent) path.push_back(node);
    const uint32_t end = zarn_arc_next_state(t_, last.arc);
    double cost = zarn_final_weight(t_, end);
    zarn_nlu_candidate candidate;
    for (auto step = path.rbegin(); step != path.rend(); ++step) {
      const uint32_t arc = (*step)->arc;
      cost += zarn_arc_weight(t_, arc);
      const std::string_view input = zarn_arc_ilabel_text(t_, arc);
      const std::string_view output = zarn_arc_olabel_text(t_, arc);
      const InputWord word = inputWordOf(input);
      if (beginsWithEpsilon(output)) {
        if (!beginsWithEpsilon(input)) addTokens(candidate, "", word.position);
      } else {
        addTokens(candidate, output == kAnyWord ? word.word : output, word.position);
      }
    }
    if (const char* text = zarn_final_output(t_, end)) addTokens(candidate, text, -1);
    for (const String& token : candidate.tokens) {
      if (token.empty()) continue;
      if (!candidate.text.empty()) candidate.text += ' ';
      candidate.text += token;
    }
    candidate.score = scoreOf(candidate, cost);
    result_.insert(std::move(candidate));
  }

  const zarn_trans& t_;
  zarn_nlu_result& result_;
  Owned<ItemPool> pool_;
  Vector<PathNode*> stack_;
};

}  // namespace

void zarn_nlu_result::insert(zarn_nlu_candidate candidate) {
  size_t place = 0;
  while (place < candidates_.size() && candidates_[place].score > candidate.score) ++place;
  if (place == candidates_.size()) {
    if (candidates_.size() >= capacity_) return;
  } else {
    for (size_t i = place; i < candidates_.size() && candidates_[i].score == candidate.score; ++i) {
      if (candidates_[i].text == candidate.text) return;
    }
    if (candidates_.size() >= capacity_) candidates_.pop_back();
  }
  largestTokens_ = std::max<uint64_t>(largestTokens_, candidate.tokens.size());
  candidates_.insert(candidates_.begin() + static_cast<ptrdiff_t>(place), std::move(candidate));
}

void zarn_nlu_paths(const zarn_trans& t, zarn_nlu_result& result) {
  PathWalk walk(t, result);
  const Vector<uint32_t> starts(zarn_start_states(t).begin(), zarn_start_states(t).end());
  for (const uint32_t start : starts) walk.from(start);
}

ZarnOr<RcPtr<zarn_nlu_result>> parseNlu(std::span<const std::string_view> words, zarn_trans& nlu, uint64_t capacity) {
  // A transducer without tables, such as a class transducer that has no main network yet, has nothing to read with.
  zarn_symtab* inputs = zarn_input_symbols(nlu);
  if (!inputs) return zarnError(ZarnKind::BadParameters);
  RcPtr<zarn_nlu_result> parsed = makeRc<zarn_nlu_result>(capacity);
  const RcPtr<dynatrans> chain = wordChain(words, *inputs);
  ZarnOr<TransPtr> composed = composeTrans(*chain, nlu);
  if (!composed.ok()) return composed.takeStatus();
  // A composing callback of the caller's may answer success without a transducer.
  if (!*composed) {
    return ZarnStatus(zarnError(ZarnKind::NullTarget, ZarnComponent::Comptrans),
                      "NLU parse: the composition gave none");
  }
  const RcPtr<dynatrans> copy = markedCopy(**composed);
  const TransPtr minimized = zarn_minimize(*copy);
  zarn_nlu_paths(*minimized, *parsed);
  if (ZarnStatus stopped = zarn_determinize_status(*minimized); !stopped.ok()) return stopped;
  return parsed;
}

ZarnCode zarn_nlu_parse(std::span<const std::string_view> words, zarn_trans& nlu, uint64_t capacity,
                        RcPtr<zarn_nlu_result>& result) {
  ZarnOr<RcPtr<zarn_nlu_result>> parsed = parseNlu(words, nlu, capacity);
  if (parsed.ok()) result = std::move(*parsed);
  return zarnCode(parsed);
}

}  // namespace vrn
