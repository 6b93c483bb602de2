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

using Transfer = FunctionRef<Status(ByteStream&)>;

// Runs a transfer on a memory stream over the buffer from `index` on. The stream starts up to `lead` bytes earlier,
// which the transfer does not see but which count as positions, by which addresses are aligned.
Status transferAt(const char* operation, std::span<const uint8_t> buffer, int& index, StreamMode mode,
                  Transfer transfer, size_t lead = 0) {
  buffer = buffer.first(std::min(buffer.size(), kMaxPackedSize));  // As far as an index can count.
  if (index < 0 || std::cmp_greater(index, buffer.size())) {
    return recordFailure(format("%s index %s.", operation, index < 0 ? "< 0" : "> segment length"));
  }
  lead = std::min(lead, static_cast<size_t>(index));
  const std::span rest = buffer.subspan(index - lead);
  const auto stream = streamFromMemory(rest.empty() ? static_cast<const void*>("") : rest.data(), rest.size(), mode);
  if (lead > 0 && streamSkip(*stream, 1, lead) != lead) return DataFlowRC::Failed;
  VRN_TRY(transfer(*stream));
  index += static_cast<int>((mode == StreamMode::Read ? stream->bytesRead : stream->bytesWritten) - lead);
  return {};
}

Status append(Vector<uint8_t>& bytes, size_t size, Transfer write) {
  const size_t start = bytes.size();
  bytes.resize(start + size);
  Status status = write(*streamFromMemory(bytes.data() + start, size, StreamMode::Write));
  if (!status.ok()) bytes.resize(start);
  return status;
}

StatusOr<const CntrType*> readTypeLine(ByteStream& stream) {
  char line[kTypeLineBufferSize];
  streamGetDelim(stream, line, sizeof line, kTypeLineEnd.back());
  VRN_TRY(streamStatus(stream));
  return findRecordType(line);
}

// A record made for the caller, which `read` fills or fails to.
template <typename Read>
StatusOr<AnyRecordPtr> readNew(const CntrType& type, Read read) {
  StatusOr<AnyRecordPtr> record = newRecord(type);
  if (record.ok()) VRN_TRY(read(record->get()));
  return record;
}

StatusOr<RcPtr<CntrObj>> readNewObject(FunctionRef<Status(CntrObj&)> read) {
  RcPtr<CntrObj> object = Cntr_ObjNew();
  VRN_TRY(read(*object));
  return object;
}

}  // namespace

StatusOr<AnyRecordPtr> readRecord(const CntrType& type, ByteStream& stream, RcPtr<ByteStream>* tail) {
  return readNew(type, [&](void* record) { return readRecord(type, record, stream, tail); });
}

Status writeInt(uint32_t value, ByteStream& stream) {
  const OneInt word{value};
  return writeRecord(containerType<OneInt>(), &word, stream);
}

StatusOr<uint32_t> readInt(ByteStream& stream) {
  OneInt word{};
  VRN_TRY(readRecord(containerType<OneInt>(), &word, stream));
  return word.value;
}

StatusOr<size_t> objectPackedSize(const CntrObj& object) {
  VRN_TRY(requireRecord(object));
  StatusOr<size_t> size = packedSize(*object.type(), object.data());
  if (!size.ok()) return size;
  const size_t total = *size + kLengthWordSize + std::strlen(object.typeName()) + kTypeLineEnd.size();
  if (total > kMaxPackedSize) return DataFlowRC::Failed;
  return total;
}

Status writeObject(const CntrObj& object, ByteStream& stream) {
  StatusOr<size_t> size = objectPackedSize(object);
  if (!size.ok()) return size.takeStatus();
  VRN_TRY(writeInt(static_cast<uint32_t>(*size - kLengthWordSize), stream));
  VRN_TRY(writeChecked(stream, object.typeName()));
  VRN_TRY(writeChecked(stream, kTypeLineEnd));
  return writeRecord(*object.type(), object.data(), stream);
}

Status readObjectBody(CntrObj& object, ByteStream& stream, RcPtr<ByteStream>* tail) {
  VRN_TRY(requireNoTail(tail));
  StatusOr<const CntrType*> type = readTypeLine(stream);
  if (!type.ok()) return type.takeStatus();
  object.reset({nullptr, {*type}});  // The old record goes first: the new one may be as large.
  StatusOr<AnyRecordPtr> record = readRecord(**type, stream, tail);
  if (!record.ok()) return record.takeStatus();
  object.reset(*std::move(record));
  return {};
}

StatusOr<RcPtr<CntrObj>> readObjectBody(ByteStream& stream, RcPtr<ByteStream>* tail) {
  return readNewObject([&](CntrObj& object) { return readObjectBody(object, stream, tail); });
}

StatusOr<RcPtr<CntrObj>> readObject(ByteStream& stream, RcPtr<ByteStream>* tail) {
  StatusOr<uint32_t> length = readInt(stream);
  if (!length.ok()) return length.takeStatus();
  return readObjectBody(stream, tail);
}

Status packAt(const CntrType& type, const void* record, std::span<uint8_t> buffer, int& index) {
  return transferAt("Cntr_Pack", buffer, index, StreamMode::Write,
                    [&](ByteStream& stream) { return writeRecord(type, record, stream); });
}

Status unpackAt(const CntrType& type, void* record, std::span<const uint8_t> buffer, int& index) {
  forgetArrays(type, record);
  return transferAt("Cntr_Unpack", buffer, index, StreamMode::Read,
                    [&](ByteStream& stream) { return readRecord(type, record, stream); });
}

StatusOr<AnyRecordPtr> unpackAt(const CntrType& type, std::span<const uint8_t> buffer, int& index) {
  return readNew(type, [&](void* record) { return unpackAt(type, record, buffer, index); });
}

Status packIntAt(uint32_t value, std::span<uint8_t> buffer, int& index) {
  return transferAt("Cntr_Pack", buffer, index, StreamMode::Write,
                    [&](ByteStream& stream) { return writeInt(value, stream); });
}

Status unpackIntAt(uint32_t& value, std::span<const uint8_t> buffer, int& index) {
  return transferAt("Cntr_Unpack", buffer, index, StreamMode::Read, [&](ByteStream& stream) {
    StatusOr<uint32_t> word = readInt(stream);
    if (word.ok()) value = *word;
    return word.status().copy();
  });
}

Status packObjectAt(const CntrObj& object, std::span<uint8_t> buffer, int& index) {
  return transferAt("Cntr_ObjPack", buffer, index, StreamMode::Write,
                    [&](ByteStream& stream) { return writeObject(object, stream); });
}

Status unpackObjectAt(CntrObj& object, std::span<const uint8_t> buffer, int& index) {
  // packObjectAt aligned the object's addresses from its length word, which lies in front of the index.
  return transferAt(
      "Cntr_ObjUnpack", buffer, index, StreamMode::Read,
      [&](ByteStream& stream) { return readObjectBody(object, stream); }, kLengthWordSize);
}

StatusOr<RcPtr<CntrObj>> unpackObjectAt(std::span<const uint8_t> buffer, int& index) {
  return readNewObject([&](CntrObj& object) { return unpackObjectAt(object, buffer, index); });
}

Status packRecord(const CntrType& type, const void* record, Vector<uint8_t>& bytes) {
  StatusOr<size_t> size = packedSize(type, record);
  if (!size.ok()) return size.takeStatus();
  return append(bytes, *size, [&](ByteStream& stream) { return writeRecord(type, record, stream); });
}

Status packObject(const CntrObj& object, Vector<uint8_t>& bytes) {
  StatusOr<size_t> size = objectPackedSize(object);
  if (!size.ok()) return size.takeStatus();
  return append(bytes, *size, [&](ByteStream& stream) { return writeObject(object, stream); });
}

StatusOr<RcPtr<CntrObj>> unpackObject(std::span<const uint8_t> bytes) {
  // One stream for the length word and the rest, since addresses are aligned from where the object starts.
  return readObject(*streamFromString({reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
}

// ---- The holder forms.

AnyRecordPtr Cntr_Read(GS_Result* result, const CntrType& type, ByteStream& stream, RcPtr<ByteStream>* tail) {
  return leaveMessage(result, readRecord(type, stream, tail));
}

int Cntr_WriteInt(GS_Result* result, uint32_t value, ByteStream& stream) {
  return cntrCode(result, writeInt(value, stream));
}

int Cntr_ReadInt(GS_Result* result, uint32_t& value, ByteStream& stream) {
  StatusOr<uint32_t> word = readInt(stream);
  if (word.ok()) value = *word;
  return cntrCode(result, word.status());
}

int Cntr_ObjPackedSize(GS_Result* result, const CntrObj& object, size_t& size) {
  StatusOr<size_t> total = objectPackedSize(object);
  if (total.ok()) size = *total;
  return cntrCode(result, total.status());
}

int Cntr_ObjWrite(GS_Result* result, const CntrObj& object, ByteStream& stream) {
  return cntrCode(result, writeObject(object, stream));
}

int Cntr_ObjRead(GS_Result* result, CntrObj& object, ByteStream& stream, RcPtr<ByteStream>* tail) {
  return cntrCode(result, readObjectBody(object, stream, tail));
}

RcPtr<CntrObj> Cntr_ObjRead(GS_Result* result, ByteStream& stream, RcPtr<ByteStream>* tail) {
  return leaveMessage(result, readObjectBody(stream, tail));
}

int Cntr_Pack(GS_Result* result, const CntrType& type, const void* record, std::span<uint8_t> buffer, int& index) {
  return cntrCode(result, packAt(type, record, buffer, index));
}

int Cntr_Unpack(GS_Result* result, const CntrType& type, void* record, std::span<const uint8_t> buffer, int& index) {
  return cntrCode(result, unpackAt(type, record, buffer, index));
}

AnyRecordPtr Cntr_Unpack(GS_Result* result, const CntrType& type, std::span<const uint8_t> buffer, int& index) {
  return leaveMessage(result, unpackAt(type, buffer, index));
}

int Cntr_PackInt(GS_Result* result, uint32_t value, std::span<uint8_t> buffer, int& index) {
  return cntrCode(result, packIntAt(value, buffer, index));
}

int Cntr_UnpackInt(GS_Result* result, uint32_t& value, std::span<const uint8_t> buffer, int& index) {
  return cntrCode(result, unpackIntAt(value, buffer, index));
}

int Cntr_ObjPack(GS_Result* result, const CntrObj& object, std::span<uint8_t> buffer, int& index) {
  return cntrCode(result, packObjectAt(object, buffer, index));
}

int Cntr_ObjUnpack(GS_Result* result, CntrObj& object, std::span<const uint8_t> buffer, int& index) {
  return cntrCode(result, unpackObjectAt(object, buffer, index));
}

RcPtr<CntrObj> Cntr_ObjUnpack(GS_Result* result, std::span<const uint8_t> buffer, int& index) {
  return leaveMessage(result, unpackObjectAt(buffer, index));
}

}  // namespace vrn
