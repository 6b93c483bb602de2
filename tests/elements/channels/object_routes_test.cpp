// Objects on their way through plain ports, in graphs as a hostile model could describe them.
#include <gmock/gmock.h>

#include "support/element_rig.h"

namespace vrn::test {
namespace {

// An object travels as a bare pointer, so an element of this size may be a handle or plain bytes;
// the ports must tell which.
constexpr int kHandleSize = sizeof(void*);

// "maker" turns what is pushed into objects, "plain" passes it on as bytes, and "taker" consumes objects. The channels
// are those of an application.
class ObjectRig : public ModelRig {
 public:
  explicit ObjectRig(int threaded = 0) {
    // This must be off before the graph is built, since the tests depend on plain channels not
    // being taken for object channels.
    flow().tree->channelsCarryObjects = false;
    registerElement<Probe>("registerProbe");
    input("in").output("out");
    for (const char* name : {"maker", "plain", "taker"}) add(name, "probe", {{"element-size", kHandleSize}});
    Probe::of(element("maker")).makesObjects = true;
    Probe::of(element("taker")).takesObjects = true;

    add("dup", "chan-dup", {{"element-size", 0}, {"max-chunk", 1}});
    // With strides 1 and 0 everything leaves by out:0, while out:1 can still be connected to close
    // a loop.
    add("dmx", "switch-dmx", {{"stride-out:0", 1}, {"stride-out:1", 0}});
    for (const char* size : {"in:0", "out:0", "out:1"}) set(std::string("dmx.element-size-") + size, kHandleSize);
    BinBuilder merge = addBin("merge", {{"threaded", threaded}}).input("a").input("b").output("out");
    merge.add("m", "switch-merge", {{"element-size", 0}}).chain({"a", "m", "out"}).connect("b", "m.in:1");
  }
};

TEST(ObjectRoutes, BytesNeverReachAnObjectInput) {
  using Chain = std::vector<std::string>;
  // Each case pairs a graph with the port that the message must name. That is the port feeding the
  // taker, even if the bytes entered further up. One plain input is enough to make a merge plain,
  // and in the last case the search has to end although the graph is a circle.
  const std::pair<std::vector<Chain>, std::string> cases[] = {
      {{{"in", "taker"}}, "task/in"},
      {{{"in", "plain", "taker"}}, "plain/chan:1"},
      {{{"maker", "plain", "taker"}}, "plain/chan:1"},
      {{{"maker", "dup", "taker"}}, "dup/sink:0"},
      {{{"in", "merge", "dmx", "taker"}}, "dmx/out:0"},
      {{{"maker", "merge", "taker"}, {"in", "merge.b"}}, "m/out:0"},
      {{{"in", "merge", "dmx", "taker"}, {"dmx.out:1", "merge.b"}}, "dmx/out:0"},
  };
  for (const auto& [chains, source] : cases) {
    ObjectRig rig;
    for (const Chain& chain : chains) rig.chain(chain);
    EXPECT_EQ(refusalOf([&] { rig.init(); }),
              "9 Destination port taker/chan:0 takes objects, but source port " + source + " carries plain data.");
    // The refusal comes before any data flows and leaves the flow uninitialised.
    EXPECT_EQ(dataFlowCheckInit(rig.flow()), DataFlowRC::NotInitialized);
  }
}

TEST(ObjectRoutes, ObjectsPassSwitchesAndThreadedBinsAndEndAtOtherPlainPorts) {
  const RcPtr<char> object = rcText("shared");
  // All 40 handles point to one object, so its reference count shows how many are held somewhere.
  const std::vector<void*> handles(40, object.get());
  for (const int threaded : {0, 1}) {
    for (const std::string last : {"taker", "plain", "out"}) {
      {
        ObjectRig rig(threaded);
        rig.chain({"in", "maker", "merge", "dmx", last});
        if (last != "out") rig.connect(last, "out");
        rig.push(handles).finish();
        // Only the taker lets the handles through; at the other ends 40 null pointers come out in
        // their place.
        EXPECT_THAT(rig.take<void*>(), testing::ElementsAreArray(last == "taker" ? handles : std::vector<void*>(40)));
        // The rig is still alive here, so the references were released on the way and not by its
        // destruction.
        EXPECT_EQ(rcRefCount(object.get()), 1) << last;
      }

      // Those that are still under way go with the tree.
      ObjectRig rig(threaded);
      rig.chain({"in", "maker", "merge", "dmx", "taker"}).set("maker.max-chunk", 64);
      rig.push(handles);
      // One reference belongs to this test and 40 to the objects on their way.
      EXPECT_EQ(rcRefCount(object.get()), 41);
    }
  }
  // Each rig was destroyed at the end of its pass, with the objects still inside it.
  EXPECT_EQ(rcRefCount(object.get()), 1);
}

}  // namespace
}  // namespace vrn::test
