/*
 * Checks the elements that turn audio into power spectra, mel bands and back into audio, and the
 * denoiser that can sit between them. Spectra travel as 32-bit powers with a 16-bit exponent for
 * each frame on a channel of its own, so tests connect or push both. Analysis and mel filter are
 * compared with their engines; synthesis and denoiser are judged by what they do to the signal.
 */
#include <numeric>
#include <random>

#include "dsp/features/mel_filter.h"
#include "dsp/features/psd.h"
#include "support/element_rig.h"
#include "support/recordings.h"

namespace vrn::test {
namespace {

constexpr size_t kBins = 256;
// Must agree with the shift of 15 ms that psdConfig() asks for, and the window of 30 ms is twice
// this.
constexpr size_t kShift = 240;

RcPtr<CntrObj> psdConfig() { return makeObject(modFeaturePsdConfigHamming(kRecordingRate, 0.97, 30, 15)); }

void addAnalysis(BinBuilder& bin, int flushing, int phase) {
  bin.add("psd", "psd-magphase", {{"config", psdConfig()}, {"allow-flushing", flushing}, {"use-phase", phase}});
}

void pushInPieces(ModelRig& rig, const Samples& audio, size_t piece) {
  // The last piece is cut to what is left, and a piece longer than the audio makes a single push.
  // `piece` must not be 0, or the loop would not advance.
  for (size_t at = 0; at < audio.size(); at += piece) {
    rig.push(Samples(audio.begin() + at, audio.begin() + std::min(at + piece, audio.size())));
  }
  rig.finish();
}

// Bands and energies straight from the engines.
std::pair<Samples, Samples> melFeatures(Samples audio, bool flushing) {
  const RcPtr<CntrObj> config = psdConfig();
  const auto bank = modFeatureFilterConfig40();
  const auto analysis = modFeaturePsdCreate(*config->as<PsdConfig>());
  const auto filter = modFeatureFilterCreate(*bank, true);
  // The analysis is given one sample ahead of the first window, here a zero.
  audio.insert(audio.begin(), 0);
  Samples bands;
  Samples energies;
  // Without a flush a frame needs its full window of 480 samples and the one before it, so the
  // loop stops at 480. With a flush it goes on until just that one earlier sample is left.
  for (std::span<const int16_t> rest = audio; rest.size() > (flushing ? 1 : 2 * kShift);) {
    uint32_t power[kBins];
    int16_t exponent = 0;
    rest = rest.subspan(modFeaturePsdFrame(*analysis, rest, power, exponent));
    bands.resize(bands.size() + bank->bandCount);
    modFeatureFilterFrame(*filter, exponent, power, std::span(bands).last(bank->bandCount), &energies.emplace_back());
  }
  return {bands, energies};
}

TEST(SpectrumElements, EqualTheirEnginesForAnyPiecesThreadedOrNotAfterSaveAndLoad) {
  const Samples audio = shortSpeech();
  // Each row is flushing, threaded and piece size. 97 is prime, so its pieces keep falling across
  // the frame boundaries.
  for (const auto& [flushing, threaded, piece] :
       {std::tuple{0, 0, 97}, {1, 0, 97}, {1, 0, 100000}, {0, 1, 1000}, {1, 1, 97}}) {
    ModelRig author;
    // Threading is a setting of the bin, so analysis and filter sit in one, and its ports have to
    // be connected both inside and outside.
    BinBuilder bin = author.input("audio-pcm").output("bands").output("energy").addBin("b", {{"threaded", threaded}});
    bin.input("audio-pcm").output("bands").output("energy");
    addAnalysis(bin, flushing, 0);
    bin.add("mel", "psdfilter-mel",
            {{"config", makeObject(modFeatureFilterConfig40())}, {"use-log-energy", 1}, {"log-plus-one", 1}});
    bin.chain({"audio-pcm", "psd", "mel", "bands"}).connect("psd.right-shift", "mel.right-shift");
    bin.connect("mel.log-energy", "energy");
    author.chain({"audio-pcm", "b", "bands"}).connect("b.energy", "energy");

    ModelRig rig;
    const std::string model = author.bytes();
    rig.check(dataFlowLoad(rig.flow(), streamFromString(model)));
    EXPECT_EQ(rig.get<int>("b.mel.output-elements-per-frame"), 40);
    EXPECT_EQ(rig.get<double>("b.psd.frame-size-ms"), 15);
    pushInPieces(rig, audio, piece);
    const auto [bands, energies] = melFeatures(audio, flushing);
    EXPECT_EQ(rig.take<int16_t>(1), energies) << flushing << threaded << " " << piece;
    EXPECT_TRUE(rig.take<int16_t>(0) == bands);
  }
}

TEST(SpectrumElements, SynthesisReturnsTheAudioAndStartsAfreshAfterAReset) {
  ModelRig rig;
  addAnalysis(rig.input("in").output("out"), 1, 1);
  rig.add("synth", "synth-psd").chain({"in", "psd", "synth", "out"});
  rig.connect("psd.right-shift", "synth.right-shift").connect("psd.phase", "synth.phase");
  // The failed init() must leave the rig usable: the test goes on with it once the name is set.
  EXPECT_EQ(refusalOf([&] { rig.init(); }), "11 Configuration for \"psd-name\" not found.");
  rig.set("synth.psd-name", ".psd");

  const Samples audio = shortSpeech();
  pushInPieces(rig, audio, 1000);
  const Samples back = rig.take<int16_t>();
  ASSERT_GE(back.size(), audio.size() - 1);
  double signal = 0;
  double error = 0;
  // The first shift is left out, as no earlier frame overlaps it. The last sample is left out
  // because the output may be one sample shorter than the audio.
  for (size_t i = kShift; i + 1 < audio.size(); ++i) {
    signal += 1.0 * audio[i] * audio[i];
    // The factor 1.0 comes first so that the product is computed in double; the square of a large
    // difference could overflow an int.
    error += 1.0 * (audio[i] - back[i]) * (audio[i] - back[i]);
  }
  EXPECT_GT(signal, 10 * error);

  rig.send(DataFlowEvent::ResetFull);
  // Other pieces than before must still give the identical samples, so this checks the reset and
  // the independence from the split together.
  pushInPieces(rig, audio, 333);
  EXPECT_TRUE(rig.take<int16_t>() == back);
}

TEST(SpectrumElements, TheDenoiserLowersSteadyNoiseAndKeepsWhatStandsOutOfIt) {
  constexpr size_t kFrames = 200;
  // Bin 100 of the last frame, at 199 * 256 + 100 = 51044. By then the denoiser has had 199 frames
  // of plain noise.
  constexpr size_t kLoudBin = (kFrames - 1) * kBins + 100;
  std::mt19937 random(1);
  std::vector<uint32_t> power(kFrames * kBins);
  // The noise lies between 10000 and 19999, and the fixed seed makes each run the same.
  for (uint32_t& bin : power) bin = 10000 + random() % 10000;
  power[kLoudBin] = 1'000'000'000;
  const Samples exponents(kFrames, 5);

  ElementRig rig("psdmag-denoise", {{"vector-size", int{kBins}}, {"noise-gate", 0}});
  for (size_t frame = 0; frame < kFrames; ++frame) {
    rig.push(std::vector(power.begin() + frame * kBins, power.begin() + (frame + 1) * kBins)).push(Samples{5}, 1);
  }
  const std::vector<uint32_t> clean = rig.take<uint32_t>();
  ASSERT_EQ(clean.size(), power.size());
  EXPECT_EQ(rig.take<int16_t>(1), exponents);
  // Sums frames 100 to 198: late enough for the denoiser to have settled, and without the last
  // frame, which holds the loud bin.
  const auto lateNoise = [](const auto& bins) { return std::accumulate(&bins[100 * kBins], &bins[199 * kBins], 0.0); };
  EXPECT_LT(lateNoise(clean), lateNoise(power) / 4);
  EXPECT_GT(clean[kLoudBin], power[kLoudBin] / 2);
  EXPECT_LE(clean[kLoudBin], power[kLoudBin]);

  EXPECT_EQ(refusalOf([&] { rig.set("e.alpha", 1); }), "5 alpha must be 0.95 <= value < 1, not 1.000000");
  EXPECT_EQ(refusalOf([&] { rig.set("e.vector-size", 32768); }).substr(0, 2), "5 ");
}

// No exponent overflows the scaling, whatever the analysis says. Where the power is large beside the bias of 1 that
// every bin gets, the denoiser takes power away and adds none.
TEST(SpectrumElements, TheDenoiserTakesAnyExponent) {
  const std::vector<uint32_t> power(kBins, 1000);
  ElementRig rig("psdmag-denoise", {{"vector-size", int{kBins}}, {"noise-gate", 0}});
  for (const int16_t exponent : Samples{INT16_MIN, -40, 0, 40, INT16_MAX}) {
    rig.push(power).push(Samples{exponent}, 1);
    const std::vector<uint32_t> clean = rig.take<uint32_t>();
    ASSERT_EQ(clean.size(), kBins);
    // At -40 a power of 1000 is scaled to about 3.6e-9 and vanishes beside the bias of 1, so there
    // is no bound to check for negative exponents.
    if (exponent >= 0) {
      EXPECT_LE(*std::ranges::max_element(clean), 1000U) << exponent;
    }
    EXPECT_EQ(rig.take<int16_t>(1), Samples{exponent});
  }
}

TEST(SpectrumElements, AWindowShorterThanItsShiftIsRefused) {
  RecordPtr<PsdConfig> config = modFeaturePsdConfigHamming(kRecordingRate, 0.97, 30, 15);
  // One sample more than the window is the smallest shift that has to be refused.
  config->shift = config->windowLength + 1;
  const RcPtr<CntrObj> object = makeObject(std::move(config));
  const auto refusal = [](const char* type, const BinBuilder::Settings& settings) {
    return refusalOf([&] { ElementRig(type, settings).init(); }).substr(0, 3);
  };
  EXPECT_EQ(refusal("psd-magphase", {{"config", object}, {"allow-flushing", 0}, {"use-phase", 0}}), "17 ");
  EXPECT_EQ(refusal("synth-psd", {{"config", object}}), "17 ");
}

}  // namespace
}  // namespace vrn::test
