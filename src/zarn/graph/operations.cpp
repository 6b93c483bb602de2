/*
 * Builds new transducers out of existing ones, and tests or measures them, largely by walks over
 * the arcs. A copying walk adds the arc under its new ids and then hands the start and final marks
 * of both ends to the copy. Such a walk does not meet a start state without arcs, so the copies go
 * through the start states once more afterwards. Chain factoring keeps its own stack of arcs
 * instead, because it has to follow a run of arcs from state to state. The step methods take one
 * arc per call and leave their findings in the fields of their object.
 */
#include "zarn/graph/operations.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/base/console.h"
#include "core/base/format.h"
#include "zarn/graph/walk.h"

namespace vrn {
namespace {

constexpr std::string_view kCodeSeparator = "##";
constexpr uint64_t kNewTableSize = 1024;

bool startsWith(const char* text, std::string_view prefix) { return std::string_view(text).starts_with(prefix); }

// A new dynatrans marks state 0 as a start. The mark is taken off here, or a copy of a source that
// starts at state 3 would accept paths from 0 as well.
RcPtr<dynatrans> newWithoutStart(zarn_symtab* inputs, zarn_symtab* outputs) {
  RcPtr<dynatrans> copy = zarn_dynatrans_new(inputs, outputs);
  zarn_remove_start(*copy, 0);
  return copy;
}

// The start and final marks of `from` in `source`, given to `to` in `copy`.
void copyMarks(zarn_trans& copy, uint32_t to, const zarn_trans& source, uint32_t from) {
  if (zarn_is_start(source, from)) zarn_add_start(copy, to);
  if (zarn_is_final(source, from)) zarn_add_final(copy, to);
}

void copyFinalParts(zarn_trans& copy, uint32_t to, const zarn_trans& source, uint32_t from) {
  const float weight = zarn_final_weight(source, from);
  // A zero weight or a null output is not written, so whatever `to` already holds in the copy
  // stays.
  if (weight != 0 || std::isnan(weight)) zarn_set_final_weight(copy, to, weight);
  if (const char* output = zarn_final_output(source, from)) zarn_set_final_output(copy, to, output);
}

// States numbered densely in the order a walk first meets them.
class Renumbering {
 public:
  // The number is the table's size before the insertion, so numbers run from 0 without gaps:
  // states 7, 3, 7 give 0, 1, 0. The failed search leaves in `slot` the place for the insertion,
  // so nothing may be inserted between the two.
  uint32_t operator()(uint32_t state) {
    size_t slot = 0;
    const uint32_t known = numbers_.find(state, slot);
    if (known != i32hash::kNone) return known;
    const auto number = static_cast<uint32_t>(numbers_.size());
    numbers_.insert(state, number, slot);
    return number;
  }
  bool has(uint32_t state) const {
    size_t slot = 0;
    return numbers_.find(state, slot) != i32hash::kNone;
  }

 private:
  i32hash numbers_ = new_i32hash(kNewTableSize);
};

// The walk of the renumbering copies: `addArc` adds each arc under the new numbers, the marks of both ends follow, and
// start states that no arc leaves are numbered after the rest.
template <typename AddArc>
RcPtr<dynatrans> renumberedCopy(const zarn_trans& t, zarn_symtab* inputs, zarn_symtab* outputs, AddArc addArc) {
  RcPtr<dynatrans> copy = newWithoutStart(inputs, outputs);
  Renumbering number;
  zarn_visit_arcs(t, [&](const zarn_trans&, uint32_t arc, uint32_t source, uint32_t target) {
    // Two statements, not two call arguments, because C++ leaves the order of arguments open. The
    // source is numbered first: a first arc from 5 to 2 becomes 0 to 1.
    const uint32_t from = number(source);
    const uint32_t to = number(target);
    addArc(*copy, arc, from, to);
    copyMarks(*copy, from, t, source);
    copyMarks(*copy, to, t, target);
  });
  // A start state the walk has met keeps its number here; the others get the next free ones.
  for (const uint32_t start : zarn_start_states(t)) copyMarks(*copy, number(start), t, start);
  return copy;
}

// A new copy of the same marks at the same ids for every start state.
void copyStarts(zarn_trans& copy, const zarn_trans& t, uint32_t shift = 0) {
  for (const uint32_t start : zarn_start_states(t)) copyMarks(copy, start + shift, t, start);
}

}  // namespace

// ---- Copies ----

void zarn_copy_into(zarn_trans& destination, const zarn_trans& source) {
  // A state's marks are the same each time it is met, so they are copied at the first meeting only (which a lazy
  // source may answer by expanding the state then).
  StateMarks marked;
  zarn_visit_arcs(source, [&](const zarn_trans&, uint32_t arc, uint32_t from, uint32_t to) {
    // State and label ids go over unchanged. The destination's symbol tables must therefore give
    // labels the same ids as the source's, and a state it already has under one of these ids takes
    // on the source's arcs and marks.
    zarn_add_arc_ids(destination, from, to, zarn_arc_ilabel(source, arc), zarn_arc_olabel(source, arc),
                     zarn_arc_weight(source, arc));
    if (marked.mark(from)) copyMarks(destination, from, source, from);
    if (marked.mark(to)) copyMarks(destination, to, source, to);
    copyFinalParts(destination, to, source, to);
  });
  // The walk gives final weights and outputs to arc targets only. Without these passes a final
  // start state that no arc enters would lose its weight and output.
  copyStarts(destination, source);
  for (const uint32_t start : zarn_start_states(source)) copyFinalParts(destination, start, source, start);
  for (const uint32_t final : zarn_final_states(source)) copyFinalParts(destination, final, source, final);
}

RcPtr<dynatrans> zarn_copy_shared_symbols(const zarn_trans& t) {
  // The copy takes the source's own tables, which is what lets zarn_copy_into pass label ids
  // instead of texts.
  RcPtr<dynatrans> copy = newWithoutStart(zarn_input_symbols(t), zarn_output_symbols(t));
  zarn_copy_into(*copy, t);
  return copy;
}

RcPtr<dynatrans> zarn_copy_renumbered(const zarn_trans& t) {
  // Null tables make the copy start new ones, where a label may get another id. Arcs are therefore
  // added by text.
  return renumberedCopy(t, nullptr, nullptr, [&](dynatrans& copy, uint32_t arc, uint32_t from, uint32_t to) {
    zarn_add_arc(copy, from, to, zarn_arc_ilabel_text(t, arc), zarn_arc_olabel_text(t, arc), zarn_arc_weight(t, arc));
  });
}

RcPtr<dynatrans> zarn_single_start(const zarn_trans& t) {
  // State 0 of the new transducer stays as the entry, so the source's states move up by one: an
  // arc from 0 to 2 becomes one from 1 to 3. Each id taken from `t` needs this shift before it is
  // used on the copy.
  RcPtr<dynatrans> copy = zarn_dynatrans_new(zarn_input_symbols(t), zarn_output_symbols(t));
  zarn_visit_arcs(t, [&](const zarn_trans&, uint32_t arc, uint32_t source, uint32_t target) {
    zarn_add_arc_ids(*copy, source + 1, target + 1, zarn_arc_ilabel(t, arc), zarn_arc_olabel(t, arc),
                     zarn_arc_weight(t, arc));
    copyMarks(*copy, source + 1, t, source);
    copyMarks(*copy, target + 1, t, target);
    copyFinalParts(*copy, target + 1, t, target);
  });
  // The entry arcs carry nothing: a start state's final weight and output stay with its final mark.
  for (const uint32_t start : zarn_start_states(t)) {
    zarn_add_arc(*copy, 0, start + 1, kEpsilonText.data(), kEpsilonText.data(), 0);
    copyMarks(*copy, start + 1, t, start);
  }
  for (const uint32_t final : zarn_final_states(t)) copyFinalParts(*copy, final + 1, t, final);
  return copy;
}

RcPtr<dynatrans> zarn_encode_arcs(const zarn_trans& t) {
  return renumberedCopy(t, nullptr, nullptr, [&](dynatrans& copy, uint32_t arc, uint32_t from, uint32_t to) {
    const char* input = zarn_arc_ilabel_text(t, arc);
    const char* output = zarn_arc_olabel_text(t, arc);
    const float weight = zarn_arc_weight(t, arc);
    // Input a, output b and weight 0.5 become "a##b##0.5000"; input a with an epsilon output and
    // weight 0 stays "a". An epsilon output with another weight is written out in full. Four
    // decimals are kept, so a finer weight comes back rounded from zarn_decode_arcs.
    const String code = startsWith(output, kEpsilonText) && weight == 0
                            ? String(input)
                            : format("%s##%s##%.4f", input, output, static_cast<double>(weight));
    zarn_add_arc(copy, from, to, code.c_str(), kEpsilonText.data(), 0);
  });
}

RcPtr<dynatrans> zarn_decode_arcs(const zarn_trans& t) {
  RcPtr<dynatrans> copy = newWithoutStart(nullptr, nullptr);
  zarn_visit_arcs(t, [&](const zarn_trans&, uint32_t arc, uint32_t source, uint32_t target) {
    const std::string_view code = zarn_arc_ilabel_text(t, arc);
    // In "a##b##0.5000" the separators are at 1 and 4. The input is the first character, the
    // output the one character from 3 on (4 - 1 - 2), and the weight the text from 6 on.
    const size_t first = code.find(kCodeSeparator);
    const size_t second = first == std::string_view::npos ? first : code.find(kCodeSeparator, first + 2);
    // With fewer than two separators the whole text is the input label, which is how
    // zarn_encode_arcs leaves an arc without output and weight.
    if (second == std::string_view::npos) {
      zarn_add_arc(*copy, source, target, String(code).c_str(), kEpsilonText.data(), 0);
    } else {
      const std::string_view weightText = code.substr(second + 2);
      float weight = 0;
      // On text that is no number from_chars leaves `weight` untouched, so the 0 set above stands.
      std::from_chars(weightText.data(), weightText.data() + weightText.size(), weight);
      // The parts are views into the middle of the code, with no zero byte at their end, so they
      // are copied into strings before they go on as C strings.
      zarn_add_arc(*copy, source, target, String(code.substr(0, first)).c_str(),
                   String(code.substr(first + 2, second - first - 2)).c_str(), weight);
    }
    copyMarks(*copy, source, t, source);
    copyMarks(*copy, target, t, target);
  });
  copyStarts(*copy, t);
  return copy;
}

// ---- Projections ----

RcPtr<dynatrans> zarn_project_output(const zarn_trans& t) {
  zarn_symtab* outputs = zarn_output_symbols(t);
  // One table serves both sides, as both carry output labels.
  RcPtr<dynatrans> copy = newWithoutStart(outputs, outputs);
  const auto copyEnd = [&](uint32_t state) {
    copyMarks(*copy, state, t, state);
    const float weight = zarn_final_weight(t, state);
    if (zarn_is_final(t, state) && weight != 0) zarn_set_final_weight(*copy, state, weight);
  };
  zarn_visit_arcs(t, [&](const zarn_trans&, uint32_t arc, uint32_t source, uint32_t target) {
    const char* output = zarn_arc_olabel_text(t, arc);
    // Labels such as <x> or ε#1 become epsilon on both sides; the arc itself and its weight stay.
    if (startsWith(output, "<") || startsWith(output, "ε#")) output = kEpsilonText.data();
    zarn_add_arc(*copy, source, target, output, output, zarn_arc_weight(t, arc));
    copyEnd(source);
    copyEnd(target);
  });
  for (const uint32_t start : zarn_start_states(t)) copyEnd(start);
  return copy;
}

// ---- Tests ----

bool zarn_is_acceptor(const zarn_trans& t) {
  bool acceptor = true;
  zarn_visit_arcs(t, [&](const zarn_trans&, uint32_t arc, uint32_t, uint32_t) {
    // Texts are compared, not ids, since the two sides may have separate tables. The walk runs to
    // its end even after a mismatch, but compares no more. Without arcs the answer is true.
    acceptor = acceptor && std::strcmp(zarn_arc_ilabel_text(t, arc), zarn_arc_olabel_text(t, arc)) == 0;
  });
  return acceptor;
}

bool zarn_has_final_outputs(const zarn_trans& t) {
  for (const uint32_t final : zarn_final_states(t)) {
    if (zarn_final_output(t, final)) return true;
  }
  return false;
}

bool zarn_check_sorted_text(const zarn_trans& t, bool outputSide) {
  for (const uint32_t state : zarn_reachable_states(t)) {
    // Starts anew for each state, as the order holds only among the arcs leaving one state. Equal
    // neighbours pass: a, b, b is sorted. The comparison goes by bytes, so B comes before a.
    const char* previous = nullptr;
    for (const uint32_t arc : zarn_arcs_out(t, state)) {
      const char* text = outputSide ? zarn_arc_olabel_text(t, arc) : zarn_arc_ilabel_text(t, arc);
      if (previous && std::strcmp(text, previous) < 0) {
        printOut("label %s comes before %s\n", text, previous);
        return false;
      }
      previous = text;
    }
  }
  return true;
}

void UniformDistanceCheck::seed(uint32_t state, float distance) {
  size_t slot = 0;
  distances.find(state, slot);
  // The table holds integers, so a distance is stored as the bits of its float and turned back
  // before use.
  distances.insert(state, std::bit_cast<int32_t>(distance), slot);
}

void UniformDistanceCheck::step(const zarn_trans& t, uint32_t arc, uint32_t source, uint32_t target) {
  size_t slot = 0;
  const int64_t sourceBits = distances.find(source, slot);
  // A source with no distance yet counts as 0, so a start with another distance has to be seeded
  // before its arcs are stepped.
  const float sourceDistance =
      sourceBits == i64hash::kNone ? 0 : std::bit_cast<float>(static_cast<int32_t>(sourceBits));
  const float distance = zarn_arc_weight(t, arc) + sourceDistance;
  // This search also moves `slot` from the source to the target, which the insertion below relies
  // on.
  const int64_t known = distances.find(target, slot);
  if (known == i64hash::kNone) {
    distances.insert(target, std::bit_cast<int32_t>(distance), slot);
  } else if (std::bit_cast<float>(static_cast<int32_t>(known)) != distance) {
    uniform = false;
  }
}

// ---- Factoring into chains ----

namespace {

// Splits a transducer into a lexicon and a graph. A run of arcs through states that merely pass it
// on becomes one path in the lexicon, which reads the run's inputs and puts out its number, and
// one arc in the graph, which reads that number and carries the run's outputs and weight. The
// table `chains_` is the lexicon's output side and the graph's input side, so a number means the
// same in both.
class ChainFactoring {
 public:
  explicit ChainFactoring(const zarn_trans& t)
      : t_(t),
        chains_(zarn_symtab_new(kNewTableSize)),
        lexicon_(zarn_dynatrans_new(zarn_input_symbols(t), chains_.get())),
        graph_(newWithoutStart(chains_.get(), zarn_output_symbols(t))) {}

  ChainFactors run() {
    // passesThrough counts incoming arcs, and a lazy state's list may lack those from states not
    // made yet.
    zarn_num_states(t_);  // Expands a lazy transducer.
    for (const uint32_t start : zarn_start_states(t_)) {
      zarn_add_start(*graph_, number(start));
      // addGraphArc copies the final parts of chain targets; a start state need not be one.
      copyFinal(start);
      pushArcsOf(start);
    }
    while (!work_.empty()) {
      const uint32_t first = work_.back();
      work_.pop_back();
      // The arcs of a state are pushed again whenever another chain ends there, so repeats are
      // dropped here. This also ends the work on a graph with loops.
      if (visit(first)) factor(first);
    }
    return {zarn_copy_shared_symbols(*lexicon_), graph_};
  }

 private:
  // A state inside a chain: one way in, one way out, and no start or end of paths.
  bool passesThrough(uint32_t state) const {
    // Paths may begin or end at such a state, and inside a chain it would vanish from the graph.
    if (zarn_is_start(t_, state) || zarn_is_final(t_, state)) return false;
    ArcIter in = zarn_arcs_in(t_, state);
    ArcIter out = zarn_arcs_out(t_, state);
    return in.count() == 1 && out.count() == 1;
  }

  void factor(uint32_t first) {
    Vector<uint32_t> chain{first};
    uint32_t end = zarn_arc_next_state(t_, first);
    while (passesThrough(end)) {
      ArcIter out = zarn_arcs_out(t_, end);
      const uint32_t next = out.value();
      // An arc already taken ends the chain, which keeps the loop from going round a ring of
      // states forever.
      if (!visit(next)) break;
      chain.push_back(next);
      end = zarn_arc_next_state(t_, next);
    }
    // The count only rises, so two chains with the same labels still get names of their own, from
    // "1" on.
    const String name = format("%" PRIu64, ++chainCount_);
    addLexiconPath(chain, name.c_str());
    // Only the two ends are numbered for the graph; states inside the chain never enter it.
    addGraphArc(zarn_arc_prev_state(t_, first), end, chain, name.c_str());
    pushArcsOf(end);
  }

  void addLexiconPath(std::span<const uint32_t> chain, const char* name) {
    uint32_t from = 0;
    for (size_t i = 0; i < chain.size(); ++i) {
      // The state count is the next free id, and adding the arc makes that state, so the count has
      // to be read again at each step. In an empty lexicon, inputs a and b named "1" give 0 to 1
      // with a and epsilon, then 1 to 2 with b and "1".
      const auto to = static_cast<uint32_t>(zarn_num_states(*lexicon_));
      const bool last = i + 1 == chain.size();
      zarn_add_arc(*lexicon_, from, to, zarn_arc_ilabel_text(t_, chain[i]), last ? name : kEpsilonText.data(), 0);
      from = to;
    }
    zarn_add_final(*lexicon_, from);
    // The way back to state 0 lets one chain follow another. Weights are left at 0 here because
    // the graph's arc carries them.
    zarn_add_arc(*lexicon_, from, 0, kEpsilonText.data(), kEpsilonText.data(), 0);
  }

  void addGraphArc(uint32_t source, uint32_t target, std::span<const uint32_t> chain, const char* name) {
    String outputs;
    float weight = 0;
    for (const uint32_t arc : chain) {
      const char* output = zarn_arc_olabel_text(t_, arc);
      // kEpsilonText is a string view, so this compares text, not pointers. Outputs x, epsilon, y
      // with weights 0.5, 1 and 0.25 give " x y", with the leading space, and 1.75.
      if (output != kEpsilonText) {
        outputs += ' ';
        outputs += output;
      }
      weight += zarn_arc_weight(t_, arc);
    }
    const uint32_t from = number(source);
    const uint32_t to = number(target);
    zarn_add_arc(*graph_, from, to, name, outputs.empty() ? kEpsilonText.data() : outputs.c_str(), weight);
    copyFinal(target);
  }

  // The graph keeps the end of every path, with what it adds.
  void copyFinal(uint32_t state) {
    if (!zarn_is_final(t_, state)) return;
    zarn_add_final(*graph_, number(state));
    copyFinalParts(*graph_, number(state), t_, state);
  }

  void pushArcsOf(uint32_t state) {
    for (const uint32_t arc : zarn_arcs_out(t_, state)) work_.push_back(arc);
  }

  // True the first time an arc is met.
  bool visit(uint32_t arc) {
    size_t slot = 0;
    if (visited_.find(arc, slot) != i32hash::kNone) return false;
    visited_.insert(arc, 1, slot);
    return true;
  }

  const zarn_trans& t_;
  // Has to be declared before `lexicon_` and `graph_`: members are initialized in this order, and
  // both are built with this table.
  RcPtr<zarn_symtab> chains_;
  RcPtr<dynatrans> lexicon_;
  RcPtr<dynatrans> graph_;
  Renumbering number;
  Vector<uint32_t> work_;
  i32hash visited_ = new_i32hash(kNewTableSize);
  uint64_t chainCount_ = 0;
};

}  // namespace

ChainFactors zarn_factor_chains(const zarn_trans& t) { return ChainFactoring(t).run(); }

// ---- Small utilities ----

uint32_t zarn_add_self_loops_all(zarn_trans& t, const char* input, const char* output, float weight) {
  // Read once, before the loops are added; a lazy transducer may have to make its states to
  // answer.
  const uint64_t states = zarn_num_states(t);
  for (uint64_t state = 0; state < states; ++state) {
    const auto s = static_cast<uint32_t>(state);
    zarn_add_arc(t, s, s, input, output, weight);
  }
  return 0;
}

int zarn_weight_bits(float quantum) {
  // Zero and negative quanta leave here too, before the logarithm would meet them.
  if (quantum < std::ldexp(1.0F, -25)) return 31;
  // Held to the range before it becomes an integer: a quantum that is no number, or infinite, asks for none.
  const double bits = 5 - std::ceil(std::log2(quantum));
  // A quantum of 0.25 gives 5 + 2 = 7 bits, and 0.3 gives 6, as its logarithm is rounded up to -1.
  // From 32 upwards the answer is 0.
  return bits >= 0 ? static_cast<int>(std::min(bits, 31.0)) : 0;
}

// Does not return. The arguments must fit the pattern, since they are passed on as a bare argument
// list.
void zarn_fatal(const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  consolePrintV(Console::Out, pattern, arguments);
  va_end(arguments);
  consoleFlush(Console::Out);
  // Ends the process without unwinding the stack, so destructors of the callers' local objects do
  // not run.
  std::exit(1);
}

void WeightRange::step(const zarn_trans& t, uint32_t arc, uint32_t, uint32_t) {
  const float weight = zarn_arc_weight(t, arc);
  // The running value has to come first: a weight that is not a number then compares false, and
  // the range stays as it was.
  minimum = std::min(minimum, weight);
  maximum = std::max(maximum, weight);
}

void LoopAfterWord::step(const zarn_trans& t, uint32_t arc, uint32_t, uint32_t target) {
  size_t slot = 0;
  // A target is entered only once its loop is added. An arc that fails the tests below leaves it
  // open for a later arc that passes them.
  if (visited.find(target, slot) != i32hash::kNone) return;
  const char* arcInput = zarn_arc_ilabel_text(t, arc);
  if (startsWith(zarn_arc_olabel_text(t, arc), kEpsilonText) || startsWith(arcInput, "~") ||
      startsWith(arcInput, "<")) {
    return;
  }
  // The target's id in `t` is used as it stands, so `into` has to number its states as `t` does.
  zarn_add_arc(*into, target, target, input, output, weight);
  visited.insert(target, 1, slot);
}

}  // namespace vrn
