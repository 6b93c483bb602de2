/*
 * Evaluates a net on all samples with a pool of workers that the calling thread steers from one
 * status to the next. dnnEvalM checks its arguments and builds one EvalJob that the workers share;
 * each worker has its own net, reader and scratch outputs and draws samples from the common queue.
 * Outputs go straight into the target rows, while new labels gather in the job and replace the
 * set's only after success. A failed run therefore keeps the old labels but may have changed
 * targets.
 */
#include "nn/train/evaluation.h"

#include <algorithm>
#include <numeric>

#include "core/base/format.h"
#include "nn/engine/dnn.h"
#include "nn/train/messages.h"
#include "nn/train/sample_queue.h"
#include "nn/train/sample_reader.h"
#include "nn/train/train_report.h"

namespace vrn {
namespace {

constexpr NnWorkerRole kRole{.startPoint = 131, .idlePoint = 132, .passes = {&kEvaluatePass, 1}, .commands = "0 or 30"};
constexpr int kCommandPoint = 31;
constexpr int kProceedPoint = 32;
constexpr int kEndPoint = 33;
constexpr int kQuitPoint = 34;

constexpr int kCheckStart = 100;    // The first of three trace lines;
constexpr int kCheckEnd = 110;      // of four;
constexpr int kCheckFailure = 120;  // and of four.

constexpr uint64_t kFirstReport = 1000;

// Shared by reference among all workers, and itself borrows the model, data and options. Each
// sample's results go to places indexed by that sample.
struct EvalJob {
  const DnnF& model;
  DnnTrainData& data;
  const DnnEvalOptions& options;
  // Built from `data`, which must stay declared above it because members are initialised in order
  // of declaration.
  SampleQueue queue{data};
  Vector<int16_t> labels;  // The new ones, if any. Windows read the old ones until the pass is over.
};

// One worker's private tools. The member order matters: outputs_ is read from net_, and
// ownOutputs_ is sized by outputs_.
class EvalWorker {
 public:
  explicit EvalWorker(EvalJob& job)
      : job_(job),
        net_(dnnInitF(job.model)),
        reader_(SampleReader::create(job.data, job.options.featureContext)),
        outputs_(dnnGetNumOutputs(*net_)),
        ownOutputs_(outputs_) {}

  // Run before any sample is evaluated. Target rows may be wider than the net's outputs but not
  // narrower, or a result would run into the next sample's row.
  NnError check() const {
    const DnnTrainData& data = job_.data;
    if (!reader_ || reader_->inputSize() != net_->inputCount()) return NnError::SizeMismatch;
    if (data.hasTargets()) return data.targetSize < outputs_ ? NnError::SizeMismatch : NnError::None;
    return data.hasLabels() ? NnError::None : NnError::NoOutputForm;
  }

  // Picks where the outputs go; float targets win over 16-bit ones. Rows are targetSize apart, not
  // outputs_: with rows of 10 and 8 outputs, sample 3 starts at 30 and its last two entries keep
  // their values.
  void evaluate(size_t sample) {
    DnnTrainData& data = job_.data;
    if (!data.floatTargets.empty()) {
      think(sample, DnnVectorType::FloatProbability, &data.floatTargets[sample * data.targetSize], 1);
    } else if (!data.int16Targets.empty()) {
      const auto type = job_.options.logOutputs ? DnnVectorType::Fixed : DnnVectorType::FixedProbability;
      think(sample, type, &data.int16Targets[sample * data.targetSize], kTargetUnit);
    } else {
      // Without targets the outputs serve only to find the label, so each sample overwrites the
      // last one's.
      think(sample, DnnVectorType::FloatProbability, ownOutputs_.data(), 1);
    }
  }

 private:
  template <typename T>
  void think(size_t sample, DnnVectorType type, T* out, float unit) {
    // The caller's vector types are known ones and there is no mask, so the net refuses nothing.
    static_cast<void>(dnnThink(*net_, reader_->nnWorkerWindow(sample), {type, out}));
    if (job_.labels.empty()) return;
    // Starting from 0.0 makes the sum a double, so 16-bit outputs cannot overflow it. `unit`
    // brings the threshold to their scale.
    const bool decided = std::accumulate(out, out + outputs_, 0.0) > job_.options.labelThreshold * unit;
    // With a threshold of 0.5, outputs 0.1, 0.7 and 0.1 add up to 0.9 and give label 1; if they
    // added up to 0.4, the label would be 4. Among equal outputs the first wins.
    job_.labels[sample] = decided ? saturate16(std::max_element(out, out + outputs_) - out) : saturate16(outputs_ + 1);
  }

  EvalJob& job_;
  Owned<DnnNet> net_;
  Owned<SampleReader> reader_;
  size_t outputs_;
  Vector<float> ownOutputs_;
};

void nnEvalWorker(NnWorkerContext& context, EvalJob& job) {
  EvalWorker worker(job);
  const auto runPass = [&](const NnPass&) {
    return nnVisitSamples(context, job.queue, [&](uint32_t sample) { worker.evaluate(sample); });
  };
  context.fail(worker.check());
  // A worker that failed its check skips serving and goes straight to the check-out.
  if (context.errorCode != 0 || !nnWorkerServe(context, kRole, runPass)) nnWorkerCheckOut(context);
}

void printHeader(const NetLayout& layout, const EvalJob& job) {
  const DnnTrainData& data = job.data;
  String text = "Parallel Net Evaluation\n";
  for (size_t index = 0; const NetLayer& layer : layout.layers) {
    appendFormat(text, "  nn[%zu] %4zu %s %4s %8s\n", index++, layer.size, activationColumn(layer.activation),
                 layer.hasBias() ? "bias" : "", layer.residual ? ",residual" : "");
  }
  appendFormat(text, " Data - features: %zu samples of size: %zu\n%s context object\n", data.liveCount(), data.dim,
               job.options.featureContext ? "Has" : "No");
  if (data.hasTargets()) {
    const bool isFloat = !data.floatTargets.empty();
    appendFormat(text, " Linear %s target size: %zu, format: %s\n", isFloat ? "float" : "s16", data.targetSize,
                 isFloat || !job.options.logOutputs ? "linear" : "integer-log");
  }
  if (!job.labels.empty()) {
    appendFormat(text, " Assigning class labels if outputs sum > %f\n", job.options.labelThreshold);
  }
  train_messages::report(text);
}

// Takes the pool through its phases in a fixed order and stops at the first that fails. The
// numbered trace lines show how far it got. It shuts the pool down only on success; after false
// that is left to the caller.
bool runEvaluation(NnPool& pool, const NnRunOptions& run, size_t total) {
  printCheck(run.verbosity, kCheckStart);
  if (!nnPoolSignal(pool, NnStatus::Idle, NnStatus::Evaluate, kCommandPoint)) return false;
  printCheck(run.verbosity, kCheckStart + 1);
  if (!nnPoolProceed(pool, kEvaluatePass, kProceedPoint)) return false;
  printCheck(run.verbosity, kCheckStart + 2);
  if (!nnFollowVisits(pool, kEvaluatePass, run, total, kFirstReport)) return false;
  printCheck(run.verbosity, kCheckEnd);
  if (!nnPoolSignal(pool, NnStatus::EvaluateDone, NnStatus::Resume, kEndPoint)) return false;
  printCheck(run.verbosity, kCheckEnd + 1);
  if (run.verbosity > 1) nnPoolPrintStats(pool);
  if (!nnPoolSignal(pool, NnStatus::Idle, NnStatus::Quit, kQuitPoint)) return false;
  printCheck(run.verbosity, kCheckEnd + 2);
  nnPoolShutdown(pool);
  printCheck(run.verbosity, kCheckEnd + 3);
  return true;
}

}  // namespace

NnError dnnEvalM(const DnnF& model, DnnTrainData& data, const DnnEvalOptions& options) {
  const NnRunOptions& run = options.run;
  const std::optional<NetLayout> layout = NetLayout::of(model);
  // Refused here, before any thread exists or any data is touched.
  if (!layout || !data.isWellFormed() || run.devices.empty()) return NnError::BadArgument;

  EvalJob job{.model = model, .data = data, .options = options};
  // A copy, since the workers' windows still read the old labels. A set without labels leaves this
  // empty, which switches labelling off; a threshold of 0 keeps it on.
  if (options.labelThreshold >= 0) job.labels = data.labels;
  if (run.verbosity > 1) printHeader(*layout, job);

  // Holds the job by reference, so the job has to outlive the pool's threads.
  const auto work = [&](NnWorkerContext& context) { nnEvalWorker(context, job); };
  NnPool pool;
  if (const NnError error = nnPoolCreate(pool, run.devices, work, run.verbosity); error != NnError::None) return error;
  if (!runEvaluation(pool, run, data.count)) {
    printCheck(run.verbosity, kCheckFailure);
    printCheck(run.verbosity, kCheckFailure + 1);
    nnPoolShutdown(pool);
    printCheck(run.verbosity, kCheckFailure + 2);
    printCheck(run.verbosity, kCheckFailure + 3);
    return NnError::Failed;
  }
  // Comes after the pool's shutdown, because replacing the labels earlier would change what
  // workers read.
  if (!job.labels.empty()) data.labels = std::move(job.labels);
  return NnError::None;
}

}  // namespace vrn
