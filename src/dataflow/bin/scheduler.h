// The scheduler, for the engine: what it keeps in a bin, the sweep over a bin's elements, and the pass of a root.
//
// Every call, also one that is cut short at a deadline, is booked as soon as it returns. Between calls no port points
// into a buffer and no space is reserved, so a tree can be reset, initialised again or released after any push.
#pragma once

#include "core/collections/ring_buffer.h"
#include "core/stream/byte_stream.h"
#include "dataflow/element/instance.h"

namespace vrn {

// Where a sweep that ran into its deadline stopped, and how the next one takes up from there.
enum class Resumption : uint8_t {
  None,       // The next sweep starts at the first element.
  Postponed,  // The element at the slot was not called, as the call would have overrun; next time it is called anyway.
  Cut,        // The call of the element at the slot ran into the deadline. One that schedules elements of its own is
              // called again to go on; another is passed over, since what it did has been booked.
};

struct ResumePoint {
  size_t slot = kFirstElementSlot;
  Resumption how = Resumption::None;
};

// What a sweep tells the elements that it calls, and hears back from them, on the thread that sweeps.
struct SweepFrame {
  bool settling = false;  // See BinSchedule.
  bool advanced = false;  // Something has moved inside one of the bins that this sweep called.
};

// Written by the thread that sweeps the bin's parent.
struct BinSchedule {
  std::atomic<bool> flushing = false;  // From FlushStart to FlushStop.
  bool settling = false;               // A push that moves nothing waits until the workers inside have nothing to do.
  bool advanced = false;               // The last push moved something, if only between the bin's elements.
  uint64_t deadline = 0;               // Clock ticks; 0 for none.
  ResumePoint resume;                  // Where the next sweep of the bin's elements takes up; on their thread.
  SweepFrame* sweep = nullptr;         // Of the sweep of the bin's elements that is under way.
  bool passIsCut = false;              // Of a root: the next pass finishes its last push before it reads more.
};

// What feeds an input channel of a root: a stream, or the caller's pushes. Under the tree-wide lock.
struct ChannelSource {
  size_t pushedBytes() const { return (backlog ? bufferGetCount(*backlog) : 0) + borrowed.size(); }

  RcPtr<ByteStream> stream;
  bool isPushed = false;
  Owned<Buffer> backlog;                // Bytes that limited pushes left behind. They go first.
  std::span<const std::byte> borrowed;  // The caller's own, during a push without a limit.
};

// By channel; either list may be shorter than the root's ports.
struct RootChannels {
  Vector<ChannelSource> sources;
  Vector<RcPtr<ByteStream>> destinations;
};

// ---- The operations of the type "dataflow-bin".

// Takes from the sweep that calls it, if one does, how to settle and by when to return, and tells it what moved.
DataFlowRC dataFlowBinPush(Bin& bin, PortSpan inputs, PortSpan outputs);
DataFlowRC dataFlowBinEvent(Element& bin, DataFlowEvent event);

// ---- A bin's life.

// Before the bin is initialised, or its links or elements go: ends its worker, and forgets where a push was cut.
void haltBin(Bin& bin);

// The last step of initialisation.
DataFlowRC prepareBin(Element& bin);

// The most bytes that wait in any source of a root.
uint64_t backlogOf(const Bin& bin);

// ---- Sweeps. `inputs` and `outputs` stand for the bin's own channels.

// Calls the elements that are ready, in slot order, again and again until none is. Answers whether anything moved.
struct SweepOutcome {
  DataFlowRC rc = DataFlowRC::Ok;
  bool advanced = false;
};
SweepOutcome sweepBin(Bin& bin, PortSpan inputs, PortSpan outputs, bool settling);

// One timed push of the element, which starts at the clock reading `start`.
DataFlowRC timedPush(Element& element, uint64_t start);

inline uint64_t deadlineAfter(uint64_t now, uint64_t limit) { return now + std::min(limit, UINT64_MAX - now); }

// Whether a stop was requested; the request is then used up.
inline bool takeStopRequest(DataFlowTree& tree) {
  return tree.stopRequested.load(std::memory_order_relaxed) && tree.stopRequested.exchange(false);
}

// ---- Passes.

// How a pass is to go.
struct PassPlan {
  bool settling = false;               // See BinSchedule.
  bool mayStartFlush = false;          // The end of a source starts the flush.
  size_t onlyChannel = kNotConnected;  // If set, the ends of other sources are not noted.
};

// How it went. What was read and written counts also when the pass failed.
struct PassOutcome {
  DataFlowRC rc = DataFlowRC::Ok;
  uint64_t progress = 0;  // Elements read from sources and written to destinations.
  const char* endedChannel = nullptr;
};

// Reads the sources, pushes the root once and writes the destinations. Notes an end of stream, but answers Ok for it.
PassOutcome dataFlowPass(Element& root, const PassPlan& plan);

DataFlowRC requireRoot(Element& element);
DataFlowRC requireInitialised(Element& bin);

// Sends an event whatever code the element keeps.
DataFlowRC forceEvent(Element& element, DataFlowEvent event);

// A copy of the text for a failure of the element, which keeps the code. Further operations cannot spoil it.
DetailText captureFailure(Element& element, DataFlowRC rc);

}  // namespace vrn
