// The inside of a bin, for the engine. A bin's structure is held in its "config" object: applying that builds the
// elements, channels and setting maps; changes to those are written back into it; and initialisation turns its
// connections into ring buffers.
#pragma once

#include "core/base/maps.h"
#include "core/collections/ring_buffer.h"
#include "core/records/bin_config.h"
#include "dataflow/bin/scheduler.h"
#include "dataflow/bin/structure.h"
#include "dataflow/bin/worker.h"

namespace vrn {

enum class Cargo : uint8_t {
  Bytes,
  Objects,         // A reference is held on each, from the call that produces it to the call that consumes it.
  DroppedObjects,  // The consumer would not release them: they end with the call that produces them, and it gets zeros.
};

// What carries the data of one connection. With neither a buffer nor a direct link, the connection ends at a channel
// of a nested bin, and the element works in place on the bin's port.
struct DataFlowLink {
  BinConnection ends{};  // Checked, and true while the bin is initialised.
  RcPtr<Buffer> buffer;
  Cargo cargo = Cargo::Bytes;
  bool isCut = false;     // An element at one end has lost its ports since.
  size_t directHeld = 0;  // The number of elements that a direct link holds: 0 or 1.
};

struct SettingMap {
  static constexpr const char* kRcName = "SettingMap";

  String name;
  Key kind;
  Vector<String> targets;
  bool forwarding = false;
};

// An input and an output channel of the same name share one.
struct ChannelName {
  String name;
  String description;
  DataFlowPortEntry entry;
};

// The element type "dataflow-bin": an element whose inside is a graph of elements. What it does is the engine's, in the
// operations that take a bin.
class Bin final : public Element {
 public:
  static constexpr int32_t kDefaultPushBufferSize = 8000;

  Bin() { sweepTraits.schedulesOthers = true; }
  ~Bin() override;

  // Slot 0 is the bin itself.
  size_t slotCount() const { return children.size() + 1; }
  Element& element(size_t slot) const { return slot == kBinSlot ? self() : *children[slot - 1]; }

  // The record of the bin's structure: the one applied last, or the one written since it changed. Null after a null
  // "config".
  const BinConfig* config() const { return configObject ? configObject->as<BinConfig>() : nullptr; }

  // The ports that the ends of a connection name.
  DataFlowPort& sourcePort(BinPort end) const {
    return end.element == kBinSlot ? self().inputs[end.port] : element(end.element).outputs[end.port];
  }
  DataFlowPort& destinationPort(BinPort end) const {
    return end.element == kBinSlot ? self().outputs[end.port] : element(end.element).inputs[end.port];
  }

  // Structure. The connections are checked when the bin is initialised, since their ends may not exist before.
  RcPtr<CntrObj> configObject;
  Vector<RcPtr<Element>> children;
  Vector<BinConnection> connections;
  HashMap<std::string_view, Element*> childrenByName;
  Vector<Owned<ChannelName>> channelNames;
  Vector<RcPtr<SettingMap>> maps;  // In the order of the config record.
  HashMap<std::string_view, size_t> mapsByName;

  // Made by initialisation: a link for each connection and, in a threaded bin, for each channel. The boundary of a
  // channel that nothing inside is connected to has no buffer.
  Vector<DataFlowLink> links;
  Vector<DataFlowLink> inputBoundaries;
  Vector<DataFlowLink> outputBoundaries;
  std::atomic<bool> initialised = false;  // Written by setInitialised only.
  bool loading = false;
  bool configuring = false;    // While a "config" is being applied.
  bool recordIsStale = false;  // The structure has changed meanwhile.

  // Settings.
  bool autoFlush = true;
  bool threaded = false;
  int32_t bufferOversize = 1;
  int32_t pushBufferSize = kDefaultPushBufferSize;  // Bytes.
  uint64_t pushDurationLimit = 0;                   // Clock ticks; 0 for none.

  // Kept by the scheduler.
  std::atomic<bool> running = false;  // From RunStart to RunStop.
  std::atomic<bool> inPush = false;   // Inside a sweep of its elements.
  std::atomic<bool> atWork = false;   // See SweepMark.
  std::atomic<int> holds = 0;         // See BinHold.
  BinSchedule schedule;
  RootChannels channels;
  Owned<DataFlowBinWorker> worker;  // Of a threaded bin, from prepareBin to haltBin.

 private:
  // The engine's operations take the bin as an element that may change even where they are given it as a constant.
  Bin& self() const { return const_cast<Bin&>(*this); }

  Status create() override;
  Status init() override;
  Status push(PortSpan inputs, PortSpan outputs) override;
  Status onEvent(DataFlowEvent event) override;
  Status onOtherSetting(const char* name, DataFlowSetting& setting) override;

  bool isCounted_ = false;  // Among the tree's uninitialised bins, from its creation.
};

// Like a pointer to a bin's inside, a constant element gives a bin that may change.
inline Bin* Element::asBin() const { return isBin() ? static_cast<Bin*>(const_cast<Element*>(this)) : nullptr; }

// An element that is known to be a bin.
inline Bin& binOf(const Element& element) { return static_cast<Bin&>(const_cast<Element&>(element)); }

// Marks a scope, besides a sweep, in which a handler or a stream may be called while the bin's elements, ports or
// worker are in use. The bin takes no new "config" meanwhile.
class [[nodiscard]] BinHold {
 public:
  explicit BinHold(Bin& bin, bool on = true) : bin_(bin), count_(on) { bin_.holds += count_; }
  ~BinHold() { bin_.holds -= count_; }
  BinHold(const BinHold&) = delete;
  BinHold& operator=(const BinHold&) = delete;

 private:
  Bin& bin_;
  int count_;
};

// The operations of the type "dataflow-bin" that do not belong to the scheduler.
DataFlowRC dataFlowBinInit(Element& bin);
DataFlowRC dataFlowBinApplySetting(Element& bin, const char* name, DataFlowSetting& setting);

void setInitialised(Bin& bin, bool initialised);

// Ok if the element is a bin.
inline DataFlowRC requireBin(const Element& element) { return element.asBin() ? DataFlowRC::Ok : DataFlowRC::NotABin; }

// Whether the name is one of the settings that every bin has, and so no map.
bool isBinSetting(std::string_view name);

// SettingNotAvailable, with a message about `what`, while the bin's elements are being run or could be at any moment.
DataFlowRC requireIdle(Element& bin, const char* what);

// ---- The config record.

// Checks a config object, and then replaces the bin's elements, channels and maps with those that it describes.
DataFlowRC applyConfig(Element& bin, RcPtr<CntrObj> object);

// NotABin for another element, and ConfigMissing for a bin whose "config" is null: its structure cannot change.
DataFlowRC requireConfigObject(const Element& bin);

// After a change of the bin's structure: writes its record anew, and makes that the value of its "config". While a
// "config" is being applied, the record is written once at the end.
void writeConfig(Bin& bin);

// Makes the object the value of the "config" setting, without applying it.
void dataFlowBinStoreConfig(Element& bin, RcPtr<CntrObj> object);

// ---- Elements, channels and connections.

// Makes an element that has a parent but no slot in it yet.
DataFlowRC constructElement(Element* parent, std::string_view typeName, std::string_view name, RcPtr<Element>& element);

// The first gives an element the next slot; the second also writes the config record.
void adoptElement(Bin& bin, RcPtr<Element> element);
DataFlowRC dataFlowBinAddElement(Element& bin, RcPtr<Element> element);

// Drops all elements, last first, the links between them and the connections. The config record stays as it is.
void dropElements(Bin& bin);

std::optional<uint32_t> portIndex(const Element& element, Direction direction, std::string_view name);

DataFlowRC dataFlowBinAddPort(Element& bin, Direction direction, std::string_view name, std::string_view description);
DataFlowRC dataFlowBinLoadChannels(Element& bin, Direction direction);  // From the config record.

DataFlowRC dataFlowBinAddConnection(Element& bin, BinConnection connection);

// Whether both ends of a connection of the config record, which may come from a file, name ports that exist.
DataFlowRC checkConnection(Element& bin, const BinConnection& connection);

// Whether a checked connection shares no port with the others.
DataFlowRC checkUnused(Element& bin, const BinConnection& connection, std::span<const BinConnection> others);

// ---- Links.

// For a bin that has no links.
DataFlowRC dataFlowBinConnectAll(Element& bin);

// Decides the cargo of the links in and around a bin that has just been connected. ChannelsIncompatible if anything but
// objects could reach an object input.
DataFlowRC traceObjects(Element& bin);

// Also ends the workers inside, disconnects the ports of the bin's elements, and leaves the bin uninitialised.
void dataFlowBinReleaseBuffers(Bin& bin);

// Cuts a port off from its connection until the next initialisation.
void disconnectPort(DataFlowPort& port);

// Before an element's ports are moved or freed: disconnects them and their peers, and invalidates its parent.
void disconnectElement(Element& element);

// A ring buffer keeps its element size, so a connected port that gets another is disconnected.
void resizePort(Element& element, DataFlowPort& port, size_t elementSize);

// The same for a port that starts or ceases to carry objects.
void reflagPort(Element& element, DataFlowPort& port, PortFlags flags);

// Empties a link's buffer, releasing the objects of an object channel.
void dataFlowReleaseBufferObjects(DataFlowLink& link);

// ---- Setting maps.

// The name of a map lies inside its bin: it has no step upwards.
bool isMapName(std::string_view name);

void adoptMap(Bin& bin, SettingMap map);

DataFlowRC dataFlowBinMapSetting(Element& bin, std::string_view name, SettingName kind, SettingName target);

// Passes a write or a read request of a mapped setting on to its targets.
DataFlowRC forwardSetting(Element& bin, std::string_view name, DataFlowSetting& setting);

struct ExposedSetting {
  Element* owner;
  String name;
};

// The outermost bin that exposes a setting, with its name there; the element and the name themselves if none does.
ExposedSetting dataFlowFindMappedSetting(Element& element, std::string_view name);

}  // namespace vrn
