#include "zarn/base/tagged.h"

namespace vrn {

ZarnCode readZarnHead(ByteStream& stream, String& tag) {
  char magic[kZarnMagicLine.size()];
  if (!zarn_io::readExactly(stream, magic, sizeof magic) || std::string_view(magic, sizeof magic) != kZarnMagicLine)
    return zarnCode(ZarnKind::BadMagic);
  return zarn_io::readLine(stream, kZarnMaxTagLength, tag) ? kZarnOk : zarnCode(ZarnKind::BadData);
}

}  // namespace vrn
