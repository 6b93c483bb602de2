/*
 * Picks the code that reads or writes a transducer, by the tag line in a stream or by the
 * extension of a file name. A file read goes from readFile through its extension row to
 * openTaggedFile and then to readTagged, which finds the tag's row and hands the rest of the
 * stream to that row's reader. readTagged takes no lock itself: readTrans and readFile hold the
 * registry lock around it, inside zarnGuarded. Writing goes through writeByExtension, which
 * chooses between two text forms and the stream form.
 */
#include "zarn/io/zarn_io.h"

#include <cstring>

#include "core/base/format.h"
#include "core/platform/concurrency.h"
#include "core/stream/byte_stream.h"
#include "core/stream/file_streams.h"
#include "zarn/base/hash_text.h"
#include "zarn/base/memory_guard.h"
#include "zarn/base/tagged.h"
#include "zarn/classes/class_forms.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/loud/loudertrans.h"
#include "zarn/nano/nano_forms.h"
#include "zarn/text/att_text.h"

namespace vrn {
namespace {

constexpr int kTextBits = 6;
constexpr ZarnError kBadData = zarnError(ZarnKind::BadData);

using TransReader = ZarnOr<TransPtr> (*)(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag);

// What a tag's reader makes.
enum class TaggedType : uint8_t { Transducer, HashTable };

using HashReader = ZarnOr<Owned<uhash>> (*)(ByteStream& stream);

// Only the reader that matches `type` is set and the other pointer is null, so `type` has to be
// checked before a call through the row.
struct TagRow {
  std::string_view tag;
  TaggedType type;
  TransReader readTransducer;
  HashReader readHash;
};

// The readers of the stream forms, one row each. The forms that other objects embed are read by those objects'
// readers directly and have no row.
template <typename T, ZarnOr<T> (*read)(ByteStream&, zarn_symtab*, zarn_symtab*, int)>
ZarnOr<TransPtr> readAs(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag) {
  // The readers give different pointer types. One instance of this wrapper per reader brings them
  // to the single signature that a row can hold.
  return zarnAnswerAs<TransPtr>(read(stream, inputs, outputs, tableFlag));
}

// readDynatrans has no table flag, so the flag is accepted to fit the row and then dropped.
ZarnOr<TransPtr> readDynatransForm(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs, int) {
  return zarnAnswerAs<TransPtr>(readDynatrans(stream, inputs, outputs));
}

constexpr TagRow kTagReaders[] = {
    {kUhashTag, TaggedType::HashTable, nullptr, readUhashText},
    {kDynatransTag, TaggedType::Transducer, readDynatransForm, nullptr},
    {kNanoTag, TaggedType::Transducer, readAs<RcPtr<nanotrans>, readNano>, nullptr},
    {kClassTag, TaggedType::Transducer, readAs<RcPtr<classtrans2>, readClasstrans2>, nullptr},
    {kLoudTag, TaggedType::Transducer, readAs<RcPtr<loudertrans>, readLoud>, nullptr},
};

using FileOpener = ZarnOr<TransPtr> (*)(const char* name, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag);

struct ExtensionRow {
  std::string_view extension;
  FileOpener open;
};

// The extension only admits a file; the tag inside it selects the reader. A dynatrans object
// stored as "x.nano" is therefore still read as a dynatrans.
constexpr ExtensionRow kFileReaders[] = {
    {"ltran", openTaggedFile},
    {"rtran", openTaggedFile},
    {"nano", openTaggedFile},
    {"zarn", openTaggedFile},
};

// Reads the head and finds the tag's row: BadData when there is none, or when nesting goes too deep.
ZarnOr<const TagRow*> readHead(ByteStream& stream, const TaggedReadDepth& depth) {
  // Tested before a byte is taken, so an object nested too deep leaves the stream where it was.
  if (depth.tooDeep()) return kBadData;
  String tag;
  VRN_TRY(readZarnHead(stream, tag));
  for (const TagRow& row : kTagReaders) {
    // The row lies in a constant table, so the pointer stays valid after the return.
    if (row.tag == tag) return &row;
  }
  return kBadData;
}

}  // namespace

ZarnOr<TransPtr> readTagged(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag) {
  const RcPtr<ByteStream> held(&stream);
  // Has to outlive the reader's call below: parts nested in this object are read during that call,
  // and the depth must cover them.
  const TaggedReadDepth depth;
  ZarnOr<const TagRow*> row = readHead(stream, depth);
  if (!row.ok()) return row.takeStatus();
  if ((*row)->type != TaggedType::Transducer) {
    // The tag is a view without a promised terminator, so it is printed with its length.
    return ZarnStatus(kBadData, format("The stream holds a string hash table (\"%.*s\"), not a transducer.",
                                       static_cast<int>((*row)->tag.size()), (*row)->tag.data()));
  }
  return (*row)->readTransducer(stream, inputs, outputs, tableFlag);
}

ZarnOr<TransPtr> readEmbeddedPart(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs, EmbeddingKind kind) {
  const TaggedReadDepth depth;
  String tag;
  // The head is read before the depth is tested, the reverse of readHead. A part that is both
  // without a header and nested too deep thus gives the stream's code.
  VRN_TRY(readZarnHead(stream, tag));
  if (depth.tooDeep()) return zarnError(ZarnKind::BadData);
  if (tag == kDynatransTag) return zarnAnswerAs<TransPtr>(readDynatrans(stream, inputs, outputs));
  // The embedding object supplies its own tag and reader, so this function needs no fixed case for
  // it. No table flag comes down to the parts: nano and LOUD ones are read with 0.
  if (tag == kind.tag) return kind.read(stream, inputs, outputs);
  if (tag == kNanoTag) return zarnAnswerAs<TransPtr>(readNano(stream, inputs, outputs, 0));
  if (tag == kLoudTag) return zarnAnswerAs<TransPtr>(readLoud(stream, inputs, outputs, 0));
  return zarnError(ZarnKind::BadData);
}

ZarnOr<Owned<uhash>> readTaggedHash(ByteStream& stream) {
  const LockGuard lock(StaticMutex::Registry);
  const RcPtr<ByteStream> held(&stream);
  const TaggedReadDepth depth;
  ZarnOr<const TagRow*> row = readHead(stream, depth);
  if (!row.ok()) return row.takeStatus();
  // The head is already consumed here, so the same stream cannot be handed on to another reader
  // unless it is first moved back.
  if ((*row)->type != TaggedType::HashTable) return kBadData;
  return (*row)->readHash(stream);
}

ZarnOr<TransPtr> readTrans(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag) {
  return zarnGuarded(ZarnComponent::Dynatrans, [&]() -> ZarnOr<TransPtr> {
    // Taken inside the guarded call, so it is released on leaving the lambda, before zarnGuarded
    // returns.
    const LockGuard lock(StaticMutex::Registry);
    return readTagged(stream, inputs, outputs, tableFlag);
  });
}

TransPtr zarn_read_tagged(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs,
                          int tableFlag) {
  return splitZarnCode(readTagged(stream, inputs, outputs, tableFlag), code);
}

TransPtr zarn_read(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag) {
  return splitZarnCode(readTrans(stream, inputs, outputs, tableFlag), code);
}

std::string_view zarn_file_extension(std::string_view name) {
  const size_t point = name.rfind('.');
  // The whole name is searched, directories included: "a.b.nano" gives "nano", ".nano" gives
  // nothing, and "dir.x/file" gives "x/file". The result is a view into the caller's text and must
  // not outlive it.
  if (point == std::string_view::npos || point == 0) return {};
  return name.substr(point + 1);
}

ZarnOr<TransPtr> readFile(const char* name, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag) {
  const std::string_view extension = zarn_file_extension(name);
  for (const ExtensionRow& row : kFileReaders) {
    // The match is exact, case included, so "NANO" finds no row.
    if (row.extension == extension) {
      return zarnGuarded(ZarnComponent::Dynatrans, [&]() -> ZarnOr<TransPtr> {
        const LockGuard lock(StaticMutex::Registry);
        return row.open(name, inputs, outputs, tableFlag);
      });
    }
  }
  return zarnError(ZarnKind::UnknownFileType);
}

ZarnOr<TransPtr> openTaggedFile(const char* name, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag) {
  const RcPtr<ByteStream> stream = streamFromFileName(name, "r");
  // Having no stream and having one in a failed state both count as a failed open.
  if (!stream || !streamOk(*stream)) return zarnError(ZarnKind::OpenFailed);
  return readTagged(*stream, inputs, outputs, tableFlag);
}

namespace {

ZarnStatus writeByExtension(zarn_trans& t, const char* name, bool sorted) {
  const std::string_view extension = zarn_file_extension(name);
  // The two text forms return here, before the sort below, so the arcs are sorted for the stream
  // form alone.
  if (extension == "dot") return writeDotFile(t, kTextBits, name);
  if (extension == "att") return writeAttFile(t, kTextBits, name, sorted);

  const RcPtr<ByteStream> stream = streamFromFileName(name, "w");
  if (!stream || streamOpen(*stream) != StreamCode::Ok) return zarnError(ZarnKind::OpenFailed);
  // Sorting waits until the file is open, so a failed open leaves the arcs in their old order.
  zarn_sort_arcs(t);
  ZarnStatus status = writeTrans(t, *stream);
  // The stream is closed even after a failed write. The write's own status is reported first; a
  // failed close counts only when the write went well, since buffered data may reach the file as
  // late as that.
  const bool closed = streamClose(*stream) == StreamCode::Ok;
  if (failed(status)) return status;
  return closed ? ZarnError::Ok : zarnError(ZarnKind::WriteFailed);
}

}  // namespace

ZarnStatus writeFile(zarn_trans& t, const char* name, bool sorted) {
  return zarnGuarded(ZarnComponent::Dynatrans, [&] { return writeByExtension(t, name, sorted); });
}

ZarnCode zarn_read_file(const char* name, zarn_symtab* inputs, zarn_symtab* outputs, TransPtr& result, int tableFlag) {
  return splitZarnResult(readFile(name, inputs, outputs, tableFlag), result);
}

ZarnCode zarn_file_symbol_counts(const char* name, uint64_t& inputs, uint64_t& outputs) {
  // Cleared before the read, so that an early return leaves no old counts with the caller.
  inputs = 0;
  outputs = 0;
  ZarnOr<TransPtr> read = readFile(name, nullptr, nullptr, 0);
  if (!read.ok()) return zarnCode(read);
  const TransPtr& t = *read;
  // A transducer may lack either table, which counts as 0 symbols and is no error.
  inputs = zarn_input_symbols(*t) ? zarn_input_symbols(*t)->count() : 0;
  outputs = zarn_output_symbols(*t) ? zarn_output_symbols(*t)->count() : 0;
  return kZarnOk;
}

ZarnCode zarn_open_tagged_file(TransPtr& result, const char* name, zarn_symtab* inputs, zarn_symtab* outputs,
                               int tableFlag) {
  return splitZarnResult(openTaggedFile(name, inputs, outputs, tableFlag), result);
}

ZarnCode zarn_write_file(zarn_trans& t, const char* name, bool sorted) { return zarnCode(writeFile(t, name, sorted)); }

}  // namespace vrn
