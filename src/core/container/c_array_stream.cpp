#include "core/container/c_array_stream.h"

#include "core/base/format.h"
#include "core/container/c_text.h"
#include "core/container/record.h"
#include "core/stream/stream_kind.h"

namespace vrn {
namespace {

struct ArrayStyle {
  const char* elementType;
  size_t wordSize;
  size_t itemsPerLine;
};

// In the order of CArrayType.
constexpr ArrayStyle kStyles[] = {
    {"unsigned char", sizeof(uint8_t), 13},
    {"uint8_t", sizeof(uint8_t), 13},
    {"uint64_t", sizeof(uint64_t), 4},
};

// The text of this many bytes goes to the target at a time.
constexpr size_t kBytesPerTransfer = 4096;

class CArray {
 public:
  static constexpr const char* kName = "C array";

  CArray(RcPtr<ByteStream> target, const ArrayStyle& style, const char* identifier, const CArraySource* source)
      : target_(std::move(target)), style_(style), identifier_(identifier), source_(source) {}

  StreamCode open(ByteStream& stream) {
    if (!target_) return StreamCode::NotOpen;
    if (streamOpen(*target_) != StreamCode::Ok) return streamAdoptCode(stream, *target_);
    text_ = format("static const %s %s[] = {\n", style_.elementType, identifier_.c_str());
    return flush(stream);
  }

  StreamCode close(ByteStream& stream) {
    if (!std::exchange(isEnded_, true)) {
      while (wordFill_ != 0) addByte(std::byte{0});
      text_ += items_ % style_.itemsPerLine != 0 ? "\n};\n\n" : "};\n\n";
    }
    if (flush(stream) != StreamCode::Ok) return stream.code();
    if (streamClose(*target_) != StreamCode::Ok) return streamAdoptCode(stream, *target_);
    target_.reset();
    return StreamCode::Ok;
  }

  size_t write(ByteStream& stream, std::span<const std::byte> bytes) {
    if (*source_ == CArraySource::Bytes) return writeBytes(stream, bytes);
    if (*source_ == CArraySource::ObjectName) {
      if (writeAddress(stream, textOf(bytes.data(), bytes.size())) != StreamCode::Ok) return 0;
      // The name is taken whole, but the position, by which later addresses are aligned, moves on by one word.
      stream.bytesWritten += uint64_t{style_.wordSize} - bytes.size();
      return bytes.size();
    }
    streamFail(stream, StreamCode::InvalidArgument, "Invalid source type %i, must be %i or %i.", toInt(*source_),
               toInt(CArraySource::Bytes), toInt(CArraySource::ObjectName));
    return 0;
  }

 private:
  size_t writeBytes(ByteStream& stream, std::span<const std::byte> bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
      const std::span step = firstUpTo(bytes.subspan(written), kBytesPerTransfer);
      for (const std::byte byte : step) addByte(byte);
      if (flush(stream) != StreamCode::Ok) break;
      written += step.size();
    }
    return written;
  }

  StreamCode writeAddress(ByteStream& stream, std::string_view name) {
    if (style_.wordSize != sizeof(uint64_t)) {
      return streamFail(stream, StreamCode::Failed, "An address does not fit an array of bytes.");
    }
    if (wordFill_ != 0) {
      return streamFail(stream, StreamCode::Failed, "Identifier not aligned on %zu byte boundary, off by %zu.",
                        style_.wordSize, wordFill_);
    }
    text_.append(" (uint64_t)&").append(name) += ',';
    endItem();
    return flush(stream);
  }

  void addByte(std::byte byte) {
    word_ |= std::to_integer<uint64_t>(byte) << 8 * wordFill_;
    if (++wordFill_ < style_.wordSize) return;
    appendHexItem(text_, word_, style_.wordSize);
    word_ = wordFill_ = 0;
    endItem();
  }

  void endItem() {
    if (++items_ % style_.itemsPerLine == 0) text_ += '\n';
  }

  // Once text has been lost, nothing that follows can make a definition of it, so the failure stays.
  StreamCode flush(ByteStream& stream) {
    if (failure_ != StreamCode::Ok) {
      stream.setCode(failure_);
      return failure_;
    }
    const bool complete = streamWriteAll(*target_, text_);
    text_.clear();
    if (streamAdoptCode(stream, *target_) == StreamCode::Ok && !complete) stream.setCode(StreamCode::Failed);
    return failure_ = stream.code();
  }

  RcPtr<ByteStream> target_;
  const ArrayStyle& style_;
  String identifier_;
  const CArraySource* source_;
  String text_;  // Not yet passed on.
  uint64_t word_ = 0;
  size_t wordFill_ = 0;
  uint64_t items_ = 0;
  bool isEnded_ = false;
  StreamCode failure_ = StreamCode::Ok;
};

}  // namespace

RcPtr<ByteStream> streamToCArray(RcPtr<ByteStream> target, CArrayType type, const char* identifier,
                                 CArraySource* source) {
  if (source) *source = CArraySource::Bytes;
  const auto style = static_cast<size_t>(type);
  const bool isValid = target && identifier && source && style < std::size(kStyles);
  if (isValid && target->writable) {
    return makeStream<CArray>({.writable = true}, std::move(target), kStyles[style], identifier, source);
  }
  RcPtr<ByteStream> refused = makeStream<CArray>({}, nullptr, kStyles[0], "", nullptr);
  streamSetCode(*refused, isValid ? StreamCode::WrongMode : StreamCode::InvalidArgument);
  return refused;
}

}  // namespace vrn
