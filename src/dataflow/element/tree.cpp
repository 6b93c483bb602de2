#include "dataflow/element/tree.h"

#include "core/collections/kv_store.h"

namespace vrn {

DataFlowTree::DataFlowTree(Element& rootElement) : root(rootElement), mutex(Cncr_MutexCreate()), store(kvStoreNew()) {}

DataFlowTree::~DataFlowTree() = default;

void TreeLock::acquire(DataFlowTree& tree, int depth) {
  const SafePoint rest(tree);
  if (tree.mutex) Cncr_MutexLock(*tree.mutex);
  tree.lockHolder.store(currentThreadToken(), std::memory_order_relaxed);
  tree.lockDepth = depth;
}

void TreeLock::release(DataFlowTree& tree) {
  tree.lockHolder.store(nullptr, std::memory_order_relaxed);
  if (tree.mutex) Cncr_MutexUnlock(*tree.mutex);
}

TreeUnlock::TreeUnlock(DataFlowTree& tree) : tree_(tree), safePoint_(tree) {
  depth_ = tree_.isLockedHere() ? std::exchange(tree_.lockDepth, 0) : 0;
  if (depth_ != 0) TreeLock::release(tree_);
}

TreeUnlock::~TreeUnlock() {
  if (depth_ == 0) return;
  if (tree_.mutex) Cncr_MutexLock(*tree_.mutex);
  tree_.lockHolder.store(currentThreadToken(), std::memory_order_relaxed);
  tree_.lockDepth = depth_;
}

}  // namespace vrn
