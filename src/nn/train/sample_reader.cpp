/*
 * Builds net inputs from single samples or whole mini-batches. Each input comes from
 * nnBuildWindow, which returns the stored row or assembles the window in the context's buffer,
 * masks it and runs the context's operations on it. Batches stage the rows and transpose them,
 * because a batch keeps one row per unit and one column per frame. Later calls overwrite both the
 * buffer and the staging area, which is why threads cannot share a reader.
 */
#include "nn/train/sample_reader.h"

#include <algorithm>

#include "core/base/arithmetic.h"

namespace vrn {
namespace {

constexpr size_t kCacheLine = 64;
constexpr size_t kStagedRows = AlignedMatrix::kLineFloats;

template <typename T>
void prefetchRows(const Vector<T>& rows, size_t width, size_t first, size_t end) {
  for (size_t i = first * width; i < end * width; i += kCacheLine / sizeof(T)) __builtin_prefetch(&rows[i]);
}

void convert(const int16_t* values, float unit, std::span<float> out) {
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(values[i]) * (1 / unit);
}

}  // namespace

Owned<SampleReader> SampleReader::create(const DnnTrainData& data, const fcontextObC* definition, MaskFractions masks) {
  Owned<fcontextOb> context;
  if (definition) {
    context = fcontextCreate(*definition, data.hasFloatRows());
    // Windows are laid out in steps of data.dim, so a definition with another frame size would put
    // the frames in the wrong places.
    if (!context || context->fault != ContextOpCode::Ok || fcontextGetFrameDim(*context) != data.dim) return nullptr;
  }
  return makeOwned<SampleReader>(data, std::move(context), masks);
}

SampleReader::SampleReader(const DnnTrainData& data, Owned<fcontextOb> context, MaskFractions masks)
    : data_(data), context_(std::move(context)), masks_(masks) {
  if (context_ && (masks.time > 0 || masks.frequency > 0)) cosines_.emplace(data.dim);
  // Inputs and targets pass through this space one after the other, so it takes the wider of the
  // two.
  staged_.resize(kStagedRows * std::max(inputSize(), data.hasTargets() ? data.targetSize : 0));
}

DnnConstVector SampleReader::nnWorkerWindow(size_t sample, RandomGenerator* maskRandom) {
  if (data_.hasFloatRows()) return {DnnVectorType::Float, nnBuildWindow(data_.floatRows, sample, maskRandom)};
  return {DnnVectorType::Fixed, nnBuildWindow(data_.int16Rows, sample, maskRandom)};
}

void SampleReader::readInput(size_t sample, float* out, RandomGenerator* maskRandom) {
  if (data_.hasFloatRows()) {
    std::copy_n(nnBuildWindow(data_.floatRows, sample, maskRandom), inputSize(), out);
  } else {
    convert(nnBuildWindow(data_.int16Rows, sample, maskRandom), kFeatureUnit, {out, inputSize()});
  }
}

void SampleReader::fillBatch(std::span<const uint32_t> samples, const NetLayout& layout, RandomGenerator* maskRandom,
                             MiniBatch& batch) {
  const auto fillColumns = [&](Rows block, size_t units, auto readRow) {
    for (size_t first = 0; first < samples.size(); first += kStagedRows) {
      const size_t rows = std::min(kStagedRows, samples.size() - first);
      for (size_t row = 0; row < rows; ++row) readRow(first + row, std::span(&staged_[row * units], units));
      kernels_.transpose(rows, units, {staged_.data(), units}, {block.data + first, block.stride});
    }
  };
  batch.frames = samples.size();
  fillColumns(batch.inputs.rows(), inputSize(), [&](size_t frame, std::span<float> row) {
    if (frame + 1 < samples.size()) prefetch(samples[frame + 1]);
    readInput(samples[frame], row.data(), maskRandom);
  });
  if (layout.input().hasBias()) std::fill_n(batch.inputs.rows()[inputSize()], batch.frames, 1.0F);
  if (batch.hasTargets) {
    fillColumns(batch.targets.rows(), layout.output().computed,
                [&](size_t frame, std::span<float> row) { readTargets(samples[frame], row); });
  }
  if (batch.hasLabels) std::ranges::transform(samples, batch.labels.begin(), [&](size_t s) { return data_.labels[s]; });
}

SampleReader::Run SampleReader::drawRun(RandomGenerator& random, float fraction, size_t extent) const {
  // Both numbers are drawn before the mask is tested, so a mask that is off uses up as much of the
  // generator as one that is on.
  const size_t step = randNext(random) % data_.dim;
  const size_t place = randNext(random);
  // The negated test also turns the mask off for NaN. Rows of one element would divide by zero
  // below.
  if (!(fraction > 0) || data_.dim == 1) return {};
  const float share = static_cast<float>(step) / static_cast<float>(data_.dim - 1);
  // With dim 41, step 20, fraction 0.25 and extent 40 the share is 0.5 and the length 5, so the
  // run starts somewhere from 0 to 34.
  const size_t length = std::min(saturate<size_t>(share * fraction * static_cast<float>(extent)), extent);
  return {length < extent ? place % (extent - length) : 0, length};
}

// Shuffled samples lie far apart in a large set, and each would otherwise wait for memory.
void SampleReader::prefetch(size_t sample) const {
  // The widest reach of the window, cut at the ends of the set. Skip labels are not looked at, so
  // a few rows may be fetched in vain.
  const size_t first = sample - (context_ ? std::min(sample, fcontextGetLeftContext(*context_)) : 0);
  const size_t end = std::min(sample + 1 + (context_ ? fcontextGetRightContext(*context_) : 0), data_.count);
  if (data_.hasFloatRows()) {
    prefetchRows(data_.floatRows, data_.dim, first, end);
  } else {
    prefetchRows(data_.int16Rows, data_.dim, first, end);
  }
}

void SampleReader::readTargets(size_t sample, std::span<float> out) const {
  if (data_.floatTargets.empty()) {
    convert(&data_.int16Targets[sample * data_.targetSize], kTargetUnit, out);
  } else {
    std::copy_n(&data_.floatTargets[sample * data_.targetSize], out.size(), out.begin());
  }
}

template <typename T>
const T* SampleReader::nnBuildWindow(const Vector<T>& rows, size_t sample, RandomGenerator* maskRandom) {
  const size_t dim = data_.dim;
  if (sample >= data_.count) return nullptr;
  if (!context_) return &rows[sample * dim];

  const size_t left = fcontextGetLeftContext(*context_);
  const size_t limit = std::min(sample + 1 + fcontextGetRightContext(*context_), data_.count);
  // The window grows from the sample outwards and stops at the first skipped row on either side,
  // which keeps out the frames of other utterances.
  size_t first = sample, end = sample;
  while (sample - first < left && first > 0 && !data_.isSkipped(first - 1)) --first;
  while (end < limit && !data_.isSkipped(end)) ++end;

  const std::span<T> window = fcontextGetBuffer<T>(*context_);
  // With 2 frames of context on each side, sample 1 has only row 0 to its left: firstFrame is 1,
  // frame 0 is zeros, and rows 0 to 3 follow if the set has them and none is skipped.
  const size_t firstFrame = left - (sample - first);
  T* filled = std::fill_n(window.data(), firstFrame * dim, T{});
  filled = std::copy(rows.data() + first * dim, rows.data() + end * dim, filled);
  std::fill(filled, window.data() + window.size(), T{});
  // Masks go on the frames before the context's operations, and leave the zero padding alone.
  if (cosines_ && maskRandom) applyMasks(window, firstFrame, firstFrame + (end - first), *cosines_, *maskRandom);
  fcontextApplyOps(*context_);
  return window.data();
}

template <typename T>
void SampleReader::applyMasks(std::span<T> window, size_t firstFrame, size_t endFrame, CosineTransform& cosines,
                              RandomGenerator& random) {
  // The run is placed in the whole window, padding included, so it may fall partly on frames that
  // are zero already.
  const Run frames = drawRun(random, masks_.time, fcontextGetWindowFrames(*context_));
  const Run band = drawRun(random, masks_.frequency, data_.dim);
  for (size_t position = firstFrame; position < endFrame; ++position) {
    T* frame = &window[position * data_.dim];
    if (position >= frames.start && position < frames.start + frames.length) {
      std::fill_n(frame, data_.dim, T{});
    } else if constexpr (std::is_same_v<T, float>) {
      // The inverse transform gives the frame's spectrum, where the band is zeroed; the forward
      // one brings back the row's own form.
      cosines.nnIdctF32(frame, frame);
      std::fill_n(frame + band.start, band.length, T{});
      cosines.nnDctF32(frame, frame);
    } else {
      cosines.nnIdctS16(frame, frame);
      std::fill_n(frame + band.start, band.length, T{});
      cosines.nnDctS16(frame, frame);
    }
  }
}

}  // namespace vrn
