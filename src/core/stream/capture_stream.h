// Live audio as a read-only stream of 16-bit samples in one channel.
//
// While the stream is open, a thread of its own moves the device's audio into a queue of up to 320000 bytes, which is
// ten seconds at 16000 samples per second. A read waits, without a time limit, for all that it asked for, unless there
// is trouble to report: StreamCode::Overrun once for each gap in the audio, after which reading can go on, or the
// failure of the device. Closing drops what is unread, and the stream can be opened again.
#pragma once

#include "core/stream/byte_stream.h"
#include "core/stream/capture_device.h"

namespace vrn {

enum class CaptureMode : int {
  LowLatency = 0,  // Audio arrives 240 samples at a time,
  FewWakeUps = 1,  // or 3200.
};

// Which arguments follow. The rate is 16000 where none does.
enum class AudioDeviceSelector : int {
  Default = 0,
  DefaultLowLatency = 1,
  Pcm16k = 2,
  Pcm16kLowLatency = 4,
  Name = 5,  // Devices cannot be chosen by name on this platform.
  NameLowLatency = 6,
  NameAndFormat = 7,
  NameAndFormatLowLatency = 8,
  Id = 9,  // int deviceId
  IdLowLatency = 10,
  IdAndFormat = 11,  // int deviceId, unsigned sampleRate, int option
  IdAndFormatLowLatency = 12,
};

RcPtr<ByteStream> streamFromAudioDevice(AudioDeviceSelector selector, ...);
RcPtr<ByteStream> streamFromAudioDeviceV(AudioDeviceSelector selector, va_list arguments);

// `deviceId` is kDefaultCaptureDevice or the number of a sound card, and `option` must be 0. Without a device, the
// stream is one that fails to open with StreamCode::NotFound.
RcPtr<ByteStream> streamAudioDeviceNew(int deviceId, unsigned sampleRate, int option, CaptureMode mode,
                                       Owned<CaptureDevice> device = makePlatformCaptureDevice());

}  // namespace vrn
