// Iterators over numbered items, made of two functions.
#pragma once

#include "dataflow/element/handler.h"

namespace vrn {

template <typename Select, typename Restore>
class CountingIterator final : public DataFlowIterator {
 public:
  CountingIterator(Select select, Restore restore) : select_(std::move(select)), restore_(std::move(restore)) {}
  ~CountingIterator() override { restore_(); }

 private:
  DataFlowRC first(Element& /*element*/, bool& hasItem) override { return moveTo(0, hasItem); }
  DataFlowRC next(Element& /*element*/, bool& hasItem) override { return moveTo(index_ + 1, hasItem); }

  DataFlowRC moveTo(size_t index, bool& hasItem) {
    index_ = index;
    hasItem = select_(index);
    return DataFlowRC::Ok;
  }

  Select select_;
  Restore restore_;
  size_t index_ = 0;
};

// `select(index)` makes an item the current one, and says whether there is such an item. `restore()` is called when the
// iterator is released. An iterator can outlive its element, so one of the two should hold a reference to the state.
template <typename Select, typename Restore>
RcPtr<DataFlowIterator> makeIterator(Select select, Restore restore) {
  return makeRc<CountingIterator<Select, Restore>>(std::move(select), std::move(restore));
}

}  // namespace vrn
