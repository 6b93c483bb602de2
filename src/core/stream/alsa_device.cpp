// Live audio on Linux.
#include "core/stream/capture_device.h"

#if ORRIVOX_WITH_ALSA

extern "C" {  // ALSA's own headers leave snd_lib_error_set_local without C linkage.
#include <alsa/asoundlib.h>
}

#include "core/base/format.h"

namespace vrn {
namespace {

constexpr int kWaitMs = 250;  // Longer than the longest buffer, so that a working device is not polled.

// Keeps ALSA from printing on this thread: its failures reach the caller as codes and texts.
class Silence {
 public:
  Silence() : previous_(snd_lib_error_set_local([](const char*, int, const char*, int, const char*, va_list) {})) {}
  ~Silence() { snd_lib_error_set_local(previous_); }
  Silence(const Silence&) = delete;
  Silence& operator=(const Silence&) = delete;

 private:
  snd_local_error_handler_t previous_;
};

// False, with the reason in `status`, if an ALSA function answered with an error.
bool succeeded(StreamStatus& status, const char* function, long result) {
  if (result >= 0) return true;
  status = StreamStatus::describe(StreamCode::Failed, function, "%s", snd_strerror(static_cast<int>(result)));
  return false;
}

#define VRN_ALSA(status, function, ...) succeeded(status, #function, function(__VA_ARGS__))

class AlsaDevice final : public CaptureDevice {
 public:
  StreamStatus open(const CaptureFormat& format) override {
    const Silence silence;
    char name[32] = "default";
    if (format.deviceId != kDefaultCaptureDevice) formatInto(name, "plughw:%i", format.deviceId);

    StreamStatus status;
    if (!VRN_ALSA(status, snd_pcm_open, &pcm_, name, SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK)) {
      status = status.withCode(StreamCode::NotFound);
    } else if (!configure(format, status)) {
      status = status.withCode(StreamCode::NotFound);
      close();
    } else if (!VRN_ALSA(status, snd_pcm_start, pcm_)) {
      close();
    }
    return status;
  }

  size_t read(std::span<int16_t> samples, StreamStatus& status) override {
    const Silence silence;
    snd_pcm_wait(pcm_, kWaitMs);  // Whatever is wrong shows again in the read.
    const snd_pcm_sframes_t result = snd_pcm_readi(pcm_, samples.data(), samples.size());
    if (result == -EAGAIN || result == -EINTR) return 0;
    if (result == -EPIPE || result == -ESTRPIPE) {  // Audio was lost: the device ran over, or the machine slept.
      if (VRN_ALSA(status, snd_pcm_prepare, pcm_) && VRN_ALSA(status, snd_pcm_start, pcm_)) {
        status = StreamCode::Overrun;
      }
      return 0;
    }
    return succeeded(status, "snd_pcm_readi", result) ? static_cast<size_t>(result) : 0;
  }

  void close() override { snd_pcm_close(std::exchange(pcm_, nullptr)); }

 private:
  bool configure(const CaptureFormat& format, StreamStatus& status) {
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    snd_pcm_uframes_t period = format.bufferSamples;
    snd_pcm_uframes_t total = period * format.bufferCount;
    return VRN_ALSA(status, snd_pcm_hw_params_any, pcm_, params) &&
           VRN_ALSA(status, snd_pcm_hw_params_set_access, pcm_, params, SND_PCM_ACCESS_RW_INTERLEAVED) &&
           VRN_ALSA(status, snd_pcm_hw_params_set_format, pcm_, params, SND_PCM_FORMAT_S16) &&
           VRN_ALSA(status, snd_pcm_hw_params_set_channels, pcm_, params, 1) &&
           VRN_ALSA(status, snd_pcm_hw_params_set_rate, pcm_, params, format.sampleRate, 0) &&
           VRN_ALSA(status, snd_pcm_hw_params_set_period_size_near, pcm_, params, &period, nullptr) &&
           VRN_ALSA(status, snd_pcm_hw_params_set_buffer_size_near, pcm_, params, &total) &&
           VRN_ALSA(status, snd_pcm_hw_params, pcm_, params);
  }

  snd_pcm_t* pcm_ = nullptr;
};

}  // namespace

Owned<CaptureDevice> makePlatformCaptureDevice() { return makeOwned<AlsaDevice>(); }

}  // namespace vrn

#else

vrn::Owned<vrn::CaptureDevice> vrn::makePlatformCaptureDevice() { return nullptr; }

#endif
