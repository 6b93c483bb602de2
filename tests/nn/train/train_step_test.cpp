/*
 * Holds a training step to references computed apart from it: scalar sums for the kernels, finite
 * differences for the gradients and closed formulas for the update rules. Bench does most of the
 * work. Its after() loads the inputs, trains once on a copy of the parameters and returns that
 * copy, while sums() and objective() recompute net and loss in double precision. Benches built
 * alike start from the same seeded values, which lets tests compare one with another.
 */
#include "nn/train/train_step.h"

#include <gmock/gmock.h>

#include <cmath>

#include "support/training_sets.h"

namespace vrn {
namespace {

using enum DnnActivation;
using testing::FloatNear;
using testing::Pointwise;

std::vector<float> randomValues(size_t count, unsigned seed, float low = -1, float high = 1) {
  std::mt19937 random(seed);
  std::vector<float> values(count);
  for (float& x : values) x = std::uniform_real_distribution(low, high)(random);
  return values;
}

std::vector<SimdLevel> levelsHere() {
  std::vector levels{SimdLevel::Plain, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512};
  // Relies on the levels being declared in ascending order; a form above the processor's level
  // would use instructions it lacks.
  std::erase_if(levels, [](SimdLevel level) { return level > cpuSimdLevel(); });
  return levels;
}

TEST(TrainKernels, EveryFormSumsInTermOrderAndStaysInsideItsRows) {
  constexpr size_t kTerms = 11;
  for (const size_t rows : {1, 5, 6, 13}) {
    for (const size_t columns : {0, 1, 3, 4, 7, 9, 16, 17, 40, 49, 64, 65, 127, 130}) {
      const bool transposed = (rows + columns) % 2 != 0;
      // The spare float at the end of each row holds a 9 that must survive, so a write past the
      // last column fails the comparison.
      const size_t stride = columns + 1;
      const auto left = randomValues(rows * kTerms, 1), right = randomValues(kTerms * columns, 2);
      std::vector<float> product(rows * stride, 9), turned(columns * (kTerms + 1), 9);
      for (size_t c = 0; c < columns; ++c) {
        for (size_t k = 0; k < kTerms; ++k) turned[c * (kTerms + 1) + k] = right[k * columns + c];
        for (size_t r = 0; r < rows; ++r) {
          float& sum = product[r * stride + c] = 0;
          // The comparison is exact, so a kernel has to add the terms in this order; another
          // order, or products fused with the sums, can round differently.
          for (size_t k = 0; k < kTerms; ++k) {
            sum += left[transposed ? k * rows + r : r * kTerms + k] * right[k * columns + c];
          }
        }
      }
      for (const SimdLevel level : levelsHere()) {
        SCOPED_TRACE(testing::Message() << rows << " x " << columns << " at level " << toInt(level));
        std::vector<float> out(product.size(), 9);
        selectTrainKernels(level).multiply({rows,
                                            columns,
                                            kTerms,
                                            {left.data(), transposed ? rows : kTerms},
                                            transposed,
                                            {right.data(), columns},
                                            {out.data(), stride}});
        EXPECT_EQ(out, product);
        out.assign(turned.size(), 9);
        selectTrainKernels(level).transpose(kTerms, columns, {right.data(), columns}, {out.data(), kTerms + 1});
        EXPECT_EQ(out, turned);
      }
    }
  }
}

// A 5-7-6-4 net with one full mini-batch.
struct Bench {
  Bench(DnnActivation hidden, DnnActivation output, DnnTrainOptions settings, bool withTargets = false,
        SimdLevel level = cpuSimdLevel())
      : net(test::makeTrainableNet({5, 7, 6, 4}, hidden, output)),
        layout(*NetLayout::of(*net)),
        options(settings),
        inputs(randomValues(5 * options.batchSize, 3)),
        targets(randomValues(4 * options.batchSize, 4, 0.1F, 0.9F)),
        step(layout, options, classWeights, {}, selectTrainKernels(level)) {
    start.weights.assign(net->weights, net->weights + net->nWeights);
    for (float& weight : start.weights) weight /= 2;
    start.momentumSteps.resize(net->nWeights);
    start.batchNorm = BatchNormState(layout.output().firstUnit);
    std::ranges::copy(randomValues(start.batchNorm.gamma.size(), 5, 0.3F, 0.6F), start.batchNorm.gamma.begin());
    std::ranges::copy(randomValues(start.batchNorm.beta.size(), 6, 0, 0.3F), start.batchNorm.beta.begin());
    MiniBatch& batch = step.batch();
    batch.frames = batch.capacity;
    batch.hasTargets = withTargets;
    batch.hasLabels = !withTargets;
    std::ranges::copy(targets, batch.targets.rows().data);
    for (size_t f = 0; f < batch.frames; ++f) batch.labels[f] = static_cast<int32_t>((f + 1) % 4);
  }

  NetParameters after(NetParameters parameters, float rate) {
    // Refilled before every step because dropout zeroes inputs in place. The ones after the five
    // input rows are the constant that the bias weights multiply.
    std::fill_n(std::ranges::copy(inputs, step.batch().inputs.rows().data).out, options.batchSize, 1.0F);
    step.batch().frames = frames;
    loss = step.train(parameters, rate, *random);
    return parameters;
  }

  // The output layer's sums by unit and frame, in double precision and without the code under test. The statistics of
  // a normalisation divide by the capacity, also for a short mini-batch.
  std::vector<std::vector<double>> sums(const NetParameters& p) const {
    const size_t capacity = options.batchSize;
    std::vector<std::vector<double>> below;
    for (size_t unit = 0; unit < 5; ++unit)
      below.emplace_back(&inputs[unit * capacity], &inputs[unit * capacity] + frames);
    // One pointer walks the weights by layer, unit and source, with the constant as the last
    // source. It must advance for the bias too: 6 weights per unit in the first layer, 8 in the
    // second.
    const float* weight = p.weights.data();
    for (const NetLayer& layer : std::span(layout.layers).subspan(1)) {
      below.emplace_back(frames, 1);
      std::vector above(layer.computed, std::vector<double>(frames));
      for (size_t unit = 0; unit < layer.computed; ++unit) {
        for (const auto& source : below) {
          for (size_t f = 0; f < frames; ++f) above[unit][f] += *weight * source[f];
          ++weight;
        }
        if (&layer == &layout.output()) continue;
        double mean = 0, variance = 0;
        // With 3 frames in a capacity of 5, the sum of three values is divided by 5; the variance
        // below follows the same rule.
        for (const double x : above[unit]) mean += x / static_cast<double>(capacity);
        for (const double x : above[unit]) variance += (x - mean) * (x - mean) / static_cast<double>(capacity);
        for (double& x : above[unit]) {
          const size_t entry = layer.firstUnit + unit;
          if (options.batchNorm)
            x = (x - mean) / std::sqrt(variance) * p.batchNorm.gamma[entry] + p.batchNorm.beta[entry];
          x = activate(layer.activation, x);
        }
      }
      below = above;
    }
    return below;
  }

  static double activate(DnnActivation activation, double x) {
    if (activation == Sigmoid) return 1 / (1 + std::exp(-x));
    if (activation == Relu) return std::max(x, 0.0);
    return activation == ClippedRelu ? std::clamp(x, 0.0, 2.0) : x;
  }

  // The function that training descends.
  double objective(const NetParameters& p) {
    const auto x = sums(p);
    const DnnActivation output = layout.output().activation;
    double total = 0;
    for (size_t f = 0; f < frames; ++f) {
      double partition = 0;
      for (size_t unit = 0; unit < 4; ++unit) partition += std::exp(x[unit][f]);
      for (size_t unit = 0; unit < 4; ++unit) {
        const double sum = x[unit][f], y = activate(output, sum);
        const double t = step.batch().hasTargets ? targets[unit * options.batchSize + f] : (f + 1) % 4 == unit;
        if (output == LogSoftmax) {
          total -= t * (sum - std::log(partition));
        } else if (output != Sigmoid) {
          // For a clipped sum of 3, y is 2 and the term is 2 * sum - 2 - t * sum, with slope 2 -
          // t, although y itself no longer moves.
          total += y * (sum - y / 2) - t * sum;  // Its slope is y - t on the flat parts too.
        } else if (options.errorFunction == ErrorFunction::CrossEntropy) {
          // The class weight scales the cost of units that should be off and leaves the t * log(y)
          // part alone.
          total -= t * std::log(y) + (1 - t) * std::log(1 - y) * classWeights[unit];
        } else {
          total += (y - t) * (y - t) / 2;
        }
      }
    }
    return total;
  }

  RecordPtr<DnnF> net;
  NetLayout layout;
  DnnTrainOptions options;
  std::vector<float> inputs, targets, classWeights{1, 1, 1, 1};
  Owned<RandomGenerator> random = randCreate(1);
  // Its constructor takes layout, options and classWeights, so they have to be declared, and thus
  // initialised, before it.
  TrainStep step;
  NetParameters start;
  double loss = 0;
  size_t frames = options.batchSize;  // Filled in the mini-batch.
};

void expectGradientsMatchDifferences(Bench& bench) {
  // At rate 1 a plain update moves each parameter by minus its gradient, summed over the frames
  // rather than averaged.
  NetParameters moved = bench.after(bench.start, 1);
  NetParameters probe = bench.start;
  const auto compare = [&](Vector<float>& values, const Vector<float>& afterStep) {
    for (size_t i = 0; i < values.size(); ++i) {
      // Adding 1e-5 to a float rounds, so the quotient uses the distance really covered, high -
      // low, instead of 2e-5. The value is put back afterwards, or later slopes would be taken at
      // another point.
      const float value = values[i], high = value + 1e-5F, low = value - 1e-5F;
      values[i] = high;
      double difference = bench.objective(probe);
      values[i] = low;
      difference -= bench.objective(probe);
      values[i] = value;
      ASSERT_NEAR(value - afterStep[i], difference / (high - low), 2e-4) << "at " << i << " of " << values.size();
    }
  };
  compare(probe.weights, moved.weights);
  // Without normalisation the objective ignores gamma and beta, so their slopes are zero and the
  // step must not move them.
  compare(probe.batchNorm.gamma, moved.batchNorm.gamma);
  compare(probe.batchNorm.beta, moved.batchNorm.beta);
}

struct GradientCase {
  DnnActivation hidden, output;
  ErrorFunction function;
  bool withTargets;
};

class TrainGradients : public testing::TestWithParam<GradientCase> {};

TEST_P(TrainGradients, MatchFiniteDifferences) {
  const auto [hidden, output, function, withTargets] = GetParam();
  // A batch of one is not combined with normalisation: its variance is zero, and the reference
  // would divide by it.
  for (const auto& [batchSize, batchNorm] : {std::pair{1U, false}, {5U, false}, {5U, true}}) {
    SCOPED_TRACE(testing::Message() << "batch of " << batchSize << ", normalised " << batchNorm);
    Bench bench(hidden, output, {.errorFunction = function, .batchSize = batchSize, .batchNorm = batchNorm},
                withTargets);
    if (!withTargets && function == ErrorFunction::CrossEntropy) bench.classWeights[2] = 0.25F;
    expectGradientsMatchDifferences(bench);
  }
}

constexpr auto kCe = ErrorFunction::CrossEntropy;
constexpr auto kSe = ErrorFunction::SquaredError;
// The reference looks at the error function for Sigmoid outputs alone; with the other outputs used
// here the step is expected to follow the slope y - t whichever function is named.
constexpr GradientCase kGradientCases[] = {
    {Sigmoid, Sigmoid, kCe, false},   {Relu, Sigmoid, kSe, false},       {ClippedRelu, Sigmoid, kCe, true},
    {Linear, Sigmoid, kSe, true},     {Relu, LogSoftmax, kCe, false},    {Sigmoid, Linear, ErrorFunction::Kl, true},
    {Relu, Linear, kCe, true},        {Sigmoid, Relu, kSe, true},        {Relu, Relu, kCe, true},
    {Linear, ClippedRelu, kSe, true}, {Sigmoid, ClippedRelu, kCe, true},
};
INSTANTIATE_TEST_SUITE_P(EveryOutput, TrainGradients, testing::ValuesIn(kGradientCases));

// Normalised by the capacity, a short last mini-batch moves gamma and beta by the share of it that it fills. Above the
// top normalisation every error is exact, so its gamma and beta and the output weights can be held to the slopes.
TEST(TrainStep, AShortMiniBatchIsNormalisedByTheCapacityAndMovesByItsShare) {
  Bench bench(Relu, Sigmoid, {.batchSize = 5, .batchNorm = true});
  bench.frames = 3;
  const NetParameters moved = bench.after(bench.start, 1);
  EXPECT_NEAR(bench.loss, bench.objective(bench.start), 1e-4);

  NetParameters probe = bench.start;
  const auto expectSlopes = [&](Vector<float>& values, const Vector<float>& afterStep, size_t first, size_t count,
                                double share) {
    for (size_t i = first; i < first + count; ++i) {
      const float value = values[i], high = value + 1e-5F, low = value - 1e-5F;
      values[i] = high;
      double difference = bench.objective(probe);
      values[i] = low;
      difference -= bench.objective(probe);
      values[i] = value;
      EXPECT_NEAR(value - afterStep[i], share * difference / (high - low), 2e-4) << "at " << i;
    }
  };
  const NetLayer& top = bench.layout.layers[2];
  expectSlopes(probe.batchNorm.gamma, moved.batchNorm.gamma, top.firstUnit, top.computed, 3.0 / 5);
  expectSlopes(probe.batchNorm.beta, moved.batchNorm.beta, top.firstUnit, top.computed, 3.0 / 5);
  const NetLayer& output = bench.layout.output();
  expectSlopes(probe.weights, moved.weights, output.firstWeight, output.weightCount(), 1);
}

TEST(TrainStep, ReportsTheLossOfItsErrorFunction) {
  for (const uint32_t batchSize : {1, 300}) {
    Bench entropy(Relu, Sigmoid, {.batchSize = batchSize});
    entropy.after(entropy.start, 0);
    EXPECT_NEAR(entropy.loss, entropy.objective(entropy.start), 1e-3);
    Bench squared(Relu, Sigmoid, {.errorFunction = kSe, .batchSize = batchSize}, true);
    squared.after(squared.start, 0);
    // The reported squared error lacks the factor of one half in objective(): y = 0.9 against t =
    // 0.4 counts 0.25 here and 0.125 there.
    EXPECT_NEAR(squared.loss, 2 * squared.objective(squared.start), 1e-3);
  }
}

TEST(TrainStep, UpdateRulesFollowTheirFormulas) {
  for (const uint32_t batchSize : {1, 5}) {
    Bench plain(Sigmoid, Sigmoid, {.batchSize = batchSize});
    const auto gradientAt = [&](const NetParameters& p, size_t i) {
      return p.weights[i] - plain.after(p, 1).weights[i];
    };
    Bench momentum(Sigmoid, Sigmoid, {.batchSize = batchSize, .weightDecay = 0.25, .momentum = 0.5F});
    std::ranges::fill(momentum.start.momentumSteps, 0.2F);
    const NetParameters pushed = momentum.after(momentum.start, 0.1F);
    Bench adaptive(Sigmoid, Sigmoid, {.batchSize = batchSize, .adaptive = true});
    const NetParameters first = adaptive.after(adaptive.start, 0.01F), second = adaptive.after(first, 0.01F);

    // One weight from each layer: they hold 42, 48 and 28 weights and begin at 0, 42 and 90.
    for (const size_t i : {5, 60, 110}) {
      const float w = plain.start.weights[i], g = gradientAt(plain.start, i), next = gradientAt(first, i);
      // Momentum 0.5 turns the earlier step of 0.2 into 0.1. The decay of 0.25 is not scaled by
      // the rate, hence the factor 0.75 on the weight.
      EXPECT_NEAR(pushed.momentumSteps[i], 0.1F - 0.1F * g, 1e-6);
      EXPECT_NEAR(pushed.weights[i], 0.75F * w + pushed.momentumSteps[i], 1e-6);
      // After bias correction a first adaptive step is the gradient over its own magnitude, so its
      // length is the rate whatever the size of g.
      EXPECT_NEAR(first.weights[i], w - std::copysign(0.01F, g), 1e-6);
      // The averages decay by 0.9 and 0.999. Their corrections divide by 1 - 0.81 = 0.19 and 1 -
      // 0.998001 = 0.001999, and a common 0.001 is cancelled from the square.
      const double mean = (0.09 * g + 0.1 * next) / 0.19, square = (0.999 * g * g + next * next) / 1.999;
      EXPECT_NEAR(second.weights[i], first.weights[i] - 0.01 * mean / std::sqrt(square), 1e-5);
    }
  }
}

TEST(TrainStep, GivesTheSameBitsWithEveryFormOfTheKernels) {
  // 37 is no multiple of 4, 8 or 16, so kernels of those widths meet a remainder. Twenty steps
  // feed each result into the next, which helps a rounding difference to spread.
  for (const DnnTrainOptions& options : {DnnTrainOptions{.batchSize = 37, .adaptive = true},
                                         DnnTrainOptions{.batchSize = 37, .momentum = 0.9F},
                                         {.batchSize = 37}}) {
    Vector<float> expected;
    for (const SimdLevel level : levelsHere()) {
      Bench bench(ClippedRelu, Sigmoid, options, false, level);
      for (int i = 0; i < 20; ++i) bench.start = bench.after(bench.start, 0.01F);
      if (expected.empty()) expected = bench.start.weights;
      EXPECT_EQ(bench.start.weights, expected);
    }
  }
}

TEST(TrainStep, FrozenLayersKeepTheirWeightsAndStillPassErrors) {
  Bench all(Sigmoid, Sigmoid, {.batchSize = 5});
  const NetParameters moved = all.after(all.start, 1);
  for (const std::vector<int32_t>& flags : {std::vector{0, 0, 1}, {1, 0, 1}, {0, 1, 0}, {0, 0, 0}}) {
    Bench bench(Sigmoid, Sigmoid, {.learnFlags = flags, .batchSize = 5});
    Vector<float> expected = bench.start.weights;
    for (size_t l = 1; l < 4; ++l) {
      const NetLayer& layer = bench.layout.layers[l];
      // A learning layer must get the very values it has when every layer learns. With flags 1, 0,
      // 1 the errors therefore have to cross the frozen second layer unchanged.
      if (flags[l - 1])
        std::copy_n(&moved.weights[layer.firstWeight], layer.weightCount(), &expected[layer.firstWeight]);
    }
    EXPECT_EQ(bench.after(bench.start, 1).weights, expected);
  }
}

TEST(TrainStep, DropoutDrawsFrameByFrameAndOnlyWhenAskedFor) {
  Bench without(Relu, Sigmoid, {.batchSize = 5});
  without.after(without.start, 1);
  // An untouched generator still returns the first number of its seed, so equality shows that
  // nothing was drawn.
  EXPECT_EQ(randNext(*without.random), randNext(*randCreate(1)));

  Bench with(Relu, Sigmoid, {.batchSize = 5, .dropout = 0.5F});
  with.after(with.start, 1);
  const auto draws = randCreate(1);
  // Covers six rows, the five inputs and the constant. Each takes one draw per frame and is zeroed
  // when that lies in the lower half of the range; drawing unit by unit instead would not match.
  for (size_t f = 0; f < 5; ++f) {
    for (size_t unit = 0; unit < 6; ++unit) {
      EXPECT_EQ(with.step.batch().inputs.rows()[unit][f] == 0, randNext(*draws) < kRandomModulus / 2);
    }
  }
}

TEST(TrainStep, APairMaskTrainsOnlyTheLabelAndItsTwin) {
  Bench bench(Sigmoid, Sigmoid, {.outputMask = OutputMask::LabelPair});
  for (const int32_t label : {1, 2, -1}) {
    // Replaces the first frame's label alone, so the test counts on a default mini-batch of one.
    // Twins lie two apart among the four outputs: label 1 trains 1 and 3, label 2 trains 0 and 2,
    // and -1 trains none.
    bench.step.batch().labels[0] = label;
    const NetParameters moved = bench.after(bench.start, 1);
    for (int unit = 0; unit < 4; ++unit) {
      const size_t i = bench.layout.output().firstWeight + unit * bench.layout.output().fanIn;
      EXPECT_EQ(moved.weights[i] != bench.start.weights[i], label >= 0 && unit % 2 == label % 2);
    }
  }
}

TEST(TrainStep, AClippedUnitPassesOnlyErrorsThatBringItDown) {
  const float values[] = {0, 0, 1, 1, 2, 2};
  float errors[] = {1, -1, 1, -1, 1, -1};
  // A positive error lowers the unit. At the ceiling of 2 the error 1 passes and -1 is zeroed, at
  // 0 neither passes, and in between both do.
  applySlope(ClippedRelu, {values, 6}, {errors, 6}, 1, 6);
  EXPECT_THAT(errors, testing::ElementsAre(0, 0, 1, -1, 1, 0));
}

TEST(OutputStep, ScoresTiesThresholdsAndOtherLabels) {
  OutputStep output(Linear, 2, {.batchSize = 5, .classThreshold = 0.5F}, {});
  MiniBatch batch(5, 1, 2);
  batch.frames = 5;
  batch.hasLabels = true;
  batch.labels = {0, 1, 0, 2, -1};
  float outputs[] = {0.5F, 0.5F, 0.25F, 0.25F, 0, /**/ 0.5F, 0.5F, 0, 0, 1};
  const NnPassSums score = output.score({outputs, 5}, batch);
  EXPECT_EQ(score.correct, 2);
  // By frame: each tie leaves 0.25 + 0.25; an output of 0.25 against a target of 1 leaves 0.75
  // squared, 0.5625; labels 2 and -1 name neither output, so their targets are zero and 0.0625 and
  // 1 remain.
  EXPECT_EQ(score.error, 0.5 + 0.5 + 0.5625 + 0.0625 + 1);
}

TEST(BatchNorm, FoldedWeightsComputeTheNormalisedNetAndUnfoldAgain) {
  Bench bench(Relu, Linear, {.errorFunction = kSe, .batchSize = 9, .batchNorm = true}, true);
  // Entries 0 to 5 stand for the inputs and the constant, so 6 is the first hidden unit.
  bench.start.batchNorm.gamma[6] = 0;
  // Rate 0 keeps the weights, yet the step still leaves this mini-batch's statistics in
  // p.batchNorm for the folding.
  NetParameters p = bench.after(bench.start, 0);
  const auto forHiddenLayers = [&](auto change) {
    for (const NetLayer& layer : std::span(bench.layout.layers).subspan(1, 2)) {
      change(layer.rowsIn(p.weights.data()), {p.batchNorm, layer.firstUnit, layer.computed});
    }
  };
  forHiddenLayers(nnBatchNormFold);
  EXPECT_NEAR(bench.step.score(p.weights.data()).error, bench.loss, 1e-4);

  // Folding scales a row by its gamma, and a zero cannot be divided out again. The expectation
  // therefore takes over the folded 5 + 1 weights, and must do so before the unfolding.
  std::copy_n(p.weights.begin(), 6, bench.start.weights.begin());  // The row without a gamma stays folded.
  forHiddenLayers(nnBatchNormUnfold);
  EXPECT_THAT(p.weights, Pointwise(FloatNear(1e-5F), bench.start.weights));
}

}  // namespace
}  // namespace vrn
