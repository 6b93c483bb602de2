// The head of every stored object of the library: the line "Zarn", then a line naming the object's kind.
#pragma once

#include <string_view>

#include "zarn/base/stream_io.h"

namespace vrn {

inline constexpr std::string_view kZarnMagicLine = "Zarn\n";
// What a tag line may hold before its newline.
inline constexpr size_t kZarnMaxTagLength = 126;

inline void writeZarnHead(zarn_io::Writer& out, std::string_view tag) {
  out.put(kZarnMagicLine);
  out.put(tag);
  out.put("\n");
}

// Whether 5 bytes came and began with "Zarn". The fifth, a newline from every writer, is not looked at. The bytes are
// consumed either way.
bool zarn_has_magic(ByteStream& stream);

// How deep the tagged objects being read on this thread lie inside one another, so that a crafted stream cannot
// nest them without end. zarn_read_tagged holds one for each object; a reader that reads an embedded object by its
// typed reader holds one around that read.
class TaggedReadDepth {
 public:
  static constexpr int kMost = 64;

  TaggedReadDepth();
  ~TaggedReadDepth();
  TaggedReadDepth(const TaggedReadDepth&) = delete;
  TaggedReadDepth& operator=(const TaggedReadDepth&) = delete;

  // Whether this object lies deeper than objects may nest; its read then gives 0x3000000.
  bool tooDeep() const { return level_ > kMost; }

 private:
  int level_;
};

// Reads both lines and leaves the kind in `tag`: BadMagic without the first line, BadData without the second.
ZarnStatus readZarnHead(ByteStream& stream, String& tag);

}  // namespace vrn
