// The end of an utterance: tokens that stand inside words move on, without acoustic scores, towards final states.
//
// Only arcs that make no new word are taken. A backup of the tokens as they were stands in when none survives.
#include <algorithm>
#include <cstring>

#include "search/lvcsr/search.h"
#include "search/lvcsr/settle.h"
#include "search/lvcsr/steps.h"

namespace vrn {
namespace {

constexpr int kMostPasses = 101;
constexpr int64_t kBackupSite = 2501;

// The keys of the passes' failure sites in the failure log.
constexpr SettleSites kOpenSites{1963, 1978, 2004, 2021, 2033, 2041};
constexpr SettleSites kClosedSites{2075, 2090, 2118, 2127, 2133, 2141};

bool endsSentence(const zarn_trans& graph, uint32_t arc) {
  const char* text = zarn_arc_olabel_text(graph, arc);
  return text && std::strstr(text, "/s>");
}

// A final pass stops paths in final states; `Takes` says which arcs it may follow.
template <bool kOpen, typename Takes>
struct FinalRule {
  const zarn_search& search;
  const zarn_trans& graph;
  Takes takes;

  static constexpr SettleStop kStop = SettleStop::InFinalState;
  // An open pass keeps no pause that loops back to a state its path has seen.
  bool keeps(const zarn_token& token) const {
    return !(kOpen && lvcsrIsPauseModel(search, token.model) && zarn_token_revisits_state(graph, token));
  }
};

// One pass of either kind: 1 when every token stands in a final state. A pass that runs out of room sheds tokens for
// the next one.
template <bool kOpen, typename Takes>
int finalPass(zarn_search& search, const SettleSites& sites, Takes takes) {
  SettlingPass pass(search, sites, FinalRule<kOpen, Takes>{search, *search.graph, std::move(takes)});
  if (!pass.run()) {
    if (!search.failed) zarn_search_shed_tokens(search);
    return 0;
  }
  return pass.stopped() == search.active->count ? 1 : 0;
}

}  // namespace

bool lvcsrIsPauseModel(const zarn_search& search, uint16_t model) {
  return std::ranges::find(search.pause_models, int32_t{model}) != std::end(search.pause_models);
}

int zarn_search_final_round(zarn_search& search) {
  const zarn_trans& graph = *search.graph;
  return finalPass<true>(search, kOpenSites,
                         [&](uint32_t arc) { return zarn_arc_olabel(graph, arc) == 0 || endsSentence(graph, arc); });
}

int zarn_search_final_round_closed(zarn_trans& graph, zarn_search& search) {
  const zarn_symtab* outputs = zarn_output_symbols(graph);
  return finalPass<false>(search, kClosedSites, [&](uint32_t arc) {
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
  for (int generation = 0; generation < kRevisitReach && ancestor; ++generation, ancestor = ancestor->parent) {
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
  if (search.active->count == 0) return kNotaNoPath;
  const float level = static_cast<float>(search.nframes) * search.nota_frame_likelihood;
  return level > search.active->entries[0]->score ? kNotaBelow : kNotaAbove;
}

}  // namespace vrn
