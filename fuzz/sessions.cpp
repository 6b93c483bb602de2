// Task models and setting text, through the public interface as an application uses it.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "make_vad/vad_model.h"
#include "named_keys.h"
#include "session/builtin_elements.h"
#include "support/element_samples.h"
#include "targets.h"
#include "vrn.h"

// A model can ask for debug files, and a fuzzer would soon have them written all over the machine.
extern "C" FILE* __real_fopen64(const char* path, const char* mode);
// With the linker's wrap option, calls to fopen64 come here and __real_fopen64 is the library's
// own. Opening to write or append gives /dev/null, so the caller still gets a working file and
// what it writes is dropped.
extern "C" FILE* __wrap_fopen64(const char* path, const char* mode) {
  return __real_fopen64(mode[0] == 'r' ? path : "/dev/null", mode);
}

namespace vrn::fuzz {
namespace {

constexpr const char* kAudioInput = "->audio-pcm";
// The seeds give i3 to a model whose own element has no named input, with o2 as its output.
constexpr const char* kDataInputs[] = {"->i0", "->i1", "->i2", "->i3"};
constexpr const char* kOutputs[] = {"<-audio-pcm", "<-o0", "<-o1", "<-o2", "<-frames", "<-before", "<-after"};
constexpr const char* kEvents[] = {"^result", "^result-partial", "^begin", "^end", "^silence", "^limit", "o0.callback"};
constexpr const char* kPaths[] = {"", "e.", "o0."};  // Where the seeds have their results.
// Reading goes through every path and computed key, so only the first events do it.
constexpr int kEventsRead = 2;
constexpr size_t kSinkSize = 1 << 18;
constexpr size_t kNoiseValues = 600;

// Clears every failure, so that the next call is tried too.
class Client {
 public:
  // The keys are looked up only after a successful load, so a refused model leaves the list empty.
  explicit Client(std::string_view model) {
    vrnNew(&session_, VRN_VERSION);
    needed(vrnLoad(session_, reading(model)));
    if (complaint_.empty()) keys_ = keysOfTypesIn(model);
  }
  ~Client() { vrnRelease(session_); }

  const Complaint& complaint() const { return complaint_; }
  bool set(const std::string& text) { return needed(vrnSet(session_, text.c_str())); }

  void listen() {
    // Made once and kept, as a fuzzer calls this over and over. Each stream reads them from the
    // start.
    static const std::string kAudio = test::bytesOf(test::speakTones(" goon "));
    static const std::string kData = test::spokenScores() + test::bytesOf(test::randomFeatures(kNoiseValues));
    setHandlers();
    // A model has only some of these streams, so refusals are expected and just cleared.
    for (const char* key : kOutputs) tried(vrnSetStream(session_, key, newSink()));
    for (const char* key : kDataInputs) tried(vrnSetStream(session_, key, reading(kData)));
    const bool takesAudio = tried(vrnSetStream(session_, kAudioInput, reading(kAudio)));
    // The only call here whose failure counts against the model; the others may fail without a
    // complaint.
    needed(vrnRun(session_));
    readResults(session_);
    tried(vrnReset(session_));
    const std::string& more = takesAudio ? kAudio : kData;
    // After the reset a quarter of the same data is pushed, to the audio input if the model took
    // one and otherwise to the first data input.
    tried(vrnPush(session_, takesAudio ? kAudioInput : kDataInputs[0], more.data(), more.size() / 4));
    tried(vrnStop(session_));
  }

  void copy() {
    VrnSession twin = nullptr;
    tried(vrnDup(session_, &twin));
    vrnRelease(twin);
    // Copying, profiling and saving may be refused without a complaint; what matters is that they
    // are called.
    tried(vrnProfile(session_, newSink()));
    tried(vrnSave(session_, VRN_SAVE_PRUNED_MODEL, newSink()));
  }

 private:
  static VrnStream reading(std::string_view bytes) {
    return vrnStreamFromMemory(bytes.data(), bytes.size(), VRN_STREAM_READ);
  }
  static VrnStream newSink() { return vrnStreamFromCircularBuffer(1024, kSinkSize); }

  // An event can come on the thread of a bin.
  static VrnRC onEvent(VrnSession session, const char*, void* data) {
    Client& client = *static_cast<Client*>(data);
    // Atomic because bins can raise events at the same time. The count before the increment is
    // compared, so events 0 and 1 are read.
    if (client.events_++ < kEventsRead) client.readResults(session);
    return VRN_RC_OK;
  }

  static VrnRC onItem(VrnSession session, const char* iterator, void*) {
    const std::string_view name = iterator;
    // Keeps the path with its dot: e.phrase-iterator gives "e.". With no dot, rfind gives npos,
    // which plus 1 wraps to 0, so the path is empty.
    const std::string path(name.substr(0, name.rfind('.') + 1));
    for (const Key key : {Key::Text, Key::Id, Key::BeginMs, Key::EndSample}) read(session, path, keyRecord(key));
    return VRN_RC_OK;
  }

  void readResults(VrnSession session) const {
    for (const char* path : kPaths) {
      for (const DataFlowSettingKey& key : keys_) {
        if (key.isComputed()) read(session, path, key);
      }
    }
  }

  static void read(VrnSession session, const std::string& path, const DataFlowSettingKey& key) {
    const std::string name = path + key.name;
    double number = 0;
    const char* text = nullptr;
    VrnStream stream = nullptr;
    char bytes[256];
    // The type decides first and the name's ending after it, so each key is read through the call
    // that fits it.
    if (key.type == SettingType::Int || key.type == SettingType::Double) {
      vrnGetDouble(session, name.c_str(), &number);
    } else if (name.ends_with("-iterator")) {
      vrnForEach(session, name.c_str(), vrnNewCallback(onItem, nullptr, nullptr));
    } else if (!name.ends_with("-stream")) {
      vrnGetString(session, name.c_str(), &text);
    } else if (vrnGetStream(session, name.c_str(), &stream) == VRN_RC_OK) {
      vrnStreamRead(stream, bytes, 1, sizeof(bytes));
    }
    // Most names tried do not exist in a given model, and an error left standing would spoil the
    // next call.
    vrnClearError(session);
  }

  void setHandlers() {
    const auto handle = [&](const std::string& key) {
      tried(vrnSetHandler(session_, key.c_str(), vrnNewCallback(onEvent, nullptr, this)));
    };
    std::ranges::for_each(kEvents, handle);
    for (const DataFlowSettingKey& key : keys_) {
      if (key.type == SettingType::Ref && key.category == SettingCategory::Runtime)
        handle(std::string("e.") + key.name);
    }
  }

  bool tried(VrnRC rc) {
    // There must be a message to read even after a call that succeeded.
    expect(vrnGetErrorMessage(session_) != nullptr);
    vrnClearError(session_);
    return rc == VRN_RC_OK;
  }

  bool needed(VrnRC rc) {
    // The message is copied before tried clears it, and only the first is kept. The end of a
    // stream is how a run normally finishes.
    if (rc != VRN_RC_OK && rc != VRN_RC_END_OF_STREAM && complaint_.empty()) complaint_ = vrnGetErrorMessage(session_);
    return tried(rc);
  }

  VrnSession session_ = nullptr;
  Complaint complaint_;
  std::vector<DataFlowSettingKey> keys_;
  std::atomic<int> events_ = 0;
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
  // A model that did not load has nothing to run, so its refusal is the answer.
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
      // Goes through needed as well, so a text refused after the run is a complaint even though it
      // was taken before.
      client.set(text);  // Now that all is initialised.
    }
    // One model that takes the text is enough: if the tone spotter does, the detector is not
    // tried. Otherwise the complaints of both are joined.
    if (client.complaint().empty()) return {};
    complaint += client.complaint();
  }
  return complaint;
}

}  // namespace vrn::fuzz
