// The cycle of one frame: fill the scores, skip or stack, expand, sort, beam and recombine.
#include <algorithm>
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

// Steps 1 to 5 of a frame: false when the search failed on it.
bool runStep(zarn_search& search) {
  if (!expandFrame(search)) return false;
  zarn_sort_tokens({search.active->entries.data(), search.active->count}, search.sortTokens);
  if (search.rel_beam_width != 0) zarn_search_rel_beam(search);
  if (search.nbest < 2) {
    zarn_search_recombine(search);
  } else {
    zarn_search_recombine_lattice(search);
  }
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

}  // namespace

ZarnCode zarn_search_push_frame(zarn_search& search, FrameSource& source) {
  if (search.failed) return zarnCode(ZarnKind::OutOfMemory);
  const uint32_t outputs = source.outputs();
  if (outputs > search.models) return zarnCode(ZarnKind::BadParameters);

  const bool stacking = search.frame_stack != 0;
  if (search.frame_skip != 0 && !stacking) {
    if (std::cmp_not_equal(search.skipCounter, search.frame_skip)) {
      ++search.skipCounter;
      return kZarnOk;
    }
    search.skipCounter = 0;
  }
  source.fill(std::span(search.intScores).first(outputs), search.stateMask);
  for (uint32_t i = 0; i < search.states; ++i) search.frameScores[i] = static_cast<float>(search.intScores[i]) / 1024;

  // The frame to expand: this frame, plus those stacked since the last one.
  Vector<float>& frame = search.worker ? search.outgoing : search.stepScores;
  frame.assign(search.frameScores.begin(), search.frameScores.end());
  if (stacking) {
    if (std::cmp_not_equal(search.skipCounter, search.frame_skip)) {
      ++search.skipCounter;
      for (uint32_t i = 0; i < search.models; ++i) search.stackingSums[i] += search.frameScores[i];
      return kZarnOk;
    }
    search.skipCounter = 0;
    for (uint32_t i = 0; i < search.models; ++i) frame[i] += search.stackingSums[i];
    std::ranges::fill(search.stackingSums, 0.0F);
  }
  ++search.framesPushed;

  if (search.worker) {
    LockGuard lock(search.mutex.get());
    while (search.frameQueue->push(bytesOf(frame)) != 0 && !search.quit) {
      Cncr_CondWait(*search.condition, *search.mutex);
    }
    Cncr_CondBroadcast(*search.condition);
    return kZarnOk;
  }
  zarn_search_step(search);
  return search.failed ? zarnCode(ZarnKind::OutOfMemory) : kZarnOk;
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

// Stable, so that equal scores keep the order of expansion: insertion for short ranges, else merging through the
// scratch, which keeps its room from frame to frame.
void zarn_sort_tokens(std::span<zarn_token*> tokens, Vector<zarn_token*>& scratch) {
  constexpr size_t kRun = 32;
  const size_t n = tokens.size();
  const auto better = [](const zarn_token* a, const zarn_token* b) { return a->score > b->score; };
  for (size_t first = 0; first < n; first += kRun) {
    const size_t last = std::min(n, first + kRun);
    for (size_t i = first + 1; i < last; ++i) {
      zarn_token* const token = tokens[i];
      size_t j = i;
      for (; j > first && better(token, tokens[j - 1]); --j) tokens[j] = tokens[j - 1];
      tokens[j] = token;
    }
  }
  if (n <= kRun) return;
  if (scratch.size() < n) scratch.resize(n);
  zarn_token** from = tokens.data();
  zarn_token** to = scratch.data();
  for (size_t width = kRun; width < n; width *= 2) {
    for (size_t left = 0; left < n; left += 2 * width) {
      const size_t middle = std::min(n, left + width);
      const size_t right = std::min(n, left + 2 * width);
      std::merge(from + left, from + middle, from + middle, from + right, to + left, better);
    }
    std::swap(from, to);
  }
  if (from != tokens.data()) std::copy_n(from, n, tokens.data());
}
void zarn_sort_scores(std::span<float> values) { std::ranges::stable_sort(values, std::greater<>()); }
void zarn_sort_wordlinks(std::span<zarn_wordlink*> links) {
  std::ranges::stable_sort(links, std::greater<>(), &zarn_wordlink::total);
}

void zarn_search_rel_beam(zarn_search& search) {
  zarn_token_list& list = *search.active;
  if (list.count == 0) return;
  const float best = list.entries[0]->score;
  uint64_t lo = 0;
  uint64_t hi = list.count;
  while (lo < hi) {
    const uint64_t mid = (lo + hi) / 2;
    if (search.rel_beam_width > best - list.entries[mid]->score) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  for (uint64_t i = lo; i < list.count; ++i) zarn_token_release(search, list.entries[i]);
  list.count = lo;
}

void zarn_search_recombine(zarn_search& search) {
  const zarn_trans& graph = *search.graph;
  i32hash& map = search.recombination;
  map.clear();
  uint64_t kept = 0;
  for (zarn_token* token : search.active->tokens()) {
    if (search.abs_beam_width != 0 && kept >= search.abs_beam_width) break;
    const uint32_t state = zarn_arc_next_state(graph, token->arc);
    size_t slot = 0;
    const uint32_t held = map.find(state, slot);
    if (held != i32hash::kNone) {
      if (search.lm) zarn_search_merge_links(search, *search.next->entries[held], *token);
      continue;
    }
    const int64_t index = zarn_token_list_add(search, *search.next, token);
    if (index < 0 || map.insert(state, static_cast<uint32_t>(index), slot) != kZarnOk) {
      zarn_search_count_failure(search, kMapFullSite, SearchFailure::MapFull);
      break;
    }
    ++kept;
  }
  zarn_token_list_clear(search, *search.active);
  std::swap(search.active, search.next);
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
