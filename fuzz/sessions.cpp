// Task models and setting text, through the public interface as an application uses it.
#include <cstdio>
#include <string>
#include <vector>

#include "make_vad/vad_model.h"
#include "session/builtin_elements.h"
#include "support/tone_spotter.h"
#include "targets.h"
#include "vrn.h"

// A model can ask for debug files, and a fuzzer would soon have them written all over the machine.
extern "C" FILE* __real_fopen64(const char* path, const char* mode);
extern "C" FILE* __wrap_fopen64(const char* path, const char* mode) {
  return __real_fopen64(mode[0] == 'r' ? path : "/dev/null", mode);
}

namespace vrn::fuzz {
namespace {

constexpr const char* kInputs[] = {"->audio-pcm", "->feature", "->i0", "->i1", "->i2", "->i3"};
constexpr const char* kOutputs[] = {"<-audio-pcm", "<-feature", "<-o0", "<-o1", "<-o2"};
constexpr const char* kEvents[] = {"^result", "^result-partial", "^begin", "^end", "^silence", "^limit"};
constexpr const char* kIterators[] = {"phrase-iterator", "word-iterator", "phone-iterator", "model-iterator"};
constexpr size_t kSinkSize = 1 << 18;

// Clears every failure, so that the next call is tried too.
class Client {
 public:
  explicit Client(std::string_view model) {
    vrnNew(&session_, VRN_VERSION);
    loaded_ = tried(vrnLoad(session_, reading(model)));
  }
  ~Client() { vrnRelease(session_); }

  bool isLoaded() const { return loaded_; }
  void set(const std::string& text) { tried(vrnSet(session_, text.c_str())); }

  void listen() {
    static const test::Samples kSpeech = test::speakTones(" goon  no ");
    const std::string_view audio(reinterpret_cast<const char*>(kSpeech.data()), kSpeech.size() * sizeof(int16_t));
    for (const char* key : kEvents) tried(vrnSetHandler(session_, key, vrnNewCallback(onEvent, nullptr, nullptr)));
    for (const char* key : kOutputs) tried(vrnSetStream(session_, key, newSink()));
    for (const char* key : kInputs) tried(vrnSetStream(session_, key, reading(audio)));
    tried(vrnRun(session_));
    tried(vrnReset(session_));
    tried(vrnPush(session_, kInputs[0], audio.data(), audio.size() / 4));
    tried(vrnStop(session_));
  }

  void copy() {
    VrnSession twin = nullptr;
    tried(vrnDup(session_, &twin));
    vrnRelease(twin);
    tried(vrnProfile(session_, newSink()));
    tried(vrnSave(session_, VRN_SAVE_PRUNED_MODEL, newSink()));
  }

 private:
  static VrnStream reading(std::string_view bytes) {
    return vrnStreamFromMemory(bytes.data(), bytes.size(), VRN_STREAM_READ);
  }
  static VrnStream newSink() { return vrnStreamFromCircularBuffer(1024, kSinkSize); }

  static VrnRC onItem(VrnSession session, const char*, void*) {
    const char* text = nullptr;
    vrnGetString(session, "text", &text);
    for (const char* key : {"begin-ms", "end-ms", "score", "sv-score"}) {
      double number = 0;
      vrnClearError(session);
      vrnGetDouble(session, key, &number);
    }
    vrnClearError(session);
    return VRN_RC_OK;
  }

  static VrnRC onEvent(VrnSession session, const char* event, void*) {
    for (const char* key : kIterators) {
      vrnForEach(session, key, vrnNewCallback(onItem, nullptr, nullptr));
      vrnClearError(session);
    }
    return onItem(session, event, nullptr);
  }

  bool tried(VrnRC rc) {
    expect(vrnGetErrorMessage(session_) != nullptr);
    vrnClearError(session_);
    return rc == VRN_RC_OK;
  }

  VrnSession session_ = nullptr;
  bool loaded_ = false;
};

std::vector<std::string> soundModels() {
  dataFlowRegisterAll();
  ModelBuilder detector("vad");
  buildVadModel(detector);
  return {test::toneSpotter().bytes(), detector.bytes()};
}

}  // namespace

void model(std::string_view bytes) {
  Client client(bytes);
  if (!client.isLoaded()) return;
  client.listen();
  client.copy();
}

void settings(std::string_view bytes) {
  static const std::vector<std::string> kModels = soundModels();
  for (const std::string& model : kModels) {
    Client client(model);
    expect(client.isLoaded());
    client.set(std::string(bytes));
    client.listen();
  }
}

}  // namespace vrn::fuzz
