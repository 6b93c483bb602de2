// The stored constants of the PMVDR front end.
#pragma once

#include "core/container/description.h"

namespace vrn {

// Holds the settings and lookup tables of a fixed-point front end, and describes them to the
// container so that they can be loaded and saved as one record. The scalars come first and include
// the length of every table that follows, so a table and its count must change together. Some
// tables share a count: the three warp tables are read side by side by warped bin, and means and
// scales by feature. The floating-point record below follows the same plan, without the log table
// and the scalars that only the fixed-point form has.
struct PmvdrConstants {
  uint16_t options;
  uint16_t sampleRate;
  uint16_t shift;  // In samples, as are the next two.
  uint16_t windowLength;
  // The length of the halfWindow table, which is stored separately from windowLength.
  uint16_t halfWindowLength;
  uint16_t lowEdgeHz;
  uint16_t pitchSmoothing;  // In lags.
  uint16_t shortestPitchLag;
  uint16_t meanWindow;  // In frames.
  // 8192 is 1.0, and the 16 unsigned bits reach just below 8.
  uint16_t meanFactor;  // Q13.
  uint16_t fftSize;
  uint16_t twiddleCount;
  uint16_t lowestBin;
  uint16_t mvdrFftSize;
  uint16_t mvdrTwiddleCount;
  uint16_t lowestMvdrBin;
  uint16_t order;  // Of the linear prediction.
  uint16_t highestCepstrum;
  uint16_t warpCount;
  uint16_t dimension;
  uint16_t logTableSize;
  uint16_t reserved;
  // The same lengths as shift and windowLength, but in milliseconds: at 16000 samples a second, 10
  // ms are 160 samples. A change to the sample rate affects both forms.
  uint16_t shiftMs;
  uint16_t windowMs;
  // 1.0 itself does not fit a signed Q15 value; the largest entry is 32767, just below it.
  int16_t* halfWindow;     // Q15.
  int32_t* twiddles;       // Q12.
  int32_t* mvdrTwiddles;   // Q12.
  int16_t* warpBelow;      // For each warped bin, the linear one at or below its position.
  // 32 bits leave room for a whole part: the position 5.25 is 172032, and its entry in warpBelow
  // is 5.
  int32_t* warpPositions;  // Q15.
  int16_t* warpAbove;
  int16_t* means;
  // Convert to uint16_t before widening. A scale of 40000, about 9.77, lies in the table as
  // -25536, and sign extension would turn it negative.
  int16_t* scales;    // Q12, read as unsigned.
  int16_t* logTable;  // Q10.
};
VRN_RECORD(PmvdrConstants, "pmvdr/iconstant",
           VRN_FIELD(options),
           VRN_FIELD(sampleRate),
           VRN_FIELD(shift),
           VRN_FIELD(windowLength),
           VRN_FIELD(halfWindowLength),
           VRN_FIELD(lowEdgeHz),
           VRN_FIELD(pitchSmoothing),
           VRN_FIELD(shortestPitchLag),
           VRN_FIELD(meanWindow),
           VRN_FIELD(meanFactor),
           VRN_FIELD(fftSize),
           VRN_FIELD(twiddleCount),
           VRN_FIELD(lowestBin),
           VRN_FIELD(mvdrFftSize),
           VRN_FIELD(mvdrTwiddleCount),
           VRN_FIELD(lowestMvdrBin),
           VRN_FIELD(order),
           VRN_FIELD(highestCepstrum),
           VRN_FIELD(warpCount),
           VRN_FIELD(dimension),
           VRN_FIELD(logTableSize),
           VRN_FIELD(reserved),
           VRN_FIELD(shiftMs),
           VRN_FIELD(windowMs),
           VRN_ARRAY(halfWindow, halfWindowLength),
           VRN_ARRAY(twiddles, twiddleCount),
           VRN_ARRAY(mvdrTwiddles, mvdrTwiddleCount),
           VRN_ARRAY(warpBelow, warpCount),
           VRN_ARRAY(warpPositions, warpCount),
           VRN_ARRAY(warpAbove, warpCount),
           VRN_ARRAY(means, dimension),
           VRN_ARRAY(scales, dimension),
           VRN_ARRAY(logTable, logTableSize));

// Nothing runs this; it is described so that a model which holds one can be loaded and saved.
struct FloatPmvdrConstants {
  uint16_t sampleRate;
  uint16_t shift;
  uint16_t windowLength;
  uint16_t halfWindowLength;
  uint16_t lowEdgeHz;
  uint16_t pitchSmoothing;
  uint16_t shortestPitchLag;
  uint16_t meanWindow;
  uint16_t fftSize;
  uint16_t twiddleCount;
  uint16_t lowestBin;
  uint16_t mvdrFftSize;
  uint16_t mvdrTwiddleCount;
  uint16_t lowestMvdrBin;
  uint16_t order;
  uint16_t highestCepstrum;
  uint16_t warpCount;
  uint16_t dimension;
  // The tables of fractions are plain floats here, with no Q format to undo.
  float* halfWindow;
  float* twiddles;
  float* mvdrTwiddles;
  // Still whole numbers, like warpAbove, because these are bin indices.
  int16_t* warpBelow;
  float* warpPositions;
  int16_t* warpAbove;
  float* means;
  float* scales;
};
// The list leaves out options, meanFactor, logTableSize, reserved and the two lengths in
// milliseconds, so this is not the fixed-point record with other element types.
VRN_RECORD(FloatPmvdrConstants, "pmvdr/fconstant",
           VRN_FIELD(sampleRate),
           VRN_FIELD(shift),
           VRN_FIELD(windowLength),
           VRN_FIELD(halfWindowLength),
           VRN_FIELD(lowEdgeHz),
           VRN_FIELD(pitchSmoothing),
           VRN_FIELD(shortestPitchLag),
           VRN_FIELD(meanWindow),
           VRN_FIELD(fftSize),
           VRN_FIELD(twiddleCount),
           VRN_FIELD(lowestBin),
           VRN_FIELD(mvdrFftSize),
           VRN_FIELD(mvdrTwiddleCount),
           VRN_FIELD(lowestMvdrBin),
           VRN_FIELD(order),
           VRN_FIELD(highestCepstrum),
           VRN_FIELD(warpCount),
           VRN_FIELD(dimension),
           VRN_ARRAY(halfWindow, halfWindowLength),
           VRN_ARRAY(twiddles, twiddleCount),
           VRN_ARRAY(mvdrTwiddles, mvdrTwiddleCount),
           VRN_ARRAY(warpBelow, warpCount),
           VRN_ARRAY(warpPositions, warpCount),
           VRN_ARRAY(warpAbove, warpCount),
           VRN_ARRAY(means, dimension),
           VRN_ARRAY(scales, dimension));

}  // namespace vrn
