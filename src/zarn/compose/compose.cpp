/*
 * Routes requests for a composition through a replaceable callback, which by default checks the
 * symbol tables, turns the process-wide method into a filter and builds an on-demand composition.
 * The ZarnOr entry points run the callback under a memory guard, while the ZarnCode ones hand it
 * the caller's own out. The pair-filter variant composes once in full, records which state pairs
 * can reach a final state, then resets the composition so that later expansion keeps to those
 * pairs.
 */
#include "zarn/compose/compose.h"

#include <atomic>

#include "core/collections/bloom.h"
#include "zarn/base/memory_guard.h"
#include "zarn/compose/fcomptrans.h"
#include "zarn/graph/walk.h"
#include "zarn/io/zarn_io.h"

namespace vrn {
namespace {

constexpr int32_t kFirstMethod = 3;
constexpr int32_t kLastMethod = 4;
// The filter of each method.
constexpr uint32_t kMethodFilters[] = {2, 0, 1, 2, 3};

std::atomic<int32_t> method{kFirstMethod};
std::atomic<ComposeCallback> callback{composeDispatch};

}  // namespace

int32_t zarn_compose_method() { return method.load(std::memory_order_relaxed); }

int32_t zarn_set_compose_method(int32_t value) {
  // Only the upper bound is tested here: -1 is stored and answered with 0, and checked calls of
  // composeDispatch then report an unknown method.
  if (value > kLastMethod) return value;
  method.store(value, std::memory_order_relaxed);
  return 0;
}

void zarn_set_compose_callback(ComposeCallback value) { callback.store(value, std::memory_order_relaxed); }

ZarnStatus composeDispatch(zarn_trans& a, zarn_trans& b, TransPtr& out, int unchecked, int buffered) {
  // These two values serve the unchecked path, which reads neither the tables nor the method.
  uint32_t filter = 2;
  bool finalOnLeft = true;
  if (unchecked == 0) {
    if (zarn_output_symbols(a) != zarn_input_symbols(b)) {
      out = nullptr;
      return zarnError(ZarnKind::TablesDiffer, ZarnComponent::Comptrans);
    }
    const int32_t chosen = zarn_compose_method();
    // The range test must come before the table lookup, since the setter lets negative values
    // through.
    if (chosen < 0 || chosen > kLastMethod) return zarnError(ZarnKind::UnknownComposeMethod);
    // The method is an index, not the filter itself: method 1 gives filter 0, method 4 gives
    // filter 3, and the initial method 3 gives filter 2, as on the unchecked path.
    filter = kMethodFilters[chosen];
    finalOnLeft = false;
  }
  out = zarn_fcompose(a, b, filter, finalOnLeft, buffered != 0);
  return {};
}

namespace {

ZarnStatus callCompose(zarn_trans& a, zarn_trans& b, TransPtr& out, int unchecked, int buffered) {
  // Loaded once, so that the null test and the call see the same pointer even if another thread
  // replaces the callback in between.
  const ComposeCallback compose = callback.load(std::memory_order_relaxed);
  if (!compose) return zarnError(ZarnKind::UnknownComposeMethod);
  return compose(a, b, out, unchecked, buffered);
}

ZarnOr<TransPtr> composed(zarn_trans& a, zarn_trans& b, int unchecked, int buffered) {
  return zarnGuarded(ZarnComponent::Comptrans, [&]() -> ZarnOr<TransPtr> {
    TransPtr out;
    VRN_TRY(callCompose(a, b, out, unchecked, buffered));
    return out;
  });
}

}  // namespace

ZarnOr<TransPtr> composeTrans(zarn_trans& a, zarn_trans& b, bool buffered) {
  return composed(a, b, 0, buffered ? 1 : 0);
}

ZarnOr<TransPtr> composeTransUnchecked(zarn_trans& a, zarn_trans& b) { return composed(a, b, 1, 0); }

ZarnOr<TransPtr> readSorted(const char* name) {
  ZarnOr<TransPtr> read = readFile(name, nullptr, nullptr, 0);
  if (read.ok() && *read) zarn_sort_arcs(**read);
  return read;
}

// Goes straight to the built-in callback, even when another one is installed.
ZarnCode zarn_compose_dispatch(zarn_trans& a, zarn_trans& b, TransPtr& out, int unchecked, int buffered) {
  return zarnCode(composeDispatch(a, b, out, unchecked, buffered));
}

ZarnCode zarn_compose(zarn_trans& a, zarn_trans& b, TransPtr& out, int buffered) {
  return zarnCode(callCompose(a, b, out, 0, buffered));
}

ZarnCode zarn_compose_unchecked(zarn_trans& a, zarn_trans& b, TransPtr& out) {
  return zarnCode(callCompose(a, b, out, 1, 0));
}

ZarnCode zarn_read_sorted(TransPtr& out, const char* name) {
  if (!name) return kZarnOk;
  ZarnOr<TransPtr> read = readSorted(name);
  if (read.ok() && *read) out = std::move(*read);
  return zarnCode(read);
}

ZarnOr<TransPtr> composeWithPairFilter(zarn_trans& a, zarn_trans& b, uint32_t partitions) {
  ZarnOr<TransPtr> answer = composeTrans(a, b);
  if (!answer.ok()) return answer;
  TransPtr composed = std::move(*answer);
  // A compose callback of the caller's may hand back another kind, which has no pairs to filter and cannot be reset.
  if (!composed || composed->kind() != TransKind::Composition) return zarnError(ZarnComponent::Unknown);
  auto& c = static_cast<fcomptrans&>(*composed);
  // Expands the whole composition, so that the final states, the incoming arcs and the state count
  // read below are complete.
  zarn_num_states(c);

  // The pairs on a path to a final state: walk the expanded result backwards from its final states.
  const zarn_trans& result = c.result();
  // Serves as both the queue and the list of useful states; met keeps each state from being queued
  // twice, which also ends the walk on cycles.
  Vector<uint32_t> work(zarn_final_states(result).begin(), zarn_final_states(result).end());
  Vector<uint8_t> met(c.count(), 0);
  for (const uint32_t state : work) met[state] = 1;
  // Walks by index because push_back may move the elements while the loop runs.
  for (size_t next = 0; next < work.size(); ++next) {
    for (const uint32_t arc : zarn_arcs_in(result, work[next])) {
      const uint32_t source = zarn_arc_prev_state(result, arc);
      if (met[source] == 0) {
        met[source] = 1;
        work.push_back(source);
      }
    }
  }
  Owned<ZarnBloom> filter = makeOwned<ZarnBloom>(work.size(), partitions);
  for (const uint32_t state : work) {
    const fcomptrans::CompState& pair = c.state(state);
    // The key layout must match the one addComposedArc tests: left then right, lowest byte first,
    // so the pair (258, 1) becomes 2 1 0 0 1 0 0 0. The filter state is left out, so states that
    // differ only in it share a key.
    uint8_t key[8];
    for (size_t byte = 0; byte < 4; ++byte) {
      key[byte] = static_cast<uint8_t>(pair.left >> (8 * byte));
      key[4 + byte] = static_cast<uint8_t>(pair.right >> (8 * byte));
    }
    filter->add(key, sizeof key);
  }
  // Resetting clears the states and replaces the result, so the keys must be gathered before it.
  // Start pairs are seeded again without a filter test; arcs added by later expansion are dropped
  // when their target pair fails it.
  c.reset();
  c.ownPairFilter(std::move(filter));
  return composed;
}

ZarnCode zarn_fcompose_with_pair_filter(zarn_trans& a, zarn_trans& b, uint32_t partitions, TransPtr& out) {
  ZarnOr<TransPtr> answer = composeWithPairFilter(a, b, partitions);
  if (answer.ok()) out = std::move(*answer);
  return zarnCode(answer);
}

}  // namespace vrn
