/*
 * Checks the sets of phone and state names that search models refer to: their checksum, conversion
 * between layouts, lookup of states, and the building and merging of sets. Most tests start from
 * makeNames, which puts ".pau" before the given names and special ones such as ".garbage" after
 * them, then reshape single phones with the helpers below. A phone holds its states either as
 * begin, middle and end parts or as one context table, and many cases turn on that difference.
 * Results are compared as lists of names, so the order of phones and states is checked too.
 */
#include "speech/names.h"

#include <gmock/gmock.h>

#include "support/console_capture.h"
#include "support/search_models.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;

// Temporary phonemes are numbered on from the regular phones, so one index runs through both.
std::vector<std::string_view> phoneNames(const Names& names) {
  std::vector<std::string_view> all;
  for (int phone = 0; phone < names.phoneCount + names.tempCount; ++phone) all.push_back(namesPhoneName(names, phone));
  return all;
}

std::vector<std::string_view> stateNames(const Names& names) {
  std::vector<std::string_view> all;
  for (int state = 0; state < names.stateNameCount; ++state) all.push_back(namesStateName(names, state));
  return all;
}

// The name goes into the phone pool first, because its offset there replaces the one in `temp`.
void addTemp(Names& names, std::string_view name, TempPhoneme temp) {
  temp.nameOffset = appendToPool(names.phonePool, names.phonePoolSize, name);
  resizeArray(names.temps, names.tempCount, names.tempCount + 1).back() = temp;
}

// kNoState as `middle` gives a phone without a middle state.
void setParts(Triphone& phone, const std::vector<int>& begin, uint16_t middle, const std::vector<int>& end) {
  setArray(phone.beginStates, phone.nBegin, begin);
  phone.midState = middle;
  setArray(phone.endStates, phone.nEnd, end);
}

// Clears the middle state as well, since a phone with both a table and a middle state is rejected
// by identifyState. Begin and end states are left as they are.
void setTable(Triphone& phone, uint16_t states, const std::vector<int>& table) {
  phone.midState = kNoState;
  phone.ctxStateCount = states;
  setArray(phone.ctxStates, phone.ctxCount, table);
}

// A plain reference for namesCrc: it takes 16 bits per value, highest first, starting from 0.
// Leading zeros leave the checksum at 0, and a lone 1 gives the polynomial itself, as the test's
// second check expects.
uint32_t bitSerialCrc(const std::vector<uint16_t>& values) {
  uint32_t crc = 0;
  for (const uint16_t value : values) {
    for (int bit = 15; bit >= 0; --bit) crc = (crc << 1) ^ (((value >> bit) ^ (crc >> 31)) & 1 ? 0xDEADBEEF : 0);
  }
  return crc;
}

TEST(NamesCrc, CoversCountsStateNamesPhonesAndTemporaryPhonemes) {
  const RecordPtr<Names> names = newRecord<Names>();
  EXPECT_EQ(namesCrc(*names), 0u);
  allocateArray(names->stateNameOffset, names->stateNameCount, 1);
  EXPECT_EQ(namesCrc(*names), 0xDEADBEEF);

  appendToPool(names->statePool, names->statePoolSize, "a\xE9");
  Triphone& phone = allocateArray(names->phones, names->phoneCount, 1)[0] = {.reserved = 9, .minDur = 20, .maxDur = 30};
  setParts(phone, {1, 2}, 3, {4});
  setArray(phone.ctxStates, phone.ctxCount, std::array{5});
  namesSetPhoneName(*names, 0, "not fed");
  addTemp(*names, "idle", {.basePhone = 6, .maxDur = 7});
  addTemp(*names, "used", {.minDur = 8, .maxDur = 9});
  // The order is the three counts, the state pool, then middle state, durations, begin, end and
  // table states of the phone, then the temporary phonemes. Pool bytes are sign-extended, so 0xE9
  // is fed as 0xFFE9. Neither `reserved` nor the phone's name takes part.
  EXPECT_EQ(namesCrc(*names), bitSerialCrc({1, 2, 1, 'a', 0xFFE9, 0, 3, 20, 30, 1, 2, 4, 5, 6, 0, 7, 0, 8, 9}));
  // "idle" is left out, and the count of temporary phonemes drops from 2 to 1 with it.
  EXPECT_EQ(namesCrcUsed(*names), bitSerialCrc({1, 1, 1, 'a', 0xFFE9, 0, 3, 20, 30, 1, 2, 4, 5, 0, 8, 9}));
}

TEST(Names, SurviveTheOlderLayoutsUnlessTheyHaveTables) {
  const RecordPtr<Names> names = makeNames({"a", "b"});
  setParts(names->phones[1], {1, 2}, 0, {2});
  addTemp(*names, "t", {.basePhone = 1, .minDur = 5, .maxDur = 6});
  setArray(names->extraStateBase, names->extraStateCount, std::array{2});

  // The converted record is a temporary that dies with this statement, so the clone must own what
  // it holds.
  const RecordPtr<Names2> older = names2Clone(namesConvert3to2(names.get()).get());
  const RecordPtr<Names> back = namesConvert2to3(older.get());
  EXPECT_EQ(namesCrc(*back), namesCrc(*names));
  EXPECT_EQ(phoneNames(*back), phoneNames(*names));
  // Extra states are numbered after the 3 regular ones, so state 3 is the first extra one and
  // stands for state 2.
  EXPECT_EQ(namesBaseOfExtraState(*back, 3), 2);
  EXPECT_EQ(back->extraOutputCount, 3);

  // This layout is given nothing but its names, so all 6 count as states, the special ones
  // included.
  const Names1 oldest{.stateNameCount = names->stateNameCount, .stateNameOffset = names->stateNameOffset};
  EXPECT_EQ(namesConvert1to3(&oldest)->stateCount, 6);

  // The older layouts can't hold a context table, so the conversion gives null and a message
  // instead of dropping it.
  setTable(names->phones[2], 1, {0});
  test::ConsoleCapture captured;
  EXPECT_FALSE(namesConvert3to2(names.get()));
  EXPECT_THAT(captured.out, testing::HasSubstr("not yet implemented."));
}

TEST(Names, FactorOnlyTheTablesThatLookAtOneNeighbourAtATime) {
  const RecordPtr<Names> names = newRecord<Names>();
  allocateArray(names->phones, names->phoneCount, 2);
  // A table runs by state, then by the two neighbours: 3 * 2 * 2 = 12 entries. In the first, {1,
  // 1, 2, 2} depends on one neighbour, {3, 3, 3, 3} on none and {4, 5, 4, 5} on the other, so it
  // splits into parts. In the second, {4, 5, 5, 5} needs both neighbours at once, and the table
  // stays.
  setTable(names->phones[0], 3, {1, 1, 2, 2, 3, 3, 3, 3, 4, 5, 4, 5});
  setTable(names->phones[1], 3, {1, 1, 2, 2, 3, 3, 3, 3, 4, 5, 5, 5});
  EXPECT_EQ(namesFactorTriphones(*names), 1);
  EXPECT_THAT(beginStatesOf(names->phones[0]), ElementsAre(1, 2));
  EXPECT_EQ(names->phones[0].midState, 3);
  EXPECT_THAT(endStatesOf(names->phones[0]), ElementsAre(4, 5));
  EXPECT_EQ(names->phones[0].ctxStates, nullptr);
  EXPECT_EQ(names->phones[1].ctxCount, 12u);
}

TEST(Names, IdentifyAStateByItsPhoneAndPosition) {
  const RecordPtr<Names> names = makeNames({"a", "b", "c", "d", "e", "f", "g"});
  resizeArray(names->phones, names->phoneCount, 3);
  setParts(names->phones[0], {kNoState, 1, 1, 60000}, 2, {3, 7});
  setParts(names->phones[1], {2}, kNoState, {7});
  setTable(names->phones[2], 2, {4, 4, 5, 5});

  const auto identify = [&](const char* name) {
    const StateIdentity found = identifyState(names.get(), name);
    if (found.code != IdentifyCode::Ok) return std::to_string(static_cast<int>(found.code));
    if (!found.found) return std::string("none");
    return std::string(found.phoneName) + " " + std::to_string(found.position) + "/" + std::to_string(found.stateCount);
  };
  // A position counts begin, middle and end, or the rows of a table, so "e" is row 1 of 2. "b" is
  // the middle of ".pau" and also a begin state of phone "a", and ".pau" is reported; "g" is an
  // end state of both and gives a code instead.
  const std::pair<const char*, const char*> cases[] = {{"a", ".pau 0/3"}, {"b", ".pau 1/3"}, {"c", ".pau 2/3"},
                                                       {"e", "b 1/2"},    {"f", "none"},     {"", "none"},
                                                       {"g", "252"},      {nullptr, "255"}};
  for (const auto& [name, expected] : cases) EXPECT_EQ(identify(name), expected);

  // No phone uses "f", so the lookup reaches the phone that now has both a table and a middle
  // state.
  names->phones[2].midState = 0;
  EXPECT_EQ(identify("f"), "254");
  // Phone 2 is still in conflict, but the phone before it, now without any state, decides the
  // code.
  setParts(names->phones[1], {}, kNoState, {});
  EXPECT_EQ(identify("f"), "253");
}

TEST(Names, MarkAnOutputWithThoseItStandsFor) {
  // Regular 0 to 2, extra 3, special 4 to 6, and context-free 7.
  const RecordPtr<Names> names = makeNames({"a", "b"});
  resizeArray(names->phones, names->phoneCount, 4);
  setArray(names->extraStateBase, names->extraStateCount, std::array{2});
  setParts(names->phones[1], {0, 3, kNoState, 900, 7}, kNoState, {1});

  const auto marked = [&](uint16_t output, std::vector<uint8_t> marks = std::vector<uint8_t>(8)) {
    namesMarkOutput(output, *names, marks);
    return marks;
  };
  EXPECT_THAT(marked(3), ElementsAre(0, 0, 1, 1, 0, 0, 0, 0));
  EXPECT_THAT(marked(5), ElementsAre(0, 0, 0, 0, 0, 1, 0, 0));
  // Output 7 marks the begin states listed beside it in phone 1: 0, and 3 with its base 2. The end
  // state 1 isn't marked, and kNoState and 900 are passed over.
  EXPECT_THAT(marked(7), ElementsAre(1, 0, 1, 1, 0, 0, 0, 1));
  // Outputs beyond the end of a shorter mark list are skipped.
  EXPECT_THAT(marked(7, {0, 0, 0}), ElementsAre(1, 0, 1));
  // An output that is already marked is left alone, so its base 2 isn't marked either.
  EXPECT_THAT(marked(3, {0, 0, 0, 1}), ElementsAre(0, 0, 0, 1));
}

TEST(Names, AreMadeFromPronunciations) {
  using Texts = std::vector<std::string_view>;
  RecordPtr<Names> names = namesFromPronunciations({}, Texts{"k ae t", " (k|g)\tae(10,20) [t] s["});
  // Phones come in order of first use, after the silence. A bar or a closing bracket ends a name,
  // but an opening bracket inside a name stays, as in "ae(10,20". The final "." is a phone without
  // a state.
  EXPECT_THAT(phoneNames(*names), ElementsAre(".pau", "k", "ae", "t", "g", "ae(10,20", "s[", "."));
  EXPECT_THAT(stateNames(*names), ElementsAre(".pau", "k", "ae", "t", "g", "ae(10,20", "s["));
  EXPECT_EQ(names->phones[3].midState, 3);

  // Phones that are given keep their order, so the silence is found by name at 2.
  names = namesFromPronunciations(Texts{".", "k", ".pau"}, Texts{"k ."});
  EXPECT_THAT(phoneNames(*names), ElementsAre(".", "k", ".pau"));
  EXPECT_EQ(names->silencePhone, 2);
}

TEST(CombinedNames, MergePhonesAndRenameTheSecondStates) {
  const RecordPtr<Names> first = makeNames({"a", "b"});
  const RecordPtr<Names> second = makeNames({"c:NEW3", "a"});
  second->phones[2].minDur = 30;
  second->phones[2].maxDur = 300;
  addTemp(*first, "one", {.basePhone = 2, .maxDur = 5});
  addTemp(*first, "unresolved", {});
  addTemp(*second, "b", {.maxDur = 5});
  addTemp(*second, "two", {.basePhone = 2, .maxDur = 5});

  const RecordPtr<Names> both = combinedNames(first.get(), second.get());
  EXPECT_THAT(phoneNames(*both), ElementsAre(".pau", "a", "b", "c:NEW3", ".garbage", ".any", ".nota", "one", "two"));
  // The number behind ":NEW" is the state's place in the combined set, and it replaces an older
  // suffix: "c:NEW3" becomes "c:NEW4".
  EXPECT_THAT(stateNames(*both),
              ElementsAre(".pau", "a", "b", ".pau:NEW3", "c:NEW4", "a:NEW5", ".garbage", ".any", ".nota"));
  EXPECT_EQ(both->stateCount, 6);
  // Room for ":NEW3", 5 characters, is counted 6 times, which is more than the renamed states use.
  EXPECT_EQ(both->statePoolSize, first->statePoolSize + second->statePoolSize + 6 * 5);
  // Phone "a" is in both sets and gets the wider range: the first set's minimum of 20 and the
  // second's maximum of 300.
  EXPECT_EQ(std::pair(both->phones[1].minDur, both->phones[1].maxDur), (std::pair<uint16_t, uint16_t>(20, 300)));
  // "two" pointed to phone 2 of the second set, "a", which is phone 1 here.
  EXPECT_EQ(both->temps[1].basePhone, 1);
  EXPECT_EQ(namesCrc(*combinedNames(nullptr, second.get())), namesCrc(*second));

  // Under its new name this phone isn't carried over, so "one" has nothing to point to.
  namesSetPhoneName(*first, 5, "lost");
  first->temps[0].basePhone = 5;
  test::ConsoleCapture captured;
  EXPECT_FALSE(combinedNames(first.get(), second.get()));
  EXPECT_EQ(captured.out, "Error: can't find mapped phone 'one' in combinedNames\n");
}

TEST(CombinedNames, HavePoolsBeyondSixteenBitsButRefuseDamage) {
  const std::string longName(70000, 'x');
  const RecordPtr<Names> sound = makeNames({longName});
  // The last name starts behind more than 70000 characters, past what a sixteen-bit offset can
  // reach.
  EXPECT_EQ(namesStateName(*combinedNames(sound.get(), sound.get()), 3), longName + ":NEW3");

  // In order: a name offset one past the pool, a pool without its final zero, more states than
  // names, a base phone one past the last, no names left for the special states, and 65533 states,
  // which with the other set's 2 and the 3 special ones pass 65536.
  void (*const damages[])(Names&) = {
      [](Names& names) { names.phones[1].nameOffset = names.phonePoolSize; },
      [](Names& names) { names.statePool[names.statePoolSize - 1] = 'x'; },
      [](Names& names) { names.stateCount = 6; },
      [](Names& names) { addTemp(names, "t", {.basePhone = 5, .maxDur = 1}); },
      [](Names& names) { resizeArray(names.stateNameOffset, names.stateNameCount, 2); },
      [](Names& names) { resizeArray(names.stateNameOffset, names.stateNameCount, names.stateCount = 65533); },
  };
  for (const auto damage : damages) {
    // Each damage gets a fresh clone, so faults don't add up and hide one another.
    const RecordPtr<Names> damaged = namesClone(sound.get());
    damage(*damaged);
    EXPECT_FALSE(combinedNames(sound.get(), damaged.get()));
  }
}

}  // namespace
}  // namespace vrn::test
