// IRSTLM's view of an ARPA model: the order its text loader needs, and its scores of sentences.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/lm_text.h"
#include "support/paths.h"

namespace vrn::test {

inline bool hasIrstlm() { return runCommand("command -v irstlm").exitCode == 0; }

// The same model with the lines of every section in the order of the positions of their words in the unigram section,
// first word first. IRSTLM's text loader needs that order: it aborts on a file whose n-grams of one history are not
// all together, and misses n-grams that are out of order within a history.
inline std::string sortedForIrstlm(const std::string& text) {
  std::istringstream in(text);
  std::map<std::string, size_t> position;
  std::string out;
  std::vector<std::pair<std::vector<size_t>, std::string>> section;
  std::string after;  // The lines of a section that are not n-grams, such as the empty one before the next header.
  size_t order = 0;
  const auto flush = [&] {
    std::sort(section.begin(), section.end());
    for (const auto& [key, line] : section) out += line + "\n";
    out += after;
    section.clear();
    after.clear();
  };
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> fields = tokens(line);
    if (line.rfind('\\', 0) == 0) {
      flush();
      order = line.find("-grams:") != std::string::npos ? std::stoul(line.substr(1)) : 0;
      out += line + "\n";
    } else if (order > 0 && fields.size() > order) {
      std::vector<size_t> key;
      for (size_t i = 1; i <= order; ++i) {
        if (order == 1) position.emplace(fields[i], position.size());
        key.push_back(position.count(fields[i]) ? position[fields[i]] : SIZE_MAX);
      }
      section.emplace_back(key, line);
    } else {
      (order > 0 ? after : out) += line + "\n";
    }
  }
  flush();
  return out;
}

// log10 p of each word after "<s>", "</s>" included, per sentence.
using SentenceScores = std::vector<std::vector<double>>;

// IRSTLM's scores: each full-order n-gram in full precision, the shorter ones at a sentence's start to two decimals.
struct IrstlmScores {
  SentenceScores values;
  std::vector<std::vector<bool>> precise;
};

inline std::string linesOf(const std::vector<std::string>& sentences, const std::string& before,
                           const std::string& after) {
  std::string text;
  for (const std::string& s : sentences) text += before + s + after + "\n";
  return text;
}

// The sentences are given without "<s>" and "</s>".
inline IrstlmScores irstlmScores(const std::string& arpa, const std::vector<std::string>& sentences,
                                 const TempDir& dir) {
  const std::string input = dir / "heldout.txt";
  writeFile(input, linesOf(sentences, "<s> ", " </s>"));
  const auto scored = runCommand("irstlm compile-lm " + arpa + " --score=yes < " + input);
  const auto evaluated = runCommand("irstlm compile-lm " + arpa + " --eval=" + input + " --debug=2");
  EXPECT_EQ(scored.exitCode, 0) << scored.err;
  EXPECT_EQ(evaluated.exitCode, 0) << evaluated.err;
  // One value per scored word, in the order of the text, from each output.
  std::vector<std::optional<double>> full;
  std::vector<double> rounded;
  std::istringstream scoreLines(scored.out);
  for (std::string line; std::getline(scoreLines, line);) {
    const size_t tab = line.find('\t');
    const size_t p = line.find("p= ");
    if (line.rfind("> ", 0) != 0 || tab == std::string::npos || p == std::string::npos) continue;
    if (tokens(line.substr(2, tab - 2)).back() == "<s>") continue;
    const std::string value = tokens(line.substr(p + 3))[0];
    full.push_back(value == "NULL" ? std::nullopt : std::optional(std::strtod(value.c_str(), nullptr) / std::log(10)));
  }
  std::istringstream evalLines(evaluated.out);
  for (std::string line; std::getline(evalLines, line);) {
    const size_t tab = line.find('\t');
    const size_t gram = line.find("-gram] ");
    if (tab == std::string::npos || gram == std::string::npos) continue;
    if (tokens(line.substr(0, tab)).back() == "<s>") continue;
    rounded.push_back(std::stod(line.substr(gram + 7)));
  }
  IrstlmScores result;
  size_t at = 0;
  for (const std::string& s : sentences) {
    result.values.emplace_back();
    result.precise.emplace_back();
    for (size_t i = 0; i <= tokens(s).size() && at < full.size() && at < rounded.size(); ++i, ++at) {
      result.values.back().push_back(full[at] ? *full[at] : rounded[at]);
      result.precise.back().push_back(full[at].has_value());
    }
  }
  EXPECT_EQ(at, full.size());
  EXPECT_EQ(at, rounded.size());
  return result;
}

}  // namespace vrn::test
