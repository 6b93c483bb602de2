// "audiofilter-debug": passes audio on unchanged, and records the session in a file.
//
// The file is a sequence of container objects, in pairs: the time of day, and then an entry. Four entries describe the
// library. The task model may follow, and then come the audio, the events and the calls of watched handlers.
#include <ctime>

#include "core/base/units.h"
#include "core/container/codec.h"
#include "core/container/keyed_values.h"
#include "core/platform/clock.h"
#include "core/stream/file_streams.h"
#include "core/stream/memory_streams.h"
#include "dataflow/element/element.h"
#include "elements/channels/event_relay.h"
#include "nn/engine/simd.h"
#include "vrn.h"

namespace vrn {
namespace {

constexpr size_t kChunkSamples = 240;
constexpr auto kNanosecondsPerMs = static_cast<int32_t>(kNanosecondsPerSecond / kMsPerSecond);

#if defined(__x86_64__)
constexpr const char* kPlatform = "x86_64-linux-gnu";
#elif defined(__aarch64__)
constexpr const char* kPlatform = "aarch64-linux-gnu";
#else
constexpr const char* kPlatform = "linux-gnu";
#endif

ClockTime timeOfDay() {
  ClockTime now{};
  clockRealtime(now);
  return now;
}

// The first "%@" becomes the date and time in UTC. Without one, the first "%#" becomes milliseconds since 1970.
String stamped(String name, ClockTime time) {
  constexpr size_t kMarkLength = 2;
  const int32_t ms = time.nanoseconds / kNanosecondsPerMs;
  if (const size_t at = name.find("%@"); at != String::npos) {
    const auto seconds = static_cast<std::time_t>(time.seconds);
    std::tm fields{};
    gmtime_r(&seconds, &fields);
    char date[32] = "";
    std::strftime(date, sizeof date, "%Y-%m-%d_%H-%M-%S", &fields);
    name.replace(at, kMarkLength, format("%s.%03" PRId32, date, ms));
  } else if (const size_t mark = name.find("%#"); mark != String::npos) {
    name.replace(mark, kMarkLength, format("%" PRId64, time.seconds * static_cast<int64_t>(kMsPerSecond) + ms));
  }
  return name;
}

// Shared by a recorder and its watches, which can outlive it and run on other threads. Used under the tree-wide lock.
// Without a file, every write succeeds.
class DebugLog {
 public:
  static constexpr const char* kRcName = "debug log";

  void setFile(RcPtr<ByteStream> file) { file_ = std::move(file); }
  // Why the last write that failed did.
  std::string_view failure() const { return failure_.message(); }

  bool addTime() {
    const ClockTime now = timeOfDay();
    const double seconds = static_cast<double>(now.seconds) + double{1} * now.nanoseconds / kNanosecondsPerSecond;
    return write<double>("time-sec", {&seconds, 1});
  }

  template <typename Value>
  bool add(std::string_view key, std::span<const Value> values) {
    return addTime() && write(key, values);
  }

  bool addText(std::string_view key, const char* text) {
    return add<char>(key, {text, std::string_view(text).size() + 1});
  }

 private:
  // The key is a literal, and so has the terminator that its length counts.
  template <typename Value>
  bool write(std::string_view key, std::span<const Value> values) {
    const Keyed<Value> record{.key = const_cast<char*>(key.data()),
                              .values = const_cast<Value*>(values.data()),
                              .keyLength = static_cast<uint32_t>(key.size() + 1),
                              .count = static_cast<uint32_t>(values.size())};
    if (!file_) return true;
    Status written = writeObject(CntrObj(containerType<Keyed<Value>>(), &record), *file_);
    if (written.ok()) return true;
    failure_ = std::move(written);
    return false;
  }

  RcPtr<ByteStream> file_;
  Status failure_;
};

// Stands in for a handler of an element, and passes its calls on to a handler of the root.
struct Watch {
  DataFlowRC operator()(Element& root, const char* /*key*/) {
    Watch& watch = *this;
    if (!dataFlowCheckConfig(root, watch.handler)) return dataFlowInvokeHandler(root, watch.handler);
    if (std::exchange(watch.calling, true)) {
      return failWith(root, DataFlowRC::Failed, "Callback map leads back to \"%s\".", watch.handler.c_str());
    }
    watch.log->addText("callback", watch.handler.c_str());
    const DataFlowRC rc = dataFlowInvokeHandler(root, watch.handler);
    const auto code = static_cast<int32_t>(rc);
    watch.log->add<int32_t>("callback-rc", {&code, 1});
    watch.calling = false;
    return rc;
  }

  RcPtr<DebugLog> log;
  String handler;
  bool calling = false;
};

class DebugRecorder final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::AudioFilter, "audiofilter-debug", "audio debug filter"};

  // The three handlers are only a place for the root's to be mapped to.
  static constexpr auto settings() {
    return settingTable(
        setting<&DebugRecorder::fileName_>(Key::FileName).accepts<KeyedString>().required(),
        setting<&DebugRecorder::callbackMap_>(Key::CallbackMap).accepts<KeyedString>(), Setting(Key::Begin),
        Setting(Key::Callback), Setting(Key::End),
        setting<&DebugRecorder::includesModel_>(Key::IncludeModel).within(kZeroOrOne.saying("must be 0 or 1, not %i")),
        setting<&DebugRecorder::maxChunk_>(Key::MaxChunk).within(kNotNegative.saying("must be >= 0, not %i")));
  }

  ~DebugRecorder() override { log_->setFile(nullptr); }

 private:
  Status init() override {
    log_->setFile(nullptr);
    const RcPtr<ByteStream> file = streamFromFileName(stamped(fileName_, timeOfDay()).c_str(), "w");
    if (!streamOk(*file) || streamOpen(*file) != StreamCode::Ok) return streamFailure(*file);
    log_->setFile(file);

    VRN_TRY(declare({input("audio-pcm", sizeof(int16_t)).chunks(kChunkSamples, maxChunk_),
                     output("audio-pcm", sizeof(int16_t)).chunks(kChunkSamples, maxChunk_)}));
    VRN_TRY(logged(log_->addText("library-info", VRN_VERSION) &&
                   log_->addText("acceleration", simdAccelerationName()) &&
                   log_->addText("platform-tuple", kPlatform) && log_->addText("platform-build", "CMake")));
    return includesModel_ ? recordModel(*file) : DataFlowRC::Ok;
  }

  // Saving sends events, whose entries must not come between the model and its time.
  Status recordModel(ByteStream& file) {
    const RcPtr<ByteStream> model = streamFromCircularBuffer(BUFSIZ, UINT32_MAX);
    VRN_TRY(dataFlowSave(dataFlowGetRoot(flow()), SaveForm::Model, model));
    VRN_TRY(logged(log_->addTime()));
    const uint64_t size = model->bytesWritten;
    return streamCopy(file, *model, size) == size ? DataFlowRC::Ok : streamFailure(file);
  }

  Status push(PortSpan inputs, PortSpan outputs) override {
    const auto samples = inputs[0].as<const int16_t>().first(std::min(inputs[0].available, outputs[0].available));
    std::ranges::copy(samples, outputs[0].as<int16_t>().begin());
    inputs[0].moved = outputs[0].moved = samples.size();
    const TreeLock lock(*flow().tree);
    return logged(log_->add("audio", samples));
  }

  Status onEvent(DataFlowEvent event) override {
    {
      const TreeLock lock(*flow().tree);
      VRN_TRY(logged(log_->addText("event", eventName(event))));
    }
    if (event == DataFlowEvent::InitComplete) return watchHandlers();
    if (event != DataFlowEvent::StreamEnd) return DataFlowRC::Ok;

    // Only the first reader of a stream is told of its end.
    Element* reader = nullptr;
    if (!failed(dataFlowGetPeer(flow(), Direction::Out, "audio-pcm", reader))) return relay_.send(*reader, event);
    dataFlowClearError(flow());
    return DataFlowRC::Ok;
  }

  Status watchHandlers() {
    String map = callbackMap_;
    for (char* cursor = map.empty() ? nullptr : map.data(); cursor;) VRN_TRY(watch(strSplitNext(cursor, " ")));
    return DataFlowRC::Ok;
  }

  // An entry is "root-handler/watched-setting". With "?" in front, the setting need not exist.
  Status watch(std::string_view entry) {
    const size_t slash = entry.find('/');
    if (slash == std::string_view::npos) {
      return fail(DataFlowRC::InvalidArgument, "Callback map format error (%.*s)", VRN_TEXT_ARGS(entry));
    }
    const size_t marks = entry.starts_with('?') ? 1 : 0;
    const DataFlowRC rc = dataFlowSetHandler(flow(), entry.substr(slash + 1),
                                             makeHandler(Watch{log_, String(entry.substr(marks, slash - marks))}));
    if (rc != DataFlowRC::SettingNotFound || marks == 0) return rc;
    dataFlowClearError(flow());
    return DataFlowRC::Ok;
  }

  Status logged(bool written) const {
    return written ? DataFlowRC::Ok : fail(DataFlowRC::Failed, "%.*s", VRN_TEXT_ARGS(log_->failure()));
  }

  Status streamFailure(const ByteStream& file) const {
    return fail(DataFlowRC::StreamFailed, "%s", streamErrorDetail(file));
  }

  String fileName_;
  String callbackMap_;
  bool includesModel_ = true;
  size_t maxChunk_ = kChunkSamples;
  RcPtr<DebugLog> log_ = makeRc<DebugLog>();
  EventRelay relay_;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_audiofilterDebug, DebugRecorder)

}  // namespace vrn
