#include "grammar/network/node_classes.h"

#include <bit>
#include <numeric>

namespace vrn {

Vector<uint32_t> Buckets::values() const {
  Vector<uint32_t> all;
  all.reserve(buckets_.size());
  for (const Vector<Entry>& bucket : buckets_) {
    for (const Entry& entry : bucket) all.push_back(entry.value);
  }
  return all;
}

void Buckets::growFor(size_t count) {
  if (buckets_.size() <= count) rehash(2 * buckets_.size());
}

void Buckets::shrinkFor(size_t count) {
  if (count != 0 && count < buckets_.size() / 4) rehash(buckets_.size() / 2);
}

bool Buckets::remove(uint32_t key, uint32_t value) {
  Vector<Entry>& bucket = bucketOf(key);
  const auto place = std::ranges::find(bucket, value, &Entry::value);
  if (place == bucket.end()) return false;
  takeBySwap(bucket, static_cast<size_t>(place - bucket.begin()));
  return true;
}

void Buckets::rehash(size_t bucketCount) {
  for (const Vector<Entry>& bucket : std::exchange(buckets_, Vector<Vector<Entry>>(bucketCount))) {
    for (const Entry& entry : bucket) bucketOf(entry.key).push_back(entry);
  }
}

bool nodeSet::add(uint32_t node) {
  buckets_.growFor(memberCount_);
  if (contains(node)) return false;
  buckets_.bucketOf(node).push_back({node, node});
  ++memberCount_;
  memberSum_ += node;
  return true;
}

bool nodeSet::remove(uint32_t node) {
  if (!contains(node)) return false;
  buckets_.shrinkFor(--memberCount_);
  memberSum_ -= node;
  return buckets_.remove(node, node);
}

bool nodeSet::contains(uint32_t node) const {
  return std::ranges::any_of(buckets_.bucketOf(node), [&](const Buckets::Entry& entry) { return entry.value == node; });
}

bool nodeSet::operator==(const nodeSet& other) const {
  return memberCount_ == other.memberCount_ && memberSum_ == other.memberSum_ &&
         std::ranges::all_of(members(), [&](uint32_t node) { return other.contains(node); });
}

// Doubling keeps the order within a bucket, so this is a stable sort by the final bucket.
Vector<uint32_t> inSetOrder(std::span<const uint32_t> nodes) {
  const size_t bucketCount = std::bit_ceil(nodes.size());
  Vector<uint32_t> start(bucketCount + 1);
  for (const uint32_t node : nodes) ++start[bucketOfKey(node, bucketCount) + 1];
  std::partial_sum(start.begin(), start.end(), start.begin());

  Vector<uint32_t> ordered(nodes.size());
  for (const uint32_t node : nodes) ordered[start[bucketOfKey(node, bucketCount)]++] = node;
  return ordered;
}

NodeFields nodeTokenToNode(const nodeToken& token, const NodeWeights& weight) {
  NodeFields node;
  node.attributes() = token.attributes;
  node.name = token.name;
  node.net = token.net;
  node.flags = token.kind;
  node.weight = weight;
  return node;
}

void addWeights(NodeWeights& sum, const NodeWeights& weight) {
  for (size_t i = 0; i < sum.size(); ++i) sum[i] += weight[i];
}

uint32_t classTable::findOrFile(uint32_t key, FunctionRef<bool(const nodeClass&)> matches) {
  buckets_.growFor(classes_.size());
  Vector<Buckets::Entry>& bucket = buckets_.bucketOf(key);
  for (const Buckets::Entry& entry : bucket) {
    if (entry.key == key && matches(classes_[entry.value])) return entry.value;
  }
  bucket.push_back({key, classCount()});
  return classCount();
}

bool classTable::unfile(uint32_t key, uint32_t id) {
  buckets_.shrinkFor(classes_.size());
  return buckets_.remove(key, id);
}

void ClassesByToken::addNode(const nodeToken& token, uint32_t node, const NodeWeights& weight) {
  const uint32_t id = findOrFile(token.name, [&](const nodeClass& known) { return known.token == token; });
  if (id == classCount()) classes_.emplace_back().token = token;
  if (classes_[id].members.add(node)) addWeights(classes_[id].weight, weight);
}

std::pair<uint32_t, bool> ClassesBySet::insert(nodeClass candidate) {
  const uint32_t id = findOrFile(candidate.members.memberSum(),
                                 [&](const nodeClass& known) { return known.members == candidate.members; });
  const bool isNew = id == classCount();
  if (isNew) classes_.push_back(std::move(candidate));
  return {id, isNew};
}

}  // namespace vrn
