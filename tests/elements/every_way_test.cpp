// What an element gives must not depend on how its input is split, on threads, or on a save and a load. Each row's
// expected output comes from the element's engine, or from its formula, applied to the whole input.
//
// The feature extractors, the switches, the pad, the window and the endpointer have the same check in their own files.
#include "support/every_way.h"

#include <cmath>
#include <numeric>

#include "dsp/features/cepstrum.h"
#include "dsp/features/feature_context.h"
#include "dsp/features/feature_extractor.h"
#include "dsp/features/mfcc.h"
#include "dsp/features/pmvdr.h"
#include "dsp/features/psd_synth.h"
#include "dsp/fixed/fixed_math.h"
#include "dsp/noise/denoise.h"
#include "nn/convert/quantise.h"
#include "nn/engine/dnn.h"
#include "support/paths.h"
#include "support/random_nets.h"
#include "support/recordings.h"

namespace vrn::test {
namespace {

using Settings = BinBuilder::Settings;

// A row is made in two parts at different times. The make function computes `expected` at once, so
// its callbacks may hold references to its locals. `build` runs after that function has returned,
// so it must own what it uses, hence the [=] captures in the builders. It must not declare "in"
// and "out", since the test has already done so.
struct Case {
  RigAction build;  // Between the channels "in" and "out".
  std::string expected;
};

constexpr int kSize = 4;  // Values in a vector.

// The input of every case, read as whatever the element takes. It is a whole number of each one's elements.
const Samples& speech() {
  // 5040 samples are 10080 bytes, which every grouping below divides: 630 vectors of four 32-bit
  // values, 560 groups of 18 bytes (such a vector and one word), 1008 groups of 10 bytes, or 126
  // frames of 40 samples. If you change the length, check each of these again.
  static const Samples samples = [] {
    const Samples all = shortSpeech();
    return Samples(all.begin() + 8000, all.begin() + 8000 + 5040);
  }();
  return samples;
}

// Joins what `function` makes of each `count` values of the input.
template <typename In>
std::string eachGroup(size_t count, auto function) {
  // `function` sees the groups in input order, once each, so a callback may carry state from one
  // call to the next, as the averages and filters below do. The number of values must be a
  // multiple of `count`, because subspan() may not reach past the end.
  const std::vector<In> values = valuesIn<In>(bytesOf(speech()));
  std::string bytes;
  for (size_t at = 0; at < values.size(); at += count) bytes += bytesOf(function(std::span(values).subspan(at, count)));
  return bytes;
}

// The cast to Out drops the fraction, so a callback that has to round or floor must do so itself.
template <typename In, typename Out>
std::string eachValue(auto function) {
  return eachGroup<In>(1, [&](auto x) { return std::vector{static_cast<Out>(function(x[0]))}; });
}

// The input alternates between a vector and one 16-bit word for each of its values, or for all of them.
template <typename In, typename Out>
std::string eachPair(size_t words, auto function) {
  // With one word, i % words is 0 for each value, so all four share that word. With four words,
  // value i goes with word i. The group is cut as bytes because the vector and its words may
  // differ in type.
  return eachGroup<char>(kSize * sizeof(In) + words * sizeof(int16_t), [&](std::span<const char> bytes) {
    const std::string frame(bytes.begin(), bytes.end());
    const Samples y = valuesIn<int16_t>(frame.substr(kSize * sizeof(In)));
    std::vector<Out> out(kSize);
    for (size_t i = 0; i < kSize; ++i) out[i] = static_cast<Out>(function(valuesIn<In>(frame)[i], y[i % words]));
    return out;
  });
}

// Type and settings are copied into the action, which also keeps a config object alive until the
// graph is built.
RigAction alone(const std::string& type, const Settings& settings) {
  return [=](ModelRig& rig) { rig.add("e", type, settings).chain({"in", "e", "out"}); };
}

RigAction vectors(const std::string& type, Settings settings = {}) {
  settings.emplace_back("vector-size", kSize);
  return alone(type, settings);
}

// Deals the input out to the element's first port and to `second`, in elements of those sizes.
RigAction pairs(const std::string& type, Settings settings, int firstSize, const std::string& second, int secondSize) {
  // The sizes are in bytes and the demultiplexer takes turns between its outputs, so they must
  // describe the layout that eachPair() reads. For the shift below, 8 bytes go to the first port,
  // then 2 to the second, and so on: 10 bytes a round, as in eachPair<int16_t>(1).
  settings.emplace_back("vector-size", kSize);
  return [=](ModelRig& rig) {
    rig.add("dmx", "switch-dmx",
            {{"element-size-in:0", 2},
             {"element-size-out:0", firstSize},
             {"element-size-out:1", secondSize},
             {"stride-out:0", 1},
             {"stride-out:1", 1}});
    rig.add("e", type, settings).chain({"in", "dmx", "e", "out"}).connect("dmx.out:1", "e." + second);
  };
}

// Sizes are in bytes: 16-bit input and 32-bit output, which is why the rows that use this expect
// int or int32_t results.
Settings widening(Settings more) {
  more.insert(more.end(), {{"src-element-size", 2}, {"dst-element-size", 4}});
  return more;
}

// ---- Channels.

Case history() {
  // This element, the recorder and the merge are expected to hand on their input unchanged, so the
  // input's own bytes are the expected output.
  return {alone("history-buffer", {{"element-size", 2}, {"max-chunk", 50}, {"buffer-size", 30}}), bytesOf(speech())};
}

Case recorder() {
  // Static, because the graph runs after this function has returned, when a local folder would
  // already be destroyed.
  static const TempDir folder;
  return {alone("audiofilter-debug", {{"file-name", folder / "debug"}}), bytesOf(speech())};
}

Case merge() { return {alone("switch-merge", {{"element-size", 2}, {"max-chunk", 5}}), bytesOf(speech())}; }

Case copy() {
  const Settings settings{{"in-element", 4},  {"in-min-chunk", 1},  {"in-max-chunk", 3},
                          {"out-element", 2}, {"out-min-chunk", 1}, {"out-max-chunk", 2}};
  // The cast to 16 bits keeps the low half of each value: 0x12345678 gives 0x5678.
  return {alone("chancopy-test", settings), eachValue<uint32_t, uint16_t>(std::identity())};
}

Case vadContext() {
  const RcPtr<CntrObj> config = makeObject(fcontextDefCreate(1, 1, 1));
  // Of every six samples the last three come out: 0 1 2 3 4 5 gives 3 4 5.
  return {alone("featfiltervad-context",
                {{"config", config}, {"scalar-size", 2}, {"frame-size", 10}, {"stride-out:0", 2}, {"skip-first", 0}}),
          eachGroup<int16_t>(6, [](auto two) { return Samples(two.begin() + 3, two.end()); })};
}

// ---- Audio.

Case pmvdr() {
  // The engine is not flushed, so samples at the end that complete no frame give nothing.
  const RcPtr<CntrObj> config = makeObject(pmvdrCreateC(pmvdrDefaultConfig()));
  return {alone("feature-pmvdr", {{"config", config}}),
          bytesOf(collectFrames(*pmvdrCreateOb(*config->as<PmvdrConstants>()), speech(), false).values)};
}

// The frames that the front end holds back must come out once, and after those of the zeros.
Case paddedMfcc() {
  const RcPtr<CntrObj> config = makeObject(imfccddCreateC({.sampleRate = kRecordingRate}));
  // resize() fills the new samples with zeros. The first 1000 of them match the pad element's
  // flush-samples.
  Samples padded = speech();
  padded.resize(padded.size() + 1000 + 240);
  return {[=](ModelRig& rig) {
            rig.add("pad", "audiopad-flush", {{"flush-samples", 1000}});
            rig.add("e", "feature-imfccdd", {{"config", config}}).chain({"in", "pad", "e", "out"});
          },
          bytesOf(collectFrames(*imfccddCreateOb(*config->as<MfccConstants>()), padded, true).values)};
}

Case stt() {
  // The extractor's false goes with use-vad 0, and the true given to computeFeatures() with
  // allow-flushing 1. The two sides must be changed together.
  FeatureExtractor extractor(false);
  return {alone("feature-stt", {{"use-vad", 0}, {"allow-flushing", 1}, {"min-chunk", 100}}), bytesOf([&] {
            const auto frames = extractor.computeFeatures(speech(), kRecordingRate, true);
            return std::vector(frames.begin(), frames.end());
          }())};
}

// Runs analysis, denoiser and synthesis by hand, frame by frame, as the three connected elements
// should do it.
Case resynthesis() {
  constexpr size_t kBins = 256;
  constexpr size_t kShift = 240;
  const RcPtr<CntrObj> config = makeObject(modFeaturePsdConfigHamming(kRecordingRate, 0.97, 30, 15));
  const auto analysis = modFeaturePsdCreate(*config->as<PsdConfig>());
  const auto synthesis = modFeatureSynthCreate(*config->as<PsdConfig>());
  const auto denoiser = denoiseCreateWithParams(kRecordingRate, 24, 15, 1, true, false);

  Samples audio = speech();
  // A zero goes in front of the first sample, and the loop stops once a single sample is left, so
  // that sample does not start a frame of its own.
  audio.insert(audio.begin(), 0);
  Samples back;
  Samples tail(kShift);
  for (std::span<const int16_t> rest = audio; rest.size() > 1;) {
    std::array<uint32_t, kBins> power{};
    std::array<int16_t, kBins> phases{};
    int16_t exponent = 0;
    rest = rest.subspan(modFeaturePsdFrame(*analysis, rest, power, exponent, phases));

    // Every bin starts from a bias of 1, and the last of the 257 values keeps it because the
    // spectrum fills only 256. With exponent 0 a power of 1000 becomes 1 + 1000 * 4 = 4001. If the
    // denoiser left that alone, the way back would give 4001 / 4 - 0.5 = 999.75 before saturate().
    std::vector<float> frame(kBins + 1, 1);
    for (size_t i = 0; i < kBins; ++i) frame[i] += std::ldexp(static_cast<float>(power[i]), exponent + 2);
    denoiseProcessFrame(*denoiser, frame, true);
    for (size_t i = 0; i < kBins; ++i) power[i] = saturate<uint32_t>(std::ldexp(double{frame[i]}, -exponent - 2) - 0.5);

    // Read this before the resize, after which back() would be one of the new zeros. The span over
    // the new samples must in turn be taken after the resize, which may move the buffer. `tail`
    // lives outside the loop so that what one frame leaves in it reaches the next.
    const int16_t last = back.empty() ? int16_t{0} : back.back();
    back.resize(back.size() + kShift);
    modFeatureSynthApply(*synthesis, power, exponent, phases, last, std::span(back).last(kShift), tail);
  }
  // The exponent goes through the denoiser on its way to the synthesis, while the phases bypass
  // it. The synthesis has no config of its own and names the analysis element instead.
  return {[=](ModelRig& rig) {
            rig.add("psd", "psd-magphase", {{"config", config}, {"allow-flushing", 1}, {"use-phase", 1}});
            rig.add("denoise", "psdmag-denoise", {{"vector-size", int{kBins}}, {"noise-gate", 0}});
            rig.add("synth", "synth-psd", {{"psd-name", ".psd"}}).chain({"in", "psd", "denoise", "synth", "out"});
            rig.connect("psd.right-shift", "denoise.right-shift").connect("denoise.right-shift", "synth.right-shift");
            rig.connect("psd.phase", "synth.phase");
          },
          bytesOf(back)};
}

// ---- Vectors.

Case sum() {
  // The shift comes before the negation: a sum of 7 gives 7 >> 1 = 3 and then -3, whereas shifting
  // -7 would give -4.
  return {
      vectors("pointwise1-add", widening({{"right-shift", 1}, {"negate:0", 1}})),
      eachGroup<int16_t>(kSize, [](auto x) { return std::vector{-(std::accumulate(x.begin(), x.end(), 0) >> 1)}; })};
}

Case square() {
  // The parameter is unsigned and 32 bits wide so that the largest product, 65535 * 65535 =
  // 4294836225, fits. As int it would overflow.
  return {vectors("pointwise1-square"), eachValue<uint16_t, uint32_t>([](uint32_t x) { return x * x; })};
}

Case root() {
  // The root is cut, not rounded: 15 gives 3. Even the largest input, 4294967295, gives 65535 and
  // so fits 16 bits.
  return {vectors("pointwise1-sqrt"), eachValue<uint32_t, uint16_t>([](double x) { return std::sqrt(x); })};
}

Case entropy() {
  // Inverted and scaled by 4096: four equal values have the full entropy log(4) and give 0, and a
  // single value other than zero gives 4096. Zeros are skipped because log(0) is not finite. A
  // vector of zeros alone thus never divides by its total of 0, and gives 4096 too.
  return {vectors("pointwise1-entropy", {{"invert:0", 1}}), eachGroup<uint32_t>(kSize, [](auto x) {
            const double total = std::accumulate(x.begin(), x.end(), 0.0);
            double nats = 0;
            for (const double value : x) nats -= value == 0 ? 0 : value / total * std::log(value / total);
            return Samples{static_cast<int16_t>(4096 * (1 - nats / std::log(kSize)))};
          })};
}

Case logarithm() {
  auto log = newRecord<LogTableRecord>();
  // Fills the table with 11, 22, up to 704. Any table would do, since the element and the engine's
  // function read the same one.
  std::ranges::generate(allocateArray(log->table, log->size, 64), [step = int16_t{0}]() mutable { return step += 11; });
  // This must come before the return statement, which moves the table into the config object.
  const std::string expected =
      eachPair<uint32_t, int16_t>(1, [&](uint32_t x, int exponent) { return modFeatureLibLog(*log, x, exponent); });
  return {pairs("pointwise1shift-log", {{"config", makeObject(std::move(log))}}, 4 * kSize, "right-shift", 2),
          expected};
}

Case difference() {
  // Here the shift follows the subtraction and rounds down: 2 and 5 give -3 >> 1 = -2.
  return {pairs("pointwise2-add", widening({{"right-shift", 1}, {"negate:1", 1}}), 2 * kSize, "in:1", 2 * kSize),
          eachPair<int16_t, int32_t>(kSize, [](int x, int y) { return (x - y) >> 1; })};
}

Case shift() {
  // The scalar counts in units of 1/4096 and is rounded to a whole shift. 6000 gives 8048 >> 12 =
  // 1 and doubles x; -2049 gives -1, so that 5 becomes 2.5 and then 2. A 16-bit scalar yields
  // shifts from -8 to 8, so the result fits 32 bits.
  return {pairs("vecscalar-shift", widening({{"scale", 1.0 / 4096}}), 2 * kSize, "scalar:0", 2),
          eachPair<int16_t, int32_t>(1, [](int x, int y) { return std::floor(std::ldexp(x, (y + 2048) >> 12)); })};
}

Case timesConstant() {
  const RcPtr<CntrObj> factors = makeKeyed("k", Samples(kSize, -3));
  return {[=](ModelRig& rig) {
            rig.add("factors", "constant-vector", {{"config", factors}});
            // vectors() returns an action, which is run here on the same rig; it connects the
            // first input and the output. The product is shifted as a whole: 3 gives -9 >> 2 = -3.
            vectors("pointwise2-mul", widening({{"right-shift", 2}}))(rig);
            rig.connect("factors", "e.in:1");
          },
          eachValue<int16_t, int32_t>([](int x) { return x * -3 >> 2; })};
}

Case average() {
  double total = 0;
  double frames = 0;
  return {alone("pointwise1-ave", {{"filter-scale", makeKeyed("k", std::vector{0.5})},
                                   {"filter-time-constant", makeKeyed("k", Samples{8})}}),
          eachValue<int16_t, int16_t>([&](double x) {
            // The first 8 values are summed in full; after that the total loses an eighth before
            // each new value. A steady input of 100 gives 100 / 2 / 1 = 50 at first, and still 800
            // / 2 / 8 = 50 from the eighth value on. `frames` is counted up before it divides, so
            // it is at least 1.
            total = (++frames > 8 ? total * 7 / 8 : total) + x;
            return std::round(total / 2 / std::min(frames, 8.0));
          })};
}

Case lowPass() {
  std::array<float, kSize> state{};
  size_t index = 0;
  return {vectors("pointwise1-lpf", {{"coeff:0", 0.75}, {"coeff:1", 0.25}, {"exp:0", 0}, {"out-min-chunk", 1}}),
          eachValue<int16_t, int16_t>([&](float x) {
            // Each position in the vector has its own state, which keeps its fraction; only the
            // output is rounded. Two inputs of 8 take the state to 2 and then to 2 + 1.5 = 3.5,
            // which comes out as 4.
            float& y = state[index++ % kSize];
            y = x / 4 + 0.75F * y;
            return std::floor(y + 0.5);
          })};
}

Case meanSubtraction() {
  std::array<int, kSize> means{};
  int index = 0;
  return {vectors("pointwise1-meansub"), eachValue<int16_t, int16_t>([&](int x) {
            // The weight is the number of vectors already seen, at most 33, and must be read
            // before `index` moves on.
            const int weight = std::min(index / kSize, 33);
            int& mean = means[index++ % kSize];
            // exchange() returns the old mean, so a value is compared with the mean of those
            // before it. Means are held times 1024. The first value x comes out as it is and sets
            // the mean to x * 1024; a second x then gives 0. The cap on the weight also keeps the
            // sum within an int: 34 * 32768 * 1024 is about 1.14 billion.
            return std::clamp(x - std::exchange(mean, (mean * weight + x * 1024) / (weight + 1)) / 1024, -32767, 32767);
          })};
}

// ---- Transforms.

Case deepNet() {
  const RcPtr<CntrObj> model = makeObject(dnnFToC(*randomAcousticNet({40, 32, 20})));
  const Owned<DnnNet> net = dnnInitC(*model->as<DnnC>());
  // Each 40 samples are one input frame of the net and give 20 float scores. A failed dnnThink()
  // fails the row, since the make function runs inside the test.
  return {alone("transform-cdnn", {{"config", model}, {"source-type", 0}, {"transform-type", 1}}),
          eachGroup<int16_t>(40, [&](auto features) {
            std::vector<float> scores(20);
            EXPECT_TRUE(
                dnnThink(*net, {DnnVectorType::Fixed, features.data()}, {DnnVectorType::Float, scores.data()}).ok());
            return scores;
          })};
}

Case cepstrum() {
  const RcPtr<CntrObj> constants = makeObject(modFeatureCepstrumCreate(40, 13, 0.6F));
  // Each 40 samples count as one frame of bands and give 13 values. The element and the engine
  // read the same constants.
  return {alone("transform-cepstrum", {{"config", constants}}), eachGroup<int16_t>(40, [&](auto bands) {
            Samples cepstra(13);
            modFeatureCepstrumApply(*constants->as<CepstrumConstants>(), bands, cepstra);
            return cepstra;
          })};
}

// Two frames lie one deviation to either side of their mean.
Case zNorm() {
  return {
      alone("transform-znorm", {{"vector-size", 1}, {"context-width", 2}, {"transpose", 0}, {"skip-edge-zeros", 0}}),
      eachGroup<int16_t>(2, [](auto x) {
        // 10 and 4 have the mean 7, so half is 3 and the results are close to 1 and -1. For equal
        // values the small constant prevents 0 / 0, and (0 - half) yields +0, where -half would
        // yield -0, whose bytes differ.
        const float half = static_cast<float>(x[0] - x[1]) / 2;
        const float deviation = std::abs(half) + 0.00001F;
        return std::vector{half / deviation, (0 - half) / deviation};
      })};
}

// Holds a function rather than a finished Case, so that recordings are read and engines run inside
// the test, not while the tests are being registered.
struct Row {
  const char* name;
  Case (*make)();
};

// GoogleTest finds this by its name and prints the row with it in place of the raw bytes of the
// struct.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

#define ROW(function) \
  Row { #function, function }

class EveryWay : public testing::TestWithParam<Row> {};

TEST_P(EveryWay, GivesTheResultOfTheWholeInputThreadedOrNot) {
  const Case row = GetParam().make();
  // An empty expectation would be met by an element that gives nothing at all.
  ASSERT_FALSE(row.expected.empty());
  // The channels must exist before the row's builder connects to them; the comma operator keeps
  // that order.
  expectEveryWay([&](ModelRig& rig) { rig.input("in").output("out"), row.build(rig); }, bytesOf(speech()),
                 {row.expected});
}

// A new case runs only once it is listed here. Its function's name becomes part of the test's
// name, so it must be unique and free of underscores.
INSTANTIATE_TEST_SUITE_P(Elements, EveryWay,
                         testing::Values(ROW(history), ROW(recorder), ROW(merge), ROW(copy), ROW(vadContext),
                                         ROW(pmvdr), ROW(paddedMfcc), ROW(stt), ROW(resynthesis), ROW(sum), ROW(square),
                                         ROW(root), ROW(entropy), ROW(logarithm), ROW(difference), ROW(shift),
                                         ROW(timesConstant), ROW(average), ROW(lowPass), ROW(meanSubtraction),
                                         ROW(deepNet), ROW(cepstrum), ROW(zNorm)),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vrn::test
