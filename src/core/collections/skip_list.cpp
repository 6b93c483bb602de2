#include "core/collections/skip_list.h"

#include <algorithm>

namespace vrn {

SkipListStore::SkipListStore(int maxLevel) { head_.next.resize(static_cast<size_t>(std::max(maxLevel, 0)) + 1); }

SkipListStore::~SkipListStore() {
  for (Node* node = first(); node;) Destroy{}(std::exchange(node, node->next[0]));
}

const SkipListStore::Node* SkipListStore::lastBefore(const Node* from, size_t level, std::string_view key) {
  while (from->next[level] && from->next[level]->key < key) from = from->next[level];
  return from;
}

SkipListStore::Node* SkipListStore::lowerBound(std::string_view key) const {
  const Node* node = &head_;
  for (size_t level = level_ + 1; level-- > 0;) node = lastBefore(node, level, key);
  return node->next[0];
}

SkipListStore::Node* SkipListStore::find(std::string_view key) const {
  Node* node = lowerBound(key);
  return node && node->key == key ? node : nullptr;
}

SkipListStore::Node* SkipListStore::after(std::string_view key) const {
  Node* node = lowerBound(key);
  return node && node->key == key ? node->next[0] : node;
}

// One node in four goes up another level, and the list grows by at most one level at a time.
size_t SkipListStore::drawLevel() {
  constexpr unsigned kBranching = 4;
  const size_t highest = std::min(level_ + 1, head_.next.size() - 1);
  size_t level = 0;
  while (level < highest && random_() % kBranching == 0) ++level;
  return level;
}

SkipListStore::Node& SkipListStore::findOrInsert(std::string_view key) {
  if (Node* known = find(key)) return *known;
  const size_t top = drawLevel();
  level_ = std::max(level_, top);
  Node* added = makeOwned<Node>(Node{String(key), nullptr, Vector<Node*>(top + 1)}).release();
  Node* node = &head_;
  for (size_t level = level_ + 1; level-- > 0;) {
    node = const_cast<Node*>(lastBefore(node, level, key));
    if (level <= top) added->next[level] = std::exchange(node->next[level], added);
  }
  return *added;
}

void SkipListStore::remove(std::string_view key) {
  const Owned<Node> removed(find(key));
  if (!removed) return;
  Node* node = &head_;
  for (size_t level = level_ + 1; level-- > 0;) {
    node = const_cast<Node*>(lastBefore(node, level, key));
    if (node->next[level] == removed.get()) node->next[level] = removed->next[level];
  }
  while (level_ > 0 && !head_.next[level_]) --level_;
}

int SkipListStore::forEach(FunctionRef<int(Node&)> visit) const {
  for (Node* node = first(); node; node = node->next[0]) {
    if (const int answer = visit(*node)) return answer;
  }
  return 0;
}

}  // namespace vrn
