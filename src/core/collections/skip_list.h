// Text keys in byte-wise order, each with one pointer-sized value that the list does not own.
#pragma once

#include <cstdint>
#include <random>
#include <string_view>

#include "core/base/function_ref.h"
#include "core/base/memory.h"
#include "core/base/rc.h"

namespace vrn {

class SkipListStore {
 public:
  static constexpr const char* kRcName = "SkipList Store";

  // A key and its value keep their addresses until the key is removed.
  struct Node {
    String key;
    void* value = nullptr;
    Vector<Node*> next;  // One link for each level that the node stands on.
  };

  explicit SkipListStore(int maxLevel);
  ~SkipListStore();
  SkipListStore(const SkipListStore&) = delete;
  SkipListStore& operator=(const SkipListStore&) = delete;

  Node* find(std::string_view key) const;
  Node& findOrInsert(std::string_view key);  // A new key has a null value.
  void remove(std::string_view key);

  // Null at the end. `key` need not be in the list.
  Node* first() const { return head_.next[0]; }
  Node* after(std::string_view key) const;

  // Visits the keys in order, up to the first non-zero answer, which it returns. The visitor must not remove keys.
  int forEach(FunctionRef<int(Node&)> visit) const;

 private:
  // The last node of a level whose key is below `key`, searching on from `from`.
  static const Node* lastBefore(const Node* from, size_t level, std::string_view key);
  Node* lowerBound(std::string_view key) const;
  size_t drawLevel();

  Node head_;
  size_t level_ = 0;
  std::minstd_rand random_;
};

inline RcPtr<SkipListStore> skipListStoreNew(int maxLevel) { return makeRc<SkipListStore>(maxLevel); }

}  // namespace vrn
