// The error state of elements: a kept code in each, and a detail text that the nearest element with a buffer holds for
// all below it. That is the root, except inside a threaded bin.
//
// The entry rule: an operation on an element that keeps a code returns that code and does nothing. Otherwise it clears
// the error state, does its work, and keeps its own result. To go on after a failure, call dataFlowClearError.
#pragma once

#include <cstdarg>

#include "core/base/format.h"
#include "dataflow/element/instance.h"

// The two arguments that "%.*s" takes for a string_view.
#define VRN_TEXT_ARGS(view) static_cast<int>((view).size()), (view).data()

namespace vrn {

inline DataFlowRC dataFlowGetRC(const Element& element) { return element.code.load(std::memory_order_relaxed); }

// Keeps the code and returns it. Needs no lock.
inline DataFlowRC dataFlowSetRC(Element& element, DataFlowRC rc) {
  if (dataFlowGetRC(element) != rc) {
    const DataFlowRC old = element.code.exchange(rc);
    element.tree->keptCodes += int{failed(rc)} - int{failed(old)};
  }
  return rc;
}

// The first half of the entry rule: the kept code, or Ok after clearing the error state.
DataFlowRC dataFlowEnter(Element& element);

// The whole entry rule around `operation`, under the tree-wide lock.
template <typename Operation>
DataFlowRC guarded(Element& element, Operation&& operation) {
  const RcPtr<DataFlowTree> tree = element.tree;
  if (tree->runningWorkers.load(std::memory_order_relaxed) != 0) awaitWorkers(*tree);
  const TreeLock lock(*tree);
  VRN_TRY(dataFlowEnter(element));
  return dataFlowSetRC(element, operation());
}

// Clears the detail text, the element's code, and the codes of all elements inside it.
void dataFlowClearError(Element& element);
void dataFlowClearTreeRC(Element& element);  // The codes only.

// Replace the detail text with the element's full name, ": " and the message, cut to fit. The code stays as it is.
[[gnu::format(printf, 2, 3)]] void dataFlowDescribeError(Element& element, const char* pattern, ...);
[[gnu::format(printf, 2, 0)]] void dataFlowDescribeErrorV(Element& element, const char* pattern, va_list arguments);

// dataFlowDescribeError for a return statement: gives `rc` back, without keeping it.
[[gnu::format(printf, 3, 4)]] DataFlowRC failWith(Element& element, DataFlowRC rc, const char* pattern, ...);

// Replace the detail text that serves the element's root with a text as it is.
void dataFlowSetRootErrorText(Element& element, std::string_view text);

// The detail text; if that is empty and a code is kept, it is first filled with that code's message, or for a stop with
// the tree's `stopText` if it has one. While workers run, hold the tree-wide lock for as long as the text is in use.
const char* dataFlowGetErrorText(Element& element);

}  // namespace vrn
