// Writes a record in its packed form.
#include "core/container/codec.h"
#include "core/container/views.h"
#include "core/container/wire.h"

namespace vrn {
namespace {

class RecordWriter {
 public:
  explicit RecordWriter(ByteStream& stream) : stream_(stream) {}

  // Why the last write failed.
  Status takeFailure() { return std::move(failure_); }

  bool writeRecord(const CntrType& type, const void* record) {
    for (const uint8_t index : packedOrderOf(type)) {
      if (!Cntr_FieldWrite(type, type.fields[index], record)) return false;
    }
    return true;
  }

  bool flush() { return check(writeChecked(stream_, buffer_, std::exchange(used_, 0))); }

 private:
  bool Cntr_FieldWrite(const CntrType& type, const CntrField& field, const void* record) {
    if (isViewKind(field.kind)) return check(checkViewData(type, field, record));
    if (isArrayKind(field.kind) && !check(requireElements(type, field, record))) return false;

    const uint8_t* elements = Cntr_FieldAddress(field, record);
    const size_t size = size_t{Cntr_FieldLength(type, field, record)} * field.elementSize;
    if (field.kind == CNTR_ADDR64) return writeAddresses(field, elements, size);
    if (!isNestedKind(field.kind)) return writeNumbers(field, elements, size);
    for (size_t offset = 0; offset < size; offset += field.elementSize) {
      if (!writeRecord(*field.elementType, elements + offset)) return false;
    }
    return true;
  }

  bool writeNumbers(const CntrField& field, const uint8_t* numbers, size_t size) {
    if (size > kWireBufferSize && field.elementSize == 1) {
      return flush() && check(writeChecked(stream_, numbers, size));
    }
    while (size > 0) {
      const size_t step = std::min(size, kWireBufferSize);
      if (!makeRoom(step)) return false;
      convertNumbers(field, buffer_ + used_, numbers, step);
      used_ += step;
      numbers += step;
      size -= step;
    }
    return true;
  }

  bool writeAddresses(const CntrField& field, const uint8_t* addresses, size_t size) {
    // A closed stream counts from 0 again once it opens.
    const size_t padding = paddingBeforeAddress((stream_.isOpen ? stream_.bytesWritten : 0) + used_);
    return writeZeros(padding) && writeNumbers(field, addresses, size) && writeZeros(kAddressPadding - padding);
  }

  bool writeZeros(size_t size) {
    if (!makeRoom(size)) return false;
    std::memset(buffer_ + used_, 0, size);
    used_ += size;
    return true;
  }

  bool makeRoom(size_t size) { return size <= kWireBufferSize - used_ || flush(); }

  bool check(Status status) {
    failure_ = std::move(status);
    return failure_.ok();
  }

  Status failure_;
  ByteStream& stream_;
  size_t used_ = 0;
  uint8_t buffer_[kWireBufferSize];
};

}  // namespace

Status writeRecord(const CntrType& type, const void* record, ByteStream& stream) {
  VRN_TRY(requireDescribed(type));
  RecordWriter writer(stream);
  return writer.writeRecord(type, record) && writer.flush() ? Status() : writer.takeFailure();
}

int Cntr_Write(GS_Result* result, const CntrType& type, const void* record, ByteStream& stream) {
  return cntrCode(result, writeRecord(type, record, stream));
}

}  // namespace vrn
