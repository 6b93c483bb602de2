/*
 * Reads a transducer from a stream and writes one to a new in-memory stream, turning failures into
 * a described status. Both directions ask the stream for its state before they blame the
 * transducer, because a broken stream also makes the reader or writer fail and would otherwise be
 * reported as a bad argument.
 */
#include "dataflow/transducers/stream_settings.h"

#include "core/stream/memory_streams.h"
#include "core/util/zarn_error.h"
#include "zarn/io/zarn_io.h"

namespace vrn {
namespace {

// The buffer starts at a million bytes, a thousandth of the limit it is given as well.
constexpr size_t kFirstRoom = 1000000;

// Stopped for some other reason than its end.
bool hasFailed(const ByteStream& stream) {
  // Reaching the end is normal for a stream that was read completely, so End does not count as a
  // failure.
  const StreamCode code = streamGetCode(stream);
  return code != StreamCode::Ok && code != StreamCode::End;
}

}  // namespace

Status dataFlowReadTransducer(const Element& element, ByteStream& stream, const char* key, TransPtr& out,
                              zarn_symtab* inputs, zarn_symtab* outputs) {
  ZarnOr<TransPtr> read = readTrans(stream, inputs, outputs, 0);
  if (read.ok()) {
    out = std::move(*read);
    return {};
  }
  out = nullptr;
  if (hasFailed(stream)) {
    return Status::describe(DataFlowRC::StreamFailed, element.fullName.c_str(), "%s: %s", key,
                            streamErrorDetail(stream));
  }
  return Status::describe(DataFlowRC::InvalidArgument, element.fullName.c_str(), "%s: %s", key,
                          zarn_error_kind_text(read.status().code()));
}

Status dataFlowWriteTransducer(const Element& element, const zarn_trans& t, const char* key, RcPtr<ByteStream>& out) {
  RcPtr<ByteStream> stream = streamFromCircularBuffer(kFirstRoom, kTransducerStreamLimit);
  const ZarnStatus written = writeTrans(t, *stream);
  if (hasFailed(*stream)) {
    // The count of bytes tells a stream that ran into the limit from one that failed for another
    // reason. The limit of 1000000000 fits in an int, which the cast for %i relies on.
    if (streamGetMeta(*stream, StreamMeta::BytesWritten) >= kTransducerStreamLimit) {
      return Status::describe(DataFlowRC::StreamFailed, element.fullName.c_str(),
                              "%s: FST is too big. Largest supported FST size is %i bytes.", key,
                              static_cast<int>(kTransducerStreamLimit));
    }
    return Status::describe(DataFlowRC::StreamFailed, element.fullName.c_str(), "%s: %s", key,
                            streamErrorDetail(*stream));
  }
  if (failed(written)) {
    return Status::describe(DataFlowRC::InvalidArgument, element.fullName.c_str(), "%s: %s", key,
                            zarn_error_kind_text(written.code()));
  }
  // Handed over only after both checks, so a partly written stream never reaches the caller.
  out = std::move(stream);
  return {};
}

}  // namespace vrn
