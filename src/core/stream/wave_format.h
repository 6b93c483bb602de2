// RIFF/WAVE, as far as the library speaks it: 16-bit linear PCM, one channel, 16000 samples per second.
#pragma once

#include <array>
#include <span>

#include "core/base/function_ref.h"
#include "core/stream/byte_stream.h"

namespace vrn {

inline constexpr uint32_t kWaveSampleRate = 16000;
inline constexpr size_t kWaveSampleSize = sizeof(int16_t);
inline constexpr size_t kWaveHeaderSize = 44;
inline constexpr size_t kChunkHeaderSize = 8;  // A four-letter name and a 32-bit size.

// The most sample bytes that leave the size of the whole file within its 32-bit field.
inline constexpr uint32_t kWaveMaxDataSize =
    (UINT32_MAX - (kWaveHeaderSize - kChunkHeaderSize)) / kWaveSampleSize * kWaveSampleSize;

std::array<std::byte, kWaveHeaderSize> makeWaveHeader(uint32_t dataSize);

// Finds the samples in a file's bytes. A file that does not start like any known format is all samples.
class WaveReader {
 public:
  // Fills the span from the file, and if it cannot, leaves the reason in the stream that the reader works for. It is
  // never asked for nothing.
  using Source = FunctionRef<size_t(std::span<std::byte>)>;

  // `sampleCount`, which may be null, is to receive the length that a WAVE header declares.
  explicit WaveReader(uint64_t* sampleCount) : sampleCount_(sampleCount) {}

  // Starts afresh, and reads up to the first sample.
  StreamCode readHeader(ByteStream& stream, Source source);

  size_t read(ByteStream& stream, Source source, std::span<std::byte> bytes);

 private:
  uint64_t* sampleCount_;
  std::array<std::byte, kChunkHeaderSize> start_{};
  std::span<const std::byte> held_;  // What is left of `start_`, if that turned out to be samples.
  uint64_t dataLeft_ = kStreamNoLimit;
};

}  // namespace vrn
