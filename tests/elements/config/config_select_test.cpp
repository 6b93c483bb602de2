/*
 * Stores small saved models as settings of a flow and lets a selector load one of them into that
 * same flow by its number. The fixture gives each point its own vector size, so a read of the gain
 * shows which configuration was applied. A choice made before the model is loaded or initialised
 * is only remembered; later choices apply at once. The remaining tests cover refusals, the listing
 * of points, a configuration that replaces the selector itself, and the time carried over a reset.
 */
#include "support/element_rig.h"

namespace vrn::test {
namespace {

RcPtr<CntrObj> saved(Element& bin, SaveForm form) {
  const RcPtr<ByteStream> stream = newQueue();
  EXPECT_EQ(dataFlowSave(bin, form, stream), DataFlowRC::Ok);
  // The whole saved model is wrapped as one keyed stream, the form in which the selector finds a
  // configuration in a setting.
  return makeKeyedStream("k", valuesIn<uint8_t>(readAll(*stream)));
}

// A configuration that sets one number of one element.
RcPtr<CntrObj> configuration(const char* name, const char* type, const char* key, int value) {
  ModelRig model;
  model.add(name, type, {{key, value}});
  return saved(model.flow(), SaveForm::Settings);
}

// Each stored configuration sets "gain.vector-size" to ten times its point.
class ConfigSelect : public testing::Test, public ModelRig {
 protected:
  ConfigSelect() {
    add("gain", "pointwise1-sqrt", {{"vector-size", 1}});
    add("select", "config-select", {{"bin-name", "."}, {"prefix", ".point-"}});
    for (const int point : {1, 3, 7, 21}) store(std::to_string(point), sizing(10 * point));
  }

  static RcPtr<CntrObj> sizing(int size) { return configuration("gain", "pointwise1-sqrt", "vector-size", size); }

  void store(const std::string& label, RcPtr<CntrObj> model) {
    // The setting has to exist on the flow before the next line can give it a value.
    check(dataFlowMapSetting(flow(), std::string_view("point-" + label), Key::ConfigObject, nullptr));
    set("point-" + label, std::move(model));
  }

  std::vector<int> offered() {
    points_.clear();
    const auto note = [this](Element&, const char*) {
      // The current point can be read only from inside the handler, so it is copied out at each
      // step.
      points_.push_back(get<int>("select.available-point"));
      return DataFlowRC::Ok;
    };
    check(dataFlowForEach(flow(), "select.operating-point-iterator", makeHandler(note)));
    return points_;
  }

  std::string select(int point) {
    return refusalOf([&] { set("select.operating-point", point); });
  }

  std::vector<int> points_;
};

TEST_F(ConfigSelect, AppliesWhenTheModelHasLoadedAndAtEachChange) {
  select(3);
  // Nothing has been applied yet: the gain keeps its 1 until the load or init below, and then gets
  // 10 * 3 = 30.
  EXPECT_EQ(get<int>("gain.vector-size"), 1);
  ModelRig loaded;
  const std::string model = bytes();
  loaded.check(dataFlowLoad(loaded.flow(), streamFromString(model)));
  EXPECT_EQ(loaded.get<int>("gain.vector-size"), 30);

  init();
  EXPECT_EQ(get<int>("gain.vector-size"), 30);
  EXPECT_EQ(select(21), "ok");
  EXPECT_EQ(get<int>("gain.vector-size"), 210);

  store("quiet", sizing(5));
  set("select.mode", "quiet");
  // Point 1 would give 10; the 5 shows that the configuration named by the mode is taken instead.
  EXPECT_EQ(select(1), "ok");
  EXPECT_EQ(get<int>("gain.vector-size"), 5);
}

TEST_F(ConfigSelect, RefusesWhatItCannotLoadAndKeepsTheSelection) {
  select(3);
  init();
  store("5", makeKeyedString("k", "text"));
  // Loading this one would set the selector again in the middle of its own change.
  store("6", configuration("select", "config-select", "operating-point", 6));
  EXPECT_EQ(select(-1), "5 operating-point must be >=0, not -1");
  EXPECT_EQ(select(4), "11 operating-point 4 is not defined.");
  EXPECT_EQ(select(5), "1 Unexpected container type for .point-5: keyed/string");
  EXPECT_EQ(select(6), "1 A stored configuration cannot select another.");
  EXPECT_EQ(refusalOf([&] { set("select.mode", std::string(130, 'x')); }), "1 Setting path is too long.");
  send(DataFlowEvent::Prune);
  // Pruning leaves just the selected point, so the 3 proves that none of the refused choices took
  // hold.
  EXPECT_EQ(offered(), std::vector{3});
}

TEST_F(ConfigSelect, OffersThePointsUpToTwentyWhileItIterates) {
  // Point 21 is stored and can be selected, as above, but is not offered.
  EXPECT_EQ(offered(), (std::vector{1, 3, 7}));
  EXPECT_EQ(refusalOf([&] { get<int>("select.available-point"); }).substr(0, 3), "36 ");
}

TEST_F(ConfigSelect, SurvivesAConfigurationThatRemovesItWhileAnIteratorIsHeld) {
  ModelRig other;
  other.add("only", "error-init");
  store("2", saved(other.flow(), SaveForm::Plain));
  // Without this the choice of point 2 would only be remembered, as before a load.
  send(DataFlowEvent::LoadComplete);
  RcPtr<void> iterator;
  check(dataFlowGetRef(flow(), "select.operating-point-iterator", iterator));
  // The loaded model replaces the flow's elements, and so removes the selector while its own
  // setting is being changed.
  EXPECT_EQ(select(2), "ok");
  EXPECT_EQ(dataFlowFindChild(flow(), "select", nullptr), DataFlowRC::NotInBin);
  // It starts as true so that the false below must come from the iterator, which finds its element
  // gone and reports no item.
  bool hasItem = true;
  rcCast<DataFlowIterator>(iterator.get())->first(flow(), hasItem);
  EXPECT_FALSE(hasItem);
}

TEST_F(ConfigSelect, AResetCarriesTheTimeToItsSlot) {
  // The gain stands in for an audio buffer here, with its vector size serving as the sample rate.
  map("samples-per-second", Key::ConfigInt32, "gain.vector-size").set("samples-per-second", 16000);
  check(dataFlowEnsureSetting(flow(), "start-offset-ms", Key::ConfigDouble));
  check(dataFlowEnsureSetting(flow(), "gain.element-count", Key::ConfigDouble));
  set("gain.element-count", 32000).set("select.start-offset-ms", 100).set("select.buffer-name", ".gain");
  set("select.reset-slot", ".");  // Which holds the selector itself.
  init();
  send(DataFlowEvent::ResetFull);
  // 32000 elements at 16000 per second are 2000 ms, added to the old offset of 100.
  EXPECT_EQ(get<double>("start-offset-ms"), 2100);
}

}  // namespace
}  // namespace vrn::test
