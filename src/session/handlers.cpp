// The application's callbacks, and the trampoline through which elements and iterators call them. This is the one
// place where a handler has its C form; inside, a handler is a C++ callable (makeHandler).
#include "session/result_codes.h"
#include "session/session.h"

namespace vrn {
namespace {

// A handler's C form: a function, the data that it is given, and what disposes of the data with the handler.
template <typename Function>
struct CHandler {
  CHandler(Function call, void (*dispose)(void*), void* userData) : function(call), release(dispose), data(userData) {}
  CHandler(CHandler&& other) noexcept
      : function(other.function), release(std::exchange(other.release, nullptr)), data(other.data) {}
  CHandler(const CHandler&) = delete;
  CHandler& operator=(const CHandler&) = delete;
  CHandler& operator=(CHandler&&) = delete;
  ~CHandler() {
    if (release) release(data);
  }

  Function function;
  void (*release)(void*);
  void* data;
};

}  // namespace
}  // namespace vrn

struct VrnCallbackObject : vrn::CHandler<VrnHandler> {
  static constexpr const char* kRcName = "VrnCallback";

  using CHandler::CHandler;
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
  const VrnRC code = callback->function(&session, key, callback->data);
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

namespace vrn {

RcPtr<DataFlowCallback> dataFlowNewCallback(DataFlowFunction function, void (*release)(void*), void* userData) {
  if (!function) return nullptr;
  return makeHandler([form = CHandler<DataFlowFunction>(function, release, userData)](
                         Element& element, const char* key) { return form.function(element, key, form.data); });
}

}  // namespace vrn
