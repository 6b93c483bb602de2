// The text forms of the string hash tables, behind the head of a stored object:
//
//   Zarn
//   uhash                        (or u64hash, dhash)
//   <entries> <buckets>
//   <value> <key length>         one pair of lines per entry, in bucket and entry order; a dhash value has six
//   <key bytes>                  decimals, and the key bytes may hold newlines, as their length says where they end
//
// A uhash is rebuilt for its entry count, so the stored bucket count does not matter to it; the other two keep at
// least that many buckets.
#pragma once

#include "core/collections/byte_hash.h"
#include "zarn/base/stream_io.h"

namespace vrn {

inline constexpr std::string_view kUhashTag = "uhash";
inline constexpr std::string_view kU64hashTag = "u64hash";
inline constexpr std::string_view kDhashTag = "dhash";

// Write the whole form, head included: success, or WriteFailed when the stream took less.
ZarnStatus writeHashText(const uhash& table, ByteStream& stream);
ZarnStatus writeHashText(const u64hash& table, ByteStream& stream);
ZarnStatus writeHashText(const dhash& table, ByteStream& stream);

// Read the form from the counts line on; the head is the caller's. BadData from "Uhash:" for data that is short,
// malformed or asks for more buckets than it could fill.
ZarnOr<Owned<uhash>> readUhashText(ByteStream& stream);
ZarnOr<Owned<u64hash>> readU64hashText(ByteStream& stream);
ZarnOr<Owned<dhash>> readDhashText(ByteStream& stream);

// The same, with the code apart: a read answers none and sets `code` when it fails.
ZarnCode zarn_uhash_write(const uhash& table, ByteStream& stream);
ZarnCode zarn_u64hash_write(const u64hash& table, ByteStream& stream);
ZarnCode zarn_dhash_write(const dhash& table, ByteStream& stream);
Owned<uhash> zarn_uhash_read_text(ByteStream& stream, ZarnCode& code);
Owned<u64hash> zarn_u64hash_read_text(ByteStream& stream, ZarnCode& code);
Owned<dhash> zarn_dhash_read_text(ByteStream& stream, ZarnCode& code);

// For a table whose keys are three 32-bit numbers, a line of the numbers, the key length and the value for each entry,
// on standard output.
void zarn_uhash_print_tuples(const uhash& table);

}  // namespace vrn
