/*
 * Trains the output rows of a net on a float copy and writes back only the rows that changed. Each
 * sample runs forward through the hidden layers, whose weights stay fixed, and then every wanted
 * output takes a gradient step at once, so the next sample already sees the new weights. The
 * trainer marks the outputs it touched, and those marks choose the rows to copy after the float
 * net has been converted back to the kind of the original. The original is written to only at the
 * very end, so an early return leaves it unchanged.
 */
#include "nn/train/output_layer.h"

#include "dsp/fixed/random.h"
#include "nn/convert/dnn_convert.h"
#include "nn/engine/float_activation.h"
#include "nn/train/net_layout.h"
#include "nn/train/train_data.h"

namespace vrn {
namespace {

constexpr int32_t kDropoutSeed = 42;
constexpr uint32_t kDropoutSteps = 1024;
// A keep probability below this, such as the default 0, creates no generator, and without one no
// unit is dropped.
constexpr float kLeastKeepProbability = 1e-5F;
// Keeps the logarithm finite when a float output has rounded to exactly 0 or 1; the loss of one
// output is then about 87.5 at most.
constexpr double kLeastProbability = 1e-38;
constexpr size_t kReportInterval = 2000;

double weightedSum(std::span<const float> values, const float* weights) {
  double sum = 0;
  for (size_t i = 0; i < values.size(); ++i) sum += static_cast<double>(values[i]) * weights[i];
  return sum;
}

// Everything but a sigmoid is cut off at 0 from below; the two kinds of limit differ only at the
// top.
float activateHidden(DnnActivation activation, double sum) {
  if (activation == DnnActivation::Sigmoid) return static_cast<float>(clampedSigmoid(sum));
  return static_cast<float>(
      std::clamp<double>(sum, 0, activation == DnnActivation::ClippedRelu ? kClipLevel : kSumLimit));
}

// Holds references to the layout and the options and a plain pointer to the weights, so all three
// must outlive it. The weights are changed in place.
class OutputLayerTrainer {
 public:
  OutputLayerTrainer(const NetLayout& layout, float* weights, const OutputLayerOptions& options)
      : layout_(layout),
        weights_(weights),
        options_(options),
        random_(options.keepProbability >= kLeastKeepProbability ? randCreate(kDropoutSeed) : nullptr),
        values_(layout.output().firstUnit, 1),
        trained_(layout.output().computed) {}

  // A break skips the loop's increment, so the epoch just trained isn't counted although its steps
  // stay in the weights: with 3 epochs and a refusal after the second, the result is 1.
  uint16_t run(const OutputLayerSamples& samples) {
    const size_t inputs = layout_.input().computed;
    float rate = options_.learningRate;
    OutputLayerProgress progress{.samples = samples};
    const auto report = [&](OutputLayerEvent event) {
      // Without a callback the answer is yes, so all epochs run.
      return !options_.progress || options_.progress(progress, event);
    };
    for (; progress.epoch < options_.epochs; ++progress.epoch) {
      progress.loss = 0;
      for (size_t sample = 0; sample < samples.labels.size(); ++sample) {
        trainSample(samples.features.subspan(sample * inputs, inputs), samples.labels[sample], rate, progress.loss);
        progress.sample = sample;
        if (sample % kReportInterval == 0) report(OutputLayerEvent::Progress);
      }
      report(OutputLayerEvent::EndOfEpoch);
      rate *= options_.rateFactor;
      if (!report(OutputLayerEvent::MayContinue)) break;
    }
    return progress.epoch;
  }

  // A byte for each output, which is 0 if its weights are as they were.
  std::span<const uint8_t> trainedOutputs() const { return trained_; }

 private:
  void trainSample(std::span<const int32_t> features, int label, float rate, float& loss) {
    const auto outputs = static_cast<int>(trained_.size());
    const int offset = options_.pairOffset;
    // With an offset of 10 and 20 outputs, label 3 has the twin 13 and label 13 the twin 3. The
    // label's output learns 1 and the twin's learns 0.
    const int twin = label < offset ? label + offset : label - offset;
    // In pair mode a label outside the outputs skips the sample. Without pairs it matches no unit,
    // so every output the mask allows learns 0.
    if (offset != 0 && (label < 0 || std::max(label, twin) >= outputs)) return;

    computeHiddenLayers(features);
    for (int unit = 0; unit < outputs; ++unit) {
      const bool wanted =
          offset != 0 ? unit == label || unit == twin : options_.outputMask.empty() || options_.outputMask[unit];
      if (wanted) loss += trainOutput(static_cast<size_t>(unit), unit == label, rate);
    }
  }

  // The bias units keep the 1 they were made with.
  void computeHiddenLayers(std::span<const int32_t> features) {
    std::ranges::transform(features, values_.begin(), [](int32_t x) { return static_cast<float>(x) / kFeatureUnit; });
    // Leaves out the input and the output layer. A layout has at least two layers, so the count
    // cannot wrap, and for exactly two the loop is empty.
    for (const NetLayer& layer : std::span(layout_.layers).subspan(1, layout_.layers.size() - 2)) {
      for (size_t unit = 0; unit < layer.computed; ++unit) {
        // The draw comes first, so a dropped unit costs no weighted sum. Every unit is drawn anew
        // for each sample, in a fixed order from a fixed seed.
        const double sum = dropsUnit() ? 0 : weightedSum(inputsOf(layer), layer.rowsIn(weights_)[unit]);
        values_[layer.firstUnit + unit] = activateHidden(layer.activation, sum);
      }
    }
  }

  bool dropsUnit() {
    if (!random_) return false;
    const uint32_t draw = randNext(*random_) % kDropoutSteps;
    // The quotient runs from 1/1024 to 1, so no draw divides to 0. A keep probability of 0.5 drops
    // the unit for draws 0 to 512, which is 513 of the 1024 values.
    return options_.keepProbability <= static_cast<float>(kDropoutSteps - draw) / kDropoutSteps;
  }

  // Returns the unit's loss.
  float trainOutput(size_t unit, bool isLabel, float rate) {
    const std::span<const float> inputs = inputsOf(layout_.output());
    float* row = layout_.output().rowsIn(weights_)[unit];
    const auto y = static_cast<float>(clampedSigmoid(weightedSum(inputs, row)));
    // For a sigmoid under the cross-entropy the slope cancels, which leaves output minus target as
    // the gradient. At rate 0.1 and y = 0.8 the step is 0.02 for the label's unit and -0.08 for
    // another.
    const float step = -rate * (isLabel ? y - 1 : y);
    for (size_t i = 0; i < inputs.size(); ++i) row[i] += inputs[i] * step;
    trained_[unit] = 1;
    // Uses the y from before the step, so the loss describes the weights the sample met.
    return static_cast<float>(-std::log(std::max<double>(isLabel ? y : 1 - y, kLeastProbability)));
  }

  std::span<const float> inputsOf(const NetLayer& layer) const {
    // Layers lie back to back, so the layer below starts exactly fanIn units before this one. Its
    // bias unit is part of the fan-in.
    return std::span(values_).subspan(layer.firstUnit - layer.fanIn, layer.fanIn);
  }

  const NetLayout& layout_;
  float* weights_;
  const OutputLayerOptions& options_;
  Owned<RandomGenerator> random_;
  Vector<float> values_;  // Of all layers below the output.
  Vector<uint8_t> trained_;
};

// Only these rows, since quantising the others again could change them. Does nothing for a net of another kind.
template <typename Model>
void copyOutputRows(const DnnNet& from, DnnNet& to, const NetLayer& output, std::span<const uint8_t> rows) {
  // Null unless the net is of this kind. Both nets share one kind, so the caller can try all three
  // models and only the matching one copies.
  const Model* source = dnnGetC<Model>(from);
  const Model* target = dnnGetC<Model>(to);
  if (!target) return;
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a net is only made of a model whose shape reads.
  const DenseShape shape = *denseShape(*target);
  // Scales are numbered by row through the whole net, whereas the weights are found through the
  // layer's own offset. That offset comes from the float net, so the conversion has to keep the
  // layer sizes.
  const size_t firstRow = shape.rowsBefore(shape.layerCount() - 1);
  for (size_t unit = 0; unit < rows.size(); ++unit) {
    if (!rows[unit]) continue;
    std::copy_n(output.rowsIn(source->weights)[unit], output.fanIn, output.rowsIn(target->weights)[unit]);
    // A quantised row means nothing without the scale it was made with, so the two move together.
    if constexpr (requires { target->scales; }) target->scales[firstRow + unit] = source->scales[firstRow + unit];
  }
}

bool canRetrain(const NetLayout& layout, const OutputLayerSamples& samples, const OutputLayerOptions& options) {
  // Relies on the order of the enumerators. The division below cannot be by 0, as a layout has no
  // layer without computed units, and unlike a product it cannot overflow.
  return layout.output().activation <= DnnActivation::LogSigmoid &&
         samples.features.size() / layout.input().computed >= samples.labels.size() &&
         (options.outputMask.empty() || options.outputMask.size() >= layout.output().computed);
}

}  // namespace

uint16_t dnnTrainOutputLayer(DnnNet& net, const OutputLayerSamples& samples, const OutputLayerOptions& options) {
  const DnnNetKind kind = net.kind();
  const bool writable = net.ownsModel() && (kind == NNAM_S08 || kind == NNAM_S16 || kind == NNAM_F32);
  if (!writable || options.onDevice || !options.enabled) return 0;
  const Owned<DnnNet> floatNet = dnnConvert(net, NNAM_F32);
  const DnnF* floatModel = floatNet ? dnnGetC<DnnF>(*floatNet) : nullptr;
  const std::optional<NetLayout> layout = floatModel ? NetLayout::of(*floatModel) : std::nullopt;
  if (!layout || !canRetrain(*layout, samples, options)) return 0;

  OutputLayerTrainer trainer(*layout, floatModel->weights, options);
  const uint16_t epochs = trainer.run(samples);

  const Owned<DnnNet> result = dnnConvert(*floatNet, kind);
  if (!result) return 0;
  copyOutputRows<DnnC>(*result, net, layout->output(), trainer.trainedOutputs());
  copyOutputRows<DnnS>(*result, net, layout->output(), trainer.trainedOutputs());
  copyOutputRows<DnnF>(*result, net, layout->output(), trainer.trainedOutputs());
  return epochs;
}

}  // namespace vrn
