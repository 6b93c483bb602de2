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

// Reads both lines and leaves the kind in `tag`: BadMagic without the first line, BadData without the second.
ZarnCode readZarnHead(ByteStream& stream, String& tag);

}  // namespace vrn
