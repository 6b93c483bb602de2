#include "train_phone_net/ipa.h"

#include <algorithm>
#include <sstream>

#include "phones/process.h"

namespace vrn::examples {
namespace {

// Stress, length, palatalisation, nasality, syllabic marks and ties change no English phone.
constexpr std::string_view kIgnored[] = {"ˈ", "ˌ", "ː", "ˑ", "ʲ", "ʷ", "\u0303", "\u0329", "\u032f", "\u0361", "-"};

struct Sound {
  std::string_view ipa;
  std::string_view phones;  // Blank-separated flite names; none for a sound with no near phone.
};

// The longest spelling that matches comes first, so diphthongs and affricates are found whole.
// clang-format off
constexpr Sound kSounds[] = {
    {"aɪ", "ay"}, {"aʊ", "aw"}, {"eɪ", "ey"}, {"oʊ", "ow"}, {"əʊ", "ow"}, {"ɔɪ", "oy"}, {"eə", "eh"}, {"ɪə", "ih"},
    {"ʊə", "uh"}, {"tʃ", "ch"}, {"dʒ", "jh"}, {"tɕ", "ch"}, {"dʑ", "jh"}, {"ts", "t s"}, {"dz", "d z"}, {"ɚ", "er"},
    {"ɝ", "er"}, {"ɜ", "er"}, {"a", "aa"}, {"ɑ", "aa"}, {"ɒ", "aa"}, {"æ", "ae"}, {"ɐ", "ah"}, {"ʌ", "ah"},
    {"ə", "ax"}, {"ɵ", "ax"}, {"ø", "ax"}, {"œ", "ax"}, {"ɛ", "eh"}, {"e", "eh"}, {"i", "iy"}, {"ɪ", "ih"},
    {"ɨ", "ih"}, {"ɯ", "uw"}, {"y", "uw"}, {"ʏ", "uh"}, {"o", "ow"}, {"ɔ", "ao"}, {"u", "uw"}, {"ʊ", "uh"},
    {"p", "p"}, {"b", "b"}, {"t", "t"}, {"d", "d"}, {"k", "k"}, {"ɡ", "g"}, {"g", "g"}, {"c", "k"}, {"ɟ", "g"},
    {"q", "k"}, {"ʔ", ""}, {"m", "m"}, {"ɱ", "m"}, {"n", "n"}, {"ɲ", "n y"}, {"ŋ", "ng"}, {"ɴ", "ng"},
    {"f", "f"}, {"v", "v"}, {"β", "v"}, {"θ", "th"}, {"ð", "dh"}, {"s", "s"}, {"z", "z"}, {"ʃ", "sh"},
    {"ʒ", "zh"}, {"ɕ", "sh"}, {"ʑ", "zh"}, {"ʂ", "sh"}, {"ʐ", "zh"}, {"ç", "hh"}, {"x", "hh"}, {"χ", "hh"},
    {"ɣ", "g"}, {"ʁ", "r"}, {"h", "hh"}, {"ɦ", "hh"}, {"l", "l"}, {"ɫ", "l"}, {"ʎ", "l y"}, {"ɭ", "l"},
    {"ɹ", "r"}, {"r", "r"}, {"ɾ", "d"}, {"ɻ", "r"}, {"j", "y"}, {"ʝ", "y"}, {"w", "w"}, {"ɥ", "w"},
    {"ʍ", "w"},
};
// clang-format on

std::string withoutMarks(std::string token) {
  for (const std::string_view mark : kIgnored) {
    for (size_t at; (at = token.find(mark)) != token.npos;) token.erase(at, mark.size());
  }
  return token;
}

void addPhone(std::vector<Phone>& phones, Phone phone) {
  if (phones.empty() || phones.back() != phone) phones.push_back(phone);
}

// A token may hold several sounds, as an Italian double consonant does.
void addToken(std::vector<Phone>& phones, std::string_view token) {
  while (!token.empty()) {
    const Sound* best = nullptr;
    for (const Sound& sound : kSounds) {
      if (token.starts_with(sound.ipa) && (!best || sound.ipa.size() > best->ipa.size())) best = &sound;
    }
    if (!best) {
      // An unknown letter: skip its bytes, to the next that begins a character.
      size_t size = 1;
      while (size < token.size() && (static_cast<unsigned char>(token[size]) & 0xc0) == 0x80) ++size;
      token.remove_prefix(size);
      continue;
    }
    std::istringstream names{std::string(best->phones)};
    for (std::string name; names >> name;) addPhone(phones, phoneNamed(name));
    token.remove_prefix(best->ipa.size());
  }
}

}  // namespace

std::vector<Phone> phonesOfIpa(std::string_view ipa) {
  std::vector<Phone> phones;
  std::istringstream lines{std::string(ipa)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream tokens(withoutMarks(line));
    const size_t before = phones.size();
    for (std::string token; tokens >> token;) addToken(phones, token);
    if (phones.size() > before) phones.push_back(kPause);
  }
  if (!phones.empty()) phones.pop_back();
  return phones;
}

std::vector<Phone> phonemise(std::string_view voice, const std::string& text) {
  return phonesOfIpa(runProgram({"espeak-ng", "-q", "--ipa", "--sep= ", "-v", std::string(voice), text}));
}

}  // namespace vrn::examples
