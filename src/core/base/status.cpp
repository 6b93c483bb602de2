#include "core/base/status.h"

#include <array>

#include "core/base/format.h"

namespace vrn {

Owned<String> statusMessage(std::string_view message) {
  return makeOwned<String>(message.substr(0, std::min(message.size(), Status::kMaxMessage)));
}

Owned<String> statusMessageV(const char* name, const char* pattern, va_list arguments) {
  std::array<char, Status::kMaxMessage + 1> text;
  const size_t prefix = std::min(formatInto(text, "%s: ", name), text.size() - 1);
  formatIntoV(std::span(text).subspan(prefix), pattern, arguments);
  return makeOwned<String>(text.data());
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
