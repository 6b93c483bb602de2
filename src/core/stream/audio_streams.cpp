#include "core/stream/audio_streams.h"

#include "core/stream/memory_streams.h"
#include "core/stream/named_file.h"
#include "core/stream/wave_format.h"

namespace vrn {
namespace {

constexpr size_t kHeldSamplesInitialSize = 102400;
constexpr size_t kHeldSamplesMaxSize = size_t{1} << 30;

class AudioConverter {
 public:
  static constexpr const char* kName = "convert audio";

  AudioConverter(RcPtr<ByteStream> inner, uint64_t* sampleCount) : inner_(std::move(inner)), reader_(sampleCount) {
    if (accessOf(inner_).writable) samples_ = streamFromCircularBuffer(kHeldSamplesInitialSize, kHeldSamplesMaxSize);
  }

  StreamCode open(ByteStream& stream) {
    if (!inner_) return StreamCode::CannotReopen;
    if (!refusal_.empty()) return streamFail(stream, StreamCode::FormatNotSupported, "%s", refusal_.c_str());
    if (streamOpen(*inner_) != StreamCode::Ok) return streamAdoptCode(stream, *inner_);
    if (!stream.readable && !stream.writable) return StreamCode::InvalidMode;
    if (stream.readable && reader_.readHeader(stream, Inner{*inner_, stream}) != StreamCode::Ok) {
      if (stream.code() == StreamCode::FormatNotSupported) refusal_ = streamErrorDetail(stream);
      return stream.code();
    }
    return samples_ ? streamOpen(*samples_) : StreamCode::Ok;
  }

  // Lets go of everything even after a failure, and reports the first one.
  StreamCode close(ByteStream& stream) {
    if (samples_) writeFile(stream);
    streamClose(*inner_);
    if (streamOk(stream)) streamAdoptCode(stream, *inner_);
    samples_.reset();
    inner_.reset();
    streamSetMeta(stream, StreamMeta::IsOpen, false);
    return stream.code();
  }

  size_t read(ByteStream& stream, std::span<std::byte> bytes) {
    return reader_.read(stream, Inner{*inner_, stream}, bytes);
  }

  size_t write(ByteStream& stream, std::span<const std::byte> bytes) {
    if (samples_) return Inner{*samples_, stream}(bytes);
    streamSetCode(stream, StreamCode::WrongMode);
    return 0;
  }

 private:
  // Moves bytes from or to one stream, and reports to another.
  struct Inner {
    template <typename Byte>
    size_t operator()(std::span<Byte> bytes) const {
      const size_t moved = streamTransfer(inner, bytes);
      streamAdoptCode(outer, inner);
      return moved;
    }

    ByteStream& inner;
    ByteStream& outer;
  };

  void writeFile(ByteStream& stream) {
    const auto size = static_cast<uint32_t>(samples_->bytesWritten);
    const auto header = makeWaveHeader(size);
    const bool complete = streamWrite(*inner_, header.data(), header.size(), 1) == 1 && streamOk(*inner_) &&
                          streamCopy(*inner_, *samples_, size) == size;
    if (streamAdoptCode(stream, *inner_) == StreamCode::Ok && !complete) streamSetCode(stream, StreamCode::Failed);
  }

  RcPtr<ByteStream> inner_;
  RcPtr<ByteStream> samples_;  // Only for writing.
  WaveReader reader_;
  // Why the header was refused. It cannot be read twice, and what follows it would pass for samples without a header.
  String refusal_;
};

class AudioFile {
 public:
  static constexpr const char* kName = "audio file name";

  AudioFile(const FileRequest& request, uint64_t* sampleCount) : file_(request), reader_(sampleCount) {}

  StreamCode open(ByteStream& stream) {
    if (const StreamCode code = file_.open(stream); code != StreamCode::Ok) return code;
    dataSize_ = 0;
    if (stream.writable) {
      file_.writeAt(stream, 0, makeWaveHeader(0));
    } else {
      reader_.readHeader(stream, [&](std::span<std::byte> part) { return file_.read(stream, part); });
    }
    if (!streamOk(stream)) file_.abandon();
    return stream.code();
  }

  StreamCode close(ByteStream& stream) { return file_.close(stream); }

  size_t read(ByteStream& stream, std::span<std::byte> bytes) {
    const auto source = [&](std::span<std::byte> part) { return file_.read(stream, part); };
    return reader_.read(stream, source, bytes.first(bytes.size() - bytes.size() % kWaveSampleSize));
  }

  // Samples count as written only when the header says so too. The next write replaces those that do not.
  size_t write(ByteStream& stream, std::span<const std::byte> bytes) {
    const std::span<const std::byte> fitting = firstUpTo(bytes, kWaveMaxDataSize - dataSize_);
    const auto newSize = static_cast<uint32_t>(dataSize_ + fitting.size());
    if (!file_.writeAt(stream, uint64_t{kWaveHeaderSize} + dataSize_, fitting)) return 0;
    if (!file_.writeAt(stream, 0, makeWaveHeader(newSize))) return 0;
    dataSize_ = newSize;
    return endIfShort(stream, fitting.size(), bytes.size());
  }

 private:
  NamedFile file_;
  WaveReader reader_;
  uint32_t dataSize_ = 0;
};

bool hasCount(AudioFormat format) { return format == AudioFormat::Pcm16kWithCount; }

bool isKnown(AudioFormat format) {
  return format == AudioFormat::Default || format == AudioFormat::Pcm16k || hasCount(format);
}

}  // namespace

RcPtr<ByteStream> streamConvertAudio(RcPtr<ByteStream> inner, AudioFormat format, uint64_t* sampleCount) {
  if (!isKnown(format)) inner.reset();
  RcPtr<ByteStream> stream =
      makeStream<AudioConverter>(accessOf(inner), inner, hasCount(format) ? sampleCount : nullptr);
  if (!inner) streamSetCode(*stream, StreamCode::InvalidArgument);
  return stream;
}

RcPtr<ByteStream> streamFromAudioFileName(const char* path, const char* mode, AudioFormat format,
                                          uint64_t* sampleCount) {
  // Without a mode the stream touches no file.
  const FileRequest request(path, isKnown(format) ? mode : nullptr, "rw");
  RcPtr<ByteStream> stream = makeStream<AudioFile>(request.access, request, hasCount(format) ? sampleCount : nullptr);
  streamSetCode(*stream, request.code);
  return stream;
}

RcPtr<ByteStream> streamConvertAudioV(RcPtr<ByteStream> inner, AudioFormat format, va_list arguments) {
  return streamConvertAudio(std::move(inner), format, hasCount(format) ? va_arg(arguments, uint64_t*) : nullptr);
}

RcPtr<ByteStream> streamFromAudioFileNameV(const char* path, const char* mode, AudioFormat format, va_list arguments) {
  return streamFromAudioFileName(path, mode, format, hasCount(format) ? va_arg(arguments, uint64_t*) : nullptr);
}

}  // namespace vrn
