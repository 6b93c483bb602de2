// A session for tests, and a model for it that copies its input through a probe element.
#pragma once

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "core/stream/stream_handle.h"
#include "session/builtin_elements.h"
#include "support/probe_element.h"
#include "support/streams.h"

namespace vrn::test {

using testing::HasSubstr;
using testing::StartsWith;

// "in" -> "probe" -> "out". Its "padding" is added to each byte, and "^push" is raised at every call of the element.
inline ModelBuilder probeModel(const std::string& type = "feature", const std::string& version = "1.0.0") {
  dataFlowRegisterAll();
  registerElement<Probe>("registerProbe");
  ModelBuilder model(type, version);
  model.input("in").output("out").add("probe", "probe").chain({"in", "probe", "out"});
  model.expose("probe", {"padding"}).map("^push", Key::Callback, "probe.callback");
  return model;
}

inline VrnStream streamOver(const std::string& bytes) {
  RcPtr<ByteStream> queue = newQueue();
  streamWriteAll(*queue, bytes);
  return queue.disown();
}

inline VrnCallback callbackOf(std::function<VrnRC(VrnSession)> handler) {
  using Handler = decltype(handler);
  return vrnNewCallback([](VrnSession s, const char*, void* data) { return (*static_cast<Handler*>(data))(s); },
                        [](void* data) { delete static_cast<Handler*>(data); }, new Handler(std::move(handler)));
}

// Has "^result" add the text of every word of a result to `heard`, which must outlive the handler.
inline void noteWords(VrnSession session, std::vector<std::string>& heard) {
  const auto note = [&heard](VrnSession s) {
    const char* text = nullptr;
    if (vrnGetString(s, "text", &text) == VRN_RC_OK) heard.emplace_back(text);
    return vrnGetResultCode(s);
  };
  vrnSetHandler(session, "^result",
                callbackOf([=](VrnSession s) { return vrnForEach(s, "word-iterator", callbackOf(note)); }));
}

class TestSession {
 public:
  TestSession() { vrnNew(&session_, VRN_VERSION); }
  explicit TestSession(VrnSession adopted) : session_(adopted) {}
  explicit TestSession(const ModelBuilder& model) : TestSession() {
    vrnLoad(session_, streamOver(model.bytes()));
    EXPECT_EQ(error(), "");
  }
  TestSession(const TestSession&) = delete;
  ~TestSession() { vrnRelease(session_); }

  operator VrnSession() const { return session_; }

  // The kept code and the message, which it clears; empty if there is none.
  std::string error() const {
    const VrnRC code = vrnGetResultCode(session_);
    const std::string message = vrnGetErrorMessage(session_);
    vrnClearError(session_);
    return code == VRN_RC_OK ? message : std::to_string(code) + " " + message;
  }

  // These give the error if there is one.

  std::string text(const char* key) const {
    const char* value = "";
    return vrnGetString(session_, key, &value) != VRN_RC_OK ? error() : value ? value : "(null)";
  }

  std::string contents(const char* key) const {
    VrnStream stream = nullptr;
    return vrnGetStream(session_, key, &stream) != VRN_RC_OK ? error() : readAll(*streamOrNull(stream));
  }

  std::string saved(int form) const {
    const RcPtr<ByteStream> queue = newQueue();
    return vrnSave(session_, form, queue.get()) != VRN_RC_OK ? error() : readAll(*queue);
  }

  std::string run(const std::string& input) const {
    const RcPtr<ByteStream> output = newQueue();
    vrnSetStream(session_, "->in", streamOver(input));
    vrnSetStream(session_, "<-out", output.get());
    if (vrnRun(session_) != VRN_RC_END_OF_STREAM) return error();
    vrnClearError(session_);
    return readAll(*output);
  }

 private:
  VrnSession session_ = nullptr;
};

}  // namespace vrn::test
