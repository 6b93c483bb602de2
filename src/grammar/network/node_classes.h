// The sets and tables in which minimisation groups nodes.
//
// They are walked bucket by bucket, and that order numbers the merged nodes and so the states of stored searches. The
// hash, the moments at which a table grows and the way an item is removed are therefore all part of the result.
#pragma once

#include "grammar/network/graph.h"

namespace vrn {

constexpr size_t bucketOfKey(uint32_t key, size_t bucketCount) {
  constexpr uint32_t kMultiplier = 179;
  return (key * kMultiplier) & (bucketCount - 1);
}

// Removes an item by moving the last one into its place.
template <typename Item>
Item takeBySwap(Vector<Item>& items, size_t position) {
  Item taken = std::exchange(items[position], items.back());
  items.pop_back();
  return taken;
}

// Numbers, filed under keys.
class Buckets {
 public:
  struct Entry {
    uint32_t key;
    uint32_t value;
  };

  size_t bucketCount() const { return buckets_.size(); }
  Vector<Entry>& bucketOf(uint32_t key) { return buckets_[bucketOfKey(key, buckets_.size())]; }
  const Vector<Entry>& bucketOf(uint32_t key) const { return buckets_[bucketOfKey(key, buckets_.size())]; }
  Vector<uint32_t> values() const;

  // Before each attempt to add, and before each removal.
  void growFor(size_t count);
  void shrinkFor(size_t count);

  bool remove(uint32_t key, uint32_t value);

 private:
  void rehash(size_t bucketCount);

  Vector<Vector<Entry>> buckets_{1};
};

class nodeSet {
 public:
  // Both are false if there was nothing to do.
  bool add(uint32_t node);
  bool remove(uint32_t node);

  bool contains(uint32_t node) const;
  bool operator==(const nodeSet& other) const;

  Vector<uint32_t> members() const { return buckets_.values(); }
  uint32_t memberCount() const { return memberCount_; }
  uint32_t memberSum() const { return memberSum_; }
  size_t bucketCount() const { return buckets_.bucketCount(); }

 private:
  Buckets buckets_;
  uint32_t memberCount_ = 0;
  uint32_t memberSum_ = 0;
};

// The order in which a new nodeSet would give distinct nodes that are added one by one, without building it.
Vector<uint32_t> inSetOrder(std::span<const uint32_t> nodes);

// All that two nodes must share to be merged.
struct nodeToken {
  bool operator==(const nodeToken&) const = default;

  uint32_t name = 0;
  uint32_t labelName = kNoName;  // The names of the node's annotations.
  uint32_t phoneName = kNoName;
  uint16_t net = 0;
  uint16_t kind = 0;
  NodeAttributes attributes;
};

NodeFields nodeTokenToNode(const nodeToken& token, const NodeWeights& weight);
void addWeights(NodeWeights& sum, const NodeWeights& weight);

// Nodes that become one.
struct nodeClass {
  nodeToken token;
  nodeSet members;
  NodeWeights weight{};  // The sums over the members.
};

// Classes are known by ids, which count up from 0 and are never given out again.
class classTable {
 public:
  uint32_t classCount() const { return static_cast<uint32_t>(classes_.size()); }
  nodeClass& operator[](uint32_t id) { return classes_[id]; }
  const nodeClass& operator[](uint32_t id) const { return classes_[id]; }

  // In table order.
  Vector<uint32_t> ids() const { return buckets_.values(); }

 protected:
  // The class under `key` that `matches`; or else classCount(), which is then filed there and must be appended.
  uint32_t findOrFile(uint32_t key, FunctionRef<bool(const nodeClass&)> matches);
  bool unfile(uint32_t key, uint32_t id);

  Vector<nodeClass> classes_;

 private:
  Buckets buckets_;
};

// Groups nodes that look alike.
class ClassesByToken : public classTable {
 public:
  void addNode(const nodeToken& token, uint32_t node, const NodeWeights& weight);
  bool remove(uint32_t id) { return unfile(classes_[id].token.name, id); }
};

// Recognises a set of nodes that it has seen before.
class ClassesBySet : public classTable {
 public:
  // The id of the class with these members, and whether it is new.
  std::pair<uint32_t, bool> insert(nodeClass candidate);
  bool remove(uint32_t id) { return unfile(classes_[id].members.memberSum(), id); }
};

}  // namespace vrn
