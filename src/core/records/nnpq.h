// The stored models of the nnPQ phrase qualifier. nn/qualifier/nnpq.h explains what it does, and
// nn/qualifier/nnpq_convert.h leads from every earlier layout to the present one.
#pragma once

#include "core/records/dnn.h"

namespace vrn {

// The flags, each 0 or 1, say which groups the feature vector has.
struct NnpqC4 {
  // netCount sizes this array, while classCount sizes thresholds and classWordStarts. As the nets
  // go by class, both counts must change together when a class is added or removed.
  DnnC* nets;            // By class. Each has two outputs: false and true.
  // A frame of 10 ms is stored as 10240, and the finest step is 1/1024 ms.
  uint32_t framePeriod;  // Q10 milliseconds.
  uint32_t namesCrc;
  // Parallel to windowLengths: decayCount sizes both, and entry i of each belongs to the same
  // average.
  int32_t* guardLimits;      // The magnitude from which an average is updated in two steps.
  int16_t* windowLengths;    // Frames.
  // 65536 is 1.0. A value of 200 with the multiplier 98304, which is 1.5, becomes 300, and an
  // offset of 40 then leaves 260. The product needs 64 bits: 30000 times 98304 is already past the
  // int32_t range.
  int32_t* multipliers;      // Q16, by class and feature.
  int16_t* offsets;          // Subtracted after the multiplication.
  int32_t* wordOffsets;      // Into the text.
  // textSize counts the terminators too. The words "stop" and "go" take 5 + 3 = 8 bytes, with the
  // word offsets 0 and 5.
  char* text;                // Terminated words.
  // Indexes wordOffsets, not the text. There is no closing entry, so the last class runs to
  // wordCount: with starts 0 and 2 and five words, class 0 has words 0 and 1, and class 1 has
  // words 2 to 4.
  int32_t* classWordStarts;  // A class's words run to the start of the next.
  uint16_t wordCount;
  uint32_t textSize;
  uint16_t classCount;
  uint16_t netCount;
  uint16_t decayCount;
  // The length of both multipliers and offsets, which have an entry for each feature of each
  // class. It outgrows 16 bits soon: 40 classes of 2000 features make 80000 entries.
  uint32_t normLength;
  // Unsigned, so that 1.0, which is 32768, still fits. A threshold of 0.75 is 24576.
  uint16_t* thresholds;     // Q15.
  uint16_t statsDimension;  // The values of a frame that are averaged: one for each state.
  uint16_t featureDimension;
  uint16_t moments;  // 0 to 3.
  // This flag and those after it settle the make-up of the feature vector, so featureDimension and
  // the order of the normalisation entries hold only for the flags they were made with.
  uint8_t stateDurations;
  uint8_t stateScores;
  uint8_t phoneDurations;
  uint8_t phoneScores;
  uint8_t extra1;
  uint8_t extra2;
  uint8_t extra3;
  // This matters for the first frames. With a window of 100 frames and a first value of 50, an
  // empty window gives an average of 50, but one full of zeros gives about 0.5.
  uint8_t fastStart;  // The averages start from an empty window rather than a full one of zeros.
};
// Members are listed in the order of their declaration, and the second argument of an array names
// the member with its length. A new member has to be added in both places, and it makes a
// different layout, which needs a name of its own.
VRN_RECORD(NnpqC4, "nnpq/pqiC4",
           VRN_ARRAY(nets, netCount),
           VRN_FIELD(framePeriod),
           VRN_FIELD(namesCrc),
           VRN_ARRAY(guardLimits, decayCount),
           VRN_ARRAY(windowLengths, decayCount),
           VRN_ARRAY(multipliers, normLength),
           VRN_ARRAY(offsets, normLength),
           VRN_ARRAY(wordOffsets, wordCount),
           VRN_ARRAY(text, textSize),
           VRN_ARRAY(classWordStarts, classCount),
           VRN_FIELD(wordCount),
           VRN_FIELD(textSize),
           VRN_FIELD(classCount),
           VRN_FIELD(netCount),
           VRN_FIELD(decayCount),
           VRN_FIELD(normLength),
           VRN_ARRAY(thresholds, classCount),
           VRN_FIELD(statsDimension),
           VRN_FIELD(featureDimension),
           VRN_FIELD(moments),
           VRN_FIELD(stateDurations),
           VRN_FIELD(stateScores),
           VRN_FIELD(phoneDurations),
           VRN_FIELD(phoneScores),
           VRN_FIELD(extra1),
           VRN_FIELD(extra2),
           VRN_FIELD(extra3),
           VRN_FIELD(fastStart));

// With a 16-bit normalisation length.
struct NnpqC3 {
  DnnC* nets;
  uint32_t framePeriod;
  uint32_t namesCrc;
  int32_t* guardLimits;
  int16_t* windowLengths;
  int32_t* multipliers;
  int16_t* offsets;
  int32_t* wordOffsets;
  char* text;
  int32_t* classWordStarts;
  uint16_t wordCount;
  uint32_t textSize;
  uint16_t classCount;
  uint16_t netCount;
  uint16_t decayCount;
  // At most 65535 entries over all classes. Widening it to the 32 bits of NnpqC4 loses nothing,
  // but the way back fails for a longer normalisation.
  uint16_t normLength;
  uint16_t* thresholds;
  uint16_t statsDimension;
  uint16_t featureDimension;
  uint16_t moments;
  uint8_t stateDurations;
  uint8_t stateScores;
  uint8_t phoneDurations;
  uint8_t phoneScores;
  uint8_t extra1;
  uint8_t extra2;
  uint8_t extra3;
  uint8_t fastStart;
};
// Apart from the type of normLength, the members and their order are those of NnpqC4, so the name
// is what tells the two layouts apart by more than a field's width.
VRN_RECORD(NnpqC3, "nnpq/pqiC3",
           VRN_ARRAY(nets, netCount),
           VRN_FIELD(framePeriod),
           VRN_FIELD(namesCrc),
           VRN_ARRAY(guardLimits, decayCount),
           VRN_ARRAY(windowLengths, decayCount),
           VRN_ARRAY(multipliers, normLength),
           VRN_ARRAY(offsets, normLength),
           VRN_ARRAY(wordOffsets, wordCount),
           VRN_ARRAY(text, textSize),
           VRN_ARRAY(classWordStarts, classCount),
           VRN_FIELD(wordCount),
           VRN_FIELD(textSize),
           VRN_FIELD(classCount),
           VRN_FIELD(netCount),
           VRN_FIELD(decayCount),
           VRN_FIELD(normLength),
           VRN_ARRAY(thresholds, classCount),
           VRN_FIELD(statsDimension),
           VRN_FIELD(featureDimension),
           VRN_FIELD(moments),
           VRN_FIELD(stateDurations),
           VRN_FIELD(stateScores),
           VRN_FIELD(phoneDurations),
           VRN_FIELD(phoneScores),
           VRN_FIELD(extra1),
           VRN_FIELD(extra2),
           VRN_FIELD(extra3),
           VRN_FIELD(fastStart));

// For a single phrase.
struct NnpqC2 {
  DnnC* nets;
  uint32_t framePeriod;
  uint32_t namesCrc;
  int32_t* guardLimits;
  // Here the multipliers come before the window lengths; in NnpqC1 and NnpqC3 they come after
  // them. Copy between the layouts by member name, never by position.
  int32_t* multipliers;
  int16_t* windowLengths;
  int16_t* offsets;
  uint16_t netCount;
  uint16_t decayCount;
  uint16_t normLength;
  // One value in place of the array by class. There are no words or class starts either, so the
  // phrase has no text in this layout.
  uint16_t threshold;
  uint16_t statsDimension;
  uint16_t featureDimension;
  uint16_t moments;
  uint8_t stateDurations;
  uint8_t stateScores;
  uint8_t phoneDurations;
  uint8_t phoneScores;
  uint8_t extra1;
  uint8_t extra2;
  uint8_t extra3;
  uint8_t fastStart;
};
// The list repeats the order of this struct, with multipliers ahead of windowLengths. Sorting it
// to match its neighbours would no longer describe the same layout.
VRN_RECORD(NnpqC2, "nnpq/pqiC2",
           VRN_ARRAY(nets, netCount),
           VRN_FIELD(framePeriod),
           VRN_FIELD(namesCrc),
           VRN_ARRAY(guardLimits, decayCount),
           VRN_ARRAY(multipliers, normLength),
           VRN_ARRAY(windowLengths, decayCount),
           VRN_ARRAY(offsets, normLength),
           VRN_FIELD(netCount),
           VRN_FIELD(decayCount),
           VRN_FIELD(normLength),
           VRN_FIELD(threshold),
           VRN_FIELD(statsDimension),
           VRN_FIELD(featureDimension),
           VRN_FIELD(moments),
           VRN_FIELD(stateDurations),
           VRN_FIELD(stateScores),
           VRN_FIELD(phoneDurations),
           VRN_FIELD(phoneScores),
           VRN_FIELD(extra1),
           VRN_FIELD(extra2),
           VRN_FIELD(extra3),
           VRN_FIELD(fastStart));

// For a single phrase, with whole numbers as multipliers.
struct NnpqC1 {
  DnnC* nets;
  uint32_t framePeriod;
  uint32_t namesCrc;
  int32_t* guardLimits;
  int16_t* windowLengths;
  // Whole numbers in 16 bits: a 3 here is the factor that the Q16 multipliers of NnpqC4 hold as
  // 196608. Every int16_t value still fits an int32_t after that shift by 16 bits.
  int16_t* multipliers;
  int16_t* offsets;
  uint16_t netCount;
  uint16_t decayCount;
  uint16_t normLength;
  uint16_t threshold;
  uint16_t statsDimension;
  uint16_t featureDimension;
  uint16_t moments;
  uint8_t stateDurations;
  uint8_t stateScores;
  uint8_t phoneDurations;
  uint8_t phoneScores;
  uint8_t extra1;
  uint8_t extra2;
  uint8_t extra3;
  uint8_t fastStart;
};
// Has the same member names as NnpqC2, but a different order and narrower multipliers, so neither
// description can read the other's data.
VRN_RECORD(NnpqC1, "nnpq/pqiC1",
           VRN_ARRAY(nets, netCount),
           VRN_FIELD(framePeriod),
           VRN_FIELD(namesCrc),
           VRN_ARRAY(guardLimits, decayCount),
           VRN_ARRAY(windowLengths, decayCount),
           VRN_ARRAY(multipliers, normLength),
           VRN_ARRAY(offsets, normLength),
           VRN_FIELD(netCount),
           VRN_FIELD(decayCount),
           VRN_FIELD(normLength),
           VRN_FIELD(threshold),
           VRN_FIELD(statsDimension),
           VRN_FIELD(featureDimension),
           VRN_FIELD(moments),
           VRN_FIELD(stateDurations),
           VRN_FIELD(stateScores),
           VRN_FIELD(phoneDurations),
           VRN_FIELD(phoneScores),
           VRN_FIELD(extra1),
           VRN_FIELD(extra2),
           VRN_FIELD(extra3),
           VRN_FIELD(fastStart));

// The model as it is trained.
struct NnpqF2 {
  // DnnF here, where the C layouts have DnnC: a change to fixed point has to convert the nets as
  // well as the numbers around them.
  DnnF* nets;
  // Plain milliseconds, not Q10: 10.0 here corresponds to a framePeriod of 10240.
  float frameMs;
  uint32_t namesCrc;
  // With a factor of 0.99, about 37 percent of an average is left after 100 frames. The
  // fixed-point layouts describe the same averages by windows in frames instead.
  double* decayFactors;  // What an average keeps of itself in each frame.
  // Not interchangeable with the fixed-point offsets, which are subtracted after the
  // multiplication. For a mean of 6 and a deviation of 2, (10 - 6) / 2 equals 10 * 0.5 - 3, so the
  // matching offset is 3, not 6.
  double* means;
  double* deviations;
  double* thresholds;  // 0 to 1.
  int32_t* wordOffsets;
  char* text;
  int32_t* classWordStarts;
  uint16_t wordCount;
  uint32_t textSize;
  uint16_t classCount;
  uint16_t netCount;
  uint16_t decayCount;
  uint16_t normLength;
  uint16_t statsDimension;
  uint16_t featureDimension;
  uint16_t moments;
  uint8_t stateDurations;
  uint8_t stateScores;
  uint8_t phoneDurations;
  uint8_t phoneScores;
  uint8_t extra1;
  uint8_t extra2;
  uint8_t extra3;
};
// There is no fastStart in this list, so a trained model does not say how its averages are to
// start.
VRN_RECORD(NnpqF2, "nnpq/pqfC2",
           VRN_ARRAY(nets, netCount),
           VRN_FIELD(frameMs),
           VRN_FIELD(namesCrc),
           VRN_ARRAY(decayFactors, decayCount),
           VRN_ARRAY(means, normLength),
           VRN_ARRAY(deviations, normLength),
           VRN_ARRAY(thresholds, classCount),
           VRN_ARRAY(wordOffsets, wordCount),
           VRN_ARRAY(text, textSize),
           VRN_ARRAY(classWordStarts, classCount),
           VRN_FIELD(wordCount),
           VRN_FIELD(textSize),
           VRN_FIELD(classCount),
           VRN_FIELD(netCount),
           VRN_FIELD(decayCount),
           VRN_FIELD(normLength),
           VRN_FIELD(statsDimension),
           VRN_FIELD(featureDimension),
           VRN_FIELD(moments),
           VRN_FIELD(stateDurations),
           VRN_FIELD(stateScores),
           VRN_FIELD(phoneDurations),
           VRN_FIELD(phoneScores),
           VRN_FIELD(extra1),
           VRN_FIELD(extra2),
           VRN_FIELD(extra3));

// Its predecessor, which can be read and written but not used.
struct NnpqF1 {
  DnnF* nets;
  double* decayFactors;
  double* means;
  double* deviations;
  float frameMs;
  // A single threshold, and no words or classes: like NnpqC1 and NnpqC2, this layout is for one
  // phrase.
  double threshold;
  uint32_t namesCrc;
  uint16_t netCount;
  uint16_t decayCount;
  uint16_t normLength;
  uint16_t statsDimension;
  uint16_t featureDimension;
  uint16_t moments;
  uint8_t stateDurations;
  uint8_t stateScores;
  uint8_t phoneDurations;
  uint8_t phoneScores;
  uint8_t extra1;
  uint8_t extra2;
  uint8_t extra3;
};
// The floating-point arrays come straight after the nets here, ahead of frameMs and namesCrc,
// unlike in NnpqF2.
VRN_RECORD(NnpqF1, "nnpq/pqfC1",
           VRN_ARRAY(nets, netCount),
           VRN_ARRAY(decayFactors, decayCount),
           VRN_ARRAY(means, normLength),
           VRN_ARRAY(deviations, normLength),
           VRN_FIELD(frameMs),
           VRN_FIELD(threshold),
           VRN_FIELD(namesCrc),
           VRN_FIELD(netCount),
           VRN_FIELD(decayCount),
           VRN_FIELD(normLength),
           VRN_FIELD(statsDimension),
           VRN_FIELD(featureDimension),
           VRN_FIELD(moments),
           VRN_FIELD(stateDurations),
           VRN_FIELD(stateScores),
           VRN_FIELD(phoneDurations),
           VRN_FIELD(phoneScores),
           VRN_FIELD(extra1),
           VRN_FIELD(extra2),
           VRN_FIELD(extra3));

// All that is stored of a running qualifier. None can be resumed from it.
struct NnpqState1 {
  uint32_t countdown;
};
VRN_RECORD(NnpqState1, "nnpq/pqi1",
           VRN_FIELD(countdown));

// The same single member as NnpqState1. Only the name differs, and it keeps the two stored types
// distinct.
struct NnpqState2 {
  uint32_t countdown;
};
VRN_RECORD(NnpqState2, "nnpq/pqi2",
           VRN_FIELD(countdown));

// Adds one byte to the countdown of the two earlier states.
struct NnpqState3 {
  uint32_t countdown;
  uint8_t reserved;
};
VRN_RECORD(NnpqState3, "nnpq/pqi3",
           VRN_FIELD(countdown),
           VRN_FIELD(reserved));

}  // namespace vrn
