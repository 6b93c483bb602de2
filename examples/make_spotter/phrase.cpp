/*
 * Turns the text of a phrase into a grammar expression of the ways to say it. The text is cut into
 * words, each word becomes a list of phones, and each phone is then widened by what stands before
 * and after it. All words get their phones first, because the end of one word is judged by the
 * start of the next.
 */
#include "make_spotter/phrase.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "phones/flite_phones.h"
#include "speech/names.h"

namespace vrn::examples {
namespace {

using Words = std::vector<std::string>;

Words split(const std::string& text) {
  std::istringstream stream(text);
  return {std::istream_iterator<std::string>(stream), {}};
}

std::string join(const Words& words, const std::string& between) {
  std::string text;
  for (const std::string& word : words) text.append(text.empty() ? "" : between).append(word);
  return text;
}

// Punctuation parts words, but not digits: "3.5" is not said "three five".
Words wordsOf(std::string text) {
  constexpr std::string_view kPunctuation = ",.!?;:-_";
  const auto isDigit = [](unsigned char c) { return std::isdigit(c) != 0; };
  for (size_t i = 0; (i = text.find_first_of(kPunctuation, i)) != text.npos; ++i) {
    // At the end of the text, text[i + 1] is the closing null, which is no digit. "3.5" keeps its
    // point here, and phonesOf then refuses it.
    if (i == 0 || !isDigit(text[i - 1]) || !isDigit(text[i + 1])) text[i] = ' ';
  }
  return split(text);
}

// None if the word cannot be said.
Words phonesOf(const std::string& word) {
  // An accepted word holds no '_', so compileSearches can write '_' for a phrase's blanks and turn
  // them back without loss.
  if (!std::ranges::all_of(word, [](unsigned char c) { return std::isalnum(c) || c == '\''; })) return {};
  return flitePhonesOf(word);
}

// An empty phone gives npos, so a missing neighbour is neither vowel nor consonant.
bool isVowel(std::string_view phone) { return phone.find_first_of("aeiou") == 0; }
bool isConsonant(std::string_view phone) { return !phone.empty() && !isVowel(phone); }

// A phone in its phrase. What is not there is empty.
struct Place {
  std::string_view before;  // In the same word.
  std::string_view phone;
  std::string_view after;  // In this word or the next.
  bool endsWord;
};

// What people make of a phone, as against what the dictionary says.
std::string variantsAt(const Place& place) {
  const auto [before, phone, after, endsWord] = place;
  std::string plain(phone);
  const bool isTipStop = phone == "t" || phone == "d";
  // The first rule that fits wins, so the narrow cases of "ax" come before the general one: "the"
  // before a consonant falls through to "(ax | ah)".
  if (phone == "ey" && before.empty() && endsWord) return "(ey | ax)";                                   // a
  if (phone == "ax" && endsWord && before == "t") return "(ax | uw)";                                    // to
  if (phone == "ax" && endsWord && before == "dh" && isVowel(after)) return "(ax | iy)";                 // the end
  if (phone == "ax") return endsWord ? "(ax | ah)" : "(ax | ah | ih)";                                   // roses
  if (phone == "er" && isConsonant(before) && isVowel(after) && !endsWord) return "(er | r)";            // camera
  if (isTipStop && before == "n" && !after.empty()) return "[" + plain + "]";                            // twenty
  if (isTipStop && isConsonant(before) && isConsonant(after) && after != "r") return "[" + plain + "]";  // next song
  if (isConsonant(phone) && endsWord && phone == after && !before.empty()) return "[" + plain + "]";     // bus stop
  return plain;
}

std::string pronunciationOf(const std::vector<Words>& phonesOfWords) {
  Words words;
  for (size_t w = 0; w < phonesOfWords.size(); ++w) {
    const Words& phones = phonesOfWords[w];
    // front() needs a phone in every word, which pronounce has made sure of.
    const std::string next = w + 1 < phonesOfWords.size() ? phonesOfWords[w + 1].front() : "";
    Words variants;
    for (size_t i = 0; i < phones.size(); ++i) {
      const bool endsWord = i + 1 == phones.size();
      const Place place{i > 0 ? phones[i - 1] : std::string_view(), phones[i], endsWord ? next : phones[i + 1],
                        endsWord};
      // The phrase's first phone stays plain because compileNetwork writes a point right before it
      // to form an alias's name, which a bracket there would break.
      variants.push_back(w == 0 && i == 0 ? phones[i] : variantsAt(place));
    }
    words.push_back(join(variants, " "));
  }
  return join(words, " [" + std::string(kSilencePhoneName) + "] ");
}

}  // namespace

Phrase pronounce(const std::string& text) {
  const Words words = wordsOf(text);
  if (words.empty()) throw std::runtime_error("The phrase \"" + text + "\" has no words.");

  std::vector<Words> phonesOfWords;
  std::string allPhones;
  size_t phoneCount = 0;
  for (const std::string& word : words) {
    const Words& phones = phonesOfWords.emplace_back(phonesOf(word));
    if (phones.empty()) throw std::runtime_error("Cannot pronounce \"" + word + "\". Spell it in English letters.");
    allPhones += join(phones, " ") + " ";
    // Phones that may be dropped count too: "next song" has 5 + 3 = 8, one fewer than the usual 9
    // in searches.cpp, which raises its threshold by 3.
    phoneCount += phones.size();
  }
  return {join(words, " "), pronunciationOf(phonesOfWords), allPhones, phoneCount};
}

}  // namespace vrn::examples
