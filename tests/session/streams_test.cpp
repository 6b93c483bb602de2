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
                                       if (moved < size) {
                                         vrnStreamSetCode(stream, VRN_RC_UNDERRUN);
                                         vrnStreamSetDetail(stream, "%zu short", size - moved);
                                       }
                                       return moved;
                                     }};
  std::string_view text = "one\ntwo\n";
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

TEST(PublicStreams, PassOnTheArgumentsThatFollowAnAudioFormat) {
  const TempDir dir;
  const std::string path = dir / "three.wav";
  VrnStream written = vrnStreamConvertAudio(vrnStreamFromFileName(path.c_str(), "w"), VRN_AUDIO_DEFAULT);
  EXPECT_EQ(vrnStreamPrint(written, "%06i", 42), 6u);
  EXPECT_EQ(vrnStreamClose(written), VRN_RC_OK);
  vrnRelease(written);

  uint64_t counts[2] = {};
  for (VrnStream stream :
       {vrnStreamFromAudioFileName(path.c_str(), "r", VRN_AUDIO_PCM_16K_WITH_COUNT, &counts[0]),
        vrnStreamConvertAudio(vrnStreamFromFileName(path.c_str(), "r"), VRN_AUDIO_PCM_16K_WITH_COUNT, &counts[1])}) {
    EXPECT_EQ(vrnStreamSkip(stream, 2, 4), 3u);
    EXPECT_TRUE(vrnStreamAtEnd(stream));
    vrnRelease(stream);
  }
  EXPECT_EQ(counts[0], 3u);
  EXPECT_EQ(counts[1], 3u);
}

}  // namespace
}  // namespace vrn::test
