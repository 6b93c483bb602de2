/*
 * Replaces each word of a network by the phones of its definition, adds labels for the words, and
 * merges phones that words have in common. Lexicon finds the phones, graphReplaceNodes() splices
 * them in, annotate() adds attributes and labels, and mergeSiblings() comes last. The last two
 * count on the phones lying in the graph word by word, in the order of `parts`, with the labels
 * after them.
 */
#include "grammar/compile/substitute.h"

#include "grammar/compile/characters.h"
#include "grammar/network/merge.h"
#include "grammar/network/splice.h"

namespace vrn {
namespace {

// A definition as a plain network of phones, with the exit in place of its label.
grammarGraph phonesOfDefinition(const grammarGraph& definition) {
  grammarGraph phones;
  phones.nodes = definition.nodes;
  const auto isLabel = [&](uint32_t node) { return !isMarker(node) && definition.nodes[node].isLabel(); };
  // The arcs to the label have to become exits before it is deleted, or the word would have no
  // end. The test reads the definition, which does not change meanwhile.
  for (grammarNode& node : phones.nodes) std::ranges::replace_if(node.succ, isLabel, GRM_EXIT);
  graphDeleteNodesIf(phones, isLabel);
  return phones;
}

class Lexicon {
 public:
  explicit Lexicon(std::span<const Owned<grammarGraph>> definitions) {
    for (const Owned<grammarGraph>& definition : definitions) {
      if (!definition || definition->nodes.empty()) continue;
      // Of two definitions for the same word and net the first stays. The entry holds a pointer
      // and the key a view, so the definitions must outlive the lexicon.
      entries_.try_emplace({definition->nodes.front().net, definition->name()}, Entry{definition.get(), {}});
    }
  }

  // Null for a word without phones.
  const grammarGraph* phonesOf(std::string_view word, uint16_t net) {
    const auto found = entries_.find(std::pair(net, word));
    if (found == entries_.end()) return nullptr;
    Entry& entry = found->second;
    // Nothing is inserted after the constructor, so the addresses given out stay valid while more
    // words are looked up.
    if (entry.phones.nodes.empty()) entry.phones = phonesOfDefinition(*entry.definition);
    return entry.phones.nodes.empty() ? nullptr : &entry.phones;
  }

 private:
  struct Entry {
    const grammarGraph* definition;
    grammarGraph phones;  // Made when first asked for.
  };

  Map<std::pair<uint16_t, std::string_view>, Entry> entries_;
};

// Gives the phones of each word its attributes and its label.
void annotate(grammarGraph& graph, const grammarGraph& words, std::span<const grammarGraph* const> parts,
              const SubstituteOptions& options) {
  HashMap<uint32_t, uint32_t> labelOfText;
  uint32_t next = 0;
  for (uint32_t index = 0; index < words.nodeCount(); ++index) {
    const grammarNode& word = words.nodes[index];
    std::string_view text = words.textOf(word);
    if (options.useArguments) text = labelArgument(text).value_or(text);
    // Words with equal text share one label. The count is the index that addLabel() will give to a
    // new one.
    const auto [label, isNew] = labelOfText.try_emplace(graph.pool.intern(text), graph.nodeCount());
    if (isNew) graph.addLabel(text);

    for (const grammarNode& source : parts[index]->nodes) {
      grammarNode& phone = graph.nodes[next++];
      phone.garbage = word.garbage;
      phone.prior = word.prior;
      phone.durW = word.durW;
      // The test is on the part, which still has its own entries and exits; in the graph the
      // splice has joined them to other words.
      if (options.wordFirst ? source.isEntry() : source.isExit()) {
        phone.score = word.score;
        arcListInsertSorted(phone.succ, label->second);
      }
    }
  }
}

// Another node below `horizon` that shares a neighbour with the phone, and can absorb it.
std::optional<uint32_t> findTwin(const grammarGraph& graph, const NodeMerger& merger, uint32_t phone, uint32_t horizon,
                                 MergeDirection direction) {
  const bool back = direction == MergeDirection::Back;
  for (const uint32_t neighbour : back ? graph.nodes[phone].pred : graph.nodes[phone].succ) {
    if (isMarker(neighbour)) continue;
    for (const uint32_t sibling : back ? graph.nodes[neighbour].succ : graph.nodes[neighbour].pred) {
      if (sibling == GRM_ENTRY) continue;
      // Relies on arcs in ascending order, which is why annotate() inserts the labels sorted.
      // Labels lie beyond the phones, so they end the search too.
      if (sibling >= horizon) break;
      if (graph.nodes[sibling].name != graph.nodes[phone].name) continue;
      if (merger.canMerge(sibling, phone, direction)) return sibling;
    }
  }
  return std::nullopt;
}

// Word by word, each seeing only the phones of those up to itself.
void mergeSiblings(grammarGraph& graph, std::span<const grammarGraph* const> parts, MergeDirection direction) {
  NodeMerger merger(graph);
  uint32_t phone = 0;
  for (const grammarGraph* part : parts) {
    // With words of three and two phones the horizon is 3, then 5. The count relies on merged
    // phones keeping their index until finish().
    const uint32_t horizon = phone + part->nodeCount();
    merger.setHorizon(horizon);
    for (; phone < horizon; ++phone) {
      if (const auto twin = findTwin(graph, merger, phone, horizon, direction)) merger.merge(*twin, phone, direction);
    }
  }
  merger.finish();
}

}  // namespace

StatusOr<Owned<grammarGraph>> grammarSubstitute(const grammarGraph& words,
                                                std::span<const Owned<grammarGraph>> definitions,
                                                const SubstituteOptions& options) {
  Lexicon lexicon(definitions);
  Vector<const grammarGraph*> parts;
  for (const grammarNode& word : words.nodes) {
    const std::string_view text = word.isLabel() ? words.textOf(word) : "";
    parts.push_back(word.isLabel() ? lexicon.phonesOf(textBefore(text, "%,"), word.net) : nullptr);
    if (!parts.back()) return grammarFailure(GRM_E_UNKNOWN_TOKEN, "%s", excerpt(text).c_str());
  }

  auto graph = makeOwned<grammarGraph>();
  // The names in these nodes refer to the pool of `words`, but each node has a part to replace it.
  graph->nodes = words.nodes;
  if (words.nameOffset != kNoName) graph->setName(words.name());
  if (!graphReplaceNodes(*graph, parts)) return networkTooLarge();
  annotate(*graph, words, parts, options);
  // Labels at the ends of words leave the beginnings to be shared, and labels at the beginnings
  // leave the ends.
  mergeSiblings(*graph, parts, options.wordFirst ? MergeDirection::Ahead : MergeDirection::Back);
  return graph;
}

}  // namespace vrn
