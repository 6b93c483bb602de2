/*
 * Compiles a pronunciation into a network of phones that ends in a label for the word. The order
 * of the steps matters: the label goes on while the null nodes are still there, names become phone
 * indexes only when those nodes are gone, and the word ends are split before phones are merged.
 * The helpers count on the label being the last node.
 */
#include "grammar/compile/pronunciation.h"

#include <charconv>

#include "grammar/compile/characters.h"
#include "grammar/compile/expression.h"
#include "grammar/network/merge.h"
#include "grammar/network/order.h"

namespace vrn {
namespace {

// The number that a text starts with, 0 if there is none; nothing if it is no duration.
std::optional<uint16_t> leadingDuration(std::string_view text) {
  // from_chars() takes no plus sign. It leaves the value at 0 if there are no digits and stops at
  // the first other character, so "30ms" gives 30, while -5 and 70000 are no durations.
  if (text.starts_with('+')) text.remove_prefix(1);
  int64_t value = 0;
  const bool overflows =
      std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc::result_out_of_range;
  if (overflows || !std::in_range<uint16_t>(value)) return std::nullopt;
  return static_cast<uint16_t>(value);
}

// In "30,200" the first number stops at the comma. The outputs are written only on success.
bool parseDurations(std::string_view text, bool allowsZeroMinimum, uint16_t& minDur, uint16_t& maxDur) {
  const size_t comma = text.find(',');
  if (comma == text.npos) return false;
  const auto least = leadingDuration(text);
  const auto most = leadingDuration(text.substr(comma + 1));
  if (!least || !most || *most == 0 || (*least == 0 && !allowsZeroMinimum)) return false;
  minDur = *least;
  maxDur = *most;
  return true;
}

void appendWordLabel(grammarGraph& graph, std::string_view word) {
  const uint32_t label = graph.addLabel(word);
  for (uint32_t node = 0; node < label; ++node) {
    // Each way out now leads through the label. Even a pronunciation that says nothing then has a
    // path that is not empty, so it gets past graphRemoveNullNodes() and is reported as
    // GRM_E_NO_PRONUN later.
    if (std::erase(graph.nodes[node].succ, GRM_EXIT) == 0) continue;
    graph.nodes[node].succ.push_back(label);
    graph.nodes[label].pred.push_back(node);
  }
  graph.nodes[label].succ.push_back(GRM_EXIT);
}

// All nodes but the last.
Status convertToPhones(grammarGraph& graph, const Names& names) {
  for (grammarNode& node : std::span(graph.nodes).first(graph.nodes.size() - 1)) {
    const auto phone = namesFindPhone(graph.textOf(node), names, node.minDur, node.maxDur);
    if (!phone) return grammarFailure(GRM_E_UNKNOWN_TOKEN, "%s", excerpt(graph.textOf(node)).c_str());
    // From here on the field holds an index instead of a text, so the label must have been read
    // before.
    node.name = *phone;
    node.flags = GRM_NODE_PHONE;
  }
  return {};
}

// A phone that can both end the word and go on gets a copy that only ends it. The label stays the last node.
void splitSharedWordEnds(grammarGraph& graph) {
  const uint32_t label = graph.nodeCount() - 1;
  for (uint32_t phone = 0; phone < label; ++phone) {
    // In "a [b]" the phone a leads both to b and to the label. Its copy gets the same predecessors
    // and takes over the arc to the label, which leaves a with b alone. A phone that loops on
    // itself is its own predecessor, and so leads to its copy.
    if (graph.nodes[phone].succ.size() < 2 || !arcListHas(graph.nodes[phone].succ, label)) continue;
    const uint32_t copy = graph.addNode(graph.nodes[phone]);
    for (const uint32_t from : graph.nodes[phone].pred) graphAddLink(graph, from, copy);
    graphMoveLink(graph, phone, label, copy, label);
  }
  Vector<uint32_t> order = identityOrder(graph.nodes.size());
  // With three phones, the label at 3 and one copy at 4, the order becomes 0 1 2 4 3.
  std::rotate(order.begin() + label, order.begin() + label + 1, order.end());
  graphSelectNodes(graph, order);
}

}  // namespace

std::optional<std::string_view> namesMatchLabel(std::string_view label, std::string_view name) {
  const std::string_view written = textBefore(label, ",");
  for (const char c : written) {
    if (c == kEscape) continue;
    if (!name.starts_with(c)) return std::nullopt;
    name.remove_prefix(1);
  }
  if (!name.empty()) return std::nullopt;
  // For "AA,30,200" this is "30,200"; without a comma it is empty, which still counts as a match.
  return label.substr(std::min(written.size() + 1, label.size()));
}

std::optional<uint16_t> namesFindPhone(std::string_view label, const Names& names, uint16_t& minDur, uint16_t& maxDur) {
  const std::span phones = phonesOf(names);
  const std::span temps = tempsOf(names);
  if (phones.size() != names.phoneCount) return std::nullopt;
  // Temporary phonemes are numbered on from the phones. The limit keeps the index within 16 bits.
  for (size_t index = 0; index < std::min<size_t>(phones.size() + temps.size(), UINT16_MAX); ++index) {
    const auto durations = namesMatchLabel(label, namesPhoneName(names, index));
    if (!durations) continue;
    const bool isPhone = index < phones.size();
    minDur = isPhone ? phones[index].minDur : temps[index - phones.size()].minDur;
    maxDur = isPhone ? phones[index].maxDur : temps[index - phones.size()].maxDur;
    // Only a phone may have a minimum of 0. Unusable durations end the search, even if a later
    // name would match too.
    if (!durations->empty() && !parseDurations(*durations, isPhone, minDur, maxDur)) return std::nullopt;
    return static_cast<uint16_t>(index);
  }
  return std::nullopt;
}

StatusOr<Owned<grammarGraph>> grammarCompileDefinition(std::string_view pronunciation, std::string_view word,
                                                       const Names& names, uint16_t net) {
  StatusOr<Owned<grammarGraph>> compiled = grammarCompileExpression(pronunciation, word, ExpressionMode::Pronunciation);
  if (!compiled.ok()) return compiled.takeStatus();
  if (StatusOr<size_t> length = utf8_length(word); !length.ok()) return length.takeStatus();
  appendWordLabel(**compiled, word);
  compiled = graphRemoveNullNodes(*std::move(compiled));
  if (!compiled.ok()) return compiled.takeStatus();
  Owned<grammarGraph> graph = *std::move(compiled);
  VRN_TRY(convertToPhones(*graph, names));
  if (graph->nodeCount() == 1) return grammarFailure(GRM_E_NO_PRONUN, "%s", excerpt(word).c_str());
  for (grammarNode& node : graph->nodes) node.net = net;

  splitSharedWordEnds(*graph);
  graphMergePhones(*graph);
  graph->nodes.back().succ.clear();
  graph->nodes.back().pred.clear();
  graphOrderNodes(*graph, OrderMode::ToLastPhone);
  graphRebuildPool(*graph);
  return graph;
}

}  // namespace vrn
