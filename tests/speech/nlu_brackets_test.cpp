/*
 * Checks that a flat list of items is read as nested brackets, each with its opening and end item,
 * depth, outermost bracket and number of direct children.
 */
#include "speech/nlu_brackets.h"

#include <gmock/gmock.h>

namespace vrn {
namespace {

Vector<Segment> itemsOf(std::initializer_list<const char*> texts) {
  Vector<Segment> items;
  for (const char* text : texts) items.push_back({.label = text});
  return items;
}

std::vector<std::tuple<size_t, size_t, size_t, size_t, size_t>> fieldsOf(const Vector<NluBracket>& brackets) {
  std::vector<std::tuple<size_t, size_t, size_t, size_t, size_t>> fields;
  for (const NluBracket& b : brackets) fields.emplace_back(b.opening, b.end, b.depth, b.outermost, b.children);
  return fields;
}

// An opening item needs a blank and a name after "{", so "{x" is plain text and the "}" behind it
// closes "{ play" at item 8. `outermost` is an index into the brackets, not the items: "{ b" opens
// at item 9 but is bracket 3, its own outermost. Left open, it ends at 10, the list's size.
TEST(NluBrackets, NestAsTheirItemsSay) {
  using testing::ElementsAre;
  using Fields = std::tuple<size_t, size_t, size_t, size_t, size_t>;
  // opening, end, depth, outermost, children
  EXPECT_THAT(fieldsOf(nluBrackets(itemsOf({"{ play", "{ song", "x", "{ artist", "y", "}", "}", "{x", "}", "{ b"}))),
              ElementsAre(Fields{0, 8, 1, 0, 1}, Fields{1, 6, 2, 0, 1}, Fields{3, 5, 3, 0, 0}, Fields{9, 10, 1, 3, 0}));
  // A bracket left open ends with the list, and a stray closing item ends the list.
  EXPECT_THAT(fieldsOf(nluBrackets(itemsOf({"{ a", "w", "}", "}", "{ b", "w"}))), ElementsAre(Fields{0, 2, 1, 0, 0}));
  EXPECT_TRUE(nluBrackets(itemsOf({"w", "{", "}"})).empty());
}

// A million levels would exhaust an ordinary call stack if each took a call.
TEST(NluBrackets, ParseAnyDepthWithoutRecursion) {
  Vector<Segment> items(1000000, Segment{.label = "{ a"});
  const Vector<NluBracket> brackets = nluBrackets(items);
  ASSERT_EQ(brackets.size(), items.size());
  EXPECT_EQ(brackets.back().depth, items.size());
  EXPECT_EQ(brackets.back().outermost, 0u);
}

}  // namespace
}  // namespace vrn
