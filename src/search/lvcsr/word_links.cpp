// Word histories in a second transducer, the language model, kept beside every token.
//
// A token that takes an arc with a word moves each of its parent's histories along that word in the language model,
// backing off along ε arcs where the word is missing; the best history sets the token's score. Tokens that meet in a
// graph state merge their histories. A token for which no history can follow its word is not made.
#include <algorithm>
#include <cmath>

#include "search/lvcsr/search.h"
#include "search/lvcsr/steps.h"
#include "search/lvcsr/support/graph_routines.h"

namespace vrn {
namespace {

constexpr uint32_t kDirectState = 2;  // The state that a substituting model may always stay in.

// Where an arc of the language model leads. A model that finds it by walking its history keeps it in the cache.
uint32_t targetOf(zarn_search& search, uint32_t arc) {
  if (!search.backoff_cache) return zarn_arc_next_state(*search.lm, arc);
  size_t slot = 0;
  uint32_t target = search.backoff_cache->find(arc, slot);
  if (target == i32hash::kNone) {
    target = zarn_arc_next_state(*search.lm, arc);
    (void)search.backoff_cache->insert(arc, target, slot);
  }
  return target;
}

// One back-off step from `state`: false when the state has no back-off arc.
bool backOff(zarn_search& search, uint32_t& state, float& sum) {
  const zarn_trans& lm = *search.lm;
  ArcIter arcs = zarn_arcs_out(lm, state);
  if (arcs.done()) return false;
  const uint32_t arc = arcs.value();
  if (zarn_arc_ilabel(lm, arc) != 0) return false;
  state = targetOf(search, arc);
  if (search.otf_substitute == 0) sum -= zarn_arc_weight(lm, arc);
  return true;
}

// Follows the label from the state, backing off until a link comes or the walk ends. A walk of more steps than the
// model has states has met a state again, and would go round for ever.
zarn_wordlink* followWithBackOff(zarn_search& search, zarn_wordlink* previous, uint32_t state, float increment,
                                 uint32_t label, const zarn_token& token) {
  float sum = 0;
  const uint64_t most = zarn_num_states(*search.lm);
  for (uint64_t steps = 0;; ++steps) {
    if (zarn_wordlink* link = zarn_search_lm_follow(search, previous, state, increment, sum, label, token)) {
      return link;
    }
    if (steps >= most || !backOff(search, state, sum)) return nullptr;
  }
}

void releaseLink(zarn_search& search, zarn_wordlink* link) {
  zarn_wordlink* slots[1] = {link};
  const uint64_t keep = search.links_per_token;
  search.links_per_token = 1;
  zarn_search_release_links(search, slots);
  search.links_per_token = keep;
}

// Keeps a gathered link, or lets the better of it and one already held for the same state stay.
void gather(zarn_search& search, zarn_wordlink* link, bool oneForEveryState) {
  ++link->references;
  Vector<zarn_wordlink*>& held = search.linkScratch;
  if (oneForEveryState || link->state == kNoLmState) {
    const auto same = std::ranges::find(held, link->state, &zarn_wordlink::state);
    if (same != held.end()) {
      if ((*same)->total >= link->total) {
        releaseLink(search, link);
      } else {
        releaseLink(search, std::exchange(*same, link));
      }
      return;
    }
  }
  held.push_back(link);
}

void applyBias(const zarn_search& search, const zarn_token& token, zarn_wordlink& link) {
  if (search.otf_bias && token.graphScore > link.lmSum) link.total = token.score;
}

// Puts the gathered links, best first, into the token's slots; those beyond the slots are let go.
int storeGathered(zarn_search& search, zarn_token& token) {
  Vector<zarn_wordlink*>& held = search.linkScratch;
  if (held.empty()) return 0;
  zarn_search_release_links(search, token.links());
  zarn_sort_wordlinks(held);
  const uint64_t slots = search.links_per_token;
  for (uint64_t i = 0; i < slots; ++i) token.links()[i] = i < held.size() ? held[i] : nullptr;
  for (uint64_t i = slots; i < held.size(); ++i) releaseLink(search, held[i]);
  token.score = held[0]->total;
  held.clear();
  return 1;
}

}  // namespace

zarn_wordlink* zarn_search_lm_follow(zarn_search& search, zarn_wordlink* previous, uint32_t state, float increment,
                                     float lm, uint32_t label, const zarn_token& token) {
  const zarn_trans& model = *search.lm;
  const std::optional<uint32_t> arc = zarn_find_arc_sorted(model, state, label);
  if (!arc) return nullptr;
  const uint32_t target = targetOf(search, *arc);
  // Staying in the state of the history costs nothing.
  const float score = previous && target == previous->state ? 0 : lm - zarn_arc_weight(model, *arc);
  return zarn_wordlink_new(previous, search, target, token, increment, score);
}

int zarn_search_update_links(zarn_search& search, zarn_token& token, uint32_t label) {
  int kept = 0;
  if (!token.parent) {
    kept = zarn_search_first_links(search, token, label);
  } else if (label != 0 && label != search.wp_label) {
    kept = zarn_search_extend_links(search, token, label);
  } else {
    zarn_search_copy_links(search, token.links(), token.parent->links());
    return 1;
  }
  token.graphScore = 0;
  return kept;
}

int zarn_search_first_links(zarn_search& search, zarn_token& token, uint32_t label) {
  search.linkScratch.clear();
  // An entry arc without a word leaves the histories where the model starts; its "ε" is no back-off step.
  const bool word = label != 0 && label != search.wp_label;
  for (const uint32_t start : zarn_start_states(*search.lm)) {
    zarn_wordlink* link = word ? followWithBackOff(search, nullptr, start, token.score, label, token)
                               : zarn_wordlink_new(nullptr, search, start, token, token.score, 0);
    if (!link) continue;
    applyBias(search, token, *link);
    gather(search, link, true);
  }
  return storeGathered(search, token);
}

int zarn_search_extend_links(zarn_search& search, zarn_token& token, uint32_t label) {
  zarn_wordlink* const* histories = token.parent->links();
  search.linkScratch.clear();
  if (!histories[0]) return 0;
  const float b = search.lmw * token.graphScore * search.otf_ratio;
  const float f = histories[0]->total;
  const float m = search.otf_substitute == 0 ? token.score - f : token.score - f - b;
  for (uint64_t i = 0; i < search.links_per_token && histories[i]; ++i) {
    zarn_wordlink* const h = histories[i];
    zarn_wordlink* link = zarn_search_lm_follow(search, h, h->state, m, 0, label, token);
    if (!link && search.otf_substitute != 0 && h->state == kDirectState) {
      link = zarn_wordlink_new(h, search, kDirectState, token, 0, 0);
      link->total = h->total + m + b + (search.otf_floor != 0 ? std::log10(1 + search.otf_floor) : 0);
      link->lmSum = h->lmSum;
    } else if (!link) {
      uint32_t state = h->state;
      float sum = 0;
      const uint64_t most = zarn_num_states(*search.lm);
      for (uint64_t steps = 0; !link && steps < most && backOff(search, state, sum); ++steps) {
        link = zarn_search_lm_follow(search, h, state, m, sum, label, token);
      }
    }
    if (!link) continue;
    applyBias(search, token, *link);
    gather(search, link, false);
  }
  return storeGathered(search, token);
}

void zarn_search_rebase_links(zarn_search& search, zarn_token& token) {
  zarn_wordlink** slots = token.links();
  if (!slots[0] || token.score == slots[0]->total) return;
  const float shift = token.score - slots[0]->total;
  for (uint64_t i = 0; i < search.links_per_token && slots[i]; ++i) {
    zarn_wordlink* const old = slots[i];
    zarn_wordlink* const copy = lvcsrAllocLink(search);
    *copy = *old;
    copy->previous = old;  // Takes over the slot's reference.
    copy->references = 1;
    copy->rebased = 1;
    copy->total += shift;
    slots[i] = copy;
  }
}

void zarn_search_merge_links(zarn_search& search, zarn_token& kept, zarn_token& other) {
  zarn_search_rebase_links(search, kept);
  zarn_search_rebase_links(search, other);
  zarn_wordlink* const* a = kept.links();
  zarn_wordlink* const* b = other.links();
  const uint64_t slots = search.links_per_token;
  Vector<zarn_wordlink*>& merged = search.linkScratch;
  merged.clear();
  uint64_t i = 0;
  uint64_t j = 0;
  const auto more = [&](zarn_wordlink* const* list, uint64_t at) { return at < slots && list[at]; };
  while (merged.size() < slots && (more(a, i) || more(b, j))) {
    if (more(a, i) && more(b, j) && a[i] == b[j]) {
      ++j;
      continue;
    }
    const bool fromKept = more(a, i) && (!more(b, j) || a[i]->total > b[j]->total);
    zarn_wordlink* const candidate = fromKept ? a[i++] : b[j++];
    if (std::ranges::find(merged, candidate->state, &zarn_wordlink::state) != merged.end()) continue;
    if (search.rel_cobeam != 0 && !merged.empty() && merged[0]->total - candidate->total > search.rel_cobeam) break;
    ++candidate->references;
    merged.push_back(candidate);
  }
  zarn_search_release_links(search, kept.links());
  for (uint64_t k = 0; k < slots; ++k) kept.links()[k] = k < merged.size() ? merged[k] : nullptr;
  merged.clear();
}

}  // namespace vrn
