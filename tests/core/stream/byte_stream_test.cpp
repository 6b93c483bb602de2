/*
 * Drives streams through the free functions and checks the returned count together with the code
 * and detail left on the handle. Small local kinds, wrapped by makeStream, stand in where an
 * operation has to be absent, idle or logged. Reads, writes, skips and copies open a closed stream
 * themselves, so streamOpen is called only where its result or timing matters. A later operation
 * can replace an outcome, so it is compared before the next one runs.
 */
#include "core/stream/byte_stream.h"

#include "core/stream/composite_streams.h"
#include "core/stream/memory_streams.h"
#include "core/stream/stream_handle.h"
#include "core/stream/stream_kind.h"
#include "stream_fixture.h"

namespace vrn::test {
namespace {

using enum StreamCode;
using Stream = StreamFixture;

// Five bytes asked for as three items of two give 2 whole items, so BytesRead is 4, without the
// odd byte. The outcome has to be compared before streamGetMeta, which leaves Ok behind.
TEST_F(Stream, CountsWholeItemsOnly) {
  const auto stream = streamFromString("abcde");
  char buffer[6];
  EXPECT_EQ(streamRead(*stream, buffer, 0, 3), 0u);
  EXPECT_FALSE(stream->isOpen);
  EXPECT_EQ(streamRead(*stream, buffer, 2, 3), 2u);
  EXPECT_EQ(outcome(stream), Outcome(End, "Unexpected end-of-stream encountered."));
  EXPECT_EQ(streamGetMeta(*stream, StreamMeta::BytesRead), 4u);
  EXPECT_EQ(outcome(stream), Outcome(Ok, ""));
}

// A kind that has none of the operations.
struct Inert {
  static constexpr const char* kName = "inert";
};

TEST_F(Stream, RefusesWhatItCannotDo) {
  char byte = 0;
  // Size is both item size and item count: 1 means one byte, while SIZE_MAX / 2 makes a product
  // that overflows size_t and must be refused before the single byte is touched. NotOpen at the
  // end shows that no refused call opened the stream.
  const auto expectRefusal = [&](const RcPtr<ByteStream>& stream, size_t size, StreamCode code) {
    EXPECT_EQ(streamRead(*stream, &byte, size, size), 0u);
    EXPECT_EQ(stream->code(), code);
    EXPECT_EQ(streamWrite(*stream, &byte, size, size), 0u);
    EXPECT_EQ(stream->code(), code);
    EXPECT_EQ(streamSkip(*stream, size, size), 0u);
    EXPECT_EQ(stream->code(), code);
    EXPECT_EQ(streamClose(*stream), NotOpen);
  };
  expectRefusal(makeStream<Inert>({}), 1, WrongMode);
  expectRefusal(makeStream<Inert>({.readable = true, .writable = true}), 1, NotImplemented);
  expectRefusal(streamFromCircularBuffer(1, 1), SIZE_MAX / 2, InvalidArgument);
}

// Writes everything, and notes the other operations of its life in a log.
class Logged {
 public:
  static constexpr const char* kName = "logged";

  explicit Logged(std::string& log) : log_(log) {}
  ~Logged() { log_ += "release"; }
  Logged(const Logged&) = delete;
  Logged& operator=(const Logged&) = delete;

  StreamCode open(ByteStream&) { return note("open "); }
  StreamCode close(ByteStream&) { return note("close "); }
  size_t write(ByteStream&, std::span<const std::byte> bytes) { return bytes.size(); }

 private:
  StreamCode note(const char* event) {
    log_ += event;
    return Ok;
  }

  std::string& log_;
};

// The first print already opens the stream, so the streamOpen after it logs nothing. BytesWritten
// restarts with each opening, hence 3 for "2nd" and not 8, while OpenCount goes on to 2. Dropping
// the last handle closes before it releases.
TEST_F(Stream, RunsAKindThroughItsLife) {
  std::string log;
  auto stream = makeStream<Logged>({.writable = true}, log);
  streamPrint(*stream, "first");
  EXPECT_EQ(streamOpen(*stream), Ok);
  EXPECT_EQ(streamClose(*stream), Ok);
  streamPrint(*stream, "2nd");
  EXPECT_EQ(streamGetMeta(*stream, StreamMeta::BytesWritten), 3u);
  EXPECT_EQ(streamGetMeta(*stream, StreamMeta::OpenCount), 2u);
  stream.reset();
  EXPECT_EQ(log, "open close open close release");
}

TEST_F(Stream, AnswersANullHandle) {
  const auto stream = streamFromCircularBuffer(4, 4);
  char byte = 0;
  EXPECT_EQ(streamOpen(nullptr), InvalidHandle);
  EXPECT_EQ(streamGetCode(nullptr), InvalidHandle);
  EXPECT_EQ(streamClose(nullptr), Ok);
  EXPECT_EQ(streamRead(nullptr, &byte, 1, 1) + streamWrite(nullptr, &byte, 1, 1), 0u);
  EXPECT_EQ(streamCopy(nullptr, stream.get(), 1) + streamCopy(stream.get(), nullptr, 1), 0u);
  EXPECT_EQ(stream->code(), InvalidArgument);
}

struct Stalled {
  static constexpr const char* kName = "stalled";
  size_t read(ByteStream&, std::span<std::byte>) const { return 0; }
};

// A size includes the terminator: 4 holds "xy\n" whole but cuts "cdefg" after "cde", and 1 has no
// room for text and is refused without consuming any. "stale" proves that the line is terminated
// even then. The texts add up to 3 + 0 + 3 + 3 + 2 = 11 bytes.
TEST_F(Stream, ReadsDelimitedTextAndSaysHowItEnded) {
  const auto stream = streamFromString("ab\nxy\ncdefg");
  const struct {
    size_t size;
    std::string text;
    StreamCode code;
  } steps[] = {{16, "ab\n", Ok}, {1, "", InvalidArgument}, {4, "xy\n", Ok}, {4, "cde", NoDelimiter}, {16, "fg", End}};
  for (const auto& step : steps) {
    char line[16] = "stale";
    EXPECT_EQ(streamGetDelim(*stream, line, step.size, '\n'), step.text.size());
    EXPECT_EQ(line, step.text);
    EXPECT_EQ(stream->code(), step.code);
  }
  EXPECT_EQ(stream->bytesRead, 11u);

  // A kind that moves nothing and gives no reason has not delivered a line.
  const auto stalled = makeStream<Stalled>({.readable = true});
  char line[4] = "x";
  EXPECT_EQ(streamGetDelim(*stalled, line, sizeof line, '\n'), 0u);
  EXPECT_STREQ(line, "");
  EXPECT_EQ(stalled->code(), NoDelimiter);
}

// Lengths 255 to 257 straddle the point where text and terminator outgrow 256 bytes. After 300 has
// been printed, nothing up to that length may allocate again.
TEST_F(Stream, PrintsTextsOfAnyLengthAndReusesItsBuffer) {
  const auto stream = streamFromCircularBuffer(4096, 4096);
  const auto print = [&](size_t length) {
    const std::string text(length - 1, 'x');
    EXPECT_EQ(streamPrint(*stream, "%s%d", text.c_str(), 7), length);
    EXPECT_EQ(readAll(*stream), text + "7");
  };
  for (const size_t length : {255, 256, 257, 300}) print(length);
  const size_t allocations = heap_.allocations();
  for (const size_t length : {100, 300, 280}) print(length);
  EXPECT_EQ(heap_.allocations(), allocations);
}

TEST_F(Stream, CutsTheDetailAndNamesUnknownCodes) {
  const auto stream = streamFromString("");
  streamFail(*stream, Failed, "%s", std::string(100, 'x').c_str());
  // The argument points into the very detail being replaced, so its text must survive the
  // formatting. "again: " takes 7 of the 79 characters that fit, which leaves 72 for the x's.
  streamSetDetail(*stream, "again: %s", streamErrorDetail(*stream));
  EXPECT_EQ(outcome(stream), Outcome(Failed, "again: " + std::string(72, 'x')));
  EXPECT_STREQ(streamCodeMessage(Underrun), "Buffer underrun, stream not written to in time.");
  for (const int code : {17, -1}) {
    EXPECT_STREQ(streamCodeMessage(StreamCode{code}), "Operation failed (unknown error code.)");
  }
}

// Both streams are opened before the count is taken, so it covers the transfer alone. The copy
// finds one byte left of the 8 it may take, and its destination reports the source's end.
TEST_F(Stream, ReachesItsEndAndPassesTheEndOnWithoutAllocating) {
  const auto stream = streamConcat(streamFromString("ab"), streamFromString("cd"));
  const auto copy = streamFromCircularBuffer(16, 16);
  char bytes[8];
  ASSERT_EQ(streamOpen(*stream), Ok);
  ASSERT_EQ(streamOpen(*copy), Ok);
  const size_t allocations = heap_.allocations();
  EXPECT_EQ(streamRead(*stream, bytes, 1, 3), 3u);
  EXPECT_EQ(streamCopy(*copy, *stream, 8), 1u);
  EXPECT_EQ(outcome(copy), Outcome(End, "Unexpected end-of-stream encountered."));
  EXPECT_EQ(heap_.allocations(), allocations);
}

TEST_F(Stream, SkipsAndCopiesAcrossChunks) {
  const std::string bytes = randomBytes(5000);
  const auto source = streamFromString(bytes);
  const auto destination = streamFromCircularBuffer(1, 5000);
  EXPECT_EQ(streamSkip(*source, 3, 500), 500u);
  EXPECT_EQ(streamCopy(*destination, *source, 1500), 1500u);
  EXPECT_EQ(destination->code(), Ok);
  // 1500 bytes skipped, 1500 copied and these 2000 make up the 5000. Without a limit the copy runs
  // into the source's end, hence End where the limited copy left Ok.
  EXPECT_EQ(streamCopy(*destination, *source, kStreamNoLimit), 2000u);
  EXPECT_EQ(outcome(destination), Outcome(End, "Unexpected end-of-stream encountered."));
  EXPECT_EQ(readAll(*destination), bytes.substr(1500));
}

TEST_F(Stream, ACopyReportsAFailureOfEitherSideAtAnyByte) {
  const std::string bytes = randomBytes(1100);
  // The returned count must equal failAt at every position, and the destination carries the
  // failure whichever side broke.
  for (size_t failAt = 0; failAt < bytes.size(); ++failAt) {
    auto destination = failingStream(StreamMode::Write, failAt);
    ASSERT_EQ(streamCopy(*destination, *streamFromString(bytes), kStreamNoLimit), failAt);
    ASSERT_EQ(outcome(destination), Outcome(Failed, "broken"));

    destination = streamFromCircularBuffer(2000, 2000);
    ASSERT_EQ(streamCopy(*destination, *failingStream(StreamMode::Read, failAt, bytes), kStreamNoLimit), failAt);
    ASSERT_EQ(outcome(destination), Outcome(Failed, "broken"));
  }
}

}  // namespace
}  // namespace vrn::test
