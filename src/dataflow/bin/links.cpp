// Turning the connections of a bin into ring buffers and direct links.

#include "dataflow/bin/bin.h"
#include "dataflow/element/error.h"

namespace vrn {
namespace {

// The capacity of a buffer whose ports name no useful maximum, in overhangs.
constexpr size_t kDefaultChunks = 4;

// Port sizes come from model settings, and running out of heap is fatal: a buffer beyond reason is refused instead.
constexpr size_t kMaxBufferBytes = INT32_MAX;

// One end of a connection.
struct End {
  Element& element;
  DataFlowPort& port;
  bool isChannel;  // Of the bin that is being connected.
};

DataFlowRC makeBuffer(DataFlowLink& link, size_t elementSize, size_t minCount, size_t maxCount, size_t oversize = 1) {
  const size_t limit = kMaxBufferBytes / elementSize;
  const size_t overhang = std::max<size_t>(minCount, 1);
  if (overhang > limit || maxCount > limit / oversize) return DataFlowRC::NoMemory;
  const size_t capacity = oversize * maxCount < overhang ? kDefaultChunks * overhang : oversize * maxCount;
  if (capacity > limit - overhang) return DataFlowRC::NoMemory;  // The overhang is held twice.
  link.buffer = bufferNew(capacity, elementSize, overhang);
  return DataFlowRC::Ok;
}

// A channel of a bin is what the port behind it is.
void declareLike(const End& channel, const DataFlowPort& inner) {
  resizePort(channel.element, channel.port, inner.elementSize);
  channel.port.minCount = inner.minCount;
  channel.port.maxCount = inner.maxCount;
  channel.port.flags = inner.flags;
}

DataFlowRC reconcileSizes(Element& bin, const End& source, const End& destination) {
  size_t& from = source.port.elementSize;
  size_t& to = destination.port.elementSize;
  if (from == USE_PEER_ELEMENT_SIZE && to == USE_PEER_ELEMENT_SIZE) {
    return failWith(bin, DataFlowRC::ChannelsIncompatible,
                    "Source port %s/%s and destination port %s/%s both specify USE_PEER_ELEMENT_SIZE.",
                    source.element.shortName(), source.port.name(), destination.element.shortName(),
                    destination.port.name());
  }
  if (from == USE_PEER_ELEMENT_SIZE) from = to;
  if (to == USE_PEER_ELEMENT_SIZE) to = from;
  if (from != to) {
    return failWith(bin, DataFlowRC::ChannelsIncompatible,
                    "Source port %s/%s element size %zu != destination port %s/%s element size %zu.",
                    source.element.shortName(), source.port.name(), from, destination.element.shortName(),
                    destination.port.name(), to);
  }
  if (from == 0) {
    return failWith(bin, DataFlowRC::ChannelsIncompatible,
                    "Source port %s/%s and destination port %s/%s have no element size.", source.element.shortName(),
                    source.port.name(), destination.element.shortName(), destination.port.name());
  }
  return DataFlowRC::Ok;
}

// The ports of a nested bin belong to the connections of its parent.
void attach(const End& end, DataFlowPort& peer, size_t connection) {
  if (!end.isChannel) end.port.peer = &peer;
  if (!end.isChannel || !end.element.parent) end.port.connection = connection;
}

DataFlowRC makeBoundary(const Bin& bin, DataFlowLink& boundary, const DataFlowLink& link, const DataFlowPort& channel) {
  boundary.ends = link.ends;
  return makeBuffer(boundary, channel.elementSize, channel.minCount, channel.maxCount,
                    static_cast<size_t>(bin.bufferOversize));
}

void linkDirectly(DataFlowLink& link, const DataFlowPort& owner, DataFlowPort& other) {
  if (!owner.direct) return;
  link.directHeld = owner.available;
  other.data = owner.data;
}

DataFlowRC connect(Bin& bin, const BinConnection& ends) {
  const End source{bin.element(ends.source.element), bin.sourcePort(ends.source), ends.source.element == kBinSlot};
  const End destination{bin.element(ends.destination.element), bin.destinationPort(ends.destination),
                        ends.destination.element == kBinSlot};
  if (source.isChannel) {
    declareLike(source, destination.port);
  } else if (destination.isChannel) {
    declareLike(destination, source.port);
  }
  VRN_TRY(reconcileSizes(bin, source, destination));

  DataFlowLink link{.ends = ends};
  if (bin.threaded && source.isChannel) {
    VRN_TRY(makeBoundary(bin, bin.inputBoundaries[ends.source.port], link, source.port));
  }
  if (bin.threaded && destination.isChannel) {
    VRN_TRY(makeBoundary(bin, bin.outputBoundaries[ends.destination.port], link, destination.port));
  }

  const bool atChannel = source.isChannel || destination.isChannel;
  if (atChannel ? !bin.parent : !source.port.direct && !destination.port.direct) {
    VRN_TRY(makeBuffer(link, source.port.elementSize, std::max(source.port.minCount, destination.port.minCount),
                       std::max(source.port.maxCount, destination.port.maxCount)));
  } else {
    linkDirectly(link, source.port, destination.port);
    linkDirectly(link, destination.port, source.port);
  }
  attach(source, destination.port, bin.links.size());
  attach(destination, source.port, bin.links.size());
  bin.links.push_back(std::move(link));
  return DataFlowRC::Ok;
}

void disconnectPorts(Element& element) {
  for (DataFlowPort& port : element.inputs) disconnectPort(port);
  for (DataFlowPort& port : element.outputs) disconnectPort(port);
}

// The workers inside use the ports of their bins, which are about to be declared anew.
void haltAll(Bin& bin) {
  haltBin(bin);
  setInitialised(bin, false);
  for (const RcPtr<Element>& child : bin.children) {
    if (child->sweepTraits.hidesWork) haltAll(binOf(*child));
  }
}

void cutOff(Element& element, DataFlowPort& port) {
  // The peer may be a bin in the middle of its sweep, and the memory of a direct port is about to go.
  if (port.direct && port.peer) port.peer->available = port.peer->moved;
  disconnectPort(port);
  dataFlowInvalidate(element.parent ? *element.parent : element);
}

void releaseLinks(Vector<DataFlowLink>& links) {
  for (DataFlowLink& link : links) dataFlowReleaseBufferObjects(link);
  links.clear();
}

}  // namespace

DataFlowRC dataFlowBinConnectAll(Element& bin) {
  Bin& inside = binOf(bin);
  if (inside.threaded) {
    inside.inputBoundaries.resize(bin.inputs.size());
    inside.outputBoundaries.resize(bin.outputs.size());
  }
  const std::span<const BinConnection> connections = inside.connections;
  for (size_t i = 0; i < connections.size(); ++i) {
    VRN_TRY(checkConnection(bin, connections[i]));
    VRN_TRY(checkUnused(bin, connections[i], connections.first(i)));
    VRN_TRY(connect(inside, connections[i]));
  }
  return DataFlowRC::Ok;
}

void dataFlowBinReleaseBuffers(Bin& bin) {
  haltAll(bin);
  if (!bin.links.empty()) {
    for (const RcPtr<Element>& child : bin.children) disconnectPorts(*child);
    if (!bin.parent) disconnectPorts(bin);
  }
  releaseLinks(bin.links);
  releaseLinks(bin.inputBoundaries);
  releaseLinks(bin.outputBoundaries);
}

void dataFlowReleaseBufferObjects(DataFlowLink& link) {
  if (!link.buffer) return;
  if (link.cargo == Cargo::Objects) {
    for (void* object = nullptr; bufferRead(*link.buffer, &object, 1) == 1;) rcRelease(object);
  }
  bufferDiscard(*link.buffer);
}

void disconnectPort(DataFlowPort& port) {
  port.peer = nullptr;
  port.connection = kNotConnected;
  if (port.direct) return;
  port.data = nullptr;
  port.available = 0;
  port.moved = 0;
}

void disconnectElement(Element& element) {
  if (!element.parent || element.slot == kNoSlot) return;
  Bin& outside = binOf(*element.parent);
  setInitialised(outside, false);
  for (DataFlowLink& link : outside.links) {
    const auto [source, destination] = link.ends;
    if (link.isCut || (source.element != element.slot && destination.element != element.slot)) continue;
    if (source.element != kBinSlot) disconnectPort(outside.sourcePort(source));
    if (destination.element != kBinSlot) disconnectPort(outside.destinationPort(destination));
    link.isCut = true;
  }
}

void resizePort(Element& element, DataFlowPort& port, size_t elementSize) {
  if (port.isConnected() && port.elementSize != elementSize) {
    if (elementSize == USE_PEER_ELEMENT_SIZE) return;  // It has that size already.
    cutOff(element, port);
  }
  port.elementSize = elementSize;
}

void reflagPort(Element& element, DataFlowPort& port, PortFlags flags) {
  const bool differs = flags.objects != port.flags.objects || flags.relays != port.flags.relays;
  if (port.isConnected() && differs) cutOff(element, port);
  port.flags = flags;
}

}  // namespace vrn
