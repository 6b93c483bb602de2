// The parameters and the state of the spectral denoiser.
#pragma once

#include "core/container/description.h"

namespace vrn {

struct DenoiseParams {
  uint32_t sampleRate;
  float windowMs;
  float shiftMs;
  float overEstimation;  // Multiplies the noise estimate.
  uint8_t asrMode;       // Selects the gentler profile, for recognisers and not for listeners.
  uint8_t noiseGate;
  uint8_t reserved;
  float minimumGain;  // This and the rest override the profile unless they are 0.
  float minimumZeta;
  float mcraWindowMs;
  float alpha;
};
VRN_RECORD(DenoiseParams, "denoise/fmmseparams",
           VRN_FIELD(sampleRate),
           VRN_FIELD(windowMs),
           VRN_FIELD(shiftMs),
           VRN_FIELD(overEstimation),
           VRN_FIELD(asrMode),
           VRN_FIELD(noiseGate),
           VRN_FIELD(reserved),
           VRN_FIELD(minimumGain),
           VRN_FIELD(minimumZeta),
           VRN_FIELD(mcraWindowMs),
           VRN_FIELD(alpha));

struct Denoiser {
  uint16_t windowLength;  // In samples, as are the next three.
  uint16_t shift;
  uint16_t outputPosition;
  uint16_t fftSize;
  uint16_t updateCount;  // Frames the noise estimate has learnt from; past 65535 it steps back by whole windows.
  float mcraWindowMs;
  uint16_t mcraWindowFrames;
  uint16_t windowCount;
  uint16_t frameCount;
  uint16_t spare0Count;
  uint16_t spare1Count;
  uint16_t noiseCount;
  uint16_t previousCount;
  uint16_t gainCount;
  uint16_t minimumCount;
  uint16_t runningMinimumCount;
  uint16_t smoothedCount;
  uint32_t outputCount;
  uint32_t windowSumCount;
  uint32_t spare2Count;
  uint8_t lowFrequencyDominant;
  uint32_t cutOffBin;
  float cutOffHz;
  float lowFrequencyAttenuation;
  uint16_t scoreFrameCount;
  float lastSpeechScore;
  float energyPeak;  // In log10 units, as are the next four.
  float energyFloor;
  float logEnergy;
  float minimumPeak;
  float maximumLogEnergy;
  float warmUpMs;
  uint16_t warmUpFrames;
  uint8_t paramsCount;  // Always 1.
  uint16_t spare3Count;
  uint16_t spare4Count;
  float* window;
  float* frame;  // The caller's next frame for overlap-add.
  float* spare0;
  float* spare1;
  float* noise;
  float* previous;  // The latest enhanced spectrum.
  float* gains;
  float* minimum;         // Of the smoothed spectrum, over this MCRA window and the one before.
  float* runningMinimum;  // Over this window only.
  float* smoothed;
  float* output;
  float* windowSum;
  float* spare2;
  float lastFrameTotal;
  float minimumGain;
  float maximumGain;
  float minimumZeta;  // Zeta is the a priori SNR.
  float maximumZeta;
  float alpha;  // The weight of the past in zeta.
  DenoiseParams* params;
  uint8_t* spare3;
  uint8_t* spare4;
};
VRN_RECORD(Denoiser, "denoise/fmmse",
           VRN_FIELD(windowLength),
           VRN_FIELD(shift),
           VRN_FIELD(outputPosition),
           VRN_FIELD(fftSize),
           VRN_FIELD(updateCount),
           VRN_FIELD(mcraWindowMs),
           VRN_FIELD(mcraWindowFrames),
           VRN_FIELD(windowCount),
           VRN_FIELD(frameCount),
           VRN_FIELD(spare0Count),
           VRN_FIELD(spare1Count),
           VRN_FIELD(noiseCount),
           VRN_FIELD(previousCount),
           VRN_FIELD(gainCount),
           VRN_FIELD(minimumCount),
           VRN_FIELD(runningMinimumCount),
           VRN_FIELD(smoothedCount),
           VRN_FIELD(outputCount),
           VRN_FIELD(windowSumCount),
           VRN_FIELD(spare2Count),
           VRN_FIELD(lowFrequencyDominant),
           VRN_FIELD(cutOffBin),
           VRN_FIELD(cutOffHz),
           VRN_FIELD(lowFrequencyAttenuation),
           VRN_FIELD(scoreFrameCount),
           VRN_FIELD(lastSpeechScore),
           VRN_FIELD(energyPeak),
           VRN_FIELD(energyFloor),
           VRN_FIELD(logEnergy),
           VRN_FIELD(minimumPeak),
           VRN_FIELD(maximumLogEnergy),
           VRN_FIELD(warmUpMs),
           VRN_FIELD(warmUpFrames),
           VRN_FIELD(paramsCount),
           VRN_FIELD(spare3Count),
           VRN_FIELD(spare4Count),
           VRN_ARRAY(window, windowCount),
           VRN_ARRAY(frame, frameCount),
           VRN_ARRAY(spare0, spare0Count),
           VRN_ARRAY(spare1, spare1Count),
           VRN_ARRAY(noise, noiseCount),
           VRN_ARRAY(previous, previousCount),
           VRN_ARRAY(gains, gainCount),
           VRN_ARRAY(minimum, minimumCount),
           VRN_ARRAY(runningMinimum, runningMinimumCount),
           VRN_ARRAY(smoothed, smoothedCount),
           VRN_ARRAY(output, outputCount),
           VRN_ARRAY(windowSum, windowSumCount),
           VRN_ARRAY(spare2, spare2Count),
           VRN_FIELD(lastFrameTotal),
           VRN_FIELD(minimumGain),
           VRN_FIELD(maximumGain),
           VRN_FIELD(minimumZeta),
           VRN_FIELD(maximumZeta),
           VRN_FIELD(alpha),
           VRN_ARRAY(params, paramsCount),
           VRN_ARRAY(spare3, spare3Count),
           VRN_ARRAY(spare4, spare4Count));

// Nothing runs this; it is described so that a model which holds one can be loaded and saved.
struct RetiredDenoiseFft {
  uint16_t size;
  uint16_t dataCount;
  uint16_t indexCount;
  uint16_t tableCount;
  float* data;
  uint32_t* indices;
  float* table;
};
VRN_RECORD(RetiredDenoiseFft, "denoise/fft",
           VRN_FIELD(size),
           VRN_FIELD(dataCount),
           VRN_FIELD(indexCount),
           VRN_FIELD(tableCount),
           VRN_ARRAY(data, dataCount),
           VRN_ARRAY(indices, indexCount),
           VRN_ARRAY(table, tableCount));

}  // namespace vrn
