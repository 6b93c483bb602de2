/*
 * Builds one three-layer net from several, either by putting the outputs of two side by side or by
 * averaging weights. cnnCompatible tells how two nets can be joined, and the mode it reports can
 * be passed to joinCnnC, which stacks both hidden layers or keeps one. Joining copies quantised
 * rows together with their scales, while averaging goes through float weights and quantises again.
 * The sources are only read, and the result is a new record.
 */
#include "nn/combine/cnn_merge.h"

#include <bit>
#include <cmath>

#include "nn/combine/cnn_builder.h"
#include "nn/combine/cnn_outputs.h"
#include "nn/combine/cnn_quantise.h"
#include "nn/combine/messages.h"

namespace vrn {
namespace {

constexpr double kAlikeCorrelation = 0.99;
constexpr size_t kInputPair = 2;

// Soundness is tested first, since the comparison reads the tables of both nets. Hidden sizes may
// differ here; code that shares a hidden layer compares them itself.
bool canBeJoined(const CnnC& a, const CnnC& b) {
  return cnnIsSound(a) && cnnIsSound(b) && a.lsize[0] == b.lsize[0] && a.tableLength == b.tableLength &&
         std::equal(a.sigmoidTable, a.sigmoidTable + a.tableLength, b.sigmoidTable) &&
         std::equal(a.logSigmoidTable, a.logSigmoidTable + a.tableLength, b.logSigmoidTable);
}

// Unit k of one net is compared with unit k of the other, so the same units in another order count
// as different. Both nets must have the same layer sizes.
double lowestHiddenCorrelation(const NnC& a, const NnC& b, size_t firstInput) {
  double lowest = 1;
  for (size_t unit = 0; unit < a.lsize[1]; ++unit) {
    lowest =
        std::min(lowest, vectorCorrelation(cnnRow(a, unit).subspan(firstInput), cnnRow(b, unit).subspan(firstInput)));
  }
  return lowest;
}

// One vector over all hidden units: 3 units with 2 or more inputs give 6 weights, unit by unit.
Vector<float> inputPairWeights(const NnC& model) {
  Vector<float> weights;
  for (size_t unit = 0; unit < model.lsize[1]; ++unit) {
    std::copy_n(cnnRow(model, unit).begin(), std::min<size_t>(kInputPair, model.lsize[0]), std::back_inserter(weights));
  }
  return weights;
}

// From the lowest bit that any hidden scale has to the highest; nothing if they are all 0.
std::optional<int> scaleSpan(const CnnC& model) {
  // The OR keeps the outermost bits of all scales: 12 (1100) and 2 (0010) give 1110, whose width
  // of 4 less 1 trailing zero is a span of 3.
  unsigned bits = 0;
  for (const uint16_t scale : arrayOf(model.scales, model.lsize[1])) bits |= scale;
  if (bits == 0) return std::nullopt;
  return static_cast<int>(std::bit_width(bits)) - std::countr_zero(bits);
}

// Sizes and extra values; the rows are left to the caller.
StatusOr<RecordPtr<CnnC>> startJoined(const CnnC& a, const CnnC& b, size_t hidden) {
  if (!canBeJoined(a, b)) return netsIncompatible();
  const std::span extraValues = cnnExtraValues(cnnExtraValues(a).empty() ? b : a);
  StatusOr<RecordPtr<CnnC>> made = newCnnModel<CnnC>(a.lsize[0], hidden, a.lsize[2] + b.lsize[2], extraValues.size());
  if (!made.ok()) return made;
  copyCnnTables(**made, a);
  std::ranges::copy(extraValues, cnnExtraValues(**made).begin());
  return made;
}

// These two return the next row.
size_t putHidden(CnnC& to, size_t row, const CnnC& from) {
  for (size_t unit = 0; unit < from.lsize[1]; ++unit) copyCnnRow(to, row++, from, unit);
  return row;
}

size_t putOutputs(CnnC& to, size_t row, const CnnC& from, size_t column) {
  for (size_t unit = 0; unit < from.lsize[2]; ++unit) copyCnnRow(to, row++, from, from.lsize[1] + unit, column);
  return row;
}

StatusOr<RecordPtr<CnnC>> cnnConcatWide(const CnnC* a, const CnnC* b) {
  if (!a || !b) return netsIncompatible();
  StatusOr<RecordPtr<CnnC>> made = startJoined(*a, *b, a->lsize[1] + b->lsize[1]);
  if (!made.ok()) return made;
  CnnC& result = **made;
  size_t row = putHidden(result, 0, *a);
  // With 3 hidden units and 2 outputs in `a`, and 4 and 1 in `b`, the hidden rows are 0-2 and 3-6,
  // and the output rows 7-8 and 9. Row 9 starts at column 3, where the hidden units of `b` begin.
  // The columns of the other net's units keep the zeros of the new model, so neither net affects
  // the other's outputs.
  row = putHidden(result, row, *b);
  row = putOutputs(result, row, *a, 0);
  putOutputs(result, row, *b, a->lsize[1]);
  return made;
}

StatusOr<RecordPtr<CnnC>> cnnConcatShared(const CnnC* a, const CnnC* b, CnnJoinMode mode) {
  if (!a && !b) return netsIncompatible();
  if (!a || !b) return deepCopy(a ? *a : *b);
  // Just the sizes are compared; whether the weights are alike is for cnnCompatible to tell.
  if (a->lsize[1] != b->lsize[1]) return netsIncompatible();
  StatusOr<RecordPtr<CnnC>> made = startJoined(*a, *b, a->lsize[1]);
  if (!made.ok()) return made;
  CnnC& result = **made;
  size_t row = putHidden(result, 0, mode == CnnJoinMode::First ? *a : *b);
  row = putOutputs(result, row, *a, 0);
  putOutputs(result, row, *b, 0);
  return made;
}

// models[0] must not be null, which averageCnnC checks beforehand.
bool matchesFirst(std::span<const CnnC* const> models, int index) {
  const CnnC& first = *models[0];
  const CnnC* model = models[index];
  if (!model) {
    combine_messages::listedNetMissing(index);
    return false;
  }
  for (int layer = 0; layer < std::ssize(first.lsize); ++layer) {
    if (first.lsize[layer] == model->lsize[layer]) continue;
    combine_messages::layerSizesDiffer(layer, first.lsize[layer], index, model->lsize[layer]);
    return false;
  }
  if (first.wsz == model->wsz) return true;
  combine_messages::weightCountsDiffer(first.wsz, index, model->wsz);
  return false;
}

}  // namespace

double vectorCorrelation(std::span<const float> x, std::span<const float> y) {
  // This precedes the test for constants, so identical constant vectors give 1, and two empty ones
  // return before v[0] is read.
  if (std::ranges::equal(std::as_bytes(x), std::as_bytes(y))) return 1;
  const auto isConstant = [](std::span<const float> v) { return std::ranges::count(v, v[0]) == std::ssize(v); };
  if (isConstant(x) || isConstant(y)) return 0;

  double sumX = 0, sumY = 0, sumXX = 0, sumYY = 0, sumXY = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    sumX += x[i];
    sumY += y[i];
    sumXX += double{x[i]} * x[i];
    sumYY += double{y[i]} * y[i];
    sumXY += double{x[i]} * y[i];
  }
  const auto n = static_cast<double>(x.size());
  const double spread = std::sqrt(n * sumXX - sumX * sumX) * std::sqrt(n * sumYY - sumY * sumY);
  // For {1, 2, 3} and {1, 2, 4} this is (51 - 42) / sqrt(6 * 14), about 0.98. A spread that is 0
  // or not a number gives 0.
  return spread > 0 ? (n * sumXY - sumX * sumY) / spread : 0;
}

CnnCompatibility cnnCompatible(const CnnC& a, const CnnC& b, CnnJoinMode* mode, float* hiddenSimilarity,
                               float* pairSimilarity) {
  // The answers are set before the first return, so that a caller can read them whatever the
  // result.
  if (mode) *mode = CnnJoinMode::Both;
  if (hiddenSimilarity) *hiddenSimilarity = 0;
  if (pairSimilarity) *pairSimilarity = 0;
  if (!canBeJoined(a, b)) return CnnCompatibility::Incompatible;
  if (a.lsize[1] != b.lsize[1]) return CnnCompatibility::DifferentHidden;

  // Each row has its own scale, and the input pair vector mixes rows, so codes would not compare
  // directly.
  const RecordPtr<NnC> floatA = cnnCToNnC(a);
  const RecordPtr<NnC> floatB = cnnCToNnC(b);
  const size_t firstInput = pairSimilarity && a.lsize[0] > kInputPair ? kInputPair : 0;
  const double hidden = lowestHiddenCorrelation(*floatA, *floatB, firstInput);
  const double pair = vectorCorrelation(inputPairWeights(*floatA), inputPairWeights(*floatB));
  if (hiddenSimilarity) *hiddenSimilarity = static_cast<float>(hidden);
  if (pairSimilarity) *pairSimilarity = static_cast<float>(pair);
  // Exactly 0.99 is not alike. The pair is tested even if the caller did not ask for it.
  if (hidden <= kAlikeCorrelation || pair <= kAlikeCorrelation) return CnnCompatibility::DifferentHidden;

  const std::optional<int> spanOfA = scaleSpan(a);
  // An empty span compares below a number, so Second needs a non-zero hidden scale in both nets.
  // Equal spans give First.
  if (mode) *mode = spanOfA && scaleSpan(b) > spanOfA ? CnnJoinMode::Second : CnnJoinMode::First;
  return CnnCompatibility::AlikeHidden;
}

StatusOr<RecordPtr<CnnC>> joinCnnC(const CnnC* a, const CnnC* b, CnnJoinMode mode) {
  if (mode == CnnJoinMode::First || mode == CnnJoinMode::Second) return cnnConcatShared(a, b, mode);
  if (mode == CnnJoinMode::Both) return cnnConcatWide(a, b);
  return DataFlowRC::InvalidArgument;
}

StatusOr<RecordPtr<CnnC>> averageCnnC(std::span<const CnnC* const> models) {
  if (models.empty() || !models[0]) {
    models.empty() ? combine_messages::noNetsToAverage() : combine_messages::firstNetMissing();
    return netsIncompatible();
  }
  RecordPtr<NnC> sum;
  for (int index = 0; index < std::ssize(models); ++index) {
    if (!matchesFirst(models, index)) return netsIncompatible();
    StatusOr<RecordPtr<NnC>> term = makeNnC(*models[index]);
    if (!term.ok()) return term.takeStatus();
    // The running sum is added into the new term, which then becomes the sum; in the first round
    // there is none yet.
    for (size_t i = 0; sum && i < sum->wsz; ++i) (*term)->weights[i] += sum->weights[i];
    sum = *std::move(term);
  }
  for (float& weight : std::span(sum->weights, sum->wsz)) weight /= static_cast<float>(models.size());

  // All have the same number of extra values.
  StatusOr<RecordPtr<CnnC>> result = makeCnnC(*sum);
  // Conversion fills in only the rows and leaves zeros behind them, so extra values are copied
  // here and not averaged.
  if (result.ok()) std::ranges::copy(cnnExtraValues(*models.back()), cnnExtraValues(**result).begin());
  return result;
}

}  // namespace vrn
