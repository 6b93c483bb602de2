// What all the elements below one root share: the setting store, and the lock over it.
#pragma once

#include <atomic>

#include "core/platform/concurrency.h"
#include "dataflow/element/codes.h"
#include "dataflow/element/sweep_mark.h"

namespace vrn {

struct KvStore;
class Element;

struct DataFlowTree {
  static constexpr const char* kRcName = "DataFlowTree";

  explicit DataFlowTree(Element& rootElement);
  ~DataFlowTree();

  Element& root;
  RcPtr<CncrMutex> mutex;  // Null on a platform without threads.

  // For SweepMark, from the initialisation of the first threaded bin. Nothing is called under this mutex.
  RcPtr<CncrMutex> restMutex;
  RcPtr<CncrCond> rested;

  // Under the lock, as are the detail texts of all elements.
  RcPtr<KvStore> store;
  int lockDepth = 0;  // Of the TreeLocks that the holder has open.

  // The thread that holds the lock by way of TreeLock, or null. Only that thread stores itself here or clears it, so a
  // thread that reads itself holds the lock.
  std::atomic<const void*> lockHolder = nullptr;
  bool isLockedHere() const;
  int forwardingDepth = 0;              // Setting maps that are passing a value on,
  size_t forwardedTargets = 0;          // and the targets that the outermost has led to.
  DataFlowRC refusal = DataFlowRC::Ok;  // Why a watcher last refused a change.

  RcPtr<void> loan;  // The objects that its last in-process model refers to.

  // Whether a channel of the root that is connected to an object port passes references. Only for an owner that itself
  // feeds and drains the channels; to the channels of an application, handles are never more than bytes.
  bool channelsCarryObjects = false;

  // What a stop says that has no text of its own, in place of the code's own text. The owner of the tree may set it
  // while it keeps a failure of its own that a handler turned into a stop. Under the lock.
  const char* stopText = nullptr;

  // Set when a setting access had to start the elements and they failed, so that the owner, who asked for something
  // else, can say that the model could not start. The owner clears it. Under the lock.
  bool startFailed = false;

  std::atomic<bool> inRun = false;  // Inside a run, a push or a finish.
  std::atomic<bool> stopRequested = false;

  // Counts that spare every operation a walk of the tree.
  std::atomic<int> keptCodes = 0;
  std::atomic<int> uninitialisedBins = 0;
  std::atomic<int> runningWorkers = 0;

  std::atomic<int> busy = 0;  // See TreeBusy.
};

// Between two pushes, lets the workers finish what they have been given, so that a setting does not change under an
// element that is being called. Does nothing inside a run or a push, or on a worker.
void awaitWorkers(DataFlowTree& tree);

// A token for the calling thread, which no other running thread has.
inline const void* currentThreadToken() {
  static thread_local const char token = 0;
  return &token;
}

inline bool DataFlowTree::isLockedHere() const {
  return lockHolder.load(std::memory_order_relaxed) == currentThreadToken();
}

// The tree-wide lock, which is recursive. Every operation on settings, handlers and detail texts takes it, and holds
// it while the element's setting operation or the handler runs. It is never held while waiting for a worker.
// The mutex is locked once, by the outermost TreeLock of a thread: those inside it only count, so that the operations
// which an element call nests (its entry, the setting read, the handler) do not lock again.
class [[nodiscard]] TreeLock {
 public:
  explicit TreeLock(DataFlowTree& tree) : tree_(tree) {
    if (tree.isLockedHere()) {
      ++tree.lockDepth;
    } else {
      acquire(tree, 1);
    }
  }
  ~TreeLock() {
    if (--tree_.lockDepth == 0) release(tree_);
  }
  TreeLock(const TreeLock&) = delete;
  TreeLock& operator=(const TreeLock&) = delete;

 private:
  friend class TreeUnlock;

  // Lets a sweep of this thread rest while it waits, and records the thread and the depth under the mutex.
  static void acquire(DataFlowTree& tree, int depth);
  static void release(DataFlowTree& tree);

  DataFlowTree& tree_;
};

// Lets go of the tree-wide lock to the end of the scope, however often this thread holds it, if at all. For waiting
// on a worker (for its processing mutex, its condition or its end), or on any thread that may touch a setting.
class [[nodiscard]] TreeUnlock {
 public:
  explicit TreeUnlock(DataFlowTree& tree);
  ~TreeUnlock();
  TreeUnlock(const TreeUnlock&) = delete;
  TreeUnlock& operator=(const TreeUnlock&) = delete;

 private:
  DataFlowTree& tree_;
  SafePoint safePoint_;
  int depth_;
};

// Marks a scope in which elements or their buffers are in use (an initialisation, a pass, a worker's sweep), so that
// touching a runtime setting must not initialise the tree.
class [[nodiscard]] TreeBusy {
 public:
  explicit TreeBusy(DataFlowTree& tree) : tree_(tree) { ++tree_.busy; }
  ~TreeBusy() { --tree_.busy; }
  TreeBusy(const TreeBusy&) = delete;
  TreeBusy& operator=(const TreeBusy&) = delete;

 private:
  DataFlowTree& tree_;
};

}  // namespace vrn
