/*
 * Tests settings from their names to the elements that receive them: name resolution, type checks,
 * reference counts, computed values, subscriptions and maps. The tests run on the tree of the
 * TreeTest fixture with puppets, whose list of writes shows which values arrived and under which
 * key. A failure stays on the tree as a code and a text, and takeError() fetches the text and
 * clears it, so a test that expects several failures calls it between them.
 */
#include "core/container/keyed_values.h"
#include "dataflow/settings/store.h"
#include "puppet.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::EndsWith;

class Settings : public TreeTest {
 protected:
  // Fails the test if the read fails; the -1 that is then returned is a value that no test here
  // expects.
  double real(SettingName name) {
    double value = -1;
    EXPECT_OK(dataFlowGetDouble(*root_, name, value));
    return value;
  }
};

TEST(SettingKeys, KeepTheirOrderAndAreFoundByName) {
  // Size and positions are fixed here because keys are used as indices into this table; a key put
  // in the middle would shift those behind it.
  EXPECT_EQ(std::size(kSettingKeys), 602u);
  for (const auto& [index, name] : {std::pair{15, "config"},
                                    {178, "is-object"},
                                    {297, "element-size"},
                                    {426, "weight"},
                                    {476, "transpose:0"},
                                    {601, "frame-samples"}}) {
    EXPECT_STREQ(kSettingKeys[index].name, name);
  }
  // Also shows that names are unique: of two equal ones, the second would be found under the index
  // of the first, or the other way round.
  for (const DataFlowSettingKey& key : kSettingKeys) EXPECT_EQ(findKey(key.name), key.index);
  EXPECT_EQ(findKey("config:22"), std::nullopt);
}

TEST_F(Settings, NamesResolveRelativeToTheElement) {
  // Names below are resolved from a.b. A leading dot goes up one level, so ".x" is a.x and "..x"
  // is x at the root; a third dot would leave the tree. In ".c..d.x" the walk goes up to a, into
  // c, back to a and into d. A single dot at the end is dropped.
  Element& b = add(addBin(*root_, "a"), "b");
  // With "a.b." in front this makes 4 + 123 = 127 characters, the longest key that fits.
  const std::string longest(123, 'x');
  const std::tuple<std::string, DataFlowRC, std::string> cases[] = {{"x", Ok, "a.b.x"},
                                                                    {"x.", Ok, "a.b.x"},
                                                                    {".x", Ok, "a.x"},
                                                                    {"..x", Ok, "x"},
                                                                    {".c..d.x", Ok, "a.d.x"},
                                                                    {"...x", SettingNotFound, ""},
                                                                    {longest, Ok, "a.b." + longest},
                                                                    {longest + "x", InvalidArgument, ""}};
  for (const auto& [name, rc, expected] : cases) {
    StoreKey key;
    ASSERT_EQ(dataFlowResolveSettingName(b, name, key), rc) << name;
    // The key is compared only where a name could be resolved.
    EXPECT_TRUE(failed(rc) || key.view() == expected) << name << " gave " << key.c_str();
  }
}

TEST_F(Settings, AnUnknownNameIsAnsweredWithSuggestions) {
  // The steps build on each other, as the settings added stay. "axt" ends in t but has no dot
  // before it, so it is no suggestion. Once a.t exists, the deeper a.b.t is no longer offered,
  // while c.t and bb.t, which are as near as a.t, join the list.
  const std::pair<const char*, const char*> steps[] = {{"axt", "Setting \"t\" not found."},
                                                       {"a.b.t", "did you mean \"a.b.t\"?"},
                                                       {"a.t", "did you mean \"a.t\"?"},
                                                       {"c.t", "did you mean \"a.t\" or \"c.t\"?"},
                                                       {"bb.t", "did you mean \"a.t\", \"c.t\", or \"bb.t\"?"}};
  for (const auto& [added, message] : steps) {
    ASSERT_OK(dataFlowEnsureSetting(*root_, added, "config-int32"));
    EXPECT_EQ(dataFlowSetInt(*root_, "t", 1), SettingNotFound);
    EXPECT_THAT(takeError(), EndsWith(message));
  }
}

TEST_F(Settings, MisuseIsExplained) {
  add(*root_, "a");
  // Compares the returned code, the code kept by the root and the text. The text begins with the
  // path of whoever noticed the mistake, the root or the element.
  const auto expect = [&](DataFlowRC rc, DataFlowRC expected, const char* message) {
    EXPECT_EQ(rc, expected) << message;
    EXPECT_EQ(dataFlowGetRC(*root_), expected);
    EXPECT_EQ(takeError(), message);
  };
  double number = 0;
  int32_t integer = 0;
  expect(dataFlowGetDouble(*root_, "a.threshold", number), NoValue, "task: Setting \"a.threshold\" has no value.");
  expect(dataFlowGetDouble(*root_, "a.snr", number), NoValue, "task.a: Setting has no configured value.");
  expect(dataFlowSetDouble(*root_, "a.snr", 1), SettingReadOnly, "task: Setting \"a.snr\" is read-only.");
  // Nothing is converted between types: a double is not read as an integer, nor is the text "1"
  // taken for a number.
  expect(dataFlowGetInt(*root_, "a.threshold", integer), WrongSettingType,
         "task: Setting \"a.threshold\" requires a double, not an integer.");
  expect(dataFlowSetString(*root_, "threaded", "1"), WrongSettingType,
         "task: Setting \"threaded\" requires an integer, not an Object.");
  expect(dataFlowSetObject(*root_, "a.label", makeKeyed("k", std::array{1.f})), WrongSettingType,
         "task.a: Object \"keyed/float\" is not valid for setting \"label\"");
  expect(dataFlowSetInt(*root_, static_cast<const char*>(nullptr), 1), InvalidArgument, "task: Invalid argument.");
}

TEST_F(Settings, AReadThatMayMissLeavesNoErrorBehind) {
  Element& a = add(*root_, "a");
  EXPECT_EQ(tryGetDouble(*root_, "a.snr"), std::nullopt);  // The element has no answer yet.
  EXPECT_EQ(tryGetInt(*root_, "threaded"), std::nullopt);  // Never given a value.
  ASSERT_OK(dataFlowSetDouble(*root_, "a.threshold", 2.5));
  EXPECT_EQ(tryGetInt(*root_, "a.threshold"), std::nullopt);  // Of another type.
  EXPECT_EQ(tryGetString(*root_, "a.missing"), std::nullopt);
  // Neither the root, through which the reads went, nor the element that was asked may keep a code
  // from the misses.
  for (const Element* element : {root_.get(), &a}) EXPECT_EQ(dataFlowGetRC(*element), Ok);
  EXPECT_EQ(takeError(), "");

  // The puppet derives snr from its threshold, so the write above has given it an answer.
  EXPECT_EQ(tryGetDouble(*root_, "a.snr"), 2.5);
  EXPECT_EQ(tryGetDouble(a, "threshold"), 2.5);
  ASSERT_OK(dataFlowSetString(*root_, "a.label", "word"));
  EXPECT_EQ(tryGetString(*root_, "a.label"), "word");
}

TEST_F(Settings, ARefusedWriteLeavesTheOldValueAndAllCounts) {
  Element& a = add(*root_, "a");
  const RcPtr<CntrObj> good = makeKeyed("k", std::array<int16_t, 1>{1});
  const RcPtr<CntrObj> bad = makeKeyedString("k", "text");
  ASSERT_OK(dataFlowSetObject(a, Key::Config, good));
  ASSERT_OK(dataFlowSetDouble(a, Key::Threshold, 2));

  EXPECT_EQ(dataFlowSetObject(*root_, "a.config", bad), WrongSettingType);
  takeError();
  EXPECT_EQ(dataFlowSetDouble(*root_, "a.threshold", -1), OutOfRange);
  EXPECT_EQ(takeError(), "task.a: threshold is negative.");
  EXPECT_EQ(real("a.threshold"), 2);
  // One reference is held by the test and one by the store. The refused object is back to the
  // test's own.
  EXPECT_EQ(rcRefCount(good.get()), 2);
  EXPECT_EQ(rcRefCount(bad.get()), 1);

  ASSERT_OK(dataFlowSetObject(a, Key::Config, nullptr));
  EXPECT_EQ(rcRefCount(good.get()), 1);
  // The two refused writes are missing from the list, while clearing with null counts as a write
  // like the first one.
  EXPECT_THAT(puppet(a).writes, ElementsAre("config", "threshold", "config"));
  EXPECT_FALSE(dataFlowCheckConfig(a, Key::Config));
}

TEST_F(Settings, AStoredObjectStaysEvenWhenTheElementRefusesIt) {
  Element& a = add(*root_, "a");
  const RcPtr<CntrObj> good = makeKeyed("k", std::array<int16_t, 1>{1});
  const RcPtr<CntrObj> bad = makeKeyedString("k", "text");
  // In contrast to dataFlowSetObject, this keeps the object in the store although the element
  // refuses it, so the code reports a failure and the count still rises to 2.
  EXPECT_EQ(dataFlowStoreObject(a, Key::Config, bad), WrongSettingType);
  takeError();
  EXPECT_EQ(rcRefCount(bad.get()), 2);
  EXPECT_TRUE(dataFlowCheckConfig(a, Key::Config));

  ASSERT_OK(dataFlowStoreObject(a, Key::Config, good));
  EXPECT_EQ(rcRefCount(bad.get()), 1);
  EXPECT_EQ(rcRefCount(good.get()), 2);
  EXPECT_THAT(puppet(a).writes, ElementsAre("config"));
  // A key that takes a double cannot store an object at all, so here the count of good stays as it
  // was.
  EXPECT_EQ(dataFlowStoreObject(a, Key::Threshold, good), WrongSettingType);
  takeError();
  EXPECT_EQ(rcRefCount(good.get()), 2);
}

TEST_F(Settings, ComputedOnesAskTheirElementEveryTime) {
  Element& a = add(*root_, "a");
  ASSERT_OK(dataFlowSetDouble(a, Key::Weight, 3));
  // The puppet answers with twice the weight that it was given, which tells its answer from a
  // stored value.
  EXPECT_EQ(real("a.weight"), 6);

  const RcPtr<void> text = rcText("fst");
  const int reads = puppet(a).reads;
  ASSERT_OK(dataFlowSetRef(a, Key::Fst, text));
  EXPECT_EQ(puppet(a).reads, reads) << "a write computes no old value";
  // One reference is the test's own and the other is in the puppet's member.
  EXPECT_EQ(rcRefCount(text.get()), 2) << "the store keeps none";
  // Changed behind the back of the settings. A read that used a stored copy would still give
  // "fst".
  puppet(a).fst = rcText("changed");
  for (const SettingName name : {SettingName(Key::Fst), SettingName("fst")}) {
    String read;
    EXPECT_OK(dataFlowGetString(a, name, read));
    EXPECT_EQ(read, "changed");
  }
  // The strings read in the loop have given their references back by now.
  EXPECT_EQ(rcRefCount(puppet(a).fst.get()), 1);

  // With 1000 ticks in a second, the totals of 1500 and 250 ticks read as 1.5 and 0.25 seconds.
  dataFlowSetClock([] { return uint64_t{0}; }, 1000, true);
  a.pushTimes.total = 1500;
  a.pushTimes.longest = 250;
  EXPECT_EQ(real("a.profile:real-time"), 1.5);
  EXPECT_EQ(real("a.profile:max-duration"), 0.25);
}

TEST_F(Settings, RuntimeOnesInitialiseTheTreeUnlessItIsInUse) {
  Element& a = add(*root_, "a");
  connect(*root_, *root_, a);
  puppet(a).in.minCount = 1;
  // Calls the handler while the init is still going on. If that started another init, the count
  // below would be more than 1.
  puppet(a).onInit = [](Element& element) { return dataFlowInvokeHandler(element, Key::Callback); };
  // Makes the tree uninitialised in the middle of a push and then calls the handler, which must
  // not initialise a tree that is at work.
  puppet(a).onPush = [](Element& element) {
    dataFlowInvalidate(element);
    return dataFlowInvokeHandler(element, Key::Callback);
  };
  EXPECT_OK(dataFlowSetDouble(a, Key::Threshold, 1));
  EXPECT_OK(dataFlowSetString(*root_, kModelIdsSetting, "x"));
  dataFlowSetLoading(*root_, true);
  EXPECT_OK(dataFlowSetRef(a, Key::Callback, nullptr));
  dataFlowSetLoading(*root_, false);
  // Neither the ordinary settings nor a runtime one given during loading has initialised anything.
  EXPECT_EQ(puppet(a).initCalls, 0);

  EXPECT_OK(dataFlowSetRef(a, Key::Callback, nullptr));
  EXPECT_EQ(puppet(a).initCalls, 1);

  int callsAfterHandler = 0;
  // Wraps the earlier function, which is copied into handle before it is replaced. The count is
  // taken right after the handler, before the push can do anything else about the invalid tree.
  puppet(a).onPush = [&, handle = puppet(a).onPush](Element& element) {
    const DataFlowRC rc = handle(element);
    callsAfterHandler = puppet(element).initCalls;
    return rc;
  };
  // Two bytes, the size of one element in the puppet's default port shape.
  const int16_t sample = 0;
  dataFlowPush(*root_, "chan:0", &sample, sizeof sample);
  EXPECT_EQ(callsAfterHandler, 1);
}

TEST_F(Settings, AnEarlierValueReachesTheElementUnderItsOwnKey) {
  // Both settings exist before their element does. The type of the first fits the key of the
  // puppet, while the second is an integer where the label needs an object, so only the first is
  // handed over.
  ASSERT_OK(dataFlowEnsureSetting(*root_, "a.threshold", Key::ConfigDouble));
  ASSERT_OK(dataFlowEnsureSetting(*root_, "a.label", Key::ConfigInt32));
  ASSERT_OK(dataFlowSetDouble(*root_, "a.threshold", 7));
  ASSERT_OK(dataFlowSetInt(*root_, "a.label", 7));
  const Element& a = add(*root_, "a");
  EXPECT_EQ(puppet(a).threshold, 7);
  // The element sees its own key, without the path "a." in front.
  EXPECT_THAT(puppet(a).writes, ElementsAre("threshold"));
}

TEST_F(Settings, ASubscriberIsGivenTheStoreKeyUntilItLeaves) {
  Element& a = add(*root_, "a");
  // Ties a key elsewhere in the store to the element's weight.
  ASSERT_OK(dataFlowSubscribe(a, "class-weight.x", "weight"));
  ASSERT_OK(dataFlowSetDouble(*root_, "class-weight.x", 2));
  // Read through the subscriber, which doubles its weight: 2 * 2.
  EXPECT_EQ(real("class-weight.x"), 4);
  ASSERT_OK(dataFlowUnsubscribe(a, "class-weight.x"));
  ASSERT_OK(dataFlowSetDouble(*root_, "class-weight.x", 3));
  // The write of 3 went to the store alone, as the subscriber had left.
  EXPECT_THAT(puppet(a).writes, ElementsAre("class-weight.x"));
  EXPECT_EQ(dataFlowUnsubscribe(a, "class-weight.x"), SettingNotApplied);
  EXPECT_EQ(takeError(), "task.a: Unsubscribe failed: Subscription not found.");

  ASSERT_OK(dataFlowClearSetting(a, "class-weight.x"));
  EXPECT_FALSE(dataFlowCheckConfig(*root_, "class-weight.x"));
}

TEST_F(Settings, AWatchedStoreKeyReachesTheElementUntilItIsUnwatched) {
  Element& a = add(*root_, "a");
  ASSERT_OK(dataFlowEnsureSetting(*root_, "other.threshold", Key::ConfigDouble));
  ASSERT_OK(dataFlowWatchKey(a, "other.threshold"));
  ASSERT_OK(dataFlowSetDouble(*root_, "other.threshold", 2));
  // The full store key is passed on, which lets the element tell this value from its own
  // threshold.
  EXPECT_THAT(puppet(a).writes, ElementsAre("other.threshold"));
  ASSERT_OK(dataFlowUnwatchKey(a, "other.threshold"));
  ASSERT_OK(dataFlowSetDouble(*root_, "other.threshold", 3));
  EXPECT_THAT(puppet(a).writes, ElementsAre("other.threshold"));
  EXPECT_EQ(dataFlowUnwatchKey(a, "other.threshold"), SettingNotApplied);
  EXPECT_EQ(takeError(), "task.a: Unsubscribe failed: Subscription not found.");
}

TEST_F(Settings, TheMinimumVersionOnlyRises) {
  // There is no such setting yet, and raising it must then do nothing and leave no error.
  dataFlowRaiseMinVersion(*root_, "6.12.0");
  EXPECT_OK(dataFlowGetRC(*root_));
  // A map without a target only creates the setting on the root.
  ASSERT_OK(dataFlowMapSetting(*root_, kMinSdkVersionSetting, Key::HeaderInfo, nullptr));
  ASSERT_OK(dataFlowSetString(*root_, kMinSdkVersionSetting, "6.9.0"));
  dataFlowRaiseMinVersion(*root_, "6.12.0");
  dataFlowRaiseMinVersion(*root_, "6.11.0");
  String version;
  EXPECT_OK(dataFlowGetString(*root_, kMinSdkVersionSetting, version));
  // The parts are compared as numbers: 12 is above 9, although "6.9.0" comes after "6.12.0" as
  // text. The later 6.11.0 is lower and changes nothing.
  EXPECT_EQ(version, "6.12.0");
}

TEST_F(Settings, AMapWritesEveryTargetAndReadsTheFirstThatAnswers) {
  Element& a = add(*root_, "a");
  Element& b = add(*root_, "b");
  // The first target is given twice, which must not lead to two writes.
  for (const char* target : {"a.threshold", "b.threshold", "a.threshold"}) {
    ASSERT_OK(dataFlowMapSetting(*root_, "both", Key::ConfigDouble, target));
  }
  // The read passes over a target that does not exist and one that has no value yet, and takes the
  // answer of b.
  for (const char* target : {"misspelt", "a.snr", "b.snr"}) {
    ASSERT_OK(dataFlowMapSetting(*root_, "snr", Key::ResultDouble, target));
  }
  ASSERT_OK(dataFlowSetDouble(b, Key::Threshold, 9));
  EXPECT_EQ(real("snr"), 9);

  EXPECT_EQ(dataFlowSetDouble(*root_, "both", -1), OutOfRange);
  // The refusal of the first target is what the caller gets to see.
  EXPECT_EQ(takeError(), "task.a: threshold is negative.");
  EXPECT_OK(dataFlowSetDouble(*root_, "both", 5));
  EXPECT_THAT(puppet(a).writes, ElementsAre("threshold"));
  EXPECT_EQ(puppet(b).threshold, 5);

  // A map has one type for all its targets, and it cannot also be without a target once it has
  // some.
  EXPECT_EQ(dataFlowMapSetting(*root_, "both", Key::ConfigInt32, "c.x"), WrongSettingType);
  EXPECT_EQ(takeError(), "task: Setting map is not consitent, previous: \"config-double\", new: \"config-int32\"\n");
  EXPECT_EQ(dataFlowMapSetting(*root_, "both", Key::ConfigDouble, nullptr), WrongSettingType);
  EXPECT_EQ(takeError(), "task: A mapping for setting \"both\" exists - cannot add NULL.");
}

TEST_F(Settings, AMapThatLeadsBackToItselfIsRefused) {
  ASSERT_OK(dataFlowMapSetting(*root_, "x", Key::ConfigInt32, "y"));
  ASSERT_OK(dataFlowMapSetting(*root_, "y", Key::ConfigInt32, "x"));
  // The write follows x to y and back to x. It has to end with an error instead of going round for
  // ever, and no value may stay behind in x.
  EXPECT_EQ(dataFlowSetInt(*root_, "x", 1), InconsistentSettings);
  EXPECT_FALSE(dataFlowCheckConfig(*root_, "x"));
}

TEST_F(Settings, MapsThatKeepBranchingAreRefused) {
  // Each of the two names of a level leads to both names of the next, so the number of paths
  // doubles from level to level: from a0 there are 2^50 of them to the last one, although no map
  // leads back.
  for (int level = 0; level < 50; ++level) {
    for (const char from : {'a', 'b'}) {
      for (const char to : {'a', 'b'}) {
        const auto name = [](char letter, int number) { return format("%c%i", letter, number); };
        ASSERT_OK(dataFlowMapSetting(*root_, name(from, level), Key::ConfigInt32, name(to, level + 1)));
      }
    }
  }
  // The last level gets settings without a target, so that the paths have an end.
  for (const char* last : {"a50", "b50"}) ASSERT_OK(dataFlowMapSetting(*root_, last, Key::ConfigInt32, nullptr));
  EXPECT_EQ(dataFlowSetInt(*root_, "a0", 1), InconsistentSettings);
  takeError();
  // Five levels before the end there are only 2^5 = 32 paths, which is still accepted.
  EXPECT_OK(dataFlowSetInt(*root_, "a45", 1));
}

TEST_F(Settings, ErrorsUseTheOutermostName) {
  Element& middle = addBin(*root_, "m");
  Element& a = add(addBin(middle, "n"), "a");
  EXPECT_EQ(dataFlowRequireConfig(a, Key::Config), ConfigMissing);
  // No map leads to the setting yet, so the element's own path and key are used.
  EXPECT_EQ(takeError(), "task.m.n.a: Configuration for \"config\" not found.");

  // Targets are relative to the element that has the map: net in m leads to m.n.a.config, and
  // model at the root leads to m.net. The error is followed back the other way, from config over
  // net to model, the name that a user of the root would know.
  ASSERT_OK(dataFlowMapSetting(middle, "net", Key::ConfigObject, "n.a.config"));
  ASSERT_OK(dataFlowMapSetting(*root_, "model", Key::ConfigObject, "m.net"));
  dataFlowDescribeSettingError(a, Key::Config, "is %s.", "odd");
  EXPECT_EQ(takeError(), "task: model is odd.");
}

}  // namespace
}  // namespace vrn::test
