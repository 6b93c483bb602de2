/*
 * Judges whether an nnPQ model's counts, sizes and offsets agree with a name set, and turns error
 * codes into texts and Statuses. nnpqLayout works out the feature vector group by group, and
 * nnpqIsSound compares the total with the dimension stored in the model before it looks at the
 * arrays.
 */
#include "nn/qualifier/nnpq_model.h"

namespace vrn {
namespace {

// Indexed by the value of NnpqError, so the order must follow the enumerators: BadMoments is 4 and
// finds the fifth text.
constexpr std::array kErrorTexts{
    "",
    "Names object not found.",
    "Names object mismatch.",
    "Mean and stddev lengths do not match.",
    "Moments must be 0, 1, 2, or 3.",
    "FastStartup is not supported in that mode.",
    "Word segmentation is required for this PQ filter.",
    "Phone segmentation is required for this PQ filter.",
    "Model segmentation is required for this PQ filter.",
    "Unrecognized command.",
    "Unrecognized model.",
    "Unrecognized phoneme.",
    "mean and standard deviation are required.",
    "A net is required.",
    "NULL argument.",
};

size_t countSet(std::initializer_list<uint8_t> flags) { return flags.size() - std::ranges::count(flags, 0); }

// The count is tested first because the minimum of an empty range is undefined. Without averages
// neither array is needed.
bool hasSoundDecays(const NnpqC4& model) {
  if (model.framePeriod == 0) return false;
  return model.decayCount == 0 || (model.guardLimits && model.windowLengths &&
                                   std::ranges::min(arrayOf(model.windowLengths, model.decayCount)) >= 1);
}

// Thresholds are needed even when normLength is 0 and the other two arrays are not. 3 classes of
// 40 features need 120 multipliers and offsets.
bool hasSoundClasses(const NnpqC4& model) {
  if (model.classCount == 0 || !model.thresholds) return false;
  const size_t needed = size_t{model.classCount} * model.featureDimension;
  return model.normLength == 0 || (model.normLength == needed && model.multipliers && model.offsets);
}

// Called only when nnpqMatchesWords holds, so there are at least two starts and front() and back()
// exist. Equal neighbouring starts pass: that class has no words.
bool hasSoundWords(const NnpqC4& model) {
  const std::span starts = arrayOf(model.classWordStarts, model.classCount);
  const std::span offsets = arrayOf(model.wordOffsets, model.wordCount);
  // The length up to and including the last zero byte, so a word that starts below it ends inside
  // the text. For "ab", a zero and "cd" it is 3, and offsets 3 and 4 fail. Without a zero, npos +
  // 1 wraps to 0 and every offset fails.
  const size_t terminated = std::string_view(model.text, model.text ? model.textSize : 0).rfind('\0') + 1;
  return offsets.size() == model.wordCount && std::ranges::is_sorted(starts) && starts.front() >= 0 &&
         starts.back() <= model.wordCount &&
         std::ranges::all_of(offsets, [&](int32_t offset) { return offset >= 0 && std::cmp_less(offset, terminated); });
}

}  // namespace

const char* nnpqErrorText(NnpqError error) {
  // A negative value becomes a huge index and so gets the empty text too.
  const auto index = static_cast<size_t>(error);
  return index < kErrorTexts.size() ? kErrorTexts[index] : "";
}

Status nnpqFailure(NnpqError error) { return {DataFlowRC::Failed, static_cast<int32_t>(error), nnpqErrorText(error)}; }

NnpqLayout nnpqLayout(const NnpqC4& model, const Names& names) {
  return {.moments = kNnpqMomentCounts[model.moments],
          .averages = size_t{model.decayCount} * model.statsDimension,
          .states = countSet({model.stateDurations, model.stateScores}) * names.stateCount,
          .phones = countSet({model.phoneDurations, model.phoneScores}) * nnpqPhoneCount(names),
          .extras = countSet({model.extra1, model.extra2, model.extra3})};
}

bool nnpqIsSound(const NnpqC4& model, const Names& names) {
  // The range of `moments` comes first because nnpqLayout uses it as an index without a check.
  return model.moments < kNnpqMomentCounts.size() && model.statsDimension == names.stateCount &&
         model.featureDimension == nnpqLayout(model, names).total() && hasSoundDecays(model) &&
         hasSoundClasses(model) && (!nnpqMatchesWords(model) || hasSoundWords(model));
}

}  // namespace vrn
