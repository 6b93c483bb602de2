/*
 * Sorts a system dictionary into three overlapping lists once, at construction, and then strings
 * random draws from them into sentences. Drawn words are views into those lists or into the fixed
 * table, so they are copied into the text and not owned. The lists do not change afterwards: what
 * varies comes from the caller's generator.
 */
#include "train_phone_net/sentences.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace vrn::examples {
namespace {

constexpr const char* kWordList = "/usr/share/dict/american-english";
constexpr size_t kShortWordLetters = 5;
constexpr size_t kMostWords = 10;

// A dictionary has each of these once, yet they make up much of what people say.
constexpr std::string_view kFunctionWords[] = {
    "the",   "of",    "and",  "to",   "a",     "in",   "that", "is",     "was",   "he",    "for",   "it",
    "with",  "as",    "his",  "on",   "be",    "at",   "by",   "i",      "this",  "had",   "not",   "are",
    "but",   "from",  "or",   "have", "an",    "they", "you",  "were",   "her",   "all",   "she",   "there",
    "would", "their", "we",   "him",  "been",  "has",  "when", "who",    "will",  "more",  "no",    "if",
    "out",   "so",    "what", "up",   "about", "than", "them", "can",    "could", "my",    "other", "then",
    "do",    "now",   "our",  "over", "me",    "your", "how",  "should", "those", "where", "why",   "which"};

// Spellings of the phones that random words would leave with too few examples.
constexpr std::string_view kRareSounds[] = {"oy", "oi",   "ook",  "ood", "ow", "ou",
                                            "th", "sure", "sion", "ch",  "j",  "aw"};

// Goes by spelling and not by sound, anywhere in the word: "snow" counts for its "ow" just as
// "cow" does.
bool hasRareSound(std::string_view word) {
  return std::ranges::any_of(kRareSounds, [&](std::string_view letters) { return word.find(letters) != word.npos; });
}

}  // namespace

SentenceMaker::SentenceMaker() {
  std::ifstream file(kWordList);
  for (std::string word; file >> word;) {
    // Drops names, possessives such as "cat's" and accented words, so that only a to z reach the
    // text.
    if (!std::ranges::all_of(word, [](char c) { return c >= 'a' && c <= 'z'; })) continue;
    // Plurals and their kin are a third of the list.
    if (!words_.empty() && word == words_.back() + "s") continue;
    // One word may enter all three lists: "boy" has three letters and holds "oy".
    words_.push_back(word);
    if (word.size() <= kShortWordLetters) shortWords_.push_back(word);
    if (hasRareSound(word)) rareSoundWords_.push_back(word);
  }
  // A file that does not open yields no words and ends up here too. Past this check, drawWord has
  // no empty list to pick from.
  if (shortWords_.empty() || rareSoundWords_.empty()) {
    throw std::runtime_error(std::string("Cannot read the word list ") + kWordList + ".");
  }
}

std::string SentenceMaker::make(Random& random) const {
  constexpr float kCommaChance = 0.12F, kQuestionChance = 0.15F;
  std::string text(drawWord(random));
  for (size_t more = random.below(kMostWords); more > 0; --more) {
    // The separator goes before each further word, so a sentence neither starts nor ends with one.
    text.append(random.chance(kCommaChance) ? ", " : " ").append(drawWord(random));
  }
  return text + (random.chance(kQuestionChance) ? "?" : ".");
}

std::string_view SentenceMaker::drawWord(Random& random) const {
  constexpr float kFunctionWordChance = 0.25F;
  if (random.chance(kFunctionWordChance)) return random.pick(kFunctionWords);
  // Listing a list twice doubles its weight. With even picks, all words and short words each get
  // 0.75 * 2/5 = 0.30 of the draws, and rare sounds 0.15.
  const std::vector<std::string>* lists[] = {&words_, &words_, &shortWords_, &shortWords_, &rareSoundWords_};
  return random.pick(*random.pick(lists));
}

}  // namespace vrn::examples
