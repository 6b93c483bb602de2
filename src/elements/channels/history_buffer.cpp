// "history-buffer": passes a channel on, and keeps its latest elements, to be read as a stream or to be replayed.
#include "core/stream/memory_streams.h"
#include "dataflow/element/history.h"
#include "elements/channels/event_relay.h"

namespace vrn {
namespace {

class HistoryBuffer final : public HistoryKeeper {
 public:
  static constexpr ElementInfo kInfo{ElementClass::History, "history-buffer", "channel history buffer"};

  static constexpr auto settings() {
    using Self = HistoryBuffer;
    return settingTable(
        Setting(Key::Callback), result<&Self::elementCount_>(Key::ElementCount),
        setting<&Self::reshape<&Self::elementSize_>>(Key::ElementSize)
            .within(kNotNegative)
            .required()
            .heldIn<&Self::elementSize_>(),
        setting<&Self::reshape<&Self::bufferSize_>>(Key::BufferSize)
            .within(kNotNegative)
            .required()
            .heldIn<&Self::bufferSize_>(),
        result<&Self::readSelection>(Key::BufferStream), result<&Self::readIndex<&Self::firstIndex>>(Key::FirstIndex),
        result<&Self::readIndex<&Self::lastIndex>>(Key::LastIndex), setting<&Self::setFromIndex>(Key::FromIndex),
        setting<&Self::setToIndex>(Key::ToIndex), Setting(Key::CallbackInternal),
        setting<&Self::reshape<&Self::isOptional_>>(Key::IsOptional).within(kZeroOrOne).heldIn<&Self::isOptional_>(),
        setting<&Self::reshape<&Self::maxChunk_>>(Key::MaxChunk)
            .within(kNotNegative)
            .required()
            .heldIn<&Self::maxChunk_>(),
        setting<&Self::replayFrom>(Key::ReadIndex),
        setting<&Self::limit_>(Key::ElementLimit).within(kNotNegative.saying("%s value must be positive, not %f.")),
        setting<&Self::eventTarget_>(Key::EventTarget));
  }

 private:
  double firstIndex() const { return bufferGetReadCountDouble(*ring_); }
  double lastIndex() const { return bufferGetWriteCountDouble(*ring_); }

  // ---- Shape.

  Status init() override { return setUp(); }

  // At once, since a reader may ask for more room while the bin is being initialised, after this element has been.
  template <size_t HistoryBuffer::*kMember>
  Status reshape(size_t value) {
    const size_t old = std::exchange(this->*kMember, value);
    if (!isSet(Key::BufferSize) || !isSet(Key::ElementSize) || !isSet(Key::MaxChunk)) return DataFlowRC::Ok;
    Status rc = setUp();
    if (failed(rc)) {
      this->*kMember = old;
    } else {
      invalidate();
    }
    return rc;
  }

  Status setUp() {
    VRN_TRY(checkAllocation(bufferSize_ != 0 ? uint64_t{bufferSize_} + maxChunk_ : 1, elementSize_));
    ring_.reset();
    if (bufferSize_ != 0) ring_ = bufferNew(bufferSize_, elementSize_, maxChunk_, BUFFER_OVERWRITE);
    forget();
    VRN_TRY(declareSource());
    return declare({output("pass-through", elementSize_).chunks(1, maxChunk_)});
  }

  // A replay goes on whether or not there is input.
  Status declareSource() const {
    const PortDeclaration source = input("source", elementSize_);
    return declare(
        {toReplay_ != 0 ? source.chunks(0, maxChunk_) : source.chunks(1, maxChunk_).optional(isOptional_ != 0)});
  }

  void forget() {
    if (ring_) bufferReset(*ring_);
    fromIndex_ = toIndex_ = 0;
    elementCount_ = toReplay_ = 0;
    limitReached_ = false;
    selection_.reset();
  }

  // ---- Running.

  Status push(PortSpan inputs, PortSpan outputs) override {
    VRN_TRY(raise(Key::CallbackInternal));
    VRN_TRY(raise(Key::Callback));
    if (limit_ != 0 && !limitReached_ && elementCount_ >= limit_) {
      limitReached_ = true;
      VRN_TRY(announceEnd());
    }

    DataFlowPort& in = inputs[0];
    DataFlowPort& out = outputs[0];
    if (toReplay_ != 0) return replay(out);
    in.moved = std::min(in.available, out.available);
    if (ring_) bufferWrite(*ring_, in.data, in.moved);
    out.append(in.data, in.moved);
    elementCount_ += in.moved;
    return DataFlowRC::Ok;
  }

  Status replay(DataFlowPort& out) {
    const size_t count = std::min(out.available, toReplay_);
    VRN_TRY(copyOut(out.data, bufferGetCount(*ring_) - toReplay_, count));
    out.moved = count;
    toReplay_ -= count;
    return toReplay_ == 0 ? declareSource() : DataFlowRC::Ok;
  }

  Status copyOut(void* to, size_t offset, size_t count) const {
    const size_t copied = bufferPeek(to, *ring_, offset, count);
    if (copied == count) return DataFlowRC::Ok;
    return fail(DataFlowRC::Failed, "Failed to copy buffer data: Requested %zu bytes, copied %zu.",
                count * elementSize_, copied * elementSize_);
  }

  Status onEvent(DataFlowEvent event) override {
    if (event == DataFlowEvent::StreamEnd) return announceEnd();
    if (!isReset(event)) return DataFlowRC::Ok;
    const bool wasReplaying = toReplay_ != 0;
    forget();
    return wasReplaying ? declareSource() : DataFlowRC::Ok;
  }

  Status announceEnd() {
    if (eventTarget_.empty()) return DataFlowRC::Ok;
    Element* target = nullptr;
    VRN_TRY(dataFlowFindElement(flow(), eventTarget_, target));
    return relay_.send(*target, DataFlowEvent::StreamEnd);
  }

  // ---- Indexes. The comparisons are written so that NaN fails them.

  Status requireHistory() const {
    if (ring_) return DataFlowRC::Ok;
    return fail(DataFlowRC::SettingNotAvailable,
                "Buffer is disabled (bufferSize is 0): Result setting is not available.");
  }

  Status checkNotDropped(Key key, double index, const char* lead = "") const {
    VRN_TRY(requireHistory());
    if (index >= firstIndex()) return DataFlowRC::Ok;
    return fail(DataFlowRC::OutOfRange,
                "%s%s (%.0f) must be >= first-index (%.0f). (audio-stream-size (%zu) might be too small).", lead,
                keyName(key), index, firstIndex(), bufferSize_);
  }

  Status checkNotAhead(Key key, double index, const char* lead = "") const {
    VRN_TRY(requireHistory());
    if (index <= lastIndex()) return DataFlowRC::Ok;
    return fail(DataFlowRC::OutOfRange, "%s%s (%.0f) must be <= last-index (%.0f).", lead, keyName(key), index,
                lastIndex());
  }

  template <double (HistoryBuffer::*kIndex)() const>
  Status readIndex(double& index) const {
    VRN_TRY(requireHistory());
    index = (this->*kIndex)();
    return DataFlowRC::Ok;
  }

  Status setFromIndex(double index) {
    VRN_TRY(checkNotDropped(Key::FromIndex, index));
    fromIndex_ = index;
    return DataFlowRC::Ok;
  }

  Status setToIndex(double index) {
    VRN_TRY(checkNotAhead(Key::ToIndex, index));
    toIndex_ = index;
    return DataFlowRC::Ok;
  }

  Status replayFrom(double index) {
    VRN_TRY(checkNotAhead(Key::ReadIndex, index));
    VRN_TRY(checkNotDropped(Key::ReadIndex, index));
    toReplay_ = bufferGetWriteCount(*ring_) - static_cast<uint64_t>(index);
    return declareSource();
  }

  Status readSelection(RcPtr<ByteStream>& stream) {
    constexpr const char* kLead = "Invalid selection range: ";
    VRN_TRY(checkNotDropped(Key::FromIndex, fromIndex_, kLead));
    VRN_TRY(checkNotAhead(Key::ToIndex, toIndex_, kLead));
    if (fromIndex_ > toIndex_) {
      return fail(DataFlowRC::OutOfRange, "%sfrom-index (%.0f) must be <= to-index (%.0f).", kLead, fromIndex_,
                  toIndex_);
    }
    const auto from = static_cast<uint64_t>(fromIndex_);
    const size_t count = static_cast<uint64_t>(toIndex_) - from;
    const RcPtr<void> bytes = rcAlloc(count * elementSize_);
    VRN_TRY(copyOut(bytes.get(), from - bufferGetReadCount(*ring_), count));
    stream = selection_ = streamFromRcMemory(bytes.get(), count * elementSize_, StreamMode::Read);
    return streamOk(*stream) ? DataFlowRC::Ok : fail(DataFlowRC::StreamFailed, "%s", streamErrorDetail(*stream));
  }

  size_t elementSize_ = 0;
  size_t bufferSize_ = 0;
  size_t maxChunk_ = 0;
  size_t isOptional_ = 0;
  uint64_t limit_ = 0;  // 0 for none.
  String eventTarget_;

  double fromIndex_ = 0;
  double toIndex_ = 0;
  RcPtr<ByteStream> selection_;  // Kept for a reader that takes no reference of its own.
  uint64_t elementCount_ = 0;
  size_t toReplay_ = 0;  // The newest elements of the ring that are to go out again.
  bool limitReached_ = false;
  EventRelay relay_;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_historyBuffer, HistoryBuffer)

}  // namespace vrn
