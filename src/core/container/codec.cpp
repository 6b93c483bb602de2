// The framing of objects, and the forms of reading and writing that work on buffers.
#include "core/container/codec.h"

#include "core/base/function_ref.h"
#include "core/container/wire.h"
#include "core/records/basic.h"
#include "core/stream/memory_streams.h"

namespace vrn {
namespace {

constexpr size_t kLengthWordSize = sizeof(uint32_t);
constexpr std::string_view kTypeLineEnd("\0\n", 2);
constexpr size_t kTypeLineBufferSize = 255;

using Transfer = FunctionRef<int(ByteStream&)>;

// Runs a transfer on a memory stream over the buffer from `index` on. The stream starts up to `lead` bytes earlier,
// which the transfer does not see but which count as positions, by which addresses are aligned.
int transferAt(GS_Result* result, const char* operation, std::span<const uint8_t> buffer, int& index, StreamMode mode,
               Transfer transfer, size_t lead = 0) {
  buffer = buffer.first(std::min(buffer.size(), kMaxPackedSize));  // As far as an index can count.
  if (index < 0 || std::cmp_greater(index, buffer.size())) {
    GS_SpfResult(result, "%s index %s.", operation, index < 0 ? "< 0" : "> segment length");
    return kCntrFailed;
  }
  lead = std::min(lead, static_cast<size_t>(index));
  const std::span rest = buffer.subspan(index - lead);
  const auto stream = streamFromMemory(rest.empty() ? static_cast<const void*>("") : rest.data(), rest.size(), mode);
  if ((lead > 0 && streamSkip(*stream, 1, lead) != lead) || transfer(*stream) != kCntrOk) return kCntrFailed;
  index += static_cast<int>((mode == StreamMode::Read ? stream->bytesRead : stream->bytesWritten) - lead);
  return kCntrOk;
}

int append(Vector<uint8_t>& bytes, size_t size, Transfer write) {
  const size_t start = bytes.size();
  bytes.resize(start + size);
  const int code = write(*streamFromMemory(bytes.data() + start, size, StreamMode::Write));
  if (code != kCntrOk) bytes.resize(start);
  return code;
}

const CntrType* readTypeLine(GS_Result* result, ByteStream& stream) {
  char line[kTypeLineBufferSize];
  streamGetDelim(stream, line, sizeof line, kTypeLineEnd.back());
  return checkStream(result, stream) ? Cntr_Find(result, line) : nullptr;
}

}  // namespace

AnyRecordPtr Cntr_Read(GS_Result* result, const CntrType& type, ByteStream& stream, RcPtr<ByteStream>* tail) {
  AnyRecordPtr record = Cntr_New(result, type);
  if (record && Cntr_Read(result, type, record.get(), stream, tail) != kCntrOk) record.reset();
  return record;
}

int Cntr_WriteInt(GS_Result* result, uint32_t value, ByteStream& stream) {
  const OneInt word{value};
  return Cntr_Write(result, containerType<OneInt>(), &word, stream);
}

int Cntr_ReadInt(GS_Result* result, uint32_t& value, ByteStream& stream) {
  OneInt word{};
  if (Cntr_Read(result, containerType<OneInt>(), &word, stream) != kCntrOk) return kCntrFailed;
  value = word.value;
  return kCntrOk;
}

int Cntr_ObjPackedSize(GS_Result* result, const CntrObj& object, size_t& size) {
  size_t total = 0;
  if (!requireRecord(result, object)) return kCntrFailed;
  if (Cntr_PackedSize(result, *object.type(), object.data(), total) != kCntrOk) return kCntrFailed;
  total += kLengthWordSize + std::strlen(object.typeName()) + kTypeLineEnd.size();
  if (total > kMaxPackedSize) return kCntrFailed;
  size = total;
  return kCntrOk;
}

int Cntr_ObjWrite(GS_Result* result, const CntrObj& object, ByteStream& stream) {
  size_t size = 0;
  const bool framed = Cntr_ObjPackedSize(result, object, size) == kCntrOk &&
                      Cntr_WriteInt(result, static_cast<uint32_t>(size - kLengthWordSize), stream) == kCntrOk &&
                      writeChecked(result, stream, object.typeName()) && writeChecked(result, stream, kTypeLineEnd);
  return framed ? Cntr_Write(result, *object.type(), object.data(), stream) : kCntrFailed;
}

int Cntr_ObjRead(GS_Result* result, CntrObj& object, ByteStream& stream, RcPtr<ByteStream>* tail) {
  const CntrType* type = requireNoTail(result, tail) ? readTypeLine(result, stream) : nullptr;
  if (!type) return kCntrFailed;
  object.reset({nullptr, {type}});  // The old record goes first: the new one may be as large.
  AnyRecordPtr record = Cntr_Read(result, *type, stream, tail);
  object.reset({record.release(), {type}});
  return object.data() ? kCntrOk : kCntrFailed;
}

RcPtr<CntrObj> Cntr_ObjRead(GS_Result* result, ByteStream& stream, RcPtr<ByteStream>* tail) {
  RcPtr<CntrObj> object = Cntr_ObjNew();
  return Cntr_ObjRead(result, *object, stream, tail) == kCntrOk ? object : nullptr;
}

RcPtr<CntrObj> readObject(GS_Result* result, ByteStream& stream, RcPtr<ByteStream>* tail) {
  uint32_t length = 0;
  return Cntr_ReadInt(result, length, stream) == kCntrOk ? Cntr_ObjRead(result, stream, tail) : nullptr;
}

int Cntr_Pack(GS_Result* result, const CntrType& type, const void* record, std::span<uint8_t> buffer, int& index) {
  return transferAt(result, "Cntr_Pack", buffer, index, StreamMode::Write,
                    [&](ByteStream& stream) { return Cntr_Write(result, type, record, stream); });
}

int Cntr_Unpack(GS_Result* result, const CntrType& type, void* record, std::span<const uint8_t> buffer, int& index) {
  forgetArrays(type, record);
  return transferAt(result, "Cntr_Unpack", buffer, index, StreamMode::Read,
                    [&](ByteStream& stream) { return Cntr_Read(result, type, record, stream); });
}

AnyRecordPtr Cntr_Unpack(GS_Result* result, const CntrType& type, std::span<const uint8_t> buffer, int& index) {
  AnyRecordPtr record = Cntr_New(result, type);
  if (record && Cntr_Unpack(result, type, record.get(), buffer, index) != kCntrOk) record.reset();
  return record;
}

int Cntr_PackInt(GS_Result* result, uint32_t value, std::span<uint8_t> buffer, int& index) {
  return transferAt(result, "Cntr_Pack", buffer, index, StreamMode::Write,
                    [&](ByteStream& stream) { return Cntr_WriteInt(result, value, stream); });
}

int Cntr_UnpackInt(GS_Result* result, uint32_t& value, std::span<const uint8_t> buffer, int& index) {
  return transferAt(result, "Cntr_Unpack", buffer, index, StreamMode::Read,
                    [&](ByteStream& stream) { return Cntr_ReadInt(result, value, stream); });
}

int Cntr_ObjPack(GS_Result* result, const CntrObj& object, std::span<uint8_t> buffer, int& index) {
  return transferAt(result, "Cntr_ObjPack", buffer, index, StreamMode::Write,
                    [&](ByteStream& stream) { return Cntr_ObjWrite(result, object, stream); });
}

int Cntr_ObjUnpack(GS_Result* result, CntrObj& object, std::span<const uint8_t> buffer, int& index) {
  // Cntr_ObjPack aligned the object's addresses from its length word, which lies in front of the index.
  return transferAt(
      result, "Cntr_ObjUnpack", buffer, index, StreamMode::Read,
      [&](ByteStream& stream) { return Cntr_ObjRead(result, object, stream); }, kLengthWordSize);
}

RcPtr<CntrObj> Cntr_ObjUnpack(GS_Result* result, std::span<const uint8_t> buffer, int& index) {
  RcPtr<CntrObj> object = Cntr_ObjNew();
  return Cntr_ObjUnpack(result, *object, buffer, index) == kCntrOk ? object : nullptr;
}

int packRecord(GS_Result* result, const CntrType& type, const void* record, Vector<uint8_t>& bytes) {
  size_t size = 0;
  if (Cntr_PackedSize(result, type, record, size) != kCntrOk) return kCntrFailed;
  return append(bytes, size, [&](ByteStream& stream) { return Cntr_Write(result, type, record, stream); });
}

int packObject(GS_Result* result, const CntrObj& object, Vector<uint8_t>& bytes) {
  size_t size = 0;
  if (Cntr_ObjPackedSize(result, object, size) != kCntrOk) return kCntrFailed;
  return append(bytes, size, [&](ByteStream& stream) { return Cntr_ObjWrite(result, object, stream); });
}

RcPtr<CntrObj> unpackObject(GS_Result* result, std::span<const uint8_t> bytes) {
  // One stream for the length word and the rest, since addresses are aligned from where the object starts.
  return readObject(result, *streamFromString({reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
}

}  // namespace vrn
