#include "task/trigger/adapt_failure.h"

#include <cstdarg>

#include "core/base/format.h"

namespace vrn {

Status adaptFailure(AdaptRC code, const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  const String message = formatV(pattern, arguments);
  va_end(arguments);
  return {DataFlowRC::Failed, static_cast<int32_t>(code), message};
}

AdaptRC adaptReport(adaptObject* adapt, const Status& failure) {
  if (failure.hasMessage()) Adapt_errorSet(adapt, String(failure.message()).c_str());
  return static_cast<AdaptRC>(failure.detail());
}

}  // namespace vrn
