// Loading a task model into a session, and copying one from another.
#include "core/util/version.h"
#include "session/session.h"

using namespace vrn;

namespace {

// Puts the likely cause in place of the loader's message, where one is known.
VrnRC explainLoadFailure(Session& session) {
  const VrnRC code = session.code();
  const String detail = session.detail();
  session.clearError();
  if (code == VRN_RC_FAILED) return session.fail(code, "Model format is invalid.");
  if (code == VRN_RC_UNKNOWN_ELEMENT && session.isSubset()) {
    return session.fail(code, "Model contains elements elided by VRN_USE_SUBSET. Check custom initialization code.");
  }
  const String needed = optionalText(session.root(), kMinSdkVersionSetting);
  if (code != VRN_RC_STREAM_FAILED && semverCompare(VRN_VERSION, needed) == Semver::Older) {
    return session.fail(VRN_RC_LIBRARY_TOO_OLD, "Task requires library version %s or later, this is version %s.",
                        needed.c_str(), VRN_VERSION);
  }
  return session.fail(code, "%s", detail.c_str());
}

// The names under which the model would be saved as C source. A model may use these keys for something else.
void nameModel(Element& root) {
  const auto offer = [&](const char* key, const char* text) {
    if (failed(setSessionText(root, key, text))) dataFlowClearError(root);
  };
  offer(kTagIdentifierSetting, kDefaultTagIdentifier);
  offer(kModelNameSetting, optionalText(root, kTaskTypeSetting).c_str());
}

}  // namespace

VrnRC vrnLoad(VrnSession handle, VrnStream model) {
  const RcPtr<ByteStream> held = streamOrNull(model);
  return sessionCall(handle, "Load", Needs::Root, [&](Session& session) -> VrnRC {
    if (session.take(dataFlowLoad(session.root(), held)) != VRN_RC_OK) return explainLoadFailure(session);
    nameModel(session.root());
    return VRN_RC_OK;
  });
}

VrnRC vrnDup(VrnSession handle, VrnSession* copy) {
  return sessionCall(handle, "Dup", Needs::Model, [&](Session& session) -> VrnRC {
    if (!copy) return VRN_RC_INVALID_ARGUMENT;
    VRN_CHECK(vrnCreateSession(copy, nullptr, session.isSubset()));
    const RcPtr<Session> made = sessionOrNull(*copy);
    rcRelease(std::exchange(*copy, nullptr));

    const RcPtr<ByteStream> model = newModelQueue();
    VRN_CHECK(session.take(dataFlowSave(session.root(), SaveForm::InProcess, model)));
    if (vrnLoad(made.get(), model.get()) != VRN_RC_OK) return session.fail(made->code(), "%s", made->detail());
    rcRetain(made.get());
    *copy = made.get();
    return VRN_RC_OK;
  });
}
