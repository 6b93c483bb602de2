// What a create function answers: the object it made, or the Status of why it made none.
//
// A StatusOr holds exactly one of the two. Reading the value of one that failed is a fault of the caller, as is making
// one of a success without a value; the latter is turned into a plain failure so that it is never mistaken for an
// object.
#pragma once

#include <cassert>
#include <optional>
#include <utility>

#include "core/base/status.h"

namespace vrn {

// `Code` is that of the layer that fails, as in BasicStatus; `fallbackFailure(Code{})` names the code that stands in
// for a success that was wrongly passed as a failure.
template <typename T, typename Code = DataFlowRC>
class [[nodiscard]] StatusOr {
 public:
  using StatusType = BasicStatus<Code>;

  StatusOr(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor): an object is an answer.
  StatusOr(StatusType status) : status_(std::move(status)) {  // NOLINT(google-explicit-constructor): so is a failure.
    assert(!status_.ok());
    if (status_.ok()) status_ = fallbackFailure(Code{});
  }
  StatusOr(Code code) : StatusOr(StatusType(code)) {}  // NOLINT(google-explicit-constructor)
  StatusOr(std::nullptr_t) = delete;                   // A null pointer is no object: one that has none answers why.

  bool ok() const { return value_.has_value(); }
  // Success when there is a value.
  const StatusType& status() const { return status_; }
  // Hands the failure on, message and all.
  StatusType takeStatus() { return std::move(status_); }

  // Reading the value of a failure is the caller's fault, which debug builds catch here.
  // NOLINTBEGIN(bugprone-unchecked-optional-access): the caller has tested ok().
  T& value() & {
    assert(ok());
    return *value_;
  }
  const T& value() const& {
    assert(ok());
    return *value_;
  }
  T&& value() && {
    assert(ok());
    return std::move(*value_);
  }
  // NOLINTEND(bugprone-unchecked-optional-access)
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The value, or `fallback` after a failure, whose Status is then dropped: for the forwards that keep an older
  // signature, such as a create function that answers null.
  T valueOr(T fallback) && { return value_ ? std::move(*value_) : std::move(fallback); }

 private:
  StatusType status_;
  std::optional<T> value_;
};

template <typename T, typename Code>
bool failed(const StatusOr<T, Code>& answer) {
  return !answer.ok();
}

}  // namespace vrn
