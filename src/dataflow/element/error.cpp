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

// The text may lie in the buffer.
void assign(DetailText& detail, std::string_view text) {
  const size_t length = std::min(text.size(), detail.size() - 1);
  if (length > 0) std::memmove(detail.data(), text.data(), length);
  detail[length] = '\0';
}

}  // namespace

DataFlowRC dataFlowEnter(Element& element) {
  VRN_TRY(dataFlowGetRC(element));
  dataFlowClearError(element);
  return DataFlowRC::Ok;
}

void dataFlowClearError(Element& element) {
  const TreeLock lock(*element.tree);
  servingDetail(element).front() = '\0';
  dataFlowClearTreeRC(element);
}

void dataFlowClearTreeRC(Element& element) {
  dataFlowSetRC(element, DataFlowRC::Ok);
  if (!element.asBin() || element.tree->keptCodes == 0) return;
  for (const RcPtr<Element>& child : binOf(element).children) dataFlowClearTreeRC(*child);
}

void dataFlowDescribeErrorV(Element& element, const char* pattern, va_list arguments) {
  DetailText text;  // An argument may be the present detail text.
  const size_t prefix = std::min(formatInto(text, "%s: ", element.fullName.c_str()), text.size() - 1);
  formatIntoV(std::span(text).subspan(prefix), pattern, arguments);
  dataFlowSetErrorText(element, text.data());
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
  assign(servingDetail(element), text);
}

void dataFlowSetRootErrorText(Element& element, std::string_view text) {
  dataFlowSetErrorText(dataFlowGetRoot(element), text);
}

const char* dataFlowGetErrorText(Element& element) {
  const TreeLock lock(*element.tree);
  const DetailText& detail = servingDetail(element);
  const DataFlowRC rc = dataFlowGetRC(element);
  if (detail.front() == '\0' && failed(rc)) dataFlowDescribeError(element, "%s", dataFlowRCMessage(rc));
  return detail.data();
}

}  // namespace vrn
