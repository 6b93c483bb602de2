// What an expression and a network accept, each worked out the slow way so that the two can be compared.
//
// A sentence is a string with one character for each step. Where words are upper case and phones lower case, "abXcY"
// is the phones a and b, which end the word X, and then c, which ends Y.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>

#include "grammar/network/graph.h"
#include "speech/names.h"

namespace vrn::test {

using Sentences = std::set<std::string>;

struct Expression {
  std::string text;
  Sentences sentences;  // Up to the length that was asked for.
};

inline std::vector<Expression> atomsOf(std::string_view letters) {
  std::vector<Expression> atoms;
  for (const char letter : letters) atoms.push_back({{letter}, {{letter}}});
  return atoms;
}

inline Sentences concatenate(const Sentences& heads, const Sentences& tails, size_t longest) {
  Sentences joined;
  for (const std::string& head : heads) {
    for (const std::string& tail : tails) {
      if (head.size() + tail.size() <= longest) joined.insert(head + tail);
    }
  }
  return joined;
}

// Made of the atoms, with sequences, alternatives, optional parts and, if asked for, repetitions.
inline Expression randomExpression(std::mt19937& random, const std::vector<Expression>& atoms, int depth,
                                   size_t longest, bool repeats) {
  if (depth == 0) return atoms[random() % atoms.size()];
  const auto inner = [&] { return randomExpression(random, atoms, depth - 1, longest, repeats); };
  Expression a = inner();
  enum Form { Sequence, AnotherSequence, Choice, AnotherChoice, Optional, OneOrMore, AnyNumber, FormCount };
  const auto form = static_cast<Form>(random() % (repeats ? FormCount : OneOrMore));
  if (form <= AnotherChoice) {
    Expression b = inner();
    if (form < Choice) return {a.text + " " + b.text, concatenate(a.sentences, b.sentences, longest)};
    a.sentences.merge(b.sentences);
    return {"(" + a.text + " | " + b.text + ")", a.sentences};
  }
  for (size_t known = 0; form != Optional && known != a.sentences.size();) {
    known = a.sentences.size();
    a.sentences.merge(concatenate(a.sentences, a.sentences, longest));
  }
  if (form == OneOrMore) return {"<" + a.text + ">", a.sentences};
  a.sentences.insert("");
  return {form == Optional ? "[" + a.text + "]" : "{" + a.text + "}", a.sentences};
}

// Each word as each of its pronunciations, followed by the word itself.
inline Sentences spellOut(const Sentences& sentences, const std::map<char, Sentences>& lexicon, size_t longest) {
  Sentences spelled;
  for (const std::string& sentence : sentences) {
    Sentences sofar{""};
    for (const char word : sentence) {
      sofar = concatenate(concatenate(sofar, lexicon.at(word), longest), {std::string(1, word)}, longest);
    }
    spelled.merge(sofar);
  }
  return spelled;
}

// The texts of all paths from an entry to an exit. Every cycle must add to the text.
inline Sentences sentencesOf(const grammarGraph& graph, size_t longest,
                             const std::function<std::string(const grammarNode&)>& textOfStep) {
  Sentences sentences;
  std::set<std::pair<uint32_t, std::string>> visited;
  const std::function<void(uint32_t, std::string)> visit = [&](uint32_t index, std::string text) {
    const grammarNode& node = graph.nodes[index];
    text += textOfStep(node);
    if (text.size() > longest || !visited.emplace(index, text).second) return;
    for (const uint32_t to : node.succ) {
      if (to == GRM_EXIT) {
        sentences.insert(text);
      } else if (!graph.nodes[to].pred.empty()) {
        visit(to, text);
      }
    }
  };
  for (uint32_t node = 0; node < graph.nodeCount(); ++node) {
    if (graph.nodes[node].isEntry()) visit(node, "");
  }
  return sentences;
}

// Whether each arc is stored once on either side, those to annotations apart.
inline bool arcsAreConsistent(const grammarGraph& graph) {
  std::multiset<std::pair<uint32_t, uint32_t>> bySource;
  std::set<std::pair<uint32_t, uint32_t>> byTarget;
  for (uint32_t node = 0; node < graph.nodeCount(); ++node) {
    for (const uint32_t to : graph.nodes[node].succ) {
      if (to == GRM_EXIT) continue;
      const grammarNode& target = graph.nodes.at(to);
      if (target.isState() || !target.succ.empty()) bySource.emplace(node, to);
    }
    for (const uint32_t from : graph.nodes[node].pred) {
      if (from != GRM_ENTRY && !byTarget.emplace(from, node).second) return false;
    }
  }
  return std::ranges::equal(bySource, byTarget);
}

// With makeNames a phone and its state have the same index, so this reads a network of either.
inline Sentences phonesOf(const grammarGraph& graph, const Names& names, size_t longest) {
  EXPECT_TRUE(arcsAreConsistent(graph));
  return sentencesOf(graph, longest, [&](const grammarNode& node) {
    std::string text(namesPhoneName(names, node.name));
    for (const uint32_t to : node.succ) {
      if (to != GRM_EXIT && graph.nodes[to].isLabel()) text += graph.textOf(graph.nodes[to]);
    }
    return text;
  });
}

}  // namespace vrn::test
