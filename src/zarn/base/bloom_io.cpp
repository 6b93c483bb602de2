#include "zarn/base/bloom_io.h"

#include <charconv>

#include "core/base/format.h"
#include "zarn/base/tagged.h"

namespace vrn {
namespace {

constexpr size_t kLongestLine = 127;

// Blank-separated decimal numbers filling the whole line.
template <size_t N>
bool parseNumbers(const String& line, uint64_t (&values)[N]) {
  const char* at = line.data();
  const char* end = at + line.size();
  for (size_t i = 0; i < N; ++i) {
    if (i > 0) {
      if (at == end || *at != ' ') return false;
      ++at;
    }
    const auto [stop, error] = std::from_chars(at, end, values[i]);
    if (error != std::errc{}) return false;
    at = stop;
  }
  return at == end;
}

}  // namespace

ZarnStatus writeBloom(const ZarnBloom& bloom, ByteStream& stream) {
  const RcPtr<ByteStream> held(&stream);
  zarn_io::Writer out(stream);
  writeZarnHead(out, kBloomTag);
  out.print("%d\n", 1);
  out.print("%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", bloom.n(), bloom.k(), bloom.m(), bloom.bytes());
  const std::span<const uint8_t> bits = bloom.bits();
  out.put({reinterpret_cast<const char*>(bits.data()), bits.size()});
  return out.finish();
}

ZarnOr<Owned<ZarnBloom>> readBloom(ByteStream& stream) {
  const RcPtr<ByteStream> held(&stream);
  const auto fail = [] { return zarnError(ZarnKind::BadData); };
  String line;
  uint64_t version[1];
  if (!zarn_io::readLine(stream, kLongestLine, line) || !parseNumbers(line, version) || version[0] != 1) {
    return fail();
  }
  uint64_t sizes[4];
  if (!zarn_io::readLine(stream, kLongestLine, line) || !parseNumbers(line, sizes)) return fail();
  const auto [n, k, m, bytes] = sizes;
  if (!ZarnBloom::fits(k, m, bytes)) return fail();
  String bits;
  if (!zarn_io::readBytes(stream, bytes, bits)) return fail();
  return makeOwned<ZarnBloom>(n, k, m, Vector<uint8_t>(bits.begin(), bits.end()));
}

ZarnCode zarn_bloom_write(const ZarnBloom& bloom, ByteStream& stream) { return zarnCode(writeBloom(bloom, stream)); }

Owned<ZarnBloom> zarn_bloom_read(ByteStream& stream, ZarnCode& code) { return splitZarnCode(readBloom(stream), code); }

}  // namespace vrn
