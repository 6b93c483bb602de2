// The cycle of one frame: fill the scores, skip or stack, expand, sort, beam and recombine.
#include <algorithm>
#include <bit>
#include <cinttypes>
#include <functional>

#include "search/lvcsr/search.h"
#include "search/lvcsr/steps.h"
#include "search/lvcsr/support/frame_queue.h"

namespace vrn {
namespace {

constexpr int64_t kMapFullSite = 864;

std::span<const std::byte> bytesOf(const Vector<float>& values) { return std::as_bytes(std::span(values)); }

// Expands until a pass gets through, shedding tokens after each that does not. False when the search failed.
bool expandAll(zarn_search& search, int (*pass)(zarn_search&)) {
  while (pass(search) == 1) {
    if (search.failed) return false;
    zarn_search_shed_tokens(search);
  }
  return true;
}

bool expandFrame(zarn_search& search) {
  if (!search.fresh) return expandAll(search, zarn_search_expand);
  search.fresh = 0;
  if (!expandAll(search, zarn_search_expand_entry)) return false;
  for (zarn_token* token : search.active->tokens()) {
    token->score += search.stepScores[token->model];
    zarn_search_duration_penalty(search, *token);
  }
  return true;
}

// Expands one frame, then sorts, beams and recombines its tokens: false when the search failed on it.
bool runStep(zarn_search& search) {
  if (!expandFrame(search)) return false;
  lvcsrSortBeamRecombine(search);
  return true;
}

void countFrame(zarn_search& search) {
  if (!search.worker) {
    ++search.nframes;
    return;
  }
  LockGuard lock(search.mutex.get());
  ++search.nframes;
  Cncr_CondBroadcast(*search.condition);
}

// Counts the frames that skipping or stacking leaves out: true for the one that ends a run of them.
bool countedOff(zarn_search& search) {
  if (std::cmp_not_equal(search.skipCounter, search.frame_skip)) {
    ++search.skipCounter;
    return false;
  }
  search.skipCounter = 0;
  return true;
}

// Stacks a frame: false while the stack fills and the frame only adds to its sums; the frame that ends it gets the
// sums of those before it, which then start again.
bool stackFrame(zarn_search& search, Vector<float>& frame) {
  if (!countedOff(search)) {
    for (uint32_t i = 0; i < search.models; ++i) search.stackingSums[i] += search.frameScores[i];
    return false;
  }
  for (uint32_t i = 0; i < search.models; ++i) frame[i] += search.stackingSums[i];
  std::ranges::fill(search.stackingSums, 0.0F);
  return true;
}

// The worker thread takes the frame from the queue, which waits while it is full.
void handToWorker(zarn_search& search, const Vector<float>& frame) {
  LockGuard lock(search.mutex.get());
  while (search.frameQueue->push(bytesOf(frame)) != 0 && !search.quit) {
    Cncr_CondWait(*search.condition, *search.mutex);
  }
  Cncr_CondBroadcast(*search.condition);
}

}  // namespace

ZarnStatus pushFrame(zarn_search& search, FrameSource& source) {
  if (search.failed) return zarnError(ZarnKind::OutOfMemory);
  const uint32_t outputs = source.outputs();
  if (outputs > search.models) {
    return ZarnStatus::describe(zarnError(ZarnKind::BadParameters), "LVCSR search",
                                "a frame of %" PRIu32 " scores for %" PRIu32 " models", outputs, search.models);
  }

  const bool stacking = search.frame_stack != 0;
  if (search.frame_skip != 0 && !stacking && !countedOff(search)) return {};
  const bool scoresExtras = source.scoresExtraModels();
  source.fill(std::span(search.intScores).first(outputs), scoresExtras ? search.netMask : search.stateMask);
  const uint32_t scored = scoresExtras ? std::max(outputs, search.states) : search.states;
  for (uint32_t i = 0; i < scored; ++i)
    search.frameScores[i] = static_cast<float>(search.intScores[i]) / kModelScoreScale;

  // The frame to expand: this frame, plus those stacked since the last one.
  Vector<float>& frame = search.worker ? search.outgoing : search.stepScores;
  frame.assign(search.frameScores.begin(), search.frameScores.end());
  if (stacking && !stackFrame(search, frame)) return {};
  ++search.framesPushed;

  if (search.worker) {
    handToWorker(search, frame);
    return {};
  }
  zarn_search_step(search);
  if (search.failed) return zarnError(ZarnKind::OutOfMemory);
  return {};
}

ZarnCode zarn_search_push_frame(zarn_search& search, FrameSource& source) {
  return zarnCode(pushFrame(search, source));
}

void zarn_search_step(zarn_search& search) {
  if (search.failed || !runStep(search)) return;
  countFrame(search);
}

void* zarn_search_worker(void* argument) {
  zarn_search& search = *static_cast<zarn_search*>(argument);
  for (;;) {
    {
      LockGuard lock(search.mutex.get());
      while (search.frameQueue->pop(std::as_writable_bytes(std::span(search.stepScores))) != 0 && !search.quit) {
        Cncr_CondWait(*search.condition, *search.mutex);
      }
      if (search.quit) return nullptr;
      Cncr_CondBroadcast(*search.condition);
    }
    // A failed search still counts the frame, so that a caller waiting for it is let go.
    if (!search.failed) runStep(search);
    countFrame(search);
  }
}

// Equal scores keep the order of expansion. A long list is sorted as keys that hold the score and the position, so
// that the sort reads no token and compares integers: the score's bits are turned so that integer order is the order
// of the floats, best first, and the position breaks ties.
namespace {

// The sort keys of the tokens, each token fetched a few keys before it is read.
void keysOf(std::span<zarn_token* const> tokens, TokenSortRoom& room) {
  constexpr size_t kAhead = 8;
  const size_t n = tokens.size();
  room.keys.resize(n);
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(tokens[i + kAhead]);
    room.keys[i] = lvcsrSortKey(*tokens[i], i);
  }
}

}  // namespace

uint64_t lvcsrSortKey(const zarn_token& token, size_t position) {
  const float score = token.score == 0 ? 0.0F : token.score;  // -0 ties with 0.
  const auto bits = std::bit_cast<uint32_t>(score);
  const uint32_t ascending = (bits & 0x80000000U) != 0 ? ~bits : bits | 0x80000000U;
  return (uint64_t{~ascending} << 32) | position;
}

void zarn_sort_tokens(std::span<zarn_token*> tokens, TokenSortRoom& room) {
  constexpr size_t kShort = 32;
  const size_t n = tokens.size();
  if (n <= kShort) {
    for (size_t i = 1; i < n; ++i) {
      zarn_token* const token = tokens[i];
      size_t j = i;
      for (; j > 0 && token->score > tokens[j - 1]->score; --j) tokens[j] = tokens[j - 1];
      tokens[j] = token;
    }
    return;
  }
  room.tokens.assign(tokens.begin(), tokens.end());
  keysOf(tokens, room);
  std::sort(room.keys.begin(), room.keys.end());
  for (size_t i = 0; i < n; ++i) tokens[i] = room.tokens[room.keys[i] & 0xFFFFFFFFU];
}
void zarn_sort_scores(std::span<float> values) { std::ranges::stable_sort(values, std::greater<>()); }
void zarn_sort_wordlinks(std::span<zarn_wordlink*> links) {
  std::ranges::stable_sort(links, std::greater<>(), &zarn_wordlink::total);
}

// The first index at which a token lies outside the relative beam, among the sorted entries before `last`.
uint64_t lvcsrRelativeCut(const zarn_search& search, uint64_t last) {
  const zarn_token_list& list = *search.active;
  const float best = list.entries[0]->score;
  uint64_t lo = 0;
  uint64_t hi = last;
  while (lo < hi) {
    const uint64_t mid = (lo + hi) / 2;
    if (search.rel_beam_width > best - list.entries[mid]->score) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

void zarn_search_rel_beam(zarn_search& search) {
  zarn_token_list& list = *search.active;
  if (list.count == 0) return;
  const uint64_t cut = lvcsrRelativeCut(search, list.count);
  for (uint64_t i = cut; i < list.count; ++i) zarn_token_release(search, list.entries[i]);
  list.count = cut;
}

namespace {

// The walk of the recombination over the sorted active list, which may be taken in parts.
class Recombination {
 public:
  explicit Recombination(zarn_search& search) : search_(search), graph_(*search.graph), map_(search.recombination) {
    map_.clearSlots(search.recombined);
    search.recombined.clear();
  }

  // Keeps the first token of each state among the entries from `first` to `last`; false once no more are kept.
  bool walk(uint64_t first, uint64_t last) {
    for (uint64_t i = first; i < last; ++i) {
      if (search_.abs_beam_width != 0 && kept_ >= search_.abs_beam_width) return false;
      zarn_token* const token = search_.active->entries[i];
      const uint32_t state = zarn_arc_next_state(graph_, token->arc);
      size_t slot = 0;
      const uint32_t held = map_.find(state, slot);
      if (held != i32hash::kNone) {
        if (search_.lm) zarn_search_merge_links(search_, *search_.next->entries[held], *token);
        continue;
      }
      const int64_t index = zarn_token_list_add(search_, *search_.next, token);
      if (index < 0 || failed(map_.insert(state, static_cast<uint32_t>(index), slot))) {
        zarn_search_count_failure(search_, kMapFullSite, SearchFailure::MapFull);
        return false;
      }
      search_.recombined.push_back(slot);
      ++kept_;
    }
    return search_.abs_beam_width == 0 || kept_ < search_.abs_beam_width;
  }

  // The kept tokens become the active list; the others go.
  void finish() {
    zarn_token_list_clear(search_, *search_.active);
    std::swap(search_.active, search_.next);
  }

 private:
  zarn_search& search_;
  const zarn_trans& graph_;
  i32hash& map_;
  uint64_t kept_ = 0;
};

// Puts the best `k` entries in order at the front, and the others, in no order, behind them; the keys stay in the
// room so that the rest can be sorted later.
void sortFront(std::span<zarn_token*> tokens, TokenSortRoom& room, uint64_t k) {
  const size_t n = tokens.size();
  room.tokens.assign(tokens.begin(), tokens.end());
  keysOf(tokens, room);
  std::nth_element(room.keys.begin(), room.keys.begin() + static_cast<ptrdiff_t>(k), room.keys.end());
  std::sort(room.keys.begin(), room.keys.begin() + static_cast<ptrdiff_t>(k));
  for (size_t i = 0; i < n; ++i) tokens[i] = room.tokens[room.keys[i] & 0xFFFFFFFFU];
}

void sortBack(std::span<zarn_token*> tokens, TokenSortRoom& room, uint64_t k) {
  std::sort(room.keys.begin() + static_cast<ptrdiff_t>(k), room.keys.end());
  for (size_t i = k; i < tokens.size(); ++i) tokens[i] = room.tokens[room.keys[i] & 0xFFFFFFFFU];
}

}  // namespace

void zarn_search_recombine(zarn_search& search) {
  Recombination recombination(search);
  recombination.walk(0, search.active->count);
  recombination.finish();
}

void lvcsrSortBeamRecombine(zarn_search& search) {
  zarn_token_list& list = *search.active;
  const std::span<zarn_token*> tokens(list.entries.data(), list.count);
  const uint64_t limit = search.abs_beam_width;
  // The lattice keeps every token in order, and a list not much longer than the beam is sorted whole.
  if (search.nbest >= 2 || limit == 0 || list.count / 4 <= limit) {
    zarn_sort_tokens(tokens, search.sortRoom);
    if (search.rel_beam_width != 0) zarn_search_rel_beam(search);
    if (search.nbest < 2) {
      zarn_search_recombine(search);
    } else {
      zarn_search_recombine_lattice(search);
    }
    return;
  }
  // A long list: the recombination keeps `limit` tokens of the best, which lie at the front unless many share their
  // states. The rest is sorted only when the walk gets past the front. What is kept and merged is the same as after a
  // whole sort; only the order in which the others go differs.
  const uint64_t front = 2 * limit;
  sortFront(tokens, search.sortRoom, front);
  const bool beam = search.rel_beam_width != 0;
  const bool cutInFront = beam && !(search.rel_beam_width > tokens[0]->score - tokens[front - 1]->score);
  const uint64_t cut = cutInFront ? lvcsrRelativeCut(search, front) : front;
  Recombination recombination(search);
  if (recombination.walk(0, cut) && !cutInFront) {
    sortBack(tokens, search.sortRoom, front);
    recombination.walk(front, beam ? lvcsrRelativeCut(search, list.count) : list.count);
  }
  recombination.finish();
}

void zarn_search_recombine_lattice(zarn_search& search) {
  const zarn_trans& graph = *search.graph;
  zarn_lattice& lattice = *search.lattice;
  const uint64_t count = search.active->count;
  const uint64_t limit = search.abs_beam_width == 0 || search.abs_beam_width >= count ? count : search.abs_beam_width;
  if (count == 0) return;
  i32hash map(static_cast<size_t>(static_cast<double>(limit) / 0.666) + 32);

  // The lattice takes the frame's list over, and with it the references of its entries.
  lattice.frames.push_back(std::exchange(search.active, zarn_token_list_new(limit)));
  zarn_token_list& frame = *lattice.frames.back();
  uint64_t kept = 0;
  uint64_t last = 0;
  for (uint64_t j = 0; j < frame.count; ++j) {
    zarn_token* const token = frame.entries[j];
    if (kept >= limit) {
      zarn_token_release(search, token);
      continue;
    }
    const uint32_t state = zarn_arc_next_state(graph, token->arc);
    size_t slot = 0;
    const uint32_t held = map.find(state, slot);
    if (held == i32hash::kNone) {
      if (token->latticeNode == 0) token->latticeNode = static_cast<int32_t>(lattice.nextNode++);
      const int64_t index = zarn_token_list_add(search, *search.active, token);
      (void)map.insert(state, static_cast<uint32_t>(index), slot);
      ++kept;
    } else {
      token->latticeNode = search.active->entries[held]->latticeNode;
    }
    last = j;
  }
  frame.count = last + 1;
}

void zarn_search_add_frame_scores(zarn_search& search) {
  for (zarn_token* token : search.active->tokens()) token->score += search.stepScores[token->model];
}

void zarn_search_add_score(zarn_search& search, float x) {
  for (zarn_token* token : search.active->tokens()) {
    token->score += x;
    token->graphScore += x;
  }
}

}  // namespace vrn
