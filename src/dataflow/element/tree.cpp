#include "dataflow/element/tree.h"

#include "core/collections/kv_store.h"

namespace vrn {

DataFlowTree::DataFlowTree(Element& rootElement) : root(rootElement), mutex(Cncr_MutexCreate()), store(kvStoreNew()) {}

DataFlowTree::~DataFlowTree() = default;

// Only the holder of the lock may look at its depth, so the lock is taken once more to find out.
TreeUnlock::TreeUnlock(DataFlowTree& tree) : tree_(tree), safePoint_(tree) {
  const LockGuard guard(tree_.mutex);
  depth_ = std::exchange(tree_.lockDepth, 0);
  for (int i = 0; tree_.mutex && i < depth_; ++i) Cncr_MutexUnlock(*tree_.mutex);
}

TreeUnlock::~TreeUnlock() {
  if (depth_ == 0) return;
  for (int i = 0; tree_.mutex && i < depth_; ++i) Cncr_MutexLock(*tree_.mutex);
  tree_.lockDepth = depth_;
}

}  // namespace vrn
