/*
 * Builds segment lists that own their labels, by copying a list, making an empty one or joining
 * words into a phrase, and hands each to the caller as a new object.
 */
#include "speech/seglist.h"

#include "core/base/arithmetic.h"

namespace vrn {

Owned<seglist> seglistCopy(const seglist* list) { return list ? makeOwned<seglist>(*list) : nullptr; }

Owned<seglist> seglistCopy(const BorrowedSeglist* list) {
  if (!list) return nullptr;
  Owned<seglist> copy = makeOwned<seglist>();
  // Assigns only the shared base part; the segments need a loop because each borrowed label has to
  // become a String of its own.
  static_cast<SeglistScores&>(*copy) = *list;
  copy->hasIds = list->hasIds;
  copy->segments.reserve(list->count());
  for (const BorrowedSegment& from : list->segments) {
    copy->segments.push_back({from.begin, from.end, from.score, from.id, from.stateNumber, String(from.label)});
  }
  return copy;
}

Owned<seglist> wordListNew(size_t count) {
  Owned<seglist> list = makeOwned<seglist>();
  list->segments.resize(count);
  return list;
}

Owned<seglist> seglistJoinWords(const seglist& words) {
  Owned<seglist> joined = wordListNew(1);
  static_cast<SeglistScores&>(*joined) = words;
  Segment& phrase = joined->segments.front();
  phrase.begin = words.beginFrame();
  phrase.end = words.endFrame();
  for (const Segment& word : words.segments) {
    if (!phrase.label.empty()) phrase.label += ' ';
    phrase.label += word.label;
    // Wraps on overflow, where a plain signed addition would be undefined.
    phrase.score = wrappingAdd(phrase.score, word.score);
  }
  return joined;
}

}  // namespace vrn
