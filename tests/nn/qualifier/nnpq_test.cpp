/*
 * Tests a qualifier that turns a phrase into features, runs a net on them and accepts or rejects
 * by the threshold of a word class. nnpqMoments is checked against double-precision statistics.
 * The Nnpq fixture builds small models with nnpqModelCreate, opens them with nnpqCreate, feeds the
 * running averages through nnpqUpdateStats and scores phrases with nnpqEvaluate. The later tests
 * convert between the stored layouts C1 to C4 and from a float one, and expect equal bytes, equal
 * verdicts or a specific error.
 */
#include "nn/qualifier/nnpq.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "core/container/codec.h"
#include "nn/convert/quantise.h"
#include "nn/qualifier/moments.h"
#include "nn/qualifier/nnpq_build.h"
#include "nn/qualifier/nnpq_convert.h"
#include "support/failures.h"
#include "support/random_nets.h"
#include "support/search_models.h"

namespace vrn::test {
namespace {

using Values = std::vector<int16_t>;

seglist randomPhones(std::mt19937& random) {
  seglist list;
  for (uint16_t begin = 0, left = 3 + random() % 8; left > 0; --left) {
    const uint16_t end = begin + 1 + random() % 25;
    // Braced initialisers are evaluated from left to right, so a seed gives one fixed list. The
    // cast has to come before the subtraction, because random() is unsigned and would wrap below
    // zero.
    list.segments.push_back({begin, end, static_cast<int32_t>(random() % 3000) - 2000, uint16_t(random() % 3)});
    begin = end;
  }
  return list;
}

seglist wordList(std::initializer_list<const char*> words) {
  seglist list;
  for (const char* word : words) list.segments.push_back({.label = word});
  return list;
}

template <typename Record>
Vector<uint8_t> packed(const Record& record) {
  // Equal models still hold different pointers, so tests compare them as packed bytes.
  Vector<uint8_t> bytes;
  EXPECT_TRUE(packRecord(containerType<Record>(), &record, bytes).ok());
  return bytes;
}

TEST(NnpqMoments, AgreeWithDoublePrecision) {
  std::mt19937 random(1);
  for (int trial = 0; trial < 200; ++trial) {
    const seglist phones = randomPhones(random);
    const auto n = static_cast<double>(phones.count());
    const auto mean = [&](auto f) {
      double sum = 0;
      for (const Segment& p : phones.segments) sum += f(p.score / 32.0, (p.end - p.begin) * 15.0);
      return sum / n;
    };
    const double ms = mean([](double s, double) { return s; });
    const double md = mean([](double, double d) { return d; });
    const double ss = std::sqrt(mean([&](double s, double) { return (s - ms) * (s - ms); }));
    const double sd = std::sqrt(mean([&](double, double d) { return (d - md) * (d - md); }));
    const auto joint = [&](int a, int b) {
      return mean([&](double s, double d) { return std::pow((s - ms) / ss, a) * std::pow((d - md) / sd, b); });
    };
    // Equal durations make sd 0, and joint would divide by it.
    if (sd == 0) continue;

    const auto got = nnpqMoments(phones.segments);
    // The units differ by entry: the sum of the raw scores, the total duration, means and
    // deviations times 250 for scores and 50 for durations, and the correlation times 5000.
    // Entries 7 to 10 are cube roots of the third moments times 5000, running from score cubed to
    // duration cubed, hence the power of 3 below.
    const double expected[]{ms * n * 32, md * n, ms * 250, md * 50, ss * 250, joint(1, 1) * 5000, sd * 50};
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(got[i], expected[i], 1.5) << i;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(std::pow(got[7 + i] / 5000.0, 3), joint(3 - i, i), 0.002) << i;
  }
}

TEST(NnpqMoments, EqualScoresHaveNoSpreadAndExtremeOnesSaturate) {
  const auto equal = nnpqMoments(std::vector<Segment>{{0, 1, -64}, {1, 2, -64}, {2, 9, -64}});
  // These entries involve the spread of the scores, which is 0 here, and must come out as 0 rather
  // than fail in a division. Entry 10 depends on durations alone: 1, 1 and 7 frames lean towards
  // the long side, so it is positive.
  for (const int i : {4, 5, 7, 8, 9}) EXPECT_EQ(equal[i], 0);
  EXPECT_GT(equal[10], 0);
  EXPECT_EQ(nnpqMoments(std::vector<Segment>{{0, 65535, INT32_MIN}, {0, 1, INT32_MIN}, {5, 5, 7}})[0], INT16_MIN);
}

// Three states and three phones, every feature, and a normalisation that changes nothing.
class Nnpq : public testing::Test {
 protected:
  // The feature order is 11 moments, 3 averages, 3 durations and 3 scores by state, the same six
  // by phone, and 3 values passed in with the phrase: 11 + 3 + 6 + 6 + 3 = 29.
  static constexpr size_t kAverages = 11, kStates = 14, kPhones = 20, kFeatures = 29;

  RecordPtr<NnpqC4> build(size_t classCount = 1) {
    spec_.nets = std::span(nets_).first(classCount);
    spec_.classes = std::span(classes_).first(classCount);
    return nnpqModelCreate(spec_, names_.get(), error_);
  }

  Values featuresOf(nnpqOb& pq, size_t first, size_t count) {
    EXPECT_EQ(nnpqEvaluate(pq, phrase_).error, NnpqError::None);
    return {pq.features.data() + first, pq.features.data() + first + count};
  }

  RecordPtr<Names> names_ = makeNames({"a", "b"});
  RecordPtr<DnnF> floatNet_ = randomAcousticNet({kFeatures, 6, 2});
  RecordPtr<DnnC> net_ = dnnFToC(*floatNet_);
  // These are shallow copies that share the arrays of net_, so net_ has to be declared before them
  // and outlive them.
  DnnC nets_[2]{*net_, *net_};
  std::vector<float> means_ = std::vector<float>(kFeatures), deviations_ = std::vector<float>(kFeatures, 2048);
  std::string_view words_[3]{"go", "on", "go"};
  // Both classes use the same net, so the thresholds 0 and 32769 decide which verdict a class
  // gives.
  NnpqClassSpec classes_[2]{{{words_, 2}, means_, deviations_, 0}, {{words_ + 2, 1}, means_, deviations_, 32769}};
  float halfLife_[1]{300};
  NnpqModelSpec spec_{{}, 10, {}, halfLife_, 3, true, true, true, true, true, true, true};
  seglist phones_{{}, {{0, 4, 40, 1}, {4, 6, -30, 2}, {6, 12, 60, 1}, {12, 12, 99, 0}, {12, 20, 5, 4}}};
  // The phrase points to phones_, so assigning a new list to phones_ changes the phrase too.
  NnpqPhrase phrase_{nullptr, &phones_, &phones_, {7, 8, 9}};
  NnpqError error_{};
};

TEST_F(Nnpq, SumsDurationsAndScoresByStateAndPhone) {
  resizeArray(names_->temps, names_->tempCount, 1)[0].basePhone = 2;
  seglist phones = phones_;
  phones.segments.push_back({20, 23, -20, names_->phoneCount});
  phrase_.phones = &phones;
  const RecordPtr<NnpqC4> model = build();
  // Id 1 lasts 4 + 6 = 10 frames and scores (40 + 60) / 10 = 10, and id 2 scores -30 / 2 = -15.
  // The zero-length segment and id 4 add nothing. In the phone list the temp counts as phone 2,
  // which then has 2 + 3 = 5 frames and scores (-30 - 20) / 5 = -10.
  EXPECT_EQ(featuresOf(*nnpqCreate(*model, names_.get(), error_), kStates, 15),
            (Values{0, 10, 2, 0, 10, -15, 0, 10, 5, 0, 10, -10, 7, 8, 9}));
}

TEST_F(Nnpq, AveragesDecayAndAreRolledBackByAPhrase) {
  for (const bool fastStart : {false, true}) {
    spec_.fastStart = fastStart;
    const RecordPtr<NnpqC4> model = build();
    // A half-life of 300 / 10 = 30 frames, divided by ln 2, is 43.3, cut to a window of 43.
    ASSERT_EQ(model->windowLengths[0], 43);
    const Owned<nnpqOb> pq = nnpqCreate(*model, names_.get(), error_);

    std::vector<double> history{0};
    for (int frame = 0; frame < 250; ++frame) {
      const auto value = static_cast<int16_t>(frame * 997 % 16000);
      // With a fast start the weight grows from 0, so the first value becomes the average at once
      // instead of entering as one 44th.
      const double weight = fastStart ? std::min(frame, 43) : 43;
      history.push_back((weight * history.back() + value) / (weight + 1));
      nnpqUpdateStats(*pq, Values{value, 0, 0});
    }
    EXPECT_NEAR(featuresOf(*pq, kAverages, 1)[0], 2 * history[250], 1);
    // The first evaluation has moved the averages back by 150 frames, so without an update in
    // between the second one sees them as they were after 100 frames.
    EXPECT_NEAR(featuresOf(*pq, kAverages, 1)[0], 2 * history[100], 1);
    nnpqReset(*pq);
    EXPECT_EQ(featuresOf(*pq, kAverages, 1)[0], 0);
  }
}

TEST_F(Nnpq, ALongWindowOfLargeValuesDoesNotOverflow) {
  halfLife_[0] = 5000;
  spec_.fastStart = true;
  const RecordPtr<NnpqC4> model = build();
  const Owned<nnpqOb> pq = nnpqCreate(*model, names_.get(), error_);
  for (int frame = 0; frame < 2000; ++frame) nnpqUpdateStats(*pq, Values{32767, -32767, 100});
  EXPECT_EQ(featuresOf(*pq, kAverages, 3), (Values{32767, -32768, 2300}));
}

TEST_F(Nnpq, WordsChooseTheClassAndMissingListsAreErrors) {
  const RecordPtr<NnpqC4> model = build(2);
  const Owned<nnpqOb> pq = nnpqCreate(*model, names_.get(), error_);
  const seglist goOn = wordList({"go", "on", "now"}), go = wordList({"go"}), no = wordList({"no"}), none;
  const seglist strange{{}, {{0, 4, 0, 6}}};
  EXPECT_EQ(nnpqEvaluate(*pq, {&goOn, &phones_, &phones_}).verdict, NnpqVerdict::Accepted);
  EXPECT_EQ(nnpqEvaluate(*pq, {&go, &phones_, &phones_}).verdict, NnpqVerdict::Rejected);

  // The number is the expected error code. An empty second list counts as a missing one, and id 6
  // in it is an error although id 4 in phones_ is not.
  const std::pair<NnpqPhrase, int> failures[]{{{nullptr, &phones_, &phones_}, 6}, {{&go, nullptr, &phones_}, 7},
                                              {{&go, &none, &phones_}, 7},        {{&go, &phones_, nullptr}, 8},
                                              {{&no, &phones_, &phones_}, 9},     {{&go, &strange, &phones_}, 11}};
  for (const auto& [phrase, code] : failures) {
    const NnpqResult result = nnpqEvaluate(*pq, phrase);
    EXPECT_EQ(result.verdict, NnpqVerdict::Error);
    EXPECT_EQ(toInt(result.error), code);
  }
}

TEST_F(Nnpq, RefusesAModelThatDoesNotFit) {
  const RecordPtr<NnpqC4> sound = build(2);
  int16_t zero[]{0};
  int32_t outside[]{0, 4, 99};
  const std::pair<std::function<void(NnpqC4&)>, int> faults[]{
      {[](auto& m) { ++m.namesCrc; }, 2},
      {[](auto& m) { m.framePeriod = 0; }, 3},
      {[&](auto& m) { m.windowLengths = zero; }, 3},
      {[](auto& m) { m.moments = 4; }, 3},
      {[](auto& m) { m.extra2 = 0; }, 3},
      {[](auto& m) { --m.normLength; }, 3},
      {[](auto& m) { m.classCount = 0; }, 3},
      {[&](auto& m) { m.wordOffsets = outside; }, 3},
      {[&](auto& m) { m.classWordStarts = outside; }, 3},
      {[](auto& m) { m.extra2 = 0, --m.featureDimension, m.normLength = 0; }, 3},
      {[](auto& m) { m.netCount = 1; }, 13},
  };
  for (const auto& [damage, code] : faults) {
    // The copy is shallow, so a fault may replace fields and pointers but must not write into the
    // arrays, which belong to sound and serve the next case as well.
    NnpqC4 model = *sound;
    damage(model);
    EXPECT_FALSE(nnpqCreate(model, names_.get(), error_));
    EXPECT_EQ(toInt(error_), code);
    const StatusOr<Owned<nnpqOb>> made = makeNnpq(model, names_.get());
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.status().code(), DataFlowRC::Failed);
    EXPECT_EQ(made.status().detail(), code);
    EXPECT_EQ(made.status().message(), nnpqErrorText(error_));
  }
  // At 10 per frame these half-lives give windows of about 0.14 and 144000 frames, and neither is
  // a positive int16_t.
  for (const float halfLife : {1.0f, 1e6f}) {
    halfLife_[0] = halfLife;
    EXPECT_FALSE(build());
    EXPECT_EQ(error_, NnpqError::SizeMismatch);
  }
}

TEST_F(Nnpq, ThresholdsScaleDownwardsAndTheLogTableIsLnInQ10) {
  const RecordPtr<NnpqC4> model = build(2);
  nnpqScaleThresholds(*model, 0.5F);
  EXPECT_EQ(model->thresholds[1], 16384);  // Not 16385: the product is truncated.

  const RecordPtr<LogTableRecord> log = nnpqLogTableCreate(3);
  // Entry i is 1024 * ln(1 + i / 3), for example 1024 * ln(4 / 3) = 294.6, rounded to 295.
  EXPECT_EQ(Values(log->table, log->table + log->size), (Values{0, 295, 523}));
  EXPECT_EQ(log->scale, 1024);
  EXPECT_TRUE(failsAs(makeNnpqLogTable(0), nnpqFailure(NnpqError::SizeMismatch)));
  EXPECT_FALSE(nnpqLogTableCreate(0));
}

TEST_F(Nnpq, EveryStoredVersionGivesTheSameVerdicts) {
  std::ranges::fill(deviations_, 2048.0f / 2);
  std::ranges::fill(means_, 50);
  const RecordPtr<NnpqC4> model = build();
  const Owned<nnpqOb> reference = nnpqCreate(*model, names_.get(), error_);
  // The threshold is set to a score that the net really gives, so that later phrases can fall on
  // both sides. The object reference exists already and still has to follow the change, so it
  // reads the model's array and the model must outlive it.
  model->thresholds[0] = static_cast<uint16_t>(nnpqEvaluate(*reference, phrase_).score);

  const RecordPtr<NnpqC3> c3 = nnpqConvertC4toC3(model.get());
  const RecordPtr<NnpqC2> c2 = nnpqConvertC3toC2(c3.get());
  EXPECT_EQ(packed(*nnpqConvertC3toC4(c3.get())), packed(*model));
  // C2 has a single threshold, so a model with two classes cannot be stored in it.
  EXPECT_TRUE(failsAs(makeNnpqC2(nnpqConvertC4toC3(build(2).get()).get()), nnpqFailure(NnpqError::SizeMismatch)));
  EXPECT_FALSE(nnpqConvertC3toC2(nnpqConvertC4toC3(build(2).get()).get()));
  model->normLength = UINT16_MAX + 1;
  EXPECT_TRUE(failsAs(makeNnpqC3(model.get()), nnpqFailure(NnpqError::SizeMismatch)));
  model->normLength = c3->normLength;

  // The fixture's deviations of 1024 appear in C1 as the factor 2048 / 1024 = 2.
  Values factors(kFeatures, 2);
  NnpqC1 c1{nets_,
            10240,
            model->namesCrc,
            model->guardLimits,
            model->windowLengths,
            factors.data(),
            model->offsets,
            1,
            1,
            kFeatures,
            model->thresholds[0],
            3,
            kFeatures};
  nnpqCopyFeatureChoice(c1, spec_);
  EXPECT_EQ(packed(*nnpqConvertC1toC2(&c1)), packed(*c2));
  const auto upgraded = nnpqConvertC3toC4(nnpqConvertC2toC3(nnpqConvertC1toC2(&c1).get()).get());
  EXPECT_STREQ(upgraded->text, "dummy");
  const Owned<nnpqOb> pq = nnpqCreate(*upgraded, names_.get(), error_);

  std::mt19937 random(2);
  std::set<NnpqVerdict> seen;
  for (int trial = 0; trial < 100; ++trial) {
    phones_ = randomPhones(random);
    // Averages carry over from one trial to the next, so both objects need the same updates in the
    // same order. The trial number is the seed that makes them equal.
    for (nnpqOb* each : {reference.get(), pq.get()}) nnpqUpdateStats(*each, randomFeatures(3, trial));
    const NnpqResult expected = nnpqEvaluate(*reference, phrase_), got = nnpqEvaluate(*pq, phrase_);
    EXPECT_EQ(std::pair(got.verdict, got.score), std::pair(expected.verdict, expected.score));
    seen.insert(got.verdict);
  }
  // Agreement would prove little if one verdict came up throughout, so both must have been seen.
  EXPECT_EQ(seen, (std::set{NnpqVerdict::Rejected, NnpqVerdict::Accepted}));
}

TEST(NnpqUpgrade, ASingleThresholdBecomesOneClassOfTheGivenWord) {
  NnpqC2 old{};
  old.framePeriod = 10240;
  old.threshold = 1234;
  old.moments = 2;
  for (const std::string_view word : {"hey", "dummy"}) {
    const RecordPtr<NnpqC3> upgraded = nnpqConvertC2toC3Named(&old, word);
    ASSERT_TRUE(upgraded);
    EXPECT_EQ(std::string_view(upgraded->text), word);
    // The size includes the closing zero, so it is 4 for hey.
    EXPECT_EQ(upgraded->textSize, word.size() + 1);
    ASSERT_EQ(upgraded->wordCount, 1);
    EXPECT_EQ(upgraded->wordOffsets[0], 0);
    ASSERT_EQ(upgraded->classCount, 1);
    EXPECT_EQ(upgraded->thresholds[0], 1234);
    EXPECT_EQ(upgraded->framePeriod, 10240u);
    EXPECT_EQ(upgraded->moments, 2);
  }
  EXPECT_STREQ(nnpqConvertC2toC3(&old)->text, "dummy");
  EXPECT_FALSE(nnpqConvertC2toC3Named(nullptr, "hey"));
  EXPECT_TRUE(failsAs(makeNnpqC3(static_cast<const NnpqC2*>(nullptr), "hey"), nnpqFailure(NnpqError::NullArgument)));
}

TEST_F(Nnpq, AFloatModelIsScaledRangeByRangeInEveryClass) {
  DnnF nets[]{*floatNet_, *floatNet_};
  double decay[]{0.9}, thresholds[]{0.25, 0.5};
  std::vector<double> means(2 * kFeatures, 3), deviations(2 * kFeatures, 0.5);
  // A deviation of 0 gives the multiplier 0, and 1e-12 makes both multiplier and offset saturate.
  // Both are set in the first class, so the second still has 131072 at index 1.
  deviations[1] = 0;
  deviations[2] = 1e-12;
  int32_t offsets[]{0, 2}, starts[]{0, 1};
  char text[] = "a\0b";
  NnpqF2 source{
      nets, 10, namesCrc(*names_), decay, means.data(), deviations.data(), thresholds, offsets, text, starts, 2, 4, 2,
      2,    1,  2 * kFeatures,     3,     kFeatures};
  nnpqCopyFeatureChoice(source, spec_);

  const RecordPtr<NnpqC4> model = nnpqConvertFloat(&source, names_.get(), error_);
  ASSERT_TRUE(model && nnpqCreate(*model, names_.get(), error_));
  // A decay of 0.9 becomes a window of 0.9 / 0.1 = 9 frames, and 9 times the limit stays below
  // 0x7e000000.
  EXPECT_EQ(model->guardLimits[0], (0x7e000000 - 4) / 9);
  EXPECT_EQ(model->thresholds[1], 16384);
  const int32_t* second = model->multipliers + kFeatures;
  // The scale depends on the kind of feature: at a deviation of 0.5 a duration gets 65536 / 0.5 =
  // 131072, while the sum of scores, kept in 32nds, gets 131072 / 32 = 4096.
  EXPECT_EQ((std::vector{second[0], second[1], second[kAverages], second[kPhones], second[kFeatures - 1]}),
            (std::vector{4096, 131072, 40, 131072, 1024}));
  EXPECT_EQ((std::vector<int>{model->offsets[0], model->multipliers[1], model->multipliers[2], model->offsets[2]}),
            (std::vector<int>{6, 0, INT32_MAX, INT16_MAX}));

  EXPECT_TRUE(failsAs(makeNnpqModel(&source, nullptr), nnpqFailure(NnpqError::NullArgument)));
  --source.normLength;
  EXPECT_TRUE(failsAs(makeNnpqModel(&source, names_.get()), nnpqFailure(NnpqError::SizeMismatch)));
  EXPECT_FALSE(nnpqConvertFloat(&source, names_.get(), error_));
  EXPECT_EQ(error_, NnpqError::SizeMismatch);
}

}  // namespace
}  // namespace vrn::test
