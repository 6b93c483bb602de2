// The public functions of streams, which forward to the core.
#include "core/container/code_model.h"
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
  return streamRaise(open, release, data).disown();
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
  return ops ? streamNew(*ops, data, readable != 0, writable != 0).disown() : nullptr;
}

void* vrnStreamGetData(VrnStream stream) { return streamGetData(streamRequired(stream)); }

const VrnStreamOps* vrnStreamGetOps(VrnStream stream) { return streamGetOps(streamRequired(stream)); }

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
