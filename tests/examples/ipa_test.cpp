// How the trainer reads espeak-ng's phones of other languages as English ones.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "train_phone_net/ipa.h"

namespace vrn::examples {
namespace {

std::vector<Phone> phonesNamed(const std::string& names) {
  std::vector<Phone> phones;
  std::istringstream words(names);
  for (std::string name; words >> name;) phones.push_back(phoneNamed(name));
  return phones;
}

TEST(Ipa, MapsEachSoundToTheNearestEnglishPhone) {
  struct Case {
    const char* ipa;
    const char* phones;
  };
  const Case cases[] = {
      // Stress is dropped, and a diphthong or an affricate is one phone.
      {"ˌaʊ t e n t i k ˈa ð o", "aw t eh n t iy k aa dh ow"},
      // A clause ends in a pause, and so does none at the end.
      {"p o ɾ  f a β ˈo ɾ\ni ŋ ɡ ɾ ˈe s e\n", "p ow d f aa v ow d pau iy ng g d eh s eh"},
      // A double consonant counts once, as does a long one.
      {"m e ss ˈa dʒː ɪ", "m eh s aa jh ih"},
      // Nasal and palatalised sounds keep their English kin, and some sounds are two phones.
      {"ɑ̃ l ˈi ɲ  pʲ i ts a", "aa l iy n y p iy t s aa"},
      // A sound with no near phone is left out.
      {"ʔ a ǀ b", "aa b"},
      {"\n\n", ""},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(phonesOfIpa(test.ipa), phonesNamed(test.phones)) << test.ipa;
  }
}

}  // namespace
}  // namespace vrn::examples
