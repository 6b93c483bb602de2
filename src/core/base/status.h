// How a failure travels below the C edge: one Status, a code and the message that goes with it.
//
// A Status without a message stands for the code's own text, or for one that the code's producer has already left
// where the caller will find it. A message is complete: it names what failed, and is never longer than kMaxMessage.
// An engine that numbers its failures in its own way (a net, a grammar compiler, the transducer library) puts that
// number in the detail, so that a caller above can still print or store it. Success carries nothing and costs two
// words on the stack.
//
// A create function answers a StatusOr (core/base/status_or.h): the object, or the Status of why there is none. A
// stream keeps the same class over its own codes.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string_view>

#include "core/base/memory.h"

namespace vrn {

// The numbers are fixed: the public codes are derived from them.
// clang-format off
#define VRN_DATAFLOW_CODES(X) \
  X(Ok, 0, "") \
  X(Failed, 1, "Operation failed.") \
  X(NoMemory, 2, "Out of heap memory.") \
  X(InvalidArgument, 3, "Invalid argument.") \
  X(InvalidHandle, 4, "The DataFlow handle is invalid.") \
  X(OutOfRange, 5, "Argument value is not in the valid range.") \
  X(ChannelExists, 6, "A channel with this name already exists in the bin.") \
  X(ChannelNotBuffered, 7, "This channel is not backed by a circular buffer.") \
  X(ChannelNotFound, 8, "Channel not found.") \
  X(ChannelsIncompatible, 9, "Source and destination channel types are not compatible.") \
  X(InconsistentSettings, 10, "Element settings are inconsistent.") \
  X(ConfigMissing, 11, "Element configuration is missing.") \
  X(ConnectionNotFound, 12, "Connection not found.") \
  X(DestinationChannelNotFound, 13, "Destination channel not found.") \
  X(DestinationNotInBin, 14, "Destination element is not in this bin.") \
  X(DestinationConnected, 15, "The destination port is already connected.") \
  X(UnknownElement, 16, "Element ID is not known.") \
  X(InitFailed, 17, "Element initialization failed.") \
  X(InitIncomplete, 18, "Element initialization is incomplete.") \
  X(NotABin, 19, "Element is not a bin, function is not available.") \
  X(NotInBin, 20, "Element is not in this bin.") \
  X(NotRoot, 21, "Element is not the root bin, function is not available.") \
  X(RegistrationFailed, 22, "Element registration failed.") \
  X(WrongSettingType, 23, "Setting is not of the correct type.") \
  X(IterationLimit, 26, "Push iteration limit exceeded.") \
  X(ProcessingCheckFailed, 27, "Element API processing check failed.") \
  X(NameNotUnique, 28, "Name is not unique for this bin.") \
  X(BufferFull, 29, "Buffer does not have enough free space.") \
  X(NotInitialized, 30, "Element has not been initialized.") \
  X(PushFailed, 31, "Push failed.") \
  X(DurationLimit, 32, "Push duration limit exceeded.") \
  X(Repeat, 33, "Repeated by callback.") \
  X(SettingNotApplied, 34, "Setting could not be applied.") \
  X(SettingReadOnly, 35, "Setting is read-only.") \
  X(SettingNotAvailable, 36, "Setting is not available in this context.") \
  X(SettingNotFound, 37, "Setting not found for this element.") \
  X(Skip, 38, "Skipped by callback.") \
  X(SourceChannelNotFound, 39, "Source channel not found.") \
  X(SourceNotInBin, 40, "Source element is not in this bin.") \
  X(SourceConnected, 41, "The source port is already connected.") \
  X(Stop, 42, "Stopped by callback.") \
  X(StreamFailed, 43, "Stream operation failed.") \
  X(EndOfStream, 44, "End-of-stream reached.") \
  X(UnknownObjectType, 45, "Unknown configuration object type.") \
  X(NoValue, 46, "Setting has no configured value.") \
  X(CodeModelOutdated, 47, "VrnCodeModel task is for an older SDK release. Re-convert from the model source file.")
// clang-format on

enum class DataFlowRC : uint32_t {
#define VRN_CODE(identifier, number, text) identifier = (number),
  VRN_DATAFLOW_CODES(VRN_CODE)
#undef VRN_CODE
};

constexpr bool failed(DataFlowRC rc) { return rc != DataFlowRC::Ok; }
// What a StatusOr that was wrongly made of a success holds instead.
constexpr DataFlowRC fallbackFailure(DataFlowRC) { return DataFlowRC::Failed; }

// The fixed text of a code.
const char* dataFlowRCMessage(DataFlowRC rc);

// The message of a Status, on the heap: as it is, or made of `name`, ": " and the formatted text; cut to fit.
Owned<String> statusMessage(std::string_view message);
[[gnu::format(printf, 2, 0)]] Owned<String> statusMessageV(const char* name, const char* pattern, va_list arguments);

// `Code` is the enum class of the layer that fails, whose zero is success: DataFlowRC, or StreamCode in a stream.
template <typename Code>
class [[nodiscard]] BasicStatus {
 public:
  // Texts are cut to this many bytes, the most that an engine's record of a failure keeps; the buffers that keep an
  // element's text cut it shorter.
  static constexpr size_t kMaxMessage = 1023;

  BasicStatus() = default;
  BasicStatus(Code code) : code_(code) {}  // NOLINT(google-explicit-constructor): a code is a Status.
  BasicStatus(Code code, std::string_view message) : code_(code), message_(statusMessage(message)) {}
  // A failure with the engine's own number; an empty message leaves the code's text to stand for it.
  BasicStatus(Code code, int32_t detail, std::string_view message = {}) : code_(code), detail_(detail) {
    if (!message.empty()) message_ = statusMessage(message);
  }

  // A message made of `name`, ": " and the formatted text, cut to fit.
  [[gnu::format(printf, 3, 4)]] static BasicStatus describe(Code code, const char* name, const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    BasicStatus status = describeV(code, name, pattern, arguments);
    va_end(arguments);
    return status;
  }
  [[gnu::format(printf, 3, 0)]] static BasicStatus describeV(Code code, const char* name, const char* pattern,
                                                             va_list arguments) {
    BasicStatus status(code);
    status.message_ = statusMessageV(name, pattern, arguments);
    return status;
  }

  bool ok() const { return code_ == Code{}; }
  Code code() const { return code_; }
  // The engine's own number for the failure; 0 where it has none.
  int32_t detail() const { return detail_; }
  bool hasMessage() const { return message_ != nullptr; }
  // Empty without one. With one, it is terminated.
  std::string_view message() const { return message_ ? std::string_view(*message_) : std::string_view(); }

  bool operator==(Code code) const { return code_ == code; }

  // The same detail and message with another code, or with the same: a copy, which costs a message's allocation.
  BasicStatus withCode(Code code) const {
    BasicStatus status(code);
    status.detail_ = detail_;
    if (message_) status.message_ = statusMessage(*message_);
    return status;
  }
  BasicStatus copy() const { return withCode(code_); }

 private:
  Code code_ = Code{};
  int32_t detail_ = 0;  // Fills the padding beside the code, so the detail costs no space.
  Owned<String> message_;
};

using Status = BasicStatus<DataFlowRC>;

static_assert(sizeof(Status) == sizeof(DataFlowRC) + sizeof(int32_t) + sizeof(Owned<String>));

template <typename Code>
bool failed(const BasicStatus<Code>& status) {
  return !status.ok();
}

// Leaves the calling function with the result of `call`, a code or a Status, unless that is a success. A function that
// returns a bare code cannot pass a Status on, so a message is never lost on the way.
#define VRN_TRY(call)                                                  \
  do {                                                                 \
    if (auto triedRc = (call); ::vrn::failed(triedRc)) return triedRc; \
  } while (false)

}  // namespace vrn
