/*
 * Checks the MFCC front end bit for bit against plainMfcc() for all 128 option sets, and within
 * rms tolerances against exactCepstra(), which works in double precision. Other tests compare runs
 * of the library with each other, across splits, batches, priming and cloned constants, or hand it
 * damaged constants and configurations. Constants come mainly from wideband(), and speechPiece()
 * cuts the signals from one recording.
 */
#include "dsp/features/mfcc.h"

#include <gmock/gmock.h>

#include <cstring>
#include <numbers>

#include "dsp/features/plain_mfcc.h"
#include "dsp/reference.h"
#include "support/console_capture.h"
#include "support/front_end_checks.h"

namespace vrn {
namespace {

using test::Samples;
using testing::ElementsAre;

// At 16000 Hz the shift of 15 ms is 240 samples and the window of 24 ms is 384, numbers that the
// tests below rely on.
RecordPtr<MfccConstants> wideband(int options, int deltaWindow = 9) {
  return imfccddCreateC({15, 24, 16000, 28, 13, deltaWindow, options});
}

// A shorter piece is a prefix of a longer one. The recording must hold 6000 + length samples,
// since the end is not checked here.
Samples speechPiece(long length) {
  const Samples speech = test::shortSpeech();
  return {speech.begin() + 6000, speech.begin() + 6000 + length};
}

TEST(Mfcc, ConstantsFollowTheOptions) {
  const auto summary = [](const MfccConstants& c) {
    return std::array<int, 5>{c.endFilter - c.firstFilter, c.edgeCount, c.meanWindow, c.logTableSize,
                              c.exponentLogCount};
  };
  const auto plain = wideband(0);
  EXPECT_THAT(summary(*plain), ElementsAre(26, 29, 32, 180, 24));
  EXPECT_THAT(summary(*wideband(31)), ElementsAre(27, 30, 32, 512, 0));
  EXPECT_THAT(summary(*imfccddCreateC(mfccddConfigNew())), ElementsAre(21, 24, 49, 512, 0));
  EXPECT_THAT(std::vector(plain->logTable, plain->logTable + 4), ElementsAre(0, 121, 243, 364));
  EXPECT_EQ(plain->exponentLogs[23], 16325);
}

TEST(Mfcc, EveryOptionIsBitExact) {
  const Samples speech = speechPiece(10000);
  const auto extremes = test::extremeSignals();
  // The periods 3, 5 and 7 share no factor, so no geometry is tied to one delta window or SIMD
  // level. Remainders 0 to 4 give delta windows of 3, 5, 7, 9 and, cut down from 11, 9 again.
  for (int options = 0; options < 128; ++options) {
    // In turn: the usual geometry, an odd window, and so many filters that edges coincide.
    const MfccConfig configs[] = {{15, 24, 16000, 28}, {10, 15.9375, 16000, 22}, {16, 16, 8000, 70}};
    MfccConfig config = configs[options % 3];
    config.deltaWindow = std::min(3 + options % 5 * 2, 9);
    config.options = options;
    const auto constants = imfccddCreateC(config);
    ASSERT_TRUE(constants) << options;
    // With a window of 384 and a shift of 240, the piece of 700 samples has two frames, so the
    // deltas of both reach past an end of the signal.
    for (const Samples& signal : {speech, extremes[options % extremes.size()], speechPiece(700)}) {
      const auto mfcc = imfccddCreateOb(*constants, options % 7 ? cpuSimdLevel() : SimdLevel::Plain);
      ASSERT_THAT(collectFrames(*mfcc, signal, true).values,
                  testing::ElementsAreArray(test::plainMfcc(*constants, signal)))
          << "options " << options;
    }
  }
}

// Liftered cepstra of Q10 logarithms, with the edges worked out afresh.
std::vector<double> exactCepstra(const Samples& signal, size_t frame, int options) {
  const auto mel = [](double hz) { return 1127 * std::log1p(hz / 700); };
  const bool alternative = options & kMfccAlternativeEdges;
  const auto edge = [&](int i) {
    // The alternative spacing starts at 50 Hz but takes its step from mel(8000) - mel(2), over 29
    // intervals, and each bin is then lowered by one.
    const double position = alternative ? mel(50) + i * (mel(8000) - mel(2)) / 29 : i * mel(8000) / 28;
    return int(std::ceil(700 * std::expm1(position / 1127) * 512 / 16000)) - alternative;
  };
  const int filters = alternative ? 27 : 26;
  const auto power = test::exactPower(signal, frame * 240, 384, 512);
  std::vector<double> cepstra(13);
  for (int k = 0; k < filters; ++k) {
    const double sum = test::exactTriangleSum(power, edge(k), edge(k + 1), edge(k + 2));
    // Without kMfccNormalizeFirst the exponent leaves out the halving in the window product, so
    // amplitudes read half and powers a quarter.
    const double level = 1024 * std::log(options & kMfccNormalizeFirst ? sum : sum / 4);
    for (int c = 0; c < 13; ++c) {
      // The lifter is held in 256ths and already contains the division by the filter count: for 26
      // filters and c = 1 it is round(9.85) / 256 = 10 / 256.
      const double lifter = std::round(256 * (c ? std::pow(c, 0.6) : 1) / filters) / 256;
      cepstra[c] += level * std::cos((k + 0.5) * c * std::numbers::pi / filters) * lifter;
    }
  }
  return cepstra;
}

// Tolerances are rms, in Q10. Windowing before scaling loses the low bits of quiet frames, and so needs more.
TEST(Mfcc, AgreesWithDoublePrecisionOnSpeech) {
  const Samples speech = test::shortSpeech();
  for (const auto& [options, tolerance] : {std::pair{0, 80}, {7, 12}}) {
    const auto constants = wideband(options, 3);
    const FeatureBatch batch = collectFrames(*imfccddCreateOb(*constants), speech, true);
    std::vector<std::vector<double>> exact;
    for (size_t t = 0; t < batch.frameCount(); ++t) exact.push_back(exactCepstra(speech, t, options));

    test::Deviation values, energies;
    std::vector<double> mean(13);
    // The first and last frames are left out, because a delta needs a neighbour on each side.
    for (size_t t = 1; t + 1 < exact.size(); ++t) {
      energies.add(batch.energies[t], exact[t][0]);
      for (size_t c = 0; c < 13; ++c) {
        // With a delta window of 3 the mean runs one frame late: at t it takes in frame t - 1 with
        // weight 1 / t, until the divisor stays at 33, the mean window of 32 plus one. At t = 1 it
        // becomes frame 0 exactly.
        mean[c] += (exact[t - 1][c] - mean[c]) / double(std::min<size_t>(t, 33));
        values.add(batch.frame(t)[c], exact[t][c] - mean[c]);
        values.add(batch.frame(t)[13 + c], exact[t + 1][c] - exact[t - 1][c]);
      }
    }
    EXPECT_LT(values.rms(), tolerance) << options;
    EXPECT_LT(energies.rms(), tolerance) << options;
  }
}

TEST(Mfcc, AnySplitGivesTheSameFrames) {
  for (const auto& constants : {wideband(31), wideband(kMfccCentredMean, 5)}) {
    // 383 and 384 samples lie on either side of the first whole window, and 900 give three frames,
    // fewer than either delta window.
    for (const long length : {0, 383, 384, 900, 12000}) {
      test::expectSameFramesForAnySplit(*imfccddCreateOb(*constants), speechPiece(length));
    }
  }
}

TEST(Mfcc, PrimingStartsTheMeansFromTheRecordingItself) {
  const Samples speech = speechPiece(12000);
  const auto constants = wideband(31);
  const auto mfcc = imfccddCreateOb(*constants);
  const auto cold = imfccddGetFeats(nullptr, constants.get(), Priming::None, speech);
  const auto primed = imfccddGetFeats(mfcc.get(), nullptr, Priming::Prime, speech);
  EXPECT_EQ(cold->values[1], 0) << "the first frame is its own mean";
  EXPECT_NE(primed->values[1], 0);
  // Energies are taken before the mean is removed, so priming must not change them.
  EXPECT_EQ(primed->energies, cold->energies);
  EXPECT_EQ(collectFrames(*mfcc, speech, true).values, cold->values) << "a batch leaves nothing behind";

  EXPECT_EQ(imfccddGetFeats(mfcc.get(), nullptr, Priming::None, speechPiece(700))->frameCount(), 2U);
  // With priming the same piece gives no frames, yet still a batch and not a null result.
  EXPECT_EQ(imfccddGetFeats(mfcc.get(), nullptr, Priming::Prime, speechPiece(700))->frameCount(), 0U);
  test::ConsoleCapture captured;
  EXPECT_FALSE(imfccddGetFeats(nullptr, nullptr, Priming::None, speech));
  EXPECT_EQ(captured.out, "Error: featOb and featObC are both NULL\n");
}

TEST(Mfcc, UpgradedAndClonedConstantsRunLikeTheOriginal) {
  const Samples speech = speechPiece(3000);
  const auto original = wideband(0);
  MfccConstants5 view;
  // Only the leading bytes are taken, so MfccConstants5 has to match the start of MfccConstants
  // field for field.
  std::memcpy(&view, original.get(), sizeof view);
  // The upgraded record is a temporary that goes at the end of this statement, so the clone can't
  // lean on it when the frames are computed.
  const auto copy = imfccddCloneC(*imfccddUpgradeC5(cloneRecord(view)));
  EXPECT_EQ(collectFrames(*imfccddCreateOb(*copy), speech, true).values,
            collectFrames(*imfccddCreateOb(*original), speech, true).values);
}

TEST(Mfcc, DamagedConstantsAndConfigurationsAreRefused) {
  using Damage = void (*)(MfccConstants&);
  // Each lambda has a type of its own, so the list names Damage to turn them into function
  // pointers. Constants are made afresh for each, so that a refusal is due to one field alone. A
  // shift of 385 is one more than the window, and weightRanges[9] is the end of the range of
  // filter 4.
  for (const Damage damage : std::initializer_list<Damage>{
           [](auto& c) { c.shift = 0; }, [](auto& c) { c.shift = 385; }, [](auto& c) { c.fftSize = 256; },
           [](auto& c) { c.deltaWindow = 4; }, [](auto& c) { c.meanWindow = -1; }, [](auto& c) { c.firstFilter = 27; },
           [](auto& c) { c.endFilter = 29; }, [](auto& c) { --c.weightCount; }, [](auto& c) { --c.dctSize; },
           [](auto& c) { --c.twiddleCount; }, [](auto& c) { c.logTableSize = 1; },
           [](auto& c) { c.weightRanges[9] = 0; }}) {
    const auto constants = wideband(0);
    damage(*constants);
    EXPECT_FALSE(imfccddCreateOb(*constants));
  }
  for (const MfccConfig& config : {MfccConfig{.shiftMs = 0},
                                   {.sampleRate = -1},
                                   {.filterCount = 2, .options = 0},
                                   {.cepstrumCount = 5000},
                                   {.deltaWindow = 11}}) {
    EXPECT_FALSE(imfccddCreateC(config));
  }
}

}  // namespace
}  // namespace vrn
