#include "dataflow/bin/worker.h"

#include "dataflow/bin/bin.h"
#include "dataflow/element/error.h"

namespace vrn {
namespace {

thread_local const DataFlowTree* servedTree = nullptr;

// A worker is idle only when those inside its bin are.
void awaitOutermost(const Bin& bin) {
  if (bin.worker) return bin.worker->awaitIdle();
  for (const RcPtr<Element>& child : bin.children) {
    if (child->asBin()) awaitOutermost(binOf(*child));
  }
}

}  // namespace

void awaitWorkers(DataFlowTree& tree) {
  if (!tree.inRun && !DataFlowBinWorker::isCurrentThread(tree)) awaitOutermost(*tree.root.asBin());
}

Owned<DataFlowBinWorker> DataFlowBinWorker::create(Bin& bin) {
  auto worker = makeOwned<DataFlowBinWorker>(bin);
  return worker->processing_ && worker->state_ && worker->changed_ ? std::move(worker) : nullptr;
}

DataFlowBinWorker::DataFlowBinWorker(Bin& bin)
    : bin_(bin), inputs_(bin.inputBoundaries.size()), outputs_(bin.outputBoundaries.size()) {}

bool DataFlowBinWorker::isCurrentThread(const DataFlowTree& tree) { return servedTree == &tree; }

void DataFlowBinWorker::wake() {
  pending_ = true;
  Cncr_CondBroadcast(*changed_);
}

// ---- The side of the bin's parent.

DataFlowRC DataFlowBinWorker::start() {
  if (thread_) return DataFlowRC::Ok;
  Element& self = bin_;
  const TreeLock treeLock(*self.tree);
  if (!self.detail) self.detail = makeOwned<DetailText>();

  code_ = DataFlowRC::Ok;
  reported_ = false;
  keepRunning_ = true;
  thread_ = Cncr_ThreadCreate(
      [](void* worker) -> void* {
        static_cast<DataFlowBinWorker*>(worker)->dataFlowBinWorker();
        return nullptr;
      },
      this);
  if (!thread_) return failWith(self, DataFlowRC::Failed, "Thread support is not available.");
  ++self.tree->runningWorkers;
  return DataFlowRC::Ok;
}

DataFlowRC DataFlowBinWorker::stop() {
  if (!thread_) return DataFlowRC::Ok;
  Element& self = bin_;
  {
    const LockGuard lock(state_);
    keepRunning_ = false;
    Cncr_CondBroadcast(*changed_);
  }
  {
    const TreeUnlock unlock(*self.tree);
    Cncr_ThreadJoin(*thread_);
  }
  thread_.reset();
  --self.tree->runningWorkers;

  const TreeLock lock(*self.tree);
  if (self.parent) self.detail.reset();
  if (!failed(code_) || reported_) return DataFlowRC::Ok;
  dataFlowSetErrorText(self, failure_.view());
  return code_;
}

size_t DataFlowBinWorker::takeInputs(PortSpan inputs, bool& heldUp) {
  size_t total = 0;
  heldUp = false;
  for (size_t i = 0; i < inputs_.size(); ++i) {
    DataFlowPort& port = inputs[i];
    Buffer* boundary = bin_.inputBoundaries[i].buffer.get();
    if (!boundary) continue;
    total += port.moved = bufferWrite(*boundary, port.data, port.available);
    heldUp |= port.moved < port.available;
  }
  return total;
}

size_t DataFlowBinWorker::giveOutputs(PortSpan outputs) {
  size_t total = 0;
  for (size_t i = 0; i < outputs_.size(); ++i) {
    DataFlowPort& port = outputs[i];
    Buffer* boundary = bin_.outputBoundaries[i].buffer.get();
    if (boundary) total += port.moved = bufferRead(*boundary, port.data, port.available);
  }
  return total;
}

DataFlowRC DataFlowBinWorker::exchange(PortSpan inputs, PortSpan outputs) {
  // A bin that was loaded or initialised in the middle of a run has had no RunStart.
  if (!thread_) bin_.running = true;
  VRN_TRY(start());

  DataFlowRC rc = DataFlowRC::Ok;
  DetailText failure;
  {
    const SafePoint safePoint(*bin_.tree);
    const LockGuard lock(state_);
    if (std::exchange(reported_, false)) {
      code_ = DataFlowRC::Ok;
      wake();
    }
    for (bool heldUp = false;; Cncr_CondWait(*changed_, *state_)) {
      const size_t taken = failed(code_) ? 0 : takeInputs(inputs, heldUp);
      bin_.schedule.advanced = taken + giveOutputs(outputs) != 0;
      if (bin_.schedule.advanced) wake();
      if (bin_.schedule.advanced || isIdle() || !(heldUp || bin_.schedule.settling || !bin_.parent)) break;
    }
    if (!failed(code_)) return DataFlowRC::Ok;
    rc = code_;
    failure = failure_;
    reported_ = true;
  }
  dataFlowSetErrorText(bin_, failure.view());
  return rc;
}

void DataFlowBinWorker::awaitIdle() {
  if (isCurrentThread(*bin_.tree)) return;
  const TreeUnlock unlock(*bin_.tree);
  const LockGuard lock(state_);
  while (thread_ && !isIdle()) Cncr_CondWait(*changed_, *state_);
}

DataFlowBinWorker::Pause::Pause(DataFlowBinWorker* worker) : worker_(worker) {
  if (!worker_) return;
  DataFlowTree& tree = *worker_->bin_.tree;
  servedBefore_ = std::exchange(servedTree, &tree);
  ++tree.busy;
  const TreeUnlock unlock(tree);
  Cncr_MutexLock(*worker_->processing_);
}

DataFlowBinWorker::Pause::~Pause() {
  if (!worker_) return;
  Cncr_MutexUnlock(*worker_->processing_);
  --worker_->bin_.tree->busy;
  servedTree = servedBefore_;
  const LockGuard lock(worker_->state_);
  worker_->wake();
}

// ---- The worker's side.

void DataFlowBinWorker::dataFlowBinWorker() {
  servedTree = bin_.tree.get();
  const LockGuard lock(state_);
  for (bool last = false; !last;) {
    while (keepRunning_ && isIdle()) Cncr_CondWait(*changed_, *state_);
    last = !keepRunning_;
    if (isIdle()) continue;
    const UnlockGuard unlock(*state_);
    sweep();
  }
}

// Points the port copies at the boundaries. Whether there is enough is for each element's own ports to say.
bool DataFlowBinWorker::dataFlowWorkerReady() {
  const auto point = [](DataFlowPort& port, BufferRun run) {
    port.data = run.data;
    port.available = run.count;
    port.moved = 0;
  };
  for (size_t i = 0; i < inputs_.size(); ++i) {
    Buffer* boundary = bin_.inputBoundaries[i].buffer.get();
    point(inputs_[i], boundary ? bufferReadPointer(*boundary) : BufferRun{});
  }
  for (size_t i = 0; i < outputs_.size(); ++i) {
    Buffer* boundary = bin_.outputBoundaries[i].buffer.get();
    point(outputs_[i], boundary ? bufferReserveWrite(*boundary, boundary->capacity) : BufferRun{});
  }
  return !inputs_.empty() || !outputs_.empty() || bin_.schedule.flushing;
}

// Whether anything crossed a boundary.
bool DataFlowBinWorker::book() {
  size_t total = 0;
  for (size_t i = 0; i < inputs_.size(); ++i) {
    if (Buffer* boundary = bin_.inputBoundaries[i].buffer.get()) bufferConsume(*boundary, inputs_[i].moved);
    total += inputs_[i].moved;
  }
  for (size_t i = 0; i < outputs_.size(); ++i) {
    if (Buffer* boundary = bin_.outputBoundaries[i].buffer.get()) bufferCommitWrite(*boundary, outputs_[i].moved);
    total += outputs_[i].moved;
  }
  return total != 0;
}

void DataFlowBinWorker::sweep() {
  const LockGuard processing(processing_);
  const TreeBusy busy(*bin_.tree);
  bool ready = false;
  {
    const LockGuard lock(state_);
    pending_ = false;
    sweeping_ = true;
    ready = dataFlowWorkerReady();
  }

  // Always settling, so that a worker is idle only when those inside its bin are.
  const DataFlowRC rc = ready ? sweepBin(bin_, inputs_, outputs_, true).rc : DataFlowRC::Ok;
  const bool cut = rc == DataFlowRC::DurationLimit;
  DetailText failure{};
  if (failed(rc) && !cut) {
    const TreeLock lock(*bin_.tree);
    failure = *bin_.detail;
  }

  const LockGuard lock(state_);
  pending_ |= book() || cut;
  sweeping_ = false;
  if (failed(rc) && !cut) {
    code_ = rc;
    failure_ = failure;
  }
  Cncr_CondBroadcast(*changed_);
}

}  // namespace vrn
