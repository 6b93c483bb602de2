// The sweep: offering each element what its connections hold, calling it, and booking what it moved.
#include <algorithm>

#include "dataflow/bin/bin.h"
#include "dataflow/bin/run.h"
#include "dataflow/bin/worker.h"
#include "dataflow/element/clock.h"
#include "dataflow/element/error.h"

namespace vrn {
namespace {

constexpr uint8_t kMaxIdleCalls = 3;

void offer(DataFlowPort& port, BufferRun run) {
  port.data = run.data;
  port.available = run.count;
}

// What the elements have not used yet of a channel of their bin.
BufferRun restOf(const DataFlowPort& channel, size_t elementSize) {
  return {static_cast<std::byte*>(channel.data) + channel.moved * elementSize, channel.available - channel.moved};
}

// Both are for the ports of elements: a bin only passes on the references that its channels hold.
void retainProduced(const DataFlowPort& port, Cargo cargo) {
  const std::span objects = port.as<void*>().first(port.moved);
  for (const void* object : objects) {
    if (object) rcRetain(object);
  }
  if (cargo != Cargo::DroppedObjects) return;
  for (void*& object : objects) rcRelease(std::exchange(object, nullptr));
}

void releaseConsumed(const DataFlowPort& port) {
  for (const void* object : port.as<void*>().first(port.moved)) rcRelease(object);
}

bool hasNamedPort(const Element& element) {
  return (!element.inputs.empty() && element.inputs[0].name()) ||
         (!element.outputs.empty() && element.outputs[0].name());
}

class Sweeper {
 public:
  // The frame is what the bins that the sweep calls see of it, so the sweeper's own state stays out of their reach.
  Sweeper(Bin& bin, PortSpan inputs, PortSpan outputs, SweepFrame& frame)
      : bin_(bin), inputs_(inputs), outputs_(outputs), frame_(frame) {}

  DataFlowRC sweepUntilIdle() {
    // A cut push goes on where it stopped: the elements before that have not been asked since.
    ResumePoint resume = std::exchange(bin_.schedule.resume, {});
    for (int sweep = 0; sweep < kDataFlowMaxSweeps; ++sweep) {
      size_t slot = resume.slot;
      active_ = slot != kFirstElementSlot;
      for (; slot < bin_.slotCount(); ++slot) {
        // A setting that was changed meanwhile may have left ports and buffers at odds.
        if (!bin_.initialised.load(std::memory_order_relaxed)) return DataFlowRC::Ok;
        const Resumption how = slot == resume.slot ? std::exchange(resume.how, Resumption::None) : Resumption::None;
        VRN_TRY(visit(bin_.element(slot), how));
      }
      resume.slot = kFirstElementSlot;
      if (!active_) return DataFlowRC::Ok;
    }
    return failWith(bin_, DataFlowRC::IterationLimit, "Push iteration limit exceeded.");
  }

  bool advanced() const { return advanced_ || frame_.advanced; }

 private:
  DataFlowRC visit(Element& element, Resumption how) {
    const SweepTraits& traits = element.sweepTraits;
    const bool resumed = how == Resumption::Cut;
    active_ |= resumed;
    if (resumed && !traits.schedulesOthers) return DataFlowRC::Ok;

    // These have work inside that their ports do not show, so a call of theirs that moves nothing is no fault.
    const bool unconditional = resumed || traits.hidesWork;
    if (!dataFlowElementReady(element, traits, unconditional)) return DataFlowRC::Ok;

    const uint64_t start = dataFlowClockNow();
    const uint64_t deadline = bin_.schedule.deadline;
    const bool timed = deadline != 0 && !traits.schedulesOthers;
    if (timed && how == Resumption::None &&
        start + element.pushTimes.last.load(std::memory_order_relaxed) >= deadline) {
      cancelReservations(element);
      return suspend(element, Resumption::Postponed);
    }

    const DataFlowRC rc = dataFlowAccount(element, traits, call(element, start), unconditional);
    if (failed(rc) && rc != DataFlowRC::DurationLimit) {
      dataFlowSetErrorText(bin_, captureFailure(element, rc).view());
      return rc;
    }
    dataFlowSetRC(element, DataFlowRC::Ok);
    const bool late = timed && dataFlowClockNow() >= deadline;
    return failed(rc) || late ? suspend(element, Resumption::Cut) : DataFlowRC::Ok;
  }

  DataFlowRC call(Element& element, uint64_t start) {
    const DataFlowRC rc = timedPush(element, start);
    return !failed(rc) && takeStopRequest(*element.tree) ? DataFlowRC::Stop : rc;
  }

  DataFlowRC suspend(const Element& element, Resumption how) {
    bin_.schedule.resume = {.slot = element.slot, .how = how};
    return DataFlowRC::DurationLimit;
  }

  // ---- Offering.

  bool dataFlowElementReady(Element& element, const SweepTraits& traits, bool unconditional) {
    // A flush must also reach a nested bin that has no input left, until a call of it moves nothing.
    const bool flushed = traits.schedulesOthers && element.idleCalls == 0 && bin_.schedule.flushing;
    const bool anyInput = unconditional || flushed;
    if (!anyInput && !hasNamedPort(element)) return false;

    bool wanted = false;
    for (DataFlowPort& port : element.inputs) {
      const size_t available = offerInput(port);
      if (available < port.minCount && !anyInput) return false;
      wanted |= available != 0 || !port.flags.optional;
    }
    if (!wanted && !anyInput) return false;

    for (DataFlowPort& port : element.outputs) {
      if (offerOutput(port) >= port.minCount || unconditional || (flushed && !port.isConnected())) continue;
      cancelReservations(element);
      return false;
    }
    return true;
  }

  static size_t offerNothing(DataFlowPort& port) {
    if (!port.direct) offer(port, {});
    return 0;
  }

  // What a side of the bin's elements sees of the bin's own channels: their inputs come from its inputs.
  template <Direction side>
  PortSpan channels() const {
    return side == Direction::In ? inputs_ : outputs_;
  }

  // The end of a link that lies away from a port on that side of its element.
  template <Direction side>
  static const BinPort& farEnd(const DataFlowLink& link) {
    return side == Direction::In ? link.ends.source : link.ends.destination;
  }

  // Offers a port what its link holds, or has room for: the rest of a channel of the bin, a ring buffer's run, or the
  // one element of a direct link.
  template <Direction side>
  size_t offerAt(DataFlowPort& port) {
    constexpr bool kIn = side == Direction::In;
    port.moved = 0;
    if (!port.isConnected()) return offerNothing(port);
    const DataFlowLink& link = bin_.links[port.connection];
    if (const BinPort& end = farEnd<side>(link); end.element == kBinSlot) {
      offer(port, restOf(channels<side>()[end.port], port.elementSize));
      if (!kIn) port.available = std::min(port.available, port.maxCount);
    } else if (link.buffer) {
      offer(port, kIn ? bufferReadPointer(*link.buffer) : bufferReserveWrite(*link.buffer, port.maxCount));
    } else {
      port.available = kIn ? link.directHeld : 1 - link.directHeld;
    }
    return port.available;
  }

  size_t offerInput(DataFlowPort& port) { return offerAt<Direction::In>(port); }
  size_t offerOutput(DataFlowPort& port) { return offerAt<Direction::Out>(port); }

  void cancelReservations(const Element& element) {
    for (const DataFlowPort& port : element.outputs) {
      if (port.isConnected()) commit(bin_.links[port.connection], 0);
    }
  }

  // ---- Booking.

  // Books what a call moved through a port on that side: on the bin's channel, in the ring buffer or in the direct
  // link.
  template <Direction side>
  void book(DataFlowLink& link, size_t count) {
    constexpr bool kIn = side == Direction::In;
    if (const BinPort& end = farEnd<side>(link); end.element == kBinSlot) {
      channels<side>()[end.port].moved += count;
    } else if (link.buffer) {
      kIn ? bufferConsume(*link.buffer, count) : bufferCommitWrite(*link.buffer, count);
    } else {
      link.directHeld = kIn ? link.directHeld - count : link.directHeld + count;
    }
  }

  void commit(DataFlowLink& link, size_t count) { book<Direction::Out>(link, count); }
  void consume(DataFlowLink& link, size_t count) { book<Direction::In>(link, count); }

  // Cuts a claim down to what was offered. Only the first fault of a call is described.
  static void refuseExcess(Element& element, DataFlowPort& port, Direction direction, DataFlowRC& rc) {
    const size_t claimed = std::exchange(port.moved, port.available);
    if (failed(rc) && rc != DataFlowRC::DurationLimit) return;
    rc = DataFlowRC::ProcessingCheckFailed;
    const char* name = element.fullName.c_str();
    if (direction == Direction::Out) {
      dataFlowDescribeError(element, "%s produced %zu elements for \"%s\", only %zu slots available.", name, claimed,
                            port.name(), port.available);
    } else {
      dataFlowDescribeError(element, "%s consumed %zu elements from \"%s\", only %zu elements available.", name,
                            claimed, port.name(), port.available);
    }
  }

  // Books a call that answered `rc`, and returns that unless the call broke the rules. Outputs go first, so that an
  // object which is passed on is retained before it is released.
  DataFlowRC dataFlowAccount(Element& element, const SweepTraits& traits, DataFlowRC rc, bool mayIdle) {
    bool moved = false;
    for (DataFlowPort& port : element.outputs) {
      if (!port.isConnected()) continue;
      if (port.moved > port.available) refuseExcess(element, port, Direction::Out, rc);
      DataFlowLink& link = bin_.links[port.connection];
      if (link.cargo != Cargo::Bytes && !traits.schedulesOthers) retainProduced(port, link.cargo);
      commit(link, port.moved);
      moved |= port.moved != 0;
    }
    for (DataFlowPort& port : element.inputs) {
      if (!port.isConnected()) continue;
      if (port.moved > port.available) refuseExcess(element, port, Direction::In, rc);
      DataFlowLink& link = bin_.links[port.connection];
      if (link.cargo == Cargo::Objects && !traits.schedulesOthers) releaseConsumed(port);
      consume(link, port.moved);
      moved |= port.moved != 0;
    }

    advanced_ |= moved;
    active_ |= moved || !mayIdle;
    if (moved) element.idleCalls = 0;
    if (moved || mayIdle || failed(rc)) return rc;
    if (element.idleCalls < kMaxIdleCalls) ++element.idleCalls;
    if (element.idleCalls < kMaxIdleCalls) return rc;
    return failWith(element, DataFlowRC::ProcessingCheckFailed, "%s did not process any data.",
                    element.fullName.c_str());
  }

  Bin& bin_;
  const PortSpan inputs_;
  const PortSpan outputs_;
  SweepFrame& frame_;
  bool active_ = false;  // In the present sweep.
  bool advanced_ = false;
};

}  // namespace

DataFlowRC timedPush(Element& element, uint64_t start) {
  constexpr auto kRelaxed = std::memory_order_relaxed;
  const DataFlowRC rc = takeStatus(element, element.runPush(element.inputs, element.outputs));
  const uint64_t duration = dataFlowClockNow() - start;
  PushTimes& times = element.pushTimes;
  times.last.store(duration, kRelaxed);
  times.total.store(times.total.load(kRelaxed) + duration, kRelaxed);
  if (duration > times.longest.load(kRelaxed)) times.longest.store(duration, kRelaxed);
  return rc;
}

SweepOutcome sweepBin(Bin& bin, PortSpan inputs, PortSpan outputs, bool settling) {
  const SweepMark mark(bin);
  SweepFrame frame{.settling = settling};
  Sweeper sweeper(bin, inputs, outputs, frame);
  SweepFrame* const outer = std::exchange(bin.schedule.sweep, &frame);
  bin.inPush.store(true, std::memory_order_relaxed);
  const DataFlowRC rc = sweeper.sweepUntilIdle();
  bin.inPush.store(false, std::memory_order_relaxed);
  bin.schedule.sweep = outer;
  return {.rc = rc, .advanced = sweeper.advanced()};
}

namespace {

// The deadline of a push of a nested bin: its own limit from now, within that of the bin around it.
uint64_t deadlineWithin(const Bin& bin, uint64_t outer) {
  if (bin.pushDurationLimit == 0) return outer;
  const uint64_t own = deadlineAfter(dataFlowClockNow(), bin.pushDurationLimit);
  return outer == 0 ? own : std::min(outer, own);
}

DataFlowRC pushInside(Bin& bin, PortSpan inputs, PortSpan outputs) {
  VRN_TRY(requireInitialised(bin));
  if (bin.worker) return bin.worker->exchange(inputs, outputs);
  const SweepOutcome outcome = sweepBin(bin, inputs, outputs, bin.schedule.settling);
  bin.schedule.advanced = outcome.advanced;
  return outcome.rc;
}

}  // namespace

DataFlowRC dataFlowBinPush(Bin& bin, PortSpan inputs, PortSpan outputs) {
  SweepFrame* const outer = bin.parent ? binOf(*bin.parent).schedule.sweep : nullptr;
  if (outer) {
    bin.schedule.settling = outer->settling;
    if (!bin.worker) bin.schedule.deadline = deadlineWithin(bin, binOf(*bin.parent).schedule.deadline);
  }
  const DataFlowRC rc = pushInside(bin, inputs, outputs);
  if (outer) outer->advanced |= bin.schedule.advanced;
  return rc;
}

DataFlowRC requireInitialised(Element& bin) {
  if (binOf(bin).initialised) return DataFlowRC::Ok;
  return failWith(bin, DataFlowRC::NotInitialized, "Element %s needs initialization.", bin.fullName.c_str());
}

uint64_t dataFlowGetDeadline(const Element& element) {
  const Element* bin = element.asBin() ? &element : element.parent;
  return bin ? binOf(*bin).schedule.deadline : 0;
}

}  // namespace vrn
