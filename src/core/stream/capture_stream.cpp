#include "core/stream/capture_stream.h"

#include "core/base/units.h"
#include "core/platform/concurrency.h"
#include "core/stream/memory_streams.h"
#include "core/stream/stream_kind.h"
#include "core/stream/wave_format.h"

namespace vrn {
namespace {

constexpr size_t kQueueInitialSize = 3200;
constexpr size_t kQueueMaxSize = 320000;
constexpr unsigned kLowLatencySamples = 240;
constexpr unsigned kFewWakeUpsSamples = 3200;
constexpr uint64_t kDeviceHoldsMs = 300;
constexpr uint64_t kMinBufferCount = 3;

StreamCode report(ByteStream& stream, const StreamStatus& status) {
  return streamFail(stream, status.code(), "%s",
                    status.hasMessage() ? status.message().data() : streamCodeMessage(status.code()));
}

class LiveCapture {
 public:
  static constexpr const char* kName = "WMME audio capture";

  // A stream that was asked for with bad arguments gets the reason, and reports it whenever it is opened.
  LiveCapture(Owned<CaptureDevice> device, const CaptureFormat& format, StreamCode refusal)
      : device_(std::move(device)), format_(format), refusal_(refusal), samples_(format.bufferSamples) {}

  StreamCode open(ByteStream& stream) {
    if (refusal_ != StreamCode::Ok) return streamFail(stream, StreamCode::NotFound, "%s", streamCodeMessage(refusal_));
    if (const StreamStatus status = device_->open(format_); !status.ok()) return report(stream, status);

    shared_ = {.queue = streamFromCircularBuffer(kQueueInitialSize, kQueueMaxSize), .running = true};
    mutex_ = Cncr_MutexCreate();
    arrived_ = Cncr_CondCreate();
    if (mutex_ && arrived_) thread_ = Cncr_ThreadCreate(&LiveCapture::run, this);
    if (thread_) return StreamCode::Ok;
    device_->close();
    return streamFail(stream, StreamCode::Failed, "CreateThread error #%i", kCncrFailed);
  }

  StreamCode close(ByteStream&) {
    {
      const LockGuard lock(mutex_);
      shared_.running = false;
    }
    Cncr_ThreadJoin(*thread_);
    thread_.reset();
    device_->close();
    shared_ = {};
    return StreamCode::Ok;
  }

  size_t read(ByteStream& stream, std::span<std::byte> bytes) {
    const LockGuard lock(mutex_);
    size_t delivered = 0;
    while (!std::exchange(shared_.mustReport, false)) {
      delivered += streamTransfer(*shared_.queue, bytes.subspan(delivered));
      if (delivered == bytes.size()) return delivered;
      if (!shared_.running) break;  // Nothing more will come, so the device's failure is told again.
      Cncr_CondWait(*arrived_, *mutex_);
    }
    report(stream, shared_.trouble);
    return delivered;
  }

 private:
  static void* run(void* self) {
    while (static_cast<LiveCapture*>(self)->captureOnce()) {
    }
    return nullptr;
  }

  // False when the capture thread is to end.
  bool captureOnce() {
    StreamStatus status;
    const size_t count = device_->read(samples_, status);

    const LockGuard lock(mutex_);
    if (!status.ok()) {
      if (status.code() != StreamCode::Overrun) shared_.running = false;
      record(std::move(status));
    } else if (count > 0) {
      enqueue(std::as_bytes(std::span(samples_).first(count)));
    }
    Cncr_CondBroadcast(*arrived_);
    return shared_.running;
  }

  // A buffer that does not fit is dropped whole.
  void enqueue(std::span<const std::byte> bytes) {
    ByteStream& queue = *shared_.queue;
    const bool fits = queue.bytesWritten - queue.bytesRead + bytes.size() <= kQueueMaxSize;
    if (fits) {
      streamTransfer(queue, bytes);
    } else if (!shared_.dropping) {
      record({StreamCode::Overrun});
    }
    shared_.dropping = !fits;
  }

  void record(StreamStatus trouble) {
    shared_.trouble = std::move(trouble);
    shared_.mustReport = true;
  }

  // What both threads touch, under `mutex_`.
  struct Shared {
    RcPtr<ByteStream> queue;
    bool running = false;
    bool dropping = false;
    bool mustReport = false;
    StreamStatus trouble;
  };

  const Owned<CaptureDevice> device_;
  const CaptureFormat format_;
  const StreamCode refusal_;
  Vector<int16_t> samples_;  // The capture thread's own.
  RcPtr<CncrThread> thread_;
  RcPtr<CncrMutex> mutex_;
  RcPtr<CncrCond> arrived_;
  Shared shared_{};
};

struct NullDevice {
  static constexpr const char* kName = "NULL device";

  StreamCode open(ByteStream& stream) const {
    return streamFail(stream, StreamCode::NotFound, "Live audio is not supported on this platform");
  }
};

RcPtr<ByteStream> nullDevice(StreamCode code, const char* detail = "") {
  RcPtr<ByteStream> stream = makeStream<NullDevice>({.readable = true, .writable = true});
  streamFail(*stream, code, "%s", detail);
  return stream;
}

CaptureFormat captureFormat(int deviceId, unsigned sampleRate, CaptureMode mode) {
  const unsigned samples = mode == CaptureMode::LowLatency ? kLowLatencySamples : kFewWakeUpsSamples;
  const uint64_t count = (sampleRate * kDeviceHoldsMs / static_cast<uint64_t>(kMsPerSecond) + samples / 2) / samples;
  return {deviceId, sampleRate, samples, static_cast<unsigned>(std::max(count, kMinBufferCount))};
}

RcPtr<ByteStream> withIdAndFormat(CaptureMode mode, va_list arguments) {
  const int deviceId = va_arg(arguments, int);
  const unsigned sampleRate = va_arg(arguments, unsigned);
  const int option = va_arg(arguments, int);
  return streamAudioDeviceNew(deviceId, sampleRate, option, mode);
}

}  // namespace

RcPtr<ByteStream> streamAudioDeviceNew(int deviceId, unsigned sampleRate, int option, CaptureMode mode,
                                       Owned<CaptureDevice> device) {
  if (!device) return nullDevice(StreamCode::Ok);
  const StreamCode code = option == 0 ? StreamCode::Ok : StreamCode::InvalidMode;
  RcPtr<ByteStream> stream = makeStream<LiveCapture>(accessFor(StreamMode::Read), std::move(device),
                                                     captureFormat(deviceId, sampleRate, mode), code);
  streamSetCode(*stream, code);
  return stream;
}

RcPtr<ByteStream> streamFromAudioDevice(AudioDeviceSelector selector, ...) {
  va_list arguments;
  va_start(arguments, selector);
  RcPtr<ByteStream> stream = streamFromAudioDeviceV(selector, arguments);
  va_end(arguments);
  return stream;
}

RcPtr<ByteStream> streamFromAudioDeviceV(AudioDeviceSelector selector, va_list arguments) {
  using enum AudioDeviceSelector;
  using enum CaptureMode;
  switch (selector) {
    case Default:
    case Pcm16k:
      return streamAudioDeviceNew(kDefaultCaptureDevice, kWaveSampleRate, 0, FewWakeUps);
    case DefaultLowLatency:
    case Pcm16kLowLatency:
      return streamAudioDeviceNew(kDefaultCaptureDevice, kWaveSampleRate, 0, LowLatency);
    case Id:
    case IdLowLatency:
      return streamAudioDeviceNew(va_arg(arguments, int), kWaveSampleRate, 0, selector == Id ? FewWakeUps : LowLatency);
    case IdAndFormat:
    case IdAndFormatLowLatency:
      return withIdAndFormat(selector == IdAndFormat ? FewWakeUps : LowLatency, arguments);
    case Name:
    case NameLowLatency:
    case NameAndFormat:
    case NameAndFormatLowLatency:
      return nullDevice(
          StreamCode::NotFound,
          "Device name format specifiers are not supported on this platform. Use device ID format instead.");
  }
  return nullDevice(StreamCode::FormatNotSupported);
}

}  // namespace vrn
