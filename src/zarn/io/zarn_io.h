// Transducers in streams and files.
//
// Every stream object begins with "Zarn" and a newline, then a line with its kind tag, then the kind's body. One
// constant table maps the tags to their readers, and says what each reads, so that a caller who expects a transducer
// never receives a hash table. Files are read by extension: "ltran", "rtran", "nano" and "zarn" hold a stream object.
// They are written by extension too: "att" as AT&T text, "dot" as graph text, anything else as the stream form.
#pragma once

#include "core/base/memory.h"
#include "core/collections/byte_hash.h"
#include "zarn/base/tagged.h"
#include "zarn/graph/trans.h"

namespace vrn {

// Reads one tagged transducer. A stream without the header gives 0x1000000; a tag that no reader has, or whose reader
// makes something other than a transducer (with a message that says what it holds), or objects nested too deep, give
// 0x3000000. Otherwise the reader's code.
// With table flag 1 the readers make symbol tables without their string index.
ZarnOr<TransPtr> readTagged(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag);
// A tagged string hash table, under the library's lock; another kind of object gives 0x3000000.
ZarnOr<Owned<uhash>> readTaggedHash(ByteStream& stream);
// The kind of the object that embeds others, which they may hold in turn: its tag, and its reader of what follows.
struct EmbeddingKind {
  std::string_view tag;
  ZarnOr<TransPtr> (*read)(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs);
};
// A transducer that a stored object holds: a dynamic, nano or LOUD one, or one of the embedding kind. The stream's own
// code for a missing header; 0x3000000 for another tag or for objects nested too deep.
ZarnOr<TransPtr> readEmbeddedPart(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs, EmbeddingKind kind);
// readTagged under the library's lock.
ZarnOr<TransPtr> readTrans(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag);
// Reads a file through the table of extensions: 0x9000000 for an extension without a reader. The extension follows
// the last point, unless that is the first character of the name.
ZarnOr<TransPtr> readFile(const char* name, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag);
// The reader of the stream-object extensions: 0x2000000 when the file cannot be opened.
ZarnOr<TransPtr> openTaggedFile(const char* name, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag);
// Writes in the form that the extension asks for, text with 6 weight bits. The stream form is written after sorting
// the arcs by ids, which changes the transducer. `sorted` is for AT&T text.
ZarnStatus writeFile(zarn_trans& t, const char* name, bool sorted);

// The same operations with the code apart; a read that fails gives none.
TransPtr zarn_read_tagged(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag);

// zarn_read_tagged under the library's lock.
TransPtr zarn_read(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag);

// Reads a file through the table of extensions: 0x9000000 for an extension without a reader. The extension follows
// the last point, unless that is the first character of the name.
ZarnCode zarn_read_file(const char* name, zarn_symtab* inputs, zarn_symtab* outputs, TransPtr& result, int tableFlag);

// The reader of the stream-object extensions: 0x2000000 when the file cannot be opened.
ZarnCode zarn_open_tagged_file(TransPtr& result, const char* name, zarn_symtab* inputs, zarn_symtab* outputs,
                               int tableFlag);

// Writes in the form that the extension asks for, text with 6 weight bits. The stream form is written after sorting
// the arcs by ids, which changes the transducer. `sorted` is for AT&T text.
ZarnCode zarn_write_file(zarn_trans& t, const char* name, bool sorted);

// The sizes of the symbol tables of the transducer in a file; both 0, and the reader's code, when it cannot be read.
ZarnCode zarn_file_symbol_counts(const char* name, uint64_t& inputs, uint64_t& outputs);

// The extension of a file name, empty when there is none.
std::string_view zarn_file_extension(std::string_view name);

}  // namespace vrn
