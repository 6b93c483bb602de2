#include "zarn/base/hash_text.h"

#include <cctype>
#include <cfloat>
#include <charconv>
#include <cinttypes>
#include <cstring>

#include "core/base/console.h"
#include "core/base/format.h"
#include "zarn/base/tagged.h"

namespace vrn {
namespace {

constexpr ZarnError kBadHashData = zarnError(ZarnKind::BadData, ZarnComponent::Uhash);

// Stored lines are short; longer ones are not of this form. The longest entry line that a writer writes is that of a
// dhash value of the largest magnitude, with its sign and six decimals, and a key length of twenty digits.
constexpr size_t kMaxCountsLine = 254;
constexpr size_t kMaxEntryLine = 1 + (DBL_MAX_10_EXP + 1) + 7 + 1 + 20;

// A table may keep this many buckets whatever it holds; beyond it, a few for each byte that it was read from.
constexpr uint64_t kFreeBuckets = 1 << 20;
constexpr uint64_t kBucketsPerByte = 8;
constexpr size_t kShownKeyBytes = 64;

template <typename Table>
ZarnStatus writeText(const Table& table, std::string_view tag, ByteStream& stream) {
  zarn_io::Writer out(stream);
  writeZarnHead(out, tag);
  out.print("%" PRIu64 " %" PRIu64 "\n", table.size(), table.bucketCount());
  table.forEach([&](const typename Table::Entry& entry) {
    if constexpr (std::is_same_v<typename Table::Value, double>) {
      out.print("%.6f %" PRIu64 "\n", entry.value, entry.length);
    } else {
      out.print("%" PRIu64 " %" PRIu64 "\n", static_cast<uint64_t>(entry.value), entry.length);
    }
    out.put(entry.key());
    out.put("\n");
  });
  return out.finish();
}

// Scans an unsigned decimal after any blanks, as the stored writers' readers did.
bool scanNumber(const char*& cursor, const char* end, uint64_t& value) {
  while (cursor != end && std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
  const auto [next, error] = std::from_chars(cursor, end, value);
  cursor = next;
  return error == std::errc();
}

bool scanNumber(const char*& cursor, const char* end, double& value) {
  while (cursor != end && std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
  const char* next = cursor;
  value = parseDouble(cursor, &next);
  const bool scanned = next != cursor;
  cursor = next;
  return scanned && cursor <= end;
}

template <typename Value>
struct ReadEntry {
  Value value;
  String key;
};

// Reads the counts and all entries, or fails; only what has arrived is held.
template <typename Value>
bool readEntries(ByteStream& stream, uint64_t& buckets, Vector<ReadEntry<Value>>& entries, uint64_t& bytes) {
  String line;
  uint64_t count = 0;
  if (!zarn_io::readLine(stream, kMaxCountsLine, line)) return false;
  const char* cursor = line.c_str();
  const char* end = cursor + line.size();
  if (!scanNumber(cursor, end, count) || !scanNumber(cursor, end, buckets)) return false;
  bytes = line.size() + 1;
  for (uint64_t index = 0; index < count; ++index) {
    if (!zarn_io::readLine(stream, kMaxEntryLine, line)) return false;
    cursor = line.c_str();
    end = cursor + line.size();
    Value value{};
    uint64_t length = 0;
    if (!scanNumber(cursor, end, value) || !scanNumber(cursor, end, length)) return false;
    String key;
    char newline = 0;
    if (!zarn_io::readBytes(stream, length, key) || !zarn_io::readExactly(stream, &newline, 1)) return false;
    bytes += line.size() + 2 + length;
    entries.push_back({value, std::move(key)});
  }
  return true;
}

// What a reader makes of the stored bucket count.
enum class StoredBuckets {
  Unused,
  // The table is sized as for that many entries, and so comes back larger at each reading: beyond what is in
  // proportion to the data it is cut down, so that what its writer writes always reads back.
  Expected,
  Exact,  // The table gets that many, which must be in proportion to the data.
};

template <typename Table, typename Make>
ZarnOr<Owned<Table>> readText(ByteStream& stream, StoredBuckets stored, Make make) {
  using Value = typename Table::Value;
  uint64_t buckets = 0;
  uint64_t bytes = 0;
  Vector<ReadEntry<Value>> entries;
  if (!readEntries<Value>(stream, buckets, entries, bytes)) return kBadHashData;
  const uint64_t count = entries.size();
  uint64_t wanted = std::max(buckets, 2 * count);
  const uint64_t most = std::max(kFreeBuckets, kBucketsPerByte * (bytes + 1) - 1);
  if (stored == StoredBuckets::Expected) wanted = std::min(wanted, most);
  if (stored == StoredBuckets::Exact && wanted > most) return kBadHashData;
  Owned<Table> table = make(count, wanted);
  for (const auto& [value, key] : entries) {
    // A writer never writes a key twice, and one of the two values would be lost.
    const uint64_t before = table->size();
    table->insert(key, value);
    if (table->size() == before) {
      return ZarnStatus(kBadHashData,
                        format("The hash table holds the key \"%.*s\" twice.",
                               static_cast<int>(std::min<size_t>(key.size(), kShownKeyBytes)), key.data()));
    }
  }
  return table;
}

}  // namespace

ZarnStatus writeHashText(const uhash& table, ByteStream& stream) { return writeText(table, kUhashTag, stream); }
ZarnStatus writeHashText(const u64hash& table, ByteStream& stream) { return writeText(table, kU64hashTag, stream); }
ZarnStatus writeHashText(const dhash& table, ByteStream& stream) { return writeText(table, kDhashTag, stream); }

ZarnOr<Owned<uhash>> readUhashText(ByteStream& stream) {
  // The stored bucket count is not used: the table is sized for its entries.
  return readText<uhash>(stream, StoredBuckets::Unused,
                         [](uint64_t count, uint64_t) { return makeOwned<uhash>(count); });
}

ZarnOr<Owned<u64hash>> readU64hashText(ByteStream& stream) {
  return readText<u64hash>(stream, StoredBuckets::Expected,
                           [](uint64_t, uint64_t wanted) { return makeOwned<u64hash>(wanted); });
}

ZarnOr<Owned<dhash>> readDhashText(ByteStream& stream) {
  return readText<dhash>(stream, StoredBuckets::Exact,
                         [](uint64_t, uint64_t wanted) { return makeOwned<dhash>(wanted); });
}

ZarnCode zarn_uhash_write(const uhash& table, ByteStream& stream) { return zarnCode(writeHashText(table, stream)); }
ZarnCode zarn_u64hash_write(const u64hash& table, ByteStream& stream) { return zarnCode(writeHashText(table, stream)); }
ZarnCode zarn_dhash_write(const dhash& table, ByteStream& stream) { return zarnCode(writeHashText(table, stream)); }

Owned<uhash> zarn_uhash_read_text(ByteStream& stream, ZarnCode& code) {
  return splitZarnCode(readUhashText(stream), code);
}
Owned<u64hash> zarn_u64hash_read_text(ByteStream& stream, ZarnCode& code) {
  return splitZarnCode(readU64hashText(stream), code);
}
Owned<dhash> zarn_dhash_read_text(ByteStream& stream, ZarnCode& code) {
  return splitZarnCode(readDhashText(stream), code);
}

void zarn_uhash_print_tuples(const uhash& table) {
  table.forEach([](const uhash::Entry& entry) {
    uint32_t words[3] = {};
    std::memcpy(words, entry.bytes, std::min<uint64_t>(entry.length, sizeof words));
    printOut("%" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu64 ", %" PRIu64 "\n", words[0], words[1], words[2],
             entry.length, entry.value);
  });
}

}  // namespace vrn
