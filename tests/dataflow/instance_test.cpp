#include <thread>

#include "core/records/bin_config.h"
#include "dataflow/element/registry.h"
#include "puppet.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::IsEmpty;

class Elements : public TreeTest {
 protected:
  Vector<String> info(Element& element, InfoQuery query) {
    Vector<String> list;
    EXPECT_OK(dataFlowGetInfo(element, query, list));
    return list;
  }

  template <typename Function>
  static RcPtr<DataFlowCallback> callbackOf(Function& function) {
    return makeHandler([&function](Element& element, const char* key) { return function(element, key); });
  }
};

TEST_F(Elements, AreNamedAndFoundRelativeToOneAnother) {
  Element& vad = addBin(*root_, "vad");
  Element& energy = add(vad, "energy");
  Element& other = add(*root_, "other");
  EXPECT_EQ(energy.fullName, "task.vad.energy");
  EXPECT_THAT(info(energy, InfoQuery::ShortName), ElementsAre("energy"));
  EXPECT_THAT(info(energy, InfoQuery::RelativeName), ElementsAre("vad.energy"));
  EXPECT_THAT(info(*root_, InfoQuery::RelativeName), ElementsAre(""));

  const std::tuple<Element*, const char*, Element*> cases[] = {{root_.get(), "vad.energy", &energy},
                                                               {&energy, "", &energy},
                                                               {&energy, ".", &vad},
                                                               {&energy, nullptr, &vad},
                                                               {&energy, "..other", &other},
                                                               {&energy, "..", root_.get()},
                                                               {&energy, "...", nullptr},
                                                               {&vad, "energy.x", nullptr}};
  for (const auto& [from, name, expected] : cases) {
    Element* found = nullptr;
    EXPECT_EQ(dataFlowFindElement(*from, name, found), expected ? Ok : NotInBin);
    EXPECT_EQ(found, expected);
    takeError();
  }
}

TEST_F(Elements, ARefusedCreationLeavesNothingBehind) {
  add(*root_, "vad");
  const struct {
    const char* type;
    std::string name;
    DataFlowRC rc;
    const char* message;
  } cases[] = {
      {"puppet", "", InvalidArgument, "task: Element name is an empty string."},
      {"puppet", "a_b", InvalidArgument, "name \"a_b\". Should only contain characters [a-zA-Z0-9-]"},
      {"puppet", "vad", NameNotUnique, "task: Duplicate name \"vad\" in \"task\"."},
      {"puppet", std::string(110, 'x'), InvalidArgument, "is longer than 127 characters: \"profile:real-time\"."},
      {"puppet", "stillborn", InitFailed, "task.stillborn: Element initialization failed."},
      {"feature-stt", "a", UnknownElement, "model requires an Orrivox SDK library with Speech-To-Text support."},
      {"decoder-zarn", "a", UnknownElement, "model requires an Orrivox SDK library."},
      {"novel", "a", UnknownElement, "Unknown element \"novel\", model requires an updated library."},
  };
  for (const auto& c : cases) {
    RcPtr<Element> element;
    EXPECT_EQ(dataFlowNew(root_.get(), c.type, c.name, element), c.rc);
    EXPECT_THAT(takeError(), EndsWith(c.message));
    EXPECT_FALSE(dataFlowHasSetting(*root_, std::string_view(c.name + ".label")) && c.name != "vad");
  }
  EXPECT_THAT(info(*root_, InfoQuery::Children), ElementsAre("vad"));
}

TEST_F(Elements, TheFirstRegistrationStaysUntilTheRegistryGoes) {
  EXPECT_EQ(registerElementType(ElementClass::Config, "puppet", "second", "", {}, nullptr), 0);
  EXPECT_THAT(info(add(*root_, "a"), InfoQuery::TypeDescription), ElementsAre("test puppet"));

  dataFlowRegisterOssComponent("b", "old", "holder", "u");
  dataFlowRegisterOssComponent("b", "MIT", "holder", "u");
  dataFlowRegisterOssComponent("a", "BSD", "holder", "v");
  EXPECT_THAT(info(*root_, InfoQuery::Notices), ElementsAre("a\tBSD\tv\n", "b\tMIT\tu\n"));
  EXPECT_THAT(info(*root_, InfoQuery::ElementTypes), ElementsAre("dataflow-bin", "puppet"));

  dataFlowRegistryFree();
  RcPtr<Element> element;
  EXPECT_EQ(dataFlowNew(nullptr, "puppet", "a", element), UnknownElement);
}

TEST(Control, CallsTheGivenRegistrationFunctionOnly) {
  const auto registration = [] { return 42; };
  EXPECT_EQ(dataFlowControl(ControlOperation::Call, registration), 42);
  EXPECT_EQ(dataFlowControl(ControlOperation::Call, nullptr), 3);
  EXPECT_EQ(dataFlowControl(ControlOperation{1}, registration), 3);
}

TEST_F(Elements, ListTheirPortsAndSettings) {
  Element& a = add(*root_, "a");
  ASSERT_OK(dataFlowSetDouble(a, Key::Threshold, 1));
  EXPECT_THAT(info(a, InfoQuery::ConfigSettings), ElementsAre("config", "threshold", "label", "fst"));
  EXPECT_THAT(info(a, InfoQuery::ConfigSettingsWithValue), ElementsAre("threshold"));
  EXPECT_THAT(info(a, InfoQuery::ResultSettings), ElementsAre("snr", "word-iterator"));
  EXPECT_THAT(info(a, InfoQuery::StoreKeysWithValue), ElementsAre("a.threshold", "config"));
  EXPECT_THAT(info(a, InfoQuery::KeysInUse),
              ElementsAre("auto-flush", "buffer-oversize", "config", "threaded", "threshold"));

  registerElementType(ElementClass::Config, "portless", "", "", {}, a.type->make);
  Element& portless = add(*root_, "b", "portless");
  EXPECT_THAT(info(portless, InfoQuery::InputPorts), ElementsAre(""));
  EXPECT_THAT(info(portless, InfoQuery::OutputPorts), IsEmpty());

  Vector<String> list;
  EXPECT_EQ(dataFlowGetInfo(a, static_cast<InfoQuery>(21), list), InvalidArgument);
}

TEST_F(Elements, TheirTypesAreRecordedOnRequest) {
  Vector<String> list;
  EXPECT_EQ(dataFlowGetInfo(*root_, InfoQuery::ModelIds, list), NoValue);
  takeError();
  ASSERT_OK(dataFlowSetString(*root_, kModelIdsSetting, "yes"));
  ASSERT_OK(dataFlowSetObject(*root_, Key::Config, makeObject(newRecord<BinConfig>())));
  add(*root_, "a");
  EXPECT_THAT(info(*root_, InfoQuery::ModelIds), ElementsAre("dataflow-bin", "puppet"));
}

TEST_F(Elements, AKeptCodeBlocksOperationsUntilItIsCleared) {
  Element& vad = add(addBin(*root_, "bin"), "vad");
  dataFlowSetRC(vad, ChannelNotFound);
  EXPECT_EQ(dataFlowSetDouble(vad, Key::Threshold, 1), ChannelNotFound);
  EXPECT_THAT(puppet(vad).writes, IsEmpty());
  EXPECT_STREQ(dataFlowGetErrorText(vad), "task.bin.vad: Channel not found.");

  EXPECT_OK(dataFlowSendEvent(*root_, DataFlowEvent::Prune));
  EXPECT_OK(dataFlowGetRC(vad));
  EXPECT_STREQ(dataFlowGetErrorText(vad), "");

  dataFlowDescribeError(vad, "%300s", "x");
  dataFlowDescribeError(*root_, "%s", dataFlowGetErrorText(vad));
  EXPECT_EQ(takeError(), "task: task.bin.vad: " + std::string(235, ' '));
  EXPECT_STREQ(dataFlowRCMessage(static_cast<DataFlowRC>(24)), "Operation failed (unknown error code).");
}

TEST_F(Elements, ARunOrPushAnswersWithTheFailureOfTheFirstInitialisation) {
  Element& a = add(*root_, "a");
  connect(*root_, *root_, a);
  puppet(a).onInit = [](Element& element) { return failWith(element, OutOfRange, "cannot start"); };
  const int16_t sample = 0;
  for (const bool pushing : {false, true}) {
    EXPECT_EQ(pushing ? dataFlowPush(*root_, "chan:0", &sample, sizeof sample) : dataFlowRun(*root_), OutOfRange);
    EXPECT_EQ(dataFlowGetRC(*root_), OutOfRange);
    EXPECT_EQ(takeError(), "task.a: cannot start");
  }
}

TEST_F(Elements, OneThatIsStillHeldIsCutOffFromItsNamesake) {
  RcPtr<Element> old = &addBin(*root_, "slot");
  RcPtr<Element> inner = &add(*old, "a");
  ASSERT_OK(dataFlowSubscribe(*inner, "shared", Key::Threshold));
  ASSERT_OK(dataFlowRemoveElement(*root_, *old));
  EXPECT_EQ(inner->parent, nullptr);
  EXPECT_FALSE(dataFlowHasSetting(*root_, "slot.a.profile:real-time"));

  Element& fresh = add(addBin(*root_, "slot"), "a");
  EXPECT_OK(dataFlowSetDouble(*root_, "shared", 1));
  EXPECT_EQ(dataFlowSetDouble(*inner, Key::Threshold, 1), SettingNotFound);
  EXPECT_THAT(puppet(*inner).writes, IsEmpty());
  old.reset();
  inner.reset();
  EXPECT_OK(dataFlowSetDouble(*root_, "slot.a.threshold", 3));
  EXPECT_EQ(puppet(fresh).threshold, 3);
  EXPECT_OK(dataFlowInit(*root_));
  EXPECT_EQ(root_->tree->uninitialisedBins, 0);
}

TEST_F(Elements, HandlersGetTheRootAndTheKeyTheyWereAttachedUnder) {
  Element& a = add(*root_, "a");
  ASSERT_OK(dataFlowMapSetting(*root_, "^result", Key::RuntimeRcptr, "a.callback"));
  EXPECT_OK(dataFlowInvokeHandler(a, Key::Callback));

  int calls = 0;
  auto handler = [&](Element& element, const char* key) {
    EXPECT_EQ(&element, root_.get());
    if (++calls == 2) dataFlowSetHandler(element, "^result", nullptr);
    EXPECT_STREQ(key, "^result");
    return Skip;
  };
  ASSERT_OK(dataFlowSetHandler(*root_, "^result", callbackOf(handler)));
  const size_t allocations = heap_.allocations();
  EXPECT_EQ(dataFlowInvokeHandler(a, Key::Callback), Skip);
  EXPECT_EQ(heap_.allocations(), allocations);
  EXPECT_EQ(dataFlowGetRC(a), Skip);
  takeError();
  EXPECT_EQ(dataFlowInvokeHandler(a, "callback"), Skip);
  takeError();
  EXPECT_OK(dataFlowInvokeHandler(a, Key::Callback));
  EXPECT_EQ(calls, 2);

  ASSERT_OK(dataFlowSetString(*root_, "^result", "a text is not to be called"));
  EXPECT_EQ(dataFlowInvokeHandler(a, Key::Callback), WrongSettingType);
}

TEST_F(Elements, AWalkStopsAtTheFirstAnswerOfItsCallback) {
  struct CountToThree : DataFlowIterator {
    DataFlowRC first(Element& element, bool& hasItem) override {
      item = 0;
      return next(element, hasItem);
    }
    DataFlowRC next(Element&, bool& hasItem) override {
      hasItem = ++item <= 3;
      return Ok;
    }
    int item = 0;
  };
  Element& a = add(*root_, "a");
  const auto iterator = makeRc<CountToThree>();
  std::vector<int> seen;
  auto visit = [&](Element&, const char*) {
    seen.push_back(iterator->item);
    return seen.size() == 5 ? Stop : Ok;
  };
  for (const auto& [value, rc] : std::initializer_list<std::pair<RcPtr<void>, DataFlowRC>>{
           {iterator, Ok}, {iterator, Stop}, {nullptr, SettingNotFound}, {rcText("text"), WrongSettingType}}) {
    puppet(a).iterator = value;
    EXPECT_EQ(dataFlowForEach(*root_, "a.word-iterator", callbackOf(visit)), rc);
    takeError();
  }
  EXPECT_THAT(seen, ElementsAre(1, 2, 3, 1, 2));
}

TEST_F(Elements, TreeUnlockLetsAnotherThreadInHoweverDeepTheLock) {
  Element& a = add(*root_, "a");
  const TreeLock outer(*root_->tree);
  const TreeLock inner(*root_->tree);
  std::thread other([&] { dataFlowSetDouble(a, Key::Threshold, 4); });
  {
    const TreeUnlock unlock(*root_->tree);
    other.join();
  }
  EXPECT_EQ(puppet(a).threshold, 4);
  EXPECT_EQ(root_->tree->lockDepth, 2);
}

// Inner locks of the same thread only count: the mutex is let go when the outermost ends, also after an unlock between.
TEST_F(Elements, TreeLockLetsGoAtTheEndOfItsOutermostScope) {
  Element& a = add(*root_, "a");
  DataFlowTree& tree = *root_->tree;
  {
    const TreeLock outer(tree);
    { const TreeUnlock unlock(tree); }
    { const TreeLock inner(tree); }
    EXPECT_TRUE(tree.isLockedHere());
    EXPECT_EQ(tree.lockDepth, 1);
  }
  EXPECT_FALSE(tree.isLockedHere());
  std::thread other([&] {
    EXPECT_FALSE(tree.isLockedHere());
    dataFlowSetDouble(a, Key::Threshold, 5);  // Never returns if the lock was left held.
  });
  other.join();
  EXPECT_EQ(puppet(a).threshold, 5);
}

}  // namespace
}  // namespace vrn::test
