// A partitioned Bloom filter over byte strings: k partitions of m bits, one probe in each, so that a key that was
// added always tests true and one that was not tests true only by chance.
//
// Both probes come from one pair of MurmurHash3 passes under the seeds 42 and 7560 (double hashing): probe i is bit
// (h1 + i x h2) mod m of partition i, with the sum taken in 64 bits. Stored filters depend on the seeds, on that sum
// and on the sizing, so none of them may change.
#pragma once

#include <cstdint>
#include <span>

#include "core/base/memory.h"

namespace vrn {

class ZarnBloom {
 public:
  // Sized for `expected` keys: n = expected + 1, m = ceil(n / ln 2), ceil(k x m / 8) bytes. With k = 0 every field is
  // 0 and every key tests true.
  ZarnBloom(uint64_t expected, uint64_t k);

  // A filter over stored fields, which the caller has checked with fits().
  ZarnBloom(uint64_t n, uint64_t k, uint64_t m, Vector<uint8_t> bits);

  // Whether stored sizes describe a filter whose probes stay inside its bytes.
  static bool fits(uint64_t k, uint64_t m, uint64_t bytes);

  void add(const void* key, size_t length);
  bool test(const void* key, size_t length) const;

  uint64_t n() const { return n_; }
  uint64_t k() const { return k_; }
  uint64_t m() const { return m_; }
  uint64_t bytes() const { return bits_.size(); }
  std::span<const uint8_t> bits() const { return bits_; }

  friend bool operator==(const ZarnBloom&, const ZarnBloom&) = default;

 private:
  uint64_t n_ = 0;
  uint64_t k_ = 0;
  uint64_t m_ = 0;
  Vector<uint8_t> bits_;
};

using zarn_bloom = ZarnBloom;

}  // namespace vrn
