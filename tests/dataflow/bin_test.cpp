#include "dataflow/bin/bin.h"
#include "dataflow/bin/ports.h"
#include "dataflow/bin/run.h"

#include <cmath>
#include <functional>

#include "dataflow/settings/store.h"
#include "puppet.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::EndsWith;

class Bins : public TreeTest {
 protected:
  Vector<String> connections(Element& bin) {
    Vector<String> list;
    EXPECT_OK(dataFlowGetInfo(bin, InfoQuery::Connections, list));
    return list;
  }

  // A bin "slot" with the chain in -> a -> b -> out and a map "level" onto both thresholds.
  Element& addSlot() {
    Element& slot = addBin(*root_, "slot");
    Element& a = add(slot, "a");
    Element& b = add(slot, "b");
    connect(slot, slot, a);
    connect(slot, a, b);
    connect(slot, b, slot);
    dataFlowMapSetting(slot, "level", Key::ConfigDouble, "a.threshold");
    dataFlowMapSetting(slot, "level", Key::ConfigDouble, "b.threshold");
    return slot;
  }

  static RcPtr<CntrObj> copyOfConfig(const Element& bin) { return Cntr_ObjClone(nullptr, *binOf(bin).configObject); }
};

TEST_F(Bins, APortEntryIsFoundByDirectionAndName) {
  Element& a = add(*root_, "a");
  const std::tuple<Direction, const char*, DataFlowRC, const char*> cases[] = {
      {Direction::In, "chan:0", Ok, ""},
      {Direction::Out, "chan:1", Ok, ""},
      {Direction::Out, "chan:0", ChannelNotFound, "Output channel \"chan:0\" not found."},
      {Direction::In, "none", ChannelNotFound, "Input channel \"none\" not found."}};
  for (const auto& [direction, name, rc, message] : cases) {
    const DataFlowPortEntry* entry = nullptr;
    size_t index = 99;
    EXPECT_EQ(dataFlowFindPortEntry(a, direction, name, entry, &index), rc) << name;
    EXPECT_THAT(takeError(), EndsWith(message));
    if (rc != Ok) continue;
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(entry, a.ports(direction)[0].entry);
  }
}

TEST_F(Bins, ConnectionsAreChecked) {
  Element& a = add(*root_, "a");
  Element& b = add(*root_, "b");
  Element& far = add(addBin(*root_, "bin"), "far");
  connect(*root_, a, b);
  const std::tuple<Element*, const char*, Element*, const char*, DataFlowRC, const char*> cases[] = {
      {&far, "chan:1", &a, "chan:0", SourceNotInBin, ""},
      {&b, "chan:1", &far, "chan:0", DestinationNotInBin, ""},
      {&b, "chan:0", &a, "chan:0", DestinationChannelNotFound, ""},
      {&b, "chan:1", &a, "chan:1", SourceChannelNotFound, ""},
      {&a, "chan:1", &a, "chan:0", SourceConnected, "Source port a/chan:1 is already connected."},
      {&b, "chan:1", &b, "chan:0", DestinationConnected, "Destination port b/chan:0 is already connected."}};
  for (const auto& [source, output, destination, input, rc, message] : cases) {
    EXPECT_EQ(dataFlowConnect(*root_, *source, output, *destination, input), rc);
    EXPECT_THAT(takeError(), EndsWith(message));
  }
  EXPECT_THAT(connections(*root_), ElementsAre("a/chan:1 -> b/chan:0"));

  EXPECT_OK(dataFlowAddChannel(*root_, Direction::In, "x", ""));
  EXPECT_OK(dataFlowAddChannel(*root_, Direction::Out, "x", ""));
  EXPECT_EQ(dataFlowAddChannel(*root_, Direction::In, "x", ""), ChannelExists);
  EXPECT_EQ(takeError(), "task: Input channel \"x\" already exists in \"task\"");
  EXPECT_EQ(dataFlowAddChannel(a, Direction::In, "x", ""), NotABin);
}

TEST_F(Bins, BuffersAreSizedFromBothPorts) {
  Element& a = add(*root_, "a");
  Element& b = add(*root_, "b");
  connect(*root_, a, b);
  constexpr size_t kPeer = USE_PEER_ELEMENT_SIZE;
  const struct {
    PortShape out, in;
    DataFlowRC rc;
    std::array<size_t, 3> sizeCapacityOverhang;
    const char* message = "";
  } cases[] = {
      {{2, 0, 0}, {2, 0, 0}, Ok, {2, 4, 1}},
      {{2, 160, 160}, {2, 1, 512}, Ok, {2, 512, 160}},
      {{kPeer, 8, 3}, {6, 0, 0}, Ok, {6, 8, 8}},
      {{2}, {4}, ChannelsIncompatible, {}, "a/chan:1 element size 2 != destination port b/chan:0 element size 4."},
      {{kPeer}, {kPeer}, ChannelsIncompatible, {}, "both specify USE_PEER_ELEMENT_SIZE."},
      {{0}, {2}, InitIncomplete, {}, "task.a: Buffer for output channel \"chan:1\" was not initialized."},
      {{16, 1, size_t{1} << 60}, {16}, NoMemory},
      {{16, 100'000'000, 0}, {16}, NoMemory},
  };
  for (const auto& c : cases) {
    puppet(a).out = c.out;
    puppet(b).in = c.in;
    ASSERT_EQ(dataFlowInit(*root_), c.rc);
    EXPECT_THAT(takeError(), EndsWith(c.message));
    EXPECT_EQ(dataFlowCheckInit(*root_), failed(c.rc) ? NotInitialized : Ok);
    if (failed(c.rc)) continue;
    const Buffer& ring = *binOf(*root_).links[0].buffer;
    EXPECT_EQ((std::array{ring.elementSize, ring.capacity, ring.overhang}), c.sizeCapacityOverhang);
  }
}

TEST_F(Bins, AChannelPassedStraightThroughHasNoSizeToBufferWith) {
  connect(*root_, *root_, *root_);
  EXPECT_EQ(dataFlowInit(*root_), ChannelsIncompatible);
  EXPECT_THAT(takeError(), EndsWith("port task/chan:1 have no element size."));

  Element& slot = addBin(*root_, "slot");
  connect(slot, slot, slot);
  ASSERT_OK(dataFlowSetInt(slot, Key::Threaded, 1));
  EXPECT_EQ(dataFlowInit(slot), ChannelsIncompatible) << "nor a boundary";
  EXPECT_THAT(takeError(), EndsWith("port slot/chan:1 have no element size."));
}

TEST_F(Bins, AThreadedOneGetsOversizedBoundaries) {
  Element& slot = addSlot();
  puppet(binOf(slot).element(1)).in = {2, 160, 160};
  ASSERT_OK(dataFlowSetInt(slot, Key::Threaded, 1));
  ASSERT_OK(dataFlowSetInt(slot, Key::BufferOversize, 4));
  ASSERT_OK(dataFlowInit(*root_));
  EXPECT_EQ(binOf(slot).inputBoundaries[0].buffer->capacity, 640u);
  EXPECT_EQ(binOf(slot).inputBoundaries[0].buffer->overhang, 160u);
  EXPECT_EQ(binOf(slot).outputBoundaries[0].buffer->capacity, 4u);

  ASSERT_OK(dataFlowSendEvent(*root_, DataFlowEvent::RunStart));
  EXPECT_OK(dataFlowInit(*root_)) << "under the live worker";
  EXPECT_EQ(dataFlowSetInt(slot, Key::Threaded, 0), SettingNotAvailable);
  EXPECT_EQ(takeError(), "task.slot: threaded cannot be modified while a session is running.");
  EXPECT_EQ(dataFlowSetObject(*root_, Key::Config, copyOfConfig(*root_)), SettingNotAvailable);
  takeError();
}

TEST_F(Bins, RefuseTheirOwnSettingsOutOfRange) {
  const std::tuple<Key, int32_t, const char*> cases[] = {
      {Key::AutoFlush, 2, "task: auto-flush value must be 0 or 1, not 2."},
      {Key::Threaded, -1, "task: threaded value must be 0 or 1, not -1."},
      {Key::BufferOversize, 0, "task: buffer-oversize value must be > 0, not 0."},
      {Key::PushBufferSize, 0, "task: push-buffer-size value must be >0 not 0.\n"}};
  for (const auto& [key, value, message] : cases) {
    EXPECT_EQ(dataFlowSetInt(*root_, key, value), OutOfRange);
    EXPECT_EQ(takeError(), message);
  }
  EXPECT_EQ(dataFlowSetDouble(*root_, Key::PushDurationLimit, std::nan("")), OutOfRange);
}

TEST_F(Bins, RemovingAnElementRenumbersTheRest) {
  Element& slot = addSlot();
  const RcPtr<CntrObj> shared = binOf(slot).configObject;
  ASSERT_OK(dataFlowInit(*root_));
  ASSERT_OK(dataFlowRemoveElement(slot, binOf(slot).element(1)));
  EXPECT_THAT(connections(slot), ElementsAre("b/chan:1 -> slot/chan:1"));
  EXPECT_STREQ(binOf(slot).config()->elements[1].name, "b");
  EXPECT_EQ(shared->as<BinConfig>()->connectionCount, 3u) << "another holder keeps the object as it was";
  EXPECT_EQ(dataFlowRemoveElement(*root_, binOf(slot).element(1)), NotInBin);
}

// The record is written from the structure after each change, so a copy of it builds the same bin elsewhere.
TEST_F(Bins, TheRecordOfAnEditedBinBuildsTheSameBinElsewhere) {
  Element& slot = addSlot();
  add(slot, "c");
  ASSERT_OK(dataFlowAddChannel(slot, Direction::In, "extra", "a channel of its own"));
  ASSERT_OK(dataFlowRemoveElement(slot, binOf(slot).element(1)));
  connect(slot, binOf(slot).element(2), binOf(slot).element(1));

  Element& copy = addBin(*root_, "copy");
  ASSERT_OK(dataFlowSetObject(copy, Key::Config, copyOfConfig(slot)));
  const auto children = [](Element& bin) {
    Vector<String> list;
    EXPECT_OK(dataFlowGetInfo(bin, InfoQuery::Children, list));
    return list;
  };
  EXPECT_THAT(children(copy), ElementsAre("b", "c"));
  EXPECT_THAT(connections(slot), ElementsAre("b/chan:1 -> slot/chan:1", "c/chan:1 -> b/chan:0"));
  EXPECT_THAT(connections(copy), ElementsAre("b/chan:1 -> copy/chan:1", "c/chan:1 -> b/chan:0"));
  for (const Direction direction : {Direction::In, Direction::Out}) {
    ASSERT_EQ(copy.ports(direction).size(), slot.ports(direction).size());
    for (size_t i = 0; i < slot.ports(direction).size(); ++i) {
      EXPECT_STREQ(copy.ports(direction)[i].name(), slot.ports(direction)[i].name());
      EXPECT_STREQ(copy.ports(direction)[i].entry->description, slot.ports(direction)[i].entry->description);
    }
  }
  ASSERT_OK(dataFlowSetDouble(copy, "level", 3.0));
  double threshold = 0;
  EXPECT_OK(dataFlowGetDouble(copy, "b.threshold", threshold));
  EXPECT_EQ(threshold, 3.0);
}

TEST_F(Bins, AConfigRebuildsTheBinAndItsMaps) {
  Element& slot = addSlot();
  const Vector<String> wiring = connections(slot);
  const RcPtr<CntrObj> config = copyOfConfig(slot);
  ASSERT_OK(dataFlowSetObject(slot, Key::Config, config));
  EXPECT_EQ(connections(slot), wiring);

  double level = 0;
  EXPECT_EQ(dataFlowGetDouble(slot, "level", level), NoValue);
  takeError();
  for (const double value : {1.0, 2.0}) {
    ASSERT_OK(dataFlowSetDouble(slot, "b.threshold", value));
    EXPECT_OK(dataFlowGetDouble(slot, "level", level));
    EXPECT_EQ(level, value);
  }
  EXPECT_FALSE(dataFlowFindSetting(slot, "level")->hasValue);

  // The bin's own value goes to the new elements, and each write once.
  ASSERT_OK(dataFlowSetDouble(slot, "level", 5));
  ASSERT_OK(dataFlowSetObject(slot, Key::Config, config));
  EXPECT_EQ(puppet(binOf(slot).element(1)).threshold, 5);
  ASSERT_OK(dataFlowSetDouble(slot, "level", 6));
  EXPECT_THAT(puppet(binOf(slot).element(1)).writes, ElementsAre("threshold", "threshold"));

  ASSERT_OK(dataFlowSetObject(slot, Key::Config, nullptr));
  RcPtr<Element> element;
  EXPECT_EQ(dataFlowNew(&slot, "puppet", "c", element), ConfigMissing);
  EXPECT_EQ(dataFlowInit(*root_), ConfigMissing);
  ASSERT_OK(dataFlowRemoveElement(*root_, slot));
  EXPECT_FALSE(dataFlowHasSetting(*root_, "slot.level"));
}

TEST_F(Bins, AMalformedConfigIsRefusedBeforeAnythingIsDropped) {
  Element& slot = addSlot();
  const Element* a = &binOf(slot).element(1);
  const std::pair<void (*)(BinConfig&), DataFlowRC> cases[] = {
      {[](BinConfig& c) { resizeArray(c.elements[1].name, c.elements[1].nameSize, 0); }, UnknownObjectType},
      {[](BinConfig& c) { --c.elements[2].typeSize; }, UnknownObjectType},
      {[](BinConfig& c) { --c.inputs[0].nameSize; }, UnknownObjectType},
      {[](BinConfig& c) { --c.maps[0].targetsSize; }, UnknownObjectType},
      {[](BinConfig& c) { c.maps[0].name[0] = '.'; }, UnknownObjectType},
      {[](BinConfig& c) { c.elements[2].name[0] = '.'; }, UnknownObjectType},
      {[](BinConfig& c) { c.elements[2].name[0] = 'a'; }, NameNotUnique},
      {[](BinConfig& c) { c.maps[0].kind[0] = 'x'; }, SettingNotFound}};
  for (const auto& [spoil, rc] : cases) {
    const RcPtr<CntrObj> config = copyOfConfig(slot);
    spoil(*config->asMutable<BinConfig>());
    EXPECT_EQ(dataFlowSetObject(*root_, "slot.config", config), rc);
    takeError();
    EXPECT_EQ(&binOf(slot).element(1), a);
  }
}

TEST_F(Bins, StoredConnectionsAreCheckedAtInitialisation) {
  Element& slot = addSlot();
  const RcPtr<CntrObj> sound = copyOfConfig(slot);
  const std::pair<BinConnection, DataFlowRC> cases[] = {
      {{{3, 0}, {2, 0}}, SourceNotInBin},        {{{1, 0}, {~0u, 0}}, DestinationNotInBin},
      {{{1, 1}, {2, 0}}, SourceChannelNotFound}, {{{1, 0}, {0, 1}}, DestinationChannelNotFound},
      {{{0, 0}, {2, 0}}, SourceConnected},       {{{1, 0}, {1, 0}}, DestinationConnected}};
  for (const auto& [connection, rc] : cases) {
    const RcPtr<CntrObj> config = Cntr_ObjClone(nullptr, *sound);
    config->asMutable<BinConfig>()->connections[1] = connection;
    ASSERT_OK(dataFlowSetObject(slot, Key::Config, config));
    EXPECT_EQ(dataFlowInit(*root_), rc);
    takeError();
  }
}

TEST_F(Bins, AnElementMayReplaceItselfWhileItTakesASettingButNotInAPush) {
  Element& slot = addSlot();
  connect(*root_, *root_, slot);
  const auto reload = [config = copyOfConfig(slot), &slot](Element&) {
    return dataFlowSetObject(slot, Key::Config, config);
  };
  puppet(binOf(slot).element(1)).onWrite = reload;
  EXPECT_OK(dataFlowSetString(*root_, "slot.a.label", "x"));
  EXPECT_FALSE(dataFlowCheckConfig(*root_, "slot.a.label"));
  EXPECT_OK(dataFlowSetString(*root_, "slot.a.label", "y"));
  EXPECT_THAT(puppet(binOf(slot).element(1)).writes, ElementsAre("label"));

  puppet(binOf(slot).element(1)).onPush = reload;
  const int16_t sample = 0;
  EXPECT_EQ(dataFlowPush(*root_, "chan:0", &sample, sizeof sample), SettingNotAvailable);
}

TEST_F(Bins, PortsReachPeersAndBuffersAcrossBinBoundaries) {
  Element& slot = addSlot();
  Element& b = binOf(slot).element(2);
  Element& sink = add(*root_, "sink");
  connect(*root_, slot, sink);
  Element* peer = nullptr;
  EXPECT_OK(dataFlowGetPeer(b, Direction::Out, "chan:1", peer));
  EXPECT_EQ(peer, &sink);
  EXPECT_EQ(dataFlowGetPeer(sink, Direction::Out, "chan:1", peer), ConnectionNotFound);
  ASSERT_OK(dataFlowInit(*root_));

  // Three of the four slots are used and freed, so the next write wraps.
  Buffer& ring = *binOf(*root_).links[0].buffer;
  const int16_t samples[] = {1, 2, 3};
  ASSERT_OK(dataFlowWritePort(b, Direction::Out, "chan:1", samples, 3));
  ASSERT_OK(dataFlowClearPort(sink, Direction::In, "chan:0"));
  ASSERT_OK(dataFlowWritePort(b, Direction::Out, "chan:1", samples, 3));
  EXPECT_EQ(dataFlowWritePort(b, Direction::Out, "chan:1", samples, 2), BufferFull);
  EXPECT_EQ(takeError(), "task.slot.b: Circular buffer on b/chan:1 has space for 1 elements, not for 2");
  size_t written = 0;
  EXPECT_OK(dataFlowWritePortZeros(b, Direction::Out, "chan:1", 9, written));
  EXPECT_EQ(written, 1u);
  int16_t read[4] = {};
  bufferRead(ring, read, 4);
  EXPECT_THAT(read, ElementsAre(1, 2, 3, 0));
  double count = 0;
  EXPECT_OK(dataFlowGetPortReadCount(sink, Direction::In, "chan:0", count));
  EXPECT_EQ(count, 7);
  EXPECT_EQ(dataFlowGetPortReadCount(binOf(slot).element(1), Direction::In, "chan:0", count), ChannelNotBuffered);

  // Neither a new element size nor new channels may leave a port on its old buffer.
  ASSERT_OK(dataFlowDeclarePort(sink, Direction::In, "chan:0", 8, 0, 0));
  EXPECT_EQ(dataFlowCheckInit(*root_), NotInitialized);
  EXPECT_EQ(dataFlowWritePort(sink, Direction::In, "chan:0", nullptr, 1), ConnectionNotFound);
  ASSERT_OK(dataFlowInit(*root_));
  ASSERT_OK(dataFlowAddChannel(slot, Direction::Out, "more", ""));
  EXPECT_EQ(sink.inputs[0].peer, nullptr);
}

TEST_F(Bins, PortOperationsExplainWhatTheyCannotReach) {
  Element& a = add(*root_, "a");
  Element* peer = nullptr;
  double count = 0;
  int16_t cell = 0;
  const std::tuple<std::function<DataFlowRC()>, DataFlowRC, const char*> cases[] = {
      {[&] { return dataFlowGetPeer(*root_, Direction::Out, "chan:1", peer); }, ConnectionNotFound,
       "task: task is a top-level bin that has no peer connections"},
      {[&] { return dataFlowGetPeer(a, Direction::Out, "x", peer); }, DestinationChannelNotFound, ""},
      {[&] { return dataFlowGetPeer(a, Direction::In, "x", peer); }, SourceChannelNotFound, ""},
      {[&] { return dataFlowGetPeer(a, Direction::In, "chan:0", peer); }, ConnectionNotFound,
       "task.a: peer channel not found"},
      {[&] { return dataFlowGetPortReadCount(a, Direction::Out, "chan:1", count); }, ConnectionNotFound,
       "task.a: Port a/chan:1 is not connected."},
      {[&] { return dataFlowGetPortReadCount(a, Direction::In, "x", count); }, ChannelNotFound,
       "task.a: Input channel \"x\" not found."},
      {[&] { return dataFlowSetPortData(a, Direction::Out, "chan:1", &cell, 2); }, OutOfRange,
       "task.a: elementsAvailable must be 0 or 1, not 2."},
      {[&] { return dataFlowSetPortData(a, Direction::Out, "x", &cell, 0); }, ChannelNotFound,
       "task.a: Output channel \"x\" not found."},
      {[&] { return dataFlowDeclarePort(a, Direction::In, "x", 2, 0, 0); }, ChannelNotFound,
       "task.a: Input channel \"x\" not found in this element."},
      {[&] { return dataFlowStep(*root_); }, NotInitialized, "task: Element task needs initialization."},
  };
  for (const auto& [operation, rc, message] : cases) {
    EXPECT_EQ(operation(), rc) << message;
    EXPECT_EQ(takeError(), message);
  }

  RcPtr<Element> lone;
  ASSERT_OK(dataFlowNew(nullptr, "puppet", "lone", lone));
  EXPECT_EQ(dataFlowClearPort(*lone, Direction::In, "chan:0"), Failed);
  EXPECT_STREQ(dataFlowGetErrorText(*lone), "lone: Could not find bin.");
}

TEST_F(Bins, ElementsReadTheDeadlineAndTheFlushOfTheirOwnBin) {
  Element& a = add(*root_, "a");
  Element& slot = addSlot();
  Element& b = binOf(slot).element(1);
  RcPtr<Element> lone;
  ASSERT_OK(dataFlowNew(nullptr, "puppet", "lone", lone));
  binOf(*root_).schedule.deadline = 1234;
  for (const auto& [element, deadline] :
       {std::pair<Element*, uint64_t>{root_.get(), 1234}, {&a, 1234}, {&slot, 0}, {&b, 0}, {lone.get(), 0}}) {
    EXPECT_EQ(dataFlowGetDeadline(*element), deadline) << element;
  }
  binOf(slot).schedule.deadline = 99;
  EXPECT_EQ(dataFlowGetDeadline(b), 99U);

  bool flushing = true;
  ASSERT_OK(dataFlowIsFlushing(*root_, flushing));
  EXPECT_FALSE(flushing);
  binOf(*root_).schedule.flushing = true;
  ASSERT_OK(dataFlowIsFlushing(*root_, flushing));
  EXPECT_TRUE(flushing);
  EXPECT_EQ(dataFlowIsFlushing(a, flushing), NotABin);
}

TEST_F(Bins, DirectPortsShareMemoryAndObjectChannelsReleaseWhatWaits) {
  Element& a = add(*root_, "a");
  Element& b = add(*root_, "b");
  Element& c = add(*root_, "c");
  connect(*root_, a, b);
  connect(*root_, b, c);
  int16_t value = 0;
  puppet(a).onInit = [&](Element& element) {
    return dataFlowSetPortData(element, Direction::Out, "chan:1", &value, 1);
  };
  puppet(b).out = {.size = sizeof(void*), .flags = {.objects = true}};
  puppet(c).in = puppet(b).out;
  ASSERT_OK(dataFlowInit(*root_));
  EXPECT_EQ(b.inputs[0].data, &value);
  EXPECT_EQ(binOf(*root_).links[0].directHeld, 1u);

  const RcPtr<char> object = rcText("result");
  const void* handle = rcRetain(object.get());
  ASSERT_OK(dataFlowWritePort(b, Direction::Out, "chan:1", &handle, 1));
  puppet(c).in = {.size = sizeof(void*), .minCount = 1, .flags = {.optional = true}};
  EXPECT_EQ(dataFlowInit(*root_), ProcessingCheckFailed);
  EXPECT_EQ(takeError(), "task.c: Input channel \"chan:0\" marked as optional: minChunkCount must be 0, not 1.");
  EXPECT_EQ(rcRefCount(object.get()), 1);
}

}  // namespace
}  // namespace vrn::test
