// Streams of 16-bit samples, one channel at 16000 samples per second, that are kept as audio files.
//
// They read WAVE files of that format and files without a header; any other known header fails the open with
// StreamCode::FormatNotSupported. They write WAVE files.
#pragma once

#include "core/stream/byte_stream.h"

namespace vrn {

enum class AudioFormat : int {
  Default = 0,
  Pcm16k = 2,
  Pcm16kWithCount = 3,  // Opening a WAVE file stores the number of its samples in `sampleCount`, unless that is null.
};

// Over another stream, which need not be able to seek and is closed along with this one. What is written, up to 1 GiB,
// is held back until the close, so the code of streamClose is the one that counts. It cannot be opened twice.
RcPtr<ByteStream> streamConvertAudio(RcPtr<ByteStream> inner, AudioFormat format = AudioFormat::Default,
                                     uint64_t* sampleCount = nullptr);

// `mode` is "r" or "w", which may be followed by 'b' or 't' to no effect. Reads are rounded down to whole samples. The
// file is complete after every write. The stream can be opened many times, and starts over each time.
RcPtr<ByteStream> streamFromAudioFileName(const char* path, const char* mode, AudioFormat format = AudioFormat::Default,
                                          uint64_t* sampleCount = nullptr);

// The same with `sampleCount` in an argument list, where it is looked for only if the format has one.
RcPtr<ByteStream> streamConvertAudioV(RcPtr<ByteStream> inner, AudioFormat format, va_list arguments);
RcPtr<ByteStream> streamFromAudioFileNameV(const char* path, const char* mode, AudioFormat format, va_list arguments);

}  // namespace vrn
