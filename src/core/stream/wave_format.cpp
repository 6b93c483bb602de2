/*
 * Writes and parses the header of a mono 16-bit WAVE file, then hands out its samples. readHeader
 * takes the first eight bytes to tell a RIFF file from headerless samples, checks the format, and
 * walks the chunks until it reaches the data. It leaves its result in two members: held_, bytes
 * already taken that are samples after all, and dataLeft_, how many more the source may give.
 * read() uses up both, so readHeader has to run first. The source is only read forwards, never
 * rewound.
 */
#include "core/stream/wave_format.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "core/stream/stream_kind.h"

namespace vrn {
namespace {

static_assert(std::endian::native == std::endian::little, "headers and samples are used as they lie in the file");

using ChunkName = std::array<char, 4>;

constexpr ChunkName kRiff = {'R', 'I', 'F', 'F'};
constexpr ChunkName kWave = {'W', 'A', 'V', 'E'};
constexpr ChunkName kFormat = {'f', 'm', 't', ' '};
constexpr ChunkName kData = {'d', 'a', 't', 'a'};
constexpr uint16_t kLinearPcm = 1;
constexpr uint16_t kSampleBits = 8 * kWaveSampleSize;

struct ChunkHeader {
  ChunkName name;
  uint32_t size;
};

// The default values are the one format that is read and written.
struct FormatChunk {
  uint16_t tag = kLinearPcm;
  uint16_t channels = 1;
  uint32_t sampleRate = kWaveSampleRate;
  uint32_t byteRate = kWaveSampleRate * kWaveSampleSize;
  uint16_t blockAlign = kWaveSampleSize;
  uint16_t sampleBits = kSampleBits;
};

// What follows the RIFF chunk's header.
struct Preamble {
  ChunkName form = kWave;
  ChunkHeader formatHeader = {kFormat, sizeof(FormatChunk)};
  FormatChunk format;
};

struct Header {
  ChunkHeader riff;
  Preamble preamble;
  ChunkHeader data;
};
// Both structs are copied to and from file bytes whole, so padding inside them would corrupt the
// header.
static_assert(sizeof(Header) == kWaveHeaderSize && sizeof(ChunkHeader) == kChunkHeaderSize);

template <typename T>
std::span<std::byte> bytesOf(T& object) {
  return std::as_writable_bytes(std::span(&object, 1));
}

bool fill(WaveReader::Source source, std::span<std::byte> bytes) { return source(bytes) == bytes.size(); }

// Reads where it could seek, so that a pipe serves as well as a file.
bool skip(WaveReader::Source source, uint64_t count) {
  constexpr size_t kScratchSize = 1024;
  std::array<std::byte, kScratchSize> scratch;
  while (count > 0) {
    // A count of 2500 is read as 1024, 1024 and 452 bytes.
    const std::span<std::byte> chunk = firstUpTo<std::byte>(scratch, count);
    if (!fill(source, chunk)) return false;
    count -= chunk.size();
  }
  return true;
}

// Null if the format is ours.
const char* objectionTo(const Preamble& preamble) {
  const FormatChunk& format = preamble.format;
  if (preamble.form != kWave || preamble.formatHeader.name != kFormat) return "RIFF is not a WAVE.";
  // A longer format chunk is fine; findData skips what exceeds the 16 bytes read here.
  if (preamble.formatHeader.size < sizeof(FormatChunk)) return "RIFF header too short.";
  if (format.tag != kLinearPcm || format.sampleBits != kSampleBits) return "WAVE must be in 16-bit linear PCM format.";
  if (format.channels == 0) return "WAVE has no channels.";
  if (format.channels != 1) return "Multi-channel WAVEs are not supported.";
  if (format.sampleRate != kWaveSampleRate) return "WAVE uses an incompatible sample rate.";
  return nullptr;
}

// Goes to the start of the samples, from `toSkip` bytes before the end of a chunk, and returns their size in bytes.
std::optional<uint32_t> findData(WaveReader::Source source, uint32_t toSkip) {
  ChunkHeader chunk{};
  const std::span<std::byte> bytes = bytesOf(chunk);
  // The chunk's name and size are read afresh on each pass, and running out of bytes at either
  // step ends the search.
  while (skip(source, toSkip) && fill(source, bytes)) {
    // A zero pads a chunk of odd size, though some writers leave it out. No name starts with one.
    if (toSkip % 2 != 0 && chunk.name[0] == '\0') {
      // After a 5-byte chunk, the eight bytes read may be the pad and only seven of the next
      // header. Dropping the pad and reading one more byte completes that header. Without a pad
      // the header is already whole.
      std::shift_left(bytes.begin(), bytes.end(), 1);
      if (!fill(source, bytes.last(1))) break;
    }
    if (chunk.name == kData) return chunk.size;
    toSkip = chunk.size;
  }
  return std::nullopt;
}

bool sourceFailed(const ByteStream& stream) { return !streamOk(stream) && !streamAtEnd(stream); }

// A file that cannot be read is not to blame for its format.
StreamCode refuse(ByteStream& stream, const char* reason) {
  return sourceFailed(stream) ? stream.code() : streamFail(stream, StreamCode::FormatNotSupported, "%s", reason);
}

}  // namespace

std::array<std::byte, kWaveHeaderSize> makeWaveHeader(uint32_t dataSize) {
  // The RIFF size leaves out its own 8-byte chunk header: 32000 bytes of samples give 32000 + 44 -
  // 8 = 32036. A dataSize above kWaveMaxDataSize can wrap the field.
  const auto riffSize = static_cast<uint32_t>(dataSize + kWaveHeaderSize - kChunkHeaderSize);
  return std::bit_cast<std::array<std::byte, kWaveHeaderSize>>(Header{{kRiff, riffSize}, {}, {kData, dataSize}});
}

StreamCode WaveReader::readHeader(ByteStream& stream, Source source) {
  // Lifts the limit that an earlier WAVE header may have left, since headerless input runs to the
  // end of the source.
  dataLeft_ = kStreamNoLimit;
  held_ = std::span(start_).first(source(start_));
  if (sourceFailed(stream)) return stream.code();

  // A file shorter than eight bytes gets an empty magic, matches no format and is passed on as
  // samples.
  const std::string_view magic(reinterpret_cast<const char*>(start_.data()),
                               held_.size() == start_.size() ? start_.size() : 0);
  if (magic.starts_with("NIST_1A")) return refuse(stream, "NIST format not supported.");
  if (magic.starts_with(".snd")) return refuse(stream, "Sun .au format not supported.");
  if (magic.starts_with("RIFF")) {
    Preamble preamble;
    if (!fill(source, bytesOf(preamble))) return refuse(stream, "RIFF header too short.");
    if (const char* objection = objectionTo(preamble)) return refuse(stream, objection);
    // The 16 bytes already read are an even number, so the rest is odd exactly when the chunk is,
    // as findData's padding test needs. An 18-byte format chunk leaves 2 to skip.
    const std::optional<uint32_t> dataSize = findData(source, preamble.formatHeader.size - sizeof(FormatChunk));
    if (!dataSize) return refuse(stream, "WAVE data chunk not found.");
    // The eight bytes were the RIFF header, not samples, so read() must not return them.
    held_ = {};
    dataLeft_ = *dataSize;
    if (sampleCount_) *sampleCount_ = *dataSize / kWaveSampleSize;
  }
  // A file of under eight bytes has already set the end code, which would keep read() from being
  // reached for the held bytes.
  streamSetCode(stream, StreamCode::Ok);
  return StreamCode::Ok;
}

size_t WaveReader::read(ByteStream& stream, Source source, std::span<std::byte> bytes) {
  const size_t fromHeld = std::min(bytes.size(), held_.size());
  std::copy_n(held_.begin(), fromHeld, bytes.begin());
  held_ = held_.subspan(fromHeld);

  // With 100 bytes of data left and 160 asked for, the source is asked for 100 and the short count
  // marks the end. Chunks behind the data are thus never taken for samples.
  const std::span<std::byte> rest = firstUpTo(bytes.subspan(fromHeld), dataLeft_);
  const size_t fromSource = rest.empty() ? 0 : source(rest);
  dataLeft_ -= fromSource;
  return endIfShort(stream, fromHeld + fromSource, bytes.size());
}

}  // namespace vrn
