// From a network back to text: one expression in the syntax of grammars, or the list of its paths.
#pragma once

#include "grammar/network/graph.h"
#include "speech/names.h"

namespace vrn {

// The phones of a network as sequences, alternatives and optional parts, such as "a (b | c) [d]". Labels are left out
// and loops are cut open. Nothing if no phone remains, a loop cannot be cut, or the text gets out of hand.
std::optional<String> graphToExpression(const grammarGraph& graph, const Names& names);

// Puts parentheses around a text that has a '|' outside all brackets.
String exprParenthesize(std::string_view text);

// The limits with which pronunciations are listed.
inline constexpr size_t kMaxPathTexts = 512;
inline constexpr uint32_t kPathVisitLimit = 5;

// In a network of labels: appends the text of each path from `start` to the exit, after `prefix`, until `texts` holds
// `limit`. A label that begins with '*' is silent. `visits` has a counter for each node, at first 0; a node that one
// path enters for the `visitLimit`th time ends that path unlisted, and has one visit less from then on.
void graphEnumeratePaths(const grammarGraph& graph, Vector<String>& texts, size_t limit, uint32_t start,
                         std::string_view prefix, std::span<uint32_t> visits, uint32_t visitLimit);

}  // namespace vrn
