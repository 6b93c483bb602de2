/*
 * Builds the integer model NnpqC4 in a fresh record, either from a float model through
 * convertFloat or from a spec through build. Both set the inputs and decays with the same helpers,
 * and both reduce means and deviations to the multipliers and offsets that nnpqNormalize applies.
 * The steps depend on their order, because later ones read counts and window lengths that earlier
 * ones stored. A step that fails may leave the record half filled, and the public functions then
 * return the error instead of the record.
 */
#include "nn/qualifier/nnpq_build.h"

#include "core/util/rounding.h"
#include "dsp/fixed/fixed_math.h"
#include "nn/convert/quantise.h"
#include "nn/qualifier/nnpq_convert.h"
#include "speech/search_model.h"

namespace vrn {
namespace {

constexpr double kDeviationUnit = 2048;  // One deviation at the net's input.

// Each factor is what an average keeps of itself in a frame.
bool setDecays(NnpqC4& model, std::span<const double> factors) {
  constexpr int32_t kLargestProduct = 0x7e000000;  // Leaves room in 32 bits for a frame's own value.
  if (factors.size() > UINT16_MAX) return false;
  const std::span lengths = allocateArray(model.windowLengths, model.decayCount, factors.size());
  const std::span limits = allocateArray(model.guardLimits, model.decayCount, factors.size());
  for (size_t i = 0; i < factors.size(); ++i) {
    // The window is factor / (1 - factor) frames: 0.99 gives 99. A factor of 1 or more, or one
    // that is not a number, takes the 0 and is refused below, as is a factor under about a third,
    // which rounds to 0.
    const int32_t length = factors[i] < 1 ? saturate32(roundHalfUp(factors[i] / (1 - factors[i]))) : 0;
    if (length < 1 || length > INT16_MAX) return false;
    lengths[i] = static_cast<int16_t>(length);
    // The largest value whose product with the length, plus half of the length less one, stays
    // within kLargestProduct. For a length of 99 that is (2113929216 - 49) / 99 = 21352819.
    limits[i] = (kLargestProduct - ((length - 1) >> 1)) / length;
  }
  return true;
}

// Serves the float model and the spec alike, which name these fields the same. The checksum is
// that of the names given, so a source with a checksum of its own still has to be compared with
// it.
void setInputs(NnpqC4& model, const auto& source, const Names& names) {
  // Milliseconds in Q10: a frame of 10 ms is stored as 10240.
  model.framePeriod = saturate<uint32_t>(roundHalfUp(double{source.frameMs} * kOneQ10));
  model.namesCrc = namesCrc(names);
  model.statsDimension = names.stateCount;
  nnpqCopyFeatureChoice(model, source);
}

void allocateNormalisation(NnpqC4& model, size_t length) {
  allocateArray(model.multipliers, model.normLength, length);
  allocateArray(model.offsets, model.normLength, length);
}

// The mean comes already multiplied by kDeviationUnit, the deviation does not. With mean 100 and
// deviation 50 the offset is 100 x 2048 / 50 = 4096, and a feature of 150 normalises to 6144 -
// 4096 = 2048, one unit. The deviation must not be 0.
void setNormalisation(NnpqC4& model, size_t entry, double mean, double deviation) {
  model.multipliers[entry] = saturate32(roundHalfUp(kDeviationUnit * (1 << kNnpqMultiplierBits) / deviation));
  model.offsets[entry] = saturate16(roundHalfUp(mean / deviation));
}

// ---- From a float model.

// How much larger each integer feature is than the float one.
Vector<double> featureScales(const NnpqC4& model, const NnpqLayout& layout) {
  constexpr double kExtraScale = 128;
  Vector<double> scales(layout.moments, 1);
  scales[0] = kSearchScoreScale;
  for (const int16_t length : arrayOf(model.windowLengths, model.decayCount)) {
    // One scale for each state, repeated for each decay, since the gain depends on the window
    // length: 2 decays over 100 states add 200 entries.
    scales.insert(scales.end(), model.statsDimension, nnpqAverageGain(length) * double{INT16_MAX} / (length + 1));
  }
  scales.insert(scales.end(), layout.states + layout.phones, 1);
  scales.insert(scales.end(), layout.extras, kExtraScale);
  return scales;
}

bool convertNets(NnpqC4& model, const NnpqF2& source) {
  const std::span nets = allocateArray(model.nets, model.netCount, source.netCount);
  for (size_t i = 0; i < nets.size(); ++i) {
    // A count without an array fails here, on the null record, rather than being read.
    RecordPtr<DnnC> net = source.nets ? dnnFToC(source.nets[i]) : nullptr;
    if (!net) return false;
    moveRecord(nets[i], std::move(net));
  }
  return true;
}

// Without word starts no phrase can be of any class but the first, so that is all that is kept.
bool convertClasses(NnpqC4& model, const NnpqF2& source) {
  if (source.classCount == 0 || !source.thresholds) return false;
  if (source.classWordStarts) {
    setArray(model.wordOffsets, model.wordCount, arrayOf(source.wordOffsets, source.wordCount));
    setArray(model.text, model.textSize, arrayOf(source.text, source.textSize));
    setArray(model.classWordStarts, model.classCount, arrayOf(source.classWordStarts, source.classCount));
  } else {
    // The single start is left as allocateArray makes it, and has to be 0.
    allocateArray(model.classWordStarts, model.classCount, 1);
  }
  // The count is the model's, which may now be 1 where the source has more; only the first
  // threshold is then read.
  const std::span thresholds = allocateArray(model.thresholds, model.classCount, model.classCount);
  for (size_t i = 0; i < thresholds.size(); ++i) {
    thresholds[i] = saturate<uint16_t>(roundHalfUp(source.thresholds[i] * kOneQ15));
  }
  return true;
}

// The model is sound so far.
bool convertNormalisation(NnpqC4& model, const NnpqF2& source, const Names& names) {
  // Such a model is still built, but nnpqEvaluate refuses it with NoNormalisation.
  if (source.normLength == 0) return true;
  const Vector<double> scales = featureScales(model, nnpqLayout(model, names));
  // The length is checked against the source's classes but copied for the model's: 3 classes of
  // 200 features without word starts need 600 entries, of which the first 200 are kept.
  if (source.normLength != source.classCount * scales.size() || !source.means || !source.deviations) return false;

  allocateNormalisation(model, model.classCount * scales.size());
  for (size_t i = 0; i < model.normLength; ++i) {
    const double scale = scales[i % scales.size()];
    // The unit is in the mean and in the deviation, so it cancels the one in setNormalisation, and
    // the result is (value - mean) / deviation in the float model's terms. With scale 128, mean 3
    // and deviation 0.01, a value of 4 arrives as 512 and gives 400 - 300 = 100.
    const double deviation = scale * source.deviations[i] * kDeviationUnit;
    if (deviation != 0) setNormalisation(model, i, scale * source.means[i] * kDeviationUnit, deviation);
  }
  return true;
}

NnpqError convertFloat(NnpqC4& model, const NnpqF2& source, const Names& names) {
  setInputs(model, source, names);
  if (model.namesCrc != source.namesCrc) return NnpqError::NamesMismatch;
  // Replaces the state count from setInputs by the source's own figure, which nnpqIsSound then
  // judges against the names.
  model.statsDimension = source.statsDimension;
  model.featureDimension = source.featureDimension;

  const std::span factors = arrayOf(source.decayFactors, source.decayCount);
  // The chain stops at the first failure and its order is needed: the scales of the normalisation
  // read the window lengths from setDecays and the class count from convertClasses, and want a
  // sound model.
  const bool fits = factors.size() == source.decayCount && setDecays(model, factors) && convertNets(model, source) &&
                    convertClasses(model, source) && nnpqIsSound(model, names) &&
                    convertNormalisation(model, source, names);
  return fits ? NnpqError::None : NnpqError::SizeMismatch;
}

// ---- From parameters.

bool setClasses(NnpqC4& model, std::span<const NnpqClassSpec> classes) {
  if (classes.size() > UINT16_MAX) return false;
  const std::span starts = allocateArray(model.classWordStarts, model.classCount, classes.size());
  const std::span thresholds = allocateArray(model.thresholds, model.classCount, classes.size());
  Vector<uint32_t> offsets;
  for (size_t i = 0; i < classes.size(); ++i) {
    // A class starts at the number of words before it: classes of 2 and 3 words start at 0 and 2.
    starts[i] = static_cast<int32_t>(offsets.size());
    thresholds[i] = static_cast<uint16_t>(classes[i].threshold);
    for (const std::string_view word : classes[i].words) {
      offsets.push_back(appendToPool(model.text, model.textSize, word));
    }
  }
  if (offsets.size() > UINT16_MAX) return false;
  setArray(model.wordOffsets, model.wordCount, offsets);
  return true;
}

NnpqError build(NnpqC4& model, const NnpqModelSpec& spec, const Names& names) {
  // The first class sets the length for all. Equal lengths are what lets the loop at the end find
  // a class and a feature by dividing.
  const size_t length = spec.classes.empty() ? 0 : spec.classes[0].means.size();
  const auto hasLength = [&](const NnpqClassSpec& c) {
    return c.means.size() == length && c.deviations.size() == length;
  };
  if (!std::ranges::all_of(spec.classes, hasLength) || spec.nets.size() > UINT16_MAX) return NnpqError::SizeMismatch;

  setInputs(model, spec, names);
  model.fastStart = spec.fastStart;
  setArray(model.nets, model.netCount, spec.nets);
  Vector<double> factors;
  // A half-life of 1000 ms at 10 ms a frame gives 0.5^0.01, about 0.9931, and so a window of 144
  // frames. A half-life of 0 gives a factor of 0, which setDecays refuses.
  for (const float halfLife : spec.halfLivesMs) factors.push_back(std::pow(0.5, double{spec.frameMs} / halfLife));
  if (!setClasses(model, spec.classes) || !setDecays(model, factors)) return NnpqError::SizeMismatch;

  // spec.moments is an index into kNnpqMomentCounts, not a count, and has to be in range before
  // the layout is worked out.
  if (spec.moments >= kNnpqMomentCounts.size()) return NnpqError::BadMoments;
  const size_t features = nnpqLayout(model, names).total();
  if (features > UINT16_MAX || (length != 0 && length != features)) return NnpqError::SizeMismatch;
  model.featureDimension = static_cast<uint16_t>(features);

  allocateNormalisation(model, spec.classes.size() * length);
  // Without means both `length` and normLength are 0, so the divisions by `length` are not
  // reached. An entry whose deviation is not positive stays as allocated.
  for (size_t i = 0; i < model.normLength; ++i) {
    const NnpqClassSpec& phraseClass = spec.classes[i / length];
    const double deviation = phraseClass.deviations[i % length];
    if (deviation > 0) setNormalisation(model, i, phraseClass.means[i % length] * kDeviationUnit, deviation);
  }
  return NnpqError::None;
}

}  // namespace

StatusOr<RecordPtr<NnpqC4>> makeNnpqModel(const NnpqF2* model, const Names* names) {
  if (!model || !names) return nnpqFailure(NnpqError::NullArgument);
  RecordPtr<NnpqC4> result = newRecord<NnpqC4>();
  if (const NnpqError error = convertFloat(*result, *model, *names); error != NnpqError::None) {
    return nnpqFailure(error);
  }
  return result;
}

RecordPtr<NnpqC4> nnpqConvertFloat(const NnpqF2* model, const Names* names, NnpqError& error) {
  StatusOr<RecordPtr<NnpqC4>> made = makeNnpqModel(model, names);
  error = nnpqErrorOf(made.status());
  return std::move(made).valueOr(nullptr);
}

StatusOr<RecordPtr<NnpqC4>> makeNnpqModel(const NnpqModelSpec& spec, const Names* names) {
  RecordPtr<NnpqC4> result = newRecord<NnpqC4>();
  // The inputs of the nets are not compared with the features here; createNets does that when a
  // qualifier is made.
  const NnpqError error = names ? build(*result, spec, *names) : NnpqError::NoNames;
  if (error != NnpqError::None) return nnpqFailure(error);
  return result;
}

RecordPtr<NnpqC4> nnpqModelCreate(const NnpqModelSpec& spec, const Names* names, NnpqError& error) {
  StatusOr<RecordPtr<NnpqC4>> made = makeNnpqModel(spec, names);
  error = nnpqErrorOf(made.status());
  return std::move(made).valueOr(nullptr);
}

}  // namespace vrn
