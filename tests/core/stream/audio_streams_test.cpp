/*
 * Checks the two ways to read and write 16 kHz, 16-bit mono WAVE audio: a stream that opens the
 * file itself, and a converter around another byte stream. The helpers build files byte by byte,
 * so that a test can alter one header field or cut the file anywhere. Most cases run over both
 * kinds of stream and expect the same samples, code and error text. Later tests cover full disks,
 * size limits and failures of the inner stream.
 */
#include "core/stream/audio_streams.h"

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "core/stream/file_streams.h"
#include "core/stream/memory_streams.h"
#include "stream_fixture.h"

namespace vrn::test {
namespace {

using enum StreamCode;
using namespace std::string_literals;

// Gives the low bytes of value, lowest first: le(16000, 2) is 0x80, 0x3E. The size may be at most
// 4, as a shift by 32 bits or more is undefined.
std::string le(uint32_t value, size_t size) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(value >> 8 * i);
  return bytes;
}

// Adds no pad byte after an odd body, so a caller that wants one appends it.
std::string chunk(const std::string& name, const std::string& body) { return name + le(body.size(), 4) + body; }

// The body of a format chunk, 16 bytes. Byte rate and block size stay those of 16-bit mono
// whatever channels and bits say, so a changed argument alters no other field, except that rate
// also sets the byte rate.
std::string format(int tag = 1, int channels = 1, int rate = 16000, int bits = 16) {
  return le(tag, 2) + le(channels, 2) + le(rate, 4) + le(2 * rate, 4) + le(2, 2) + le(bits, 2);
}

std::string wave(const std::string& chunks) { return chunk("RIFF", "WAVE" + chunks); }
// The samples start at byte 44: 12 for the RIFF header, 8 + 16 for the format chunk and 8 for the
// data chunk's header.
std::string plainWave(const std::string& samples) { return wave(chunk("fmt ", format()) + chunk("data", samples)); }

// The iterator's own descriptor is counted too, which does no harm when two results are compared.
size_t openFiles() { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); }

class AudioStreams : public StreamFixture {
 protected:
  // Both kinds over the same file.
  std::vector<RcPtr<ByteStream>> streams(const char* mode, uint64_t* count = nullptr) const {
    return {streamFromAudioFileName(path_.c_str(), mode, AudioFormat::Pcm16kWithCount, count),
            streamConvertAudio(streamFromFileName(path_.c_str(), mode), AudioFormat::Pcm16kWithCount, count)};
  }

  const std::string path_ = dir_ / "audio.wav";
};

TEST_F(AudioStreams, ReadWhatSoxWritesSampleForSample) {
  const std::string samples = randomBytes(32000);
  writeFile(dir_ / "in.raw", samples);
  ASSERT_EQ(runCommand("sox -r 16000 -e signed -b 16 -c 1 " + dir_ / "in.raw" + " " + path_).exitCode, 0);
  uint64_t count = 0;
  for (const auto& stream : streams("r", &count)) {
    EXPECT_TRUE(readAll(*stream, 334) == samples);
    EXPECT_EQ(stream->code(), End);
    // 32000 bytes are 16000 samples. The exchange clears the count, so the second stream has to
    // set it again.
    EXPECT_EQ(std::exchange(count, 0), 16000u);
  }
}

TEST_F(AudioStreams, WriteWhatSoxReadsSampleForSample) {
  const std::string samples = randomBytes(250000);
  for (const auto& stream : streams("w")) {
    // Both streams were created before the loop, so this relies on the file being opened at the
    // first write and not at creation.
    std::filesystem::remove(path_);
    streamCopy(*stream, *streamFromString(samples), samples.size());
    ASSERT_EQ(streamClose(*stream), Ok);
    const CommandResult sox = runCommand("sox " + path_ + " -t raw -r 16000 -e signed -b 16 -c 1 -");
    EXPECT_TRUE(sox.out == samples);
    EXPECT_EQ(sox.err, "");
  }
}

TEST_F(AudioStreams, FindTheSamplesInEveryLayout) {
  const std::string samples = "0123456789";
  const std::string fmt = chunk("fmt ", format());
  const std::string data = chunk("data", samples);
  // Chunks around the data are skipped, with or without a pad byte after an odd length. A data
  // size of UINT32_MAX means that the samples run to the end of the file. Input that does not
  // start with a full RIFF header is taken as bare samples, down to the four bytes "RIFF" and the
  // empty file.
  const std::pair<std::string, std::string> cases[] = {
      {wave(fmt + data + chunk("LIST", "trailer.")), samples},
      {wave(chunk("fmt ", format() + le(0, 2)) + chunk("LIST", std::string(3000, 'x')) + data), samples},
      {wave(fmt + chunk("odd ", "pad") + '\0' + data), samples},
      {wave(fmt + chunk("odd ", "unpadded!") + data), samples},
      {wave(chunk("fmt ", format() + "x") + '\0' + data), samples},
      {wave(fmt + "data" + le(UINT32_MAX, 4) + samples), samples},
      {plainWave(""), ""},
      {samples, samples},
      {"RIFF", "RIFF"},
      {"", ""},
  };
  for (const auto& [file, expected] : cases) {
    writeFile(path_, file);
    for (const auto& stream : streams("r")) {
      EXPECT_EQ(readAll(*stream, 6), expected) << testing::PrintToString(file);
      EXPECT_EQ(stream->code(), End);
    }
  }
}

TEST_F(AudioStreams, RefuseDamagedAndForeignHeaders) {
  const auto with = [](const std::string& fmt) { return wave(chunk("fmt ", fmt) + chunk("data", "01234567")); };
  std::vector<std::pair<std::string, std::string>> cases = {
      {"NIST_1A\n   1024\n", "NIST format not supported."},
      {".snd\0\0\0\x18"s, "Sun .au format not supported."},
      {chunk("RIFF", "AVI " + chunk("fmt ", format())), "RIFF is not a WAVE."},
      {wave(chunk("LIST", format()) + chunk("fmt ", format())), "RIFF is not a WAVE."},
      {with(format().substr(0, 14)), "RIFF header too short."},
      {with(format(3)), "WAVE must be in 16-bit linear PCM format."},
      {with(format(1, 1, 16000, 8)), "WAVE must be in 16-bit linear PCM format."},
      {with(format(1, 2)), "Multi-channel WAVEs are not supported."},
      {with(format(1, 0)), "WAVE has no channels."},
      {with(format(1, 1, 8000)), "WAVE uses an incompatible sample rate."},
      {wave(chunk("fmt ", format()) + "LIST" + le(UINT32_MAX, 4) + chunk("data", "01")), "WAVE data chunk not found."},
  };
  // Cuts a valid file inside its header. The format chunk is complete at 12 + 8 + 16 = 36 bytes,
  // so from there up to 43 it is the data chunk's header that is missing.
  for (size_t size = 8; size < 44; ++size) {
    cases.emplace_back(with(format()).substr(0, size),
                       size < 36 ? "RIFF header too short." : "WAVE data chunk not found.");
  }
  for (const auto& [file, text] : cases) {
    writeFile(path_, file);
    for (const auto& stream : streams("r")) {
      // The second attempt must repeat the refusal and not deliver the bytes that follow the
      // rejected header.
      for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(readAll(*stream), "");
        EXPECT_EQ(outcome(stream), Outcome(FormatNotSupported, text));
      }
    }
  }

  const size_t before = openFiles();
  const auto refused = streamFromAudioFileName(path_.c_str(), "r");
  // path_ still holds the last damaged file. The stream object stays alive during the count, so
  // the failed open itself has to close the descriptor.
  EXPECT_EQ(streamOpen(*refused), FormatNotSupported);
  EXPECT_EQ(openFiles(), before);
}

TEST_F(AudioStreams, AFileIsCompleteAfterEveryWriteAndStartsOverAtEveryOpen) {
  const auto writer = streamFromAudioFileName(path_.c_str(), "w");
  const auto reader = streamFromAudioFileName(path_.c_str(), "r");
  // The second text is shorter, so bytes left over from the first round would show if opening did
  // not empty the file.
  for (const std::string samples : {"abcdefgh", "wxyz"}) {
    streamOpen(*writer);
    EXPECT_EQ(readFile(path_), plainWave(""));
    streamWriteAll(*writer, samples);
    // The writer is still open here: the sizes in the header must be brought up to date by each
    // write, not just by the close.
    EXPECT_EQ(readFile(path_), plainWave(samples));
    streamWriteAll(*writer, samples);
    EXPECT_EQ(readAll(*reader), samples + samples);
    EXPECT_EQ(streamClose(*writer), Ok);
    EXPECT_EQ(streamClose(*reader), Ok);
  }
}

TEST_F(AudioStreams, AFileDeliversWholeSamplesWithoutStallingSkipOrCopy) {
  writeFile(path_, randomBytes(100));
  const auto stream = streamFromAudioFileName(path_.c_str(), "r");
  char buffer[7];
  // Seven bytes hold three whole samples, so 6 is the most that can be delivered. Skip and copy
  // must then stop instead of waiting for the seventh byte.
  EXPECT_EQ(streamRead(*stream, buffer, 1, 7), 6u);
  EXPECT_EQ(streamSkip(*stream, 1, 7), 6u);
  EXPECT_EQ(streamCopy(*streamFromCircularBuffer(8, 8), *stream, 7), 6u);
}

TEST_F(AudioStreams, AFullDiskIsReported) {
  const auto file = streamFromAudioFileName("/dev/full", "w");
  EXPECT_FALSE(streamWriteAll(*file, "ab"));
  EXPECT_EQ(outcome(file), Outcome(Failed, "No space left on device (write \"/dev/full\")"));

  const auto converter = streamConvertAudio(streamFromFileName("/dev/full", "w"));
  // The inner file stream buffers these few bytes, so the full disk shows only at the close. The
  // stream above writes directly and fails at once.
  EXPECT_TRUE(streamWriteAll(*converter, "ab"));
  streamClose(*converter);
  EXPECT_EQ(outcome(converter), Outcome(Failed, "No space left on device (close \"/dev/full\")"));
  EXPECT_EQ(streamOpen(*converter), CannotReopen);
}

TEST_F(AudioStreams, AFileStaysValidWhenTheDiskFillsForAWhile) {
  const auto stream = streamFromAudioFileName(path_.c_str(), "w");
  streamWriteAll(*stream, "ab");

  rlimit usual{};
  getrlimit(RLIMIT_FSIZE, &usual);
  // The file has 44 + 2 = 46 bytes, so a limit of 49 lets just three of the next eight through.
  // Only the soft limit is lowered, which allows it to be raised again.
  const rlimit tight{49, usual.rlim_max};
  // By default this signal ends the process; when it is ignored, the write fails with an error
  // instead.
  const auto handler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &tight);
  const size_t written = streamWrite(*stream, "too long", 1, 8);
  setrlimit(RLIMIT_FSIZE, &usual);
  std::signal(SIGXFSZ, handler);

  EXPECT_EQ(written, 0u);
  EXPECT_EQ(stream->code(), Failed);
  // These bytes must replace the three that got through, or the file would hold "abtoocdef".
  EXPECT_TRUE(streamWriteAll(*stream, "cdef"));
  EXPECT_EQ(readFile(path_), plainWave("abcdef"));
}

TEST_F(AudioStreams, AFileEndsBeforeItsSizeFieldWouldWrap) {
  const auto stream = streamFromAudioFileName("/dev/null", "w");
  const std::string block(1 << 20, '\0');
  for (int i = 0; i < 5000 && streamOk(*stream); ++i) streamWriteAll(*stream, block);
  EXPECT_EQ(stream->code(), End);
  // The RIFF size is the data size plus 36, so the data may take at most UINT32_MAX - 36 bytes.
  // That is odd, and whole samples need an even number, hence one less.
  EXPECT_EQ(stream->bytesWritten, UINT32_MAX - 37);
}

TEST_F(AudioStreams, ConversionReportsAnInnerFailureAtAnyByte) {
  const std::string samples = randomBytes(20);
  const std::string file = plainWave(samples);
  // Covers the header and the samples, 44 + 20 = 64 positions. A read failure in the first few
  // bytes must not pass for a short file of bare samples.
  for (size_t failAt = 0; failAt < file.size(); ++failAt) {
    SCOPED_TRACE(failAt);
    const auto reader = streamConvertAudio(failingStream(StreamMode::Read, failAt, file));
    readAll(*reader);
    EXPECT_EQ(outcome(reader), Outcome(Failed, "broken"));

    const auto writer = streamConvertAudio(failingStream(StreamMode::Write, failAt));
    streamWriteAll(*writer, samples);
    streamClose(*writer);
    EXPECT_EQ(outcome(writer), Outcome(Failed, "broken"));

    std::string tooSmall(file.size(), '\0');
    // The memory has at most 63 of the 64 bytes needed, so the close has to report End at every
    // size.
    const auto cramped = streamConvertAudio(streamFromMemory(tooSmall.data(), failAt, StreamMode::Write));
    streamWriteAll(*cramped, samples);
    EXPECT_EQ(streamClose(*cramped), End);
  }
}

}  // namespace
}  // namespace vrn::test
