// What the live capture stream needs of a platform's audio input.
#pragma once

#include <span>

#include "core/stream/byte_stream.h"

namespace vrn {

inline constexpr int kDefaultCaptureDevice = -1;

// The samples are 16 bits wide, in one channel.
struct CaptureFormat {
  int deviceId = kDefaultCaptureDevice;
  unsigned sampleRate = 0;
  unsigned bufferSamples = 0;  // How many arrive at a time.
  unsigned bufferCount = 0;    // How many such buffers the device can hold.
};

// `read` is called on the capture thread, between an `open` that succeeded and `close`. No two calls overlap.
class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;

  // Starts recording. A device that fails is left closed.
  virtual StreamStatus open(const CaptureFormat& format) = 0;

  // Waits for samples and returns how many it stored. It gives up with none after a fraction of a second, so that the
  // stream can be closed. Recording goes on after StreamCode::Overrun, and ends with any other failure.
  virtual size_t read(std::span<int16_t> samples, StreamStatus& status) = 0;

  virtual void close() = 0;
};

// Null in a build without live audio.
Owned<CaptureDevice> makePlatformCaptureDevice();

}  // namespace vrn
