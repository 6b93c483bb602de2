// Each conversion fills in a record of the new layout that only borrows the old one's arrays, and clones that.
#include "nn/qualifier/nnpq_convert.h"

#include "core/base/arithmetic.h"
#include "nn/qualifier/nnpq_model.h"

namespace vrn {
namespace {

// Whether both layouts hold the multipliers, or the classes of words, in the same form.
template <typename To, typename From>
concept SameMultipliers = requires(To& to, const From& from) {
  // Holds if the assignment compiles, so a missing field or another element type fails it. It
  // cannot tell a difference in scale between equal types.
  to.multipliers = from.multipliers;
};
// Tests classCount alone, which stands for all the word, text and threshold fields that borrowAs
// then copies.
template <typename To, typename From>
concept SameClasses = requires(To& to, const From& from) {
  to.classCount = from.classCount;
};

// All that the two layouts have in the same form.
template <typename To>
To borrowAs(const auto& from) {
  // Starts out empty, so whatever the two layouts do not share stays null or 0 for the caller to
  // fill in.
  To to{};
  to.nets = from.nets;
  to.netCount = from.netCount;
  to.framePeriod = from.framePeriod;
  to.namesCrc = from.namesCrc;
  to.guardLimits = from.guardLimits;
  to.windowLengths = from.windowLengths;
  to.decayCount = from.decayCount;
  to.offsets = from.offsets;
  // May narrow; the caller has to have checked the range.
  to.normLength = static_cast<decltype(to.normLength)>(from.normLength);
  to.statsDimension = from.statsDimension;
  to.featureDimension = from.featureDimension;
  to.fastStart = from.fastStart;
  nnpqCopyFeatureChoice(to, from);
  if constexpr (SameMultipliers<To, decltype(from)>) to.multipliers = from.multipliers;
  if constexpr (SameClasses<To, decltype(from)>) {
    to.wordOffsets = from.wordOffsets;
    to.wordCount = from.wordCount;
    to.text = from.text;
    to.textSize = from.textSize;
    to.classWordStarts = from.classWordStarts;
    to.thresholds = from.thresholds;
    to.classCount = from.classCount;
  }
  return to;
}

}  // namespace

StatusOr<RecordPtr<NnpqC2>> makeNnpqC2(const NnpqC1* model) {
  if (!model) return nnpqFailure(NnpqError::NullArgument);
  Vector<int32_t> multipliers;
  for (const int32_t factor : arrayOf(model->multipliers, model->normLength)) {
    // The old factors are whole numbers. The shift in normalising takes these bits off again, so a
    // factor of 3 still multiplies by 3 and the offsets carry over unchanged.
    multipliers.push_back(shiftLeft(factor, kNnpqMultiplierBits));
  }
  auto borrowed = borrowAs<NnpqC2>(*model);
  // Borrowed from the local vector, which must live until deepCopy has run.
  borrowed.multipliers = multipliers.empty() ? nullptr : multipliers.data();
  borrowed.threshold = model->threshold;
  return deepCopy(borrowed);
}

StatusOr<RecordPtr<NnpqC3>> makeNnpqC3(const NnpqC2* model, std::string_view word) {
  if (!model) return nnpqFailure(NnpqError::NullArgument);
  StatusOr<RecordPtr<NnpqC3>> made = deepCopy(borrowAs<NnpqC3>(*model));
  if (!made.ok()) return made;
  NnpqC3& result = **made;
  setText(result.text, result.textSize, word);
  // The word is the whole text and the only class, so its offset and the start of the class are
  // both 0, as allocateArray has to leave them. This comes after the copy, when the record owns
  // its arrays.
  allocateArray(result.wordOffsets, result.wordCount, 1);
  allocateArray(result.classWordStarts, result.classCount, 1);
  allocateArray(result.thresholds, result.classCount, 1)[0] = model->threshold;
  return made;
}

StatusOr<RecordPtr<NnpqC4>> makeNnpqC4(const NnpqC3* model) {
  if (!model) return nnpqFailure(NnpqError::NullArgument);
  return deepCopy(borrowAs<NnpqC4>(*model));
}

StatusOr<RecordPtr<NnpqC3>> makeNnpqC3(const NnpqC4* model) {
  if (!model) return nnpqFailure(NnpqError::NullArgument);
  // borrowAs would cut the length to 16 bits: 70000 entries would become 4464.
  if (model->normLength > UINT16_MAX) return nnpqFailure(NnpqError::SizeMismatch);
  return deepCopy(borrowAs<NnpqC3>(*model));
}

StatusOr<RecordPtr<NnpqC2>> makeNnpqC2(const NnpqC3* model) {
  if (!model) return nnpqFailure(NnpqError::NullArgument);
  // The older layout has room for one threshold and no words. The word is lost, and going back to
  // NnpqC3 needs it given again.
  if (model->classCount != 1 || !model->thresholds) return nnpqFailure(NnpqError::SizeMismatch);
  auto borrowed = borrowAs<NnpqC2>(*model);
  borrowed.threshold = model->thresholds[0];
  return deepCopy(borrowed);
}

}  // namespace vrn
