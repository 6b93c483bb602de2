#include "search/filters/result_filter.h"

namespace vrn {

Status ResultFilter::declareResultPorts() const {
  const PortDeclaration out = resultPort(Direction::Out);
  return declare({resultPort(Direction::In), endsChain() ? out.chunks(0, out.maxCount) : out});
}

Status ResultFilter::filterNext(DataFlowPort& in, DataFlowPort& out) {
  if (in.available == 0) return DataFlowRC::Ok;
  DataFlowDecoderResult* result = nullptr;
  VRN_TRY(peekResult(in, result));

  const bool hasOutlet = !endsChain();  // A handler may change that, but this call has room only if it was so before.
  bool passes = true;
  Status rc = process(*result, passes);
  in.moved = 1;
  if (passes && hasOutlet) sendResult(out, result);
  return rc;
}

Status ResultFilter::peekResult(const DataFlowPort& in, DataFlowDecoderResult*& result) const {
  result = firstResult(in);
  if (result) return DataFlowRC::Ok;
  return fail(DataFlowRC::ChannelsIncompatible, "Input channel \"%s\" does not carry results.", in.name());
}

}  // namespace vrn
