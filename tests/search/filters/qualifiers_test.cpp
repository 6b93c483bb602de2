// The post-qualifiers, each as "e" in a bin that takes results on "in" and, if it needs them, frames on "frames".
#include <cmath>
#include <numeric>

#include "nn/convert/quantise.h"
#include "nn/engine/dnn.h"
#include "nn/qualifier/float_moments.h"
#include "nn/qualifier/nnpq.h"
#include "nn/qualifier/nnpq_build.h"
#include "nn/qualifier/nnpq_convert.h"
#include "search/result_rig.h"
#include "support/paths.h"
#include "support/random_nets.h"
#include "support/search_models.h"

namespace vrn::test {
namespace {

using Settings = BinBuilder::Settings;
using Values = std::vector<int16_t>;
using testing::DoubleNear;
using testing::Pointwise;

RcPtr<CntrObj> labels(const std::vector<std::string_view>& texts) { return makeKeyedStringArray("k", texts); }
RcPtr<CntrObj> reals(const std::vector<double>& values) { return makeKeyed("k", values); }

// Runs one element, "e", between "in" and "out". A result that "e" passes on reaches the rig's
// handler and is noted in heard; one that it drops leaves heard empty. The names a and b are a
// setting of the bin itself, which elements reach by the path .names.
class QualifierRig : public ResultRig {
 public:
  QualifierRig() {
    check(dataFlowMapSetting(flow(), "names", Key::ConfigObject, nullptr));
    set("names", makeObject(makeNames({"a", "b"})));
  }

  // The later of two values for a key holds. `framePath` leads to the element's second input.
  void finishWith(const std::string& type, const Settings& settings, const Settings& more = {},
                  const Texts& framePath = {}) {
    add("e", type, settings);
    if (!framePath.empty()) chain(framePath);
    for (const auto& [key, value] : more) set("e." + key, value);
    input("in").connect("in", "e.spot-result");
    endWith("e");
  }

  bool passes(const ResultPtr& result, const Values& nextFrame = {}) {
    // What earlier results left is cleared first, so that only this one counts. Elements that wait
    // for audio after the phrase need nextFrame before they hand the result on; for the others it
    // stays empty.
    heard.clear();
    send(result);
    if (!nextFrame.empty()) push(nextFrame);
    return !heard.empty();
  }

  // A handler may change a setting at any time. This one does so when "e" has passed a result on.
  void changeOnResult(const std::string& key, const BinBuilder::Value& value) {
    // Key and value are captured by copy, because the handler runs in a later push, when the
    // arguments may be gone.
    on("out.callback", [this, key, value] { set("e." + key, value); });
  }

  // In one push, and so in one run.
  void sendBoth(const ResultPtr& first, const ResultPtr& second) {
    // Each pointer carries a reference of its own, so a result given twice is retained twice. The
    // push takes the size in bytes, not the number of results.
    const void* references[]{rcRetain(first.get()), rcRetain(second.get())};
    check(dataFlowPush(flow(), "in", references, sizeof references));
  }
};

// ---- Signal to noise.

class EnergyRig : public QualifierRig {
 public:
  EnergyRig(const std::string& type, const Settings& settings, double frameMs = 10) {
    // An element of the history is one 16-bit energy in dB times 256. The frame length is a
    // setting made on the history by hand, and a length of 0 there makes "e" refuse to start.
    add("source", "history-buffer", {{"element-size", 2}, {"buffer-size", 0}, {"max-chunk", 1}});
    check(dataFlowEnsureSetting(flow(), "source.frame-size-ms", Key::ConfigDouble));
    set("source.frame-size-ms", frameMs).input("frames");
    finishWith(type, {{"feature-type", "pmvdr"}, {"method", 1}}, settings, {"frames", "source", "e.log-energy"});
  }

  // A second of noise at 20 dB, and then one at this level.
  void hear(int decibels) { push(Values(100, 20 * 256)).push(Values(100, static_cast<int16_t>(decibels * 256))); }
  // One more frame, at the noise level, makes the element judge the result that it holds.
  bool passes(const ResultPtr& result) { return QualifierRig::passes(result, {20 * 256}); }
};

TEST(SnrFilters, MeasureThePhraseAgainstTheNoiseBeforeIt) {
  EnergyRig rig("spotenergy-add", {{"unknown-snr", -7}});
  rig.send(DataFlowEvent::LoadComplete);
  rig.init();
  // 30000 ms are 3000 frames of 10 ms, the same as the result's frameOffset below. So the phrase
  // at 100 to 200 lies on the second hundred frames heard, those at 40 dB, with the noise in the
  // hundred before it.
  rig.set("start-offset-ms", 30000);
  rig.hear(40);
  const ResultPtr result = resultOf("go", 100, 200);
  result->frameOffset = 3000;
  EXPECT_TRUE(rig.passes(result));
  const auto measures = [&] {
    return std::vector<double>{result->phrase->SNR, result->phrase->signalEnergy, result->phrase->noiseEnergy};
  };
  // The noise is also in what is heard during the phrase, and is taken off as power: 10000 - 100 =
  // 9900, or 39.96 dB, which leaves an SNR of 19.96.
  const double signalDb = 10 * std::log10(1e4 - 1e2);
  EXPECT_THAT(measures(), Pointwise(DoubleNear(0.4), std::vector{signalDb - 20, signalDb, 20.0}));

  result->frameOffset = 0;  // Long gone.
  EXPECT_TRUE(rig.passes(result));
  // Frame 100 now lies before frame 3000, the first one heard, so nothing can be measured. The
  // result still passes, with unknown-snr for all three measures.
  EXPECT_EQ(measures(), std::vector(3, -7.0));
  EXPECT_EQ(refusalOf([&] { rig.set("e.signal-decay", 6000); }), "5 Value 6000.000000 is above limit 5000.000000");
  EXPECT_EQ(refusalOf([&] { rig.set("e.log-energy-offset", 1); }), "3 Setting is not supported for this feature type.");
}

TEST(SnrFilters, TheBinsStartOffsetReachesAnAdderOfAnyName) {
  // With this name the path to the setting is 116 characters long, and the offset set on the bin
  // has to arrive there all the same.
  const std::string name(100, 'n');
  ModelRig rig;
  rig.add(name, "spotenergy-add", {{"feature-type", "pmvdr"}, {"method", 1}});
  rig.send(DataFlowEvent::LoadComplete);
  rig.set("start-offset-ms", 300);
  EXPECT_EQ(rig.get<double>((name + ".start-offset-ms").c_str()), 300);
}

TEST(SnrFilters, DropWhatIsTooQuiet) {
  // Over noise at 20 dB, a phrase at 32 dB clears the 10 dB asked for and one at 29 dB does not.
  // With enable 0 the level no longer matters.
  for (const auto& [enable, decibels, passes] : {std::tuple{1, 32, true}, {1, 29, false}, {0, 29, true}}) {
    EnergyRig rig("spotenergy-epq", {{"enable", enable}, {"min-snr", 10}});
    rig.hear(decibels);
    const ResultPtr result = resultOf("go", 10, 110);
    // This element places the phrase by frameBase: 10 + 90 = 100, where the second hundred frames
    // start. By frameOffset it would begin at 5100, far past the 200 frames heard.
    result->frameBase = 90;
    result->frameOffset = 5090;
    EXPECT_EQ(rig.passes(result), passes);
  }
  // spotfilter-epq goes by the SNR that the result brings, so no frames are needed here. An SNR
  // equal to min-snr passes.
  for (const auto& [enable, snr, passes] : {std::tuple{1, 10.0F, true}, {1, 9.5F, false}, {0, 9.5F, true}}) {
    QualifierRig rig;
    rig.finishWith("spotfilter-epq", {{"enable", enable}, {"min-snr", 10}});
    const ResultPtr result = resultOf("go", 10, 110);
    result->phrase->SNR = snr;
    EXPECT_EQ(rig.passes(result), passes);
  }
}

TEST(SnrFilters, RefuseWhatTheyCannotMeasure) {
  EXPECT_EQ(refusalOf([] { EnergyRig("spotenergy-add", {}, 0).init(); }), "5 Invalid frame size 0.000000");
  // This method and the feature type below are refused while the rig is being built, without an
  // init.
  EXPECT_EQ(refusalOf([] { EnergyRig("spotenergy-add", {{"method", 2}}); }), "5 method should be [0, 1], not 2");
  EXPECT_EQ(refusalOf([] {
              EnergyRig("spotenergy-epq", {{"feature-type", "modfeature"}});
            }),
            "5 unknown feature type \"modfeature\"");
}

// ---- nnPQ.

ResultPtr spokenResult() {
  ResultPtr result = resultOf("go", 0, 25);
  result->phones =
      listOf({{0, 4, 400, 1, 0, "a"}, {4, 6, -300, 2, 0, "b"}, {6, 17, 60, 1, 0, "a"}, {17, 25, 5, 0, 0, "x"}});
  // A copy, so that a test can shorten the phones and leave the models as they are.
  result->models = seglistCopy(result->phones.get());
  // All three are whole 128ths, so the integer qualifier can be given them without rounding: 12.25
  // * 128 = 1568, 50 * 128 = 6400 and -3.5 * 128 = -448.
  result->phrase->SNR = 12.25;
  result->phrase->signalEnergy = 50;
  result->phrase->noiseEnergy = -3.5;
  // Set so that a test can see the float qualifier clear it on a result that it passes.
  result->set(DataFlowDecoderResult::kHasConfidence);
  return result;
}

std::vector<double> exactMoments(const seglist& phones) {
  const auto n = static_cast<double>(phones.count());
  // Averages f over the phones, with scores in 32nds and lengths in ms at 15 ms a frame. The first
  // phone counts as 400 / 32 = 12.5 and 4 * 15 = 60 ms.
  const auto mean = [&](auto f) {
    double sum = 0;
    for (const Segment& p : phones.segments) sum += f(p.score / 32.0, (p.end - p.begin) * 15.0);
    return sum / n;
  };
  const double ms = mean([](double s, double) { return s; }), md = mean([](double, double d) { return d; });
  const auto central = [&](int a, int b) {
    return mean([&](double s, double d) { return std::pow(s - ms, a) * std::pow(d - md, b); });
  };
  // The quotients below divide by these two, so the function needs phones that differ both in
  // score and in length, as those of spokenResult do.
  const double ss = std::sqrt(central(2, 0)), sd = std::sqrt(central(0, 2));
  std::vector moments{ms * n, md * n, ms * 250, md * 50, ss * 250, central(1, 1) / ss / sd * 5000, sd * 50};
  // The four third moments, from score alone at b = 0 to length alone at b = 3. std::cbrt keeps
  // the sign of a negative moment, where std::pow with 1/3 would give NaN.
  for (int b = 0; b < 4; ++b) {
    moments.push_back(std::cbrt(central(3 - b, b) / std::pow(ss, 3 - b) / std::pow(sd, b)) * 5000);
  }
  return moments;
}

// The two averages are one and two times the latest frame, over 1000.
class FloatRig : public QualifierRig {
 public:
  explicit FloatRig(const Settings& settings, int averageSize = 3) {
    // Both averages need the same frame, so the stream is doubled first. One element is
    // averageSize values of 2 bytes.
    add("dup", "chan-dup", {{"element-size", 2 * averageSize}, {"max-chunk", 1}})
        .input("frames")
        .connect("frames", "dup");
    // coeff:0 is 0, so nothing of earlier frames stays, and coeff:1 is the factor. A frame of 100,
    // 200, 700 gives 0.1, 0.2, 0.7 in the first average and 0.2, 0.4, 1.4 in the second.
    for (const int i : {0, 1}) {
      const std::string name = "average" + std::to_string(i);
      add(name, "pointwise1-lpf",
          {{"vector-size", averageSize},
           {"coeff:0", 0},
           {"coeff:1", i + 1},
           {"exp:0", 0},
           {"scale", 1000},
           {"out-min-chunk", 0}});
      connect("dup.sink:" + std::to_string(i), name);
    }
    // The element finds the averages by their data-ptr paths and not over a connection, so they
    // are added to the bin before it. With mu 0 and sigma 1 the features go in unchanged, and
    // threshold 0 lets results through whatever their score.
    finishWith("spotfilter-nnpq",
               {{"config", makeObject(randomAcousticNet({23, 2}))},
                {"filter-key:0", ".average0.data-ptr"},
                {"filter-key:1", ".average1.data-ptr"},
                {"mu", makeKeyed("k", std::vector<float>(23))},
                {"sigma", makeKeyed("k", std::vector<float>(23, 1))},
                {"names-key", ".names"},
                {"threshold", 0}},
               settings);
  }
};

TEST(FloatQualifier, AgreesWithADoublePrecisionModel) {
  std::vector<double> features = exactMoments(*spokenResult()->phones);
  EXPECT_THAT(nnpqFloatMoments(spokenResult()->phones->segments), Pointwise(DoubleNear(0.05), features));
  // The eleven moments and these twelve values make up the 23 inputs: first the two averages of
  // the frame pushed below, and at the end the phrase's SNR, signal energy and noise energy.
  features.insert(features.end(), {0.1, 0.2, 0.7, 0.2, 0.4, 1.4, 0, 15, 2, 12.25, 50, -3.5});

  // Each feature lies a different share of a small deviation from its mean, so that an error in any shows.
  const RecordPtr<DnnF> net = randomAcousticNet({23, 2});
  std::vector<float> means, deviations;
  // A unit has 24 weights, 23 for the inputs and then its bias, so the sums start from entries 23
  // and 47.
  double sums[2]{net->weights[23], net->weights[47]};
  for (size_t i = 0; i < features.size(); ++i) {
    const double z = std::sin(i * 1.7);
    deviations.push_back(static_cast<float>(0.1 + std::abs(features[i]) / 20));
    // Chosen so that (feature - mean) / deviation gives z back. The 0.1 in the deviation keeps it
    // above zero for the feature that is 0.
    means.push_back(static_cast<float>(features[i] - z * deviations[i]));
    // The net is given half of the normalised value, hence z / 2.
    for (const int unit : {0, 1}) sums[unit] += z / 2 * net->weights[24 * unit + i];
  }
  const auto sigmoid = [](double x) { return 1 / (1 + std::exp(-x)); };
  // Both outputs go through the sigmoid, and the score is the second one's share of their sum.
  const double score = sigmoid(sums[1]) / (sigmoid(sums[0]) + sigmoid(sums[1]));

  // Thresholds this close on either side pin the score down to 0.0005: the result passes just
  // below it and is dropped just above. The confidence flag is cleared only when it passes.
  for (const double margin : {-5e-4, 5e-4}) {
    FloatRig rig({{"mu", makeKeyed("k", means)}, {"sigma", makeKeyed("k", deviations)}, {"threshold", score + margin}});
    rig.push(Values{100, 200, 700});
    const ResultPtr result = spokenResult();
    EXPECT_EQ(rig.passes(result), margin < 0);
    EXPECT_EQ(result->has(DataFlowDecoderResult::kHasConfidence), margin > 0);
  }
}

TEST(FloatQualifier, TakesAnyResultButNotAModelOfAnotherSize) {
  FloatRig rig({});
  rig.push(Values(3));
  const ResultPtr onePhone = spokenResult();
  // With a single phone both deviations are 0, and the moments would divide by them. Such a result
  // must still get a score, and so must the new one below.
  onePhone->phones->segments.resize(1);
  EXPECT_TRUE(rig.passes(onePhone));
  EXPECT_TRUE(rig.passes(lvcsrResultNew()));

  EXPECT_EQ(refusalOf([] {
              FloatRig({{"mu", makeKeyed("k", std::vector<float>(22))}}).init();
            }),
            "10 There are 23 features, but mu has 22 values, sigma 23 and the net 23 inputs.");
  EXPECT_EQ(refusalOf([] {
              FloatRig({{"config", makeObject(randomAcousticNet({23, 3}))}}).init();
            }),
            "10 The net must have 2 outputs, not 3.");
  // Frames of two values in place of three, so that it is the averages that do not fit, not the
  // model.
  EXPECT_EQ(refusalOf([] { FloatRig({}, 2).init(); }),
            "10 \".average0.data-ptr\" has 2 values, but there are 3 states.");
}

class IntegerQualifier : public testing::Test {
 protected:
  static constexpr size_t kFeatures = 8;  // Two moments, three averages and the three SNR measures.

  struct Rig : QualifierRig {
    explicit Rig(const Settings& settings) {
      // The input has to exist before finishWith chains it to the element.
      input("frames");
      finishWith("spotprobfilter-nnpq", {{"names-key", ".names"}}, settings, {"frames", "e.state-log-prob"});
    }
  };

  RecordPtr<NnpqC4> model(int32_t threshold, size_t classCount = 1) {
    const std::string_view word = "go";
    const std::vector<float> means(kFeatures), deviations(kFeatures, 8192);
    // The classes are all alike, and so are the nets, so classCount changes only the shape of the
    // model. The spec points to the locals here, which live until the model is made.
    const std::vector classes(classCount, NnpqClassSpec{{&word, 1}, means, deviations, threshold});
    const std::vector nets(classCount, *net_);
    const float halfLife = 300;
    NnpqModelSpec spec{nets, 10, classes, {&halfLife, 1}};
    spec.extra1 = spec.extra2 = spec.extra3 = true;
    return nnpqModelCreate(spec, names_.get(), error_);
  }

  // What the qualifier itself makes of the exact probabilities and measures.
  int32_t expectedScore(size_t frames) {
    const RecordPtr<NnpqC4> stored = model(0);
    const Owned<nnpqOb> pq = nnpqCreate(*stored, names_.get(), error_);
    Values probabilities;
    // The frames are natural logs in 1024ths, while the statistics take probabilities in 32768ths.
    // A log of 0 gives 32768, one more than 16 bits hold, hence the saturation.
    for (const int16_t log : frame_) probabilities.push_back(saturate16(std::exp(log / 1024.0) * 32768));
    for (size_t i = 0; i < frames; ++i) nnpqUpdateStats(*pq, probabilities);
    const ResultPtr result = spokenResult();
    return nnpqEvaluate(*pq, {nullptr, result->phones.get(), nullptr, {1568, 6400, -448}}).score;
  }

  // The frames go in before the result, as the averages have to be there when it is judged. Gives
  // null for a dropped result, and otherwise the result with the scores that the element wrote
  // into it.
  ResultPtr judge(Rig& rig, size_t frames = 250) {
    rig.push(Values());
    for (size_t i = 0; i < frames; ++i) rig.push(frame_);
    const ResultPtr result = spokenResult();
    return rig.passes(result) ? result : nullptr;
  }

  const Values frame_{-2000, 300, -700, 0, 0, 0};
  RecordPtr<Names> names_ = makeNames({"a", "b"});
  RecordPtr<DnnC> net_ = dnnFToC(*randomAcousticNet({kFeatures, 2}));
  NnpqError error_{};
};

TEST_F(IntegerQualifier, PassesByTheModelsThresholdOrItsOwn) {
  Rig plain({{"config", makeObject(model(0))}, {"reset", 1}});
  const ResultPtr result = judge(plain);
  ASSERT_TRUE(result);
  const auto score = static_cast<int>(result->pqRawScore);
  // The element works from the logs and the expected score from exact probabilities, so the two
  // may differ a little. The next check gives this margin its meaning: without any frames the
  // score would be more than 400 away.
  EXPECT_NEAR(score, expectedScore(250), 40);
  EXPECT_GT(std::abs(score - expectedScore(0)), 400);
  EXPECT_EQ(result->pqScore, score / 32768.0);
  // With reset at 1 the 250 frames before the last result no longer count, so a second result
  // without new frames gets exactly the score of no frames at all.
  EXPECT_EQ(judge(plain, 0)->pqRawScore, expectedScore(0));

  // An own threshold of -1 leaves the model's in force, and the others here replace it, whether
  // lower or higher. A score equal to the threshold passes, one below it does not.
  for (const auto& [ofModel, own, passes] :
       {std::tuple{score, -1, true}, {score + 1, -1, false}, {score + 1, score, true}, {0, score + 1, false}}) {
    Rig rig({{"config", makeObject(model(ofModel))}, {"pq-threshold", own}});
    EXPECT_EQ(judge(rig) != nullptr, passes);
  }
}

TEST_F(IntegerQualifier, UpgradesOldModelsAsFarAsItIsAsked) {
  // Takes a current model back two versions, from C4 over C3 to C2, for the element to bring
  // forward again.
  const auto old = [&] { return nnpqConvertC3toC2(nnpqConvertC4toC3(model(0).get()).get()); };
  Rig current({{"config", makeObject(model(0))}}), upgraded({{"config", makeObject(old())}});
  EXPECT_EQ(upgraded.read("e.config"), "nnpq/pqiC4");
  EXPECT_EQ(judge(upgraded)->pqRawScore, judge(current)->pqRawScore);

  Rig rig({{"config", makeObject(model(0))}});
  // The container below is built around the bare pointer, and this local keeps the model alive
  // meanwhile. Such a config is refused with 47, whereas one from makeObject is upgraded.
  const RecordPtr<NnpqC2> compiledIn = old();
  EXPECT_THAT(refusalOf([&] { rig.set("e.config", makeRc<CntrObj>(containerType<NnpqC2>(), compiledIn.get())); }),
              testing::StartsWith("47 "));
  rig.check(dataFlowMapSetting(rig.flow(), "nnpq-target-version", Key::ConfigDouble, nullptr));
  // The target is set before the config, because the upgrade happens when the config is set. It
  // then stops at C3, which can be read back but is refused by init.
  rig.set("nnpq-target-version", 3).set("e.config", makeObject(old()));
  EXPECT_EQ(rig.read("e.config"), "nnpq/pqiC3");
  EXPECT_THAT(refusalOf([&] { rig.init(); }), testing::StartsWith("11 "));
}

TEST_F(IntegerQualifier, RefusesWhatDoesNotFit) {
  const auto refusal = [](const Settings& settings) { return refusalOf([&] { Rig(settings).init(); }); };
  EXPECT_EQ(refusal({{"config", makeObject(model(0, 2))}, {"pq-threshold", 1000}}),
            "3 Cannot use pq-threshold setting with multi-phrase PQ filters.");
  // Each model is made to fit and then changed in one place: namesCrc in the first, and in the
  // second the number of averaged values, 7 against the 6 of frame_.
  RecordPtr<NnpqC4> foreign = model(0), wide = model(0);
  ++foreign->namesCrc;
  wide->statsDimension = 7;
  EXPECT_EQ(refusal({{"config", makeObject(std::move(foreign))}}), "1 nnPQ: Names object mismatch.");
  EXPECT_EQ(refusal({{"config", makeObject(std::move(wide))}}),
            "10 The model averages 7 values, but a frame has only 6.");
}

TEST_F(IntegerQualifier, AQualifierThatASettingTookAwayInARunIsMissedAtTheNextResult) {
  Rig rig({{"config", makeObject(model(0))}});
  rig.push(frame_);
  // The handler runs when the first result comes through, before the second of the same push is
  // judged. The second then finds no qualifier and is refused with 30.
  rig.changeOnResult("names-key", "");
  EXPECT_THAT(refusalOf([&] { rig.sendBoth(spokenResult(), spokenResult()); }), testing::StartsWith("30 "));
}

// ---- Whole words.

// Two features in a window of six frames. The history has frames 0 to 39, of which it holds the last 30.
class WholeWordRig : public QualifierRig {
 public:
  static RecordPtr<DnnMbF> net(uint32_t seed = 1) { return randomMatchboxClassifier(6, 2, 3, seed); }

  explicit WholeWordRig(const Settings& settings, int frameBytes = 4) {
    add("history", "history-buffer", {{"element-size", frameBytes}, {"buffer-size", 1}, {"max-chunk", 1}});
    input("frames").output("frames-out").chain({"frames", "history", "frames-out"});
    finishWith("spotfilter-matchboxnet",
               {{"config:0", makeObject(net())},
                {"vocabulary:0", labels({"a", "go on", "c"})},
                {"output-names", labels({"c", "go on", "a", "d"})},
                {"thresholds:2", reals({0, 0, 0, 0})},
                {"operating-point", 2},
                {"feature-buffer-name", ".history"},
                {"search-name", ".history"},
                {"frame-size", 10},
                {"delay", 100},
                {"padding", 1}},
               settings);
    check(dataFlowEnsureSetting(flow(), "history.start-offset-ms", Key::StartOffsetMs));
    init();
    // Frame n holds 100 * n and -n, so the values in a window tell which frames it was cut from.
    // The frames come after init, which refuses settings that do not fit before any is pushed.
    for (int frame = 0; frame < 40; ++frame) push(Values{int16_t(100 * frame), int16_t(-frame)});
  }
};

TEST(WholeWordQualifier, ShapesThePhraseIntoTheWindow) {
  struct Case {
    Settings settings;
    // Six frames of two values. The phrase has three frames, 20 to 22, so three are left over: all
    // behind it by default, one in front and two behind with align 1, all in front with align 2.
    // Transposed, the six first values come before the six second ones.
    Values window;
  };
  const TempDir dir;
  // A backoff of -1 starts one frame later and a hold-over of 1 ends one later, giving 21 to 23; a
  // backoff of -9 leaves no frames and so only zeros. Interpolation spreads the two steps between
  // three frames over five, 40 at a time. Normalising takes each feature by itself: 2000 lies 100
  // under the mean of 2100, with a deviation of 81.65, so it becomes -1.2247, and 5017 is that
  // times 4096.
  for (const Case& c : {
           Case{{}, {2000, -20, 2100, -21, 2200, -22, 0, 0, 0, 0, 0, 0}},
           Case{{{"align:0", 1}}, {0, 0, 2000, -20, 2100, -21, 2200, -22, 0, 0, 0, 0}},
           Case{{{"align:0", 2}, {"transpose:0", 1}}, {0, 0, 0, 2000, 2100, 2200, 0, 0, 0, -20, -21, -22}},
           Case{{{"backoff:0", -1}, {"hold-over:0", 1}}, {2100, -21, 2200, -22, 2300, -23, 0, 0, 0, 0, 0, 0}},
           Case{{{"backoff:0", -9}}, Values(12)},
           Case{{{"interpolate", 1}, {"interpolate-frames", 6}, {"align:0", 2}},
                {2000, -20, 2040, -20, 2080, -21, 2120, -21, 2160, -22, 2200, -22}},
           Case{{{"normalize:0", 3}, {"transpose:0", 1}}, {-5017, 0, 5017, 0, 0, 0, 5017, 0, -5017, 0, 0, 0}},
       }) {
    Settings settings{{"debug", 1}, {"prefix", dir / "w"}};
    settings.insert(settings.end(), c.settings.begin(), c.settings.end());
    WholeWordRig rig(settings);
    // 1000 ms are 100 frames, as is the result's frameOffset, so its frames 20 to 23 are also 20
    // to 23 in the history. The file name has them with the offset added, and the label with its
    // slash and space turned into underscores.
    rig.set("history.start-offset-ms", 1000);
    const ResultPtr result = resultOf("../go on", 20, 23);
    result->frameOffset = 100;
    rig.send(result);
    EXPECT_THAT(valuesIn<int16_t>(readFile(dir / "w0-.._go_on-120-123.int16")), Pointwise(DoubleNear(1), c.window));
  }
}

// For the frames from 20 on.
std::vector<double> exactScores(uint32_t seed, double (*transform)(double)) {
  const RecordPtr<DnnMbF> model = WholeWordRig::net(seed);
  // Frames 20 to 25. The phrase judged against this runs to 30, and of a phrase longer than the
  // window the first six frames count.
  const Values window{2000, -20, 2100, -21, 2200, -22, 2300, -23, 2400, -24, 2500, -25};
  float outputs[3]{};
  // The same engine runs the net here, so a comparison with these scores tests the cutting of the
  // window and the step from outputs to shares, not the net.
  EXPECT_TRUE(
      dnnThink(*dnnInitMbF(*model), {DnnVectorType::Fixed, window.data()}, {DnnVectorType::Float, outputs}).ok());
  const double sum = transform(outputs[0]) + transform(outputs[1]) + transform(outputs[2]);
  return {transform(outputs[0]) / sum, transform(outputs[1]) / sum, transform(outputs[2]) / sum};
}

TEST(WholeWordQualifier, JudgesTheLabelOrChoosesOneOrOnlyScores) {
  const std::vector<double> soft = exactScores(1, [](double x) { return std::exp(x); });
  const std::vector<double> sigmoid = exactScores(2, [](double x) { return 1 / (1 + std::exp(-x)); });
  const auto tooLong = [](const char* label = "go on") { return resultOf(label, 20, 30); };
  // "go on" is second both in the vocabulary and in output-names, so soft[1] meets the second
  // threshold. A billionth to either side decides, finer than a float could tell apart at this
  // size.
  for (const double margin : {-1e-9, 1e-9}) {
    EXPECT_EQ(WholeWordRig({{"reclassify", 0}, {"thresholds:2", reals({0, soft[1] + margin, 0, 0})}}).passes(tooLong()),
              margin < 0);
  }
  // With reclassify 0 the label has to be known to a model. As the rig is otherwise set, the best
  // output replaces the label, so "x" is accepted below.
  EXPECT_EQ(refusalOf([&] {
              WholeWordRig({{"reclassify", 0}}).send(tooLong("x"));
            }),
            "11 Spotter label \"x\" not found in any model.");

  const ResultPtr result = tooLong("x");
  const auto best = std::ranges::max_element(soft);
  EXPECT_TRUE(WholeWordRig({}).passes(result));
  EXPECT_EQ(result->words->firstLabel(), (Texts{"a", "go on", "c"})[best - soft.begin()]);
  EXPECT_NEAR(result->pqScore, *best, 1e-12);

  // pass-through lets the result by although no share can reach 2. The scores are in the order of
  // output-names, c, go on, a, d: net 0 has the first three as a, go on, c, and d is the second
  // output of net 3. Its other labels, y and z, are not among the output names and leave no score.
  EXPECT_TRUE(WholeWordRig({{"pass-through", 1},
                            {"threshold", 2},
                            {"config:3", makeObject(WholeWordRig::net(2))},
                            {"vocabulary:3", labels({"y", "d", "z"})},
                            {"apply-softmax:3", 2}})
                  .passes(result));
  EXPECT_THAT(result->wwScores, Pointwise(DoubleNear(1e-12), std::vector{soft[2], soft[1], soft[0], sigmoid[1]}));
}

TEST(WholeWordQualifier, SharesStayFiniteWhereTheExponentialsWouldOverflow) {
  for (const int squashing : {1, 2}) {
    RecordPtr<DnnMbF> model = WholeWordRig::net();
    // Larger weights lift an output above 1000, as the assertion below confirms. In double the
    // exponential overflows from about 710 on, and infinity divided by infinity is NaN.
    for (float& weight : std::span(model->weights, model->nWeights).last(33)) weight *= 1e4F;
    const Values window{2000, -20, 2100, -21, 2200, -22, 2300, -23, 2400, -24, 2500, -25};
    std::array<float, 3> outputs{};
    EXPECT_TRUE(
        dnnThink(*dnnInitMbF(*model), {DnnVectorType::Fixed, window.data()}, {DnnVectorType::Float, outputs.data()})
            .ok());
    ASSERT_GT(std::ranges::max(outputs), 1000);

    // In long double, where these exponentials still fit.
    std::array<long double, 3> shares{};
    for (size_t i = 0; i < 3; ++i) {
      const long double e = std::exp(static_cast<long double>(outputs[i]));
      // e / (e + 1) is the sigmoid written with the exponential. With either setting the shares
      // are then divided by their sum.
      shares[i] = squashing == 1 ? e : e / (e + 1);
    }
    const long double sum = shares[0] + shares[1] + shares[2];
    const ResultPtr result = resultOf("x", 20, 30);
    EXPECT_TRUE(
        WholeWordRig({{"config:0", makeObject(std::move(model))}, {"apply-softmax:0", squashing}}).passes(result));
    EXPECT_NEAR(result->pqScore, static_cast<double>(std::ranges::max(shares) / sum), 1e-9) << squashing;
  }
}

TEST(WholeWordQualifier, RefusesWhatDoesNotFit) {
  // Each case changes one setting of a rig that otherwise works. backoff:0 may be negative, as in
  // the window cases, but backoff:1 may not.
  const std::pair<Settings, const char*> cases[]{
      {{{"vocabulary:0", labels({"a"})}}, "10 vocabulary:0 has 1 labels, but its net has 3 outputs."},
      {{{"frame-size", 0}}, "11 Configuration for \"frame-size\" not found."},
      {{{"backoff:1", -3}}, "5 backoff:1 must be >= 0, not -3."},
      {{{"interpolate", 1}}, "10 Interpolation frame count (0) must be equal to the model input size (6)."},
      {{{"thresholds:21", reals({0})}}, "10 All thresholds value arrays must have the same number of elements."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusalOf([&] { WholeWordRig{c.first}; }), c.second);
  // A frame of 10 bytes is five values, and 12 is no multiple of 5. A frame of 1 byte holds no
  // whole value, so the size of 0 has to be caught before anything is divided by it.
  EXPECT_EQ(refusalOf([] { WholeWordRig({}, 10); }),
            "5 MatchboxNet input vector size (12) is not a multiple of the feature vector size (5).");
  EXPECT_EQ(refusalOf([] { WholeWordRig({}, 1); }),
            "5 MatchboxNet input vector size (12) is not a multiple of the feature vector size (0).");

  // Frames 0 to 9 have left the history, so this phrase starts too early. It is judged all the
  // same, but refused when debug is on.
  EXPECT_TRUE(WholeWordRig({}).passes(resultOf("a", 7, 9)));
  EXPECT_EQ(refusalOf([] {
              WholeWordRig({{"debug", 1}}).send(resultOf("a", 7, 9));
            }),
            "5 Feature ring buffer is 3 frames too small. Start frame 7, oldest buffer frame 10.");
}

TEST(ScoreCombiner, PassesRelabelsOrDropsByTheBestOutput) {
  const RecordPtr<DnnF> net = randomAcousticNet({4, 3});
  // The last 1 goes with the bias, the fifth weight of each unit. 0.75 is the raw score set below,
  // 24576 / 32768, and 0.6 and 0.3 are the second and third whole-word scores. The first of them,
  // 9, is no input, and would upset the score if it were used.
  const double inputs[]{0.25, 0.75, 0.6, 0.3, 1};
  std::vector<double> outputs;
  for (int unit = 0; unit < 3; ++unit) {
    outputs.push_back(1 / (1 + std::exp(-std::inner_product(inputs, inputs + 5, net->weights + 5 * unit, 0.0))));
  }
  const size_t best = std::ranges::max_element(outputs) - outputs.begin();
  const double score = outputs[best] / (outputs[0] + outputs[1] + outputs[2]);
  std::vector<std::string_view> names{"x", "y", "z"};
  names[best] = "go_on";

  const auto judge = [&](const char* label, const Settings& settings, Vector<double> scores = {9, 0.6, 0.3}) {
    // Only the best output can pass: its threshold lies just under its score, while the other two
    // are at 1, which a share does not reach.
    std::vector<double> thresholds(3, 1);
    thresholds[best] = score - 0.005;
    QualifierRig rig;
    rig.finishWith("spotfilter-combine",
                   {{"config", makeObject(dnnFToC(*net))},
                    {"output-names", labels(names)},
                    {"thresholds:3", reals(thresholds)},
                    {"operating-point", 3}},
                   settings);
    const ResultPtr result = resultOf(label, 1, 2);
    result->pqRawScore = 24576;
    result->wwScores = std::move(scores);
    if (!rig.passes(result)) return std::string("dropped");
    // The element runs the net as converted by dnnFToC, so its score agrees with the one computed
    // above only to within 0.005.
    EXPECT_NEAR(result->pqScore, score, 0.005);
    return rig.heard[0] + "/" + result->mappedLabel.c_str();
  };
  EXPECT_EQ(judge("go_on", {{"reclassify", 0}}), "go_on 10 20/");
  // Another label is replaced by the best one, whose underscore becomes a space in mappedLabel.
  // Without reclassify the same result is dropped, and a threshold setting takes the place of the
  // operating point's.
  EXPECT_EQ(judge("other", {}), "go_on 10 20/go on");
  EXPECT_EQ(judge("other", {{"reclassify", 0}}), "dropped");
  EXPECT_EQ(judge("go_on", {{"threshold", score + 0.005}}), "dropped");
  EXPECT_EQ(refusalOf([&] { judge("go_on", {{"operating-point", 4}}); }), "11 operating-point 4 is not defined.");
  EXPECT_THAT(refusalOf([&] { judge("go_on", {}, {}); }), testing::StartsWith("10 0 whole-word scores do not fit"));
  EXPECT_EQ(refusalOf([&] {
              judge("go_on", {{"thresholds:3", reals({1, 1})}});
            }),
            "10 Threshold label array has 3 elements, but thresholds value arrays have 2 elements.");
}

// A handler that changes a setting runs inside the push, so that the element meets the next result without the net or
// estimator that the setting took away.
TEST(Qualifiers, AnEngineThatASettingTookAwayInARunIsMissedAtTheNextResult) {
  const auto secondRefusal = [](QualifierRig& rig, const std::string& key, const BinBuilder::Value& value,
                                const ResultPtr& result, const Values& frames = {}) {
    // The handler sits behind the element, so the first result has to pass, or the setting would
    // never change. Frames pushed after the two results make elements that hold them go on.
    rig.changeOnResult(key, value);
    return refusalOf([&] {
      rig.sendBoth(result, result);
      if (!frames.empty()) rig.push(frames);
    });
  };
  const RcPtr<CntrObj> none;

  QualifierRig combiner;
  combiner.finishWith("spotfilter-combine", {{"config", makeObject(dnnFToC(*randomAcousticNet({4, 3})))},
                                             {"output-names", labels({"x", "y", "go"})},
                                             {"thresholds:1", reals({0, 0, 0})},
                                             {"operating-point", 1}});
  const ResultPtr scored = resultOf("go", 1, 2);
  scored->wwScores = {0, 0.5, 0.5};
  EXPECT_THAT(secondRefusal(combiner, "config", none, scored), testing::StartsWith("30 "));

  FloatRig floatNet({});
  floatNet.push(Values(3));
  EXPECT_THAT(secondRefusal(floatNet, "config", none, spokenResult()), testing::StartsWith("30 "));

  WholeWordRig wholeWord({});
  EXPECT_THAT(secondRefusal(wholeWord, "config:0", none, resultOf("a", 7, 9)), testing::StartsWith("30 "));

  // The min-snr of -100 is there to let the first result through, since a dropped one would not
  // reach the handler.
  for (const auto& [type, settings] : {std::pair<const char*, Settings>{"spotenergy-add", {}},
                                       {"spotenergy-epq", {{"enable", 1}, {"min-snr", -100}}}}) {
    EnergyRig energy(type, settings);
    energy.push(Values(1));
    EXPECT_THAT(secondRefusal(energy, "method", 0, resultOf("go", 0, 1), Values(2)), testing::StartsWith("30 "))
        << type;
  }
}

}  // namespace
}  // namespace vrn::test
