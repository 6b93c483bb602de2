#include "dataflow/bin/structure.h"

#include "core/util/text.h"
#include "dataflow/bin/bin.h"
#include "dataflow/element/error.h"

namespace vrn {
namespace {

Element* nearestBin(Element& element) { return element.asBin() ? &element : element.parent; }

// Seen from inside a bin, its channels point the other way.
Direction sideOf(size_t slot, Direction direction) {
  if (slot != kBinSlot) return direction;
  return direction == Direction::In ? Direction::Out : Direction::In;
}

bool hasPort(const Bin& bin, BinPort end, Direction direction) {
  const Vector<DataFlowPort>& ports = bin.element(end.element).ports(sideOf(end.element, direction));
  return end.port < ports.size() && ports[end.port].name();
}

std::optional<uint32_t> slotIn(const Element& bin, const Element& element) {
  if (&element == &bin) return kBinSlot;
  const bool isChild = element.parent == &bin && element.slot != kNoSlot;
  return isChild ? std::optional(static_cast<uint32_t>(element.slot)) : std::nullopt;
}

const DataFlowPortEntry& channelEntry(Bin& bin, std::string_view name, std::string_view description) {
  for (const Owned<ChannelName>& channel : bin.channelNames) {
    if (channel->name == name) return channel->entry;
  }
  ChannelName& channel = *bin.channelNames.emplace_back(makeOwned<ChannelName>());
  channel.name = name;
  channel.description = description;
  channel.entry = {channel.name.c_str(), channel.description.c_str()};
  return channel.entry;
}

// Ports are reached through pointers, from inside the bin and from outside.
void prepareToChangePorts(Element& bin) {
  dataFlowBinReleaseBuffers(binOf(bin));
  disconnectElement(bin);
}

// The connections that touch a slot go, and those to later slots follow their elements.
void forgetConnections(Bin& bin, uint32_t slot) {
  std::erase_if(bin.connections,
                [&](const BinConnection& c) { return c.source.element == slot || c.destination.element == slot; });
  for (BinConnection& connection : bin.connections) {
    if (connection.source.element > slot) --connection.source.element;
    if (connection.destination.element > slot) --connection.destination.element;
  }
}

// The element leaves the bin's lists first, because its end may call back into the bin.
void drop(Bin& bin, size_t slot) {
  const auto place = bin.children.begin() + static_cast<ptrdiff_t>(slot - 1);
  const RcPtr<Element> element = std::move(*place);
  bin.children.erase(place);
  bin.childrenByName.erase(element->shortName());
  for (size_t later = slot; later < bin.slotCount(); ++later) bin.element(later).slot = later;
  element->slot = 0;
  detachElement(*element);
}

bool isInitialised(const Element& element) {
  if (!element.asBin()) return true;
  const auto& children = binOf(element).children;
  return binOf(element).initialised && std::ranges::all_of(children, [](const auto& c) { return isInitialised(*c); });
}

}  // namespace

// ---- Channels.

std::optional<uint32_t> portIndex(const Element& element, Direction direction, std::string_view name) {
  const Vector<DataFlowPort>& ports = element.ports(direction);
  for (uint32_t i = 0; i < ports.size() && ports[i].name(); ++i) {
    if (name == ports[i].name()) return i;
  }
  return std::nullopt;
}

DataFlowRC dataFlowBinAddPort(Element& bin, Direction direction, std::string_view name, std::string_view description) {
  VRN_TRY(requireBin(bin));
  if (portIndex(bin, direction, name)) {
    return failWith(bin, DataFlowRC::ChannelExists, "%sput channel \"%.*s\" already exists in \"%s\"",
                    directionName(direction), VRN_TEXT_ARGS(name), bin.fullName.c_str());
  }
  prepareToChangePorts(bin);
  bin.ports(direction).push_back({.entry = &channelEntry(binOf(bin), name, description)});
  return DataFlowRC::Ok;
}

DataFlowRC dataFlowBinLoadChannels(Element& bin, Direction direction) {
  VRN_TRY(requireBin(bin));
  prepareToChangePorts(bin);
  bin.ports(direction).clear();
  const BinConfig* config = binOf(bin).config();
  if (!config) return DataFlowRC::Ok;

  const bool isInput = direction == Direction::In;
  for (const BinChannel& channel :
       isInput ? arrayOf(config->inputs, config->inputCount) : arrayOf(config->outputs, config->outputCount)) {
    VRN_TRY(dataFlowBinAddPort(bin, direction, textOf(channel.name, channel.nameSize),
                               textOf(channel.description, channel.descriptionSize)));
  }
  return DataFlowRC::Ok;
}

DataFlowRC dataFlowAddChannel(Element& bin, Direction direction, const char* name, const char* description) {
  VRN_TRY(dataFlowEnter(bin));
  if (!name) return failWith(bin, DataFlowRC::InvalidArgument, "Channel name argument must not be NULL");
  if (!description) return failWith(bin, DataFlowRC::InvalidArgument, "Channel desc argument must not be NULL");
  return guarded(bin, [&] {
    VRN_TRY(requireConfigObject(bin));
    VRN_TRY(requireIdle(bin, keyName(Key::Config)));
    VRN_TRY(dataFlowBinAddPort(bin, direction, name, description));
    writeConfig(binOf(bin));
    return DataFlowRC::Ok;
  });
}

// ---- Elements.

void adoptElement(Bin& bin, RcPtr<Element> element) {
  element->slot = bin.slotCount();
  bin.childrenByName.emplace(element->shortName(), element.get());
  bin.children.push_back(std::move(element));
  setInitialised(bin, false);
}

DataFlowRC dataFlowBinAddElement(Element& bin, RcPtr<Element> element) {
  VRN_TRY(requireConfigObject(bin));
  VRN_TRY(requireIdle(bin, keyName(Key::Config)));
  adoptElement(binOf(bin), std::move(element));
  writeConfig(binOf(bin));
  return DataFlowRC::Ok;
}

DataFlowRC dataFlowRemoveElement(Element& bin, Element& element) {
  VRN_TRY(requireBin(bin));
  const TreeLock lock(*bin.tree);
  const uint32_t slot = slotIn(bin, element).value_or(0);
  if (slot == kBinSlot) return DataFlowRC::NotInBin;
  VRN_TRY(requireIdle(bin, keyName(Key::Config)));

  VRN_TRY(requireConfigObject(bin));
  forgetConnections(binOf(bin), slot);
  dataFlowBinReleaseBuffers(binOf(bin));
  drop(binOf(bin), slot);
  writeConfig(binOf(bin));
  return DataFlowRC::Ok;
}

void dropElements(Bin& bin) {
  dataFlowBinReleaseBuffers(bin);
  while (!bin.children.empty()) drop(bin, bin.children.size());
  bin.connections.clear();
}

DataFlowRC dataFlowFindChild(Element& bin, std::string_view path, Element** found) {
  if (!path.empty()) VRN_TRY(requireBin(bin));
  Element* element = &bin;
  for (std::string_view rest = path; element && !rest.empty();) {
    const std::string_view name = takeField(rest, ".");
    const Bin* inside = element->asBin();
    element = inside && inside->childrenByName.contains(name) ? inside->childrenByName.at(name) : nullptr;
  }
  if (!element) {
    if (found) dataFlowDescribeError(bin, "Element \"%.*s\" not found.", VRN_TEXT_ARGS(path));
    return DataFlowRC::NotInBin;
  }
  if (found) *found = element;
  return DataFlowRC::Ok;
}

// ---- Connections.

DataFlowRC checkConnection(Element& bin, const BinConnection& connection) {
  const Bin& inside = binOf(bin);
  if (connection.source.element >= inside.slotCount()) return DataFlowRC::SourceNotInBin;
  if (connection.destination.element >= inside.slotCount()) return DataFlowRC::DestinationNotInBin;
  if (!hasPort(inside, connection.source, Direction::Out)) return DataFlowRC::SourceChannelNotFound;
  if (!hasPort(inside, connection.destination, Direction::In)) return DataFlowRC::DestinationChannelNotFound;
  return DataFlowRC::Ok;
}

DataFlowRC checkUnused(Element& bin, const BinConnection& connection, std::span<const BinConnection> others) {
  const Bin& inside = binOf(bin);
  const auto [source, destination] = connection;
  if (std::ranges::count(others, source, &BinConnection::source)) {
    return failWith(bin, DataFlowRC::SourceConnected, "Source port %s/%s is already connected.",
                    inside.element(source.element).shortName(), inside.sourcePort(source).name());
  }
  if (std::ranges::count(others, destination, &BinConnection::destination)) {
    return failWith(bin, DataFlowRC::DestinationConnected, "Destination port %s/%s is already connected.",
                    inside.element(destination.element).shortName(), inside.destinationPort(destination).name());
  }
  return DataFlowRC::Ok;
}

DataFlowRC dataFlowBinAddConnection(Element& bin, BinConnection connection) {
  VRN_TRY(requireConfigObject(bin));
  VRN_TRY(checkConnection(bin, connection));
  VRN_TRY(checkUnused(bin, connection, binOf(bin).connections));
  binOf(bin).connections.push_back(connection);
  dataFlowInvalidate(bin);
  writeConfig(binOf(bin));
  return DataFlowRC::Ok;
}

DataFlowRC dataFlowConnect(Element& bin, Element& source, std::string_view sourcePort, Element& destination,
                           std::string_view destinationPort) {
  return guarded(bin, [&] {
    VRN_TRY(requireBin(bin));
    const std::optional<uint32_t> from = slotIn(bin, source);
    const std::optional<uint32_t> to = slotIn(bin, destination);
    if (!from) return DataFlowRC::SourceNotInBin;
    if (!to) return DataFlowRC::DestinationNotInBin;

    // The codes name the side of the port that was searched: data has its destination at an output.
    const std::optional<uint32_t> output = portIndex(source, sideOf(*from, Direction::Out), sourcePort);
    const std::optional<uint32_t> input = portIndex(destination, sideOf(*to, Direction::In), destinationPort);
    if (!output) return DataFlowRC::DestinationChannelNotFound;
    if (!input) return DataFlowRC::SourceChannelNotFound;
    return dataFlowBinAddConnection(bin, {{*from, *output}, {*to, *input}});
  });
}

// ---- The state of initialisation.

void setInitialised(Bin& bin, bool initialised) {
  if (bin.initialised.exchange(initialised) != initialised) bin.tree->uninitialisedBins += initialised ? -1 : 1;
}

void dataFlowInvalidate(Element& element) {
  if (Element* bin = nearestBin(element)) setInitialised(binOf(*bin), false);
}

DataFlowRC dataFlowCheckInit(const Element& bin) {
  VRN_TRY(requireBin(bin));
  return bin.tree->uninitialisedBins == 0 || isInitialised(bin) ? DataFlowRC::Ok : DataFlowRC::NotInitialized;
}

DataFlowRC dataFlowCheckInitOrLoading(const Element& bin) {
  return bin.asBin() && binOf(bin).loading ? DataFlowRC::Ok : dataFlowCheckInit(bin);
}

DataFlowRC dataFlowSetLoading(Element& bin, bool loading) {
  VRN_TRY(requireBin(bin));
  const TreeLock lock(*bin.tree);
  binOf(bin).loading = loading;
  return DataFlowRC::Ok;
}

}  // namespace vrn
