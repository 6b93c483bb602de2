// What the parts of the search share among themselves.
#pragma once

#include <algorithm>
#include <cstddef>

#include "search/lvcsr/search.h"

namespace vrn {

bool lvcsrIsEmitting(const zarn_search& search, uint32_t input);
// How many of its ancestors a pause is checked against for a state it has been in.
inline constexpr int kRevisitReach = 5;
// Lets go of the frames in the middle of the stay on one arc that `token` goes on with, where nothing reads them: the
// newer token of a stay tells by its duration the frames it stands for, so that silence costs no memory frame after
// frame.
void lvcsrDropRunMiddles(zarn_search& search, zarn_token& token);
// A label that names a model past the last one takes no token.
inline bool lvcsrHasModel(const zarn_search& search, uint32_t input) {
  return input < search.reserved_labels || input - search.reserved_labels < search.models;
}
// 0 for "ε" and "εL", `cross_word_penalty` for the markers.
float lvcsrReservedPenalty(const zarn_search& search, uint32_t input);
// Whether a token that left `from` would reach a state it has already passed in this frame's chain of reserved arcs.
bool lvcsrEntersOwnChain(const zarn_trans& graph, const zarn_token* from, uint32_t target);
// Gives up a pass that ran out of room: counts the failure at its site, and drops what the pass made. In lattice mode
// such a failure cannot be recovered: says so once and marks the search failed.
void lvcsrGiveUpPass(zarn_search& search, int64_t key, SearchFailure kind);
// Lets go of a token that no one holds yet.
inline void lvcsrDiscardToken(zarn_search& search, zarn_token* token) {
  ++token->references;
  zarn_token_release(search, token);
}
// A zeroed word link from the search's pool; running out is fatal.
zarn_wordlink* lvcsrAllocLink(zarn_search& search);
bool lvcsrIsPauseModel(const zarn_search& search, uint16_t model);
// The name of a model, "<unknown>" when the names have none; mapped states lie between the states and the extras.
std::string_view lvcsrModelName(const zarn_search& search, uint32_t model);
// By bisection: the first index at which a token of the sorted active list lies outside the relative beam, before
// `last`.
uint64_t lvcsrRelativeCut(const zarn_search& search, uint64_t last);
// Sorts the active list best first, applies the relative beam and recombines, plainly or for the lattice.
void lvcsrSortBeamRecombine(zarn_search& search);
// A key whose integer order is the order of the token's score, best first, then of its position.
uint64_t lvcsrSortKey(const zarn_token& token, size_t position);
// Every list lets go of its tokens.
void lvcsrReleaseAll(zarn_search& search);

// makeToken, which the search's own steps have inline: a token is made for nearly every arc that a frame follows.
[[gnu::always_inline]] inline ZarnOr<zarn_token*> lvcsrMakeToken(zarn_trans& graph, zarn_token* parent, uint32_t arc,
                                                                 float graph_score, float penalty, float extra,
                                                                 uint16_t duration, zarn_search& search) {
  auto* token = static_cast<zarn_token*>(search.tokenPool->alloc());
  if (!token) return zarnError(ZarnKind::OutOfMemory);
  std::fill_n(reinterpret_cast<std::byte*>(token), zarn_search_token_size(search), std::byte{0});
  ++search.tokens_created;

  token->parent = parent;
  token->arc = arc;
  token->graphScore = graph_score;
  token->score = graph_score * search.lmw + extra + penalty;
  if (parent) {
    token->graphScore += parent->graphScore;
    token->score += parent->score;
    ++parent->references;
  }
  token->duration = duration;
  const uint32_t input = zarn_arc_ilabel(graph, arc);
  token->model = lvcsrIsEmitting(search, input) ? static_cast<uint16_t>(input - search.reserved_labels) : kNoModel;

  if (search.lm && !zarn_search_update_links(search, *token, zarn_arc_olabel(graph, arc))) {
    ++token->references;
    zarn_token_release(search, token);
    return static_cast<zarn_token*>(nullptr);
  }
  return token;
}

}  // namespace vrn
