// Looking back into a channel through a "history-buffer" element. Indexes count elements since its last reset.
#pragma once

#include "core/collections/ring_buffer.h"
#include "dataflow/element/element.h"

namespace vrn {

// What a history buffer shows of itself to its readers.
class HistoryKeeper : public Element {
 public:
  // Null while the history is disabled. The ring's totals are the indexes.
  const Buffer* history() const { return ring_.get(); }

 protected:
  RcPtr<Buffer> ring_;
};

// Reads whatever answers to the settings of a history buffer, such as a bin that maps them. The ring of a real one is
// read in place, with no name looked up and nothing allocated.
class HistoryReader {
 public:
  HistoryReader() = default;
  // `name` is relative to `client`, which outlives the reader and keeps the codes of its failures.
  HistoryReader(Element& client, String name);

  explicit operator bool() const { return client_ != nullptr; }

  // The name of one of the buffer's settings, for the client.
  String keyOf(Key key) const { return dataFlowJoinKey(name_, key); }

  DataFlowRC firstIndex(uint64_t& index) const { return readIndex(Key::FirstIndex, bufferGetReadCount, index); }
  DataFlowRC lastIndex(uint64_t& index) const { return readIndex(Key::LastIndex, bufferGetWriteCount, index); }

  // Copies `count` elements, from index `from` on, and leaves in `count` how many came. The buffer refuses a range that
  // it does not hold.
  DataFlowRC read(uint64_t from, size_t& count, size_t elementSize, void* to) const;

 private:
  const Buffer* ring() const { return keeper_ ? keeper_->history() : nullptr; }
  DataFlowRC readIndex(Key key, uint64_t (*ofRing)(const Buffer&), uint64_t& index) const;

  Element* client_ = nullptr;
  String name_;
  RcPtr<HistoryKeeper> keeper_;
};

}  // namespace vrn
