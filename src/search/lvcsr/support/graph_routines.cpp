/*
 * Computes shortest distances over a transducer, prunes by them, and offers weight, look-up,
 * reading and text helpers. Both distance functions seed the states at one end, mark them as done
 * and let settle walk from the other end. Costs stay infinite while they are worked out, and
 * publish turns what is left infinite into kUnreachableCost. Pruning runs the two with the same
 * state count, adds the beam to the least cost and hands both arrays to the copy, which decides
 * arc by arc.
 */
#include "search/lvcsr/support/graph_routines.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zarn/base/stream_io.h"
#include "zarn/base/tagged.h"
#include "zarn/graph/walk.h"
#include "zarn/nano/nano_forms.h"
#include "zarn/text/att_text.h"

namespace vrn {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr size_t kKindLineLength = 128;

// Costs are negated logs, so the signs turn for zarn_log_add and back: 2 and 2 give 2 by minimum,
// about 1.31 with `log`. Infinity means no path yet and is handled first, since log addition of
// two infinities would come out as NaN.
float combine(float current, float candidate, bool log) {
  if (current == kInfinity) return candidate;
  if (candidate == kInfinity) return current;
  return log ? -zarn_log_add(-current, -candidate) : std::min(current, candidate);
}

// Depth first without recursion: a state is finished once every state its arcs lead to is. `forward` walks the
// arcs that leave a state and reads the costs of their targets; otherwise those that enter it, and their sources.
// Seeds keep the cost they were given.
void settle(const zarn_trans& t, Vector<float>& costs, Vector<uint8_t>& mark, uint32_t root, bool forward, bool log) {
  enum : uint8_t { kNew, kOpen, kDone };
  struct Frame {
    uint32_t state;
    ArcIter arcs;
  };
  const auto walk = [&](uint32_t state) { return forward ? zarn_arcs_out(t, state) : zarn_arcs_in(t, state); };
  const auto far = [&](uint32_t arc) { return forward ? zarn_arc_next_state(t, arc) : zarn_arc_prev_state(t, arc); };
  // Seeds and states finished from an earlier root are done already, which lets several roots
  // share one `costs` and `mark`.
  if (mark[root] != kNew) return;
  Vector<Frame> stack;
  mark[root] = kOpen;
  stack.push_back({root, walk(root)});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.arcs.done()) {
      mark[top.state] = kDone;
      stack.pop_back();
      continue;
    }
    const uint32_t arc = top.arcs.value();
    const uint32_t other = far(arc);
    // The arc is not stepped past before going down, so once `other` is done the same arc is read
    // again and its finished cost is added in.
    if (other < mark.size() && mark[other] == kNew) {
      mark[other] = kOpen;
      stack.push_back({other, walk(other)});  // `top` is not used past this point.
      continue;
    }
    top.arcs.next();
    if (other >= mark.size() || mark[other] == kOpen) continue;  // Closes a cycle.
    costs[top.state] = combine(costs[top.state], costs[other] + zarn_arc_weight(t, arc), log);
  }
}

// Has to come last: combine and the search for the least cost know only infinity as no path, and
// 10000 would count as a real cost.
void publish(Vector<float>& costs) {
  for (float& cost : costs) {
    if (cost == kInfinity) cost = kUnreachableCost;
  }
}

}  // namespace

float zarn_log_add(float a, float b) {
  const float high = std::max(a, b);
  const float low = std::min(a, b);
  // Below a gap of about -36.04 the smaller term is less than 2^-52 of the larger, so the larger
  // is the answer; this also covers one side being minus infinity.
  if (low - high < std::log(std::ldexp(1.0F, -52))) return high;
  return high + std::log1p(std::exp(low - high));
}

float zarn_subset_distance(std::span<const float> costs, std::span<const uint32_t> states,
                           std::span<const float> weights) {
  float best = kInfinity;
  for (size_t i = 0; i < states.size() && i < weights.size(); ++i) {
    const uint32_t state = states[i];
    // Both marks are tested, so raw and published arrays work alike. With costs {3, 10000, 1},
    // states {0, 1, 2} and weights {1, 0, 4} the sums are 4 and 5, and 4 is returned. With no
    // reachable state the answer is infinity, not 10000.
    if (state >= costs.size() || costs[state] == kUnreachableCost || costs[state] == kInfinity) continue;
    best = std::min(best, costs[state] + weights[i]);
  }
  return best;
}

float zarn_distances_to_final(const zarn_trans& t, uint64_t states, Vector<float>& costs, bool log) {
  costs.assign(states, kInfinity);
  Vector<uint8_t> mark(states, 0);
  // A final state costs its final weight alone.
  for (const uint32_t state : zarn_final_states(t)) {
    if (state >= states) continue;
    costs[state] = zarn_final_weight(t, state);
    // 2 is settle's kDone: the walk takes this cost as it stands and does not follow the arcs that
    // leave a final state.
    mark[state] = 2;
  }
  float best = kInfinity;
  for (const uint32_t start : zarn_start_states(t)) {
    if (start >= states) continue;
    settle(t, costs, mark, start, true, log);
    best = std::min(best, costs[start]);
  }
  publish(costs);
  return log || best == kInfinity ? kUnreachableCost : best;
}

void zarn_distances_from_start(const zarn_trans& t, uint64_t states, Vector<float>& costs, bool log) {
  costs.assign(states, kInfinity);
  Vector<uint8_t> mark(states, 0);
  for (const uint32_t state : zarn_start_states(t)) {
    if (state >= states) continue;
    costs[state] = 0;
    mark[state] = 2;
  }
  // Walks backwards from the final states, so a state that cannot reach one ends up as unreachable
  // even when a start state leads to it, unless it is a start state itself.
  for (const uint32_t final : zarn_final_states(t)) {
    if (final < states) settle(t, costs, mark, final, false, log);
  }
  publish(costs);
}

RcPtr<dynatrans> zarn_copy_within_beam(const zarn_trans& tables, const zarn_trans& source,
                                       std::span<const float> forward, std::span<const float> backward,
                                       float threshold) {
  RcPtr<dynatrans> result = zarn_dynatrans_new(zarn_input_symbols(tables), zarn_output_symbols(tables));
  result->removeStart(0);
  Vector<uint32_t> work;
  Vector<uint8_t> seen(zarn_num_states(source), 0);
  for (const uint32_t start : zarn_start_states(source)) {
    result->addStart(start);
    if (start < seen.size() && !seen[start]) {
      seen[start] = 1;
      work.push_back(start);
    }
  }
  const auto costOf = [](std::span<const float> costs, uint32_t state) {
    return state < costs.size() ? costs[state] : kUnreachableCost;
  };
  // The list grows while it is walked, so it is read by index; `seen` lets each state in once.
  for (size_t next = 0; next < work.size(); ++next) {
    const uint32_t state = work[next];
    for (const uint32_t arc : zarn_arcs_out(source, state)) {
      const uint32_t target = zarn_arc_next_state(source, arc);
      const float weight = zarn_arc_weight(source, arc);
      // The cost of the best path through this arc: 2 before it, 1 on it and 4 after it make 7,
      // kept under a threshold of 7.5 and dropped at 7. As a negated comparison it also drops an
      // arc whose sum is NaN.
      if (!(costOf(forward, state) + weight + costOf(backward, target) < threshold)) continue;
      result->addArcIds(state, target, zarn_arc_ilabel(source, arc), zarn_arc_olabel(source, arc), weight);
      if (zarn_is_final(source, target)) {
        result->addFinal(target);
        result->setFinalWeight(target, zarn_final_weight(source, target));
      }
      if (target < seen.size() && !seen[target]) {
        seen[target] = 1;
        work.push_back(target);
      }
    }
  }
  return result;
}

RcPtr<dynatrans> zarn_prune_by_distance(const zarn_trans& tables, const zarn_trans& source, uint64_t states,
                                        float beam) {
  Vector<float> forward;
  Vector<float> backward;
  zarn_distances_from_start(source, states, forward, false);
  // Taken without `log`, which would make this call answer 10000: a best of 12 and a beam of 3
  // keep the arcs on paths under 15.
  const float best = zarn_distances_to_final(source, states, backward, false);
  return zarn_copy_within_beam(tables, source, forward, backward, best + beam);
}

void zarn_uniform_arc_weights(zarn_trans& t) {
  zarn_visit_states(t, [](const zarn_trans& visited, uint32_t state) {
    auto& target = const_cast<zarn_trans&>(visited);
    const uint32_t n = zarn_arcs_out(visited, state).count();
    if (n == 0) return;
    const float weight = std::abs(std::log10(1.0F / static_cast<float>(n)));
    for (const uint32_t arc : zarn_arcs_out(visited, state)) zarn_arc_set_weight(target, arc, weight);
  });
}

void zarn_uniform_start_weights(zarn_trans& t) {
  uint32_t n = 0;
  for (const uint32_t start : zarn_start_states(t)) n += zarn_arcs_out(t, start).count();
  if (n == 0) return;
  // Start states with 3 and 5 arcs give all eight |log10(1/8)|, about 0.90, so the count must be
  // complete before the first weight is set.
  const float weight = std::abs(std::log10(1.0F / static_cast<float>(n)));
  for (const uint32_t start : zarn_start_states(t)) {
    for (const uint32_t arc : zarn_arcs_out(t, start)) zarn_arc_set_weight(t, arc, weight);
  }
}

void addLinkFinals(zarn_trans& t, std::span<const zarn_wordlink* const> links) {
  for (const zarn_wordlink* link : links) {
    if (link && link->state != kNoLmState) zarn_add_final(t, link->state);
  }
}

ZarnCode zarn_add_link_finals(zarn_trans& t, std::span<const zarn_wordlink* const> links) {
  addLinkFinals(t, links);
  return kZarnOk;
}

std::optional<uint32_t> zarn_find_arc_linear(const zarn_trans& t, uint32_t state, uint32_t label) {
  for (const uint32_t arc : zarn_arcs_out(t, state)) {
    if (zarn_arc_ilabel(t, arc) == label) return arc;
  }
  return std::nullopt;
}

std::optional<uint32_t> zarn_find_arc_sorted(const zarn_trans& t, uint32_t state, uint32_t label) {
  switch (t.kind()) {
    case TransKind::Dynamic:
    case TransKind::Nano:
    case TransKind::Loud:
      return zarn_find_label(t, state, label);
    default:
      return zarn_find_arc_linear(t, state, label);
  }
}

ZarnOr<TransPtr> readNanoStream(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs, int flag) {
  if (!zarn_has_magic(stream)) {
    // A stream that reads fine but holds something else has no header; one that cannot be read is bad data.
    if (streamOk(stream) || streamAtEnd(stream)) return zarnError(ZarnKind::BadMagic);
    return zarnError(ZarnKind::BadData);
  }
  String kind;
  if (!zarn_io::readLine(stream, kKindLineLength, kind)) return zarnError(ZarnKind::BadData);
  ZarnOr<TransPtr> result = zarnAnswerAs<TransPtr>(readNano(stream, inputs, outputs, flag));
  // An answer without a transducer counts as bad data, so an ok result holds a pointer that can be
  // used.
  if (result.ok() && !*result) return zarnError(ZarnKind::BadData);
  return result;
}

TransPtr zarn_read_nano_stream(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs,
                               int flag) {
  return splitZarnCode(readNanoStream(stream, inputs, outputs, flag), code);
}

ZarnStatus writeAttBeside(const zarn_trans& t, const char* directory, const char* name) {
  std::string_view base(name);
  // The slash goes first, so that a dot in a directory name is not taken for the extension:
  // "a.b/c" leaves "c", and "graphs/digits.v2.fst" leaves "digits.v2".
  if (const size_t slash = base.rfind('/'); slash != std::string_view::npos) base.remove_prefix(slash + 1);
  if (const size_t dot = base.rfind('.'); dot != std::string_view::npos) base = base.substr(0, dot);
  String path(directory);
  path += '/';
  path += base;
  path += ".att";
  return writeAttFile(t, 8, path.c_str(), true);
}

ZarnCode zarn_write_att_beside(const zarn_trans& t, const char* directory, const char* name) {
  return zarnCode(writeAttBeside(t, directory, name));
}

String zarn_replace_all(std::string_view text, const char* pattern, const char* replacement) {
  if (!pattern || !*pattern || !replacement) return String(text);
  const std::string_view from(pattern);
  String result;
  for (size_t at = 0;;) {
    const size_t found = text.find(from, at);
    if (found == std::string_view::npos) {
      result += text.substr(at);
      return result;
    }
    result += text.substr(at, found - at);
    result += replacement;
    // Goes on behind the match in the source text: replacing "aa" by "b" in "aaa" gives "ba". An
    // empty pattern would never move on, hence the early return above.
    at = found + from.size();
  }
}

bool zarn_int_in_list(std::span<const int32_t> values, int32_t key) {
  return std::ranges::find(values, key) != values.end();
}

}  // namespace vrn
