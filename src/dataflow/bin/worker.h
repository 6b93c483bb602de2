// The worker of a threaded bin. The bin's push does not sweep: it exchanges data with a ring buffer at each channel,
// the boundary, and the worker sweeps the elements between those on a thread of its own.
//
// Locks, outermost first:
//   processing   held for a sweep with its booking, and for an event: elements see one or the other
//   tree-wide    taken by elements for settings, handlers and messages; let go before any wait for a worker
//   state        the counts of the boundaries and the fields that say so below; nothing is called under it
#pragma once

#include "dataflow/element/instance.h"

namespace vrn {

class DataFlowBinWorker {
 public:
  // Null if the platform refuses a mutex or a condition.
  static Owned<DataFlowBinWorker> create(Bin& bin);

  explicit DataFlowBinWorker(Bin& bin);
  ~DataFlowBinWorker() { stop(); }
  DataFlowBinWorker(const DataFlowBinWorker&) = delete;
  DataFlowBinWorker& operator=(const DataFlowBinWorker&) = delete;

  // Both do nothing if it is so already. Stopping answers a failure that no exchange has reported.
  DataFlowRC start();
  DataFlowRC stop();

  // The bin's push. It waits for the worker only while nothing can be exchanged, and then only if input is held up,
  // the bin is the root, or it is settling. A failure of the worker is answered once; the next exchange goes on.
  DataFlowRC exchange(PortSpan inputs, PortSpan outputs);

  // Returns when the worker has done all it can with what it has been given.
  void awaitIdle();

  CncrLockable* stateMutex() const { return state_.get(); }

  // Whether the calling thread is a worker of this tree, or has paused one. It must then not wait for any.
  static bool isCurrentThread(const DataFlowTree& tree);

  // Keeps a worker, if there is one, from sweeping to the end of the scope; it then looks for work.
  class [[nodiscard]] Pause {
   public:
    explicit Pause(DataFlowBinWorker* worker);
    ~Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

   private:
    DataFlowBinWorker* worker_;
    const DataFlowTree* servedBefore_ = nullptr;
  };

 private:
  void dataFlowBinWorker();
  void sweep();
  bool dataFlowWorkerReady();
  bool book();
  size_t takeInputs(PortSpan inputs, bool& heldUp);
  size_t giveOutputs(PortSpan outputs);
  void wake();
  bool isIdle() const { return failed(code_) || (!pending_ && !sweeping_); }

  Bin& bin_;
  RcPtr<CncrThread> thread_;
  RcPtr<CncrMutex> processing_ = Cncr_MutexCreate();
  RcPtr<CncrMutex> state_ = Cncr_MutexCreate();
  RcPtr<CncrCond> changed_ = Cncr_CondCreate();

  // Under the processing mutex: what the boundaries offer to one sweep.
  Vector<DataFlowPort> inputs_;
  Vector<DataFlowPort> outputs_;

  // Under the state mutex.
  bool keepRunning_ = false;
  bool pending_ = false;  // Something has changed since the last sweep began.
  bool sweeping_ = false;
  DataFlowRC code_ = DataFlowRC::Ok;  // The worker rests while this is a failure.
  bool reported_ = false;
  DetailText failure_{};
};

}  // namespace vrn
