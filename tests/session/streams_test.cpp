/*
 * Uses the public stream functions as a C application would: it makes kinds of its own from a
 * table of entries, looks at the tables behind the library's kinds, and sends variadic arguments
 * through audio streams. The table says what a kind can do and the data pointer says what one
 * stream works on; the tests reach both through the library's functions and by calling entries
 * directly. Data given to vrnStreamNew is a local of the test, so the stream is released before it
 * goes out of scope.
 */
#include <gtest/gtest.h>

#include "support/paths.h"
#include "vrn.h"

namespace vrn::test {
namespace {

TEST(PublicStreams, CarryAnApplicationsOwnKindAndItsFailure) {
  static constexpr VrnStreamOps kOps{.name = "two lines", .read = [](VrnStream stream, void* buffer, size_t size) {
                                       auto& rest = *static_cast<std::string_view*>(vrnStreamGetData(stream));
                                       const size_t moved = rest.copy(static_cast<char*>(buffer), size);
                                       rest.remove_prefix(moved);
                                       // A short read reports its own reason. The last read of
                                       // this test asks for 5 bytes when "o\n" is left, so it
                                       // moves 2 and says "3 short".
                                       if (moved < size) {
                                         vrnStreamSetCode(stream, VRN_RC_UNDERRUN);
                                         vrnStreamSetDetail(stream, "%zu short", size - moved);
                                       }
                                       return moved;
                                     }};
  std::string_view text = "one\ntwo\n";
  // The empty first stream yields nothing, so the first line already comes from the application's
  // kind behind it.
  VrnStream stream = vrnStreamConcat(vrnStreamFromString(""), vrnStreamNew(&kOps, &text, 1, 0));
  char line[16];
  EXPECT_EQ(vrnStreamGetDelim(stream, line, sizeof line, '\n'), 4u);
  EXPECT_STREQ(line, "one\n");
  EXPECT_EQ(vrnStreamSkip(stream, 1, 2), 2u);
  EXPECT_EQ(vrnStreamRead(stream, line, 1, 5), 2u);
  EXPECT_EQ(vrnStreamGetCode(stream), VRN_RC_UNDERRUN);
  EXPECT_STREQ(vrnStreamErrorDetail(stream), "3 short");
  vrnRelease(stream);
}

// What C sees of a kind: its name, and which of open, close, release, read and write it has.
std::string describe(VrnStream stream) {
  const VrnStreamOps* ops = vrnStreamGetOps(stream);
  std::string entries;
  for (const bool has : {ops->open != nullptr, ops->close != nullptr, ops->release != nullptr, ops->read != nullptr,
                         ops->write != nullptr}) {
    entries += has ? '1' : '0';
  }
  return std::string(ops->name) + " " + entries;
}

TEST(PublicStreams, ShowTheLibrarysOwnKindsAsTablesOfTheirOwn) {
  char block[8] = {};
  // The test opens just the text and the ring, so neither the file nor the device has to exist.
  // The digits follow describe(): "raise 10111" lacks a close entry, and "10100" has open and
  // release alone.
  const struct {
    VrnStream stream;
    const char* seen;
  } kinds[] = {
      {vrnStreamFromString("abcdef"), "memory 11111"},
      {vrnStreamFromMemory(block, sizeof block, VRN_STREAM_WRITE), "memory 11111"},
      {vrnStreamFromCircularBuffer(4, 8), "buffer 11111"},
      {vrnStreamFromFileName("/missing", "r"), "file name 11111"},
      {vrnStreamFromOpenStream(vrnStreamFromString("x"), 1), "open stream 11111"},
      {vrnStreamConcat(vrnStreamFromString("x"), vrnStreamFromString("y")), "stream concatenation 11111"},
      {vrnStreamRaise(nullptr, nullptr, nullptr), "raise 10111"},
      {vrnStreamConvertAudio(vrnStreamFromString("x"), VRN_AUDIO_DEFAULT), "convert audio 11111"},
      {vrnStreamFromAudioDevice(VRN_DEVICE_NAME, "x"), "NULL device 10100"},
  };
  for (const auto& kind : kinds) {
    vrnRetain(kind.stream);
    EXPECT_EQ(describe(kind.stream), kind.seen);
    EXPECT_NE(vrnStreamGetData(kind.stream), nullptr);
  }
  VrnStream text = kinds[0].stream;
  VrnStream ring = kinds[2].stream;
  // Streams of one kind share a table but not their data.
  EXPECT_EQ(vrnStreamGetOps(text), vrnStreamGetOps(kinds[1].stream));
  EXPECT_NE(vrnStreamGetOps(text), vrnStreamGetOps(ring));
  EXPECT_EQ(vrnStreamGetData(text), vrnStreamGetData(text));
  EXPECT_NE(vrnStreamGetData(text), vrnStreamGetData(kinds[1].stream));

  // The entries do the kind's own work on an open stream, as an application's would.
  char bytes[8] = {};
  EXPECT_EQ(vrnStreamOpen(text), VRN_RC_OK);
  // Four bytes are read through the entry and the other two through the library, so both must move
  // the same position. The zeros of `bytes` end the string.
  EXPECT_EQ(vrnStreamGetOps(text)->read(text, bytes, 4), 4u);
  EXPECT_EQ(vrnStreamRead(text, bytes + 4, 1, 4), 2u);
  EXPECT_STREQ(bytes, "abcdef");
  EXPECT_EQ(vrnStreamOpen(ring), VRN_RC_OK);
  EXPECT_EQ(vrnStreamGetOps(ring)->write(ring, "xyz", 3), 3u);
  EXPECT_EQ(vrnStreamRead(ring, bytes, 1, 8), 3u);
  // `bytes` still holds "def" behind the new text, so the comparison stops after 3.
  EXPECT_EQ(std::string_view(bytes, 3), "xyz");
  for (const auto& kind : kinds) vrnRelease(kind.stream);
}

TEST(PublicStreams, GiveAnApplicationsKindItsOwnTableAndData) {
  static constexpr VrnStreamOps kOps{.name = "own"};
  int data = 0;
  VrnStream stream = vrnStreamNew(&kOps, &data, 1, 1);
  vrnRetain(stream);
  EXPECT_EQ(vrnStreamGetOps(stream), &kOps);
  EXPECT_EQ(vrnStreamGetData(stream), &data);
  char byte = 0;
  // A missing read entry is an error, while missing open and close entries count as success.
  EXPECT_EQ(vrnStreamRead(stream, &byte, 1, 1), 0u);
  EXPECT_EQ(vrnStreamGetCode(stream), VRN_RC_NOT_IMPLEMENTED);
  EXPECT_EQ(vrnStreamOpen(stream), VRN_RC_OK);
  EXPECT_EQ(vrnStreamClose(stream), VRN_RC_OK);
  vrnRelease(stream);
}

TEST(PublicStreams, PassOnTheArgumentsThatFollowAnAudioFormat) {
  const TempDir dir;
  const std::string path = dir / "three.wav";
  VrnStream written = vrnStreamConvertAudio(vrnStreamFromFileName(path.c_str(), "w"), VRN_AUDIO_DEFAULT);
  // "000042" is 6 bytes, read back below as three samples of 2 bytes. The close finishes the file
  // before it is opened again.
  EXPECT_EQ(vrnStreamPrint(written, "%06i", 42), 6u);
  EXPECT_EQ(vrnStreamClose(written), VRN_RC_OK);
  vrnRelease(written);

  // Each stream gets a count of its own, so one that lost its argument on the way would leave a 0
  // here.
  uint64_t counts[2] = {};
  for (VrnStream stream :
       {vrnStreamFromAudioFileName(path.c_str(), "r", VRN_AUDIO_PCM_16K_WITH_COUNT, &counts[0]),
        vrnStreamConvertAudio(vrnStreamFromFileName(path.c_str(), "r"), VRN_AUDIO_PCM_16K_WITH_COUNT, &counts[1])}) {
    // Asking for 4 samples when there are 3 runs into the end, which the next line relies on.
    EXPECT_EQ(vrnStreamSkip(stream, 2, 4), 3u);
    EXPECT_TRUE(vrnStreamAtEnd(stream));
    vrnRelease(stream);
  }
  EXPECT_EQ(counts[0], 3u);
  EXPECT_EQ(counts[1], 3u);
}

}  // namespace
}  // namespace vrn::test
