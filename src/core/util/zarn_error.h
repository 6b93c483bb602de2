// Failures of the transducer library and its tables. A code is 0 for success, else the kind of failure in the high
// byte and the component that met it in the low byte; either part may be 0. One fixed table gives the texts of both
// parts, which callers print as component text, a blank and kind text.
//
// Inside the library a failure is a ZarnStatus: the code as a ZarnError, and the message that goes with it where
// there is one (a reader's account of the line it could not take, say). A create function answers a ZarnOr, the object
// or the ZarnStatus of why there is none. The library's named operations that answer a bare ZarnCode forward to
// those, and give the same numbers.
#pragma once

#include <cstdint>

#include "core/base/status_or.h"

namespace vrn {

using ZarnCode = uint32_t;

inline constexpr ZarnCode kZarnOk = 0;

// Kinds of failure: name, value, text.
#define VRN_ZARN_KINDS(X)                                                                        \
  X(BadMagic, 0x01, "Bad magic number.")                                                         \
  X(OpenFailed, 0x02, "Unable to open file.")                                                    \
  X(BadData, 0x03, "Unable to read or make sense of file data.")                                 \
  X(WriteFailed, 0x04, "Unable to write to file.")                                               \
  X(OutOfMemory, 0x05, "Unable to allocate memory.")                                             \
  X(TablesDiffer, 0x06, "String tables do not match.")                                           \
  X(NoClass, 0x07, "No class.")                                                                  \
  X(NullTarget, 0x08, "Null target.")                                                            \
  X(UnknownFileType, 0x09, "Unknown file type.")                                                 \
  X(UnknownComposeMethod, 0x0a, "Unknown compose method.")                                       \
  X(TooLargeForPlatform, 0x0b, "Bitpacked transducer too large for platform.")                   \
  X(NegativeHeadroom, 0x0c, "Negative headroom.")                                                \
  X(MissingSemicolon, 0x0d, "Missing semicolon.")                                                \
  X(BadLouds, 0x0e, "Bad LOUDS input.")                                                          \
  X(ExternalSymbols, 0x0f, "External string table not supported.")                               \
  X(UnsortedAtt, 0x10, "Unsorted AT&T file.")                                                    \
  X(EmptyFile, 0x11, "Empty or invalid file contents.")                                          \
  X(IncompatibleWithAtt, 0x12, "Incompatible with AT&T file.")                                   \
  X(BadParameters, 0x13, "Bad parameters.")                                                      \
  X(NotSupported, 0x14, "Not supported for this type of transducer.")                            \
  X(TooLargeForRom, 0x16, "Transducer too large to convert to ROM.")                             \
  X(UnsupportedVersion, 0x17, "Unsupported serialization format version.")                       \
  X(DefinitionLoop, 0x18, "Class introduces a definition loop.")                                 \
  X(TooManyArcs, 0x19, "Cannot update transducer: Too many arcs, or too many class references.") \
  X(WarningsFollow, 0x1a, "Warnings follow.")

// Components that report failures: name, value, text. A null text prints as an unknown code. Callers print and test
// these texts, so they stay as they are, missing colon and all.
#define VRN_ZARN_COMPONENTS(X)          \
  X(Classtrans2, 0x04, "Classtrans2:")  \
  X(Comptrans, 0x05, "Comptrans:")      \
  X(Detrans, 0x06, "Detrans:")          \
  X(Dynanano, 0x07, "Dynanano:")        \
  X(Dynatrans, 0x08, "Dynatrans:")      \
  X(Fcomptrans, 0x09, "Fcomptrans")     \
  X(Hashtrans, 0x0a, "Hashtrans:")      \
  X(Hclg, 0x0b, "HCLG:")                \
  X(Nanotrans, 0x0c, "Nanotrans:")      \
  X(Loudertrans, 0x0d, "Loudertrans:")  \
  X(Uhash, 0x0e, "Uhash:")              \
  X(RegexParser, 0x0f, "Regex Parser:") \
  X(FixedHash, 0x10, nullptr)           \
  X(Unknown, 0x12, "Unknown component.")

#define VRN_ZARN_ENUMERATOR(name, value, text) name = (value),
enum class ZarnKind : uint8_t { VRN_ZARN_KINDS(VRN_ZARN_ENUMERATOR) };
enum class ZarnComponent : uint8_t { VRN_ZARN_COMPONENTS(VRN_ZARN_ENUMERATOR) };
#undef VRN_ZARN_ENUMERATOR

inline constexpr int kZarnKindShift = 24;
inline constexpr ZarnCode kZarnKindMask = 0xFF000000;
inline constexpr ZarnCode kZarnComponentMask = 0x000000FF;

constexpr ZarnCode zarnCode(ZarnKind kind) { return static_cast<ZarnCode>(kind) << kZarnKindShift; }
constexpr ZarnCode zarnCode(ZarnComponent component) { return static_cast<ZarnCode>(component); }
constexpr ZarnCode zarnCode(ZarnKind kind, ZarnComponent component) { return zarnCode(kind) | zarnCode(component); }

// The code as a type of its own, whose zero is success; its value is the ZarnCode.
enum class ZarnError : uint32_t { Ok = 0 };

constexpr ZarnError zarnError(ZarnCode code) { return static_cast<ZarnError>(code); }
constexpr ZarnError zarnError(ZarnKind kind) { return zarnError(zarnCode(kind)); }
constexpr ZarnError zarnError(ZarnComponent component) { return zarnError(zarnCode(component)); }
constexpr ZarnError zarnError(ZarnKind kind, ZarnComponent component) { return zarnError(zarnCode(kind, component)); }
constexpr ZarnCode zarnCode(ZarnError error) { return static_cast<ZarnCode>(error); }

constexpr bool failed(ZarnError error) { return error != ZarnError::Ok; }
// What a StatusOr that was wrongly made of a success holds instead.
constexpr ZarnError fallbackFailure(ZarnError) { return zarnError(ZarnKind::BadParameters); }

using ZarnStatus = BasicStatus<ZarnError>;
template <typename T>
using ZarnOr = StatusOr<T, ZarnError>;

// The number of a failure, for the operations that answer a bare code.
inline ZarnCode zarnCode(const ZarnStatus& status) { return zarnCode(status.code()); }
template <typename T>
ZarnCode zarnCode(const ZarnOr<T>& answer) {
  return zarnCode(answer.status());
}

// The answer of a reader of one kind as the answer for a more general handle.
template <typename To, typename From>
ZarnOr<To> zarnAnswerAs(ZarnOr<From>&& answer) {
  if (!answer.ok()) return answer.takeStatus();
  return To(std::move(*answer));
}

// For the forms that answer an object and leave the code apart: the object, or an empty one with `code` set.
template <typename T>
T splitZarnCode(ZarnOr<T> answer, ZarnCode& code) {
  code = zarnCode(answer);
  return std::move(answer).valueOr(T{});
}

// For the forms that fill in a result and answer the code: the result is emptied by a failure.
template <typename T, typename Result>
ZarnCode splitZarnResult(ZarnOr<T> answer, Result& result) {
  const ZarnCode code = zarnCode(answer);
  result = std::move(answer).valueOr(T{});
  return code;
}

constexpr ZarnCode zarnKindOf(ZarnCode code) { return code & kZarnKindMask; }
constexpr ZarnCode zarnComponentOf(ZarnCode code) { return code & kZarnComponentMask; }

namespace detail {

struct ZarnText {
  ZarnCode code;
  const char* text;
};

// Kind entries carry the kind in the high byte, component entries the component number itself, so no two collide.
#define VRN_ZARN_KIND_ROW(name, value, text) ZarnText{static_cast<ZarnCode>(value) << kZarnKindShift, text},
#define VRN_ZARN_COMPONENT_ROW(name, value, text) ZarnText{value, text},
inline constexpr ZarnText kZarnTexts[] = {VRN_ZARN_KINDS(VRN_ZARN_KIND_ROW)
                                              VRN_ZARN_COMPONENTS(VRN_ZARN_COMPONENT_ROW)};
#undef VRN_ZARN_KIND_ROW
#undef VRN_ZARN_COMPONENT_ROW

inline constexpr const char* kZarnNoError = "No error.";
inline constexpr const char* kZarnUnknownCode = "Unknown error code";

constexpr const char* zarnTextOf(ZarnCode key) {
  for (const ZarnText& entry : kZarnTexts) {
    if (entry.code == key && entry.text != nullptr) return entry.text;
  }
  return kZarnUnknownCode;
}

}  // namespace detail

// The texts are static.

// The text of the low byte alone.
constexpr const char* zarn_error_component_text(ZarnCode code) {
  return zarnComponentOf(code) == 0 ? detail::kZarnNoError : detail::zarnTextOf(zarnComponentOf(code));
}

// The text of the high byte alone.
constexpr const char* zarn_error_kind_text(ZarnCode code) {
  return zarnKindOf(code) == 0 ? detail::kZarnNoError : detail::zarnTextOf(zarnKindOf(code));
}

// The text of the whole code, so only a pure kind or a pure component has one.
constexpr const char* zarn_error_text(ZarnCode code) {
  return code == kZarnOk ? detail::kZarnNoError : detail::zarnTextOf(code);
}

constexpr const char* zarn_error_component_text(ZarnError error) { return zarn_error_component_text(zarnCode(error)); }
constexpr const char* zarn_error_kind_text(ZarnError error) { return zarn_error_kind_text(zarnCode(error)); }
constexpr const char* zarn_error_text(ZarnError error) { return zarn_error_text(zarnCode(error)); }

}  // namespace vrn
