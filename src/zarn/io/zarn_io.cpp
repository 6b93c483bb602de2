#include "zarn/io/zarn_io.h"

#include <cstring>

#include "core/platform/concurrency.h"
#include "core/stream/byte_stream.h"
#include "core/stream/file_streams.h"
#include "zarn/base/hash_text.h"
#include "zarn/base/tagged.h"
#include "zarn/classes/class_forms.h"
#include "zarn/loud/loudertrans.h"
#include "zarn/nano/nano_forms.h"
#include "zarn/text/att_text.h"

namespace vrn {
namespace {

constexpr int kTextBits = 6;
constexpr ZarnCode kBadData = zarnCode(ZarnKind::BadData);

using TransReader = TransPtr (*)(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs,
                                 int tableFlag);

// What a tag's reader makes.
enum class TaggedType : uint8_t { Transducer, HashTable };

using HashReader = Owned<uhash> (*)(ByteStream& stream, ZarnCode& code);

struct TagRow {
  std::string_view tag;
  TaggedType type;
  TransReader readTransducer;
  HashReader readHash;
};

// The readers of the stream forms, one row each. The forms that other objects embed are read by those objects'
// readers directly and have no row.
TransPtr readNano(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag) {
  return zarn_nano_read(stream, code, inputs, outputs, tableFlag);
}

TransPtr readClasses(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag) {
  return zarn_classtrans2_read(stream, code, inputs, outputs, tableFlag);
}

TransPtr readLoud(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag) {
  return zarn_loud_read(stream, code, inputs, outputs, tableFlag);
}

constexpr TagRow kTagReaders[] = {
    {kUhashTag, TaggedType::HashTable, nullptr, zarn_uhash_read_text},
    {kNanoTag, TaggedType::Transducer, readNano, nullptr},
    {kClassTag, TaggedType::Transducer, readClasses, nullptr},
    {kLoudTag, TaggedType::Transducer, readLoud, nullptr},
};

using FileOpener = ZarnCode (*)(TransPtr& result, const char* name, zarn_symtab* inputs, zarn_symtab* outputs,
                                int tableFlag);

struct ExtensionRow {
  std::string_view extension;
  FileOpener open;
};

constexpr ExtensionRow kFileReaders[] = {
    {"ltran", zarn_open_tagged_file},
    {"rtran", zarn_open_tagged_file},
    {"nano", zarn_open_tagged_file},
    {"zarn", zarn_open_tagged_file},
};

// Reads the head and finds the tag's row. Null with the code set when there is none, or when nesting goes too deep.
const TagRow* readHead(ByteStream& stream, const TaggedReadDepth& depth, ZarnCode& code) {
  code = kZarnOk;
  if (depth.tooDeep()) {
    code = kBadData;
    return nullptr;
  }
  String tag;
  code = readZarnHead(stream, tag);
  if (code != kZarnOk) return nullptr;
  for (const TagRow& row : kTagReaders) {
    if (row.tag == tag) return &row;
  }
  code = kBadData;
  return nullptr;
}

}  // namespace

TransPtr zarn_read_tagged(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs,
                          int tableFlag) {
  const RcPtr<ByteStream> held(&stream);
  const TaggedReadDepth depth;
  const TagRow* row = readHead(stream, depth, code);
  if (row && row->type == TaggedType::Transducer) return row->readTransducer(stream, code, inputs, outputs, tableFlag);
  if (row) code = kBadData;
  return nullptr;
}

Owned<uhash> zarn_read_hash(ByteStream& stream, ZarnCode& code) {
  const LockGuard lock(StaticMutex::Registry);
  const RcPtr<ByteStream> held(&stream);
  const TaggedReadDepth depth;
  const TagRow* row = readHead(stream, depth, code);
  if (row && row->type == TaggedType::HashTable) return row->readHash(stream, code);
  if (row) code = kBadData;
  return nullptr;
}

TransPtr zarn_read(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag) {
  const LockGuard lock(StaticMutex::Registry);
  return zarn_read_tagged(stream, code, inputs, outputs, tableFlag);
}

std::string_view zarn_file_extension(std::string_view name) {
  const size_t point = name.rfind('.');
  if (point == std::string_view::npos || point == 0) return {};
  return name.substr(point + 1);
}

ZarnCode zarn_read_file(const char* name, zarn_symtab* inputs, zarn_symtab* outputs, TransPtr& result, int tableFlag) {
  result = nullptr;
  const std::string_view extension = zarn_file_extension(name);
  for (const ExtensionRow& row : kFileReaders) {
    if (row.extension == extension) {
      const LockGuard lock(StaticMutex::Registry);
      return row.open(result, name, inputs, outputs, tableFlag);
    }
  }
  return zarnCode(ZarnKind::UnknownFileType);
}

ZarnCode zarn_file_symbol_counts(const char* name, uint64_t& inputs, uint64_t& outputs) {
  inputs = 0;
  outputs = 0;
  TransPtr t;
  const ZarnCode code = zarn_read_file(name, nullptr, nullptr, t, 0);
  if (code != kZarnOk || !t) return code;
  inputs = zarn_input_symbols(*t) ? zarn_input_symbols(*t)->count() : 0;
  outputs = zarn_output_symbols(*t) ? zarn_output_symbols(*t)->count() : 0;
  return kZarnOk;
}

ZarnCode zarn_open_tagged_file(TransPtr& result, const char* name, zarn_symtab* inputs, zarn_symtab* outputs,
                               int tableFlag) {
  const RcPtr<ByteStream> stream = streamFromFileName(name, "r");
  if (!stream || !streamOk(*stream)) {
    result = nullptr;
    return zarnCode(ZarnKind::OpenFailed);
  }
  ZarnCode code = kZarnOk;
  result = zarn_read_tagged(*stream, code, inputs, outputs, tableFlag);
  return code;
}

ZarnCode zarn_write_file(zarn_trans& t, const char* name, bool sorted) {
  const std::string_view extension = zarn_file_extension(name);
  if (extension == "dot") return zarn_write_dot_file(t, kTextBits, name);
  if (extension == "att") return zarn_write_att_file(t, kTextBits, name, sorted);

  const RcPtr<ByteStream> stream = streamFromFileName(name, "w");
  if (!stream || streamOpen(*stream) != StreamCode::Ok) return zarnCode(ZarnKind::OpenFailed);
  zarn_sort_arcs(t);
  const ZarnCode code = zarn_write(t, *stream);
  const bool closed = streamClose(*stream) == StreamCode::Ok;
  if (code != kZarnOk) return code;
  return closed ? kZarnOk : zarnCode(ZarnKind::WriteFailed);
}

}  // namespace vrn
