/*
 * Gathers the mean and covariance of a set's inputs on a pool of threads, then splits the
 * covariance into eigenvalues and eigenvectors. The workers add samples to moments of their own
 * during a single pass, so the summing takes no lock. Once the pass is over, the driver merges
 * these into the first worker's moments, turns them into the covariance in place and stores the
 * result in the data set. The merge must follow the "done" exchange, because until then the
 * workers still write to their moments.
 */
#include "nn/train/pca.h"

#include <algorithm>
#include <numeric>

#include "nn/train/jacobi.h"
#include "nn/train/messages.h"
#include "nn/train/sample_queue.h"
#include "nn/train/sample_reader.h"

namespace vrn {
namespace {

constexpr NnWorkerRole kRole{.startPoint = 141, .idlePoint = 142, .passes = {&kPcaPass, 1}, .commands = "0 or 40"};
constexpr int kCommandPoint = 41;
constexpr int kProceedPoint = 42;
constexpr int kEndPoint = 43;
constexpr int kQuitPoint = 44;

// The sums of some samples, and the lower triangle of the sums of their cross products.
struct Moments {
  explicit Moments(size_t dim) : sums(dim), products(heapArraySize(dim, dim)) {}

  void add(std::span<const float> x) {
    for (size_t j = 0; j < x.size(); ++j) {
      const float factor = x[j];
      sums[j] += factor;
      // Rows have their full length although entries beyond k = j stay unused here, so that
      // toCovariance can fill in the whole matrix in place.
      float* row = &products[j * x.size()];
      for (size_t k = 0; k <= j; ++k) row[k] += x[k] * factor;
    }
  }

  void add(const Moments& other) {
    std::ranges::transform(sums, other.sums, sums.begin(), std::plus());
    std::ranges::transform(products, other.products, products.begin(), std::plus());
  }

  Vector<float> sums;
  Vector<float> products;
};

struct PcaJob {
  const fcontextObC* featureContext;
  SampleQueue queue;
  Vector<Owned<Moments>> moments;  // One for each worker. The pool starts one at a time, so they need no lock.
};

void nnPcaWorker(NnWorkerContext& context, PcaJob& job) {
  const Owned<SampleReader> reader = SampleReader::create(*job.queue.data, job.featureContext);
  if (!reader) {
    // This code is below 256, so startWorker passes it on as an NnError, and dnnPcaM answers
    // SizeMismatch.
    context.fail(NnError::SizeMismatch);
    return nnWorkerCheckOut(context);
  }
  Vector<float> input(reader->inputSize());
  // The reference stays good when later workers make the vector grow, because the vector holds
  // owners and the moments themselves do not move.
  Moments& moments = *job.moments.emplace_back(makeOwned<Moments>(input.size()));
  const auto runPass = [&](const NnPass&) {
    return nnVisitSamples(context, job.queue, [&](uint32_t sample) {
      reader->readInput(sample, input.data());
      moments.add(input);
    });
  };
  if (!nnWorkerServe(context, kRole, runPass)) nnWorkerCheckOut(context);
}

// Turns the sums into the mean, and the products into the whole covariance matrix.
void toCovariance(Moments& moments, size_t samples) {
  const auto n = static_cast<float>(samples);
  Vector<float>& mean = moments.sums;
  for (float& sum : mean) sum /= n;
  const Rows matrix{moments.products.data(), mean.size()};
  for (size_t i = 0; i < mean.size(); ++i) {
    for (size_t j = 0; j <= i; ++j) {
      // Samples 1 and 3 in one dimension give a sum of 4, a product sum of 10 and a mean of 2,
      // hence 10 / 1 - 2 * 2 * 2 / 1 = 2. Reading stays in the lower triangle, so the mirrored
      // values are never taken for sums.
      matrix[j][i] = matrix[i][j] = matrix[i][j] / (n - 1) - mean[i] * mean[j] * n / (n - 1);
    }
  }
}

void sortLargestFirst(std::span<float> values, Rows vectors) {
  for (size_t k = 0; k < values.size(); ++k) {
    for (size_t m = k + 1; m < values.size(); ++m) {
      // Equal values keep their places, and so does a pair with a NaN in it. An eigenvector is a
      // row, and moves along with its value.
      if (!(values[m] > values[k])) continue;
      std::swap(values[k], values[m]);
      std::swap_ranges(vectors[k], vectors[k + 1], vectors[m]);
    }
  }
}

bool decompose(Moments& covariance, PcaResult& result, int verbosity) {
  const size_t dim = covariance.sums.size();
  result = {.mean = covariance.sums, .eigenvalues = Vector<float>(dim), .eigenvectors = Vector<float>(dim * dim)};
  // A view into the result, so it must be made after the assignment above, which replaces the
  // storage.
  const Rows vectors{result.eigenvectors.data(), dim};
  const JacobiOutcome outcome = jacobiEigen({covariance.products.data(), dim}, result.eigenvalues, vectors);
  const float total = std::accumulate(result.eigenvalues.begin(), result.eigenvalues.end(), 0.0F);
  sortLargestFirst(result.eigenvalues, vectors);
  if (verbosity > 1) {
    train_messages::pcaRotations(outcome.rotations);
    for (size_t k = 0; const float value : result.eigenvalues) {
      train_messages::pcaEigenvalue(k++, value, 100 * value / total);
    }
  }
  return outcome.converged;
}

void printHeader(const DnnTrainData& data, size_t samples, const fcontextObC* context) {
  const size_t dim =
      context ? size_t{fcontextDefGetOutputFrames(*context)} * fcontextDefGetOutputFrameDim(*context) : data.dim;
  train_messages::pcaHeader(samples, data.dim, context != nullptr, dim);
}

}  // namespace

NnError dnnPcaM(DnnTrainData& data, const fcontextObC* featureContext, const NnRunOptions& run) {
  const size_t samples = data.isWellFormed() ? data.liveCount() : 0;
  // A malformed set counts as empty. The covariance divides by n - 1, hence the two samples.
  if (samples < 2 || run.devices.empty()) return NnError::BadArgument;
  if (run.verbosity > 1) printHeader(data, samples, featureContext);

  // The job and the work function must be declared before the pool, whose destructor joins the
  // threads that use them.
  PcaJob job{.featureContext = featureContext, .queue = SampleQueue(data)};
  const auto work = [&](NnWorkerContext& context) { nnPcaWorker(context, job); };
  NnPool pool;
  if (const NnError error = nnPoolCreate(pool, run.devices, work, run.verbosity); error != NnError::None) return error;
  if (!nnPoolSignal(pool, NnStatus::Idle, NnStatus::Pca, kCommandPoint) ||
      !nnPoolProceed(pool, kPcaPass, kProceedPoint) || !nnFollowVisits(pool, kPcaPass, run, samples, 0) ||
      !nnPoolSignal(pool, NnStatus::PcaDone, NnStatus::Resume, kEndPoint)) {
    return NnError::Failed;
  }

  // There is at least one, since nnPoolCreate fails without workers, and each adds its moments
  // before it reports "started".
  Moments& all = *job.moments.front();
  for (const auto& other : std::span(job.moments).subspan(1)) all.add(*other);
  toCovariance(all, samples);
  const bool converged = decompose(all, data.pca, run.verbosity);

  if (!nnPoolSignal(pool, NnStatus::Idle, NnStatus::Quit, kQuitPoint)) return NnError::Failed;
  if (run.verbosity > 1) nnPoolPrintStats(pool);
  return converged ? NnError::None : NnError::Failed;
}

}  // namespace vrn
