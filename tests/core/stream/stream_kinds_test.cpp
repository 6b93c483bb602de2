/*
 * Checks the library's stream kinds, one behaviour per test: memory, queues, files, views,
 * concatenations, markers and audio conversion. Most streams are made in place and used through
 * the common functions, so opening happens on first use and closing when the last handle goes. A
 * view made by streamFromOpenStream is the exception, as the stream beneath it has to be open
 * already; the helper opened sees to that. Anything a stream borrows, such as a FILE or a log, is
 * declared before it.
 */
#include <cstring>
#include <functional>
#include <memory>

#include "core/stream/audio_streams.h"
#include "core/stream/composite_streams.h"
#include "core/stream/file_streams.h"
#include "core/stream/memory_streams.h"
#include "stream_fixture.h"

namespace vrn::test {
namespace {

using enum StreamCode;
using StreamKinds = StreamFixture;
using testing::EndsWith;
using testing::StartsWith;

RcPtr<ByteStream> opened(RcPtr<ByteStream> stream) {
  EXPECT_EQ(streamOpen(*stream), Ok);
  return stream;
}

// Each maker runs anew for each chunk size, since only the stream made from a file name can be
// opened again. The view must stop before "not this". The nested concatenation has an empty part,
// and its last part asks for 9999 bytes but gets the remaining 2981: 14 + 0 + 6 + 2981 = 3001. The
// shared FILE is rewound for each stream.
TEST_F(StreamKinds, AllDeliverTheSameBytesHoweverTheyAreRead) {
  const std::string bytes = randomBytes(3001);
  const std::string longer = bytes + "not this";
  const std::string path = dir_ / "bytes";
  writeFile(path, bytes);
  const auto part = [&](size_t from, size_t size) {
    return streamFromString(std::string_view(bytes).substr(from, size));
  };
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);

  const std::function<RcPtr<ByteStream>()> makers[] = {
      [&] { return part(0, 3001); },
      [&] { return streamFromRcMemory(rcText(bytes).get(), bytes.size(), StreamMode::Read); },
      [&] { return streamFromOpenStream(opened(streamFromString(longer)), bytes.size()); },
      [&] { return streamConcat(streamConcat(part(0, 14), part(14, 0)), streamConcat(part(14, 6), part(20, 9999))); },
      [&] { return streamFromFileName(path.c_str(), "rb+"); },
      [&] { return std::rewind(file.get()), streamFromFILE(file.get(), StreamMode::Read); },
      [&] { return streamConvertAudio(part(0, 3001)); },
      [&] {
        const auto queue = streamFromCircularBuffer(1, bytes.size());
        streamWriteAll(*queue, bytes);
        return queue;
      },
  };
  for (const auto& make : makers) {
    for (const size_t chunk : {1, 2, 7, 3001, 5000}) {
      SCOPED_TRACE(testing::Message() << "kind " << &make - makers << ", chunk " << chunk);
      const auto stream = make();
      EXPECT_TRUE(readAll(*stream, chunk) == bytes);
      EXPECT_EQ(stream->code(), End);
      EXPECT_EQ(streamClose(*stream), Ok);
      EXPECT_EQ(streamOpen(*stream), &make == &makers[4] ? Ok : CannotReopen);
    }
  }
}

// Bad arguments still give a usable handle, never null, whose outcome names the reason. Reading
// and writing it must move nothing and must not turn the code into Ok.
TEST_F(StreamKinds, BadArgumentsGiveAStreamThatSaysSoAndDoesNoHarm) {
  char byte = 0;
  const std::string path = dir_ / "file";
  const Outcome invalid(InvalidArgument, "Invalid argument.");
  const std::pair<RcPtr<ByteStream>, Outcome> cases[] = {
      {streamFromCircularBuffer(0, 0), {InvalidArgument, "initialSizeInBytes argument must be > 0"}},
      {streamFromCircularBuffer(10, 0), {InvalidArgument, "maxSizeInBytes argument must be > 0"}},
      {streamFromCircularBuffer(10, 5), {InvalidArgument, "initialSizeInBytes must be <= maxSizeInBytes"}},
      {streamFromBuffer(nullptr, 8), {InvalidArgument, "Buffer initial must not be NULL"}},
      {streamFromBuffer(bufferNew(4, 2, 1), 8), {InvalidArgument, "Buffer element size must be 1"}},
      {streamFromBuffer(bufferNew(9, 1, 1), 8), {InvalidArgument, "initial Buffer size (9) > maxSizeInBytes (8)"}},
      {streamFromBuffer(bufferNew(4, 1, 1, BUFFER_OVERWRITE), 8),
       {InvalidArgument, "Buffer must have BUFFER_DEFER write mode"}},
      {streamFromMemory(nullptr, 4, StreamMode::Read), invalid},
      {streamFromOpenStream(nullptr, 4), invalid},
      {streamConcat(streamFromString("a"), nullptr), invalid},
      {streamConcat(streamFromString("a"), streamFromMemory(&byte, 1, StreamMode::Write)),
       {WrongMode, "Incorrect stream mode (read or write)."}},
      {streamFromFILE(nullptr, StreamMode::Read), invalid},
      {streamFromFILE(stdin, StreamMode{2}), invalid},
      {streamFromFileName(nullptr, "r"), invalid},
      {streamFromFileName(path.c_str(), nullptr), invalid},
      {streamFromFileName(path.c_str(), ""), {InvalidMode, "Invalid mode."}},
      {streamFromFileName(path.c_str(), "w+"), {InvalidMode, "Invalid mode."}},
      {streamFromAudioFileName(path.c_str(), "a"), {InvalidMode, "Invalid mode."}},
      {streamFromAudioFileName(path.c_str(), "w", AudioFormat{1}), invalid},
      {streamConvertAudio(nullptr), invalid},
      {streamConvertAudio(streamFromString("a"), AudioFormat{4}), invalid},
  };
  for (const auto& [stream, expected] : cases) {
    EXPECT_EQ(outcome(stream), expected);
    EXPECT_EQ(streamRead(*stream, &byte, 1, 1) + streamWrite(*stream, &byte, 1, 1), 0u) << expected.second;
    EXPECT_NE(stream->code(), Ok);
  }
}

TEST_F(StreamKinds, AQueueGrowsInOrderUpToItsMaximum) {
  // Consuming two of four bytes makes "c" wrap round to the front, so the queue starts with "abc"
  // split across the ring's end and has to keep the order as it grows. The 3 bytes found count as
  // written. With ten digits that makes 13, which leaves 50 - 13 = 37 for the rest.
  const auto ring = bufferNew(4, 1, 1);
  bufferWrite(*ring, "..ab", 4);
  bufferConsume(*ring, 2);
  bufferWrite(*ring, "c", 1);
  const auto queue = streamFromBuffer(ring, 50);
  EXPECT_EQ(queue->bytesWritten, 3u);

  const std::string more = randomBytes(100);
  EXPECT_TRUE(streamWriteAll(*queue, "0123456789"));
  EXPECT_EQ(streamWrite(*queue, more.data(), 1, more.size()), 37u);
  EXPECT_EQ(queue->code(), End);
  EXPECT_EQ(readAll(*queue), "abc0123456789" + more.substr(0, 37));
}

// The view may pass 5 bytes: "abc" fills the first block and "de" starts the second. Closing the
// view leaves the concatenation open, and it goes on in the 8 - 2 = 6 bytes left. Each array has
// one byte more than its stream may fill, which keeps the text terminated.
TEST_F(StreamKinds, WritesFillOneBlockAfterTheOtherThroughAView) {
  char first[4] = "", second[9] = "";
  const auto both =
      streamConcat(streamFromMemory(first, 3, StreamMode::Write), streamFromMemory(second, 8, StreamMode::Write));
  const auto view = streamFromOpenStream(both, 5);
  EXPECT_EQ(streamOpen(*view), NotOpen);
  streamOpen(*both);
  EXPECT_EQ(streamPrint(*view, "abcdefg"), 5u);
  EXPECT_EQ(view->code(), End);
  EXPECT_EQ(streamClose(*view), Ok);
  EXPECT_EQ(streamPrint(*both, "0123456789"), 6u);
  EXPECT_EQ(both->code(), End);
  EXPECT_STREQ(first, "abc");
  EXPECT_STREQ(second, "de012345");
}

// The skip leaves "bc" unread in the opened stream. Given directly, that stream is passed over and
// keeps its rest; behind a view it is read on from where it stands.
TEST_F(StreamKinds, AConcatenationSkipsAFirstStreamThatWasOpenedUnlessItIsAView) {
  const auto used = opened(streamFromString("abc"));
  streamSkip(*used, 1, 1);
  EXPECT_EQ(readAll(*streamConcat(used, streamFromString("de"))), "de");
  EXPECT_EQ(readAll(*streamConcat(streamFromOpenStream(used, kStreamNoLimit), streamFromString("de"))), "bcde");
}

TEST_F(StreamKinds, AConcatenationPassesFailuresOnAndNeverReplays) {
  writeFile(dir_ / "first", "abc");
  const auto stream =
      streamConcat(streamFromFileName((dir_ / "first").c_str(), "r"), streamFromFileName("/missing/second", "r"));
  // The second round must give the same failure and no text. The first file could be opened again,
  // so a restart would show up as another "abc".
  for (const char* expected : {"abc", ""}) {
    EXPECT_EQ(readAll(*stream), expected);
    EXPECT_EQ(outcome(stream), Outcome(NotFound, "No such file or directory (open \"/missing/second\")"));
  }
  EXPECT_EQ(streamClose(*stream), Ok);

  const auto broken = streamConcat(failingStream(StreamMode::Read, 2, "abc"), streamFromString("de"));
  const auto view = streamFromOpenStream(opened(broken), kStreamNoLimit);
  // The failure after two bytes ends the reading; "de" must not follow as if the first part were
  // complete.
  EXPECT_EQ(readAll(*view), "ab");
  EXPECT_EQ(outcome(view), Outcome(Failed, "broken"));
}

// Skipping exactly the two bytes before the marker does not raise it; the next attempt to read
// does, and a further one does not repeat it. The captured pointer shows that the callback is
// destroyed with the stream. The code that a callback returns becomes the result of the operation
// that raised it.
TEST_F(StreamKinds, AMarkerIsRaisedOnceWhenTheReaderGetsThere) {
  std::string log;
  const auto owned = std::make_shared<int>();
  auto stream = streamConcat(streamFromString("ab"), streamRaise([&log, owned](ByteStream&) {
                               log += 'o';
                               return Ok;
                             }));
  streamSkip(*stream, 1, 2);
  EXPECT_EQ(log, "");
  EXPECT_EQ(readAll(*stream) + readAll(*stream), "");
  EXPECT_EQ(log, "o");
  stream.reset();
  EXPECT_EQ(owned.use_count(), 1);
  EXPECT_EQ(streamOpen(*streamRaise([](ByteStream&) { return Interrupted; })), Interrupted);
}

TEST_F(StreamKinds, FilesAreTruncatedOrAppendedTo) {
  const std::string path = dir_ / "t\xC3\xA9xt";
  // Each stream dies at the end of its statement, which closes the file before the next mode opens
  // it. "wt" replaces "<w>", and "a" adds to "<wt>".
  for (const char* mode : {"w", "wt", "a"}) streamPrint(*streamFromFileName(path.c_str(), mode), "<%s>", mode);
  EXPECT_EQ(readFile(path), "<wt><a>");

  // A source that cannot be opened must leave the destination file as it was, whereas an empty
  // source that opens does truncate it.
  streamCopy(*streamFromFileName(path.c_str(), "w"), *streamFromFileName("/missing", "r"), kStreamNoLimit);
  EXPECT_EQ(readFile(path), "<wt><a>");
  streamCopy(*streamFromFileName(path.c_str(), "w"), *streamFromString(""), kStreamNoLimit);
  EXPECT_EQ(readFile(path), "");
}

// The fixed text around the path takes 35 of the 79 characters. That leaves 44 for "..." and the
// last 41 characters of the path, which are 37 x's and "/end".
TEST_F(StreamKinds, FileErrorsKeepTheEndOfALongPath) {
  const auto missing = streamFromFileName(("/" + std::string(120, 'x') + "/end").c_str(), "r");
  EXPECT_EQ(streamOpen(*missing), NotFound);
  EXPECT_THAT(streamErrorDetail(*missing), StartsWith("No such file or directory (open \"...xx"));
  EXPECT_THAT(streamErrorDetail(*missing), EndsWith("x/end\")"));
  EXPECT_EQ(std::strlen(streamErrorDetail(*missing)), 79u);

  // On Linux a directory can be opened for reading with fopen, and the error comes with the first
  // read, so the detail names read.
  const auto directory = streamFromFileName("/", "r");
  readAll(*directory, 1);
  EXPECT_EQ(outcome(directory), Outcome(Failed, "Is a directory (read \"/\")"));
}

// Linux fails writes to /dev/full for lack of space. A short text fits into the C library's
// buffer, so the error appears only at the close, which still leaves the stream closed. A megabyte
// does not fit and fails in the write. A borrowed FILE has no path to put into the detail.
TEST_F(StreamKinds, AFullDiskFailsTheWriteOrTheClose) {
  const auto stream = streamFromFileName("/dev/full", "w");
  EXPECT_TRUE(streamWriteAll(*stream, "buffered"));
  streamClose(*stream);
  EXPECT_EQ(outcome(stream), Outcome(Failed, "No space left on device (close \"/dev/full\")"));
  EXPECT_EQ(streamClose(*stream), NotOpen);

  const std::string large(1 << 20, 'x');
  EXPECT_FALSE(streamWriteAll(*stream, large));
  EXPECT_EQ(outcome(stream), Outcome(Failed, "No space left on device (write \"/dev/full\")"));

  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen("/dev/full", "wb"), std::fclose);
  const auto borrowed = streamFromFILE(file.get(), StreamMode::Write);
  EXPECT_FALSE(streamWriteAll(*borrowed, large));
  EXPECT_EQ(outcome(borrowed), Outcome(Failed, "No space left on device"));

  // What the C library holds back is written when the stream is done with the file, which stays open.
  const std::unique_ptr<FILE, int (*)(FILE*)> unflushed(std::fopen("/dev/full", "wb"), std::fclose);
  const auto converter = streamConvertAudio(streamFromFILE(unflushed.get(), StreamMode::Write));
  EXPECT_TRUE(streamWriteAll(*converter, "ab"));
  EXPECT_EQ(streamClose(*converter), Failed);
  EXPECT_EQ(outcome(converter), Outcome(Failed, "No space left on device"));
  // Fails if closing the converter has also closed the borrowed FILE.
  EXPECT_EQ(std::fputc('x', unflushed.get()), 'x');
}

}  // namespace
}  // namespace vrn::test
