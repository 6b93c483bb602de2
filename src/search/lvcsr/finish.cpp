// The end of an utterance: tokens that stand inside words move on, without acoustic scores, towards final states.
//
// Only arcs that make no new word are taken. A backup of the tokens as they were stands in when none survives.
#include <algorithm>
#include <cstring>

#include "search/lvcsr/search.h"
#include "search/lvcsr/steps.h"

namespace vrn {
namespace {

constexpr int kMostPasses = 101;
constexpr int64_t kBackupSite = 2501;

struct PassSites {
  int64_t pushActive;
  int64_t finalToNext;
  int64_t reservedToken;
  int64_t queuePush;
  int64_t emittingToken;
  int64_t emittingToNext;
};
constexpr PassSites kOpenSites{1963, 1978, 2004, 2021, 2033, 2041};
constexpr PassSites kClosedSites{2075, 2090, 2118, 2127, 2133, 2141};

bool endsSentence(const zarn_trans& graph, uint32_t arc) {
  const char* text = zarn_arc_olabel_text(graph, arc);
  return text && std::strstr(text, "/s>");
}

// One pass of either kind; `takes` says which arcs it may follow.
template <typename Takes>
int finalPass(zarn_search& search, const PassSites& sites, bool open, Takes takes) {
  zarn_trans& graph = *search.graph;
  zarn_token_list& queue = *search.queue;
  if (!zarn_token_list_push_all(queue, *search.active)) {
    zarn_search_count_failure(search, sites.pushActive, SearchFailure::QueueFull);
  }
  const auto fail = [&](int64_t key, SearchFailure kind) {
    zarn_search_count_failure(search, key, kind);
    lvcsrFailPass(search);
    lvcsrAbandonPass(search);
    if (!search.failed) zarn_search_shed_tokens(search);
    return 0;
  };
  const auto discard = [&](zarn_token* token) {
    ++token->references;
    zarn_token_release(search, token);
  };
  uint64_t finals = 0;
  while (queue.count > 0) {
    zarn_token* const p = queue.entries[--queue.count];
    const uint32_t state = zarn_arc_next_state(graph, p->arc);
    if (zarn_is_final(graph, state)) {
      const bool listed = zarn_token_list_add(search, *search.next, p) >= 0;
      zarn_token_release(search, p);
      if (!listed) return fail(sites.finalToNext, SearchFailure::ListFull);
      ++finals;
      continue;
    }
    for (const uint32_t arc : zarn_arcs_out(graph, state)) {
      if (!takes(arc)) continue;
      const uint32_t input = zarn_arc_ilabel(graph, arc);
      if (!lvcsrHasModel(search, input)) continue;
      const float x = -zarn_arc_weight(graph, arc);
      if (lvcsrIsEmitting(search, input)) {
        const ZarnOr<zarn_token*> made = lvcsrMakeToken(graph, p, arc, x, search.sip, 0, 1, search);
        if (!made.ok()) {
          zarn_token_release(search, p);
          return fail(sites.emittingToken, SearchFailure::PoolEmpty);
        }
        zarn_token* const token = *made;
        if (!token) continue;
        // A pause that loops back to a state the path has seen is not kept.
        if (open && lvcsrIsPauseModel(search, token->model) && zarn_token_revisits_state(graph, *token)) {
          discard(token);
        } else if (zarn_token_list_add(search, *search.next, token) < 0) {
          zarn_token_release(search, p);
          discard(token);
          return fail(sites.emittingToNext, SearchFailure::ListFull);
        }
      } else {
        if (lvcsrEntersOwnChain(graph, p, zarn_arc_next_state(graph, arc))) continue;
        const ZarnOr<zarn_token*> made =
            lvcsrMakeToken(graph, p, arc, x, lvcsrReservedPenalty(search, input), 0, 1, search);
        if (!made.ok()) {
          zarn_token_release(search, p);
          return fail(sites.reservedToken, SearchFailure::PoolEmpty);
        }
        zarn_token* const token = *made;
        if (token && !zarn_token_list_push(queue, token)) {
          zarn_token_release(search, p);
          discard(token);
          return fail(sites.queuePush, SearchFailure::QueueFull);
        }
      }
    }
    zarn_token_release(search, p);
  }
  zarn_token_list_clear(search, *search.active);
  std::swap(search.active, search.next);
  return finals == search.active->count ? 1 : 0;
}

}  // namespace

bool lvcsrIsPauseModel(const zarn_search& search, uint16_t model) {
  return std::ranges::find(search.pause_models, int32_t{model}) != std::end(search.pause_models);
}

int zarn_search_final_round(zarn_search& search) {
  const zarn_trans& graph = *search.graph;
  return finalPass(search, kOpenSites, true,
                   [&](uint32_t arc) { return zarn_arc_olabel(graph, arc) == 0 || endsSentence(graph, arc); });
}

int zarn_search_final_round_closed(zarn_trans& graph, zarn_search& search) {
  const zarn_symtab* outputs = zarn_output_symbols(graph);
  return finalPass(search, kClosedSites, false, [&](uint32_t arc) {
    // A word is a label that is not special; markers and "ε" words may be taken.
    const uint32_t output = zarn_arc_olabel(graph, arc);
    const char* text = outputs && output < outputs->count() ? outputs->text(output) : nullptr;
    if (output != 0 && text && !zarn_symtab_is_special(text) && !endsSentence(graph, arc)) return false;
    const uint32_t target = zarn_arc_next_state(graph, arc);
    const char* finalText = zarn_is_final(graph, target) ? zarn_final_output(graph, target) : nullptr;
    return !(finalText && !std::string_view(finalText).starts_with(kEpsilonText));
  });
}

int zarn_token_revisits_state(const zarn_trans& graph, const zarn_token& token) {
  const uint32_t state = zarn_arc_next_state(graph, token.arc);
  const zarn_token* ancestor = token.parent;
  for (int generation = 0; generation < 5 && ancestor; ++generation, ancestor = ancestor->parent) {
    if (zarn_arc_next_state(graph, ancestor->arc) == state) return 1;
  }
  return 0;
}

void zarn_search_finish(zarn_trans& graph, zarn_search& search, int mode) {
  if (search.worker) {
    LockGuard lock(search.mutex.get());
    while (search.nframes != search.framesPushed) Cncr_CondWait(*search.condition, *search.mutex);
  }
  if (search.failed) return;
  for (zarn_token* token : search.active->tokens()) {
    if (zarn_token_list_add(search, *search.backup, token) < 0) {
      zarn_search_count_failure(search, kBackupSite, SearchFailure::BackupFull);
    }
  }
  bool done = false;
  for (int pass = 0; pass < kMostPasses && !done && !search.failed; ++pass) {
    done = (mode ? zarn_search_final_round_closed(graph, search) : zarn_search_final_round(search)) == 1;
    lvcsrSortBeamRecombine(search);
  }
  if (!done) zarn_search_add_score(search, search.cross_word_penalty);
  if (search.active->count == 0) {
    std::swap(search.active, search.backup);
  } else {
    zarn_token_list_clear(search, *search.backup);
  }
}

void zarn_search_add_final_weights(zarn_trans& graph, zarn_search& search) {
  for (zarn_token* token : search.active->tokens()) {
    const uint32_t state = zarn_arc_next_state(graph, token->arc);
    if (!zarn_is_final(graph, state)) continue;
    // Added as it stands: stored graphs and their penalties are tuned to it.
    const float weight = zarn_final_weight(graph, state);
    token->score += weight;
    token->graphScore += weight;
  }
}

int zarn_search_nota_state(const zarn_trans& /*graph*/, const zarn_search& search) {
  if (search.active->count == 0) return 2;
  return static_cast<float>(search.nframes) * search.nota_frame_likelihood > search.active->entries[0]->score ? 1 : 0;
}

}  // namespace vrn
