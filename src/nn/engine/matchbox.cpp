// The forward pass of a MatchboxNet. One walk over the layers serves both kinds, which differ in their arithmetic.
#include "nn/engine/activation.h"
#include "nn/engine/evaluator.h"
#include "nn/engine/matchbox_geometry.h"
#include "nn/engine/simd.h"

namespace vrn {
namespace {

// The share of a layer's record in memorySize: a fixed 24 bytes, not sizeof(DnnGeometry).
constexpr size_t kGeometryBudget = 6 * sizeof(uint32_t);

// MatchboxEvaluator is compiled against this class or CharArithmetic, so the two must offer the
// same names. Values and sums are both float here, which makes narrow and toFloat the identity.
class FloatArithmetic {
 public:
  using Value = float;
  using Sum = float;

  // Keeps a pointer to the weights and copies none, so the model must outlive the evaluator.
  FloatArithmetic(const DnnMbF& model, size_t) : weights_(model.weights) {}

  static float narrow(float sum) { return sum; }
  static float toFloat(float value) { return value; }
  static int16_t toFixed(float value) { return dnnToQ12(value); }

  // One frame of a pointwise layer, before its activation.
  void project(const DnnGeometry& layer, std::span<const float> frame, float* out) const {
    const float* row = weights_ + layer.firstWeight;
    for (size_t r = 0; r < layer.rows; ++r, row += layer.columns) {
      // A row is one longer than the frame. With 64 source channels, weights 0 to 63 go into the
      // dot product and weight 64 is the bias, added as it stands.
      out[r] = dot_(frame.data(), row, frame.size()) + row[frame.size()];
    }
  }

  // A window of frames against a channel's kernel from weight `first` on.
  float convolve(const DnnGeometry& layer, size_t channel, size_t first, std::span<const float> window) const {
    return dot_(window.data(), weights_ + layer.firstWeight + channel * layer.columns + first, window.size());
  }

  // Every block, and one more for transposing.
  static size_t budget(std::span<const DnnGeometry> layers) {
    size_t all = 0;
    size_t largest = 0;
    for (const DnnGeometry& layer : layers) {
      all += layer.blockSize();
      largest = std::max(largest, layer.blockSize());
    }
    // Blocks of 100, 300 and 200 values count as (600 + 300) x 4 = 3600 bytes. The sharing of
    // buffers by assignBuffers does not enter into it.
    return (all + largest) * sizeof(float);
  }

 private:
  const float* weights_;
  FloatDotKernel dot_ = simdSelectDotFloat(true);
};

// Values are Q12 in 16 bits and sums have 32. The kernels apply the scale of a row themselves, so
// what narrow receives is Q12 again.
class CharArithmetic {
 public:
  using Value = int16_t;
  using Sum = int32_t;

  // `channels` is the size of the largest layer, so the scratch space holds the widest source
  // frame with its 1.0, and a sum for each row of the widest layer. It is overwritten by each call
  // of project.
  CharArithmetic(const DnnMbC& model, size_t channels)
      : weights_(model.weights), scales_(model.scales), frame_(channels + 1), sums_(channels) {}

  static int16_t narrow(int32_t sum) { return saturateSymmetric16(sum); }
  static float toFloat(int16_t value) { return dnnFromQ12(value); }
  static int16_t toFixed(int16_t value) { return value; }

  // The copy returns the end of what it wrote, so the 1.0 lands at index columns - 1, whatever
  // longer frame was there before.
  void project(const DnnGeometry& layer, std::span<const int16_t> frame, int16_t* out) {
    *std::ranges::copy(frame, frame_.begin()).out = kDnnOne;
    // Rows are packed, so the stride equals the columns. Scales are numbered by row across the
    // whole net, hence firstRow and not the layer's index.
    matVec_(sums_.data(), frame_.data(), weights_ + layer.firstWeight, layer.rows, layer.columns, layer.columns,
            scales_ + layer.firstRow, nullptr);
    std::transform(sums_.data(), sums_.data() + layer.rows, out, narrow);
  }

  // The kernel starts at `first` but keeps the scale of the full row, as a window cut short at an
  // edge is the same row with zeros left out.
  int16_t convolve(const DnnGeometry& layer, size_t channel, size_t first, std::span<const int16_t> window) const {
    const int8_t* kernel = weights_ + layer.firstWeight + channel * layer.columns;
    return narrow(dot_(window.data(), kernel + first, window.size(), scales_[layer.firstRow + channel]));
  }

  // Two blocks to work in, two to keep for later layers and one for transposing.
  static size_t budget(std::span<const DnnGeometry> layers) {
    constexpr size_t kBlocks = 5;
    size_t largest = 0;
    for (const DnnGeometry& layer : layers) {
      // The bias unit counts although blocks do not store it: 100 frames of 64 channels with a
      // bias make 6500 values.
      largest = std::max(largest, layer.frames * (layer.size + layer.type.hasBias()));
    }
    return kBlocks * largest * sizeof(int16_t);
  }

 private:
  const int8_t* weights_;
  const uint16_t* scales_;
  Vector<int16_t> frame_;  // With the 1.0 that meets the bias weight.
  Vector<int32_t> sums_;
  MatVecKernel<int8_t> matVec_ = simdSelectMatVec8(true);
  DotKernel<int8_t> dot_ = simdSelectDot8(true);
};

// Gives every layer a buffer that it keeps until its last reader has run. A deep net needs only three or four.
Vector<size_t> assignBuffers(std::span<const DnnGeometry> layers) {
  Vector<size_t> lastReader(layers.size());
  for (size_t l = 0; l < layers.size(); ++l) {
    // The index l only grows, so the last write to an entry is its highest reader. A layer begins
    // as its own reader, which keeps the last layer's buffer intact for getOutput. Layer 0 has
    // source 0 and thus names itself.
    lastReader[l] = lastReader[layers[l].source] = lastReader[layers[l].secondSource] = l;
  }

  Vector<size_t> busyUntil;
  Vector<size_t> buffers;
  for (size_t l = 0; l < layers.size(); ++l) {
    // The comparison is strict because a layer writes its block while it still reads its sources,
    // so they must not share a buffer. In a chain of four layers the last readers are 1, 2, 3, 3,
    // and the buffers come out as 0, 1, 0, 1.
    auto free = std::ranges::find_if(busyUntil, [l](size_t reader) { return reader < l; });
    if (free == busyUntil.end()) free = busyUntil.emplace(free);
    *free = lastReader[l];
    buffers.push_back(free - busyUntil.begin());
  }
  return buffers;
}

// setInput fills the block of layer 0, run computes the later ones in order, and getOutput reads
// the last. The buffer of layer 0 may be reused during a run, so the input must be set again
// before the next one.
template <typename Arithmetic>
class MatchboxEvaluator final : public DnnEvaluator {
  using Value = typename Arithmetic::Value;
  using Sum = typename Arithmetic::Sum;

 public:
  // Needs at least one layer, which makeMatchboxEvaluator ensures. The initializers read layers_
  // and not the parameter, which has been moved from.
  MatchboxEvaluator(const auto& model, Vector<DnnGeometry> layers)
      : layers_(std::move(layers)),
        arithmetic_(model, std::ranges::max(layers_, {}, &DnnGeometry::size).size),
        bufferOf_(assignBuffers(layers_)),
        buffers_(std::ranges::max(bufferOf_) + 1),
        channel_(layers_[0].frames) {
    // A buffer grows to the largest block among the layers that share it. Later calls then find
    // its size settled, and spans from block() stay valid.
    for (size_t l = 0; l < layers_.size(); ++l) {
      Vector<Value>& buffer = buffers_[bufferOf_[l]];
      buffer.resize(std::max(buffer.size(), layers_[l].blockSize()));
    }
  }

  size_t inputCount() const override { return layers_.front().blockSize(); }
  size_t outputCount() const override { return layers_.back().size; }

  size_t memorySize(size_t netSize) const override {
    return layers_.size() * kGeometryBudget + Arithmetic::budget(layers_) + netSize;
  }

  void setInput(DnnConstVector input) override { readInput(input, block(0)); }

  void run(const uint8_t*) override {
    // Layer 0 is the input and has nothing to compute. Sources have lower indices than their
    // readers, so one ascending walk finds them ready.
    for (size_t l = 1; l < layers_.size(); ++l) {
      const DnnGeometry& layer = layers_[l];
      if (layer.step == MatchboxStep::Pointwise) pointwise(layer, block(l));
      if (layer.step == MatchboxStep::Depthwise) depthwise(layer, block(l));
      if (layer.step == MatchboxStep::Add) add(layer, block(l));
      if (layer.step == MatchboxStep::Mean) mean(layer, block(l));
    }
  }

  void getOutput(DnnVector output) const override {
    const std::span<const Value> scores(buffers_[bufferOf_.back()].data(), outputCount());
    writeOutput(scores, output, Arithmetic::toFixed, Arithmetic::toFloat);
  }

 private:
  static Value relu(Value value) { return std::max(Value{0}, value); }

  std::span<Value> block(size_t layer) { return {buffers_[bufferOf_[layer]].data(), layers_[layer].blockSize()}; }

  void pointwise(const DnnGeometry& layer, std::span<Value> out) {
    const std::span<const Value> in = block(layer.source);
    const size_t channels = layers_[layer.source].size;
    for (size_t t = 0; t < layer.frames; ++t) {
      arithmetic_.project(layer, in.subspan(t * channels, channels), &out[t * layer.size]);
    }
    // Other activations leave the sums as they are; a softmax, for one, is not applied here.
    if (layer.type.activation() == DnnActivation::Relu) std::ranges::transform(out, out.begin(), relu);
  }

  // A dilated kernel sees the even and the odd frames of a channel as two signals.
  void depthwise(const DnnGeometry& layer, std::span<Value> out) {
    const DnnGeometry& source = layers_[layer.source];
    const std::span<const Value> in = block(layer.source);
    const size_t dilation = layer.type.isDilated() ? 2 : 1;
    // Kernel widths are odd, as matchboxGeometry checks, so width 11 reaches 5 frames to either
    // side of its centre.
    const size_t reach = layer.columns / 2;

    for (size_t c = 0; c < layer.size; ++c) {
      for (size_t phase = 0; phase < dilation; ++phase) {
        size_t length = 0;
        // Gathers the channel's frames of this phase, as the dot product needs them adjacent. With
        // dilation 2 and phase 1 these are frames 1, 3, 5 and so on, and `centre` counts in the
        // same steps.
        for (size_t t = phase; t < source.frames; t += dilation) channel_[length++] = in[t * source.size + c];

        for (size_t t = phase, centre = 0; t < layer.frames; t += dilation, ++centre) {
          const size_t before = std::min(centre, reach);
          // Frame counts never rise from a layer to a later one, so centre is below length and the
          // subtraction cannot wrap.
          const size_t after = std::min(length - 1 - centre, reach);
          // Near an edge the window shrinks and the kernel's start moves with it. At centre 2 of
          // 100 frames with reach 5, before is 2 and after is 5, so 8 frames meet the weights from
          // 3 on.
          const std::span<const Value> window(&channel_[centre - before], before + 1 + after);
          out[t * layer.size + c] = arithmetic_.convolve(layer, c, reach - before, window);
        }
      }
    }
  }

  void add(const DnnGeometry& layer, std::span<Value> out) {
    // The lambda takes Sum, so two 16-bit values such as 30000 and 10000 are added in 32 bits
    // before narrow brings the result back.
    std::ranges::transform(block(layer.source), block(layer.secondSource), out.begin(),
                           [](Sum a, Sum b) { return relu(Arithmetic::narrow(a + b)); });
  }

  // Fills the first frame. Any further ones are 0.
  void mean(const DnnGeometry& layer, std::span<Value> out) {
    const std::span<const Value> in = block(layer.source);
    const size_t frames = layers_[layer.source].frames;
    std::ranges::fill(out, Value{0});
    for (size_t c = 0; c < layer.size; ++c) {
      Sum total = 0;
      for (size_t t = 0; t < frames; ++t) total += in[t * layer.size + c];
      // In fixed point the division drops the fraction towards zero: a total of -7 over 2 frames
      // gives -3.
      out[c] = Arithmetic::narrow(total / static_cast<Sum>(frames));
    }
  }

  // Members are initialized in this order, and those below are sized from layers_ or bufferOf_, so
  // these two must stay ahead of their users.
  Vector<DnnGeometry> layers_;
  Arithmetic arithmetic_;
  Vector<size_t> bufferOf_;  // By layer.
  Vector<Vector<Value>> buffers_;
  Vector<Value> channel_;  // The frames of one channel, side by side.
};

template <typename Arithmetic>
Owned<DnnEvaluator> makeMatchboxEvaluator(const auto& model) {
  // Empty geometry means a refused model and becomes a null evaluator, which callers have to
  // expect.
  Vector<DnnGeometry> layers = matchboxGeometry(model);
  return layers.empty() ? nullptr : makeOwned<MatchboxEvaluator<Arithmetic>>(model, std::move(layers));
}

}  // namespace

Owned<DnnEvaluator> makeEvaluator(const DnnMbF& model) { return makeMatchboxEvaluator<FloatArithmetic>(model); }
Owned<DnnEvaluator> makeEvaluator(const DnnMbC& model) { return makeMatchboxEvaluator<CharArithmetic>(model); }

}  // namespace vrn
