// The stored tables of the transducer library: symbol tables in their binary form, the three string hash tables and
// Bloom filters. The first byte chooses the form.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/stream/memory_streams.h"
#include "support/streams.h"
#include "targets.h"
#include "zarn/base/bloom_io.h"
#include "zarn/base/hash_text.h"
#include "zarn/base/symbol_table_io.h"
#include "zarn/base/tagged.h"
#include "zarn/io/zarn_io.h"

namespace vrn::fuzz {
namespace {

RcPtr<ByteStream> newSink() { return streamFromCircularBuffer(1 << 12, 1 << 26); }

// What a table holds, in an order that does not depend on its buckets.
template <typename Table>
auto contentOf(const Table& table) {
  std::vector<std::pair<std::string, typename Table::Value>> entries;
  table.forEach([&](const typename Table::Entry& entry) { entries.emplace_back(entry.key(), entry.value); });
  std::ranges::sort(entries);
  return entries;
}

// Whatever a reader takes, its writer writes, and the reader takes that back as the same table. A hash table may come
// back with more buckets, for it is sized from its stored bucket count as for that many entries.
template <typename Read, typename Write, typename Same>
Complaint readTwice(std::string_view bytes, Read read, Write write, Same same) {
  const RcPtr<ByteStream> stream = streamFromString(bytes);
  ZarnCode code = kZarnOk;
  auto table = read(*stream, code);
  if (!table) {
    expect(code != kZarnOk);
    return zarn_error_kind_text(code);
  }
  const RcPtr<ByteStream> first = newSink();
  expect(write(*table, *first) == kZarnOk);
  const std::string once = test::readAll(*first);
  const RcPtr<ByteStream> again = streamFromString(once);
  auto back = read(*again, code);
  expect(back != nullptr && same(*table, *back, once));
  return {};
}

// Written again, the copy gives the same bytes.
template <typename Write>
auto sameBytes(Write write) {
  return [write](auto& table, auto& back, const std::string& once) {
    (void)table;
    const RcPtr<ByteStream> second = newSink();
    return write(back, *second) == kZarnOk && test::readAll(*second) == once;
  };
}

// Values written with six decimals come back as near as those say.
bool near(uint64_t a, uint64_t b) { return a == b; }
bool near(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b)) || std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(a));
}

constexpr auto kSameEntries = [](const auto& table, const auto& back, const std::string&) {
  const auto before = contentOf(table);
  const auto after = contentOf(back);
  return table.size() == back.size() && std::ranges::equal(before, after, [](const auto& a, const auto& b) {
           return a.first == b.first && near(a.second, b.second);
         });
};

// A reader that leaves the head to its caller.
template <typename Read>
auto behindHead(Read read) {
  return [read](ByteStream& stream, ZarnCode& code) -> decltype(read(stream, code)) {
    String tag;
    code = zarnCode(readZarnHead(stream, tag));
    if (code != kZarnOk) return nullptr;
    return read(stream, code);
  };
}

}  // namespace

Complaint tables(std::string_view input) {
  const uint8_t form = input.empty() ? 0 : static_cast<uint8_t>(input[0]) % 5;
  const std::string_view bytes = input.empty() ? input : input.substr(1);
  switch (form) {
    case 0:
      return readTwice(
          bytes,
          [](ByteStream& stream, ZarnCode& code) {
            RcPtr<SymbolTable> table = zarn_symtab_read(stream);
            code = table ? kZarnOk : zarnCode(ZarnKind::BadData);
            return table;
          },
          zarn_symtab_write, sameBytes(zarn_symtab_write));
    case 1:
      return readTwice(
          bytes, [](ByteStream& stream, ZarnCode& code) { return splitZarnCode(readTaggedHash(stream), code); },
          zarn_uhash_write, kSameEntries);
    case 2:
      return readTwice(bytes, behindHead(zarn_u64hash_read_text), zarn_u64hash_write, kSameEntries);
    case 3:
      return readTwice(bytes, behindHead(zarn_dhash_read_text), zarn_dhash_write, kSameEntries);
    default:
      return readTwice(bytes, behindHead(zarn_bloom_read), zarn_bloom_write, sameBytes(zarn_bloom_write));
  }
}

}  // namespace vrn::fuzz
