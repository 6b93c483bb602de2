/*
 * Scores an utterance with a net at steps finer than a frame, then searches for the label
 * boundaries that give the highest total score. The order of the labels and their states stay
 * fixed, and only their end times change. For a corpus, the utterances that came without times go
 * through this in parallel, and those that do not fit are then removed in one thread.
 */
#include "train_phone_net/alignment.h"

#include <limits>
#include <stdexcept>

#include "nn/engine/dnn.h"
#include "train_phone_net/parallel.h"
#include "train_phone_net/sampler.h"

namespace vrn::examples {
namespace {

// Steps are a third of a frame, or the boundaries would be no better than a frame's length.
constexpr ptrdiff_t kStepsInFrame = 3;
constexpr float kStepMs = kShiftMs / kStepsInFrame;
constexpr ptrdiff_t kLeastSteps = 2;  // Of a state.
constexpr float kImpossible = -1e30F;

// The boundary before `step`, in seconds: midway between the centres of the windows of `step - 1`
// and `step`, where window n begins n steps into the audio.
float timeOfStep(ptrdiff_t step) { return (static_cast<float>(step) * kStepMs + (kWindowMs - kStepMs) / 2) / 1000; }

// The net's log probabilities at every step.
std::vector<std::vector<float>> listen(const Utterance& utterance, const DnnC& model) {
  const RecordPtr<FbankConstants> filterBank = makeFilterBank(kStepMs);
  const FeatureBatch features = collectFrames(*fbankCreateOb(*filterBank), utterance.samples, false);
  const auto steps = static_cast<ptrdiff_t>(features.frameCount());
  const Owned<DnnNet> net = dnnInitC(model);
  // The search reads no scores but those of the utterance's own states, so the mask asks for these
  // alone.
  std::vector<uint8_t> wanted(stateCount());
  for (const Label& label : utterance.labels) wanted[label.state] = 1;

  std::vector scores(steps, std::vector<float>(stateCount()));
  std::array<int16_t, kInputs> input{};
  for (ptrdiff_t step = 0; step < steps; ++step) {
    auto* next = input.begin();
    for (const int offset : kOffsets) {
      // The offsets count frames, so each is worth three steps. Past either end the first or last
      // frame is repeated: offset -2 at step 4 would be step -2, and becomes 0.
      next = std::ranges::copy(features.frame(std::clamp<ptrdiff_t>(step + offset * kStepsInFrame, 0, steps - 1)), next)
                 .out;
    }
    // The mask has a byte for each of the net's states.
    const Status thought =
        dnnThink(*net, {DnnVectorType::Fixed, input.data()}, {DnnVectorType::Float, scores[step].data()}, wanted);
    if (!thought.ok()) throw std::runtime_error(dnnThinkFailure(thought).c_str());
  }
  return scores;
}

}  // namespace

// A Viterbi search, label by label. `best[step]` is the score of the labels so far if the last of them ends there.
bool realign(Utterance& utterance, const DnnC& net, float reach) {
  const std::vector<std::vector<float>> scores = listen(utterance, net);
  const ptrdiff_t steps = std::ssize(scores);
  std::vector<Label>& labels = utterance.labels;

  std::vector<float> best(steps + 1, kImpossible);
  best[0] = 0;
  std::vector starts(labels.size(), std::vector<ptrdiff_t>(steps + 1));
  for (size_t i = 0; i < labels.size(); ++i) {
    const Label& label = labels[i];
    const std::vector<float> before = std::exchange(best, std::vector(steps + 1, kImpossible));
    std::vector<float> sums(steps + 1);
    for (ptrdiff_t step = 0; step < steps; ++step) {
      // Running totals, so that a label over the steps from `start` up to but not including `end`
      // scores `sums[end] - sums[start]`.
      sums[step + 1] = sums[step] + scores[step][label.state];
    }
    ptrdiff_t start = 0;
    for (ptrdiff_t end = kLeastSteps; end <= steps; ++end) {
      const ptrdiff_t latest = end - kLeastSteps;
      // Of a label's score, only `before[start] - sums[start]` depends on where it starts. Keeping
      // the best start so far therefore replaces a loop over all starts, and the work for a label
      // grows only linearly with the steps.
      if (before[latest] - sums[latest] > before[start] - sums[start]) start = latest;
      // The last label is exempt from the reach, as it has to end at the last step. The best start
      // is updated before this skip, because later ends need it too.
      if (i + 1 < labels.size() && std::abs(timeOfStep(end) - label.end) > reach) continue;
      best[end] = before[start] + sums[end] - sums[start];
      starts[i][end] = start;
    }
  }

  // Real scores added to kImpossible leave it far below half its value. With two steps for each
  // label, three labels in five steps end up here, before any label has been changed.
  if (best[steps] < kImpossible / 2) return false;
  // Goes back from the end of the audio: where a label starts is where the one before it ends.
  for (ptrdiff_t i = std::ssize(labels) - 1, end = steps; i >= 0; end = starts[i--][end])
    labels[i].end = timeOfStep(end);
  return true;
}

void requireAligner(const DnnC& model, const std::string& path) {
  const Owned<DnnNet> net = dnnInitC(model);
  if (!net) throw std::runtime_error(path + " has a damaged net.");
  if (net->inputCount() != kInputs || dnnGetNumOutputs(*net) != stateCount()) {
    throw std::runtime_error(path + " is not a phone net of this trainer's shape: " + std::to_string(kInputs) +
                             " inputs and " + std::to_string(stateCount()) + " states, not " +
                             std::to_string(net->inputCount()) + " and " + std::to_string(dnnGetNumOutputs(*net)) +
                             ".");
  }
}

bool isUntimed(const Utterance& utterance) {
  return utterance.voice->synthesiser == Synthesiser::Espeak || utterance.voice->synthesiser == Synthesiser::Recording;
}

void alignUntimed(Corpus& corpus, const DnnC& net, unsigned threads) {
  // Bytes, not `bool`: a vector of `bool` packs its elements into shared words, and threads
  // writing neighbours would race.
  std::vector<uint8_t> failed(corpus.size());
  Progress progress("Aligning", std::ranges::count_if(corpus, isUntimed), "utterances", 100);
  forEachInParallel(corpus.size(), threads, [&](size_t i) {
    if (!isUntimed(corpus[i])) return;
    // Evenly spread labels may be far from the truth, so their boundaries may move any distance.
    failed[i] = !realign(corpus[i], net, std::numeric_limits<float>::infinity());
    progress.add();
  });
  progress.finish();
  // Closes the gaps in place and keeps the order. An utterance that is already in its place is not
  // moved onto itself.
  size_t next = 0;
  for (size_t i = 0; i < corpus.size(); ++i) {
    if (failed[i]) continue;
    if (next != i) corpus[next] = std::move(corpus[i]);
    ++next;
  }
  corpus.resize(next);
}

}  // namespace vrn::examples
