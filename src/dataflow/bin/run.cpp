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

// The phases of a run, as its passes find them. A run that pushes feed ends its push at the first end of input.
enum class RunPhase : uint8_t {
  Running,   // Every source may bring more.
  Draining,  // A source has ended, and what it brought is on its way through: a flush waits for that.
  Flushing,  // The elements give up what they hold.
  Ended,     // Too many passes in a row have moved nothing.
};

enum class RunGoal : uint8_t {
  End,     // Passes go on until the run has ended.
  Pushed,  // Passes go on until the elements have read what the caller pushed.
};

DataFlowRC reportEnd(Element& root, const char* channel) {
  return failWith(root, DataFlowRC::EndOfStream, "End-of-stream on channel \"%s\".", channel);
}

DataFlowRC reportStall(Element& root) {
  return failWith(root, DataFlowRC::IterationLimit, "Push iteration limit exceeded.");
}

// Makes the passes of a run, and follows its phases.
class RunLoop {
 public:
  RunLoop(Element& root, RunGoal goal, bool autoFlush, size_t onlyChannel = kNotConnected)
      : root_(root), goal_(goal), autoFlush_(autoFlush), onlyChannel_(onlyChannel) {}

  // One pass. A flush must not overtake data, so it begins only after a pass in which nothing moved, unless another
  // source keeps the tree busy for good. A pass that follows a stall waits for the workers: if it stalls too, they are
  // idle.
  DataFlowRC next() {
    const BinSchedule& schedule = binOf(root_).schedule;
    const bool quiet =
        (stalled_ > (root_.sweepTraits.hidesWork ? 1 : 0) && !schedule.advanced) || endsSeen_ >= kMaxStalledPasses;
    const bool wasFlushing = schedule.flushing;
    const PassOutcome outcome = dataFlowPass(
        root_, {.settling = stalled_ > 0, .mayStartFlush = autoFlush_ && quiet, .onlyChannel = onlyChannel_});
    const DataFlowRC rc = outcome.rc;
    endedNow_ = outcome.endedChannel;
    if (endedNow_) {
      ended_ = endedNow_;
      if (endsSeen_ < kMaxStalledPasses) ++endsSeen_;
    }

    const bool cut = rc == DataFlowRC::DurationLimit;
    const bool hiddenWork = (cut || root_.sweepTraits.hidesWork) && schedule.advanced;
    stalled_ = outcome.progress != 0 || hiddenWork || wasFlushing != schedule.flushing ? 0 : stalled_ + 1;
    endedIn_ = schedule.flushing ? RunPhase::Flushing : ended_ ? RunPhase::Draining : RunPhase::Running;
    phase_ = stalled_ >= stallLimit(cut) ? RunPhase::Ended : endedIn_;
    const bool sound = !failed(rc) || cut;
    return sound && takeStopRequest(*root_.tree) ? DataFlowRC::Stop : rc;
  }

  RunPhase phase() const { return phase_; }
  bool stalled() const { return stalled_ != 0; }

  // The source that the last pass found at its end, and the last that any pass did.
  const char* endedNow() const { return endedNow_; }
  const char* ended() const { return ended_; }

  // The answer of a run that has ended: where its input ended, or that it could not end.
  DataFlowRC result() const {
    if (ended_) return reportEnd(root_, ended_);
    return endedIn_ == RunPhase::Flushing ? DataFlowRC::EndOfStream : reportStall(root_);
  }

 private:
  // After an end, a run ends soon, unless a push is cut short. A push goes on as long as its data moves at all.
  int stallLimit(bool cut) const {
    return goal_ == RunGoal::End && ended_ && !cut ? kPassesAfterEnd : kMaxStalledPasses;
  }

  Element& root_;
  const RunGoal goal_;
  const bool autoFlush_;
  const size_t onlyChannel_;
  RunPhase phase_ = RunPhase::Running;
  RunPhase endedIn_ = RunPhase::Running;  // The phase of the last pass, before any stall ended the run.
  int stalled_ = 0;                       // Passes in a row that moved nothing.
  int endsSeen_ = 0;                      // Passes that noted an end, up to the most that a stall may last.
  const char* endedNow_ = nullptr;
  const char* ended_ = nullptr;
};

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
  RunLoop run(root, RunGoal::End, autoFlush);
  while (run.phase() != RunPhase::Ended) {
    const DataFlowRC rc = run.next();
    if (failed(rc) && rc != DataFlowRC::DurationLimit && !(rc == DataFlowRC::EndOfStream && run.ended())) return rc;
  }
  return run.result();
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
  RunLoop run(root, RunGoal::Pushed, false, channel);
  while (run.phase() != RunPhase::Ended) {
    const DataFlowRC rc = run.next();
    const bool cut = rc == DataFlowRC::DurationLimit;
    if (cut && !limited) continue;
    if (failed(rc) && rc != DataFlowRC::EndOfStream) return rc;
    if (run.endedNow()) return DataFlowRC::Ok;
    if (!run.stalled()) continue;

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
    const PassOutcome outcome = dataFlowPass(root, {.settling = true, .mayStartFlush = binOf(root).autoFlush});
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
