// Records of floating-point and early front ends. Nothing runs them; they are described so that a model which holds
// one can be loaded and saved.
#pragma once

#include "core/container/description.h"

namespace vrn {

// Describes the constants of three front ends and the running state of two, so that the container
// can carry them through a load and a save. Each constants record starts with its scalars, among
// them the lengths of the tables that follow, and several tables can share one length. The two
// state records consist of scalars alone. Since the members are only carried along, what matters
// here is that types, order and lengths stay as they are: a change to any of them would make
// existing data unreadable under the same name.
struct FloatFbankConstants {
  // A float, so that a fraction of a millisecond can be kept, while shift has the length in whole
  // samples: 12.5 ms at 8000 samples a second are 100 samples.
  float shiftMs;
  float windowMs;
  uint16_t sampleRate;
  uint16_t lowEdgeHz;
  uint16_t filterCount;
  uint16_t shift;
  uint16_t windowLength;
  uint16_t halfWindowLength;
  uint16_t fftSize;
  uint16_t edgeCount;
  uint16_t weightCount;
  uint16_t fftTableLength;
  // The reserved members hold their places in the layout and must stay in both the struct and the
  // list.
  uint16_t reserved0;
  uint16_t reserved1;
  float reserved2;
  float* halfWindow;
  // Four separate tables of one common length, fftTableLength, and not one table in four parts.
  float* fftTable0;
  float* fftTable1;
  float* fftTable2;
  float* fftTable3;
  uint16_t* edges;
  float* weights;
  // Sized by filterCount, as is scales: one entry for each filter.
  float* means;
  float* scales;
};
// The counts stand ahead of every array that they measure, and edges and weights have separate
// counts.
VRN_RECORD(FloatFbankConstants, "fbank/fconstant3",
           VRN_FIELD(shiftMs),
           VRN_FIELD(windowMs),
           VRN_FIELD(sampleRate),
           VRN_FIELD(lowEdgeHz),
           VRN_FIELD(filterCount),
           VRN_FIELD(shift),
           VRN_FIELD(windowLength),
           VRN_FIELD(halfWindowLength),
           VRN_FIELD(fftSize),
           VRN_FIELD(edgeCount),
           VRN_FIELD(weightCount),
           VRN_FIELD(fftTableLength),
           VRN_FIELD(reserved0),
           VRN_FIELD(reserved1),
           VRN_FIELD(reserved2),
           VRN_ARRAY(halfWindow, halfWindowLength),
           VRN_ARRAY(fftTable0, fftTableLength),
           VRN_ARRAY(fftTable1, fftTableLength),
           VRN_ARRAY(fftTable2, fftTableLength),
           VRN_ARRAY(fftTable3, fftTableLength),
           VRN_ARRAY(edges, edgeCount),
           VRN_ARRAY(weights, weightCount),
           VRN_ARRAY(means, filterCount),
           VRN_ARRAY(scales, filterCount));

struct FloatMfccConstants {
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
  uint16_t edgeCount;
  uint16_t rangeCount;
  uint16_t weightCount;
  uint16_t fftTableLength;
  int16_t deltaWindow;
  int16_t meanWindow;
  // The whole window, windowLength entries long, where FloatFbankConstants has only half of one.
  float* window;
  // One flat array of dctSize elements. That count is stored and not worked out from filterCount
  // and cepstrumCount, so the three have to be kept consistent.
  float* dct;
  float* lifter;
  float* fftTable0;
  float* fftTable1;
  float* fftTable2;
  float* fftTable3;
  // Its length is edgeCount, despite the different name; weightRanges likewise goes by rangeCount,
  // and neither is tied to filterCount.
  uint16_t* startBins;
  uint16_t* weightRanges;
  float* weights;
};
VRN_RECORD(FloatMfccConstants, "mfccdd/constant",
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
           VRN_FIELD(edgeCount),
           VRN_FIELD(rangeCount),
           VRN_FIELD(weightCount),
           VRN_FIELD(fftTableLength),
           VRN_FIELD(deltaWindow),
           VRN_FIELD(meanWindow),
           VRN_ARRAY(window, windowLength),
           VRN_ARRAY(dct, dctSize),
           VRN_ARRAY(lifter, cepstrumCount),
           VRN_ARRAY(fftTable0, fftTableLength),
           VRN_ARRAY(fftTable1, fftTableLength),
           VRN_ARRAY(fftTable2, fftTableLength),
           VRN_ARRAY(fftTable3, fftTableLength),
           VRN_ARRAY(startBins, edgeCount),
           VRN_ARRAY(weightRanges, rangeCount),
           VRN_ARRAY(weights, weightCount));

// Counters and single values only. heldSamples says how many samples were held, but the samples
// themselves are not part of the record.
struct FloatMfccState {
  uint32_t frameCount;
  uint32_t heldSamples;
  uint16_t reserved0;
  float reserved1;
  float reserved2;
};
VRN_RECORD(FloatMfccState, "mfccdd/variable",
           VRN_FIELD(frameCount),
           VRN_FIELD(heldSamples),
           VRN_FIELD(reserved0),
           VRN_FIELD(reserved1),
           VRN_FIELD(reserved2));

// A mixed form of FloatMfccConstants: window, transform, lifter and twiddles are 16-bit integers,
// but the filter weights and the log thresholds are still floats.
struct MfccConstants1 {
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
  int16_t* window;
  int16_t* dct;
  int16_t* logTable;
  // Parallel to logTable: logTableSize is the length of both, so an entry added to one needs its
  // partner in the other.
  float* logThresholds;
  int16_t* lifter;
  // A single table with a count of its own, in place of the four FFT tables of the floating-point
  // record.
  int16_t* twiddles;
  uint16_t* startBins;
  uint16_t* weightRanges;
  float* weights;
};
// Nothing in this list gives the scale of the integer tables, so their values must be passed on
// unchanged.
VRN_RECORD(MfccConstants1, "mfccdd/iconstant",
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
           VRN_ARRAY(window, windowLength),
           VRN_ARRAY(dct, dctSize),
           VRN_ARRAY(logTable, logTableSize),
           VRN_ARRAY(logThresholds, logTableSize),
           VRN_ARRAY(lifter, cepstrumCount),
           VRN_ARRAY(twiddles, twiddleCount),
           VRN_ARRAY(startBins, edgeCount),
           VRN_ARRAY(weightRanges, rangeCount),
           VRN_ARRAY(weights, weightCount));

// Unlike FloatMfccState, it keeps one earlier sample, as a 16-bit integer, and a count for the
// mean, which can go no higher than 65535.
struct MfccState3 {
  uint32_t frameCount;
  uint32_t heldSamples;
  int16_t previousSample;
  uint16_t meanCount;
};
VRN_RECORD(MfccState3, "mfccdd/ivariable3",
           VRN_FIELD(frameCount),
           VRN_FIELD(heldSamples),
           VRN_FIELD(previousSample),
           VRN_FIELD(meanCount));

}  // namespace vrn
