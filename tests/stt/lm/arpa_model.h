// A plain back-off n-gram model read from ARPA text and scored in double precision: the oracle of the binary reader.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace vrn::test {

class ArpaModel {
 public:
  // Reads the text of an ARPA file.
  explicit ArpaModel(const std::string& text);

  int order() const { return order_; }

  struct Score {
    double log10Probability;
    int matched;  // Length of the n-gram that gave the probability.
  };
  // The score of `word` after `history` (oldest first); words that the model lacks are "<unk>".
  Score score(const std::vector<std::string>& history, const std::string& word) const;

 private:
  struct Entry {
    double probability;
    double backoff;
  };
  const Entry* find(const std::vector<std::string>& words, size_t begin, size_t end) const;

  int order_ = 0;
  std::unordered_map<std::string, Entry> entries_;  // Keyed by the words joined with blanks.
};

// The text of a file, unpacked when its name ends in ".xz".
std::string readArpa(const std::string& path);

}  // namespace vrn::test
