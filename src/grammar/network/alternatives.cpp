#include "grammar/network/alternatives.h"

namespace vrn {
namespace {

Vector<std::string_view> alternativesOf(std::string_view text) {
  constexpr std::string_view kSeparators = "(|)";
  Vector<std::string_view> alternatives;
  for (size_t start = 0; (start = text.find_first_not_of(kSeparators, start)) != text.npos;) {
    start += alternatives.emplace_back(text.substr(start, text.find_first_of(kSeparators, start) - start)).size();
  }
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
