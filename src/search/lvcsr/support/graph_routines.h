// Routines over transducers that the search offers beside itself: shortest distances, pruning by them, uniform
// weights, arc look-up, and a few file and text helpers.
#pragma once

#include <cstdint>
#include <span>

#include "core/base/memory.h"
#include "core/stream/byte_stream.h"
#include "search/lvcsr/search.h"
#include "zarn/graph/dynatrans.h"

namespace vrn {

// What the public cost arrays hold for a state that no path reaches.
inline constexpr float kUnreachableCost = 10000;

// The cost from every state to the end of a path, by tropical minimum or, with `log`, by log addition. A final state
// costs its final weight. A walk meets each state once: an arc that closes a cycle is left out. Answers the least cost
// over the start states (10000 with `log`, or without a path).
float zarn_distances_to_final(const zarn_trans& t, uint64_t states, Vector<float>& costs, bool log);
// The cost from the start states to every state, over the arcs that enter each.
void zarn_distances_from_start(const zarn_trans& t, uint64_t states, Vector<float>& costs, bool log);
float zarn_log_add(float a, float b);
// The least of costs[states[i]] + weights[i]: the cost still to come from a weighted subset of states. A state beyond
// the costs, or one they show as unreachable, is unreachable.
float zarn_subset_distance(std::span<const float> costs, std::span<const uint32_t> states,
                           std::span<const float> weights);

// A dynamic transducer over the tables of `tables` with the arcs of `source` whose best path through them lies below
// the threshold, reached from the start states; state ids, labels and weights stay.
RcPtr<dynatrans> zarn_copy_within_beam(const zarn_trans& tables, const zarn_trans& source,
                                       std::span<const float> forward, std::span<const float> backward,
                                       float threshold);
// The arcs of `source` on paths within `beam` of its best.
RcPtr<dynatrans> zarn_prune_by_distance(const zarn_trans& tables, const zarn_trans& source, uint64_t states,
                                        float beam);

// Every state's arcs share its weight: |log10(1/n)| for n arcs. The start states' arcs share theirs all together.
void zarn_uniform_arc_weights(zarn_trans& t);
void zarn_uniform_start_weights(zarn_trans& t);
// Makes the language-model state of every link final.
void addLinkFinals(zarn_trans& t, std::span<const zarn_wordlink* const> links);
// The same, answering 0.
ZarnCode zarn_add_link_finals(zarn_trans& t, std::span<const zarn_wordlink* const> links);

// The first arc of the state with this input label.
std::optional<uint32_t> zarn_find_arc_linear(const zarn_trans& t, uint32_t state, uint32_t label);
// An arc of the state with this input label, found by bisection over the state's arcs, which must be sorted by input
// label id; among equal labels any one. The dynamic kind bisects its array of arc ids, the LOUD kind its n-gram arcs
// (the even ids), and the packed kind the consecutive ids of the state's arcs. The lazy kinds, whose arcs are made as
// they are asked for and need not lie side by side, are looked through one by one.
std::optional<uint32_t> zarn_find_arc_sorted(const zarn_trans& t, uint32_t state, uint32_t label);

// A nano transducer from a stream at its "Zarn" header: BadMagic without one, BadData when the stream fails.
ZarnOr<TransPtr> readNanoStream(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs, int flag);
TransPtr zarn_read_nano_stream(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs, int flag);
// Writes AT&T text to `directory`/`name`, with the extension of the name's last part changed to ".att"; a failure is
// the writer's.
ZarnStatus writeAttBeside(const zarn_trans& t, const char* directory, const char* name);
ZarnCode zarn_write_att_beside(const zarn_trans& t, const char* directory, const char* name);

// A copy with every occurrence of the pattern replaced, searched from the left and never within a replacement. An
// empty or missing pattern, or a missing replacement, gives a plain copy.
String zarn_replace_all(std::string_view text, const char* pattern, const char* replacement);
bool zarn_int_in_list(std::span<const int32_t> values, int32_t key);

}  // namespace vrn
