// A failure of the trigger task code as one value: a Status whose detail is the adaptation code (kAdapt...) and whose
// message is the text for the adapt object. A failure without a message was reported on the way, by a part that
// reports its own.
#pragma once

#include <utility>

#include "core/base/status.h"
#include "task/base/adapt.h"

namespace vrn {

[[gnu::format(printf, 2, 3)]] Status adaptFailure(AdaptRC code, const char* pattern, ...);

// One that the part which met it has reported already.
inline Status adaptReported(AdaptRC code) { return {DataFlowRC::Failed, static_cast<int32_t>(code)}; }

// Reports the failure's message through Adapt_errorSet, if it has one, and answers its code.
AdaptRC adaptReport(adaptObject* adapt, const Status& failure);

// What the forms that answer null do with a lift of one record: `onNull` reports a null input, and a failure of
// `lift` is reported here.
template <typename From, typename Lift, typename OnNull>
auto reportedLift(adaptObject* adapt, const From* from, Lift lift, OnNull onNull)
    -> decltype(lift(*from).valueOr(nullptr)) {
  if (!from) {
    onNull();
    return nullptr;
  }
  auto lifted = lift(*from);
  if (!lifted.ok()) adaptReport(adapt, lifted.status());
  return std::move(lifted).valueOr(nullptr);
}

}  // namespace vrn
