/*
 * Sends hand-made NLU lists through the spotfilter-textnorm element and checks which entity words
 * its rules rewrite. For an entity inside an intent, the rules see the intent, the label and the
 * words joined by "%", such as "play%artist%the beatles". The new words go back into the same
 * list, whose length stays as it was. Partial results, results with an empty text and lists
 * outside an intent pass unchanged.
 */
#include <gmock/gmock.h>

#include "core/container/object.h"
#include "model_builder/text_models.h"
#include "search/result_rig.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::StartsWith;

// A rule of a single node: matching starts at node 0, and once the text is read the rule accepts.
TextRule literal(const std::string& text, const std::string& replacement) {
  return {.nodes = {{.kind = TextNode::Literal, .text = text, .next = {kTextAccept}}},
          .starts = {0},
          .replacement = replacement};
}

// The "%y" rule can match only where a "%" stands before the word, so it shows that the rules see
// more than the words. It also matches its own output, which makes a second rewrite visible.
RcPtr<CntrObj> rules() {
  return makeObject(buildTextNormRules({literal("the beatles", "The Beatles"), literal("%y", "%yy")}));
}

// The items become the one list of the one phrase entry. The text is not empty by default, because
// the element leaves a result with an empty text alone.
ResultPtr resultOf(const Texts& items, const char* text = "some text") {
  ResultPtr result = makeRc<DataFlowDecoderResult>();
  result->phrase = wordListNew(1);
  result->phrase->segments[0].label = text;
  Owned<seglist> list = wordListNew(0);
  for (const std::string& item : items) list->segments.push_back({.score = 7, .label = String(item)});
  result->nluLists.resize(1);
  result->nluLists[0].push_back(std::move(list));
  return result;
}

// Reads the first list of the first entry, the one that resultOf fills, so the result must have
// it.
Texts itemsOf(const ResultPtr& result) {
  Texts items;
  for (const Segment& segment : result->nluLists[0][0]->segments) items.emplace_back(segment.label);
  return items;
}

// Without rules the element is added with no settings at all.
struct TextNormEntities : testing::Test, ResultRig {
  explicit TextNormEntities(bool withRules = true) {
    BinBuilder::Settings settings;
    if (withRules) settings.emplace_back("text-normalization", rules());
    input("in").add("norm", "spotfilter-textnorm", settings).connect("in", "norm");
    endWith("norm");
  }

  Texts normalised(const Texts& items) {
    const ResultPtr result = resultOf(items);
    send(result);
    return itemsOf(result);
  }
};

TEST_F(TextNormEntities, RewritesTheEntitiesInsideAnIntent) {
  // The whole replacement goes into the first word's item, and the items left over become empty,
  // so the brackets keep their places.
  EXPECT_THAT(normalised({"{ play", "{ artist", "the", "beatles", "}", "}"}),
              ElementsAre("{ play", "{ artist", "The Beatles", "", "}", "}"));
  // Outside an intent, an entity is left alone; one with a bracket inside is not an entity, but the inner one is.
  EXPECT_THAT(normalised({"{ artist", "the", "beatles", "}"}), ElementsAre("{ artist", "the", "beatles", "}"));
  EXPECT_THAT(normalised({"{ play", "{ song", "the", "beatles", "{ artist", "the", "beatles", "}", "}", "}"}),
              ElementsAre("{ play", "{ song", "the", "beatles", "{ artist", "The Beatles", "", "}", "}", "}"));
  // An unclosed bracket ends with the list; a stray "}" ends it there.
  EXPECT_THAT(normalised({"{ play", "{ artist", "the", "beatles"}),
              ElementsAre("{ play", "{ artist", "The Beatles", ""));
  EXPECT_THAT(normalised({"}", "{ play", "{ artist", "the", "beatles"}),
              ElementsAre("}", "{ play", "{ artist", "the", "beatles"));
  // The labels are part of the text that the rules see: "%y" matches after them.
  EXPECT_THAT(normalised({"{ a", "{ b", "y", "}", "{ c", "y", "z", "}", "}"}),
              ElementsAre("{ a", "{ b", "yy", "}", "{ c", "yy z", "", "}", "}"));
}

TEST_F(TextNormEntities, RewritesAnEarlyFinalResultOnce) {
  // A second rewrite would show: "a%b%y" becomes "a%b%yy", which holds "%y" again and would turn
  // into "a%b%yyy".
  const ResultPtr early = resultOf({"{ a", "{ b", "y", "}", "}"});
  early->set(DataFlowDecoderResult::kEarlyFinal);
  send(early);
  const ResultPtr partial = resultOf({"{ a", "{ b", "y", "}", "}"});
  partial->set(DataFlowDecoderResult::kPartial);
  send(partial);  // Partial results of the next utterance may come before the confirmation.
  // The early flag is still set on this second send; having been rewritten once is enough for the
  // result to be left alone.
  send(early);
  EXPECT_EQ(heard.size(), 2u);
  EXPECT_THAT(itemsOf(early), ElementsAre("{ a", "{ b", "yy", "}", "}"));
  // Words that an earlier rewrite left empty are passed over.
  EXPECT_THAT(normalised({"{ a", "{ b", "", "y", "}", "}"}), ElementsAre("{ a", "{ b", "yy", "", "}", "}"));
}

TEST_F(TextNormEntities, PassesOtherResultsOnUntouched) {
  const Texts items{"{ play", "{ artist", "the", "beatles", "}", "}"};
  const ResultPtr partial = resultOf(items);
  partial->set(DataFlowDecoderResult::kPartial);
  send(partial);
  EXPECT_EQ(itemsOf(partial), items);
  // This result is final and has lists, but its phrase text is empty, which alone keeps the rules
  // from being applied.
  const ResultPtr silent = resultOf(items, "");
  send(silent);
  EXPECT_EQ(itemsOf(silent), items);
  // No NLU lists at all: there is nothing to rewrite, and the result must still come out.
  const ResultPtr plain = makeRc<DataFlowDecoderResult>();
  plain->phrase = wordListNew(1);
  plain->phrase->segments[0].label = "no lists";
  send(plain);
  EXPECT_EQ(heard.size(), 2u);  // The handler hears final results only.
}

TEST_F(TextNormEntities, StopsAtAFailureOfTheRules) {
  // The first entity can be rewritten; the second has a word of 70000 letters, on which the rules
  // fail.
  const ResultPtr result =
      resultOf({"{ play", "{ artist", "the", "beatles", "}", "{ x", std::string(70000, 'a'), "}", "}"});
  EXPECT_THAT(refusalOf([&] { send(result); }),
              StartsWith("1 text normalization error 0x70000000 while processing \"play%x%aaa"));
  // Entities are written back one by one in list order, so a failure does not undo the earlier
  // ones.
  EXPECT_THAT(itemsOf(result)[2], "The Beatles");  // What came before stays rewritten.
  // The failure goes to the sender, and the result does not reach the handler.
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(refusalOf([&] { set("norm.txt-condition", 40000); }), "5 txt-condition value must be 0..32767, not 40000");
}

struct TextNormWithoutRules : TextNormEntities {
  TextNormWithoutRules() : TextNormEntities(false) {}
};

TEST_F(TextNormWithoutRules, PassesResultsOn) {
  const Texts items{"{ play", "{ artist", "the", "beatles", "}", "}"};
  EXPECT_EQ(normalised(items), items);
  set("norm.text-normalization", rules());
  // Rules set after a result has gone through apply to the next one.
  EXPECT_THAT(normalised(items), ElementsAre("{ play", "{ artist", "The Beatles", "", "}", "}"));
}

}  // namespace
}  // namespace vrn::test
