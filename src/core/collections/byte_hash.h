// Maps from byte strings to numbers, chained: a bucket array whose buckets hold their entries sorted by key length,
// then by key bytes, and are searched by bisection. Keys may hold any bytes, NUL included.
//
// One template serves six tables that differ in value, hash width, answer for a missing key, sizing and growth (the
// traits at the end). The order of entries follows from the hash and the bucket count alone, and files, key lists and
// n-gram output are written in that order, so neither may change: the hash takes key bytes as signed, and the load
// test runs in single precision before every insert, even one that only replaces a value.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/base/fatal.h"
#include "core/base/memory.h"
#include "core/util/zarn_error.h"

namespace vrn {

// The one-at-a-time hash over bytes taken as signed, in wrapping arithmetic of the given width.
template <typename Word>
constexpr Word oneAtATimeHash(std::string_view key, Word seed = 0) {
  Word hash = seed;
  for (const char byte : key) {
    hash += static_cast<Word>(static_cast<int64_t>(static_cast<signed char>(byte)));
    hash *= 1025;
    hash ^= hash >> 6;
  }
  hash *= 9;
  hash ^= hash >> 11;
  return hash * 32769;
}

inline uint64_t zarn_string_hash(const void* bytes, uint64_t length) {
  return oneAtATimeHash<uint64_t>({static_cast<const char*>(bytes), length});
}
inline uint64_t zarn_string_hash_seeded(uint64_t seed, const void* bytes, uint64_t length) {
  return oneAtATimeHash<uint64_t>({static_cast<const char*>(bytes), length}, seed);
}

namespace byte_hash {

// Bucket counts for an expected number of entries, in double precision and truncated, as stored tables were made.
inline uint64_t truncated(double count) {
  // Beyond this no allocation could succeed anyway; the limit only keeps the conversion defined.
  constexpr double kLimit = 0x1p62;
  return static_cast<uint64_t>(std::min(count, kLimit));
}
inline uint64_t smallBuckets(uint64_t expected) {
  return expected <= 9 ? 16 : truncated(static_cast<double>(expected) / 0.74 + 0.5);
}
inline uint64_t largeBuckets(uint64_t expected) {
  return expected <= 9 ? 1024 : truncated(static_cast<double>(expected) / 0.74);
}
// A table of no buckets would have nowhere to put a key.
inline uint64_t exactBuckets(uint64_t expected) { return std::max<uint64_t>(expected, 1); }

}  // namespace byte_hash

enum class KeyOwnership : uint8_t { Copied, Borrowed };

template <typename Traits>
class ByteHash {
 public:
  using Value = typename Traits::Value;
  using HashWord = typename Traits::HashWord;
  static constexpr Value kMissing = Traits::kMissing;

  struct Entry {
    Value value;
    uint64_t length;
    const char* bytes;

    std::string_view key() const { return {bytes, length}; }
  };

  // Buckets by the table's sizing rule for `expected` entries. Borrowed keys must outlive the table.
  explicit ByteHash(uint64_t expected = 0, KeyOwnership ownership = KeyOwnership::Copied)
      : ownsKeys_(ownership == KeyOwnership::Copied) {
    setBuckets(Vector<Bucket>(Traits::buckets(expected)));
  }

  // Empties the table and gives it exactly `count` buckets. A table that grows gets none for 0, and OutOfMemory, as
  // stored callers expect of that request; it takes buckets at its first insert. One that never grows gets a single
  // bucket, as it could hold nothing otherwise.
  ZarnStatus initBuckets(uint64_t count) {
    clear();
    if (count == 0 && !Traits::kGrows) count = 1;
    setBuckets(Vector<Bucket>(count));
    if (count == 0) return zarnError(ZarnKind::OutOfMemory);
    return {};
  }

  ByteHash(ByteHash&& other) noexcept { *this = std::move(other); }
  ByteHash& operator=(ByteHash&& other) noexcept {
    if (this == &other) return *this;
    clear();
    setBuckets(std::exchange(other.buckets_, {}));
    size_ = std::exchange(other.size_, 0);
    ownsKeys_ = other.ownsKeys_;
    return *this;
  }
  ~ByteHash() { clear(); }

  uint64_t size() const { return size_; }
  uint64_t bucketCount() const { return buckets_.size(); }
  bool ownsKeys() const { return ownsKeys_; }

  // Inserts, or replaces the value of an equal key. The address stays valid until the next insert or remove.
  Value* insert(std::string_view key, Value value) {
    if (buckets_.empty()) {
      setBuckets(Vector<Bucket>(Traits::buckets(0)));
    } else if (Traits::kGrows && static_cast<float>(size_) / static_cast<float>(buckets_.size()) > kMaxLoad) {
      rebuild(byte_hash::truncated(static_cast<double>(size_ + 1) * 1.5));
    }
    Bucket& bucket = buckets_[bucketOf(key)];
    const auto [at, found] = search(bucket, key);
    if (found) {
      at->value = value;
      return &at->value;
    }
    // The bucket makes its room before the key is copied, so that running out of memory leaves no copy behind.
    Entry* const room = bucket.reserve(at);
    const auto placed = bucket.insert(room, Entry{value, key.size(), keep(key)});
    ++size_;
    return &placed->value;
  }

  // The value, or kMissing.
  Value find(std::string_view key) const {
    const Value* value = lookup(key);
    return value ? *value : kMissing;
  }

  const Value* lookup(std::string_view key) const {
    if (buckets_.empty()) return nullptr;
    const Bucket& bucket = buckets_[bucketOf(key)];
    const auto [at, found] = search(bucket, key);
    return found ? &at->value : nullptr;
  }

  // True if the key was there. A bucket that loses its last entry keeps its storage.
  bool remove(std::string_view key) {
    if (buckets_.empty()) return false;
    Bucket& bucket = buckets_[bucketOf(key)];
    const auto [at, found] = search(bucket, key);
    if (!found) return false;
    release(*at);
    bucket.erase(at);
    --size_;
    return true;
  }

  // Frees every entry and the bucket array. An insert gives the table new buckets.
  void clear() {
    for (Bucket& bucket : buckets_) {
      for (Entry& entry : bucket) release(entry);
    }
    buckets_ = Vector<Bucket>();
    reciprocal_ = 0;
    size_ = 0;
  }

  // Rebuilds with the buckets for `expected` entries; the order within the new buckets is the order of the keys.
  void resize(uint64_t expected) { rebuild(expected); }

  // Calls fn(entry) in bucket and entry order: the order of the written and listed forms.
  template <typename Fn>
  void forEach(Fn&& fn) const {
    for (const Bucket& bucket : buckets_) {
      for (const Entry& entry : bucket) fn(entry);
    }
  }

  // Copies of the keys in bucket and entry order; some tables leave the empty key out.
  Vector<String> keys() const {
    Vector<String> keys;
    forEach([&](const Entry& entry) {
      if (entry.length > 0 || Traits::kListsEmptyKey) keys.emplace_back(entry.key());
    });
    return keys;
  }

  uint64_t keyBytes() const {
    uint64_t bytes = 0;
    forEach([&](const Entry& entry) { bytes += entry.length; });
    return bytes;
  }

  // The sizes that memory limits are checked against, counted as the stored form of these tables laid them out:
  // 8 bytes a bucket slot, a header of Traits::kHeaderBytes, 32 bytes an entry with its slot and bucket share, and
  // the key copies.
  uint64_t memorySize() const {
    uint64_t bytes = Traits::kHeaderBytes + 8 * bucketCount() + 32 * size_;
    if (ownsKeys_) bytes += keyBytes();
    return bytes;
  }

  // The bytes of one bucket in the flat image: 8, and for each entry its fixed part and key; 0 for a bucket that
  // never held an entry.
  uint64_t bucketSize(uint64_t index) const {
    const Bucket& bucket = buckets_[index];
    if (!bucket.used()) return 0;
    uint64_t bytes = 8;
    for (const Entry& entry : bucket) bytes += Traits::kImageEntryBytes + entry.length;
    return bytes;
  }

  uint64_t imageSize() const {
    uint64_t bytes = 16 + 8 * bucketCount();
    for (uint64_t index = 0; index < bucketCount(); ++index) bytes += bucketSize(index);
    return bytes;
  }

 private:
  // The entries of one bucket, sorted. Most buckets hold one entry or none, so one is kept in place, and a lookup
  // goes from the bucket array straight to the key.
  class Bucket {
   public:
    Bucket() {}
    ~Bucket() {
      if (capacity_ > 1) heapFree(many_);
    }
    Bucket(const Bucket&) = delete;
    Bucket& operator=(const Bucket&) = delete;

    Entry* begin() { return capacity_ > 1 ? many_ : &one_; }
    Entry* end() { return begin() + size_; }
    const Entry* begin() const { return capacity_ > 1 ? many_ : &one_; }
    const Entry* end() const { return begin() + size_; }
    // Whether it ever held an entry.
    bool used() const { return capacity_ > 0; }

    // Room for one more entry; answers where `at` is now.
    Entry* reserve(Entry* at) {
      const size_t index = static_cast<size_t>(at - begin());
      if (size_ == capacity_) grow();
      return begin() + index;
    }

    Entry* insert(Entry* at, const Entry& entry) {
      const size_t index = static_cast<size_t>(at - begin());
      if (size_ == capacity_) grow();
      Entry* entries = begin();
      std::memmove(entries + index + 1, entries + index, (size_ - index) * sizeof(Entry));
      entries[index] = entry;
      ++size_;
      return entries + index;
    }

    void erase(Entry* at) {
      std::memmove(at, at + 1, static_cast<size_t>(end() - at - 1) * sizeof(Entry));
      --size_;
    }

   private:
    void grow() {
      if (capacity_ == 0) {
        capacity_ = 1;
        return;
      }
      if (capacity_ > UINT32_MAX / 2) GS_Fatal("A hash bucket is full.");
      const uint32_t capacity = 2 * capacity_;
      auto* entries = static_cast<Entry*>(heapMalloc(heapArraySize(capacity, sizeof(Entry))));
      std::memcpy(entries, begin(), size_ * sizeof(Entry));
      if (capacity_ > 1) heapFree(many_);
      many_ = entries;
      capacity_ = capacity;
    }

    uint32_t size_ = 0;
    uint32_t capacity_ = 0;  // 1: the entry in place.
    union {
      Entry one_;
      Entry* many_;
    };
  };
  static constexpr float kMaxLoad = 0.75F;

  ByteHash(const ByteHash&) = delete;

  void setBuckets(Vector<Bucket>&& buckets) {
    buckets_ = std::move(buckets);
    reciprocal_ = buckets_.empty() ? 0 : UINT64_MAX / buckets_.size();
  }

  // The hash modulo the bucket count, by a multiplication with the count's reciprocal: the quotient it gives falls
  // short by at most two, which the remainder then loses. A division would cost several times as much.
  uint64_t bucketOf(std::string_view key) const { return bucketOf(key, buckets_.size(), reciprocal_); }

  static uint64_t bucketOf(std::string_view key, uint64_t count, uint64_t reciprocal) {
    const auto hash = static_cast<uint64_t>(oneAtATimeHash<HashWord>(key));
    const auto quotient = static_cast<uint64_t>((static_cast<unsigned __int128>(hash) * reciprocal) >> 64);
    uint64_t remainder = hash - quotient * count;
    while (remainder >= count) remainder -= count;
    return remainder;
  }

  static int compare(const Entry& entry, std::string_view key) {
    if (entry.length != key.size()) return entry.length < key.size() ? -1 : 1;
    return key.empty() ? 0 : std::memcmp(entry.bytes, key.data(), key.size());
  }

  // Bisection with one comparison a step: the entry of the key, or the place where it would go. Keys in a bucket are
  // unique, so the first equal entry met is the one.
  template <typename B>
  static auto search(B& bucket, std::string_view key) {
    auto low = bucket.begin();
    auto high = bucket.end();
    while (low < high) {
      const auto middle = low + (high - low) / 2;
      const int order = compare(*middle, key);
      if (order == 0) return std::pair{middle, true};
      if (order < 0) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return std::pair{low, false};
  }

  const char* keep(std::string_view key) const {
    if (key.empty()) return "";
    if (!ownsKeys_) return key.data();
    char* copy = static_cast<char*>(heapMalloc(key.size()));
    std::memcpy(copy, key.data(), key.size());
    return copy;
  }

  void release(Entry& entry) const {
    if (ownsKeys_ && entry.length > 0) heapFree(const_cast<char*>(entry.bytes));
  }

  // The entries move to their new buckets with their keys, in the old bucket and entry order. The new buckets are
  // filled before they replace the old, so that running out of memory on the way leaves the table as it was.
  void rebuild(uint64_t expected) {
    Vector<Bucket> fresh(Traits::buckets(expected));
    const uint64_t reciprocal = fresh.empty() ? 0 : UINT64_MAX / fresh.size();
    for (Bucket& bucket : buckets_) {
      for (Entry& entry : bucket) {
        Bucket& target = fresh[bucketOf(entry.key(), fresh.size(), reciprocal)];
        target.insert(search(target, entry.key()).first, entry);
      }
    }
    setBuckets(std::move(fresh));
  }

  Vector<Bucket> buckets_;
  uint64_t reciprocal_ = 0;  // Of the bucket count, in 64 fractional bits.
  uint64_t size_ = 0;
  bool ownsKeys_ = true;
};

namespace byte_hash {

// Text to number, the table of label ids and of class names and n-grams. Keys may be borrowed.
struct UhashTraits {
  using Value = uint64_t;
  using HashWord = uint64_t;
  static constexpr Value kMissing = 0xFFFFFFFF;  // Callers compare with the 32-bit all-ones value.
  static constexpr bool kGrows = true;
  static constexpr bool kListsEmptyKey = true;
  static constexpr uint64_t kHeaderBytes = 32;
  static constexpr uint64_t kImageEntryBytes = 16;
  static uint64_t buckets(uint64_t expected) { return smallBuckets(expected); }
};

struct U64hashTraits {
  using Value = uint64_t;
  using HashWord = uint64_t;
  static constexpr Value kMissing = UINT64_MAX;
  static constexpr bool kGrows = true;
  static constexpr bool kListsEmptyKey = true;
  static constexpr uint64_t kHeaderBytes = 24;
  static constexpr uint64_t kImageEntryBytes = 16;
  static uint64_t buckets(uint64_t expected) { return largeBuckets(expected); }
};

// Fixed to the bucket count it is made with.
struct DhashTraits {
  using Value = double;
  using HashWord = uint64_t;
  static constexpr Value kMissing = -1;
  static constexpr bool kGrows = false;
  static constexpr bool kListsEmptyKey = true;
  static constexpr uint64_t kHeaderBytes = 24;
  static constexpr uint64_t kImageEntryBytes = 16;
  static uint64_t buckets(uint64_t expected) { return exactBuckets(expected); }
};

// Values are the caller's pointers or numbers; the table never frees what they point to.
struct KeyhashTraits {
  using Value = uintptr_t;
  using HashWord = uint64_t;
  static constexpr Value kMissing = UINTPTR_MAX;
  static constexpr bool kGrows = true;
  static constexpr bool kListsEmptyKey = false;
  static constexpr uint64_t kHeaderBytes = 24;
  static constexpr uint64_t kImageEntryBytes = 16;
  static uint64_t buckets(uint64_t expected) { return largeBuckets(expected); }
};

// The ambiguity analysis's table of output labels per input label.
struct StrmapTraits {
  using Value = uint64_t;
  using HashWord = uint64_t;
  static constexpr Value kMissing = 0;
  static constexpr bool kGrows = true;
  static constexpr bool kListsEmptyKey = true;
  static constexpr uint64_t kHeaderBytes = 24;
  static constexpr uint64_t kImageEntryBytes = 16;
  static uint64_t buckets(uint64_t expected) { return largeBuckets(expected); }
};

// The word tables of the language-model toolkit, hashed in 32 bits.
struct V32hashTraits {
  using Value = int32_t;
  using HashWord = uint32_t;
  static constexpr Value kMissing = -1;
  static constexpr bool kGrows = true;
  static constexpr bool kListsEmptyKey = false;
  static constexpr uint64_t kHeaderBytes = 24;
  static constexpr uint64_t kImageEntryBytes = 12;
  static uint64_t buckets(uint64_t expected) { return largeBuckets(expected); }
};

}  // namespace byte_hash

using uhash = ByteHash<byte_hash::UhashTraits>;
using u64hash = ByteHash<byte_hash::U64hashTraits>;
using dhash = ByteHash<byte_hash::DhashTraits>;
using zarn_keyhash = ByteHash<byte_hash::KeyhashTraits>;
using zarn_strmap = ByteHash<byte_hash::StrmapTraits>;
using v32hash = ByteHash<byte_hash::V32hashTraits>;

// A float kept in a uhash as its bit pattern.
inline void zarn_uhash_insert_float(uhash& table, std::string_view key, float value) {
  table.insert(key, std::bit_cast<uint32_t>(value));
}

}  // namespace vrn
