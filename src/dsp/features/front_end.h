// What the integer front ends have in common: each turns one stream of samples into frames of 16-bit features, gives
// the same frames however the stream is split, and allocates only when it is made. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vrn {

// Where an update writes. Frames that find no room are computed, and dropped.
struct FeatureRows {
  std::span<int16_t> values;    // Frame after frame.
  std::span<int16_t> energies;  // One for each frame; empty when they are not wanted.
};

// A partial reset starts a new stream, but keeps what has been learnt about the channel: the running means.
enum class ResetDepth { Partial, Full };

class FrontEnd {
 public:
  FrontEnd() = default;
  FrontEnd(const FrontEnd&) = delete;
  FrontEnd& operator=(const FrontEnd&) = delete;
  virtual ~FrontEnd() = default;

  // Values in a frame.
  virtual size_t dimension() const = 0;

  // How many frames an update with these arguments gives.
  virtual size_t framesFor(size_t sampleCount, bool flush) const = 0;

  // Takes all the samples, and returns how many frames it wrote. A flush ends the stream; reset before the next.
  virtual size_t update(std::span<const int16_t> samples, FeatureRows rows, bool flush) = 0;

  virtual void reset(ResetDepth depth) = 0;
};

// Hands out the rows of a FeatureRows in turn.
class RowWriter {
 public:
  RowWriter(FeatureRows rows, size_t dimension) : rows_(rows), dimension_(dimension) {}

  size_t written() const { return written_; }
  bool hasRoom() const { return (written_ + 1) * dimension_ <= rows_.values.size(); }
  bool wantsEnergy() const { return written_ < rows_.energies.size(); }

  // The row to fill, while there is room, and then the step to the next.
  std::span<int16_t> row() const { return rows_.values.subspan(written_ * dimension_, dimension_); }
  void finishRow(int16_t energy) {
    if (wantsEnergy()) rows_.energies[written_] = energy;
    ++written_;
  }

 private:
  FeatureRows rows_;
  size_t dimension_;
  size_t written_ = 0;
};

}  // namespace vrn
