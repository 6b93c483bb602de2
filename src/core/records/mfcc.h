// The stored constants of the integer MFCC front end.
#pragma once

#include "core/container/description.h"

namespace vrn {

// Filters firstFilter to endFilter - 1 are used. The shift, window and FFT count samples; the other windows, frames.
struct MfccConstants {
  float shiftMs;
  float windowMs;
  uint16_t sampleRate;
  uint16_t revision;
  uint16_t filterCount;
  uint16_t firstFilter;
  uint16_t endFilter;
  uint16_t shift;
  uint16_t windowLength;
  uint16_t fftSize;
  uint16_t cepstrumCount;
  uint16_t dctSize;
  uint16_t logTableSize;
  uint16_t edgeCount;
  uint16_t rangeCount;
  uint16_t weightCount;
  uint16_t twiddleCount;
  int16_t deltaWindow;
  int16_t meanWindow;
  uint16_t exponentLogCount;
  int16_t* window;         // Q15.
  int16_t* dct;            // Q8; a row for each cepstrum, a column for each filter in use.
  int16_t* logTable;       // Q10.
  int32_t* logThresholds;  // The values whose logarithms those are.
  int16_t* lifter;         // Q8.
  int16_t* twiddles;       // Q8.
  uint16_t* startBins;     // By filter.
  uint16_t* weightRanges;  // By filter: the indices of its first and its last weight.
  int16_t* weights;        // Q15, read as unsigned.
  int16_t* exponentLogs;   // Entry n is ln 2^n in Q10.
  uint16_t options;
};
VRN_RECORD(MfccConstants, "mfccdd/iconstant6",
           VRN_FIELD(shiftMs),
           VRN_FIELD(windowMs),
           VRN_FIELD(sampleRate),
           VRN_FIELD(revision),
           VRN_FIELD(filterCount),
           VRN_FIELD(firstFilter),
           VRN_FIELD(endFilter),
           VRN_FIELD(shift),
           VRN_FIELD(windowLength),
           VRN_FIELD(fftSize),
           VRN_FIELD(cepstrumCount),
           VRN_FIELD(dctSize),
           VRN_FIELD(logTableSize),
           VRN_FIELD(edgeCount),
           VRN_FIELD(rangeCount),
           VRN_FIELD(weightCount),
           VRN_FIELD(twiddleCount),
           VRN_FIELD(deltaWindow),
           VRN_FIELD(meanWindow),
           VRN_FIELD(exponentLogCount),
           VRN_ARRAY(window, windowLength),
           VRN_ARRAY(dct, dctSize),
           VRN_ARRAY(logTable, logTableSize),
           VRN_ARRAY(logThresholds, logTableSize),
           VRN_ARRAY(lifter, cepstrumCount),
           VRN_ARRAY(twiddles, twiddleCount),
           VRN_ARRAY(startBins, edgeCount),
           VRN_ARRAY(weightRanges, rangeCount),
           VRN_ARRAY(weights, weightCount),
           VRN_ARRAY(exponentLogs, exponentLogCount),
           VRN_FIELD(options));

// The layout before there were options.
struct MfccConstants5 {
  float shiftMs;
  float windowMs;
  uint16_t sampleRate;
  uint16_t revision;
  uint16_t filterCount;
  uint16_t firstFilter;
  uint16_t endFilter;
  uint16_t shift;
  uint16_t windowLength;
  uint16_t fftSize;
  uint16_t cepstrumCount;
  uint16_t dctSize;
  uint16_t logTableSize;
  uint16_t edgeCount;
  uint16_t rangeCount;
  uint16_t weightCount;
  uint16_t twiddleCount;
  int16_t deltaWindow;
  int16_t meanWindow;
  uint16_t exponentLogCount;
  int16_t* window;
  int16_t* dct;
  int16_t* logTable;
  int32_t* logThresholds;
  int16_t* lifter;
  int16_t* twiddles;
  uint16_t* startBins;
  uint16_t* weightRanges;
  int16_t* weights;
  int16_t* exponentLogs;
};
VRN_RECORD(MfccConstants5, "mfccdd/iconstant5",
           VRN_FIELD(shiftMs),
           VRN_FIELD(windowMs),
           VRN_FIELD(sampleRate),
           VRN_FIELD(revision),
           VRN_FIELD(filterCount),
           VRN_FIELD(firstFilter),
           VRN_FIELD(endFilter),
           VRN_FIELD(shift),
           VRN_FIELD(windowLength),
           VRN_FIELD(fftSize),
           VRN_FIELD(cepstrumCount),
           VRN_FIELD(dctSize),
           VRN_FIELD(logTableSize),
           VRN_FIELD(edgeCount),
           VRN_FIELD(rangeCount),
           VRN_FIELD(weightCount),
           VRN_FIELD(twiddleCount),
           VRN_FIELD(deltaWindow),
           VRN_FIELD(meanWindow),
           VRN_FIELD(exponentLogCount),
           VRN_ARRAY(window, windowLength),
           VRN_ARRAY(dct, dctSize),
           VRN_ARRAY(logTable, logTableSize),
           VRN_ARRAY(logThresholds, logTableSize),
           VRN_ARRAY(lifter, cepstrumCount),
           VRN_ARRAY(twiddles, twiddleCount),
           VRN_ARRAY(startBins, edgeCount),
           VRN_ARRAY(weightRanges, rangeCount),
           VRN_ARRAY(weights, weightCount),
           VRN_ARRAY(exponentLogs, exponentLogCount));

}  // namespace vrn
