/*
 * Compares threaded evaluation and PCA with results worked out in the test itself, and tries the
 * eigenvalue solver on two small matrices. The fixture joins blob data, a small net and a context
 * of one earlier frame; expected() runs the engine on a window built by hand. Evaluation writes
 * its results into the data set's targets or labels, so the tests read them back from there.
 */
#include "nn/train/evaluation.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numeric>

#include "dsp/features/feature_context.h"
#include "nn/train/jacobi.h"
#include "nn/train/pca.h"
#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "support/training_sets.h"

namespace vrn {
namespace {

using testing::ElementsAre;

constexpr const char* kDevices[] = {"CPUx3"};

class EvaluationThreads : public testing::Test {
 protected:
  EvaluationThreads() { data.labels[kGap] = kSkipLabel; }

  // By the engine, on a window made by hand.
  std::array<float, 3> expected(size_t sample) {
    float window[4] = {0, 0, data.floatRows[2 * sample], data.floatRows[2 * sample + 1]};
    // Sample 0 has no earlier row, and the skipped row 200 must not show in the window of 201, so
    // both keep zeros in the first half.
    if (sample != 0 && sample != kGap + 1) std::copy_n(&data.floatRows[2 * sample - 2], 2, window);
    std::array<float, 3> outputs{};
    EXPECT_TRUE(
        dnnThink(*dnnInitF(*net), {DnnVectorType::Float, window}, {DnnVectorType::FloatProbability, outputs.data()})
            .ok());
    return outputs;
  }

  static constexpr size_t kGap = 200;
  DnnTrainData data = test::makeBlobs(1301, 2, 3, 1);
  RecordPtr<DnnF> net = test::makeTrainableNet({4, 5, 3}, DnnActivation::Relu, DnnActivation::LogSoftmax);
  // Rows of 2 with one frame before and none after give the net's 4 inputs. Declared before
  // options, which takes the raw pointer during initialisation.
  RecordPtr<fcontextObC> context = fcontextDefCreate(2, 1, 0);
  DnnEvalOptions options{.run = {.devices = kDevices}, .featureContext = context.get()};
};

TEST_F(EvaluationThreads, WritesOutputsInTheFormOfTheTargets) {
  const Vector<int16_t> labels = data.labels;
  // One column more than the net has outputs: its 77s must survive, as must the whole row of the
  // skipped sample.
  data.targetSize = 4;
  data.int16Targets.assign(4 * data.count, 77);
  options.logOutputs = true;
  ASSERT_EQ(dnnEvalM(*net, data, options), NnError::None);
  data.floatTargets.assign(4 * data.count, 77);
  ASSERT_EQ(dnnEvalM(*net, data, options), NnError::None);
  for (size_t sample = 0; sample < data.count; ++sample) {
    const auto outputs = expected(sample);
    for (size_t unit = 0; unit < 4; ++unit) {
      const bool written = sample != kGap && unit < 3;
      ASSERT_EQ(data.floatTargets[4 * sample + unit], written ? outputs[unit] : 77);
      // The int16 form is 1024 times the natural logarithm, so an output of 0.5 becomes about
      // -709.8; the tolerance allows for rounding.
      ASSERT_NEAR(data.int16Targets[4 * sample + unit], written ? 1024 * std::log(outputs[unit]) : 77, 1.01);
    }
  }
  EXPECT_EQ(data.labels, labels);
}

TEST_F(EvaluationThreads, LabelsByTheLargestOutputAboveTheThreshold) {
  std::vector<uint64_t> reports;
  const auto report = [&](NnTrainProgress& progress, NnTrainPhase) {
    reports.push_back(progress.total + progress.userData);
    return false;
  };
  options.run.progress = report;
  options.run.userData = 10000;
  // No probability reaches 1.5, so the second round expects label 4 for the live samples. The
  // first round overwrites labels but must keep the skip label, or the windows would change.
  for (const float threshold : {0.5F, 1.5F}) {
    options.labelThreshold = threshold;
    ASSERT_EQ(dnnEvalM(*net, data, options), NnError::None);
    for (size_t sample = 0; sample < data.count; ++sample) {
      const auto outputs = expected(sample);
      const auto label = threshold < 1 ? std::ranges::max_element(outputs) - outputs.begin() : 4;
      ASSERT_EQ(data.labels[sample], sample == kGap ? kSkipLabel : label);
    }
  }
  EXPECT_THAT(reports, ElementsAre(11301, 11301));
}

TEST_F(EvaluationThreads, RefusesSetsThatDoNotFit) {
  test::ConsoleCapture captured;
  EXPECT_EQ(dnnEvalM(*net, data, {}), NnError::BadArgument);
  // Without a context, rows of 2 meet a net of 4 inputs. Further down there is neither a label nor
  // a target to write, then target rows of 2 face 3 outputs.
  EXPECT_EQ(dnnEvalM(*net, data, {.run = options.run}), NnError::SizeMismatch);
  data.labels.clear();
  EXPECT_EQ(dnnEvalM(*net, data, options), NnError::NoOutputForm);
  data.targetSize = 2;
  data.floatTargets.resize(2 * data.count);
  EXPECT_EQ(dnnEvalM(*net, data, options), NnError::SizeMismatch);
}

TEST(PcaThreads, FindsTheEigenvectorsOfTheCovariance) {
  constexpr size_t kDim = 9;
  const test::CountingHeap heap;
  DnnTrainData data = test::makeBlobs(1001, kDim, 4, 0.5F);
  data.labels.back() = kSkipLabel;
  // Equal first and second values in the 1000 live rows make the covariance singular, hence the
  // smallest eigenvalue of 0.
  for (size_t sample = 0; sample < 1000; ++sample) data.floatRows[sample * kDim] = data.floatRows[sample * kDim + 1];
  double mean[kDim] = {}, covariance[kDim][kDim] = {};
  for (size_t i = 0; i < 1000 * kDim; ++i) mean[i % kDim] += data.floatRows[i] / 1000.0;
  for (size_t i = 0; i < 1000 * kDim; ++i) {
    for (size_t j = 0; j < kDim; ++j) {
      covariance[i % kDim][j] +=
          (data.floatRows[i] - mean[i % kDim]) * (data.floatRows[i - i % kDim + j] - mean[j]) / 999;
    }
  }

  for (int run = 0; run < 2; ++run) ASSERT_EQ(dnnPcaM(data, nullptr, {.devices = kDevices}), NnError::None);
  const PcaResult& pca = data.pca;
  EXPECT_TRUE(std::ranges::is_sorted(pca.eigenvalues, std::greater()));
  EXPECT_NEAR(pca.eigenvalues.back(), 0, 1e-5);
  for (size_t k = 0; k < kDim; ++k) {
    EXPECT_NEAR(pca.mean[k], mean[k], 1e-5);
    const float* v = &pca.eigenvectors[k * kDim];
    for (size_t i = 0; i < kDim; ++i) {
      EXPECT_NEAR(std::inner_product(v, v + kDim, covariance[i], 0.0), pca.eigenvalues[k] * v[i], 1e-4);
      EXPECT_NEAR(std::inner_product(v, v + kDim, &pca.eigenvectors[i * kDim], 0.0), i == k, 1e-5);
    }
  }
}

TEST(PcaThreads, ReadsWindowsOfFixedPointRowsAndNeedsTwoSamples) {
  // The rows stand for 1 and 3, so the windows are (0, 1) and (1, 3) with mean (0.5, 2). Dividing
  // by n - 1 = 1 gives variances 0.5 and 2 and covariance 1: trace 2.5, determinant 0, eigenvalues
  // 2.5 and 0.
  DnnTrainData data{.count = 2, .dim = 1, .int16Rows = {4096, 12288}};
  ASSERT_EQ(dnnPcaM(data, fcontextDefCreate(1, 1, 0).get(), {.devices = kDevices}), NnError::None);
  EXPECT_THAT(data.pca.mean, ElementsAre(0.5, 2));
  EXPECT_THAT(data.pca.eigenvalues, ElementsAre(testing::FloatEq(2.5F), testing::FloatNear(0, 1e-6F)));
  test::ConsoleCapture captured;
  EXPECT_EQ(dnnPcaM(data, fcontextDefCreate(2, 1, 0).get(), {.devices = kDevices}), NnError::SizeMismatch);
  // One live sample remains, which would make n - 1 zero.
  data.labels = {0, kSkipLabel};
  EXPECT_EQ(dnnPcaM(data, nullptr, {.devices = kDevices}), NnError::BadArgument);
}

TEST(Jacobi, NeedsNoRotationForADiagonalAndGivesUpOnNan) {
  float matrix[] = {2, 0, 0, 5}, values[2], vectors[4];
  const JacobiOutcome outcome = jacobiEigen({matrix, 2}, values, {vectors, 2});
  EXPECT_TRUE(outcome.converged && outcome.rotations == 0);
  EXPECT_THAT(values, ElementsAre(2, 5));
  matrix[1] = NAN;
  EXPECT_FALSE(jacobiEigen({matrix, 2}, values, {vectors, 2}).converged);
}

}  // namespace
}  // namespace vrn
