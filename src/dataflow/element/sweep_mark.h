// Keeps a setting from reaching an element while another thread is at work in it.
//
// In a tree with threaded bins, a handler may read or write a setting of an element that another thread calls. A thread
// therefore marks its sweeps, and a setting is delivered only while the element's thread is outside one or rests at a
// safe point: where it waits for the tree-wide lock, or for a worker. Those are the places at which a handler could run
// without threads as well. A thread goes on only with the tree-wide lock, which the one that delivers is holding.
#pragma once

namespace vrn {

class Element;
struct DataFlowTree;

class [[nodiscard]] SweepMark {
 public:
  // Marks nothing unless the bin is threaded, or is a root with such a bin inside.
  explicit SweepMark(Element& bin);
  ~SweepMark();
  SweepMark(const SweepMark&) = delete;
  SweepMark& operator=(const SweepMark&) = delete;

  // With the tree-wide lock held. Waits only on a thread that is itself in a sweep.
  static void awaitRest(const Element& element);

 private:
  friend class SafePoint;

  static SweepMark* current(const DataFlowTree& tree);
  void rest();
  void resume();

  Element* bin_ = nullptr;
  SweepMark* outer_ = nullptr;  // An element may run a tree of its own.
};

// Lets the sweep of this thread, if it is in one, rest to the end of the scope.
class [[nodiscard]] SafePoint {
 public:
  explicit SafePoint(const DataFlowTree& tree);
  ~SafePoint() {
    if (mark_) mark_->resume();
  }
  SafePoint(const SafePoint&) = delete;
  SafePoint& operator=(const SafePoint&) = delete;

 private:
  SweepMark* mark_ = nullptr;
};

}  // namespace vrn
