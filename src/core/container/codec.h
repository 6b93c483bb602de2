// The packed form of records and objects, in which all model data travels.
//
// A record is its fields, each once, in the description's packed order, with no tags or padding. Numbers have their
// most significant byte first; nested records follow each other without framing; a view has no bytes. Only addresses
// are little-endian and aligned. An object is a length word, its type name, a NUL, a newline and its record.
//
// Packed bytes are never trusted: what a length claims is allocated only as the data arrives.
#pragma once

#include "core/container/object.h"
#include "core/stream/byte_stream.h"

namespace vrn {

// ---- Streams. A read takes exactly the bytes of its record.
//
// A reader that passes `tail`, which must be empty, declines the bytes of a stream field: they stay in the input, and
// `tail` becomes a view of them. Such a field must be the last of its record.

Status writeRecord(const CntrType& type, const void* record, ByteStream& stream);

// Overwrites `record` without freeing what it held. After a failure it owns nothing.
Status readRecord(const CntrType& type, void* record, ByteStream& stream, RcPtr<ByteStream>* tail = nullptr);
StatusOr<AnyRecordPtr> readRecord(const CntrType& type, ByteStream& stream, RcPtr<ByteStream>* tail = nullptr);

Status writeInt(uint32_t value, ByteStream& stream);
StatusOr<uint32_t> readInt(ByteStream& stream);

// Both include the length word.
StatusOr<size_t> objectPackedSize(const CntrObj& object);
Status writeObject(const CntrObj& object, ByteStream& stream);

// These start after the length word. A given object loses its record once the type is known, even if the rest fails.
Status readObjectBody(CntrObj& object, ByteStream& stream, RcPtr<ByteStream>* tail = nullptr);
StatusOr<RcPtr<CntrObj>> readObjectBody(ByteStream& stream, RcPtr<ByteStream>* tail = nullptr);

// The counterpart of writeObject: the length word, and then the object.
StatusOr<RcPtr<CntrObj>> readObject(ByteStream& stream, RcPtr<ByteStream>* tail = nullptr);

// ---- Buffers. Each works from `index` on and, if it succeeds, moves that past the bytes it used.

Status packAt(const CntrType& type, const void* record, std::span<uint8_t> buffer, int& index);
Status unpackAt(const CntrType& type, void* record, std::span<const uint8_t> buffer, int& index);
StatusOr<AnyRecordPtr> unpackAt(const CntrType& type, std::span<const uint8_t> buffer, int& index);

Status packIntAt(uint32_t value, std::span<uint8_t> buffer, int& index);
Status unpackIntAt(uint32_t& value, std::span<const uint8_t> buffer, int& index);

// Packing writes the length word, and unpacking starts after it. Either way an object's addresses are aligned from
// its length word.
Status packObjectAt(const CntrObj& object, std::span<uint8_t> buffer, int& index);
Status unpackObjectAt(CntrObj& object, std::span<const uint8_t> buffer, int& index);
StatusOr<RcPtr<CntrObj>> unpackObjectAt(std::span<const uint8_t> buffer, int& index);

// Append the packed form to `bytes`, which a failure leaves as they were.
Status packRecord(const CntrType& type, const void* record, Vector<uint8_t>& bytes);
Status packObject(const CntrObj& object, Vector<uint8_t>& bytes);

// The counterpart of packObject.
StatusOr<RcPtr<CntrObj>> unpackObject(std::span<const uint8_t> bytes);

// ---- The same in the forms that leave the message in a result holder: kCntrOk or kCntrFailed, or null on failure.

int Cntr_Write(GS_Result* result, const CntrType& type, const void* record, ByteStream& stream);
int Cntr_Read(GS_Result* result, const CntrType& type, void* record, ByteStream& stream,
              RcPtr<ByteStream>* tail = nullptr);
AnyRecordPtr Cntr_Read(GS_Result* result, const CntrType& type, ByteStream& stream, RcPtr<ByteStream>* tail = nullptr);
int Cntr_WriteInt(GS_Result* result, uint32_t value, ByteStream& stream);
int Cntr_ReadInt(GS_Result* result, uint32_t& value, ByteStream& stream);
int Cntr_ObjPackedSize(GS_Result* result, const CntrObj& object, size_t& size);
int Cntr_ObjWrite(GS_Result* result, const CntrObj& object, ByteStream& stream);
int Cntr_ObjRead(GS_Result* result, CntrObj& object, ByteStream& stream, RcPtr<ByteStream>* tail = nullptr);
RcPtr<CntrObj> Cntr_ObjRead(GS_Result* result, ByteStream& stream, RcPtr<ByteStream>* tail = nullptr);

int Cntr_Pack(GS_Result* result, const CntrType& type, const void* record, std::span<uint8_t> buffer, int& index);
int Cntr_Unpack(GS_Result* result, const CntrType& type, void* record, std::span<const uint8_t> buffer, int& index);
AnyRecordPtr Cntr_Unpack(GS_Result* result, const CntrType& type, std::span<const uint8_t> buffer, int& index);
int Cntr_PackInt(GS_Result* result, uint32_t value, std::span<uint8_t> buffer, int& index);
int Cntr_UnpackInt(GS_Result* result, uint32_t& value, std::span<const uint8_t> buffer, int& index);
int Cntr_ObjPack(GS_Result* result, const CntrObj& object, std::span<uint8_t> buffer, int& index);
int Cntr_ObjUnpack(GS_Result* result, CntrObj& object, std::span<const uint8_t> buffer, int& index);
RcPtr<CntrObj> Cntr_ObjUnpack(GS_Result* result, std::span<const uint8_t> buffer, int& index);

}  // namespace vrn
