// The configuration of the integer MFCC front end, and the constants that are built from it and stored in models.
#pragma once

#include "core/container/record.h"
#include "core/records/mfcc.h"
#include "dsp/fixed/fixed_math.h"

namespace vrn {

// Options.
inline constexpr uint16_t kMfccNormalizeFirst = 1 << 0;    // Scale the frame before pre-emphasis, not after the window.
inline constexpr uint16_t kMfccAlternativeEdges = 1 << 1;  // Bands from 50 Hz, and one more of them.
inline constexpr uint16_t kMfccTableLog = 1 << 2;          // modFeatureLibLog, not interpolation between thresholds.
inline constexpr uint16_t kMfccCountedMean = 1 << 3;       // The running mean keeps its weight across a partial reset.
inline constexpr uint16_t kMfccPreciseDeltas = 1 << 4;     // Deltas over 9 frames do not drop low bits beforehand.
inline constexpr uint16_t kMfccCentredMean = 1 << 5;       // The mean follows the delta window's centre, not its start.
inline constexpr uint16_t kMfccCubeRoot = 1 << 6;          // Compress by a cube root, not by a logarithm.

struct MfccConfig {
  float shiftMs = 10;
  float windowMs = 16;
  int32_t sampleRate = 8000;
  int32_t filterCount = 22;  // Two fewer are used; with the alternative edges, one fewer.
  int32_t cepstrumCount = 13;
  int32_t deltaWindow = 9;  // 3, 5, 7 or 9 frames.
  int32_t options = kMfccNormalizeFirst | kMfccAlternativeEdges | kMfccTableLog | kMfccCountedMean | kMfccPreciseDeltas;
};

inline MfccConfig mfccddConfigNew() { return {}; }

// Null for a configuration that could not be run.
RecordPtr<MfccConstants> imfccddCreateC(const MfccConfig& config);

inline RecordPtr<MfccConstants> imfccddCloneC(const MfccConstants& constants) { return cloneRecord(constants); }

// The same constants, with no options set.
RecordPtr<MfccConstants> imfccddUpgradeC5(RecordPtr<MfccConstants5> old);

// Whether stored constants can be run.
bool isUsableMfccConstants(const MfccConstants& constants);

// The weights of a filter in use, of usable constants. The first is that of the filter's start bin.
std::span<const int16_t> mfccFilterWeights(const MfccConstants& constants, size_t filter);

// ln 2^exponent in Q10, rounded.
constexpr int mfccExponentLog(int exponent) {
  constexpr int kLn2Q15 = 22713;
  return (exponent * kLn2Q15 + 16) >> 5;
}

}  // namespace vrn
