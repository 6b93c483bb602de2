#include "dataflow/element/history.h"

namespace vrn {

HistoryReader::HistoryReader(Element& client, String name) : client_(&client), name_(std::move(name)) {
  Element* named = nullptr;
  if (failed(dataFlowFindElement(client, name_, named))) {
    dataFlowClearError(client);  // The first use reports it, by the setting that it misses.
  } else {
    keeper_ = dynamic_cast<HistoryKeeper*>(named);
  }
}

DataFlowRC HistoryReader::readIndex(Key key, uint64_t (*ofRing)(const Buffer&), uint64_t& index) const {
  if (const Buffer* held = ring()) {
    index = ofRing(*held);
    return DataFlowRC::Ok;
  }
  double value = 0;
  VRN_TRY(dataFlowGetDouble(*client_, keyOf(key), value));
  index = saturate<uint64_t>(value);
  return DataFlowRC::Ok;
}

DataFlowRC HistoryReader::read(uint64_t from, size_t& count, size_t elementSize, void* to) const {
  const Buffer* held = ring();
  if (held && bufferGetElementSize(*held) == elementSize && from >= bufferGetReadCount(*held) &&
      bufferPeek(to, *held, from - bufferGetReadCount(*held), count) == count) {
    return DataFlowRC::Ok;
  }

  RcPtr<void> selection;
  VRN_TRY(dataFlowSetDouble(*client_, keyOf(Key::FromIndex), static_cast<double>(from)));
  VRN_TRY(dataFlowSetDouble(*client_, keyOf(Key::ToIndex), static_cast<double>(from + count)));
  VRN_TRY(dataFlowGetRef(*client_, keyOf(Key::BufferStream), selection));
  auto* stream = rcCast<ByteStream>(selection.get());
  count = stream && count != 0 ? streamRead(*stream, to, elementSize, count) : 0;
  return DataFlowRC::Ok;
}

}  // namespace vrn
