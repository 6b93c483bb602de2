/*
 * Turns a spotted phrase into a fixed-point feature vector, normalises it for the phrase's class,
 * and reads a score and a verdict from the two outputs of that class's net. makeNnpq compares the
 * model with the names and creates the nets first, and evaluation relies on the dimensions checked
 * there. nnpqEvaluate then goes through buildFeatures, findClass, nnpqNormalize and nnpqRunNet.
 * The feature and duration buffers belong to the nnpqOb, so each evaluation overwrites what the
 * one before left in them.
 */
#include "nn/qualifier/nnpq.h"

#include <functional>

#include "dsp/fixed/fixed_math.h"
#include "dsp/fixed/tables.h"
#include "nn/qualifier/moments.h"

namespace vrn {
namespace {

constexpr size_t kNetOutputs = 2;

NnpqResult failure(NnpqError error) { return {.error = error}; }

// Takes the next `count` values off the part of the feature vector that is still to be written.
std::span<int16_t> take(std::span<int16_t>& rest, size_t count) {
  // The exchange moves `rest` on to the tail and hands back the old span, whose front is the part
  // taken. The count must not exceed what is left, and the order of the calls fixes the place of
  // each feature in the vector.
  return std::exchange(rest, rest.subspan(count)).first(count);
}

// For each state or phone its total duration, and then its score per frame. A model that asks for scores alone was
// trained on the sum of the two. Segments whose unit is out of range are passed over.
void writeUnitFeatures(const seglist& list, auto unitOf, bool withScores, std::span<int16_t> durations,
                       std::span<int16_t> out) {
  std::ranges::fill(durations, 0);
  for (const Segment& segment : list.segments) {
    const size_t unit = unitOf(segment);
    // The total wraps at 16 bits, so even a unit that has frames can end up with 0 here.
    if (unit < durations.size()) durations[unit] = wrap16(durations[unit] + segment.end - segment.begin);
  }
  std::ranges::fill(out, 0);
  std::ranges::copy(durations, out.begin());
  if (!withScores) return;

  // The last N places, for N units. If `out` holds 2N values the scores follow the durations; if
  // it holds N the two coincide, and the scores are added to the durations just copied.
  const std::span scores = out.last(durations.size());
  for (const Segment& segment : list.segments) {
    const size_t unit = unitOf(segment);
    if (unit >= durations.size() || durations[unit] == 0) continue;
    // Each segment's share is truncated by itself: two scores of 50 in a unit of 30 frames give 1
    // + 1 = 2, not 100 / 30 = 3.
    scores[unit] = wrap16(scores[unit] + int64_t{segment.score} / durations[unit]);
  }
}

NnpqError buildFeatures(nnpqOb& pq, const NnpqPhrase& phrase) {
  const NnpqC4& model = pq.model;
  const Names& names = pq.names;
  const NnpqLayout layout = nnpqLayout(model, names);
  // nnpqMoments divides by the number of phones, so an empty list has to stop here.
  if (!phrase.phones || phrase.phones->empty()) return NnpqError::NoPhones;

  std::span<int16_t> rest = pq.features;
  // All eleven moments are worked out; the model's choice is how many of them are kept from the
  // front.
  std::copy_n(nnpqMoments(phrase.phones->segments).begin(), layout.moments, take(rest, layout.moments).begin());
  pq.background.writeFeatures(take(rest, layout.averages));

  if (model.stateDurations || model.stateScores) {
    if (!phrase.states) return NnpqError::NoStates;
    writeUnitFeatures(*phrase.states, std::mem_fn(&Segment::id), model.stateScores,
                      std::span(pq.durations).first(names.stateCount), take(rest, layout.states));
  }
  if (model.phoneDurations || model.phoneScores) {
    // Ids from phoneCount up index the temps: with 40 phones, id 42 is temps[2] and counts towards
    // its basePhone. realPhone does not check the index, so this test has to come first.
    const auto isUnknown = [&](const Segment& phone) { return phone.id >= names.phoneCount + tempsOf(names).size(); };
    if (std::ranges::any_of(phrase.phones->segments, isUnknown)) return NnpqError::UnknownPhone;
    const auto realPhone = [&](const Segment& phone) {
      return phone.id < names.phoneCount ? phone.id : names.temps[phone.id - names.phoneCount].basePhone;
    };
    writeUnitFeatures(*phrase.phones, realPhone, model.phoneScores,
                      std::span(pq.durations).first(nnpqPhoneCount(names)), take(rest, layout.phones));
  }

  const std::array wanted{model.extra1, model.extra2, model.extra3};
  // Unwanted extras leave no gap: with only the first and third wanted, extras[0] and extras[2]
  // stand side by side.
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i]) take(rest, 1)[0] = phrase.extras[i];
  }
  return NnpqError::None;
}

// The first class with whose words the phrase begins.
std::optional<size_t> findClass(const NnpqC4& model, const seglist* words) {
  if (!nnpqMatchesWords(model)) return 0;
  // The order of the classes matters. If class 0 is "turn" and class 1 is "turn on", the phrase
  // "turn on" is of class 0; a class without words matches every phrase.
  for (size_t index = 0; index < model.classCount; ++index) {
    // A class ends where the next one starts, and the last at wordCount: starts 0 and 2 with 5
    // words give the ranges 0 to 1 and 2 to 4.
    const int32_t end = index + 1 < model.classCount ? model.classWordStarts[index + 1] : model.wordCount;
    const std::span offsets(model.wordOffsets + model.classWordStarts[index], model.wordOffsets + end);
    const auto isSpoken = [&](int32_t offset, const Segment& word) { return word.label == model.text + offset; };
    if (std::ranges::mismatch(offsets, words->segments, isSpoken).in1 == offsets.end()) return index;
  }
  return std::nullopt;
}

// Nets beyond classCount are ignored. After a failure `nets` may hold some nets already, or a
// null, and is to be dropped.
NnpqError createNets(const NnpqC4& model, Vector<Owned<DnnNet>>& nets) {
  const std::span models = arrayOf(model.nets, model.netCount);
  if (models.size() < model.classCount) return NnpqError::NoNet;
  for (const DnnC& netModel : models.first(model.classCount)) {
    if (netModel.nLayers == 0) return NnpqError::NoNet;
    const Owned<DnnNet>& net = nets.emplace_back(dnnInitC(netModel));
    if (!net || net->inputCount() != model.featureDimension || dnnGetNumOutputs(*net) != kNetOutputs) {
      return NnpqError::SizeMismatch;
    }
  }
  return NnpqError::None;
}

}  // namespace

// The scratch is sized for the larger count because state and phone features use it in turn.
// Sizing both buffers here keeps evaluation from allocating them.
nnpqOb::nnpqOb(const NnpqC4& model, const Names& names, Vector<Owned<DnnNet>> nets)
    : model(model),
      names(names),
      nets(std::move(nets)),
      background(model),
      features(model.featureDimension),
      durations(std::max(names.stateCount, names.phoneCount)) {}

StatusOr<Owned<nnpqOb>> makeNnpq(const NnpqC4& model, const Names* names) {
  Vector<Owned<DnnNet>> nets;
  // The order matters: the names are dereferenced only once they are known to exist, and
  // createNets, which fills `nets` as it goes, runs only on a model that has passed the other
  // checks.
  const NnpqError error = !names                               ? NnpqError::NoNames
                          : namesCrc(*names) != model.namesCrc ? NnpqError::NamesMismatch
                          : !nnpqIsSound(model, *names)        ? NnpqError::SizeMismatch
                                                               : createNets(model, nets);
  if (error != NnpqError::None) return nnpqFailure(error);
  return makeOwned<nnpqOb>(model, *names, std::move(nets));
}

Owned<nnpqOb> nnpqCreate(const NnpqC4& model, const Names* names, NnpqError& error) {
  StatusOr<Owned<nnpqOb>> made = makeNnpq(model, names);
  error = nnpqErrorOf(made.status());
  return std::move(made).valueOr(nullptr);
}

NnpqResult nnpqEvaluate(nnpqOb& pq, const NnpqPhrase& phrase) {
  if (pq.model.normLength == 0) return failure(NnpqError::NoNormalisation);
  if (pq.model.classCount > 1 && !phrase.words) return failure(NnpqError::NoWords);
  if (const NnpqError error = buildFeatures(pq, phrase); error != NnpqError::None) return failure(error);
  const std::optional<size_t> phraseClass = findClass(pq.model, phrase.words);
  if (!phraseClass) return failure(NnpqError::UnknownCommand);

  nnpqNormalize(pq.model, *phraseClass, pq.features);
  // The averages are already copied into the features, so rolling back before the net runs does
  // not change the judgement. The failures above return with the background as it was.
  nnpqRestoreStats(pq);
  return nnpqRunNet(pq, *phraseClass, pq.features);
}

void nnpqNormalize(const NnpqC4& model, size_t phraseClass, std::span<int16_t> features) {
  if (model.normLength == 0) return;
  // The entries lie class by class, featureDimension of them for each.
  size_t entry = phraseClass * model.featureDimension;
  for (int16_t& value : features.first(model.featureDimension)) {
    // The offset is in output units, so it comes off after the shift. With a multiplier that
    // stands for 2 and an offset of 100, 300 becomes 500, and 20000 would become 39900 and
    // saturates to 32767.
    value = saturate16((int64_t{value} * model.multipliers[entry] >> kNnpqMultiplierBits) - model.offsets[entry]);
    ++entry;
  }
}

NnpqResult nnpqRunNet(nnpqOb& pq, size_t phraseClass, std::span<const int16_t> features) {
  if (phraseClass >= pq.nets.size()) return failure(NnpqError::NoNet);
  if (features.size() != pq.model.featureDimension) return failure(NnpqError::SizeMismatch);

  std::array<int16_t, kNetOutputs> outputs{};
  // With fixed vector types and no mask, the net refuses nothing.
  static_cast<void>(dnnThink(*pq.nets[phraseClass], {DnnVectorType::Fixed, features.data()},
                             {DnnVectorType::FixedProbability, outputs.data()}));
  const auto [against, inFavour] = outputs;
  // The share of the output in favour: outputs of 1000 and 3000 score three quarters of kOneQ15.
  // Two zeros say nothing either way and score half, which also avoids dividing by 0.
  const int32_t score = against + inFavour != 0 ? inFavour * kOneQ15 / (against + inFavour) : kOneQ15 / 2;
  const int32_t threshold = pq.model.thresholds[phraseClass];
  return {score >= threshold ? NnpqVerdict::Accepted : NnpqVerdict::Rejected, NnpqError::None, score, threshold};
}

void nnpqScaleThresholds(NnpqC4& model, float factor) {
  // Qualifiers made from this model see the change at their next phrase, since they refer to the
  // model and read the threshold each time. Saturation cannot be undone: 40000 doubled is 65535,
  // and halving that gives 32767.
  for (uint16_t& threshold : std::span(model.thresholds, model.thresholds ? model.classCount : 0)) {
    threshold = saturate<uint16_t>(static_cast<float>(threshold) * factor);
  }
}

StatusOr<RecordPtr<LogTableRecord>> makeNnpqLogTable(uint16_t size) {
  if (size == 0) return nnpqFailure(NnpqError::SizeMismatch);
  RecordPtr<LogTableRecord> log = newRecord<LogTableRecord>();
  fillLogTable(allocateArray(log->table, log->size, size));
  log->scale = kOneQ10;
  return log;
}

}  // namespace vrn
