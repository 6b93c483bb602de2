#include "train_phone_net/training.h"

#include <cstdio>
#include <optional>
#include <stdexcept>

#include "nn/convert/dnn_convert.h"
#include "nn/train/net_layout.h"
#include "nn/train/trainer.h"
#include "train_phone_net/alignment.h"
#include "train_phone_net/parallel.h"
#include "train_phone_net/sampler.h"

namespace vrn::examples {
namespace {

// The rate falls to 0 in a straight line. Averaging the threads' weights calms their steps, which may then be larger.
constexpr float kFirstRateOfOneThread = 5e-4F;
constexpr float kWeightDecay = 0.03F;  // For a rate of 1.
constexpr uint32_t kBatchSize = 256;
constexpr uint32_t kBatchesBetweenAverages = 16;  // Of each thread.

// A state that hardly ever occurs is taken to have this share of the mean, or it would come to match anything.
constexpr float kLeastShare = 0.1F;

// The layers of a net that this program made.
NetLayout layoutOf(const DnnF& net) {
  std::optional<NetLayout> layout = NetLayout::of(net);
  if (!layout) throw std::runtime_error("The net's layers do not read.");
  return *std::move(layout);
}

float& biasOf(DnnF& net, const NetLayer& layer, size_t unit) {
  return layer.rowsIn(net.weights)[unit][layer.fanIn - 1];
}

// Clipped ReLUs under sigmoids, which become the log-sigmoids that the search expects.
RecordPtr<DnnF> makeUntrainedNet(std::span<const uint32_t> hiddenLayers, Random random) {
  std::vector<uint32_t> sizes{kInputs + 1}, activations{toInt(DnnActivation::Linear)};
  for (const uint32_t units : hiddenLayers) {
    sizes.push_back(units);
    activations.push_back(toInt(DnnActivation::ClippedRelu));
  }
  std::vector<uint32_t> biasFlags(sizes.size(), 1);
  sizes.push_back(stateCount());
  activations.push_back(toInt(DnnActivation::Sigmoid));
  biasFlags.push_back(0);
  RecordPtr<DnnF> net = dnnCreateF(sizes, activations, biasFlags, static_cast<int32_t>(random.below(INT32_MAX)), false);
  if (!net) throw std::runtime_error("The net could not be made.");

  // Small weights keep the units below their clip level, and the outputs start at the chance of a blind guess.
  for (float& weight : std::span(net->weights, net->nWeights)) weight /= 2;
  const NetLayer output = layoutOf(*net).output();
  for (size_t unit = 0; unit < output.computed; ++unit) {
    biasOf(*net, output, unit) = -std::log(static_cast<float>(output.computed));
  }
  return net;
}

// Returns the mean cross-entropy.
float trainRound(DnnF& net, const DnnTrainData& samples, float rate, unsigned threads) {
  float loss = 0;
  const auto noteLoss = [&](NnTrainProgress& progress, NnTrainPhase phase) {
    if (phase == NnTrainPhase::Epoch) loss = progress.value / static_cast<float>(progress.total);
    return true;
  };
  const std::string device = "CPUx" + std::to_string(threads);
  const std::array devices{device.c_str()};
  const DnnTrainOptions options{.run = {.devices = devices, .progress = noteLoss},
                                .learningRate = rate,
                                .batchSize = kBatchSize,
                                .weightDecay = rate * kWeightDecay,
                                .adaptive = true,
                                .averaging = WeightAveraging::Global,
                                .averagingInterval = kBatchesBetweenAverages * threads};
  if (const NnError error = dnnTrainM(net, samples, options).error; error != NnError::None) {
    throw std::runtime_error("Training failed with code " + std::to_string(toInt(error)) + ".");
  }
  return loss;
}

// The search does not divide by priors, so the outputs lose the bias that comes of how common their states are.
void removePriors(DnnF& net, const DnnTrainData& samples) {
  const NetLayer output = layoutOf(net).output();
  const float mean = static_cast<float>(samples.count) / static_cast<float>(output.computed);
  std::vector<float> counts(output.computed, mean * kLeastShare);
  for (const int16_t label : samples.labels) ++counts[label];
  for (size_t unit = 0; unit < output.computed; ++unit) biasOf(net, output, unit) -= std::log(counts[unit] / mean);
}

// The net as it is run: on plain features, and with 8-bit weights.
RecordPtr<DnnC> finish(const DnnF& trained) {
  const RecordPtr<DnnF> net = dnnCloneF(trained);
  const NetLayer first = layoutOf(*net).layers[1];
  for (size_t unit = 0; unit < first.computed; ++unit) {
    removeLevel(std::span<float, kInputs>(first.rowsIn(net->weights)[unit], kInputs));
  }
  RecordPtr<DnnC> quantised = dnnFToC(*net);
  if (!quantised) throw std::runtime_error("The net's weights do not fit 8 bits.");
  return quantised;
}

// The net as it is run, without the priors of the states that `samples` hold.
RecordPtr<DnnC> finishWithoutPriors(const DnnF& trained, const DnnTrainData& samples) {
  const RecordPtr<DnnF> net = dnnCloneF(trained);
  removePriors(*net, samples);
  return finish(*net);
}

}  // namespace

PhoneNet trainPhoneNet(Corpus corpus, Corpus untimed, const TrainingPlan& plan, unsigned threads,
                       const Random& random) {
  if (!untimed.empty() && plan.realignAfter.empty()) {
    throw std::invalid_argument("Speech without the times of its phones needs a round that realigns.");
  }
  RecordPtr<FbankConstants> filterBank = makeFilterBank();
  std::optional<Sampler> sampler(std::in_place, corpus, *filterBank);
  const RecordPtr<DnnF> net = makeUntrainedNet(plan.hiddenLayers, random);
  const float firstRate = kFirstRateOfOneThread * std::sqrt(static_cast<float>(threads));
  DnnTrainData samples;
  for (size_t round = 0; round < plan.rounds; ++round) {
    const float left = 1 - static_cast<float>(round) / static_cast<float>(plan.rounds);
    sampler->draw(plan.samplesInRound, threads, random.fork(round), samples);
    const float loss = trainRound(*net, samples, firstRate * left, threads);
    std::printf("Training: round %zu of %zu, cross-entropy %.3f\n", round + 1, plan.rounds, loss);
    std::fflush(stdout);
    if (std::ranges::count(plan.realignAfter, round + 1) == 0) continue;
    const RecordPtr<DnnC> listener = finish(*net);
    forEachInParallel(corpus.size(), threads, [&](size_t i) { realign(corpus[i], *listener); });
    if (untimed.empty()) continue;
    // Placing phones from nothing, the net is asked what was heard rather than what is common.
    alignUntimed(untimed, *finishWithoutPriors(*net, samples), threads);
    std::ranges::move(untimed, std::back_inserter(corpus));
    untimed.clear();
    sampler.emplace(corpus, *filterBank);
  }
  removePriors(*net, samples);
  return {makeObject(std::move(filterBank)), makeObject(makeContext()), makeObject(finish(*net)),
          makeObject(makeNameSet())};
}

}  // namespace vrn::examples
