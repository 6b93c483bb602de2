#include "core/collections/ring_buffer.h"

#include <gmock/gmock.h>

#include <deque>
#include <random>
#include <vector>

#include "support/counting_heap.h"

namespace vrn {
namespace {

using testing::ElementsAre;
using Values = std::vector<uint32_t>;

// A ring of running numbers beside the queue that it should equal.
class ModelledRing {
 public:
  ModelledRing(size_t capacity, size_t overhang, BufferWriteMode mode)
      : ring_(capacity, sizeof(uint32_t), overhang, mode) {}

  void step(std::mt19937& random) {
    const size_t count = random() % (ring_.capacity + 3);
    const size_t part = random() % (count + 1);
    switch (random() % 16) {
      case 0:
        return random() % 2 ? discard() : reset();
      case 1 ... 3:
        return write(count);
      case 4 ... 8:
        return writeInPlace(count, part, random() % 2);
      case 9 ... 10:
        return read(count);
      case 11 ... 12:
        return peek(part, count);
      default:
        return consume(part);
    }
  }

  void checkReadRun() {
    const std::span run = bufferReadPointer(ring_).as<uint32_t>();
    ASSERT_EQ(bufferGetCount(ring_), model_.size());
    ASSERT_EQ(bufferGetWriteCount(ring_), written_);
    ASSERT_GE(run.size(), std::min(model_.size(), ring_.overhang));
    ASSERT_EQ(run.data() == nullptr, model_.empty());
    ASSERT_EQ(Values(run.begin(), run.end()), front(0, run.size()));
  }

 private:
  size_t room() const { return ring_.capacity - model_.size(); }
  bool overwrites() const { return ring_.writeMode == BUFFER_OVERWRITE; }
  void drop(size_t count) { model_.erase(model_.begin(), model_.begin() + std::min(count, model_.size())); }

  Values front(size_t offset, size_t count) const {
    return {model_.begin() + std::min(offset, model_.size()), model_.begin() + std::min(offset + count, model_.size())};
  }

  void append(std::span<const uint32_t> values) {
    model_.insert(model_.end(), values.begin(), values.end());
    written_ += values.size();
    if (model_.size() > ring_.capacity) drop(model_.size() - ring_.capacity);
  }

  void write(size_t count) {
    Values values(count);
    for (uint32_t& value : values) value = next_++;
    const size_t expected = overwrites() ? count : std::min(count, room());
    ASSERT_EQ(bufferWrite(ring_, values.data(), count), expected);
    append(std::span(values).first(expected));
  }

  void writeInPlace(size_t count, size_t kept, bool readMeanwhile) {
    const bool makesRoom = overwrites() && room() == 0;
    const std::span space = bufferReserveWrite(ring_, count).as<uint32_t>();
    ASSERT_GE(space.size(), std::min({count, makesRoom ? count : room(), ring_.overhang}));
    if (makesRoom) drop(space.size());
    ASSERT_LE(space.size(), std::min(count, room()));
    for (uint32_t& value : space) value = next_++;
    if (readMeanwhile) {
      checkReadRun();
      consume(1);
    }
    ASSERT_EQ(bufferReserveWrite(ring_, space.size()).data, nullptr);
    bufferCommitWrite(ring_, kept);
    append(space.first(std::min(kept, space.size())));
  }

  void read(size_t count) {
    Values values(count);
    values.resize(bufferRead(ring_, values.data(), count));
    ASSERT_EQ(values, front(0, count));
    drop(count);
  }

  void peek(size_t offset, size_t count) {
    Values values(count);
    values.resize(bufferPeek(values.data(), ring_, offset, count));
    ASSERT_EQ(values, front(offset, count));
  }

  void consume(size_t count) {
    bufferConsume(ring_, count);
    drop(count);
  }

  void discard() {
    bufferDiscard(ring_);
    model_.clear();
  }

  void reset() {
    bufferReset(ring_);
    model_.clear();
    written_ = 0;
  }

  Buffer ring_;
  std::deque<uint32_t> model_;
  uint64_t written_ = 0;
  uint32_t next_ = 0;
};

std::string drain(Buffer& ring) {
  std::string text(bufferGetCount(ring), '\0');
  bufferRead(ring, text.data(), text.size());
  return text;
}

TEST(RingBuffer, BehavesAsAQueueAndStaysContiguousAcrossTheWrap) {
  const test::CountingHeap heap;
  std::mt19937 random(1);
  const std::pair<size_t, size_t> shapes[] = {{0, 0}, {2, 4}, {8, 1}, {8, 3}, {9, 8}, {31, 12}};
  for (const BufferWriteMode mode : {BUFFER_DEFER, BUFFER_OVERWRITE}) {
    for (const auto& [capacity, overhang] : shapes) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << capacity << " + " << overhang);
      ModelledRing ring(capacity, overhang, mode);
      for (int i = 0; i < 4000 && !HasFailure(); ++i) {
        ring.step(random);
        if (random() % 2) ring.checkReadRun();
      }
    }
  }
}

TEST(RingBuffer, OffersExactlyTheOverhangNearTheEnd) {
  Buffer ring(8, 1, 3);
  bufferWrite(ring, "1234567", 7);
  bufferConsume(ring, UINT64_MAX);
  EXPECT_EQ(bufferReserveWrite(ring, 4).count, 3u);
  bufferCommitWrite(ring, 0);
  bufferWrite(ring, "abcd", 4);
  const std::span run = bufferReadPointer(ring).as<char>();
  EXPECT_EQ(std::string_view(run.data(), run.size()), "abc");
}

TEST(RingBuffer, PassesElementsBetweenRingsWithoutLosingAny) {
  Buffer source(4, 1, 1), history(4, 1, 2, BUFFER_OVERWRITE), small(2, 1, 1), wide(4, 2, 1);
  bufferWrite(history, "ABCD", 4);
  EXPECT_EQ(bufferTransfer(history, source, 4), 0u);
  bufferWrite(source, "xyz", 3);
  bufferConsume(source, 2);
  EXPECT_EQ(bufferTransfer(history, source, 4), 1u);
  EXPECT_EQ(drain(history), "BCDz");

  bufferWrite(source, "abcd", 4);
  EXPECT_EQ(bufferTransfer(wide, source, 4), 0u);
  EXPECT_EQ(bufferCopyFrom(history, source, 4, 1), 0u);
  EXPECT_EQ(bufferCopyFrom(history, source, 1, 9), 3u);
  EXPECT_EQ(bufferTransfer(small, source, 4), 2u);
  EXPECT_THAT((std::vector{drain(history), drain(small), drain(source)}), ElementsAre("bcd", "ab", "cd"));
}

TEST(RingBuffer, KeepsItsContentWhenTheTotalsWouldWrap) {
  Buffer ring(7, 1, 2);
  ring.readCount = ring.writeCount = (UINT64_MAX - 20) / 7 * 7;
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(bufferWrite(ring, "hello", 5), 5u);
    ASSERT_GT(bufferGetWriteCount(ring), bufferGetReadCount(ring));
    ASSERT_EQ(bufferGetWriteCount(ring) % 7, 5u * (i + 1) % 7);
    ASSERT_EQ(drain(ring), "hello");
  }
}

TEST(RingBufferDeathTest, ASizeThatWrapsIsFatal) {
  EXPECT_DEATH(bufferNew(SIZE_MAX, 1, 3), "Failed to malloc");
  EXPECT_DEATH(bufferNew(SIZE_MAX / 2 + 2, 2, 1), "Failed to malloc");
}

}  // namespace
}  // namespace vrn
