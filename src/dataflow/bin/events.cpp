// What the events of a run, and a bin's initialisation and end, mean to the scheduler.
#include "dataflow/bin/bin.h"
#include "dataflow/bin/run.h"
#include "dataflow/bin/worker.h"
#include "dataflow/element/error.h"

namespace vrn {
namespace {

void forgetIdleCalls(Bin& bin) {
  for (size_t slot = 0; slot < bin.slotCount(); ++slot) bin.element(slot).idleCalls = 0;
}

void forgetCut(Bin& bin) {
  bin.schedule.resume = {};
  bin.schedule.passIsCut = false;
}

void emptyBuffers(Bin& bin, bool resetCounts) {
  const LockGuard lock(bin.worker ? bin.worker->stateMutex() : nullptr);
  for (Vector<DataFlowLink>* links : {&bin.links, &bin.inputBoundaries, &bin.outputBoundaries}) {
    for (DataFlowLink& link : *links) {
      if (!link.buffer) continue;
      dataFlowReleaseBufferObjects(link);
      if (resetCounts) bufferReset(*link.buffer);
    }
  }
}

void reset(Bin& bin, bool full) {
  if (!bin.inPush) {
    emptyBuffers(bin, full);
    forgetCut(bin);
  }
  forgetIdleCalls(bin);
  if (!full || bin.running) return;
  for (size_t slot = 0; slot < bin.slotCount(); ++slot) {
    PushTimes& times = bin.element(slot).pushTimes;
    times.longest = times.total = 0;
  }
}

void applyToBin(Bin& bin, DataFlowEvent event) {
  switch (event) {
    case DataFlowEvent::RunStart:
    case DataFlowEvent::RunStop:
      bin.running = event == DataFlowEvent::RunStart;
      break;
    case DataFlowEvent::FlushStart:
      bin.schedule.flushing = true;
      break;
    case DataFlowEvent::FlushStop:
      bin.schedule.flushing = false;
      forgetIdleCalls(bin);
      break;
    case DataFlowEvent::ResetPartial:
    case DataFlowEvent::ResetFull:
      reset(bin, event == DataFlowEvent::ResetFull);
      break;
    default:
      break;
  }
}

bool belongsToRun(DataFlowEvent event) {
  using enum DataFlowEvent;
  return event == RunStart || event == RunStop || event == FlushStart || event == FlushStop || event == StreamEnd;
}

DataFlowRC applyToWorker(DataFlowBinWorker& worker, DataFlowEvent event) {
  if (event == DataFlowEvent::RunStop) return worker.stop();
  // The end of a stream must not overtake its data.
  if (event == DataFlowEvent::StreamEnd) worker.awaitIdle();
  return DataFlowRC::Ok;
}

}  // namespace

// Every element gets the event, and the first failure, with its text, is the answer.
DataFlowRC dataFlowBinEvent(Element& element, DataFlowEvent event) {
  Bin& bin = binOf(element);
  DataFlowRC first = DataFlowRC::Ok;
  DetailText failure;
  const auto note = [&](Element& source, DataFlowRC rc) {
    if (failed(first) || !failed(rc)) return;
    first = rc;
    failure = captureFailure(source, rc);
  };

  const BinHold hold(bin, bin.worker || belongsToRun(event));
  if (bin.worker) note(element, applyToWorker(*bin.worker, event));
  const DataFlowBinWorker::Pause pause(bin.worker.get());
  if (bin.worker && event == DataFlowEvent::RunStart) note(element, bin.worker->start());
  applyToBin(bin, event);
  for (size_t slot = kFirstElementSlot; slot < bin.slotCount(); ++slot) {
    const RcPtr<Element> child = &bin.element(slot);
    note(*child, takeStatus(*child, child->runEvent(event)));
  }
  if (failed(first)) dataFlowSetErrorText(element.parent ? *element.parent : element, failure.view());
  return first;
}

DataFlowRC forceEvent(Element& element, DataFlowEvent event) {
  dataFlowClearError(dataFlowGetRoot(element));
  return takeStatus(element, element.runEvent(event));
}

DetailText captureFailure(Element& element, DataFlowRC rc) {
  const TreeLock lock(*element.tree);
  dataFlowSetRC(element, rc);
  DetailText text;
  text.format("%s", dataFlowGetErrorText(element));
  return text;
}

DataFlowRC dataFlowIsFlushing(const Element& bin, bool& flushing) {
  if (!bin.asBin()) return DataFlowRC::NotABin;
  flushing = binOf(bin).schedule.flushing;
  return DataFlowRC::Ok;
}

void haltBin(Bin& bin) {
  if (bin.worker) bin.worker->stop();
  bin.worker.reset();
  forgetCut(bin);
}

DataFlowRC prepareBin(Element& element) {
  Bin& bin = binOf(element);
  bin.schedule.deadline = 0;
  bin.sweepTraits.hidesWork = bin.threaded || std::ranges::any_of(bin.children, [](const RcPtr<Element>& child) {
                                return child->sweepTraits.hidesWork;
                              });
  if (!bin.threaded) return DataFlowRC::Ok;
  if (Cncr_EnsureInit() != kCncrOk) return failWith(element, DataFlowRC::Failed, "Thread support is not available.");
  DataFlowTree& tree = *element.tree;
  if (!tree.restMutex) tree.restMutex = Cncr_MutexCreate();
  if (!tree.rested) tree.rested = Cncr_CondCreate();
  if (tree.restMutex && tree.rested) bin.worker = DataFlowBinWorker::create(bin);
  return bin.worker ? DataFlowRC::Ok : DataFlowRC::NoMemory;
}

}  // namespace vrn
