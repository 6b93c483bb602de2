// The base of the elements that look at each decoder result, and pass it on or drop it.
//
// The simplest filter overrides `accepts`. One that changes the result, or can fail, overrides `process`. One with more
// ports than the two for results also overrides `init` and `push`, and calls `filterNext` from there.
#pragma once

#include "search/common/result_port.h"

namespace vrn {

class ResultFilter : public Element {
 protected:
  virtual bool accepts(const DataFlowDecoderResult& /*result*/) { return true; }

  // `passes` starts as true. The result is consumed, and passed on if that says so, whatever the code.
  virtual Status process(DataFlowDecoderResult& result, bool& passes) {
    passes = accepts(result);
    return DataFlowRC::Ok;
  }

  // A filter that ends its chain passes nothing on, and so runs without room in its output, or without a connection.
  virtual bool endsChain() const { return false; }

  Status init() override { return declareResultPorts(); }
  Status push(PortSpan inputs, PortSpan outputs) override { return filterNext(inputs[0], outputs[0]); }

  Status declareResultPorts() const;

  // Takes one result, if the input has one, through `process`.
  Status filterNext(DataFlowPort& in, DataFlowPort& out);

  // The first result of an input that is not empty. Fails, with a message, if the object there is no result.
  Status peekResult(const DataFlowPort& in, DataFlowDecoderResult*& result) const;
};

// An early final result comes again as the same object once its end is confirmed, with what a filter gave it the
// first time; this remembers the one that may come again.
class EarlyResultWatch {
 public:
  // True for the second coming of the remembered result. Forgets it either way.
  bool comesAgain(const DataFlowDecoderResult& result) {
    const bool again = &result == last_.get();
    last_ = nullptr;
    return again;
  }
  // Remembers the result if it is an early final one.
  void remember(DataFlowDecoderResult& result) {
    last_ = result.has(DataFlowDecoderResult::kEarlyFinal) ? RcPtr<DataFlowDecoderResult>(&result) : nullptr;
  }

 private:
  RcPtr<DataFlowDecoderResult> last_;
};

// The absolute frames at which a list of the result begins and ends. An absent list counts as an empty one.
inline uint32_t beginFrameOf(const DataFlowDecoderResult& result, const Owned<seglist>& list) {
  return result.frameOffset + (list ? list->beginFrame() : 0);
}

inline uint32_t endFrameOf(const DataFlowDecoderResult& result, const Owned<seglist>& list) {
  return result.frameOffset + (list ? list->endFrame() : 0);
}

inline std::span<const Segment> segmentsOf(const Owned<seglist>& list) {
  return list ? list->segments : std::span<const Segment>();
}

inline SeglistScores scoresOf(const Owned<seglist>& list) {
  const SeglistScores* scores = list.get();
  return scores ? *scores : SeglistScores();
}

}  // namespace vrn
