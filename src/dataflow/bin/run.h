// Running a tree of bins: from its input streams until they end, or piece by piece as the caller pushes data.
//
// A pass reads the root's source streams, calls every element that is ready until none is, and writes the root's
// destination streams. All happens on the caller's thread, except inside threaded bins.
#pragma once

#include "core/stream/byte_stream.h"
#include "dataflow/element/instance.h"

namespace vrn {

// A bin sweeps its elements at most this often in one push or pass. An element that moves at most n elements a call
// can therefore pass at most n times this many in one push.
inline constexpr int kDataFlowMaxSweeps = 1024;

// ---- These follow the entry rule and need a root bin. None of them can be used from inside a run or a push.

// Initialises the tree if need be, and makes passes from RunStart to RunStop. EndOfStream is the normal end.
DataFlowRC dataFlowRun(Element& root);

// Feeds whole elements into an input channel. The first push initialises the tree and starts a run, which lasts until
// dataFlowFinishPush. With a "push-duration-limit", DurationLimit says that some of the work waits for the next push.
// The bytes are not used after the call.
DataFlowRC dataFlowPush(Element& root, std::string_view channel, const void* data, size_t size);

// One pass of an initialised tree.
DataFlowRC dataFlowStep(Element& root);

// Ends a run that pushes began: processes what is left, flushes, and stops. Does nothing to a bin that is not running,
// and only stops one that keeps a code.
DataFlowRC dataFlowFinishPush(Element& root);

// ---- Streams.

// Makes a stream, or null, the source (In) or destination (Out) of a channel of the root. The first of these follows
// the entry rule.
DataFlowRC dataFlowSetChannelStream(Element& root, Direction direction, std::string_view channel,
                                    RcPtr<ByteStream> stream);
DataFlowRC dataFlowBinSetStream(Element& root, Direction direction, std::string_view channel, RcPtr<ByteStream> stream);

// ---- For any thread, and for handlers. These touch no error state.

// Whether the element's tree is inside a run, a push or a finish.
bool dataFlowIsInRun(const Element& element);

// Makes the next successful element call of that run, push or finish end it with Stop.
DataFlowRC dataFlowRequestStop(Element& root);

// ---- For elements.

DataFlowRC dataFlowIsFlushing(const Element& bin, bool& flushing);

// The reading of dataFlowClockNow by which a push of this element should return; 0 for none. One that stops short for
// it answers DurationLimit.
uint64_t dataFlowGetDeadline(const Element& element);

}  // namespace vrn
