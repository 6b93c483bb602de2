/*
 * Checks the lookups between the words, phones, states and outputs of a built model: a word's
 * number and net index, the phone that a state belongs to, and the position of a key in an array.
 * The models are built as for spotting, but no frame is run.
 */
#include <gmock/gmock.h>

#include "search/spot/phone_map.h"
#include "search/spot/spotting.h"
#include "support/console_capture.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;

class SpotMaps : public testing::Test, public Spotting {};

TEST_F(SpotMaps, NumberTheWordsThatEndPhrasesAndTheirNets) {
  builder.addPhrase({{"hey", {"a"}}, {"same", {"b"}}});
  builder.addPhrase({{"twice", {"c"}}});
  builder.addPhrase({{"same", {"d"}}});
  builder.states[2].model.svOutput = builder.states[3].model.svOutput = 10;
  model = builder.build();
  // Lists the state of "twice" as final a second time; the word must still get a single number.
  resizeArray(model->finalStates, model->finalCount, 4).back() = builder.numbering()[2];
  const WordMap map(*model);

  // A word that ends no phrase leaves `id` at 99, although the call returns 0.
  for (const auto& [word, expected] : {std::pair("hey", 99u), {"b", 99u}, {"twice", 1u}, {"same", 3u}}) {
    uint32_t id = 99;
    EXPECT_EQ(mapWordStrToWordIDuser(map, word, id), 0);
    EXPECT_EQ(id, expected) << word;
  }
  std::vector<int16_t> nets(6);
  for (int id = -1; id < 5; ++id) EXPECT_EQ(mapWordToNnsvIdx(map, id, nets[id + 1]), 0);
  EXPECT_THAT(nets, ElementsAre(kNoSuchUserWord, kWordHasNoNnsv, kNoSuchUserWord, 1, 2, kNoSuchUserWord));

  model->wordCount = 0;
  uint32_t id = 0;
  test::ConsoleCapture captured;
  EXPECT_EQ(mapWordStrToWordIDuser({}, "same", id), -1);
  EXPECT_EQ(mapWordToNnsvIdx(WordMap(*model), 0, nets[0]), -1);
  EXPECT_EQ(captured.out,
            "Error in mapWordStrToWordIDuser : search is NULL\nError in mapWordToNnsvIdx : search has no word markup");
}

TEST_F(SpotMaps, FindThePhoneThatAllStatesOfAnInstanceShare) {
  // The phone "c" begins with the state of "b", by way of an extra state.
  builder.addPhrase({{std::string(40000, 'w'), {"a", "b", "c"}}});
  builder.states[1].phones.clear();
  model = builder.build();
  // The one extra state is numbered stateCount and stands for state 2, so "c" begins with the
  // state of "b".
  setArray(names->extraStateBase, names->extraStateCount, std::array{2});
  setArray(names->phones[3].beginStates, names->phones[3].nBegin, std::array{names->stateCount});

  EXPECT_THAT(namesPhonesWithState(*names, 2), ElementsAre(2, 3, 7));
  // State 1 has no phone label of its own and counts as part of "c", whose label is on the final
  // state 0.
  const PhoneInstance instance = searchfCPhoneOfState(*model, *names, 0);
  EXPECT_EQ(instance.phone, 3);
  EXPECT_THAT(instance.states, ElementsAre(0, 1));
  // Lies past 32767, so the place of a label does not fit a signed 16-bit number.
  EXPECT_EQ(searchfCStatePhoneLabel(*model, 0), 40003);
  EXPECT_EQ(searchfCPhoneOfState(*model, *names, 1).phone, kNoPhone);

  names->extraStateBase[0] = 0;
  test::ConsoleCapture captured;
  EXPECT_EQ(searchfCPhoneOfState(*model, *names, 0).code, PhoneCode::StateNotInPhone);
  EXPECT_EQ(captured.out, "ERROR: can't find model 3 in phoneme 2\n");
}

TEST(FindIndex, GivesTheFirstPlaceOfAKeyOrMinusOne) {
  const int32_t values[] = {7, -3, 7, 0};
  for (const auto& [key, index] : {std::pair{7, 0}, {-3, 1}, {0, 3}, {5, -1}})
    EXPECT_EQ(findIndexI32(values, key), index);
  EXPECT_EQ(findIndexI32({}, 7), -1);
}

}  // namespace
}  // namespace vrn::test
