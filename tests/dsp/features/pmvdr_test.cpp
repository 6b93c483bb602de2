/*
 * Checks the PMVDR front end bit for bit against plainPmvdr() and, within tolerances, against
 * double-precision models built here: warpedAutocorrelation() and then exactCepstra(), which uses
 * levinson(), rebuild the cepstra from a power spectrum. Other tests take the predictor, the MVDR
 * sequence, the gain and the running means by themselves, then splits, batches, and constants that
 * are incomplete or damaged. rawConstants() can switch off means and scaling, so that outputs
 * compare directly with the models.
 */
#include "dsp/features/pmvdr.h"

#include <numbers>
#include <numeric>

#include "dsp/features/feature_context.h"
#include "dsp/features/plain_pmvdr.h"
#include "dsp/reference.h"
#include "support/console_capture.h"
#include "support/front_end_checks.h"

namespace vrn {
namespace {

using Values = std::vector<double>;
constexpr double kPi = std::numbers::pi;

// Values come out as they are computed.
RecordPtr<PmvdrConstants> rawConstants(uint16_t options = kPmvdrNoMean) {
  // 4096 is a scale of one, because scaled values are shifted right by 12, and kPmvdrNoMean holds
  // the running means at 0. The 26 entries cover values 0 to 23 and two for pitch.
  pmvdrConfig config = pmvdrDefaultConfig();
  config.means.clear();
  config.scales.assign(26, 4096);
  config.options = options;
  return pmvdrCreateC(config);
}

// Inverse transform of a real, even spectrum given by its lower half: 257 values are mirrored to
// 512, so that place 511 takes value 1. The symmetry makes the result real, and the imaginary part
// can be dropped.
Values evenTransform(const Values& half) {
  const size_t size = 2 * half.size() - 2;
  std::vector<std::complex<double>> whole(size);
  for (size_t i = 0; i < size; ++i) whole[i] = half[std::min(i, size - i)];
  Values result;
  for (const auto value : test::exactSpectrum(whole)) result.push_back(value.real() / static_cast<double>(size));
  return result;
}

Values warpedAutocorrelation(const Values& power) {
  Values warped(257);
  for (int bin = 0; bin <= 256; ++bin) {
    const auto z = std::polar(1.0, 2 * kPi * bin / 513);
    // An all-pass with coefficient 0.31 bends the frequency axis. At bin 0 the formula gives 2 *
    // (1 - 4 / 512) = 1.98, which the maximum raises to 2, so bins 0 and 1 are not used.
    const double position = std::max(2.0, (std::arg((z + 0.31) / (1.0 + 0.31 * z)) * 256 / kPi + 2) * (1 - 4 / 512.0));
    const auto below = static_cast<size_t>(position);
    // The neighbour above bin 255 counts as 0, as the plain form clears the last bin too.
    warped[bin] = std::lerp(power[below], below < 255 ? power[below + 1] : 0, position - std::floor(position));
  }
  return evenTransform(warped);
}

// Levinson's recursion in double precision, to the coefficients of the inverse filter, of which the first is 1. Hands
// each order's coefficients and prediction error to `onOrder`.
template <typename OnOrder>
Values levinson(const Values& r, OnOrder onOrder) {
  Values a{1};
  double error = r[0];
  for (size_t m = 1; m < r.size(); ++m) {
    double k = 0;
    for (size_t i = 0; i < m; ++i) k += a[i] * r[m - i] / error;
    // The new coefficient starts at 0 and becomes -k. The copy is needed because a[i] and a[m - i]
    // feed each other.
    a.push_back(0);
    const Values old = a;
    for (size_t i = 1; i <= m; ++i) a[i] -= k * old[m - i];
    // The error must not reach 0, since the next order divides by it.
    error *= 1 - k * k;
    onOrder(a, error);
  }
  return a;
}

Values levinson(const Values& r) {
  return levinson(r, [](const Values&, double) {});
}

// The reciprocal MVDR spectrum as the sum of the reciprocal LP spectra of every order.
Values exactCepstra(Values r) {
  // The same correction of lag 0 as in the plain form; without it the two would solve different
  // equations.
  r[0] *= 8233 / 8192.0;
  // Order 0 contributes 1 / r[0] at each of the 65 bins, and orders 1 to 40 add theirs in the
  // callback.
  Values reciprocal(65, 1 / r[0]);
  levinson({r.begin(), r.begin() + 41}, [&](const Values& a, double error) {
    for (int bin = 0; bin <= 64; ++bin) {
      const auto z = std::polar(1.0, kPi * bin / 64);
      // Horner's scheme gives the response times a power of z, which has magnitude one and drops
      // out of the norm.
      std::complex<double> response;
      for (const double coefficient : a) response = response * z + coefficient;
      reciprocal[bin] += std::norm(response) / error;
    }
  });
  // The front end squares the transformed sequence, hence the square. Its gain is left out,
  // because a constant factor changes coefficient 0 alone, and that one isn't compared.
  for (double& value : reciprocal) value = 2048 * std::log(value * value);
  return evenTransform(reciprocal);
}

TEST(Pmvdr, AgreesWithDoublePrecisionOnSpeech) {
  const test::Samples speech = test::shortSpeech();
  const auto constants = rawConstants();
  const FeatureBatch batch = collectFrames(*pmvdrCreateOb(*constants), speech, false);
  test::Deviation cepstra, size, level, energy;
  for (size_t t = 0; t < batch.frameCount(); ++t) {
    const Values power = test::exactPower(speech, 240 * t, 384, 512);
    // Bins 2 to 255 count, and the divisor is the plain form's fftSize * windowLength / 2.
    const double meanPower = std::accumulate(&power[2], &power[256], 0.0) / (512 * 192);
    level.add(batch.frame(t)[0], std::min(4096 * std::log1p(meanPower), 32767.0));
    const Values exact = exactCepstra(warpedAutocorrelation(power));
    // Value 0 is the level and values 24 and 25 are pitch, which leaves cepstra 1 to 23. size
    // collects the rms of the exact ones, to make the tolerance relative.
    for (size_t i = 1; i <= 23; ++i) {
      cepstra.add(batch.frame(t)[i], exact[i]);
      size.add(exact[i], 0);
    }
    double sum = 0;
    // Raw samples under a Hamming window, without pre-emphasis. The weights add up to nearly 0.54
    // * 384, the divisor in the next step.
    for (int i = 0; i < 384; ++i) sum += std::pow(speech[240 * t + i] * (0.54 - 0.46 * std::cos(2 * kPi * i / 383)), 2);
    energy.add(batch.energies[t] / 256.0, 10 * std::log10(1 + sum / (0.54 * 384)));
  }
  EXPECT_LT(cepstra.rms(), 0.03 * size.rms());
  EXPECT_LT(level.rms(), 30);
  EXPECT_LT(energy.rms(), 0.2);
}

TEST(Pmvdr, PitchFeaturesFollowAPulseTrain) {
  const auto constants = rawConstants();
  for (const size_t period : {60, 90, 120}) {
    test::Samples pulses(1000);
    for (size_t i = 0; i < pulses.size(); i += period) pulses[i] = 20000;
    const FeatureBatch batch = collectFrames(*pmvdrCreateOb(*constants), pulses, false);
    const Values r = warpedAutocorrelation(test::exactPower(pulses, 240, 384, 512));
    // Sums the squares of ten lags, the smoothing width, so the search has to end before 384 - 10
    // = 374.
    const auto energyAt = [&](size_t lag) { return std::inner_product(&r[lag], &r[lag + 10], &r[lag], 0.0); };
    double best = 0;
    for (size_t lag = 40; lag < 374; ++lag) best = std::max(best, energyAt(lag));
    EXPECT_NEAR(batch.frame(1)[24], 4096 * std::log(best / (r[0] * r[0])), 150);
    // Compares energies and not lags, since a multiple of the period or a lag beside it can score
    // almost as high. 4096 stands for the whole range of 334 lags: a value of 612 is 49.9, and so
    // lag 90.
    EXPECT_GT(energyAt(40 + std::lround(batch.frame(1)[25] * 334 / 4096.0)), 0.98 * best);
  }
}

TEST(Pmvdr, EveryOptionMatchesThePlainForm) {
  pmvdrConfig configs[] = {pmvdrDefaultConfig(), pmvdrDefaultConfig(), pmvdrDefaultConfig()};
  configs[1].options = kPmvdrPlainMean;
  // 8000 / 8192 makes the mean decay a little with each update.
  configs[1].meanFactor = 8000;
  configs[1].order = 24;
  configs[2].options = kPmvdrNoMean;  // And a window so short that the mean power is large.
  configs[2].sampleRate = 8000;
  configs[2].windowMs = 6;
  configs[2].shiftMs = 6;
  configs[2].order = 16;
  auto signals = test::extremeSignals();
  signals.push_back(test::shortSpeech());
  for (const pmvdrConfig& config : configs) {
    const auto constants = pmvdrCreateC(config);
    for (const test::Samples& signal : signals) {
      const FeatureBatch actual = collectFrames(*pmvdrCreateOb(*constants), signal, false);
      const FeatureBatch expected = test::plainPmvdr(*constants, signal);
      ASSERT_EQ(actual.values, expected.values) << config.options;
      ASSERT_EQ(actual.energies, expected.energies) << config.options;
    }
  }
}

TEST(Pmvdr, PredictionAndTheMvdrSequenceFollowTheirDoublePrecisionFormulas) {
  std::mt19937 random(9);
  std::normal_distribution<> white(0, 1);
  Values signal(8000);
  // A resonance with known coefficients, from a fixed seed: the exact filter for order 2 would be
  // close to 1, -1.3, 0.8.
  for (size_t t = 2; t < signal.size(); ++t) signal[t] = 1.3 * signal[t - 1] - 0.8 * signal[t - 2] + white(random);
  for (const size_t order : {4, 12, 40}) {
    Values r(order + 1);
    for (size_t lag = 0; lag <= order; ++lag) {
      for (size_t t = lag; t < signal.size(); ++t) r[lag] += signal[t] * signal[t - lag];
    }
    r[0] *= 1.01;  // A floor of white noise keeps the high orders well conditioned.
    std::vector<int32_t> lags;
    // Lag 0 becomes 60000, and the others keep their ratio to it.
    for (const double value : r) lags.push_back(static_cast<int32_t>(std::lround(value / r[0] * 60000)));
    const Values exact = levinson(r);
    LinearPredictor predictor(order);
    const std::span<int32_t> coefficients = predictor.solve(lags);
    test::Deviation prediction;
    for (size_t k = 0; k <= order; ++k) prediction.add(coefficients[k] / 32768.0, exact[k]);
    EXPECT_LT(prediction.largest(), 4e-3) << order;

    // Room for the 2 * order + 1 terms, rounded up to a power of two: 16, 32 and 128 for the three
    // orders.
    std::vector<int32_t> sequence(std::bit_ceil(2 * order + 2));
    // mvdrSequence() returns the exponent of its block, so its values need this scale before they
    // compare with mu.
    const double scale = std::exp2(mvdrSequence(coefficients, sequence));
    test::Deviation mvdr;
    double size = 0;
    for (size_t k = 0; k <= order; ++k) {
      double mu = 0;
      for (size_t i = 0; i + k <= order; ++i)
        mu += (static_cast<double>(order + 1 - k) - 2.0 * static_cast<double>(i)) * exact[i] * exact[i + k];
      mvdr.add(sequence[order + k] * scale, mu);
      EXPECT_EQ(sequence[order - k], sequence[order + k]);
      size = std::max(size, std::abs(mu));
    }
    // The places past the last term have to be zero, or the transform would take in stray values.
    EXPECT_EQ(std::count(sequence.begin() + 2 * order + 1, sequence.end(), 0),
              sequence.end() - sequence.begin() - 2 * order - 1);
    EXPECT_LT(mvdr.largest(), 5e-3 * size) << order;
  }
}

TEST(Pmvdr, TermsOfAnUnstableFilterAreReducedToFit) {
  // For order 2 only the centre term is nonzero, the one with k = 0 and i = 0. Its weight is 3 and
  // its place 2. 3 << 29 fits in 32 bits, and 3 << 30 would not.
  std::array<int32_t, 3> coefficients{1 << 30, 0, 0};
  std::array<int32_t, 8> sequence{};
  EXPECT_EQ(mvdrSequence(coefficients, sequence), 0);
  EXPECT_EQ(sequence, (std::array<int32_t, 8>{0, 0, 3 << 29}));
  const std::array<int32_t, 3> lags{INT32_MIN, INT32_MIN, INT32_MIN};
  // Even with lags at the lowest integer, the first coefficient stays 32768, which is one in Q15.
  EXPECT_EQ(LinearPredictor(2).solve(lags)[0], 32768);
}

TEST(Pmvdr, RunningMeansFollowTheirOptions) {
  test::Samples speech = test::shortSpeech();
  const auto raw = rawConstants();
  const FeatureBatch input = collectFrames(*pmvdrCreateOb(*raw), speech, false);
  for (const uint16_t options : {uint16_t{0}, kPmvdrPlainMean}) {
    const auto constants = rawConstants(options);
    const FeatureBatch output = collectFrames(*pmvdrCreateOb(*constants), speech, false);
    for (int t = 0, mean = 0; t < static_cast<int>(input.frameCount()); ++t) {
      const int value = input.frame(t)[3];
      ASSERT_EQ(output.frame(t)[3], value - mean);
      // The front end counts values and not frames, so value 3 of frame t is number 26 * t + 3,
      // until the weight stays at 33. A first value of 400 makes the mean 400 / 4 = 100. Option 0
      // averages the outputs and kPmvdrPlainMean the inputs, and either way the output above uses
      // the old mean.
      const int past = std::min(26 * t + 3, 33);
      mean = (past * mean + (options ? value : value - mean)) / (past + 1);
    }
  }
}

TEST(Pmvdr, AnySplitGivesTheSameFrames) {
  const auto constants = pmvdrCreateC(pmvdrDefaultConfig());
  const auto pmvdr = pmvdrCreateOb(*constants);
  test::expectSameFramesForAnySplit(*pmvdr, test::shortSpeech());
  for (const test::Samples& signal : test::extremeSignals()) test::expectSameFramesForAnySplit(*pmvdr, signal);
  const auto raw = rawConstants();
  // One window of zeros makes one frame. Its energy and its values 1 to 25 have to be exactly 0;
  // value 0, the level, is left out of the count.
  const FeatureBatch silence = collectFrames(*pmvdrCreateOb(*raw), test::Samples(384), true);
  EXPECT_EQ(silence.energies, Vector<int16_t>{0});
  EXPECT_EQ(std::ranges::count(silence.frame(0).subspan(1), 0), 25);
}

TEST(Pmvdr, GainDividesFirstAbove910721) {
  // 910721 * 2358 = 2147480118 is just below 2^31. One more switches the order: 910722 / 1000 is
  // cut to 910 first, and the gain drops from 2147480 to 2145780. The last case would exceed 32
  // bits and is held at the limit.
  EXPECT_EQ(mvdrGain(910721, 1000), 2147480U);
  EXPECT_EQ(mvdrGain(910722, 1000), 910U * 2358);
  EXPECT_EQ(mvdrGain(7, 3), 5502U);
  EXPECT_EQ(mvdrGain(UINT32_MAX, 1), UINT32_MAX);
}

TEST(Pmvdr, ShortTablesGiveMeanZeroAndScaleOne) {
  pmvdrConfig config = pmvdrDefaultConfig();
  // Cuts both tables short, so entries 2 and 4 are the last ones given, and the counts below cover
  // the filled-in rest.
  config.means.resize(3);
  config.scales.resize(5);
  const auto constants = pmvdrCreateC(config);
  const std::span means(constants->means, 26), scales(constants->scales, 26);
  EXPECT_EQ(means[2], 86);
  EXPECT_EQ(scales[4], 5027);
  EXPECT_EQ(std::ranges::count(means.subspan(3), 0), 23);
  EXPECT_EQ(std::ranges::count(scales.subspan(5), 1), 21);
}

TEST(Pmvdr, DamagedConstantsAreRefusedOrHarmless) {
  using C = PmvdrConstants;
  const auto good = pmvdrCreateC(pmvdrDefaultConfig());
  // Each entry breaks one relation on its own copy: 513 samples exceed the transform of 512, order
  // 64 needs 129 places where the short transform has 128, and a pitch lag of 375 leaves no room
  // for ten lags before 384.
  const std::pair<uint16_t C::*, uint16_t> damages[] = {
      {&C::shift, 0},          {&C::windowLength, 513},     {&C::order, 64},         {&C::mvdrFftSize, 96},
      {&C::dimension, 25},     {&C::lowestBin, 257},        {&C::lowestMvdrBin, 65}, {&C::shortestPitchLag, 375},
      {&C::warpCount, 256},    {&C::halfWindowLength, 191}, {&C::twiddleCount, 128}, {&C::mvdrTwiddleCount, 32},
      {&C::logTableSize, 512}, {&C::windowMs, 40},          {&C::windowMs, 30},      {&C::sampleRate, 0}};
  for (const auto& [member, value] : damages) {
    C damaged = *good;
    damaged.*member = value;
    EXPECT_FALSE(pmvdrCreateOb(damaged)) << value;
  }

  C tooManyCepstra = *good;  // Consistent with its cepstral index, but more values than the short transform gives.
  tooManyCepstra.highestCepstrum = 127;
  tooManyCepstra.dimension = 130;
  EXPECT_FALSE(pmvdrCreateOb(tooManyCepstra));

  std::mt19937 random(7);
  // Random contents are accepted, because these tables supply factors and summands and not
  // indices. The frames then mean nothing, but must still not depend on the split.
  for (int16_t& entry : std::span(good->logTable, 1024)) entry = wrap16(random());
  for (int16_t& entry : std::span(good->halfWindow, 192)) entry = wrap16(random());
  for (int32_t& entry : std::span(good->twiddles, 129)) entry = wrap16(random()) / 8;
  good->meanFactor = UINT16_MAX;
  test::expectSameFramesForAnySplit(*pmvdrCreateOb(*good), test::shortSpeech());
  // A warp index is different: 257 would read past the spectrum, whose bins end at 256.
  good->warpAbove[9] = 257;
  EXPECT_FALSE(pmvdrCreateOb(*good));
}

TEST(Pmvdr, ABatchGivesTheStreamedFramesAndSaysWhatIsMissing) {
  const test::Samples speech = test::shortSpeech();
  const auto constants = rawConstants();
  const auto pmvdr = pmvdrCreateOb(*constants);
  const FeatureBatch frames = collectFrames(*pmvdr, speech, false);  // Leaves it in mid-stream.
  const auto definition = fcontextDefCreate(frames.dimension, 0, 0);
  // A batch starts afresh. The second call would give other frames if it went on from the samples
  // that pmvdr still holds.
  for (const auto& batch : {pmvdrGetFeats(nullptr, constants.get(), {nullptr, definition.get()}, Priming::None, speech),
                            pmvdrGetFeats(pmvdr.get(), nullptr, {nullptr, definition.get()}, Priming::None, speech)}) {
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->energies, frames.energies);
    EXPECT_EQ(batch->values, frames.values);
  }
  // The tuple types are spelled out because a bare nullptr would not deduce to these pointer
  // types.
  for (const auto& [constantsOrNull, definitionOrNull, message] :
       {std::tuple<const PmvdrConstants*, const fcontextObC*, const char*>{nullptr, definition.get(),
                                                                           "Error: both featOb and featObC are NULL\n"},
        {constants.get(), nullptr, "Error: both fcontextOb and fcontextObC are NULL\n"}}) {
    test::ConsoleCapture captured;
    EXPECT_FALSE(pmvdrGetFeats(nullptr, constantsOrNull, {nullptr, definitionOrNull}, Priming::None, speech));
    EXPECT_EQ(captured.out, message);
  }
}

}  // namespace
}  // namespace vrn
