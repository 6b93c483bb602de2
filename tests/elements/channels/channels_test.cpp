/*
 * Runs bytes through the elements that copy, split, join, merge and resize channels, and compares
 * what comes out with results worked out by hand. One graph splits a stream and joins it again,
 * and must give back its input in every way of running it. The other tests drive a single element,
 * with a port filter where it has a port that stays unconnected. Invalid sizes are expected to
 * fail with an exact code and text.
 */
#include "support/every_way.h"

namespace vrn::test {
namespace {

std::string counting(size_t size) {
  std::string bytes(size, '\0');
  // The period of 251 is prime and so shares no factor with the block sizes used here; a block
  // that is lost or swapped therefore changes the result.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

BinBuilder::Settings dmxSettings(int in, int size0, int stride0, int size1, int stride1) {
  return {{"element-size-in:0", in},     {"element-size-out:0", size0}, {"stride-out:0", stride0},
          {"element-size-out:1", size1}, {"stride-out:1", stride1},     {"max-chunk", 3}};
}

// The port filter leaves in:1 out, so the rig feeds the demultiplexer through its other input
// alone.
bool isUsedByDmx(const DataFlowPort& port) { return std::string_view(port.name()) != "in:1"; }

TEST(Channels, SplittingThenJoiningIsTheIdentityThreadedOrNot) {
  const auto build = [](ModelRig& rig) {
    rig.input("in").output("copy").output("joined");
    rig.add("dup", "chan-dup", {{"element-size", 2}, {"max-chunk", 40}});
    // One round takes 13 elements of 2 bytes for out:0 and one of 6 bytes for out:1, 32 bytes in
    // all. The mux must use the same sizes and strides to restore the order, and the input is 70
    // whole rounds.
    rig.add("dmx", "switch-dmx", dmxSettings(2, 2, 13, 6, 1));
    rig.add("mux", "switch-mux",
            {{"element-size-in:0", 2},
             {"stride-in:0", 13},
             {"element-size-in:1", 6},
             {"stride-in:1", 1},
             {"element-size-out:0", 4}});
    rig.chain({"in", "dup", "dmx", "mux", "joined"}).connect("dup.sink:1", "copy").connect("dmx.out:1", "mux.in:1");
  };
  expectEveryWay(build, counting(32 * 70), {counting(32 * 70), counting(32 * 70)});
}

TEST(Channels, DemultiplexerSwitchesOverWhileItRuns) {
  ElementRig rig("switch-dmx", dmxSettings(1, 1, 2, 1, 1), isUsedByDmx);
  rig.push<char>({1, 2, 3, 4, 5, 6});
  // Both strides are zero for a moment, which does no harm as no data arrives until out:1 has its
  // stride back. From then on everything goes to out:1, so 7 and 8 follow 3 and 6.
  rig.set("e.stride-out:0", 0).set("e.stride-out:1", 0).set("e.stride-out:1", 1);
  rig.push<char>({7, 8});
  EXPECT_EQ(rig.take<char>(0), (std::vector<char>{1, 2, 4, 5}));
  EXPECT_EQ(rig.take<char>(1), (std::vector<char>{3, 6, 7, 8}));

  // With both strides at zero no output can take the 9, and the push fails instead of waiting
  // forever.
  rig.set("e.stride-out:1", 0);
  EXPECT_EQ(refusalOf([&] { rig.push<char>({9}); }), "27 task.e did not process any data.");
}

TEST(Channels, MergerServesItsInputsInTurn) {
  ElementRig rig("switch-merge", {{"element-size", 1}, {"max-chunk", 3}},
                 [](const DataFlowPort& port) { return std::string_view(port.name()) != "out:1"; });
  rig.run({"abcdef", "123456"});
  // The second input is served first, then the two alternate in chunks of three bytes.
  EXPECT_EQ(bytesOf(rig.take<char>()), "123abc456def");
}

TEST(Channels, CopyCutsOrRepeatsEachElement) {
  const auto copied = [](int in, int out) {
    ElementRig rig("chancopy-test", {{"in-element", in},
                                     {"in-min-chunk", 1},
                                     {"in-max-chunk", 3},
                                     {"out-element", out},
                                     {"out-min-chunk", 1},
                                     {"out-max-chunk", 2}});
    const std::string outcome = refusalOf([&] { rig.run({"abcdefghijkl"}); });
    return outcome == "ok" ? bytesOf(rig.take<char>()) : outcome;
  };
  // A larger output element repeats the input element until it is full; a smaller one keeps its
  // first bytes, so "abcd" gives "ab". The larger size must be a multiple of the smaller.
  EXPECT_EQ(copied(4, 8), "abcdabcdefghefghijklijkl");
  EXPECT_EQ(copied(4, 2), "abefij");
  EXPECT_EQ(copied(6, 4), "31 in-element must be an integer multiple of out-element.");
  EXPECT_EQ(copied(4, 6), "31 out-element must be an integer multiple of in-element.");
}

TEST(Channels, RefuseSizesThatDoNotFit) {
  const auto refusal = [](const char* type, const BinBuilder::Settings& settings) {
    return refusalOf([&] { ElementRig(type, settings).init(); });
  };
  EXPECT_EQ(refusal("chan-dup", {{"max-chunk", -1}}), "5 max-chunk must be >= 0, not -1.");
  EXPECT_EQ(refusal("chan-dup", {{"element-size", 2}}), "11 Configuration for \"max-chunk\" not found.");
  EXPECT_EQ(refusal("chan-dup", {{"max-chunk", 1}}), "11 Configuration for \"element-size\" not found.");
  EXPECT_EQ(refusal("chan-dup", {{"max-chunk", 1}, {"element-size", 2}, {"is-object", 1}}),
            "10 ref-counted channel element size (2) != sizeof(void *) (8)");
  EXPECT_EQ(refusal("chancopy-test", {{"in-max-chunk", -2.0}}), "5 in-max-chunk must be >= 0, not -2.");
  // A round is 2 * 2 + 2 * 1 = 6 bytes, which 4-byte input elements cannot fill evenly.
  EXPECT_EQ(refusal("switch-dmx", dmxSettings(4, 2, 2, 2, 1)),
            "5 element-size-in:0 (4) does not evenly divide into "
            "element-size-out:0 * stride-out:0 + element-size-out:1 * stride-out:1.");
}

}  // namespace
}  // namespace vrn::test
