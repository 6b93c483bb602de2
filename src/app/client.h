// What the parts of the program share: its way out, and small conveniences over the C interface.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "vrn.h"

namespace orrivox {

// Ends the program with a message, and the code as its status.
struct Failure {
  VrnRC code;
  std::string message;
};

// Ends the program with the usage text.
struct UsageError {};

struct Release {
  void operator()(const void* handle) const { vrnRelease(handle); }
};

// One reference to a session, a stream or a callback.
template <typename Handle>
using Reference = std::unique_ptr<std::remove_pointer_t<Handle>, Release>;

template <typename Handle>
Reference<Handle> retain(Handle handle) {
  vrnRetain(handle);
  return Reference<Handle>(handle);
}

// To standard output, at once: whoever reads the results of live audio is waiting for them.
[[gnu::format(printf, 1, 2)]] inline void print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
  std::fflush(stdout);
}

// Throws the code that the session keeps, if it keeps one.
inline void check(VrnSession session) {
  if (const VrnRC code = vrnGetResultCode(session); code != VRN_RC_OK) throw Failure{code, vrnGetErrorMessage(session)};
}

// Clears the kept code if it is this one, and says whether it was.
inline bool forgive(VrnSession session, VrnRC code = VRN_RC_SETTING_NOT_FOUND) {
  if (vrnGetResultCode(session) != code) return false;
  vrnClearError(session);
  return true;
}

// These give the fallback if the read fails, and leave its code kept.

inline int readNumber(VrnSession session, const char* key, int fallback) {
  vrnGetInt(session, key, &fallback);
  return fallback;
}

inline double readNumber(VrnSession session, const char* key, double fallback) {
  vrnGetDouble(session, key, &fallback);
  return fallback;
}

inline std::string readText(VrnSession session, const char* key, const char* fallback = "") {
  const char* text = nullptr;
  vrnGetString(session, key, &text);
  return text ? text : fallback;
}

// For a key that a model need not have.
template <typename Number>
Number readOptional(VrnSession session, const char* key, Number fallback) {
  const Number number = readNumber(session, key, fallback);
  forgive(session);
  return number;
}

// A callback that owns `handler`, a function of the session and the key.
template <typename Handler>
VrnCallback callback(Handler handler) {
  const auto call = [](VrnSession session, const char* key, void* data) noexcept -> VrnRC {
    try {
      return (*static_cast<Handler*>(data))(session, key);
    } catch (const std::bad_alloc&) {
      return VRN_RC_NO_MEMORY;
    }
  };
  const auto release = [](void* data) { delete static_cast<Handler*>(data); };
  return vrnNewCallback(call, release, new Handler(std::move(handler)));
}

}  // namespace orrivox
