#include "dataflow/element/sweep_mark.h"

#include "dataflow/bin/bin.h"

namespace vrn {
namespace {

thread_local SweepMark* innermost = nullptr;

}  // namespace

SweepMark::SweepMark(Element& bin) {
  if (!binOf(bin).worker && (bin.parent || !bin.sweepTraits.hidesWork)) return;
  bin_ = &bin;
  outer_ = std::exchange(innermost, this);
  resume();
}

SweepMark::~SweepMark() {
  if (!bin_) return;
  rest();
  innermost = outer_;
}

SweepMark* SweepMark::current(const DataFlowTree& tree) {
  SweepMark* mark = innermost;
  while (mark && mark->bin_->tree.get() != &tree) mark = mark->outer_;
  return mark;
}

void SweepMark::rest() {
  DataFlowTree& tree = *bin_->tree;
  const LockGuard lock(tree.restMutex);
  binOf(*bin_).atWork = false;
  Cncr_CondBroadcast(*tree.rested);
}

void SweepMark::resume() {
  const LockGuard lock(bin_->tree->mutex);
  binOf(*bin_).atWork = true;
}

void SweepMark::awaitRest(const Element& element) {
  DataFlowTree& tree = *element.tree;
  const SweepMark* own = current(tree);
  if (!own) return;
  const Element* swept = element.parent ? element.parent : &element;
  while (swept->parent && !binOf(*swept).worker) swept = swept->parent;
  if (swept == own->bin_) return;

  const LockGuard lock(tree.restMutex);
  while (binOf(*swept).atWork) Cncr_CondWait(*tree.rested, *tree.restMutex);
}

SafePoint::SafePoint(const DataFlowTree& tree) {
  SweepMark* mark = SweepMark::current(tree);
  if (!mark || !binOf(*mark->bin_).atWork) return;
  mark_ = mark;
  mark_->rest();
}

}  // namespace vrn
