/*
 * Checks the filter-bank front end against a slow integer model, double-precision arithmetic and
 * frame counts worked out by hand. PlainFbank takes a whole signal one window at a time, carrying
 * an exponent beside the samples, and the front end must equal it bit for bit at either SIMD
 * level. The tests build constants first and then a front end over them, which keeps samples and
 * other state from one update to the next. Further tests damage constants and configurations, join
 * the front end to a context window, and check the mel conversions.
 */
#include "dsp/features/fbank.h"

#include <gmock/gmock.h>

#include <numeric>

#include "dsp/features/context_feed.h"
#include "dsp/features/mel_scale.h"
#include "dsp/reference.h"
#include "support/console_capture.h"
#include "support/front_end_checks.h"

namespace vrn {
namespace {

using test::Samples;
using testing::ElementsAre;
using testing::ElementsAreArray;

// The filter bank one step at a time, over a whole signal.
class PlainFbank {
 public:
  PlainFbank(const FbankConstants& constants, bool gainControl, const Samples& signal) : c_(constants) {
    int floor = 0;
    for (size_t start = 0; start + c_.windowLength <= signal.size(); start += c_.shift) {
      int e = 0;
      const auto power = powerOf(&signal[start], start ? signal[start - 1] : 0, e);
      // The floor drops at once to 24 * e and climbs back by 1 a frame, up to 0. If the first e is
      // -4, the floor becomes -96, and with gain control the logarithms use (-128 + 96) / 32 = -1;
      // 416 caps that exponent at 13.
      floor = 24 * e < floor ? 24 * e : std::min(floor + 1, 0);
      addFrame(power, e, gainControl ? std::min(32 * e - floor, 416) / 32 : e);
    }
  }

  FeatureBatch batch;
  // Counts the halvings of filter sums, so that a test can prove the overflow path ran.
  int halvings = 0;

 private:
  std::vector<uint32_t> powerOf(const int16_t* window, int p, int& e) const {
    const int w = c_.windowLength;
    Samples x(window, window + w);
    test::plainNormalize(x, 8192, 16384, e, p);
    // Normalizing the window set e, so the sample before it needs the same scaling, or the first
    // pre-emphasis difference would mix two scales.
    p = e < 0 ? p << -e : p >> e;
    for (int j = 0; j < w; ++j) {
      // 31785 / 32768 is about 0.97. The exchange saves the sample before the next line overwrites
      // it with its windowed value.
      const int y = x[j] - ((std::exchange(p, x[j]) * 31785) >> 15);
      // Half of the symmetric window is enough. With an odd length such as 577, the middle sample
      // j = 288 would read one entry too far, so the third term holds the index at 287.
      x[j] = int16_t((y * uint16_t(c_.halfWindow[std::min({j, w - 1 - j, w / 2 - 1})])) >> 16);
    }
    x.resize(c_.fftSize);
    test::plainRealFft(c_.twiddles, x, e);
    e *= 2;
    std::vector<uint32_t> power{uint32_t(x[0] * x[0])};
    // x[1] is skipped and the rest are real and imaginary pairs, so a transform of 512 gives bins
    // 0 to 255.
    for (size_t i = 2; i < x.size(); i += 2) power.push_back(x[i] * x[i] + x[i + 1] * x[i + 1]);
    return power;
  }

  void addFrame(const std::vector<uint32_t>& power, int e, int logExponent) {
    const auto log = [&](uint64_t value, int exponent) {
      return test::plainLog(c_.logTable, 512, true, value, exponent);
    };
    const int16_t* weight = c_.weights;
    const uint16_t* edge = c_.edges;
    const int filters = c_.filterCount;
    uint64_t total = 0;
    int totalExponent = 0;
    for (int i = 0; i < filters; ++i) {
      uint32_t sum = 0;
      int s = 0;
      for (int k = edge[i] + 1; k < edge[i + 2]; ++k) {
        const uint32_t p = power[k], w = uint16_t(*weight++);
        // Weights are in units of 1 / 32768, so 0x8000 is exactly 1. Other products are split at
        // bit 16 of p and each part is truncated by itself; once s is above 0, a single 64-bit
        // product could differ in the last bit.
        sum += w == 0x8000 ? p >> s : (uint64_t{p & 0xFFFF} * w >> (s + 15)) + ((p >> 16) * 2 * w >> s);
        // Later terms are shifted by s too, so that the whole sum keeps one scale.
        if (sum >> 31) sum >>= 1, ++s, ++halvings;
      }
      // Brings the sum to the scale of the total, which is 16 bits coarser: with all exponents 0
      // it adds sum >> 16. A shift by 64 or more is undefined in C++, hence the explicit 0.
      const int shift = totalExponent - e - s + 16;
      total += shift < 0 ? uint64_t{sum} << -shift : shift < 64 ? uint64_t{sum} >> shift : 0;
      for (; total > 0xFFFFFFFF; ++totalExponent) total >>= 1;
      const int level = logExponent == 0 && sum == 0 ? 0 : log(sum, logExponent + s + 2);
      batch.values.push_back(int16_t((level - uint16_t(c_.means[i])) * uint16_t(c_.scales[i]) / 4096));
    }
    const int width =
        edge[filters - 2] - edge[1] + (edge[1] - edge[0]) / 2 + (edge[filters - 1] - edge[filters - 2]) / 2;
    // Subtracting the logarithm of the width divides the total by it.
    batch.energies.push_back(int16_t(log(total, totalExponent) - log(uint32_t(width), 0)));
  }

  // Held by reference, so the constants must outlive this object.
  const FbankConstants& c_;
};

// Gives 16000 samples, in which a window of 384 moved by 240 fits 66 times.
Samples speechPiece() {
  const Samples speech = test::shortSpeech();
  return {speech.begin() + 4000, speech.begin() + 20000};
}

TEST(Fbank, DefaultConstantsHaveTheTrainedLayout) {
  const auto c = fbankCreateC(fbankDefaultConfig());
  // Filter i covers the bins strictly between edges[i] and edges[i + 2]. Over 40 filters that
  // makes 239 + 256 - 0 - 1 - 40 = 454 weights.
  EXPECT_THAT((std::array{c->shift, c->windowLength, c->halfWindowLength, c->fftSize, c->twiddleCount, c->weightCount}),
              ElementsAre(240, 384, 192, 512, 129, 454));
  EXPECT_THAT(std::vector(c->edges, c->edges + c->edgeCount),
              ElementsAreArray({0,   1,   2,   4,   6,   8,   10,  12,  14,  16,  19,  21,  24,  27,
                                30,  34,  37,  41,  45,  49,  54,  59,  64,  69,  75,  81,  88,  95,
                                102, 110, 119, 128, 137, 147, 158, 170, 182, 195, 209, 223, 239, 256}));
  // Filter 0 has bin 1, filter 1 has bins 2 and 3, filter 2 has bins 3 to 5, which puts the peaks
  // of 32768 at places 0, 1 and 4.
  EXPECT_THAT(std::vector<uint16_t>(c->weights, c->weights + 6), ElementsAre(32768, 32768, 16384, 16384, 32768, 16384));
}

TEST(Fbank, EveryFormIsBitExact) {
  fbankConfig hann = fbankCreateConfig(10, 36.0625, 16000, 0, 128);  // An odd window, a 0 Hz edge and empty filters.
  hann.windowKind = WindowKind::Hann;
  auto signals = test::extremeSignals();
  signals.push_back(speechPiece());
  int halvings = 0;
  for (const fbankConfig& config :
       {fbankDefaultConfig(), hann, fbankCreateConfig(20, 20, 8000, 100, 3), fbankCreateConfig(4, 4, 2000, 10, 2)}) {
    const auto constants = fbankCreateC(config);
    ASSERT_TRUE(constants);
    for (size_t i = 0; i < signals.size(); ++i) {
      for (const bool gainControl : {false, true}) {
        const PlainFbank plain(*constants, gainControl, signals[i]);
        halvings += plain.halvings;
        for (const SimdLevel simd : {SimdLevel::Plain, cpuSimdLevel()}) {
          const auto fbank = fbankCreateOb(*constants, 0, simd);
          fbankSetOption(*fbank, kFbankGainControl, gainControl);
          const FeatureBatch actual = collectFrames(*fbank, signals[i], false);
          ASSERT_EQ(actual.values, plain.batch.values) << config.filterCount << " filters, signal " << i;
          ASSERT_EQ(actual.energies, plain.batch.energies) << config.filterCount << " filters, signal " << i;
        }
      }
    }
  }
  EXPECT_GT(halvings, 0) << "no sum overflowed, so that path was not compared";
}

// Tolerance, in natural-log units: 0.03 rms, for bands within 45 dB of their frame's total.
TEST(Fbank, AgreesWithDoublePrecisionOnSpeech) {
  const Samples speech = test::shortSpeech();
  const auto c = fbankCreateC(fbankCreateConfig(15, 24, 16000, 2, 40));
  const FeatureBatch batch = collectFrames(*fbankCreateOb(*c), speech, false);
  test::Deviation deviation;
  for (size_t frame = 0; frame < batch.frameCount(); ++frame) {
    const auto power = test::exactPower(speech, frame * 240, 384, 512);
    const double total = std::accumulate(power.begin(), power.end(), 0.0);
    for (size_t i = 0; i < 40; ++i) {
      const double sum = test::exactTriangleSum(power, c->edges[i], c->edges[i + 1], c->edges[i + 2]);
      // 3e-5 is about -45 dB. Stored values are natural logarithms times 1024.
      if (sum > total * 3e-5) deviation.add(batch.frame(frame)[i] / 1024.0, std::log(sum));
    }
  }
  EXPECT_LT(deviation.rms(), 0.03);
  EXPECT_LT(deviation.largest(), 0.5);
}

TEST(Fbank, AnySplitGivesTheSameFrames) {
  for (const fbankConfig& config : {fbankDefaultConfig(), fbankCreateConfig(10, 25, 16000, 64, 23)}) {
    const auto constants = fbankCreateC(config);
    // Gain control is on, so that state carried between frames is compared as well as leftover
    // samples.
    test::expectSameFramesForAnySplit(*fbankCreateOb(*constants, kFbankGainControl), speechPiece());
  }
}

TEST(Fbank, AFlushPadsWithZerosAndFramesWithoutRoomAreDropped) {
  const auto constants = fbankCreateC(fbankDefaultConfig());
  const auto framesOf = [&](const Samples& signal, bool flush) {
    return collectFrames(*fbankCreateOb(*constants), signal, flush);
  };
  // Once a first window is full, a flush completes a frame for each start (0, 240, 480) below the
  // length: 480 samples give 2 frames and 481 give 3. With 383 no window was ever full.
  for (const auto& [length, frames] : {std::pair{383, 0}, {384, 2}, {480, 2}, {481, 3}}) {
    Samples signal = speechPiece();
    signal.resize(length);
    const FeatureBatch flushed = framesOf(signal, true);
    ASSERT_EQ(flushed.frameCount(), frames);
    // Growing the vector appends zeros, and n * 240 + 144 samples hold exactly n windows of 384.
    signal.resize(frames * 240 + 144);
    EXPECT_EQ(flushed.values, framesOf(signal, false).values);
  }

  const Samples speech = speechPiece();
  const auto fbank = fbankCreateOb(*constants);
  // Room for one frame of 40 values. The first 864 samples complete frames 0 to 2 and only frame 0
  // is stored, yet the next call goes on with frame 3.
  Samples row(79);
  EXPECT_EQ(fbankUpdate(*fbank, std::span(speech).first(864), {row}), 1U);
  EXPECT_EQ(fbankUpdate(*fbank, std::span(speech).subspan(864), {row}), 1U);
  EXPECT_TRUE(std::ranges::equal(std::span(row).first(40), framesOf(speech, false).frame(3)));
}

TEST(Fbank, DamagedConstantsAndConfigurationsAreRefused) {
  using Damage = void (*)(FbankConstants&);
  // Each change is made to fresh, good constants, so it alone must cause the refusal. For example,
  // edges[5] = 3 lies below edges[4] = 6, and an edge of 257 passes the 256 bins.
  for (const Damage damage : std::initializer_list<Damage>{
           [](auto& c) { c.shift = 0; }, [](auto& c) { c.shift = 385; }, [](auto& c) { c.fftSize = 256; },
           [](auto& c) { c.fftSize = 500; }, [](auto& c) { c.fftSize = 1024; }, [](auto& c) { --c.halfWindowLength; },
           [](auto& c) { --c.edgeCount; }, [](auto& c) { --c.weightCount; }, [](auto& c) { c.logTableSize = 0; },
           [](auto& c) { c.edges[5] = 3; }, [](auto& c) { c.edges[41] = 257; }, [](auto& c) { c.filterCount = 1; },
           [](auto& c) { c.twiddles[7] = INT16_MIN; }}) {
    const auto constants = fbankCreateC(fbankDefaultConfig());
    damage(*constants);
    EXPECT_FALSE(fbankCreateOb(*constants));
  }
  using Mistake = void (*)(fbankConfig&);
  // NaN makes every ordered comparison false, so a check written as "refuse if too small" would
  // let it through.
  for (const Mistake mistake :
       std::initializer_list<Mistake>{[](auto& c) { c.shiftMs = NAN; }, [](auto& c) { c.windowMs = 5000; },
                                      [](auto& c) { c.sampleRate = 96000; }, [](auto& c) { c.lowEdgeHz = 8000; },
                                      [](auto& c) { c.filterCount = 41; }, [](auto& c) { c.weightCurves = {1}; }}) {
    fbankConfig config = fbankDefaultConfig();
    mistake(config);
    EXPECT_FALSE(fbankCreateC(config));
  }
}

TEST(Fbank, ABatchGivesOneContextVectorForEachFrame) {
  const Samples speech = speechPiece();
  const auto constants = fbankCreateC(fbankDefaultConfig());
  const auto definition = fcontextDefCreate(40, 1, 2);
  const auto fbank = fbankCreateOb(*constants);
  const FeatureBatch frames = collectFrames(*fbank, speech, false);  // Leaves it in mid-stream.

  const auto context = fcontextCreate(*definition, false);
  const auto ring = fcontextNewRing(*context);
  fcontextSetRing(*context, ring.get());
  fcontextReset(*context);
  // Live objects with samples left over and objects made from constants for this call must give
  // the same batch.
  for (const auto& batch :
       {fbankGetFeats(fbank.get(), nullptr, {context.get()}, Priming::Prime, speech),
        fbankGetFeats(nullptr, constants.get(), {nullptr, definition.get()}, Priming::None, speech)}) {
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->energies, frames.energies);
    for (size_t i = 0; i < frames.frameCount(); ++i) {
      // A vector holds one frame before, the frame itself and two after, so the frame sits at
      // values 40 to 79.
      ASSERT_TRUE(std::ranges::equal(batch->frame(i).subspan(40, 40), frames.frame(i)));
    }
  }
  EXPECT_EQ(fbankGetFeats(fbank.get(), nullptr, {context.get()}, Priming::Prime, Samples(10))->frameCount(), 0U);
}

TEST(Fbank, AFailedBatchSaysWhy) {
  const auto constants = fbankCreateC(fbankDefaultConfig());
  const FbankConstants damaged{};
  const auto striding = fcontextDefCreate(40, 0, 0);
  fcontextDefAddOp(*striding, ContextOpType::Stride, 2);
  // 864 samples give 3 frames, and a stride of 2 keeps the vectors of frames 0 and 2, hence "2 !=
  // 3" in the last case.
  const struct {
    const FbankConstants* constants;
    const fcontextObC* definition;
    const char* message;
  } cases[] = {
      {nullptr, striding.get(), "Error: both featOb and featObC are NULL\n"},
      {constants.get(), nullptr, "Error: both fcontextOb and fcontextObC are NULL\n"},
      {&damaged, striding.get(), "Error: featOb is NULL\n"},
      {constants.get(), striding.get(), "Internal error in feature computation: 2 != 3\n"},
  };
  for (const auto& c : cases) {
    test::ConsoleCapture captured;
    EXPECT_FALSE(fbankGetFeats(nullptr, c.constants, {nullptr, c.definition}, Priming::None, Samples(864)));
    EXPECT_EQ(captured.out, c.message);
  }
}

TEST(MelScale, ConversionsHaveTheirLinearSegmentsAndInvert) {
  EXPECT_NEAR(fbankHzToMel(1000, 500), 1000, 0.05);
  EXPECT_NEAR(fbankHzToMel(250, 1000), 250, 0.05);
  for (const float hz : {100.0F, 3000.0F}) EXPECT_NEAR(fbankMelToHz(fbankHzToMel(hz, 500), 500), hz, 0.01);
  // Bin 16 is 500 Hz, halfway to the 15 mel at 1000 Hz. On the next line bin 256 is 6400 Hz, where
  // the Slaney scale reaches 15 + 27 = 42.
  EXPECT_NEAR(melSlaneyFromBin(16000, 512, 16), 7.5, 1e-5);
  EXPECT_NEAR(melSlaneyFromBin(12800, 512, 256), 42, 1e-4);
}

}  // namespace
}  // namespace vrn
