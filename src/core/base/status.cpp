#include "core/base/status.h"

#include <array>

#include "core/base/format.h"

namespace vrn {

Status::Status(DataFlowRC code, std::string_view message)
    : code_(code), message_(makeOwned<String>(message.substr(0, std::min(message.size(), kMaxMessage)))) {}

Status::Status(DataFlowRC code, int32_t detail, std::string_view message) : code_(code), detail_(detail) {
  if (!message.empty()) message_ = makeOwned<String>(message.substr(0, std::min(message.size(), kMaxMessage)));
}

Status Status::describeV(DataFlowRC code, const char* name, const char* pattern, va_list arguments) {
  std::array<char, kMaxMessage + 1> text;
  const size_t prefix = std::min(formatInto(text, "%s: ", name), text.size() - 1);
  formatIntoV(std::span(text).subspan(prefix), pattern, arguments);
  return {code, text.data()};
}

Status Status::describe(DataFlowRC code, const char* name, const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  Status status = describeV(code, name, pattern, arguments);
  va_end(arguments);
  return status;
}

const char* dataFlowRCMessage(DataFlowRC rc) {
  switch (rc) {
#define VRN_CODE(identifier, number, text) \
  case DataFlowRC::identifier:             \
    return text;
    VRN_DATAFLOW_CODES(VRN_CODE)
#undef VRN_CODE
  }
  return "Operation failed (unknown error code).";
}

}  // namespace vrn
