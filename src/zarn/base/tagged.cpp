/*
 * Checks the two opening lines of a stored object, and counts per thread how many depth guards are
 * alive. The outermost guard gets level 1, and its destructor brings the count back to 0.
 */
#include "zarn/base/tagged.h"

namespace vrn {
namespace {

thread_local int nesting = 0;

}  // namespace

TaggedReadDepth::TaggedReadDepth() : level_(++nesting) {}
TaggedReadDepth::~TaggedReadDepth() { --nesting; }

bool zarn_has_magic(ByteStream& stream) {
  char head[kZarnMagicLine.size()];
  return streamRead(stream, head, 1, sizeof head) == sizeof head &&
         std::string_view(head, sizeof head - 1) == kZarnMagicLine.substr(0, sizeof head - 1);
}

ZarnStatus readZarnHead(ByteStream& stream, String& tag) {
  if (!zarn_has_magic(stream)) return zarnError(ZarnKind::BadMagic);
  return zarn_io::readLine(stream, kZarnMaxTagLength, tag) ? ZarnError::Ok : zarnError(ZarnKind::BadData);
}

}  // namespace vrn
