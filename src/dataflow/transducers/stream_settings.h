// Transducers in an element's stream settings: read from the stream that a setting is given, and written to a new one
// when the setting is read back. A failure is described under the element's name, as its own are, and the text begins
// with the setting's key.
#pragma once

#include "core/base/status.h"
#include "core/stream/byte_stream.h"
#include "dataflow/element/instance.h"
#include "zarn/graph/trans.h"

namespace vrn {

// The most bytes that a transducer's stream may take.
inline constexpr size_t kTransducerStreamLimit = 1000000000;

// Reads a transducer of any kind, whose symbol tables may be those given. A failing stream gives StreamFailed with the
// stream's detail, anything else that reads nothing InvalidArgument with the reader's reason; `out` is then null.
Status dataFlowReadTransducer(const Element& element, ByteStream& stream, const char* key, TransPtr& out,
                              zarn_symtab* inputs = nullptr, zarn_symtab* outputs = nullptr);

// Writes the transducer to a new stream for `out`. One larger than kTransducerStreamLimit, or a failing stream, gives
// StreamFailed, and a transducer that cannot be written InvalidArgument; `out` is then left alone.
Status dataFlowWriteTransducer(const Element& element, const zarn_trans& t, const char* key, RcPtr<ByteStream>& out);

}  // namespace vrn
