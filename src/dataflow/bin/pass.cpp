// One pass of a root bin, and the streams at its channels.
#include <cstring>

#include "dataflow/bin/bin.h"
#include "dataflow/bin/run.h"
#include "dataflow/bin/worker.h"
#include "dataflow/element/clock.h"
#include "dataflow/element/error.h"

namespace vrn {
namespace {

// A handler may replace a stream at any time, also from a worker, so the pass uses references of its own.
RcPtr<ByteStream> streamAt(Element& root, Direction direction, size_t channel) {
  const TreeLock lock(*root.tree);
  const RootChannels& channels = binOf(root).channels;
  if (direction == Direction::In) return channel < channels.sources.size() ? channels.sources[channel].stream : nullptr;
  return channel < channels.destinations.size() ? channels.destinations[channel] : nullptr;
}

DataFlowRC dataFlowOpenStreams(Element& root, Direction direction) {
  for (size_t i = 0; i < root.ports(direction).size(); ++i) {
    const RcPtr<ByteStream> stream = streamAt(root, direction, i);
    if (!stream || stream->isOpen || streamOpen(*stream) == StreamCode::Ok) continue;
    return failWith(root, DataFlowRC::StreamFailed, "%sput channel %s: %s", directionName(direction),
                    root.ports(direction)[i].name(), streamErrorDetail(*stream));
  }
  return DataFlowRC::Ok;
}

Buffer& ringOf(Element& root, const DataFlowPort& port) { return *binOf(root).links[port.connection].buffer; }

// Whole elements of what the caller has pushed; nothing if the channel is not fed that way.
std::optional<size_t> readPushed(Element& root, size_t channel, BufferRun space, size_t elementSize) {
  const TreeLock lock(*root.tree);
  Vector<ChannelSource>& sources = binOf(root).channels.sources;
  if (channel >= sources.size() || !sources[channel].isPushed) return std::nullopt;
  ChannelSource& source = sources[channel];
  const size_t count = std::min(space.count, source.pushedBytes() / elementSize);
  const size_t old = source.backlog ? bufferRead(*source.backlog, space.data, count * elementSize) : 0;
  const size_t fresh = count * elementSize - old;
  std::copy_n(source.borrowed.data(), fresh, space.data + old);
  source.borrowed = source.borrowed.subspan(fresh);
  return count;
}

DataFlowRC readSource(Element& root, size_t channel, PassOutcome& outcome, bool& ended) {
  const DataFlowPort& port = root.inputs[channel];
  Buffer& ring = ringOf(root, port);
  const BufferRun space = bufferReserveWrite(ring, port.maxCount);
  DataFlowRC rc = DataFlowRC::Ok;
  size_t count = 0;
  if (const RcPtr<ByteStream> stream = streamAt(root, Direction::In, channel)) {
    if (space.count == 0) return DataFlowRC::Ok;
    count = streamRead(*stream, space.data, ring.elementSize, space.count);
    ended = count == 0 && streamAtEnd(*stream);
    if (!streamOk(*stream) && !streamAtEnd(*stream)) {
      rc = failWith(root, DataFlowRC::StreamFailed, "Input stream for channel \"%s\": %s", port.name(),
                    streamErrorDetail(*stream));
    }
  } else if (const std::optional pushed = readPushed(root, channel, space, ring.elementSize)) {
    count = *pushed;
    ended = count == 0 && space.count != 0;
  } else if (port.minCount != 0) {
    rc = failWith(root, DataFlowRC::PushFailed, "Input stream for channel \"%s\" has not been set.", port.name());
  }
  bufferCommitWrite(ring, count);
  outcome.progress += count;
  return rc;
}

DataFlowRC startFlush(Element& root, const DataFlowPort& port) {
  Bin& bin = binOf(root);
  {
    const DataFlowBinWorker::Pause pause(bin.worker.get());
    Element& reader = bin.element(bin.links[port.connection].ends.destination.element);
    const DataFlowRC rc = forceEvent(reader, DataFlowEvent::StreamEnd);
    if (failed(rc)) {
      dataFlowSetErrorText(root, captureFailure(reader, rc).view());
      return rc;
    }
  }
  return forceEvent(root, DataFlowEvent::FlushStart);
}

DataFlowRC readSources(Element& root, const PassPlan& plan, PassOutcome& outcome) {
  VRN_TRY(dataFlowOpenStreams(root, Direction::In));
  VRN_TRY(dataFlowOpenStreams(root, Direction::Out));
  for (size_t i = 0; i < root.inputs.size(); ++i) {
    if (!root.inputs[i].isConnected()) continue;
    bool ended = false;
    VRN_TRY(readSource(root, i, outcome, ended));
    if (!ended || binOf(root).schedule.flushing || (plan.onlyChannel != kNotConnected && plan.onlyChannel != i))
      continue;
    outcome.endedChannel = root.inputs[i].name();
    if (plan.mayStartFlush) VRN_TRY(startFlush(root, root.inputs[i]));
  }
  return DataFlowRC::Ok;
}

DataFlowRC pushRoot(Element& root) {
  for (const Direction direction : {Direction::In, Direction::Out}) {
    for (DataFlowPort& port : root.ports(direction)) {
      BufferRun run;
      if (port.isConnected()) {
        Buffer& ring = ringOf(root, port);
        run = direction == Direction::In ? bufferReadPointer(ring) : bufferReserveWrite(ring, port.maxCount);
      }
      port.data = run.data;
      port.available = run.count;
      port.moved = 0;
    }
  }
  const DataFlowRC rc = timedPush(root, dataFlowClockNow());
  for (const DataFlowPort& port : root.inputs) {
    if (port.isConnected()) bufferConsume(ringOf(root, port), port.moved);
  }
  for (const DataFlowPort& port : root.outputs) {
    if (port.isConnected()) bufferCommitWrite(ringOf(root, port), port.moved);
  }
  return rc;
}

// After a failure, what can be written still is, but that failure keeps its text.
DataFlowRC writeDestination(Element& root, size_t channel, PassOutcome& outcome, bool describe) {
  const DataFlowPort& port = root.outputs[channel];
  Buffer& ring = ringOf(root, port);
  for (BufferRun run; (run = bufferReadPointer(ring)).count != 0;) {
    const RcPtr<ByteStream> stream = streamAt(root, Direction::Out, channel);
    if (!stream) {
      if (describe) dataFlowDescribeError(root, "Output stream for channel \"%s\" has not been set.", port.name());
      return DataFlowRC::PushFailed;
    }
    const size_t written = streamWrite(*stream, run.data, ring.elementSize, run.count);
    bufferConsume(ring, written);
    outcome.progress += written;
    if (written == run.count) continue;
    if (describe) {
      dataFlowDescribeError(root, "Output stream for channel \"%s\": %s", port.name(), streamErrorDetail(*stream));
    }
    return DataFlowRC::StreamFailed;
  }
  return DataFlowRC::Ok;
}

}  // namespace

DataFlowRC requireRoot(Element& element) {
  if (!element.asBin()) return DataFlowRC::NotABin;
  if (!element.parent) return DataFlowRC::Ok;
  return failWith(element, DataFlowRC::NotRoot, "%s is not a top-level bin.", element.fullName.c_str());
}

namespace {

DataFlowRC pass(Element& root, const PassPlan& plan, PassOutcome& outcome) {
  VRN_TRY(requireInitialised(root));
  const BinHold hold(binOf(root));
  BinSchedule& schedule = binOf(root).schedule;
  // A push that was cut is finished before more is read.
  if (!std::exchange(schedule.passIsCut, false)) VRN_TRY(readSources(root, plan, outcome));

  schedule.settling = plan.settling || schedule.flushing;
  DataFlowRC rc = pushRoot(root);
  schedule.passIsCut = rc == DataFlowRC::DurationLimit;

  for (size_t i = 0; i < root.outputs.size(); ++i) {
    if (!root.outputs[i].isConnected()) continue;
    const bool sound = !failed(rc) || rc == DataFlowRC::DurationLimit;
    const DataFlowRC written = writeDestination(root, i, outcome, sound);
    if (sound && failed(written)) rc = written;
  }
  return rc;
}

}  // namespace

PassOutcome dataFlowPass(Element& root, const PassPlan& plan) {
  PassOutcome outcome;
  outcome.rc = pass(root, plan, outcome);
  return outcome;
}

DataFlowRC dataFlowBinSetStream(Element& root, Direction direction, std::string_view channel,
                                RcPtr<ByteStream> stream) {
  VRN_TRY(requireRoot(root));
  const Vector<DataFlowPort>& ports = root.ports(direction);
  const auto index = static_cast<size_t>(std::ranges::find(ports, channel, &DataFlowPort::name) - ports.begin());
  if (index == ports.size()) {
    const bool in = direction == Direction::In;
    return failWith(root, in ? DataFlowRC::SourceChannelNotFound : DataFlowRC::DestinationChannelNotFound,
                    "%s channel \"%.*s\" not found.", in ? "Source" : "Destination", VRN_TEXT_ARGS(channel));
  }

  const TreeLock lock(*root.tree);
  RootChannels& channels = binOf(root).channels;
  if (direction == Direction::In) {
    channels.sources.resize(ports.size());
    channels.sources[index] = {};
    channels.sources[index].stream = std::move(stream);
  } else {
    channels.destinations.resize(ports.size());
    channels.destinations[index] = std::move(stream);
  }
  return DataFlowRC::Ok;
}

DataFlowRC dataFlowSetChannelStream(Element& root, Direction direction, std::string_view channel,
                                    RcPtr<ByteStream> stream) {
  return guarded(root, [&] { return dataFlowBinSetStream(root, direction, channel, std::move(stream)); });
}

uint64_t backlogOf(const Bin& bin) {
  uint64_t most = 0;
  for (const ChannelSource& source : bin.channels.sources) {
    const ByteStream* stream = source.stream.get();
    const uint64_t queued = stream ? stream->bytesWritten - std::min(stream->bytesRead, stream->bytesWritten) : 0;
    most = std::max<uint64_t>({most, queued, source.backlog ? bufferGetCount(*source.backlog) : 0});
  }
  return most;
}

}  // namespace vrn
