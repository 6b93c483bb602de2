#include <gtest/gtest.h>

#include <cmath>

#include "dsp/features/batch.h"
#include "dsp/features/fbank.h"
#include "dsp/features/feature_context.h"
#include "support/console_capture.h"
#include "support/paths.h"
#include "task/data/feature_object.h"

namespace vrn::test {
namespace {

TEST(FeatureFrames, GiveAWindowForEveryFrameWithZerosBeyondTheEnds) {
  ConsoleCapture console;
  const RecordPtr<FbankConstants> constants = fbankCreateC(fbankDefaultConfig());
  ASSERT_TRUE(constants);
  const RecordPtr<fcontextObC> context = fcontextDefCreate(constants->filterCount, 1, 1);
  ASSERT_TRUE(context);
  const RecordPtr<FeatureObC5> object = createFeatureObC(nullptr, {.context = context.get(), .fbank = constants.get()});

  std::vector<int16_t> samples(8000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(4000 * std::sin(0.05 * i));
  FeatureFrames frames;
  ASSERT_EQ(adaptSpeech_getFeatsC(nullptr, *object, samples, frames), kAdaptOk);

  const Owned<Fbank> fbank = fbankCreateOb(*constants);
  const FeatureBatch plain = collectFrames(*fbank, samples, true);
  const size_t d = plain.dimension;
  ASSERT_EQ(frames.frameCount, plain.frameCount());
  ASSERT_EQ(frames.dimension, 3 * d);
  const auto window = [&](size_t frame) { return std::span(frames.values).subspan(frame * 3 * d, 3 * d); };
  const auto expectFrame = [&](std::span<const int16_t> part, std::optional<size_t> frame) {
    for (size_t i = 0; i < d; ++i) EXPECT_EQ(part[i], frame ? plain.frame(*frame)[i] : 0);
  };
  expectFrame(window(0).first(d), std::nullopt);
  expectFrame(window(0).subspan(d, d), 0);
  expectFrame(window(0).subspan(2 * d), 1);
  const size_t last = frames.frameCount - 1;
  expectFrame(window(last).first(d), last - 1);
  expectFrame(window(last).subspan(2 * d), std::nullopt);
}

TEST(FeatureFrames, FrontEndsThatNothingComputesAreNotSupported) {
  ConsoleCapture console;
  FloatPmvdrConstants pmvdr{};
  const RecordPtr<FeatureObC5> object = createFeatureObC(nullptr, {.pmvdrFloat = &pmvdr});
  FeatureFrames frames;
  const int16_t samples[160] = {};
  EXPECT_EQ(adaptSpeech_getFeatsC(nullptr, *object, samples, frames), kAdaptUnsupported);
  const RecordPtr<FeatureObC5> empty = newRecord<FeatureObC5>();
  EXPECT_EQ(adaptSpeech_getFeatsC(nullptr, *empty, samples, frames), kAdaptMissing);
}

}  // namespace
}  // namespace vrn::test
