// Levels and fingerprints of recordings, for making noisy copies of an enrollment that differ from recording to
// recording but are the same every time one recording is enrolled.
//
// The contracts are the enrollment engine's; the arithmetic is this library's own.
#pragma once

#include <cstdint>
#include <span>

#include "core/base/memory.h"
#include "core/records/wave.h"
#include "task/base/adapt.h"

namespace vrn {

// The level of samples as 20 log10 of their RMS, full scale being about 90.3 dB; -infinity for silence.
double waveLevelDb(std::span<const int16_t> samples, size_t step = 1);

// Scales `count` samples from `first`, every `step`-th of them, in place so that their level becomes `targetDb`,
// saturating where the gain drives a sample beyond 16 bits. Samples whose level is at most `floorDb` (silence) are
// left as they are. 6 for a range beyond the wave or a step of 0.
AdaptRC waveNormalizeLevel(WaveRecord& wave, float targetDb, uint32_t first, uint32_t count, float floorDb,
                           uint32_t step, bool saturate);

// `n` 31-bit values that depend on every sample and on the seed, and on nothing else: a 64-bit FNV-1a hash of the
// seed and the samples, stretched by the splitmix64 sequence. 6 for n = 0 or missing samples.
AdaptRC getWaveHash(const int16_t* samples, uint32_t count, int32_t seed, uint32_t n, Vector<uint32_t>& values);

}  // namespace vrn
