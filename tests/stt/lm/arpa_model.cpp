/*
 * Parses ARPA text into a map from joined words to log10 probability and backoff, then scores a
 * word by looking n-grams up in that map, longest first. The constructor fills the map and the
 * order once, and scoring just reads them. Parsing and lookup must join words in the same way,
 * with single blanks, or no key would match.
 */
#include "stt/lm/arpa_model.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/paths.h"

namespace vrn::test {

ArpaModel::ArpaModel(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  int section = 0;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    if (line[0] == '\\') {
      // "\3-grams:" gives section 3. "\data\" has no leading number and gives 0, so the count
      // lines under it are skipped below.
      section = line == "\\end\\" ? 0 : std::atoi(line.c_str() + 1);
      order_ = std::max(order_, section);
      continue;
    }
    if (section == 0) continue;
    std::istringstream fields(line);
    std::string probability;
    fields >> probability;
    std::string key;
    for (int i = 0; i < section; ++i) {
      std::string word;
      fields >> word;
      key += (i == 0 ? "" : " ") + word;
    }
    std::string backoff;
    fields >> backoff;
    // The highest order has no backoff column, and an n-gram may omit it; 0 in log10 leaves the
    // score unchanged.
    entries_[key] = {std::stod(probability), backoff.empty() ? 0.0 : std::stod(backoff)};
  }
  // A text without "<unk>" gets the one that the binary format's writer adds by default.
  entries_.try_emplace("<unk>", Entry{-100, 0});
}

const ArpaModel::Entry* ArpaModel::find(const std::vector<std::string>& words, size_t begin, size_t end) const {
  std::string key;
  for (size_t i = begin; i < end; ++i) key += (i == begin ? "" : " ") + words[i];
  const auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : &found->second;
}

ArpaModel::Score ArpaModel::score(const std::vector<std::string>& history, const std::string& word) const {
  std::vector<std::string> words;
  // An n-gram of the full order has order - 1 words of context: with order 3, the history "a b c
  // d" is cut to "c d".
  const size_t keep = std::min(history.size(), static_cast<size_t>(order_ - 1));
  for (size_t i = history.size() - keep; i < history.size(); ++i) {
    words.push_back(find(std::vector{history[i]}, 0, 1) != nullptr ? history[i] : "<unk>");
  }
  words.push_back(find(std::vector{word}, 0, 1) != nullptr ? word : "<unk>");

  // The longest n-gram ending in the word gives the probability; each longer context adds its backoff.
  const size_t n = words.size();
  for (size_t begin = 0; begin < n; ++begin) {
    const Entry* entry = find(words, begin, n);
    if (entry == nullptr) continue;
    double total = entry->probability;
    // Each context longer than the matched one is charged. With words a b c and just the unigram c
    // known, begin is 2 and the backoffs of "a b" and "b" are added; a context that is not listed
    // adds nothing.
    for (size_t context = 0; context < begin; ++context) {
      const Entry* backoff = find(words, context, n - 1);
      if (backoff != nullptr) total += backoff->backoff;
    }
    return {total, static_cast<int>(n - begin)};
  }
  // The last pass looks up the word alone, which is either known or "<unk>", and the constructor
  // makes sure of "<unk>".
  ADD_FAILURE() << "no unigram for " << word;
  return {0, 0};
}

std::string readArpa(const std::string& path) {
  if (path.size() < 3 || path.compare(path.size() - 3, 3, ".xz") != 0) return readFile(path);
  const CommandResult unpacked = runCommand("xz -dc '" + path + "'");
  EXPECT_EQ(unpacked.exitCode, 0) << unpacked.err;
  return unpacked.out;
}

}  // namespace vrn::test
