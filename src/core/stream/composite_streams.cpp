#include "core/stream/composite_streams.h"

#include "core/stream/stream_kind.h"

namespace vrn {
namespace {

class View {
 public:
  static constexpr const char* kName = "open stream";

  View(RcPtr<ByteStream> inner, uint64_t limit) : inner_(std::move(inner)), leftToRead_(limit), leftToWrite_(limit) {}

  StreamCode open(ByteStream&) const {
    if (!inner_) return StreamCode::CannotReopen;
    return inner_->isOpen ? StreamCode::Ok : StreamCode::NotOpen;
  }

  StreamCode close(ByteStream&) {
    inner_.reset();
    return StreamCode::Ok;
  }

  size_t read(ByteStream& stream, std::span<std::byte> bytes) { return transfer(stream, bytes, leftToRead_); }
  size_t write(ByteStream& stream, std::span<const std::byte> bytes) { return transfer(stream, bytes, leftToWrite_); }

 private:
  template <typename Byte>
  size_t transfer(ByteStream& stream, std::span<Byte> bytes, uint64_t& left) {
    // A transfer would open an inner stream that was closed in the meantime, and start it over.
    if (!inner_->isOpen) {
      streamSetCode(stream, StreamCode::NotOpen);
      return 0;
    }
    const size_t moved = streamTransfer(*inner_, firstUpTo(bytes, left));
    left -= moved;
    if (streamAdoptCode(stream, *inner_) == StreamCode::Ok && moved < bytes.size()) left = 0;
    return endIfShort(stream, moved, bytes.size());
  }

  RcPtr<ByteStream> inner_;
  uint64_t leftToRead_;
  uint64_t leftToWrite_;
};

class Concatenation {
 public:
  static constexpr const char* kName = "stream concatenation";

  Concatenation(RcPtr<ByteStream> first, RcPtr<ByteStream> second)
      : first_(std::move(first)), second_(std::move(second)) {}

  StreamCode open(ByteStream& stream) {
    if (!first_ || !second_) return StreamCode::InvalidHandle;
    // A nested concatenation that was opened before may still have a part left, and only it can tell.
    const bool nested = &current().kind() == &stream.kind();
    const bool usedUp = nested ? streamOpen(current()) == StreamCode::CannotReopen : current().openCount != 0;
    if (usedUp && std::exchange(onSecond_, true)) return StreamCode::CannotReopen;
    if (usedUp || !nested) streamOpen(current());
    return streamAdoptCode(stream, current());
  }

  StreamCode close(ByteStream& stream) {
    if (!current().isOpen) return StreamCode::Ok;
    streamClose(current());
    return streamAdoptCode(stream, current());
  }

  size_t read(ByteStream& stream, std::span<std::byte> bytes) { return transfer(stream, bytes); }
  size_t write(ByteStream& stream, std::span<const std::byte> bytes) { return transfer(stream, bytes); }

 private:
  ByteStream& current() const { return onSecond_ ? *second_ : *first_; }

  template <typename Byte>
  size_t transfer(ByteStream& stream, std::span<Byte> bytes) {
    size_t moved = streamTransfer(current(), bytes);
    if (!onSecond_ && streamAtEnd(*first_)) {
      onSecond_ = true;
      if (first_->isOpen && streamClose(*first_) != StreamCode::Ok) {
        streamAdoptCode(stream, *first_);
        return moved;
      }
      if (streamOpen(*second_) == StreamCode::Ok) moved += streamTransfer(*second_, bytes.subspan(moved));
    }
    streamAdoptCode(stream, current());
    return moved;
  }

  RcPtr<ByteStream> first_;
  RcPtr<ByteStream> second_;
  bool onSecond_ = false;
};

}  // namespace

RcPtr<ByteStream> streamFromOpenStream(RcPtr<ByteStream> inner, uint64_t limit) {
  RcPtr<ByteStream> stream = makeStream<View>(accessOf(inner), inner, limit);
  if (!inner) streamSetCode(*stream, StreamCode::InvalidArgument);
  return stream;
}

RcPtr<ByteStream> streamConcat(RcPtr<ByteStream> first, RcPtr<ByteStream> second) {
  const StreamAccess a = accessOf(first);
  const StreamAccess b = accessOf(second);
  RcPtr<ByteStream> stream =
      makeStream<Concatenation>({a.readable && b.readable, a.writable && b.writable}, first, second);
  if (!first || !second) {
    streamSetCode(*stream, StreamCode::InvalidArgument);
  } else if (!stream->readable && !stream->writable) {
    streamSetCode(*stream, StreamCode::WrongMode);
  }
  return stream;
}

}  // namespace vrn
