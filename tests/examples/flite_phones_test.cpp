// The phones that the examples read from flite's library, against what the flite program prints for the same text.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "phones/flite_phones.h"
#include "phones/process.h"
#include "support/paths.h"

namespace vrn::test {
namespace {

using Texts = std::vector<std::string>;

Texts split(const std::string& text) {
  std::istringstream stream(text);
  return {std::istream_iterator<std::string>(stream), {}};
}

// The program, asked for one text alone, as the examples once asked it.
Texts printedPhones(const std::string& text) {
  Texts phones = split(examples::runProgram({"flite", "-voice", "slt", "-ps", "-t", text, "-o", "none"}));
  std::erase(phones, "pau");
  return phones;
}

// The unigrams of a model that a benchmark builds a recogniser from.
void addUnigrams(const std::string& path, Texts& words) {
  std::ifstream file(path);
  bool inUnigrams = false;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with('\\')) inUnigrams = line == "\\1-grams:";
    const Texts fields = split(line);
    if (inUnigrams && fields.size() >= 2 && !fields[1].starts_with('<')) words.push_back(fields[1]);
  }
}

Texts wordsToSay() {
  // Those of the tests, the examples and their READMEs.
  Texts words = split(
      "go turn forward backward left right ten meter meters one two three four five six seven eight nine ace jack "
      "queen king lady of clubs hearts diamonds spades hello computer around it now write what time is in london "
      "fresh fish good morning see you soon x next song bus stop camera twenty roses to the end a an");
  addUnigrams(sourcePath("tests/stt/data/kenlm/arpa/small-o2.arpa"), words);
  // What flite reads out or spells rather than looks up: numbers, abbreviations, capitals, marks and letters beyond
  // English.
  const Texts unusual = split(
      "42 3.5 1990s 2nd 10th 100 1,000 007 12:30 1/2 -5 50% $5 #1 & A Z AB USA NASA IBM mp3 R2D2 x86 Mr Mrs Dr St Jr "
      "a.m. U.S. U.S.A etc e.g. Tex I'm can't y'all rock'n'roll 'tis o' ' iPhone eBay McDonald MacArthur OK Ok "
      "hello, hello. hello! (hello) \"hello\" hello- a-b a_b café naïve über Zoë ÉCOLE ñ");
  words.insert(words.end(), unusual.begin(), unusual.end());
  // And a sample of a dictionary, with its capitals, possessives and letters beyond English.
  std::ifstream dictionary("/usr/share/dict/american-english");
  size_t line = 0;
  for (std::string word; std::getline(dictionary, word); ++line) {
    if (line % 80 == 0) words.push_back(word);
  }
  return words;
}

TEST(FlitePhones, AreWhatTheFliteProgramPrintsForEachWordAlone) {
  const Texts words = wordsToSay();
  ASSERT_GT(words.size(), 2000U) << "is wamerican installed?";
  // The program synthesises all that it says, so it is asked by several threads at once.
  const size_t workers = std::max(1U, std::thread::hardware_concurrency());
  std::vector<std::future<std::vector<Texts>>> printed;
  for (size_t first = 0; first < workers; ++first) {
    printed.push_back(std::async(std::launch::async, [&, first] {
      std::vector<Texts> phones;
      for (size_t i = first; i < words.size(); i += workers) phones.push_back(printedPhones(words[i]));
      return phones;
    }));
  }
  size_t differ = 0;
  for (size_t first = 0; first < workers; ++first) {
    const std::vector<Texts> phones = printed[first].get();
    for (size_t i = first, k = 0; i < words.size(); i += workers, ++k) {
      const Texts read = examples::flitePhonesOf(words[i]);
      if (read == phones[k]) continue;
      if (++differ <= 20) {
        EXPECT_EQ(read, phones[k]) << words[i];
      }
    }
  }
  EXPECT_EQ(differ, 0U) << "of " << words.size();
}

}  // namespace
}  // namespace vrn::test
