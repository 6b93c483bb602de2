/*
 * Translates between public and dataflow result codes and finds the text for a public code. A few
 * low dataflow codes go through a table, while the rest move by a constant offset into the range
 * between the two reserved codes. The text lookup uses the reverse translation, so both directions
 * must agree; the assertions tie the table and the offset to the enumerations.
 */
#include "session/result_codes.h"

#include <algorithm>

#include "core/stream/byte_stream.h"

namespace vrn {
namespace {

// The first dataflow codes share the stream codes of the same meaning. The others follow those of the streams.
constexpr VrnRC kSharedCodes[] = {VRN_RC_OK, VRN_RC_FAILED, VRN_RC_NO_MEMORY, VRN_RC_INVALID_ARGUMENT,
                                  VRN_RC_INVALID_HANDLE};
constexpr VrnRC kDataFlowOffset = VRN_RC_OUT_OF_RANGE - static_cast<VrnRC>(DataFlowRC::OutOfRange);

// The table is indexed by the dataflow code, so it must have an entry for each code below
// OutOfRange.
static_assert(std::size(kSharedCodes) == static_cast<size_t>(DataFlowRC::OutOfRange));
// The last dataflow code must land just below VRN_RC_RESERVED_B; a code added to only one of the
// enumerations stops the build.
static_assert(static_cast<VrnRC>(DataFlowRC::CodeModelOutdated) + kDataFlowOffset + 1 == VRN_RC_RESERVED_B);

struct CodeText {
  VrnRC code;
  const char* text;
};

constexpr CodeText kOwnTexts[] = {
    {VRN_RC_OK, ""},
    {VRN_RC_RESERVED_A, "Invalid return code (VRN_RC_RESERVED_A is not used)"},
    {VRN_RC_RESERVED_B, "Invalid return code (VRN_RC_RESERVED_B is not used)"},
    {VRN_RC_NO_MODEL, "No task model data found."},
    {VRN_RC_VALUE_MISMATCH, "Task value does not match requirement."},
    {VRN_RC_VERSION_MISMATCH, "Task version does not match the requirement."},
    {VRN_RC_HEADER_MISMATCH, "The header file version does not match that of the library."},
    {VRN_RC_ALLOCATOR_IN_USE, "Cannot replace heap allocator as one is already in use."},
    {VRN_RC_ALLOCATOR_INCOMPLETE, "A required allocator implementation function is NULL."},
    {VRN_RC_NOT_SUPPORTED, "Operation is not supported by the current configuration."},
    {VRN_RC_TIMED_OUT, "Operation timed out."},
};

}  // namespace

VrnRC toPublicCode(DataFlowRC rc) {
  const auto number = static_cast<VrnRC>(rc);
  // Dataflow code 2 reads the third entry, VRN_RC_NO_MEMORY, and OutOfRange becomes
  // VRN_RC_OUT_OF_RANGE.
  return number < std::size(kSharedCodes) ? kSharedCodes[number] : number + kDataFlowOffset;
}

std::optional<DataFlowRC> toDataFlowCode(VrnRC code) {
  if (code > VRN_RC_RESERVED_A && code < VRN_RC_RESERVED_B) return static_cast<DataFlowRC>(code - kDataFlowOffset);
  const VrnRC* shared = std::ranges::find(kSharedCodes, code);
  if (shared == std::end(kSharedCodes)) return std::nullopt;
  // The position in the table is the dataflow code itself.
  return static_cast<DataFlowRC>(shared - kSharedCodes);
}

}  // namespace vrn

using namespace vrn;

const char* vrnResultCodeText(VrnRC code) {
  // The own texts come first, as they also cover the reserved codes, which belong to neither range
  // below.
  const CodeText* own = std::ranges::find(kOwnTexts, code, &CodeText::code);
  if (own != std::end(kOwnTexts)) return own->text;
  if (code < VRN_RC_RESERVED_A) return streamCodeMessage(static_cast<StreamCode>(code));
  const std::optional<DataFlowRC> rc = toDataFlowCode(code);
  return rc ? dataFlowRCMessage(*rc) : "Operation failed (unknown error code).";
}
