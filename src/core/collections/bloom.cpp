#include "core/collections/bloom.h"

#include <cmath>

#include "core/util/murmur3.h"

namespace vrn {
namespace {

constexpr uint32_t kFirstSeed = 42;
constexpr uint32_t kSecondSeed = 7560;

}  // namespace

ZarnBloom::ZarnBloom(uint64_t expected, uint64_t k) {
  if (k == 0) return;
  n_ = expected + 1;
  k_ = k;
  m_ = static_cast<uint64_t>(std::ceil(static_cast<double>(n_) / std::log(2.0)));
  bits_.assign((k_ * m_ + 7) / 8, 0);
}

ZarnBloom::ZarnBloom(uint64_t n, uint64_t k, uint64_t m, Vector<uint8_t> bits)
    : n_(n), k_(k), m_(m), bits_(std::move(bits)) {}

bool ZarnBloom::fits(uint64_t k, uint64_t m, uint64_t bytes) {
  if (k == 0) return true;
  if (m == 0 || k > UINT64_MAX / m) return false;
  return (k * m - 1) / 8 < bytes;
}

void ZarnBloom::add(const void* key, size_t length) {
  const uint64_t h1 = zarn_murmur3_32(key, length, kFirstSeed);
  const uint64_t h2 = zarn_murmur3_32(key, length, kSecondSeed);
  for (uint64_t i = 0; i < k_; ++i) {
    const uint64_t bit = (h1 + i * h2) % m_ + i * m_;
    bits_[bit / 8] |= static_cast<uint8_t>(1U << (bit % 8));
  }
}

bool ZarnBloom::test(const void* key, size_t length) const {
  if (k_ == 0) return true;
  const uint64_t h1 = zarn_murmur3_32(key, length, kFirstSeed);
  const uint64_t h2 = zarn_murmur3_32(key, length, kSecondSeed);
  for (uint64_t i = 0; i < k_; ++i) {
    const uint64_t bit = (h1 + i * h2) % m_ + i * m_;
    if ((bits_[bit / 8] & (1U << (bit % 8))) == 0) return false;
  }
  return true;
}

}  // namespace vrn
