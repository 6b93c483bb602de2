// Suppresses noise in power spectra, a frame at a time.
//
// Each bin's noise power is tracked by minimum-controlled recursive averaging (MCRA). Its gain follows from an a priori
// SNR, zeta, which a decision-directed rule estimates in two passes. Nothing is allocated while the bin count stays.
#pragma once

#include "core/container/record.h"
#include "core/records/denoise.h"

namespace vrn {

// The factor is limited to 0.01..5, here and below. Nothing overrides the profile.
void denoiseParamsInit(DenoiseParams& params, uint32_t sampleRate, float windowMs, float shiftMs, float overEstimation,
                       bool asrMode, bool noiseGate);

// A window is at most 32768 samples; a longer one is cut.
RecordPtr<Denoiser> denoiseCreate(const DenoiseParams& params);
RecordPtr<Denoiser> denoiseCreateWithParams(uint32_t sampleRate, float windowMs, float shiftMs, float overEstimation,
                                            bool asrMode, bool noiseGate);

// A partial reset keeps what has been learnt about the noise.
void denoiseReset(Denoiser& denoiser, bool partial);

void denoiseSetAsrMode(Denoiser& denoiser, bool asrMode);
void denoiseSetOverEstimation(Denoiser& denoiser, float factor);
void denoiseSetWarmup(Denoiser& denoiser, float ms);

// `power` runs from DC to Nyquist. Its last bin, and any beyond 32768, pass unchanged, and so does every frame until
// one has been allowed to update the noise estimate.
void denoiseProcessFrame(Denoiser& denoiser, std::span<float> power, bool mayUpdate);

// ---- The noise gate, which tells from a frame's energy whether the noise estimate may learn from it.

inline constexpr float kHighestSpeechScore = 3.5F;

// The mean above 75 Hz.
float denoiseBandEnergy(const Denoiser& denoiser, std::span<const float> power);

// How near `denoiser.logEnergy`, which the caller has set, is to the tracked peak; 0 near the tracked floor.
float denoiseSpeechScore(Denoiser& denoiser);

constexpr float denoiseNormScore(float score) { return score / kHighestSpeechScore; }

// Those steps for one frame: the `mayUpdate` to process it with. Always true when the gate is off.
bool denoiseGateFrame(Denoiser& denoiser, std::span<const float> power);

// ---- From windowed frames back to samples.

// A periodic Hamming window of the window length.
void denoiseMakeWindow(Denoiser& denoiser);

// Adds `denoiser.frame`, which the caller has filled, and moves on by the shift. The finished samples have to be taken
// before there are 65536 of them.
void denoiseOverlapAdd(Denoiser& denoiser);

Vector<int16_t> denoiseTakeSamples(Denoiser& denoiser);

}  // namespace vrn
