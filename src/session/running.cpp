// Running a session, from streams or by pushes, and stopping it.
#include "session/session.h"

using namespace vrn;

VrnRC vrnRun(VrnSession handle) {
  return sessionCall(handle, "Run", Needs::Model,
                     [](Session& session) { return session.take(dataFlowRun(session.root())); });
}

VrnRC vrnPush(VrnSession handle, const char* key, const void* data, size_t size) {
  return sessionCall(handle, "Push", Needs::Model, key, [&](Session& session) {
    std::string_view channel = key;
    if (channel.starts_with(kSourceArrow)) channel.remove_prefix(kSourceArrow.size());
    const DataFlowRC rc = dataFlowPush(session.root(), channel, data, size);
    if (rc != DataFlowRC::DurationLimit) return session.take(rc);
    session.clearError();  // The rest waits for the next push.
    return session.code();
  });
}

VrnRC vrnStop(VrnSession handle) {
  const RcPtr<Session> session = sessionOrNull(handle);
  if (!session || !session->hasRoot()) return VRN_RC_INVALID_HANDLE;
  Element& root = session->root();
  const auto requestStop = [&] { return dataFlowIsInRun(root) && !failed(dataFlowRequestStop(root)); };
  if (requestStop()) return VRN_RC_OK;

  // Another thread may have begun a run while this one waited for the lock.
  const auto lock = session->lock();
  if (requestStop()) return VRN_RC_OK;
  return sessionCall(handle, "Stop", Needs::Model, [&](Session&) { return session->take(dataFlowFinishPush(root)); });
}

VrnRC vrnReset(VrnSession handle) {
  vrnClearError(handle);
  return sessionCall(handle, "Reset", Needs::Model,
                     [](Session& session) { return session.sendEvent(DataFlowEvent::ResetFull); });
}
