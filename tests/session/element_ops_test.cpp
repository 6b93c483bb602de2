// Element types registered in the C form, through a record of five functions.
#include <gmock/gmock.h>

#include "model_builder/model_builder.h"
#include "session/element_ops.h"
#include "support/probe_element.h"

namespace vrn::test {
namespace {

// What an element of the type "c-doubler" keeps, as its private data.
struct Doubler {
  static constexpr const char* kRcName = "c-doubler state";
  std::vector<std::string> calls;
  double threshold = 0;
};

Doubler& state(Element& element) { return *static_cast<Doubler*>(dataFlowGetPrivate(element)); }

DataFlowRC create(Element& element) {
  dataFlowSetPrivate(element, makeRc<Doubler>());
  state(element).calls.emplace_back("create");
  return DataFlowRC::Ok;
}

DataFlowRC event(Element& element, DataFlowEvent event) {
  state(element).calls.emplace_back(eventName(event));
  return DataFlowRC::Ok;
}

DataFlowRC init(Element& element) {
  state(element).calls.emplace_back("init");
  VRN_TRY(dataFlowDeclarePort(element, Direction::In, "chan:0", 2, 1, 1));
  return dataFlowDeclarePort(element, Direction::Out, "chan:1", 2, 1, 1);
}

DataFlowRC push(Element& /*element*/, PortSpan inputs, PortSpan outputs) {
  outputs[0].as<int16_t>()[0] = static_cast<int16_t>(2 * inputs[0].as<int16_t>()[0]);
  inputs[0].moved = outputs[0].moved = 1;
  return DataFlowRC::Ok;
}

DataFlowRC setting(Element& element, const char* name, DataFlowSetting& value) {
  if (value.key->index != Key::Threshold) return DataFlowRC::SettingNotFound;
  if (value.value.real < 0) return failWith(element, DataFlowRC::OutOfRange, "%s is negative.", name);
  state(element).threshold = value.value.real;
  return DataFlowRC::Ok;
}

constexpr SettingRow kSettings[] = {{Key::Threshold}};

TEST(ElementOps, ATypeOfTheCFormIsCalledThroughItsFunctionsAndKeepsItsPrivateData) {
  BinBuilder model = probeRoot();
  EXPECT_EQ(dataFlowRegisterElement(ElementClass::ChannelCopy, "c-doubler", "doubles", "registerDoubler", kSettings,
                                    {create, event, init, push, setting}),
            0);
  model.add("d", "c-doubler").chain({"in", "d", "out"});
  Element* doubler = nullptr;
  ASSERT_EQ(dataFlowFindChild(model.flow(), "d", &doubler), DataFlowRC::Ok);

  EXPECT_EQ(dataFlowSetDouble(model.flow(), "d.threshold", 1.5), DataFlowRC::Ok);
  EXPECT_EQ(state(*doubler).threshold, 1.5);
  EXPECT_EQ(dataFlowSetDouble(model.flow(), "d.threshold", -1), DataFlowRC::OutOfRange);
  EXPECT_STREQ(dataFlowGetErrorText(model.flow()), "task.d: threshold is negative.");
  EXPECT_EQ(state(*doubler).threshold, 1.5);
  dataFlowClearError(model.flow());

  const RcPtr<ByteStream> sink = newQueue();
  ASSERT_EQ(dataFlowSetChannelStream(model.flow(), Direction::Out, "out", sink), DataFlowRC::Ok);
  const int16_t samples[] = {3, -7, 100};
  ASSERT_EQ(dataFlowPush(model.flow(), "in", samples, sizeof samples), DataFlowRC::Ok);
  int16_t doubled[3] = {};
  EXPECT_EQ(streamRead(*sink, doubled, sizeof(int16_t), 3), 3u);
  EXPECT_THAT(doubled, testing::ElementsAre(6, -14, 200));
  EXPECT_THAT(state(*doubler).calls, testing::ElementsAre("create", "init", "init-complete", "run-start"));

  // Only an element of such a type has private data.
  EXPECT_EQ(dataFlowGetPrivate(model.flow()), nullptr);
}

}  // namespace
}  // namespace vrn::test
