/*
 * Moves symbol tables between memory and their stored forms: a versioned binary stream, an image
 * in memory, and plain text. Reading a stream first looks at the magic and version to choose a
 * layout, then fills an empty table from offsets and a text block, and builds the index last.
 * Reading an image copies no texts but points at them. Both ways of reading refuse a table whose
 * id 0 is not the empty label. The functions that give a ZarnStatus or ZarnOr do the work, and
 * thin wrappers turn their results into a code, a flag or a null pointer.
 */
#include "zarn/base/symbol_table_io.h"

#include <cinttypes>
#include <cstring>
#include <string_view>

#include "core/base/console.h"
#include "core/base/format.h"
#include "core/stream/file_streams.h"
#include "zarn/base/stream_io.h"

namespace vrn {
namespace {

// The length is given because a view made from the literal alone would end before the NUL, which
// belongs to the stored magic.
constexpr std::string_view kMagic{"zarnst\0", 7};
constexpr uint32_t kVersion = 3;
// The id at which zarn_symtab_new_reserved begins its numbers: 2 + 14 + 256 + 240 = 512.
constexpr uint32_t kOldVersionBase = 512;
constexpr std::string_view kEscapedEnd = "<\\/s>";
constexpr std::string_view kEnd = "</s>";

// The stream, after bytes that were read from it to see whether they were a head.
class Source {
 public:
  explicit Source(ByteStream& stream) : stream_(stream) {}

  // To be called before the first read, since at_ is not set back.
  void giveBack(std::string_view bytes) { held_.assign(bytes); }

  bool read(void* bytes, size_t size) {
    // One value may come from both places. With seven bytes given back, the 8-byte count of a
    // table without a head takes those seven and one more from the stream.
    const size_t fromHeld = std::min(size, held_.size() - at_);
    std::memcpy(bytes, held_.data() + at_, fromHeld);
    at_ += fromHeld;
    return zarn_io::readExactly(stream_, static_cast<char*>(bytes) + fromHeld, size - fromHeld);
  }

  bool readU32(uint32_t& value) {
    unsigned char bytes[4];
    if (!read(bytes, sizeof bytes)) return false;
    value = 0;
    // Taking the highest byte first gives the same value on a host of either byte order: 03 00 00
    // 00 reads as 3.
    for (int at = 3; at >= 0; --at) value = value << 8 | bytes[at];
    return true;
  }

  bool readU64(uint64_t& value) {
    unsigned char bytes[8];
    if (!read(bytes, sizeof bytes)) return false;
    value = 0;
    for (int at = 7; at >= 0; --at) value = value << 8 | bytes[at];
    return true;
  }

  // Piece by piece, so that a length that the data does not back costs no more than the data.
  bool readBlock(uint64_t size, String& block) {
    // In readBody the two u64 before the blocks have already used up the bytes given back, so
    // there this is 0.
    const size_t fromHeld = static_cast<size_t>(std::min<uint64_t>(size, held_.size() - at_));
    block.assign(held_, at_, fromHeld);
    at_ += fromHeld;
    return zarn_io::readBytes(stream_, size - fromHeld, block);
  }

 private:
  ByteStream& stream_;
  String held_;
  size_t at_ = 0;
};

uint64_t readLittleEndian(const char* bytes) {
  uint64_t value = 0;
  for (int at = 7; at >= 0; --at) value = value << 8 | static_cast<unsigned char>(bytes[at]);
  return value;
}

// Count, text bytes, offsets and text block into `table`. Every offset must begin a text that ends inside the block.
bool readBody(Source& source, SymbolTable& table) {
  uint64_t count = 0;
  uint64_t textBytes = 0;
  if (!source.readU64(count) || !source.readU64(textBytes)) return false;
  // Ids are 32 bits, and the highest is no symbol.
  if (count >= kNoSymbol) return false;
  String offsets;
  String block;
  // The check of count above also keeps 8 * count far from overflowing.
  if (!source.readBlock(8 * count, offsets) || !source.readBlock(textBytes, block)) return false;
  for (uint64_t id = 0; id < count; ++id) {
    const uint64_t offset = readLittleEndian(&offsets[8 * id]);
    // Must come before the subtraction below, which would wrap for an offset beyond the block.
    if (offset >= block.size()) return false;
    const std::string_view rest(block.data() + offset, block.size() - offset);
    const size_t length = rest.find('\0');
    if (length == std::string_view::npos) return false;
    // append copies the text, so the table needs neither string after this function. It does not
    // look for equal texts either: two equal offsets give two ids with the same text, which keeps
    // the stored ids as they were. After a failure the table is partly filled, and the callers
    // drop it.
    table.append(rest.substr(0, length));
  }
  return true;
}

void indexAll(SymbolTable& table) { table.buildIndex(); }

constexpr ZarnError kBadSymbols = zarnError(ZarnKind::BadData);

// Label 0 is the empty label everywhere in the library, so a table whose id 0 is anything else would turn the
// empty label of every transducer over it into a word.
ZarnStatus checkEmptyLabel(const SymbolTable& table) {
  // A table with no symbols fails here as well.
  if (table.count() > 0 && isEpsilonLabel(table.text(0))) return ZarnError::Ok;
  return ZarnStatus(kBadSymbols, "The symbol table does not begin with the empty label \"\xCE\xB5\".");
}

// The oldest form, which has no head: it also gets the escaped end-of-sentence symbol mended, once.
ZarnOr<RcPtr<SymbolTable>> readUnmarked(Source& source) {
  // Version 1 comes here too, with its magic and version already read; what follows them is laid
  // out the same. The numeric base stays 0.
  RcPtr<SymbolTable> table = makeRc<SymbolTable>(SymbolTable::Empty{});
  if (!readBody(source, *table)) return kBadSymbols;
  VRN_TRY(checkEmptyLabel(*table));
  for (uint64_t id = 0; id < table->count(); ++id) {
    if (table->text(static_cast<uint32_t>(id)) == kEscapedEnd) {
      // Done before the index exists, so that the index made below knows the new text and not the
      // escaped one.
      table->rename(static_cast<uint32_t>(id), kEnd);
      break;
    }
  }
  // This form stores no digest, so it is computed, and only after the renaming so that it covers
  // the mended text.
  table->updateDigest();
  indexAll(*table);
  return table;
}

}  // namespace

ZarnStatus writeSymtab(SymbolTable& table, ByteStream& stream) {
  // The digest stands in the head, ahead of the texts, so it must be ready before anything is put.
  // This is why the table is not const.
  table.updateDigest();
  zarn_io::Writer out(stream);
  out.put(kMagic);
  out.putU32(kVersion);
  out.put({reinterpret_cast<const char*>(table.digest().data()), table.digest().size()});
  out.putU64(table.numericBase());
  out.putU64(table.count());
  uint64_t textBytes = 0;
  table.forEach([&](uint32_t, const char* text) {
    // The terminator counts, because readBody finds the end of a text by it. For "ε", "εL" and "a"
    // the sizes are 3, 4 and 2: 9 text bytes, with offsets 0, 3 and 7.
    textBytes += std::strlen(text) + 1;
    return false;
  });
  out.putU64(textBytes);
  uint64_t offset = 0;
  table.forEach([&](uint32_t, const char* text) {
    out.putU64(offset);
    offset += std::strlen(text) + 1;
    return false;
  });
  // Must go through the texts in the same order as the pass that wrote the offsets.
  table.forEach([&](uint32_t, const char* text) {
    out.put({text, std::strlen(text) + 1});
    return false;
  });
  // The puts are not checked one by one; a failed write is reported here.
  return out.finish();
}

ZarnOr<RcPtr<SymbolTable>> readSymtab(ByteStream& stream, bool withoutIndex) {
  Source source(stream);
  char magic[kMagic.size()];
  const size_t got = streamRead(stream, magic, 1, sizeof magic);
  if (got < sizeof magic) return kBadSymbols;  // Too short for any form.
  if (std::string_view(magic, sizeof magic) != kMagic) {
    // Without the magic these bytes are the beginning of the count, so they must be read again as
    // such.
    source.giveBack({magic, sizeof magic});
    return readUnmarked(source);
  }
  uint32_t version = 0;
  if (!source.readU32(version)) return kBadSymbols;
  if (version < 2) return readUnmarked(source);
  if (version > kVersion) return kBadSymbols;

  RcPtr<SymbolTable> table = makeRc<SymbolTable>(SymbolTable::Empty{});
  Sha1Digest digest{};
  if (!source.read(digest.data(), digest.size())) return kBadSymbols;
  // Taken as stored, not computed from the texts.
  table->setDigest(digest);
  uint64_t base = kOldVersionBase;
  if (version == kVersion && !source.readU64(base)) return kBadSymbols;
  // The base is checked while it still has 64 bits, before the cast below could cut it to a
  // valid-looking id.
  if (base >= kNoSymbol || !readBody(source, *table)) return kBadSymbols;
  VRN_TRY(checkEmptyLabel(*table));
  table->setNumericBase(static_cast<uint32_t>(base));
  // Follows the filling, because append does not enter texts in an index.
  if (!withoutIndex) indexAll(*table);
  return table;
}

ZarnStatus skipSymtab(ByteStream& stream) {
  constexpr ZarnError kShort = kBadSymbols;
  uint32_t version = 0;
  uint64_t base = 0;
  uint64_t count = 0;
  uint64_t textBytes = 0;
  if (streamSkip(stream, 1, kMagic.size()) != kMagic.size() || !zarn_io::readU32(stream, version)) return kShort;
  if (streamSkip(stream, 1, kSha1DigestSize) != kSha1DigestSize) return kShort;
  if (version > 2 && !zarn_io::readU64(stream, base)) return kShort;
  if (!zarn_io::readU64(stream, count) || !zarn_io::readU64(stream, textBytes)) return kShort;
  // Keeps the sum below within 64 bits. With 3 symbols and 9 text bytes, 33 bytes remain to be
  // passed over.
  if (count > (UINT64_MAX - textBytes) / 8) return kShort;
  const uint64_t rest = textBytes + 8 * count;
  return streamSkip(stream, 1, rest) == rest ? ZarnError::Ok : kShort;
}

// The stream is not put back: it stays behind whatever part of the head was needed for the answer.
// The stored texts are not read.
ZarnOr<bool> symtabMatchesStream(ByteStream& stream, const SymbolTable* table) {
  constexpr ZarnError kShort = kBadSymbols;
  if (!table || table->digest()[0] == 0) return false;
  char magic[kMagic.size()];
  if (!zarn_io::readExactly(stream, magic, sizeof magic)) return kShort;
  if (std::string_view(magic, sizeof magic) != kMagic) return false;
  uint32_t version = 0;
  if (!zarn_io::readU32(stream, version)) return kShort;
  if (version < 2) return false;
  Sha1Digest digest{};
  uint64_t base = 0;
  uint64_t count = 0;
  if (!zarn_io::readExactly(stream, digest.data(), digest.size())) return kShort;
  if (version == kVersion && !zarn_io::readU64(stream, base)) return kShort;
  if (!zarn_io::readU64(stream, count)) return kShort;
  return count == table->count() && base == table->numericBase() && digest == table->digest();
}

Owned<SymtabImageBuffer> zarn_symtab_to_image(SymbolTable& table) {
  Owned<SymtabImageBuffer> buffer = makeOwned<SymtabImageBuffer>();
  table.forEach([&](uint32_t, const char* text) {
    buffer->texts.insert(buffer->texts.end(), text, text + std::strlen(text) + 1);
    return false;
  });
  ZarnSymtabImage& image = buffer->image;
  // Copied as it is, without the refresh that writeSymtab does; a table that has no digest yet
  // gives an image with a digest of zeros.
  std::memcpy(image.digest, table.digest().data(), sizeof image.digest);
  // Set only after the loop, since each insert may move the bytes. The pointer holds as long as
  // the buffer does and its texts are left alone.
  image.texts = buffer->texts.data();
  image.count = static_cast<uint32_t>(table.count());
  image.textBytes = static_cast<uint32_t>(buffer->texts.size());
  image.numericBase = table.numericBase();
  return buffer;
}

ZarnOr<RcPtr<SymbolTable>> symtabFromImage(const ZarnSymtabImage& image) {
  constexpr ZarnError kBadImage = zarnError(ZarnKind::BadData);
  // The base that the stream form refuses too, so that a table read here can be written and read back.
  if ((image.count > 0 && !image.texts) || image.numericBase >= kNoSymbol) return kBadImage;
  RcPtr<SymbolTable> table = makeRc<SymbolTable>(SymbolTable::Empty{});
  const char* const block = reinterpret_cast<const char*>(image.texts);
  size_t at = 0;
  for (uint32_t id = 0; id < image.count; ++id) {
    // An image has no offsets, so each text begins right after the NUL of the one before. Once at
    // reaches textBytes nothing is left to search: 7 bytes holding "ε" and "εL" serve a count of
    // 2, while a count of 3 fails here.
    const void* end = at < image.textBytes ? std::memchr(block + at, '\0', image.textBytes - at) : nullptr;
    if (!end) return kBadImage;
    table->appendBorrowed(block + at);
    at = static_cast<size_t>(static_cast<const char*>(end) - block) + 1;
  }
  VRN_TRY(checkEmptyLabel(*table));
  Sha1Digest digest{};
  std::memcpy(digest.data(), image.digest, digest.size());
  table->setDigest(digest);
  table->setNumericBase(image.numericBase);
  // No index is made, so find answers kNoSymbol, but search works. Whoever holds the table must
  // keep the image's texts alive, for instance through keepAlive.
  return table;
}

RcPtr<SymbolTable> zarn_symtab_from_image(const ZarnSymtabImage& image) {
  return symtabFromImage(image).valueOr(nullptr);
}

void zarn_symtab_print(const SymbolTable& table) {
  table.forEach([](uint32_t id, const char* text) {
    printOut("%6" PRIu32 " \"%s\"\n", id, text);
    return false;
  });
}

ZarnStatus printSymtab(ByteStream& stream, const SymbolTable& table) {
  zarn_io::Writer out(stream);
  table.forEach([&](uint32_t id, const char* text) {
    out.print("%6" PRIu32 " \"%s\"\n", id, text);
    return false;
  });
  return out.finish();
}

void zarn_symtab_print_lines(const SymbolTable& table, FunctionRef<void(const char*)> fn) {
  // Reused for each symbol, so fn must copy a line that it wants to keep beyond the call.
  String line;
  table.forEach([&](uint32_t id, const char* text) {
    line = format("%" PRIu32 "\t%s\n", id, text);
    fn(line.c_str());
    return false;
  });
}

ZarnStatus saveSymtabLines(const SymbolTable& table, const char* path) {
  const RcPtr<ByteStream> stream = streamFromFileName(path, "w");
  if (streamOpen(*stream) != StreamCode::Ok) return zarnError(ZarnKind::OpenFailed);
  ZarnStatus status;
  {
    // The inner scope ends the writer before the stream is closed.
    zarn_io::Writer out(*stream);
    table.forEach([&](uint32_t, const char* text) {
      // No id is written; the order of the lines stands for it, beginning with id 0.
      out.put(text);
      out.put("\n");
      return false;
    });
    status = out.finish();
  }
  // The close happens whether or not the writing went well, and its failure counts only when there
  // is no earlier error to report.
  if (streamClose(*stream) != StreamCode::Ok && status.ok()) return zarnError(ZarnKind::WriteFailed);
  return status;
}

ZarnCode zarn_symtab_write(SymbolTable& table, ByteStream& stream) { return zarnCode(writeSymtab(table, stream)); }

RcPtr<SymbolTable> zarn_symtab_read(ByteStream& stream, bool withoutIndex) {
  // The kind of error is lost here; a caller that needs it uses readSymtab.
  return readSymtab(stream, withoutIndex).valueOr(nullptr);
}

ZarnCode zarn_symtab_skip(ByteStream& stream) { return zarnCode(skipSymtab(stream)); }

ZarnCode zarn_symtab_matches_stream(ByteStream& stream, const SymbolTable* table, bool& same) {
  ZarnOr<bool> matches = symtabMatchesStream(stream, table);
  // Also false when the read failed, so the code must be looked at to tell a failure from a table
  // that differs.
  same = matches.ok() && *matches;
  return zarnCode(matches);
}

ZarnCode zarn_symtab_print_stream(ByteStream& stream, const SymbolTable& table) {
  return zarnCode(printSymtab(stream, table));
}

ZarnCode zarn_symtab_save_lines(const SymbolTable& table, const char* path) {
  return zarnCode(saveSymtabLines(table, path));
}

}  // namespace vrn
