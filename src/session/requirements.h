// Tests of what a task model says that it is: its type, its version, and any other text.
#pragma once

#include "session/session.h"

namespace vrn {

inline constexpr const char* kTaskVersionSetting = "task-version";
inline constexpr const char* kTaskListKey = "task-type-and-version-list";

// For "task-version", `required` is a requirement as core/util/version.h has it; for any other key, the exact text.
VrnRC sessionRequireValue(Session& session, Element& element, std::string_view key, std::string_view required);

// `list` is "type requirement;type requirement...". The first entry of the element's task type decides.
VrnRC sessionRequireListed(Session& session, Element& element, std::string_view list);

}  // namespace vrn
