/*
 * Compares the settings of a loaded task model with what a caller demands, and keeps a mismatch in
 * the session with a text that names both sides. A demand enters through vrnRequire, and
 * sessionRequire then sends the list key to sessionRequireListed and other keys to
 * sessionRequireValue. The list path picks the entry for the model's task type and ends in the
 * value path too.
 */
#include "session/requirements.h"

#include "core/container/keyed_values.h"
#include "core/util/text.h"
#include "core/util/version.h"

namespace vrn {
namespace {

// The views need not end in a null character, so the messages print them with an explicit length.
VrnRC requireVersion(Session& session, std::string_view version, std::string_view required) {
  switch (semverSatisfies(version, required)) {
    case Semver::Satisfied:
      return VRN_RC_OK;
    case Semver::BadVersion:
      return session.fail(VRN_RC_INVALID_ARGUMENT, "Task version (\"%.*s\") is not properly formatted.",
                          VRN_TEXT_ARGS(version));
    case Semver::BadRequirement:
      return session.fail(VRN_RC_INVALID_ARGUMENT, "Required version (\"%.*s\") is not properly formatted.",
                          VRN_TEXT_ARGS(required));
    // Whatever is neither satisfied nor malformed counts as a mismatch.
    default:
      return session.fail(VRN_RC_VERSION_MISMATCH, "Task version does not meet requirement (found %.*s, need %.*s).",
                          VRN_TEXT_ARGS(version), VRN_TEXT_ARGS(required));
  }
}

VrnRC sessionRequire(Session& session, std::string_view key, std::string_view required) {
  if (key == kTaskListKey) return sessionRequireListed(session, session.root(), required);
  return sessionRequireValue(session, session.root(), key, required);
}

}  // namespace

VrnRC sessionRequireValue(Session& session, Element& element, std::string_view key, std::string_view required) {
  RcPtr<CntrObj> object;
  // A missing key ends here, with the code that take chooses for it.
  VRN_CHECK(session.take(element, dataFlowGetObject(element, key, object)));
  const KeyedString* record = object ? object->as<KeyedString>() : nullptr;
  if (!record) return session.keep(VRN_RC_WRONG_SETTING_TYPE);

  const String stored(textOf(*record));
  // The prefix is dropped only after the lookup, which needs the key as given. Thus
  // "@task-version" is still compared as a version and not as exact text.
  if (key.starts_with('@')) key.remove_prefix(1);
  if (key == kTaskVersionSetting) {
    // An empty version is not parsed; it falls through to the mismatch below.
    if (!stored.empty()) return requireVersion(session, stored, required);
  } else if (stored == required) {
    return VRN_RC_OK;
  }
  return session.fail(VRN_RC_VALUE_MISMATCH, "\"%.*s\" requires value \"%.*s\", found \"%s\" instead.",
                      VRN_TEXT_ARGS(key), VRN_TEXT_ARGS(required), stored.c_str());
}

VrnRC sessionRequireListed(Session& session, Element& element, std::string_view list) {
  String taskType;
  VRN_CHECK(session.take(element, dataFlowGetString(element, kTaskTypeSetting, taskType)));
  // For a "b" model, "a 1.0;b 2.0" skips the first entry and requires "2.0". An entry without a
  // version fails even if its type is another one, but entries after the match are not read. An
  // empty list matches nothing.
  while (!list.empty()) {
    std::string_view requirement = takeField(list, ";");
    const std::string_view type = takeWord(requirement, " ");
    takeWhile(requirement, " ");
    if (requirement.empty()) {
      return session.fail(VRN_RC_INVALID_ARGUMENT, "task type \"%.*s\" is missing a version specifier.",
                          VRN_TEXT_ARGS(type));
    }
    if (type == taskType) return sessionRequireValue(session, element, kTaskVersionSetting, requirement);
  }
  return session.fail(VRN_RC_VALUE_MISMATCH, "\"%s\" does not match any of the provided task types.", taskType.c_str());
}

}  // namespace vrn

using namespace vrn;

VrnRC vrnRequire(VrnSession handle, const char* key, const char* required) {
  return sessionCall(handle, "Require", Needs::Model, key, [&](Session& session) -> VrnRC {
    if (!required) return VRN_RC_INVALID_ARGUMENT;
    return sessionRequire(session, key, required);
  });
}
