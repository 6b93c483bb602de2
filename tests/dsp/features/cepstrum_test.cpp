/*
 * Compares the fixed-point cepstrum with a cosine transform in double precision, and checks its
 * limits for values and shapes.
 */
#include "dsp/features/cepstrum.h"

#include <numbers>

#include "dsp/features/fbank.h"
#include "support/front_end_checks.h"

namespace vrn {
namespace {

TEST(Cepstrum, AgreesWithDoublePrecisionOnSpeech) {
  const auto c = modFeatureCepstrumDefault();
  EXPECT_EQ(std::vector(c->lifter, c->lifter + 3), (std::vector<int16_t>{6, 6, 10}));
  const auto bands = fbankCreateC(fbankDefaultConfig());
  const FeatureBatch batch = collectFrames(*fbankCreateOb(*bands), test::shortSpeech(), false);
  test::Deviation deviation;
  int16_t cepstra[40];
  for (size_t t = 0; t < batch.frameCount(); ++t) {
    ASSERT_EQ(modFeatureCepstrumApply(*c, batch.frame(t), cepstra), 40U);
    for (int j = 0; j < 40; ++j) {
      double sum = 0;
      for (int k = 0; k < 40; ++k) sum += batch.frame(t)[k] * std::cos((k + 0.5) * j * std::numbers::pi / 40);
      // The reference rounds the lifter to 1/256 just as the table does: j = 2 gives 256 * 2^0.6 /
      // 40 = 9.7 and so 10.
      deviation.add(cepstra[j], sum * std::round(256 * std::pow(std::max(j, 1), 0.6) / 40) / 256);
    }
  }
  EXPECT_LT(deviation.rms(), 3);  // The matrix has only eight fractional bits.
}

TEST(Cepstrum, SaturatesSymmetrically) {
  const auto c = modFeatureCepstrumCreate(2, 2, 1);
  c->lifter[0] = c->lifter[1] = INT16_MAX;
  int16_t out[2];
  // The second input has a positive cosine in row 0 and a negative one in row 1, so one call
  // reaches both limits. The lower one is -32767, not -32768.
  modFeatureCepstrumApply(*c, std::array<int16_t, 2>{0, INT16_MAX}, out);
  EXPECT_EQ(std::pair(int{out[0]}, int{out[1]}), std::pair(32767, -32767));
}

TEST(Cepstrum, ImpossibleShapesAreRefused) {
  for (const auto& [inputs, outputs] : {std::pair(0, 1), {1, 0}, {65536, 1}, {256, 256}}) {
    EXPECT_FALSE(modFeatureCepstrumCreate(inputs, outputs, 1));
  }
  // 257 * 255 = 65535 is the largest size that fits 16 bits; 256 * 256 is one more.
  const auto c = modFeatureCepstrumCreate(257, 255, 1);
  EXPECT_TRUE(isUsableCepstrum(*c));
  EXPECT_EQ(modFeatureCepstrumGetDim(*c, CepstrumDim::Output), 255U);
  --c->matrixSize;
  EXPECT_FALSE(isUsableCepstrum(*c));
}

}  // namespace
}  // namespace vrn
