/*
 * Drains a stream into a string, and makes streams that break at a chosen byte. Reads and writes
 * of Failing both move through advance(), so one position counts towards the failure.
 */
#include "support/streams.h"

#include "core/stream/stream_kind.h"

namespace vrn::test {
namespace {

class Failing {
 public:
  static constexpr const char* kName = "failing";

  Failing(size_t failAt, std::string content) : failAt_(failAt), content_(std::move(content)) {}

  size_t read(ByteStream& stream, std::span<std::byte> bytes) {
    const size_t from = position_;
    // Content that ends before the failure point gives a short read without "broken".
    const size_t count = advance(stream, std::min(bytes.size(), content_.size() - from));
    content_.copy(reinterpret_cast<char*>(bytes.data()), count, from);
    return endIfShort(stream, count, bytes.size());
  }

  size_t write(ByteStream& stream, std::span<const std::byte> bytes) { return advance(stream, bytes.size()); }

 private:
  size_t advance(ByteStream& stream, size_t wanted) {
    // With failAt 10, position 8 and 5 bytes wanted, 2 pass and the stream fails. Stopping exactly
    // at failAt is no failure yet.
    const size_t count = std::min(wanted, failAt_ - position_);
    if (count < wanted) streamFail(stream, StreamCode::Failed, "broken");
    position_ += count;
    return count;
  }

  size_t failAt_;
  std::string content_;
  size_t position_ = 0;
};

}  // namespace

std::string readAll(ByteStream& stream, size_t chunk) {
  std::string all;
  std::string buffer(chunk, '\0');
  do {
    // Appending before the check keeps the bytes of a short last read.
    all.append(buffer, 0, streamRead(stream, buffer.data(), 1, chunk));
  } while (streamOk(stream));
  return all;
}

RcPtr<ByteStream> failingStream(StreamMode mode, size_t failAt, std::string content) {
  return makeStream<Failing>(accessFor(mode), failAt, std::move(content));
}

}  // namespace vrn::test
