// The public functions of streams, which forward to the core, and the one place where the C form of a kind of stream
// (VrnStreamOps with its private data) meets the streams of the library.
#include "core/base/fatal.h"
#include "core/base/heap.h"
#include "core/container/code_model.h"
#include "core/platform/concurrency.h"
#include "core/stream/audio_streams.h"
#include "core/stream/capture_stream.h"
#include "core/stream/composite_streams.h"
#include "core/stream/file_streams.h"
#include "core/stream/memory_streams.h"
#include "core/stream/stream_handle.h"

using namespace vrn;

namespace {

constexpr VrnRC toPublic(StreamCode code) { return static_cast<VrnRC>(code); }

// The public constants are passed on as they are.
static_assert(toPublic(StreamCode::Underrun) == VRN_RC_UNDERRUN);
static_assert(StreamMode{VRN_STREAM_WRITE} == StreamMode::Write);
static_assert(StreamMeta{VRN_META_OPEN_COUNT} == StreamMeta::OpenCount);
static_assert(AudioFormat{VRN_AUDIO_PCM_16K_WITH_COUNT} == AudioFormat::Pcm16kWithCount);
static_assert(AudioDeviceSelector{VRN_DEVICE_ID_AND_FORMAT} == AudioDeviceSelector::IdAndFormat);

VrnStream invalidStream() { return streamFromMemory(nullptr, 0, StreamMode::Read).disown(); }

// A stream of the application's own kind: its table of functions, each optional, and its private data, which the
// table's release disposes of after an open stream has been closed.
class ForeignStream final : public ByteStream {
 public:
  ForeignStream(const VrnStreamOps& ops, void* data, bool readable, bool writable)
      : ByteStream(kind_, readable, writable), ops_(ops), data_(data) {}
  ~ForeignStream() override {
    const HeapFatalScope fatal;
    closeIfOpen();
    if (ops_.release) ops_.release(this);
  }

  const VrnStreamOps& ops() const { return ops_; }
  void* data() const { return data_; }

  // The application's functions are C, which no exception may cross: running out of memory while one of them runs
  // stays fatal, even under an operation that would answer it as a failure.
  StreamCode kindOpen() override {
    const HeapFatalScope fatal;
    return static_cast<StreamCode>(ops_.open(this));
  }
  StreamCode kindClose() override {
    const HeapFatalScope fatal;
    return static_cast<StreamCode>(ops_.close(this));
  }
  size_t kindRead(std::span<std::byte> bytes) override {
    const HeapFatalScope fatal;
    return ops_.read(this, bytes.data(), bytes.size());
  }
  size_t kindWrite(std::span<const std::byte> bytes) override {
    const HeapFatalScope fatal;
    return ops_.write(this, bytes.data(), bytes.size());
  }

 private:
  const VrnStreamOps& ops_;
  void* const data_;
  const StreamKind kind_{.name = ops_.name,
                         .opens = ops_.open != nullptr,
                         .closes = ops_.close != nullptr,
                         .reads = ops_.read != nullptr,
                         .writes = ops_.write != nullptr};
};

// The table that C sees for each kind of the library's own: the kind's name, and an entry for each operation that it
// has, which calls that operation without the checks around it, as a table of the application's would be called. Made
// when first asked for, and kept for the life of the process, so that the tables of two streams of one kind are the
// same.
class LibraryKindTables {
 public:
  static const VrnStreamOps& of(const StreamKind& kind) {
    const LockGuard lock(StaticMutex::Registry);
    for (size_t i = 0; i < count_; ++i) {
      if (kinds_[i] == &kind) return tables_[i];
    }
    if (count_ == kCapacity) GS_Fatal("Too many kinds of stream.");
    kinds_[count_] = &kind;
    tables_[count_] = VrnStreamOps{
        .name = kind.name,
        .open = kind.opens ? &open : nullptr,
        .close = kind.closes ? &close : nullptr,
        .release = &release,
        .read = kind.reads ? &read : nullptr,
        .write = kind.writes ? &write : nullptr,
    };
    return tables_[count_++];
  }

 private:
  // The library has some twenty kinds.
  static constexpr size_t kCapacity = 64;

  // The state of a library kind goes with its stream, which frees it when it goes itself.
  static void release(VrnStream) {}
  static int open(VrnStream stream) { return toInt(streamRequired(stream).kindOpen()); }
  static int close(VrnStream stream) { return toInt(streamRequired(stream).kindClose()); }
  static size_t read(VrnStream stream, void* buffer, size_t size) {
    return streamRequired(stream).kindRead({static_cast<std::byte*>(buffer), size});
  }
  static size_t write(VrnStream stream, const void* buffer, size_t size) {
    return streamRequired(stream).kindWrite({static_cast<const std::byte*>(buffer), size});
  }

  static inline const StreamKind* kinds_[kCapacity] = {};
  static inline VrnStreamOps tables_[kCapacity] = {};
  static inline size_t count_ = 0;
};

// The C form of a raise stream's open and release, and the data that both are given, which it disposes of.
class RaiseCallbacks {
 public:
  using Open = int (*)(VrnStream stream, void* data);
  using Release = void (*)(void* data);

  RaiseCallbacks(Open open, Release release, void* data) : open_(open), release_(release), data_(data) {}
  RaiseCallbacks(RaiseCallbacks&& other) noexcept
      : open_(other.open_), release_(std::exchange(other.release_, nullptr)), data_(other.data_) {}
  RaiseCallbacks(const RaiseCallbacks&) = delete;
  RaiseCallbacks& operator=(const RaiseCallbacks&) = delete;
  RaiseCallbacks& operator=(RaiseCallbacks&&) = delete;
  ~RaiseCallbacks() {
    if (release_) release_(data_);
  }

  StreamCode operator()(ByteStream& stream) const {
    return open_ ? static_cast<StreamCode>(open_(&stream, data_)) : StreamCode::Ok;
  }

 private:
  Open open_;
  Release release_;
  void* data_;
};

}  // namespace

// ---- Kinds.

VrnStream vrnStreamFromMemory(const void* data, size_t size, VrnStreamMode mode) {
  return streamFromMemory(data, size, static_cast<StreamMode>(mode)).disown();
}

VrnStream vrnStreamFromString(const char* text) { return text ? streamFromString(text).disown() : invalidStream(); }

VrnStream vrnStreamFromCircularBuffer(size_t initialSize, size_t maxSize) {
  return streamFromCircularBuffer(initialSize, maxSize).disown();
}

VrnStream vrnStreamFromFILE(FILE* file, VrnStreamMode mode) {
  return streamFromFILE(file, static_cast<StreamMode>(mode)).disown();
}

VrnStream vrnStreamFromFileName(const char* path, const char* mode) { return streamFromFileName(path, mode).disown(); }

VrnStream vrnStreamFromCode(VrnCodeModel model) {
  return model ? streamFromCode(*reinterpret_cast<const CodeModel*>(model)).disown() : invalidStream();
}

VrnStream vrnStreamFromOpenStream(VrnStream stream, uint64_t limit) {
  return streamFromOpenStream(streamOrNull(stream), limit).disown();
}

VrnStream vrnStreamConcat(VrnStream first, VrnStream second) {
  return streamConcat(streamOrNull(first), streamOrNull(second)).disown();
}

VrnStream vrnStreamRaise(int (*open)(VrnStream, void*), void (*release)(void*), void* data) {
  return streamRaise(RaiseCallbacks(open, release, data)).disown();
}

VrnStream vrnStreamFromAudioFileName(const char* path, const char* mode, int format, ...) {
  va_list arguments;
  va_start(arguments, format);
  VrnStream stream = streamFromAudioFileNameV(path, mode, AudioFormat{format}, arguments).disown();
  va_end(arguments);
  return stream;
}

VrnStream vrnStreamConvertAudio(VrnStream stream, int format, ...) {
  va_list arguments;
  va_start(arguments, format);
  VrnStream converted = streamConvertAudioV(streamOrNull(stream), AudioFormat{format}, arguments).disown();
  va_end(arguments);
  return converted;
}

VrnStream vrnStreamFromAudioDevice(int selector, ...) {
  va_list arguments;
  va_start(arguments, selector);
  VrnStream stream = streamFromAudioDeviceV(AudioDeviceSelector{selector}, arguments).disown();
  va_end(arguments);
  return stream;
}

// ---- The application's own kinds.

VrnStream vrnStreamNew(const VrnStreamOps* ops, void* data, int readable, int writable) {
  return ops ? makeRc<ForeignStream>(*ops, data, readable != 0, writable != 0).disown() : nullptr;
}

// A stream of the library's own kind holds that kind's state itself.
void* vrnStreamGetData(VrnStream stream) {
  ByteStream& own = streamRequired(stream);
  if (const auto* foreign = dynamic_cast<const ForeignStream*>(&own)) return foreign->data();
  return &own;
}

const VrnStreamOps* vrnStreamGetOps(VrnStream stream) {
  const ByteStream& own = streamRequired(stream);
  if (const auto* foreign = dynamic_cast<const ForeignStream*>(&own)) return &foreign->ops();
  return &LibraryKindTables::of(own.kind());
}

void vrnStreamSetCode(VrnStream stream, VrnRC code) {
  streamSetCode(streamRequired(stream), static_cast<StreamCode>(code));
}

void vrnStreamSetDetail(VrnStream stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  streamSetDetailV(streamRequired(stream), format, arguments);
  va_end(arguments);
}

// ---- Operations.

VrnRC vrnStreamOpen(VrnStream stream) { return toPublic(streamOpen(stream)); }

VrnRC vrnStreamClose(VrnStream stream) { return toPublic(streamClose(stream)); }

size_t vrnStreamRead(VrnStream stream, void* buffer, size_t itemSize, size_t itemCount) {
  return streamRead(stream, buffer, itemSize, itemCount);
}

size_t vrnStreamWrite(VrnStream stream, const void* buffer, size_t itemSize, size_t itemCount) {
  return streamWrite(stream, buffer, itemSize, itemCount);
}

uint64_t vrnStreamSkip(VrnStream stream, uint64_t itemSize, uint64_t itemCount) {
  return streamSkip(streamRequired(stream), itemSize, itemCount);
}

uint64_t vrnStreamCopy(VrnStream destination, VrnStream source, uint64_t byteCount) {
  return streamCopy(destination, source, byteCount);
}

size_t vrnStreamGetDelim(VrnStream stream, char* buffer, size_t bufferSize, int delimiter) {
  return streamGetDelim(streamRequired(stream), buffer, bufferSize, delimiter);
}

size_t vrnStreamPrint(VrnStream stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const size_t written = streamPrintV(stream, format, arguments);
  va_end(arguments);
  return written;
}

VrnRC vrnStreamGetCode(VrnStream stream) { return toPublic(streamGetCode(stream)); }

int vrnStreamAtEnd(VrnStream stream) { return streamAtEnd(streamRequired(stream)); }

const char* vrnStreamErrorDetail(VrnStream stream) { return streamErrorDetail(streamRequired(stream)); }

uint64_t vrnStreamGetMeta(VrnStream stream, int selector) { return streamGetMeta(stream, StreamMeta{selector}); }
