#include "dataflow/bin/ports.h"

#include <cstring>

#include "dataflow/bin/bin.h"
#include "dataflow/element/error.h"

namespace vrn {
namespace {

// The bin whose links the element's ports refer to; null for a root that is no bin.
Bin* surroundingBin(const Element& element) { return element.parent ? element.parent->asBin() : element.asBin(); }

// A channel of the element's own bin has memory of its own, which may be in use.
bool leadsToChannel(const Element& element, const DataFlowPort& port) {
  if (!port.isConnected()) return false;
  const auto [source, destination] = surroundingBin(element)->links[port.connection].ends;
  return source.element == kBinSlot || destination.element == kBinSlot;
}

// The ring buffer behind a connected port. Where the connection ends at a channel of a threaded bin, that is the
// channel's boundary buffer: whatever lies beyond belongs to another thread, also in a root. At a channel of any other
// nested bin, it is the buffer behind the channel.
Buffer* dataFlowFindPortBuffer(const Element& element, const DataFlowPort& port) {
  const Bin& bin = *surroundingBin(element);
  const DataFlowLink& link = bin.links[port.connection];
  const auto [source, destination] = link.ends;
  if (link.buffer && !element.parent) return link.buffer.get();
  if (!bin.inputBoundaries.empty() && source.element == kBinSlot) return bin.inputBoundaries[source.port].buffer.get();
  if (!bin.outputBoundaries.empty() && destination.element == kBinSlot) {
    return bin.outputBoundaries[destination.port].buffer.get();
  }
  if (link.buffer || (source.element != kBinSlot && destination.element != kBinSlot)) return link.buffer.get();
  return port.peer->isConnected() ? dataFlowFindPortBuffer(bin, *port.peer) : nullptr;
}

DataFlowRC findBuffer(Element& element, Direction direction, std::string_view name, Buffer*& buffer) {
  const DataFlowPort* port = dataFlowFindPort(element, direction, name);
  if (!port) return DataFlowRC::ChannelNotFound;
  if (!port->isConnected()) {
    return failWith(element, DataFlowRC::ConnectionNotFound, "Port %s/%s is not connected.", element.shortName(),
                    port->name());
  }
  buffer = dataFlowFindPortBuffer(element, *port);
  if (buffer) return DataFlowRC::Ok;
  return failWith(element, DataFlowRC::ChannelNotBuffered, "Port %s/%s is not buffered.", element.shortName(),
                  port->name());
}

// The counts of a boundary buffer are shared with the thread outside the worker's bin.
CncrLockable* boundaryMutex(const Element& element) {
  for (const Element* outer = element.parent; outer; outer = outer->parent) {
    if (binOf(*outer).worker) return binOf(*outer).worker->stateMutex();
  }
  return nullptr;
}

// A pending reservation is the scheduler's, and nothing can be written past it.
size_t freeSpace(const Buffer& buffer) {
  return bufferGetReserved(buffer) > 0 ? 0 : bufferGetCapacity(buffer) - bufferGetCount(buffer);
}

// There is space for `count`. Null writes zeros.
void dataFlowPortWrite(Buffer& buffer, const void* data, size_t count) {
  if (data) {
    bufferWrite(buffer, data, count);
    return;
  }
  while (count > 0) {
    const BufferRun run = bufferReserveWrite(buffer, count);
    std::memset(run.data, 0, run.count * bufferGetElementSize(buffer));
    bufferCommitWrite(buffer, run.count);
    count -= run.count;
  }
}

}  // namespace

DataFlowPort* dataFlowFindPort(Element& element, Direction direction, std::string_view name, size_t* index) {
  const std::optional<uint32_t> found = portIndex(element, direction, name);
  if (!found) {
    dataFlowDescribeError(element, "%sput channel \"%.*s\" not found.", directionName(direction), VRN_TEXT_ARGS(name));
    return nullptr;
  }
  if (index) *index = *found;
  return &element.ports(direction)[*found];
}

DataFlowRC dataFlowFindPortEntry(Element& element, Direction direction, std::string_view name,
                                 const DataFlowPortEntry*& entry, size_t* index) {
  const DataFlowPort* port = dataFlowFindPort(element, direction, name, index);
  if (!port) return DataFlowRC::ChannelNotFound;
  entry = port->entry;
  return DataFlowRC::Ok;
}

DataFlowRC dataFlowGetPort(Element& element, Direction direction, std::string_view name, DataFlowPort*& port) {
  const std::optional<uint32_t> index = portIndex(element, direction, name);
  if (!index) {
    dataFlowDescribeError(element, "%sput channel \"%.*s\" not found in this element.", directionName(direction),
                          VRN_TEXT_ARGS(name));
    return DataFlowRC::ChannelNotFound;
  }
  port = &element.ports(direction)[*index];
  return DataFlowRC::Ok;
}

DataFlowRC dataFlowDeclarePort(Element& element, Direction direction, std::string_view name, size_t elementSize,
                               size_t minCount, size_t maxCount) {
  DataFlowPort* port = nullptr;
  VRN_TRY(dataFlowGetPort(element, direction, name, port));
  resizePort(element, *port, elementSize);
  port->minCount = minCount;
  port->maxCount = std::max(minCount, maxCount);
  return DataFlowRC::Ok;
}

DataFlowRC dataFlowSetPortFlags(Element& element, Direction direction, std::string_view name, PortFlags flags) {
  DataFlowPort* port = nullptr;
  VRN_TRY(dataFlowGetPort(element, direction, name, port));
  reflagPort(element, *port, flags);
  if (!flags.optional || port->minCount == 0) return DataFlowRC::Ok;
  return failWith(element, DataFlowRC::ProcessingCheckFailed,
                  "%sput channel \"%s\" marked as optional: minChunkCount must be 0, not %zu.",
                  directionName(direction), port->name(), port->minCount);
}

DataFlowRC dataFlowSetPortData(Element& element, Direction direction, std::string_view name, void* data, size_t count) {
  if (count > 1) return failWith(element, DataFlowRC::OutOfRange, "elementsAvailable must be 0 or 1, not %zu.", count);
  DataFlowPort* port = dataFlowFindPort(element, direction, name);
  if (!port) return DataFlowRC::ChannelNotFound;
  port->direct = true;
  port->data = data;
  port->available = count;
  if (port->peer && !leadsToChannel(element, *port)) port->peer->data = data;
  return DataFlowRC::Ok;
}

void lendObject(Element& element, DataFlowPort& output, void* data) {
  if (surroundingBin(element)->links[output.connection].ends.destination.element == kBinSlot)
    return output.append(data, 1);
  output.data = output.peer->data = data;
  output.moved = 1;
}

DataFlowRC dataFlowGetPeer(Element& element, Direction direction, std::string_view name, Element*& peer) {
  if (!element.parent) {
    return failWith(element, DataFlowRC::ConnectionNotFound, "%s is a top-level bin that has no peer connections",
                    element.fullName.c_str());
  }
  const bool isOutput = direction == Direction::Out;
  const std::optional<uint32_t> index = portIndex(element, direction, name);
  if (!index) return isOutput ? DataFlowRC::DestinationChannelNotFound : DataFlowRC::SourceChannelNotFound;

  // The config record knows the connections before the bin is initialised, which is when elements ask.
  Element& bin = *element.parent;
  const BinPort here{static_cast<uint32_t>(element.slot), *index};
  for (const BinConnection& connection : binOf(bin).connections) {
    if (element.slot == kNoSlot || (isOutput ? connection.source : connection.destination) != here) continue;
    VRN_TRY(checkConnection(bin, connection));
    const uint32_t other = (isOutput ? connection.destination : connection.source).element;
    if (other == 0) return dataFlowGetPeer(bin, direction, name, peer);
    peer = &binOf(bin).element(other);
    return DataFlowRC::Ok;
  }
  return failWith(element, DataFlowRC::ConnectionNotFound, "peer channel not found");
}

DataFlowRC dataFlowGetPortReadCount(Element& element, Direction direction, std::string_view name, double& count) {
  Buffer* buffer = nullptr;
  VRN_TRY(findBuffer(element, direction, name, buffer));
  const LockGuard lock(boundaryMutex(element));
  count = bufferGetReadCountDouble(*buffer);
  return DataFlowRC::Ok;
}

DataFlowRC dataFlowClearPort(Element& element, Direction direction, std::string_view name) {
  Bin* bin = surroundingBin(element);
  if (!bin) return failWith(element, DataFlowRC::Failed, "Could not find bin.");
  const DataFlowPort* port = dataFlowFindPort(element, direction, name);
  if (!port) return DataFlowRC::ChannelNotFound;
  if (port->isConnected()) dataFlowReleaseBufferObjects(bin->links[port->connection]);
  return DataFlowRC::Ok;
}

DataFlowRC dataFlowWritePort(Element& element, Direction direction, std::string_view name, const void* data,
                             size_t count) {
  Buffer* buffer = nullptr;
  VRN_TRY(findBuffer(element, direction, name, buffer));
  size_t space = 0;
  {
    const LockGuard lock(boundaryMutex(element));
    space = freeSpace(*buffer);
    if (space >= count) dataFlowPortWrite(*buffer, data, count);
  }
  if (space < count) {
    return failWith(element, DataFlowRC::BufferFull,
                    "Circular buffer on %s/%.*s has space for %zu elements, not for %zu", element.shortName(),
                    VRN_TEXT_ARGS(name), space, count);
  }
  return DataFlowRC::Ok;
}

DataFlowRC dataFlowWritePortZeros(Element& element, Direction direction, std::string_view name, size_t count,
                                  size_t& written) {
  Buffer* buffer = nullptr;
  VRN_TRY(findBuffer(element, direction, name, buffer));
  const LockGuard lock(boundaryMutex(element));
  written = std::min(count, freeSpace(*buffer));
  dataFlowPortWrite(*buffer, nullptr, written);
  return DataFlowRC::Ok;
}

}  // namespace vrn
