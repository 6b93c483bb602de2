// The application's callbacks, and the trampoline through which elements and iterators call them.
#include "session/result_codes.h"
#include "session/session.h"

struct VrnCallbackObject {
  static constexpr const char* kRcName = "VrnCallback";

  VrnCallbackObject(VrnHandler function, void (*dispose)(void*), void* userData)
      : handler(function), release(dispose), data(userData) {}
  VrnCallbackObject(const VrnCallbackObject&) = delete;
  VrnCallbackObject& operator=(const VrnCallbackObject&) = delete;
  ~VrnCallbackObject() {
    if (release) release(data);
  }

  const VrnHandler handler;
  void (*const release)(void*);
  void* const data;
};

using namespace vrn;

namespace {

struct Binding {
  RcPtr<VrnCallbackObject> callback;
  Session& session;  // Which owns the binding, through its tree.
};

DataFlowRC trampoline(const Binding& binding, const char* key) {
  const auto& [callback, session] = binding;
  const char* operation = session.operation();
  const VrnRC code = callback->handler(&session, key, callback->data);
  session.setOperation(operation);
  if (const std::optional<DataFlowRC> rc = toDataFlowCode(code)) return *rc;
  session.keep(code);
  return DataFlowRC::Stop;
}

RcPtr<DataFlowCallback> bind(Session& session, const RcPtr<VrnCallbackObject>& callback) {
  if (!callback) return nullptr;
  return makeHandler(
      [binding = Binding{callback, session}](Element&, const char* key) { return trampoline(binding, key); });
}

}  // namespace

VrnCallback vrnNewCallback(VrnHandler handler, void (*release)(void*), void* data) {
  return handler ? makeRc<VrnCallbackObject>(handler, release, data).disown() : nullptr;
}

VrnRC vrnSetHandler(VrnSession handle, const char* key, VrnCallback callback) {
  const RcPtr<VrnCallbackObject> held = callback;
  return sessionCall(handle, "SetHandler", Needs::Model, key, [&](Session& session) {
    return session.take(dataFlowSetHandler(session.root(), key, bind(session, held)));
  });
}

VrnRC vrnForEach(VrnSession handle, const char* key, VrnCallback callback) {
  const RcPtr<VrnCallbackObject> held = callback;
  return sessionCall(handle, "ForEach", Needs::Model, key, [&](Session& session) -> VrnRC {
    if (!held) return VRN_RC_INVALID_HANDLE;
    Binding binding{held, session};
    const auto call = [&binding](Element&, const char* item) { return trampoline(binding, item); };
    return session.take(dataFlowForEach(session.root(), key, makeHandler(call)));
  });
}
