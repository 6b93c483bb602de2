// The result holder: the form in which the container operations that take one leave the text of a failure.
//
// The caller makes one, usually on its stack, passes it as the first argument and reads it after a failure. Every
// operation ignores a null holder, which is how a caller declines the text. The engines themselves answer a Status;
// the holder forms forward to them and leave the Status's message here (leaveMessage).
#pragma once

#include <initializer_list>
#include <type_traits>

#include "core/base/format.h"
#include "core/base/memory.h"
#include "core/base/status_or.h"

namespace vrn {

class GS_Result {
 public:
  // Disposes of a text that the holder was given: null to borrow it, `heapFree` or another function to hand it over.
  using Disposer = void (*)(void* text);

  GS_Result() = default;
  ~GS_Result();
  GS_Result(const GS_Result&) = delete;
  GS_Result& operator=(const GS_Result&) = delete;

  const char* text() const { return text_; }

  // Joins `head` and the pieces, any of which may lie in the holder's own text.
  void assign(std::string_view head, std::initializer_list<std::string_view> pieces = {});
  void adopt(const char* text, Disposer dispose);

 private:
  static constexpr size_t kInlineSize = 200;  // Most messages fit, and so need no allocation.

  char inline_[kInlineSize] = "";
  const char* text_ = inline_;
  Disposer dispose_ = nullptr;
};

inline Owned<GS_Result> GS_ResultNew() { return makeOwned<GS_Result>(); }
inline void GS_ResultFree(Owned<GS_Result>) {}

// Replaces the text with a copy.
void GS_ResultSet(GS_Result* result, std::string_view text);
// Replaces the text without copying it. Null is the empty text.
void GS_ResultSet(GS_Result* result, const char* text, GS_Result::Disposer dispose);
void GS_ResultAppend(GS_Result* result, std::initializer_list<std::string_view> pieces);
void GS_ResultClear(GS_Result* result);

// Replace the text with, and append, a formatted one of any length.
[[gnu::format(printf, 2, 3)]] void GS_SpfResult(GS_Result* result, const char* pattern, ...);
[[gnu::format(printf, 2, 3)]] void GS_ApfResult(GS_Result* result, const char* pattern, ...);

// Leaves the message of a failure in the holder and answers whether `status` is a success. A failure without a
// message leaves the holder as it was, as the holder forms always have.
bool leaveMessage(GS_Result* result, const Status& status);

// The value, or `fallback` after a failure whose message is left in the holder.
template <typename T>
T leaveMessage(GS_Result* result, StatusOr<T> answer, std::type_identity_t<T> fallback = T{}) {
  if (answer.ok()) return std::move(answer).value();
  leaveMessage(result, answer.status());
  return fallback;
}

}  // namespace vrn
