// Deciding which links hold references.
//
// Connections come from model files, and to a ring buffer a handle is just bytes. So each connection of handle size is
// followed, through the channels of bins, to the elements at its two ends, and only what an object output has produced
// may reach an object input. An element that relays takes part as if its ports were object ports, provided that all of
// its inputs bring objects.

#include "dataflow/bin/bin.h"
#include "dataflow/element/error.h"

namespace vrn {
namespace {

// A port of an element that is no bin, or a channel of the root. Empty where a route leads nowhere, or into a bin that
// cannot run before it is initialised, and the routes with it.
struct Terminal {
  const Element* element = nullptr;
  const DataFlowPort* port = nullptr;
};

struct Route {
  Bin& bin;
  DataFlowLink& link;
  Terminal producer;
  Terminal consumer;
};

// The end of a link that lies at an output (upstream) or at an input (downstream).
BinPort endAt(const DataFlowLink& link, Direction side) {
  return side == Direction::Out ? link.ends.source : link.ends.destination;
}

// No port has two connections, so a walk that does not end comes back to its start.
Terminal follow(const Bin* bin, const DataFlowLink& start, Direction side) {
  const Direction opposite = side == Direction::Out ? Direction::In : Direction::Out;
  const DataFlowLink* link = &start;
  do {
    const BinPort end = endAt(*link, side);
    const Element& element = bin->element(end.element);
    const DataFlowPort& port = side == Direction::Out ? bin->sourcePort(end) : bin->destinationPort(end);
    if (!element.asBin() || !element.parent) return {&element, &port};

    bin = &binOf(end.element == kBinSlot ? *element.parent : element);
    if (!bin->initialised) break;
    const BinPort entry{static_cast<uint32_t>(end.element == kBinSlot ? element.slot : kBinSlot), end.port};
    const auto next = std::ranges::find(bin->links, entry, [&](const DataFlowLink& l) { return endAt(l, opposite); });
    if (next == bin->links.end()) break;
    link = &*next;
  } while (link != &start);
  return {};
}

class Tracer {
 public:
  explicit Tracer(Bin& top) {
    collect(top);
    for (bool changed = true; changed;) {
      changed = false;
      for (const Route& route : routes_) {
        if (!route.consumer.port || !route.consumer.port->flags.relays || bringsObjects(route)) continue;
        changed |= relaysBytes_.insert(route.consumer.element).second;
      }
    }
  }

  DataFlowRC check(Element& reporter) const {
    for (const Route& route : routes_) {
      if (!route.consumer.port || !takesPart(route.consumer) || bringsObjects(route)) continue;
      return failWith(reporter, DataFlowRC::ChannelsIncompatible,
                      "Destination port %s/%s takes objects, but source port %s/%s carries plain data.",
                      route.consumer.element->shortName(), route.consumer.port->name(),
                      route.producer.element->shortName(), route.producer.port->name());
    }
    return DataFlowRC::Ok;
  }

  void apply() const {
    for (const Route& route : routes_) {
      const Cargo cargo = cargoOf(route);
      const auto [source, destination] = route.link.ends;
      setCargo(route.link, cargo);
      if (!route.bin.threaded) continue;
      if (source.element == kBinSlot) setCargo(route.bin.inputBoundaries[source.port], cargo);
      if (destination.element == kBinSlot) setCargo(route.bin.outputBoundaries[destination.port], cargo);
    }
  }

 private:
  void collect(Bin& bin) {
    if (!bin.initialised) return;
    for (DataFlowLink& link : bin.links) {
      if (bin.sourcePort(link.ends.source).elementSize != sizeof(void*)) continue;
      routes_.push_back({bin, link, follow(&bin, link, Direction::Out), follow(&bin, link, Direction::In)});
    }
    for (const RcPtr<Element>& child : bin.children) {
      if (child->asBin()) collect(binOf(*child));
    }
  }

  bool takesPart(Terminal end) const {
    if (end.element->asBin()) return end.port->flags.objects && end.element->tree->channelsCarryObjects;
    return end.port->flags.objects || (end.port->flags.relays && !relaysBytes_.contains(end.element));
  }

  bool bringsObjects(const Route& route) const { return !route.producer.port || takesPart(route.producer); }

  Cargo cargoOf(const Route& route) const {
    if (!bringsObjects(route)) return Cargo::Bytes;
    if (route.consumer.port && takesPart(route.consumer)) return Cargo::Objects;
    return route.producer.port ? Cargo::DroppedObjects : Cargo::Bytes;
  }

  // What waits in a link was put there under the old rule.
  static void setCargo(DataFlowLink& link, Cargo cargo) {
    if (link.cargo == cargo) return;
    dataFlowReleaseBufferObjects(link);
    link.cargo = cargo;
  }

  Vector<Route> routes_;
  Set<const Element*> relaysBytes_;
};

}  // namespace

DataFlowRC traceObjects(Element& bin) {
  Element* top = &bin;
  while (top->parent && binOf(*top->parent).initialised) top = top->parent;
  const Tracer tracer(binOf(*top));
  VRN_TRY(tracer.check(bin));
  tracer.apply();
  return DataFlowRC::Ok;
}

}  // namespace vrn
