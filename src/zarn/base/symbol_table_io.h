// The stored forms of symbol tables: the binary form that transducer streams embed, the image that task models keep,
// and text dumps.
//
// The binary form, little-endian:
//
//   "zarnst" and a NUL    7 bytes
//   version               u32, 3 when written
//   digest                20 bytes, recomputed when written
//   numeric base          u64
//   count                 u64
//   text bytes            u64, the size of the text block
//   offsets               count u64, where each text begins in the block
//   text block            the texts in id order, each with its NUL
//
// Version 2 has no numeric base and reads with base 512; version 1 has neither digest nor base. The oldest form has
// no head at all and begins with the count; it reads with base 0.
#pragma once

#include "core/records/zarn.h"
#include "core/stream/byte_stream.h"
#include "zarn/base/symbol_table.h"

namespace vrn {

// The bytes of the binary form up to and including the numeric base.
inline constexpr uint64_t kSymtabHeaderSize = 47;

// Success or WriteFailed. Refreshes the table's digest.
ZarnStatus writeSymtab(SymbolTable& table, ByteStream& stream);

// Any of the forms; BadData for data that is short, malformed or of a later version. `withoutIndex` leaves the table
// without an index (so that find answers kNoSymbol).
ZarnOr<RcPtr<SymbolTable>> readSymtab(ByteStream& stream, bool withoutIndex = false);

// Passes over one table of version 2 or 3; BadData when it is not all there.
ZarnStatus skipSymtab(ByteStream& stream);

// Reads the head of a stored table and tells whether count, base and digest are the table's. Reads nothing for a table
// that is none or has no digest. A head of another magic, or of version 1, is no match. BadData for a short head.
ZarnOr<bool> symtabMatchesStream(ByteStream& stream, const SymbolTable* table);

// The same, with the code apart; a read that fails answers none.
ZarnCode zarn_symtab_write(SymbolTable& table, ByteStream& stream);
RcPtr<SymbolTable> zarn_symtab_read(ByteStream& stream, bool withoutIndex = false);
ZarnCode zarn_symtab_skip(ByteStream& stream);
ZarnCode zarn_symtab_matches_stream(ByteStream& stream, const SymbolTable* table, bool& same);

// An image and the block it points into.
struct SymtabImageBuffer {
  ZarnSymtabImage image{};
  Vector<uint8_t> texts;
};

Owned<SymtabImageBuffer> zarn_symtab_to_image(SymbolTable& table);

// A table without index whose texts point into the image, which must outlive it. BadData for an image whose texts do
// not fill its count within its text bytes, or whose base the stream form refuses.
ZarnOr<RcPtr<SymbolTable>> symtabFromImage(const ZarnSymtabImage& image);
// The same, none for such an image.
RcPtr<SymbolTable> zarn_symtab_from_image(const ZarnSymtabImage& image);

// Lines of id and quoted text, on standard output or to a stream.
void zarn_symtab_print(const SymbolTable& table);
ZarnStatus printSymtab(ByteStream& stream, const SymbolTable& table);
ZarnCode zarn_symtab_print_stream(ByteStream& stream, const SymbolTable& table);

// Calls fn with a line of id, a tab and the text, for every symbol.
void zarn_symtab_print_lines(const SymbolTable& table, FunctionRef<void(const char* line)> fn);

// Each text on a line of its own: success, OpenFailed or WriteFailed.
ZarnStatus saveSymtabLines(const SymbolTable& table, const char* path);
ZarnCode zarn_symtab_save_lines(const SymbolTable& table, const char* path);

}  // namespace vrn
