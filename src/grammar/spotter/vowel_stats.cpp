#include "grammar/spotter/vowel_stats.h"

#include <cmath>

#include "core/util/rounding.h"
#include "core/util/text.h"

namespace vrn {
namespace {

size_t groupOf(const grammarNode& node) { return static_cast<size_t>(-node.garbage); }

struct GroupMean {
  float value() const { return count == 0 ? 0 : sum / static_cast<float>(count); }

  float sum = 0;
  uint32_t count = 0;
};

// The vowels on the way to a node, once that is known of all its predecessors. The node's own vowel is divided among
// them like the rest: the table goes with that.
std::optional<float> vowelsUpTo(const grammarGraph& graph, NameSets names, uint32_t node,
                                std::span<const std::optional<float>> known) {
  const ArcList& pred = graph.nodes[node].pred;
  if (pred.empty()) return 0;
  float sum = 0;
  if (isVowelPhone(graph, names, node)) sum = 1;
  for (const uint32_t from : pred) {
    if (from == GRM_ENTRY) continue;
    if (from >= known.size()) return std::nullopt;
    const std::optional<float>& before = known[from];
    if (!before) return std::nullopt;
    sum += *before;
  }
  return sum / static_cast<float>(pred.size());
}

// For each group, the mean over its exits.
Vector<GroupMean> meanVowels(const grammarGraph& graph, NameSets names, uint32_t phoneCount, size_t lastGroup) {
  Vector<GroupMean> means(lastGroup + 1);
  Vector<std::optional<float>> vowels(phoneCount);
  for (bool progress = true; std::exchange(progress, false);) {
    for (uint32_t index = 0; index < phoneCount; ++index) {
      if (vowels[index]) continue;
      const std::optional<float> found = vowelsUpTo(graph, names, index, vowels);
      if (!found) continue;
      vowels[index] = found;
      progress = true;
      const grammarNode& node = graph.nodes[index];
      if (!node.isExit() || node.pred.empty()) continue;
      means[groupOf(node)].sum += *found;
      ++means[groupOf(node)].count;
    }
  }
  return means;
}

const VowelParams& chooseRow(float meanVowels, size_t groupCount, uint16_t selector) {
  constexpr double kSecondsPerHour = 3600;
  const std::span table = vowelParamTable();
  const double vowels = std::clamp<double>(roundHalfUp(meanVowels), table.front().vowels, table.back().vowels);
  const std::span rows(std::ranges::lower_bound(table, vowels, {}, &VowelParams::vowels),
                       std::ranges::upper_bound(table, vowels, {}, &VowelParams::vowels));
  return *std::ranges::min_element(rows, {}, [&](const VowelParams& row) {
    if (selector == 0) return static_cast<float>(row.variant);
    const int64_t perHour = row.perHour * static_cast<int64_t>(groupCount) * selector;
    return static_cast<float>(std::abs(row.hundredths / 100.0 - static_cast<double>(perHour) / kSecondsPerHour));
  });
}

}  // namespace

bool isVowelPhone(const grammarGraph& graph, NameSets names, uint32_t node) {
  const Names* set = namesOfNet(names, graph.nodes[node].net);
  if (!set) return false;
  std::string_view name = namesPhoneName(*set, graph.nodes[node].name);
  if (!name.empty() && isDigit(name.back())) name.remove_suffix(1);
  const std::span vowels = vowelPhoneList();
  return std::ranges::find(vowels, name) != vowels.end();
}

void graphVowelStats(grammarGraph& graph, NameSets names, uint16_t selector) {
  const uint32_t phoneCount = graphCountBeforeLabels(graph);
  const std::span phones = std::span(graph.nodes).first(phoneCount);
  size_t lastGroup = 0;
  for (const grammarNode& node : phones) {
    if (node.garbage >= 0 || !isPriorStep5(node.prior)) return;
    lastGroup = std::max(lastGroup, groupOf(node));
  }

  const Vector<GroupMean> means = meanVowels(graph, names, phoneCount, lastGroup);
  for (grammarNode& node : phones) {
    const VowelParams& row = chooseRow(means[groupOf(node)].value(), lastGroup, selector);
    node.garbage = row.garbage;
    node.prior = row.prior;
    node.durW = row.durW;
  }
}

}  // namespace vrn
