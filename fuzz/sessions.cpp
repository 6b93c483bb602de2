// Task models and setting text, through the public interface as an application uses it.
#include <cstdio>
#include <string>
#include <vector>

#include "make_vad/vad_model.h"
#include "session/builtin_elements.h"
#include "support/element_samples.h"
#include "targets.h"
#include "vrn.h"

// A model can ask for debug files, and a fuzzer would soon have them written all over the machine.
extern "C" FILE* __real_fopen64(const char* path, const char* mode);
extern "C" FILE* __wrap_fopen64(const char* path, const char* mode) {
  return __real_fopen64(mode[0] == 'r' ? path : "/dev/null", mode);
}

namespace vrn::fuzz {
namespace {

constexpr const char* kAudioInput = "->audio-pcm";
constexpr const char* kDataInputs[] = {"->i0", "->i1", "->i2", "->i3"};
constexpr const char* kOutputs[] = {"<-audio-pcm", "<-o0", "<-o1", "<-o2", "<-frames", "<-before", "<-after"};
constexpr const char* kEvents[] = {"^result", "^result-partial", "^begin", "^end", "^silence", "^limit"};
constexpr const char* kIterators[] = {"phrase-iterator", "word-iterator", "phone-iterator", "model-iterator"};
constexpr size_t kSinkSize = 1 << 18;
constexpr size_t kNoiseValues = 600;

// Clears every failure, so that the next call is tried too.
class Client {
 public:
  explicit Client(std::string_view model) {
    vrnNew(&session_, VRN_VERSION);
    needed(vrnLoad(session_, reading(model)));
  }
  ~Client() { vrnRelease(session_); }

  const Complaint& complaint() const { return complaint_; }
  bool set(const std::string& text) { return needed(vrnSet(session_, text.c_str())); }

  void listen() {
    static const std::string kAudio = test::bytesOf(test::speakTones(" goon "));
    static const std::string kData = test::spokenScores() + test::bytesOf(test::randomFeatures(kNoiseValues));
    for (const char* key : kEvents) tried(vrnSetHandler(session_, key, vrnNewCallback(onEvent, nullptr, nullptr)));
    for (const char* key : kOutputs) tried(vrnSetStream(session_, key, newSink()));
    for (const char* key : kDataInputs) tried(vrnSetStream(session_, key, reading(kData)));
    const bool takesAudio = tried(vrnSetStream(session_, kAudioInput, reading(kAudio)));
    needed(vrnRun(session_));
    tried(vrnReset(session_));
    const std::string& more = takesAudio ? kAudio : kData;
    tried(vrnPush(session_, takesAudio ? kAudioInput : kDataInputs[0], more.data(), more.size() / 4));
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

  bool needed(VrnRC rc) {
    if (rc != VRN_RC_OK && rc != VRN_RC_END_OF_STREAM && complaint_.empty()) complaint_ = vrnGetErrorMessage(session_);
    return tried(rc);
  }

  VrnSession session_ = nullptr;
  Complaint complaint_;
};

std::vector<std::string> soundModels() {
  dataFlowRegisterAll();
  ModelBuilder detector("vad");
  buildVadModel(detector);
  return {test::toneSpotter().bytes(), detector.bytes()};
}

}  // namespace

Complaint model(std::string_view bytes) {
  Client client(bytes);
  if (!client.complaint().empty()) return client.complaint();
  client.listen();
  client.copy();
  return client.complaint();
}

Complaint settings(std::string_view bytes) {
  static const std::vector<std::string> kModels = soundModels();
  const std::string text(bytes);
  Complaint complaint;
  for (const std::string& model : kModels) {
    Client client(model);
    expect(client.complaint().empty());
    if (client.set(text)) {
      client.listen();
      client.set(text);  // Now that all is initialised.
    }
    if (client.complaint().empty()) return {};
    complaint += client.complaint();
  }
  return complaint;
}

}  // namespace vrn::fuzz
