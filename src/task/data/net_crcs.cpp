/*
 * Folds the fields of a net or a search into a CRC register that the caller carries from record to
 * record. The result depends on the order of the feeds, so moving, adding or dropping one changes
 * the fingerprint of every task with such a record. Each function works on a local copy of the
 * register and stores it at the end. The counts that bound the arrays are fed as well, ahead of
 * the arrays they measure.
 */
#include "task/data/net_crcs.h"

#include <cmath>
#include <initializer_list>
#include <span>

#include "core/container/record.h"
#include "core/util/crc.h"

namespace vrn {
namespace {

template <typename T>
void feed(uint32_t& crc, std::span<const T> values) {
  // The cast widens signed elements with their sign, so the element type matters: an int8_t of -1
  // feeds 0xFFFF, while a uint8_t of 255 feeds 0x00FF.
  for (const T value : values) crc = crcUpdate16(crc, static_cast<uint32_t>(value), kCrcPolynomial);
}

// Takes fields of mixed widths in one braced list. Such a list rejects a signed variable as
// narrowing, hence the explicit casts at the calls. A count of 70000 feeds 4464, its low 16 bits.
void feed(uint32_t& crc, std::initializer_list<uint32_t> values) {
  for (const uint32_t value : values) crc = crcUpdate16(crc, value, kCrcPolynomial);
}

}  // namespace

int32_t crcValueOfFloat(float value) {
  // A double holds both 32-bit limits exactly, which a float does not, and the range is tested
  // before the cast because converting a value outside it is undefined. 2.9 gives 2 and -2.9 gives
  // -2.
  const double truncated = std::trunc(static_cast<double>(value));
  // NaN fails both comparisons.
  if (!(truncated >= -2147483648.0 && truncated <= 2147483647.0)) return 0;
  return static_cast<int32_t>(truncated);
}

AdaptRC cnnCComputeCRC(const CnnC* net, uint32_t* crc) {
  if (!net || !crc) return kAdaptMissing;
  uint32_t r = *crc;
  feed(r, {net->lsize[0], net->lsize[1], net->lsize[2], net->tableLength, net->nScales, net->wsz});
  feed(r, arrayOf(net->sigmoidTable, net->tableLength));
  feed(r, arrayOf(net->logSigmoidTable, net->tableLength));
  feed(r, arrayOf(net->scales, net->nScales));
  feed(r, arrayOf(net->weights, net->wsz));
  *crc = r;
  return kAdaptOk;
}

AdaptRC dnnCComputeCRC(const DnnC* net, uint32_t* crc) {
  if (!net || !crc) return kAdaptMissing;
  uint32_t r = *crc;
  feed(r, {net->nLayers, net->nScales, net->nWeights});
  feed(r, arrayOf(net->layerSizes, net->nLayers));
  feed(r, arrayOf(net->layerTypes, net->nLayers));
  feed(r, arrayOf(net->scales, net->nScales));
  feed(r, arrayOf(net->weights, net->nWeights));
  *crc = r;
  return kAdaptOk;
}

AdaptRC dnnFComputeCRC(const DnnF* net, uint32_t* crc) {
  if (!net || !crc) return kAdaptMissing;
  uint32_t r = *crc;
  feed(r, {net->nLayers, net->nWeights});
  feed(r, arrayOf(net->layerSizes, net->nLayers));
  feed(r, arrayOf(net->layerTypes, net->nLayers));
  for (const float weight : arrayOf(net->weights, net->nWeights)) {
    // A weight of 0.5 becomes 4096 and feeds 0x1000; -0.25 becomes -2048 and feeds 0xF800.
    r = crcUpdate16(r, static_cast<uint32_t>(crcValueOfFloat(weight * 8192.0F)), kCrcPolynomial);
  }
  *crc = r;
  return kAdaptOk;
}

AdaptRC searchfCComputeCRC(const searchfC* search, uint32_t* crc) {
  if (!search || !crc) return kAdaptMissing;
  const searchfC& s = *search;
  uint32_t r = *crc;
  feed(r, {s.modelCount, s.initialCount, s.finalCount, s.entryScoreCount, s.durationWeightCount, s.wordGroupCount,
           s.labelCount, s.wordCount, s.outputCount, s.netCount, s.stateCount, s.doubleBufferedCount, s.arcCount,
           s.markupSize, static_cast<uint32_t>(crcValueOfFloat(s.frameMs))});
  feed(r, arrayOf(s.netFirstOutput, s.netCount));
  feed(r, arrayOf(s.namesCrcs, s.netCount));
  for (const StateModel& model : arrayOf(s.models, s.modelCount)) {
    // The model is fed field by field, not as raw memory, so padding bytes cannot enter the
    // fingerprint.
    feed(r, {model.minDur, model.maxDur, model.output, model.svOutput, static_cast<uint32_t>(model.scoreOffset)});
  }
  feed(r, arrayOf(s.labelOffsets, s.labelCount));
  for (const char byte : arrayOf(s.markup, s.markupSize)) {
    // Whether plain char is signed depends on the platform; going through int8_t makes the byte
    // 0xE9 feed 0xFFE9 everywhere.
    r = crcUpdate16(r, static_cast<uint32_t>(static_cast<int8_t>(byte)), kCrcPolynomial);
  }
  feed(r, arrayOf(s.stateModel, s.stateCount));
  feed(r, arrayOf(s.successorCount, s.stateCount));
  feed(r, arrayOf(s.predecessorCount, s.stateCount));
  feed(r, arrayOf(s.stateWord, s.stateCount));
  feed(r, arrayOf(s.arcs, s.arcCount));
  feed(r, arrayOf(s.initialStates, s.initialCount));
  feed(r, arrayOf(s.finalStates, s.finalCount));
  feed(r, arrayOf(s.entryScores, s.entryScoreCount));
  feed(r, arrayOf(s.durationWeights, s.durationWeightCount));
  // The counts of the thresholds and of the auxiliary values are fed here, directly before their
  // arrays, and not with the counts at the head; their place is part of the result.
  feed(r, {s.flags, s.thresholdCount});
  feed(r, arrayOf(s.stateThresholds, s.thresholdCount));
  feed(r, {s.auxCount});
  feed(r, arrayOf(s.aux, s.auxCount));
  feed(r, arrayOf(s.wordGroups, s.wordGroupCount));
  feed(r, {static_cast<uint32_t>(s.nnsvThreshold)});
  *crc = r;
  return kAdaptOk;
}

}  // namespace vrn
