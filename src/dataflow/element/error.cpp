#include "dataflow/element/error.h"

#include <cstring>

#include "dataflow/bin/bin.h"

namespace vrn {
namespace {

// Ends at the root at the latest.
DetailText& servingDetail(Element& element) {
  Element* holder = &element;
  while (!holder->detail) holder = holder->parent;
  return *holder->detail;
}

}  // namespace

DataFlowRC dataFlowEnter(Element& element) {
  VRN_TRY(dataFlowGetRC(element));
  dataFlowClearError(element);
  return DataFlowRC::Ok;
}

void dataFlowClearError(Element& element) {
  const TreeLock lock(*element.tree);
  servingDetail(element).clear();
  dataFlowClearTreeRC(element);
}

void dataFlowClearTreeRC(Element& element) {
  dataFlowSetRC(element, DataFlowRC::Ok);
  if (!element.asBin() || element.tree->keptCodes == 0) return;
  for (const RcPtr<Element>& child : binOf(element).children) dataFlowClearTreeRC(*child);
}

void dataFlowDescribeErrorV(Element& element, const char* pattern, va_list arguments) {
  DetailText text;  // An argument may be the present detail text.
  text.format("%s: ", element.fullName.c_str());
  text.appendFormatV(pattern, arguments);
  dataFlowSetErrorText(element, text.view());
}

void dataFlowDescribeError(Element& element, const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  dataFlowDescribeErrorV(element, pattern, arguments);
  va_end(arguments);
}

DataFlowRC failWith(Element& element, DataFlowRC rc, const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  dataFlowDescribeErrorV(element, pattern, arguments);
  va_end(arguments);
  return rc;
}

void dataFlowSetErrorText(Element& element, std::string_view text) {
  const TreeLock lock(*element.tree);
  servingDetail(element).assign(text);
}

void dataFlowSetRootErrorText(Element& element, std::string_view text) {
  dataFlowSetErrorText(dataFlowGetRoot(element), text);
}

const char* dataFlowGetErrorText(Element& element) {
  const TreeLock lock(*element.tree);
  const DetailText& detail = servingDetail(element);
  const DataFlowRC rc = dataFlowGetRC(element);
  if (detail.empty() && failed(rc)) {
    const char* stopText = element.tree->stopText;
    dataFlowDescribeError(element, "%s", rc == DataFlowRC::Stop && stopText ? stopText : dataFlowRCMessage(rc));
  }
  return detail.c_str();
}

}  // namespace vrn
