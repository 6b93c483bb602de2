#include "dataflow/bin/run.h"

#include "core/base/function_ref.h"
#include "dataflow/bin/bin.h"
#include "dataflow/bin/worker.h"
#include "dataflow/element/clock.h"
#include "dataflow/element/error.h"

namespace vrn {
namespace {

// Passes in a row without progress that end a run: before an input has ended, and after.
constexpr int kMaxStalledPasses = 1024;
constexpr int kPassesAfterEnd = 8;

// Makes passes, and counts those in a row that get nowhere.
class PassLoop {
 public:
  PassLoop(Element& root, bool autoFlush, size_t onlyChannel = kNotConnected)
      : root_(root), plan_{.autoFlush = autoFlush, .onlyChannel = onlyChannel} {}

  // A flush must not overtake data, so it begins only after a pass in which nothing moved, unless another source keeps
  // the tree busy for good. A pass that follows a stall waits for the workers: if it stalls too, they are idle.
  DataFlowRC next() {
    const BinSchedule& schedule = binOf(root_).schedule;
    plan_.settling = stalled_ > 0;
    plan_.quiet = (stalled_ > (schedule.holdsWorker ? 1 : 0) && !schedule.advanced) || endsSeen_ >= kMaxStalledPasses;
    const bool wasFlushing = schedule.flushing;
    last_ = dataFlowPass(root_, plan_);
    const DataFlowRC rc = last_.rc;

    if (last_.endedChannel && endsSeen_ < kMaxStalledPasses) ++endsSeen_;
    const bool cut = rc == DataFlowRC::DurationLimit;
    const bool hiddenWork = (cut || schedule.holdsWorker) && schedule.advanced;
    stalled_ = last_.progress != 0 || hiddenWork || wasFlushing != schedule.flushing ? 0 : stalled_ + 1;
    const bool sound = !failed(rc) || cut;
    return sound && takeStopRequest(*root_.tree) ? DataFlowRC::Stop : rc;
  }

  int stalled() const { return stalled_; }
  const char* endedChannel() const { return last_.endedChannel; }

 private:
  Element& root_;
  PassPlan plan_;
  PassOutcome last_;
  int stalled_ = 0;
  int endsSeen_ = 0;
};

DataFlowRC reportEnd(Element& root, const char* channel) {
  return failWith(root, DataFlowRC::EndOfStream, "End-of-stream on channel \"%s\".", channel);
}

DataFlowRC reportStall(Element& root) {
  return failWith(root, DataFlowRC::IterationLimit, "Push iteration limit exceeded.");
}

// Ends the run whatever has happened. A failure before, with its text, wins over those of the events.
DataFlowRC stopRun(Element& root, DataFlowRC rc) {
  DetailText text = captureFailure(root, rc);
  for (const DataFlowEvent event : {DataFlowEvent::FlushStop, DataFlowEvent::RunStop}) {
    if (event == DataFlowEvent::FlushStop && !binOf(root).schedule.flushing) continue;
    const DataFlowRC answer = forceEvent(root, event);
    if (!failed(answer) || rc != DataFlowRC::EndOfStream) continue;
    rc = answer;
    text = captureFailure(root, rc);
  }
  dataFlowSetErrorText(root, text.view());
  return rc;
}

DataFlowRC startRun(Element& root) {
  const DataFlowRC rc = forceEvent(root, DataFlowEvent::RunStart);
  return failed(rc) ? stopRun(root, rc) : rc;
}

DataFlowRC passUntilEnd(Element& root, bool autoFlush) {
  const TreeBusy busy(*root.tree);
  PassLoop loop(root, autoFlush);
  const char* ended = nullptr;
  for (;;) {
    const DataFlowRC rc = loop.next();
    if (loop.endedChannel()) ended = loop.endedChannel();
    const bool cut = rc == DataFlowRC::DurationLimit;
    if (failed(rc) && !cut && !(rc == DataFlowRC::EndOfStream && ended)) return rc;
    if (loop.stalled() >= (ended && !cut ? kPassesAfterEnd : kMaxStalledPasses)) break;
  }
  if (ended) return reportEnd(root, ended);
  return binOf(root).schedule.flushing ? DataFlowRC::EndOfStream : reportStall(root);
}

DataFlowRC dataFlowRunLoop(Element& root, bool autoFlush) { return stopRun(root, passUntilEnd(root, autoFlush)); }

// Gives a push the root's time limit, if it has one. A threaded bin has none.
void setDeadline(Bin& bin) {
  if (bin.pushDurationLimit == 0 || bin.worker) return;
  bin.schedule.deadline = deadlineAfter(dataFlowClockNow(), bin.pushDurationLimit);
}

// ---- Pushes.

// Adds as many whole elements to the backlog as "push-buffer-size" allows.
DataFlowRC queue(Element& root, ChannelSource& source, std::span<const std::byte> bytes, size_t elementSize) {
  const auto size = static_cast<size_t>(binOf(root).pushBufferSize);
  const size_t waiting = source.pushedBytes();
  if (const size_t capacity = std::max(size, waiting); !source.backlog || source.backlog->capacity != capacity) {
    auto renewed = makeOwned<Buffer>(capacity, 1, 1);
    if (source.backlog) bufferTransfer(*renewed, *source.backlog, waiting);
    source.backlog = std::move(renewed);
  }
  const size_t room = (source.backlog->capacity - waiting) / elementSize * elementSize;
  if (bufferWrite(*source.backlog, bytes.data(), std::min(bytes.size(), room)) == bytes.size()) return DataFlowRC::Ok;
  return failWith(root, DataFlowRC::BufferFull,
                  "Push buffer overrun. Consider increasing push-buffer-size from current %zu bytes.", size);
}

DataFlowRC feed(Element& root, size_t channel, std::span<const std::byte> bytes, bool limited) {
  const TreeLock lock(*root.tree);
  Vector<ChannelSource>& sources = binOf(root).channels.sources;
  sources.resize(root.inputs.size());
  ChannelSource& source = sources[channel];
  source.stream.reset();
  source.isPushed = true;
  if (limited) return queue(root, source, bytes, root.inputs[channel].elementSize);
  source.borrowed = bytes;
  return DataFlowRC::Ok;
}

DataFlowRC passUntilRead(Element& root, size_t channel, bool limited) {
  const TreeBusy busy(*root.tree);
  PassLoop loop(root, false, channel);
  while (loop.stalled() < kMaxStalledPasses) {
    const DataFlowRC rc = loop.next();
    const bool cut = rc == DataFlowRC::DurationLimit;
    if (cut && !limited) continue;
    if (failed(rc) && rc != DataFlowRC::EndOfStream) return rc;
    if (loop.endedChannel()) return DataFlowRC::Ok;
    if (loop.stalled() == 0) continue;

    // A ring that is full cannot tell the end of its source.
    const TreeLock lock(*root.tree);
    if (binOf(root).channels.sources[channel].pushedBytes() == 0) return DataFlowRC::Ok;
  }
  return reportStall(root);
}

DataFlowRC dataFlowPushData(Element& root, std::string_view name, const void* data, size_t size) {
  const auto port = std::ranges::find(root.inputs, name, &DataFlowPort::name);
  if (port == root.inputs.end()) return DataFlowRC::SourceChannelNotFound;
  const auto channel = static_cast<size_t>(port - root.inputs.begin());
  if (!port->isConnected()) return DataFlowRC::ConnectionNotFound;
  if (!data && size != 0) return DataFlowRC::InvalidArgument;

  Bin& bin = binOf(root);
  if (!bin.running) VRN_TRY(startRun(root));
  if (const size_t elementSize = root.inputs[channel].elementSize; size % elementSize != 0) {
    return failWith(root, DataFlowRC::InvalidArgument, "Data size must be a multiple of %zu, but %zu is not",
                    elementSize, size);
  }

  const bool limited = bin.pushDurationLimit != 0;
  VRN_TRY(feed(root, channel, {static_cast<const std::byte*>(data), size}, limited));
  setDeadline(bin);
  const DataFlowRC rc = passUntilRead(root, channel, limited);
  const TreeLock lock(*root.tree);
  bin.channels.sources[channel].borrowed = {};
  return rc;
}

// ---- The frame of every operation.

// The entry rule, without the tree-wide lock, and with the tree marked as in a run.
DataFlowRC inRun(Element& root, FunctionRef<DataFlowRC()> operation) {
  VRN_TRY(dataFlowEnter(root));
  if (const DataFlowRC rc = requireRoot(root); failed(rc)) return dataFlowSetRC(root, rc);
  DataFlowTree& tree = *root.tree;
  if (DataFlowBinWorker::isCurrentThread(tree) || tree.inRun.exchange(true)) {
    return dataFlowSetRC(root, failWith(root, DataFlowRC::Failed, "A run is already in progress."));
  }

  // A request that comes between two pushes, from a worker, holds for the next.
  Bin& bin = binOf(root);
  if (!bin.running) tree.stopRequested = false;
  const TreeUnlock unlock(tree);
  const DataFlowRC rc = operation();
  if (bin.schedule.deadline != 0) bin.schedule.deadline = 0;
  tree.inRun = false;
  return dataFlowSetRC(root, rc);
}

// An element may change a setting in a bin that was initialised before it, as a detector enlarges its history. A second
// round finds the setting as it should be.
DataFlowRC initialiseIfNeeded(Element& root) {
  constexpr int kRounds = 2;
  for (int round = 0; round < kRounds && failed(dataFlowCheckInit(root)); ++round) VRN_TRY(dataFlowInit(root));
  return DataFlowRC::Ok;
}

}  // namespace

DataFlowRC dataFlowRun(Element& root) {
  return inRun(root, [&] {
    VRN_TRY(initialiseIfNeeded(root));
    VRN_TRY(startRun(root));
    return dataFlowRunLoop(root, binOf(root).autoFlush);
  });
}

DataFlowRC dataFlowPush(Element& root, std::string_view channel, const void* data, size_t size) {
  return inRun(root, [&] {
    VRN_TRY(initialiseIfNeeded(root));
    return dataFlowPushData(root, channel, data, size);
  });
}

DataFlowRC dataFlowStep(Element& root) {
  return inRun(root, [&] {
    const TreeBusy busy(*root.tree);
    setDeadline(binOf(root));
    const PassOutcome outcome = dataFlowPass(root, {.autoFlush = binOf(root).autoFlush, .settling = true});
    VRN_TRY(outcome.rc);
    return outcome.endedChannel ? reportEnd(root, outcome.endedChannel) : DataFlowRC::Ok;
  });
}

DataFlowRC dataFlowFinishPush(Element& root) {
  const DataFlowRC kept = dataFlowGetRC(root);
  if (!root.asBin()) return failed(kept) ? kept : DataFlowRC::NotABin;
  if (root.parent || !binOf(root).running || dataFlowIsInRun(root)) return kept;
  if (failed(kept)) return dataFlowSetRC(root, stopRun(root, kept));

  return inRun(root, [&] {
    // After a change that calls for initialisation, the ports no longer fit what the buffers hold.
    const DataFlowRC rc =
        failed(dataFlowCheckInit(root)) ? stopRun(root, DataFlowRC::EndOfStream) : dataFlowRunLoop(root, true);
    if (rc != DataFlowRC::EndOfStream) return rc;
    dataFlowClearError(root);
    return DataFlowRC::Ok;
  });
}

bool dataFlowIsInRun(const Element& element) {
  return element.tree->inRun || DataFlowBinWorker::isCurrentThread(*element.tree);
}

DataFlowRC dataFlowRequestStop(Element& root) {
  if (!root.asBin()) return DataFlowRC::NotABin;
  if (dataFlowIsInRun(root) || binOf(root).running) root.tree->stopRequested = true;
  return DataFlowRC::Ok;
}

}  // namespace vrn
