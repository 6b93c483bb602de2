#include "grammar/network/alternatives.h"

#include "core/util/text.h"

namespace vrn {
namespace {

Vector<std::string_view> alternativesOf(std::string_view text) {
  constexpr std::string_view kSeparators = "(|)";
  Vector<std::string_view> alternatives;
  for (std::string_view word; !(word = takeWord(text, kSeparators)).empty();) alternatives.push_back(word);
  return alternatives;
}

}  // namespace

size_t alternativeCount(std::string_view text) { return alternativesOf(text).size(); }

bool alternativesContain(std::string_view text, std::string_view word) {
  return std::ranges::count(alternativesOf(text), word) != 0;
}

std::optional<uint32_t> graphFindAlternationLabel(const grammarGraph& graph, std::string_view text,
                                                  std::string_view word) {
  Vector<std::string_view> wanted = alternativesOf(text);
  wanted.push_back(word);
  for (uint32_t node = 0; node < graph.nodeCount(); ++node) {
    if (!graph.nodes[node].isLabel()) continue;
    const std::string_view candidate = graph.textOf(graph.nodes[node]);
    const auto isListed = [&](std::string_view each) { return alternativesContain(candidate, each); };
    if (alternativeCount(candidate) == wanted.size() && std::ranges::all_of(wanted, isListed)) return node;
  }
  return std::nullopt;
}

}  // namespace vrn
