// Checking why an operation failed: its code, the engine's own number and the message, all three.
#pragma once

#include <gtest/gtest.h>

#include <type_traits>

#include "core/base/status_or.h"

namespace vrn::test {

// Code is deduced from the first argument alone; type_identity_t keeps the second out of
// deduction, so it may be anything that converts implicitly to that status.
template <typename Code>
testing::AssertionResult failsAs(const BasicStatus<Code>& failure,
                                 const std::type_identity_t<BasicStatus<Code>>& expected) {
  // This comes before the comparison, so a success is reported as such even when the expected
  // status is itself ok.
  if (failure.ok()) return testing::AssertionFailure() << "succeeded";
  if (failure.code() == expected.code() && failure.detail() == expected.detail() &&
      failure.message() == expected.message()) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "failed with " << static_cast<int>(failure.code()) << "/" << failure.detail()
                                     << " \"" << failure.message() << "\"";
}

template <typename T, typename Code>
testing::AssertionResult failsAs(const StatusOr<T, Code>& answer,
                                 const std::type_identity_t<BasicStatus<Code>>& expected) {
  // The answer's status is compared only once it is known to hold a failure; the other overload
  // then does the matching and words the message.
  if (answer.ok()) return testing::AssertionFailure() << "succeeded";
  return failsAs(answer.status(), expected);
}

}  // namespace vrn::test
