/*
 * Checks the tables by which an element class ties setting keys to its members: conversion,
 * ranges, refusals, reading back, required values and invalidation. The classes here exist only
 * for their tables, and Probe takes in the rows of its base Sized. The tests write through the
 * model builder, which throws a ModelError when a setting is refused, and then look at the members
 * directly or ask the rows what they hold.
 */
#include "dataflow/element/element.h"

#include <gmock/gmock.h>

#include <cmath>

#include "core/container/keyed_values.h"
#include "core/stream/memory_streams.h"
#include "model_builder/model_builder.h"

namespace vrn {
namespace {

using testing::HasSubstr;

class Sized : public Element {
 public:
  static constexpr auto settings() {
    // Three rules in one row: init fails while no value was given, values must be above 0, and a
    // new value makes the tree need another init.
    return settingTable(setting<&Sized::size>(Key::VectorSize).required().within(kPositive).invalidates());
  }

  size_t size = 0;
};

// Has a row of every kind.
class Probe final : public Sized {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Config, "table-probe", "shows what its settings table does"};

  // This function hides the one of Sized, so the rows of the base have to be named here; otherwise
  // vector-size would be no setting of a Probe.
  static constexpr auto settings() {
    return settingTable(Sized::settings(), setting<&Probe::fill>(Key::FillFloat).within(kFitsFloat),
                        setting<&Probe::limit>(Key::ElementLimit).then<&Probe::countChange>(),
                        setting<&Probe::alpha>(Key::Alpha).within({0, 1, "must be a share, not %.1f"}),
                        setting<&Probe::setDelay>(Key::Delay).heldIn<&Probe::delay>(),
                        setting<&Probe::table>(Key::Config), setting<&Probe::backoffs>(Key::Backoff0),
                        setting<&Probe::label>(Key::Label), setting<&Probe::stream>(Key::GrammarStream),
                        result<&Probe::text>(Key::Text), result<&Probe::firstValue>(Key::Id), Setting(Key::Callback));
  }

  Status setDelay(int value) {
    // Checked before the assignment, so a refused value leaves delay as it was: 1 fails, 2 is
    // stored.
    if (value % 2) return fail(DataFlowRC::InvalidArgument, "odd");
    delay = value;
    return {};
  }
  void countChange() { ++changes; }
  std::string_view text() const { return label; }
  DataFlowRC firstValue(int& value) const {
    // Reported as a missing configuration, since without a table there is no value to give.
    if (!table) return DataFlowRC::ConfigMissing;
    value = table->values[0];
    return DataFlowRC::Ok;
  }

  float fill = 0;
  // Narrower than the setting's type. Its row has no range, so a value that is too large is
  // clamped: 1e9 becomes 65535.
  uint16_t limit = 0;
  int delay = 6;
  // Empty until a value is given, which keeps "not set" apart from 0.
  std::optional<double> alpha;
  RecordRef<KeyedS16> table;
  std::array<int, 5> backoffs{};
  String label;
  RcPtr<ByteStream> stream;
  int changes = 0;
};

// A family that must be given whole.
class Family final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Config, "table-family", "needs every member of a family"};

  // One row for five consecutive keys, one for each slot of the array.
  static constexpr auto settings() { return settingTable(setting<&Family::backoffs>(Key::Backoff0).required()); }

  std::array<int, 5> backoffs{};
};

class SettingTable : public testing::Test {
 protected:
  SettingTable() {
    // The type must be known to the registry before a model can add an element of it.
    registerElement<Probe>("probe");
    model_.add("p", "table-probe");
  }

  Probe& probe() { return dynamic_cast<Probe&>(model_.element("p")); }
  // One key with the value 7, in the 16-bit form that the table member accepts.
  static RcPtr<CntrObj> shorts() { return makeKeyed("key", std::array<int16_t, 1>{7}); }

  ModelBuilder model_{"feature"};
  Element& root_ = model_.flow();
};

TEST_F(SettingTable, CarriesValuesToMembersAndBack) {
  int id = 0;
  EXPECT_EQ(dataFlowGetInt(root_, "p.id", id), DataFlowRC::ConfigMissing);
  dataFlowClearError(root_);

  model_.set("p.element-limit", 1e9).set("p.alpha", 0.5).set("p.backoff:3", 4).set("p.label", "hello");
  model_.set("p.config", shorts());
  EXPECT_EQ(probe().limit, UINT16_MAX);
  // Only element-limit has a follow-up call, so the other settings given above do not count.
  EXPECT_EQ(probe().changes, 1);
  EXPECT_EQ(probe().alpha, 0.5);
  EXPECT_THAT(probe().backoffs, testing::ElementsAre(0, 0, 0, 4, 0));

  String text;
  model_.check(dataFlowGetString(root_, "p.text", text));
  model_.check(dataFlowGetInt(root_, "p.id", id));
  EXPECT_EQ(text, "hello");
  EXPECT_EQ(id, 7);

  // A null object is a valid value here: it empties the member.
  model_.set("p.config", RcPtr<CntrObj>());
  EXPECT_FALSE(probe().table);
}

TEST_F(SettingTable, RowsShowWhatTheirMembersHoldNow) {
  // The value that a row's member holds, or nothing.
  const auto held = [&](Key key, size_t index = 0) -> std::optional<SettingValue> {
    for (const Setting& row : Probe::settings()) {
      // The keys of a family are consecutive, so the distance from the row's first key tells
      // whether the row covers a key. Backoff0 moved on by 3 gives 3, which is within the family;
      // an earlier key gives a negative distance.
      const int offset = toInt(key) - toInt(row.key);
      if (offset < 0 || offset >= static_cast<int>(row.familySize)) continue;
      if (!row.held) return std::nullopt;
      DataFlowSetting setting(key);
      row.held(probe(), index, setting);
      // A row can be readable and still have nothing to show, as with an empty optional or a null
      // reference.
      return setting.hasValue ? std::optional(setting.value) : std::nullopt;
    }
    return std::nullopt;
  };
  EXPECT_EQ(held(Key::Delay)->integer, 6);  // Through a function, from the member that it names.
  EXPECT_EQ(held(Key::FillFloat)->real, 0);
  EXPECT_FALSE(held(Key::Alpha));  // An empty optional.
  EXPECT_FALSE(held(Key::Config));
  EXPECT_FALSE(held(Key::Callback));  // A row that keeps its value in the store alone.
  EXPECT_FALSE(held(Key::Text));

  model_.set("p.delay", 2).set("p.alpha", 0.5).set("p.backoff:3", 4).set("p.label", "hello");
  const RcPtr<CntrObj> values = shorts();
  model_.set("p.config", values);
  EXPECT_EQ(held(Key::Delay)->integer, 2);
  EXPECT_EQ(held(Key::Alpha)->real, 0.5);
  EXPECT_EQ(held(keyAt(Key::Backoff0, 3), 3)->integer, 4);
  EXPECT_EQ(held(keyAt(Key::Backoff0, 2), 2)->integer, 0);
  EXPECT_STREQ(rcAsText(held(Key::Label)->reference.get()), "hello");
  // The same object, not a copy of it.
  EXPECT_EQ(held(Key::Config)->object(), values.get());
}

TEST_F(SettingTable, RefusesWithTheRowsMessageAndKeepsTheOldValue) {
  // Valid values, which the refusals below must leave in place.
  model_.set("p.vector-size", 3).set("p.config", shorts());
  const struct {
    const char* name;
    BinBuilder::Value value;
    DataFlowRC rc;
    const char* text;
  } cases[] = {
      {"p.vector-size", 0, DataFlowRC::OutOfRange, "task.p: vector-size must be > 0, not 0."},
      {"p.fill-float", 1e300, DataFlowRC::OutOfRange, "fill-float must be a float value, not 2147483647."},
      {"p.alpha", std::nan(""), DataFlowRC::OutOfRange, "alpha must be a share, not nan"},
      {"p.delay", 1, DataFlowRC::InvalidArgument, "task.p: odd"},
      {"p.config", "text", DataFlowRC::WrongSettingType, "Object \"keyed/string\" is not valid"},
      {"p.grammar-stream", "text", DataFlowRC::WrongSettingType, "is not valid for setting \"grammar-stream\""},
  };
  for (const auto& refused : cases) {
    // The builder turns the code and the text of the failure into an exception, so both are
    // matched on that.
    EXPECT_THAT([&] { model_.set(refused.name, refused.value); },
                testing::Throws<ModelError>(AllOf(testing::Field(&ModelError::rc, refused.rc),
                                                  testing::Property(&ModelError::what, HasSubstr(refused.text)))));
  }
  EXPECT_EQ(probe().size, 3u);
  EXPECT_TRUE(probe().table);
}

TEST_F(SettingTable, RequiresAndInvalidates) {
  EXPECT_THAT([&] { model_.check(dataFlowInit(root_)); },
              testing::ThrowsMessage<ModelError>(HasSubstr("Configuration for \"vector-size\" not found.")));
  model_.set("p.vector-size", 1).check(dataFlowInit(root_));
  // A setting whose row does not say invalidates() leaves the tree ready; the next line changes
  // one whose row does. The value 1 also shows that the upper bound of alpha is included.
  EXPECT_EQ(dataFlowCheckInit(model_.set("p.alpha", 1).flow()), DataFlowRC::Ok);
  EXPECT_EQ(dataFlowCheckInit(model_.set("p.vector-size", 2).flow()), DataFlowRC::NotInitialized);
}

TEST(SettingTableFamily, RequiresEveryMember) {
  registerElement<Family>("family");
  ModelBuilder model("feature");
  model.add("f", "table-family");
  // Gives slots 0 to 3. The first value is 0, as the array already has it, so being given is what
  // counts and not a difference in the value.
  for (int i = 0; i < 4; ++i) model.set("f.backoff:" + std::to_string(i), i);
  EXPECT_THAT([&] { model.check(dataFlowInit(model.flow())); },
              testing::ThrowsMessage<ModelError>(HasSubstr("Configuration for \"backoff:4\" not found.")));
  model.set("f.backoff:4", 4).check(dataFlowInit(model.flow()));
}

}  // namespace
}  // namespace vrn
