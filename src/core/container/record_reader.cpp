// Reads a record from its packed form.
//
// The stream goes on with whatever follows the record, so the reader may not take a byte too many; yet a call per
// field is slow. So it keeps count of the bytes that the record is certain to have still, which is its least packed
// size at first and grows with every length that arrives, and reads ahead no further than that.
#include "core/container/codec.h"
#include "core/container/views.h"
#include "core/container/wire.h"
#include "core/stream/composite_streams.h"

namespace vrn {
namespace {

// The most that is allocated on the word of a length alone. After that an array doubles each time it has been filled.
// Numbers are also converted in steps of this size, while they are in the cache.
constexpr size_t kStepSize = size_t{64} << 10;

class RecordReader {
 public:
  RecordReader(ByteStream& stream, RcPtr<ByteStream>* tail, size_t leastSize)
      : stream_(stream), tail_(tail), certain_(leastSize) {}

  // Why the last read failed.
  Status takeFailure() { return std::move(failure_); }

  // The record's pointers start as null, and it can be freed at any point.
  bool readRecord(const CntrType& type, void* record) {
    for (const uint8_t index : packedOrderOf(type)) {
      if (!Cntr_FieldRead(type, type.fields[index], record)) return false;
    }
    return true;
  }

 private:
  bool Cntr_FieldRead(const CntrType& type, const CntrField& field, void* record) {
    if (isViewKind(field.kind)) return check(buildView(type, field, record));

    const size_t length = Cntr_FieldLength(type, field, record);
    if (field.kind == CNTR_STREAM && tail_) return leaveInStream(&field - type.fields, length);
    if (isArrayKind(field.kind)) return length == 0 || readArray(field, record, length);

    uint8_t* elements = fieldStorage(field, record);
    if (field.kind == CNTR_STRUCT) return readRecords(*field.elementType, elements, length);
    if (field.kind == CNTR_ADDR64) return readAddresses(field, elements, length * field.elementSize);
    return readNumbers(field, elements, length * field.elementSize);
  }

  bool readRecords(const CntrType& type, uint8_t* records, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (!readRecord(type, records + i * type.objectSize)) return false;
    }
    return true;
  }

  // The record gets the array only when that is whole, since until then it is shorter than its length field says.
  bool readArray(const CntrField& field, void* record, size_t length) {
    const CntrType* nested = field.elementType;
    if (nested && !check(requireDescribed(*nested))) return false;
    const size_t width = field.elementSize;
    certain_ += uint64_t{length} * (nested ? nested->leastPackedSize : width);

    uint8_t* array = nullptr;
    for (size_t filled = 0; filled < length;) {
      const size_t added = std::min(length - filled, std::max(filled, kStepSize / width + 1));
      array = static_cast<uint8_t*>(heapRealloc(array, heapArraySize(filled + added + terminatorSize(width), width)));
      uint8_t* fresh = array + filled * width;
      filled += added;
      if (nested) std::memset(fresh, 0, added * width);
      if (!(nested ? readRecords(*nested, fresh, added) : readNumbers(field, fresh, added * width))) {
        if (nested) freeElements(*nested, array, filled);
        heapFree(array);
        return false;
      }
    }
    std::memset(array + length * width, 0, terminatorSize(width));
    setFieldPointer(field, record, array);
    return true;
  }

  bool readNumbers(const CntrField& field, uint8_t* numbers, size_t size) {
    if (size <= ahead_.size()) {
      convertNumbers(field, numbers, ahead_.data(), size);
      ahead_ = ahead_.subspan(size);
      return true;
    }
    for (size_t offset = 0; offset < size; offset += kStepSize) {
      const size_t step = std::min(size - offset, kStepSize);
      if (!readBytes(numbers + offset, step)) return false;
      convertNumbers(field, numbers + offset, numbers + offset, step);
    }
    return true;
  }

  bool readAddresses(const CntrField& field, uint8_t* addresses, size_t size) {
    // A closed stream counts from 0 again once it opens.
    const size_t padding = paddingBeforeAddress((stream_.isOpen ? stream_.bytesRead : 0) - ahead_.size());
    uint8_t ignored[kAddressPadding];
    return readBytes(ignored, padding) && readNumbers(field, addresses, size) &&
           readBytes(ignored, kAddressPadding - padding);
  }

  bool leaveInStream(ptrdiff_t fieldIndex, size_t length) {
    if (*tail_) return check(recordFailure(format("ByteStream already created for block %td\n", fieldIndex)));
    *tail_ = streamFromOpenStream(&stream_, length);
    return check(streamStatus(**tail_));
  }

  bool readBytes(uint8_t* bytes, size_t size) {
    const size_t taken = takeAhead(bytes, size);
    const size_t rest = size - taken;
    if (rest == 0) return true;
    if (rest >= kWireBufferSize) return fetch(bytes + taken, rest);

    const auto available = static_cast<size_t>(std::min<uint64_t>(certain_, kWireBufferSize));
    if (!fetch(buffer_, available)) return false;
    ahead_ = {buffer_, available};
    takeAhead(bytes + taken, rest);
    return true;
  }

  size_t takeAhead(uint8_t* bytes, size_t size) {
    size = std::min(size, ahead_.size());
    std::copy_n(ahead_.data(), size, bytes);
    ahead_ = ahead_.subspan(size);
    return size;
  }

  bool fetch(uint8_t* bytes, size_t size) {
    certain_ -= size;
    return check(streamStatus(stream_, streamRead(stream_, bytes, 1, size) == size));
  }

  bool check(Status status) {
    failure_ = std::move(status);
    return failure_.ok();
  }

  Status failure_;
  ByteStream& stream_;
  RcPtr<ByteStream>* tail_;
  uint64_t certain_;                // Bytes of the record that are known to be still in the stream.
  std::span<const uint8_t> ahead_;  // Fetched into the buffer, and not yet used.
  uint8_t buffer_[kWireBufferSize];
};

}  // namespace

Status readRecord(const CntrType& type, void* record, ByteStream& stream, RcPtr<ByteStream>* tail) {
  forgetArrays(type, record);
  VRN_TRY(requireNoTail(tail));
  VRN_TRY(requireDescribed(type));
  RecordReader reader(stream, tail, type.leastPackedSize);
  if (reader.readRecord(type, record)) return {};
  Cntr_Free(type, record);
  if (tail) tail->reset();
  return reader.takeFailure();
}

int Cntr_Read(GS_Result* result, const CntrType& type, void* record, ByteStream& stream, RcPtr<ByteStream>* tail) {
  return cntrCode(result, readRecord(type, record, stream, tail));
}

}  // namespace vrn
