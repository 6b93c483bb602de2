/*
 * Checks what handlers can read of a recognition result through a callback filter, and how
 * bracketed labels are parsed into intents, slots and entities. The fixture sends hand-made
 * results into a flow; handlers set with on() run inside the push, read settings of "out" and note
 * strings in heard, which is compared after the push has returned. Reads made after the push show
 * which answers end with the handler. The last two tests call NluMatch directly, and the second
 * holds it against plainParse, a slower parse kept here, on random label lists.
 */
#include <random>

#include "search/filters/nlu_match.h"
#include "search/result_rig.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Each text becomes one segment: "{ name" opens a slot, "}" closes it, anything else is a word.
// The score 1 << 27 reads as 0.5, since scores are scaled by 2 to the power of -28.
Owned<seglist> matchOf(const Texts& labels) {
  Owned<seglist> list = wordListNew(0);
  for (const std::string& label : labels) list->segments.push_back({.score = 1 << 27, .label = label.c_str()});
  return list;
}

// Each entry is one match, and all go into a single list, so their order gives nlu-match-index.
ResultPtr withMatches(const std::vector<Texts>& matches) {
  ResultPtr result = resultOf("heard", 0, 1);
  result->nluLists.resize(1);
  for (const Texts& labels : matches) result->nluLists[0].push_back(matchOf(labels));
  return result;
}

// The rig has a handler of its own on out.callback that notes the span, so a test that sets none
// still fills heard.
struct CallbackFilter : testing::Test, ResultRig {
  CallbackFilter() {
    input("in");
    endWith("in");
  }

  Texts spans(const char* iterator) {
    return collect(iterator, [this] { return span(); });
  }
};

TEST_F(CallbackFilter, AnswersForTheResultOnlyWhileItsHandlerRuns) {
  const ResultPtr result = makeRc<DataFlowDecoderResult>();
  // A frame is 15 ms and the result starts 100 frames in, so frame 2 is frame 102, at 102 * 15 =
  // 1530 ms and, with 240 samples to a frame, at sample 24480. The word scores add up to 80, and
  // 80 / 32 = 2.5; durScore gives 48 / 32 = 1.5.
  result->words = listOf({{2, 5, 64, 3, 0, "go"}, {5, 9, 16, 6, 0, "on"}});
  result->words->hasIds = true;
  result->words->durScore = 48;
  result->words->confidence = 8000;
  result->phrase = seglistJoinWords(*result->words);
  result->phrase->SNR = 12;
  result->phones = listOf({{.begin = 2, .end = 9, .label = "g"}});
  result->frameMs = 15;
  result->frameOffset = 100;
  result->svScore = 0.5;
  result->pqScore = 0.75;

  on("out.callback", [&] {
    heard.push_back(read("out", {"recog-score", "confidence-score"}));
    EXPECT_EQ(read("out", {"begin-frame", "end-frame", "begin-sample", "end-sample"}), "102 109 24480 26160");
    EXPECT_EQ(read("out", {"id", "total-score", "sv-score", "pq-score", "snr"}), "7 1.5 0.5 0.75 12");
    // The phone iterator, run inside a word, gives the whole phone list and not the phones of that
    // word. The snr read here is the word's own 0, not the phrase's 12.
    const Texts words = collect("out.word-iterator", [&] {
      EXPECT_THAT(spans("out.phone-iterator"), ElementsAre("g 1530 1635"));
      return span() + " " + read("out", {"result-index", "result-count", "snr"});
    });
    EXPECT_THAT(words, ElementsAre("go 1530 1575 0 2 0", "on 1575 1635 1 2 0"));
    EXPECT_THAT(spans("out.nlu-word-iterator"), ElementsAre("go 1530 1575", "on 1575 1635"));
    EXPECT_THAT(spans("out.model-iterator"), IsEmpty());
    EXPECT_EQ(span(), "go on 1530 1635");
  });
  send(result);
  // The second push divides by 160 in place of 32: 80 / 160 = 0.5. The confidence reads as -1
  // until its flag is set.
  result->scoreScale = 160;
  result->set(DataFlowDecoderResult::kHasConfidence);
  send(result);

  EXPECT_THAT(heard, ElementsAre("2.5 -1", "0.5 0.25"));
  // With the handler over there is no current result, hence error 36. The count of 1 shows that
  // the flow keeps no reference either.
  EXPECT_EQ(read("out", {"text", "word-iterator", "nlu-slot-name"}), "error 36 error 36 error 36");
  EXPECT_EQ(rcRefCount(result.get()), 1);
}

TEST_F(CallbackFilter, AResultWithoutListsReadsAsEmpty) {
  on("out.callback", [&] { heard.push_back(span() + " " + read("out", {"recog-score", "result-count", "id"})); });
  send(makeRc<DataFlowDecoderResult>());
  EXPECT_THAT(heard, ElementsAre(" 0 0 0 0 error 36"));
}

TEST(CallbackFilters, EachHandlesPartialOrFinalResultsAndPassesBothOn) {
  ResultRig rig;
  rig.input("in").add("early", "spotfilter-callback", {{"pass-through", 1}, {"partial", 1}}).connect("in", "early");
  rig.endWith("early");
  rig.on("early.callback", [&] { rig.heard.push_back("P " + rig.read("early.text")); });

  const ResultPtr partial = resultOf("a", 0, 1);
  // "early" handles partial results only and "out" final ones only, but "early" passes both on. So
  // "a" is heard from the first alone and "b" from the second alone.
  partial->set(DataFlowDecoderResult::kPartial);
  rig.send(partial);
  rig.send(resultOf("b", 0, 2));
  EXPECT_THAT(rig.heard, ElementsAre("P a", "b 0 20"));
  EXPECT_EQ(refusalOf([&] { rig.set("early.partial", 2); }), "5 partial value must be 0 or 1, not 2.");
}

TEST_F(CallbackFilter, OffersIntentsSlotsAndEntitiesByIteratorAndByName) {
  const std::string longName(200, 'x');
  on("out.nlu-intent", [&] {
    heard.push_back(read("out", {"nlu-intent-name", "nlu-intent-score", "nlu-intent-value", "nlu-match-index",
                                 "nlu-match-count", "nlu-entity-count"}));
    // A slot's path starts with its intent, while an entity's name leaves the intent out. The
    // second match has neither name, which gives error 37.
    heard.push_back(read("nlu-slot-value.play.song") + "/" + read("nlu-entity-score.song"));
    for (const std::string& entity : collect("out.nlu-entity-iterator", [&] {
           return read("out", {"nlu-entity-name", "nlu-entity-value"});
         })) {
      heard.push_back(entity);
    }
  });
  // A std::function, because the lambda calls itself by name: collect runs it for each child, and
  // nlu-slot-name then means that child.
  std::function<std::string()> tree = [&] {
    std::string children;
    for (const std::string& child : collect("out.nlu-slot-iterator", tree)) children += child;
    return "(" + read("out", {"nlu-slot-name", "nlu-slot-count"}) + children + ")";
  };
  on("out.nlu-slot", [&] { heard.push_back(tree() + " " + read("out.nlu-slot-value")); });
  on("out.callback", [&] { heard.push_back(read("out", {"nlu-slot-name", "nlu-entity-name"})); });

  // The second match ends with three brackets still open, which the parse has to accept. Its last
  // slot is named ..text, so with the point that joins a path the entity is to...text.
  send(withMatches({{"{ play", "music", "{ song", "yesterday", "}", "}"},
                    {"{ fly", "{ to", "{ " + longName, "a", "}", "{ ..text", "b"}}));
  // Handlers run match by match, intent before slot. out.callback comes last, when no slot or
  // entity is current any more.
  EXPECT_THAT(heard, ElementsAre("play 0.5 music yesterday 0 2 1", "yesterday/0.5", "song yesterday",
                                 "(play 1(song 0)) music { song yesterday }",  //
                                 "fly 0.5  a b 1 2 2", "error 37/error 37", "to." + longName + " a", "to...text b",
                                 "(fly 1(to 2(" + longName + " 0)(..text 0))) { to { " + longName + " a } { ..text b",
                                 "error 36 error 36"));

  send(resultOf("plain", 0, 1));
  EXPECT_EQ(read("out.nlu-entity-count"), "0");
}

// The names stay while the next result has them too, and go with the first that does not, or has no match at all.
TEST_F(CallbackFilter, AnswersByNameForTheLastMatchOnly) {
  on("out.callback", [&] { heard.push_back(read("nlu-entity-value.song") + "/" + read("nlu-slot-value.play")); });
  send(withMatches({{"{ play", "{ song", "yesterday", "}", "}"}}));
  send(withMatches({{"{ play", "{ song", "help", "}", "}"}}));
  // This match has no play, so that name goes, while song stays and takes the new value.
  send(withMatches({{"{ stop", "{ song", "now", "}", "}"}}));
  send(withMatches({{"{ play", "{ song", "help", "}", "}"}}));
  send(resultOf("plain", 0, 1));
  // A slot's name is there, but answers only while its intent is handled (36); a name that is gone is unknown (37).
  EXPECT_THAT(heard,
              ElementsAre("yesterday/error 36", "help/error 36", "now/error 37", "help/error 36", "error 37/error 37"));
}

TEST_F(CallbackFilter, TheFirstHandlerThatFailsEndsThePush) {
  check(dataFlowSetHandler(flow(), "out.nlu-intent", callbackOf([] { return DataFlowRC::Stop; })));
  on("out.nlu-slot", [&] { heard.emplace_back("slot"); });

  const ResultPtr unmatched = withMatches({{"{ a", "}"}});
  // With kNoMatch set, the intent and slot handlers are passed over, but the result still reaches
  // out.callback.
  unmatched->set(DataFlowDecoderResult::kNoMatch);
  send(unmatched);
  EXPECT_THAT(refusalOf([&] { send(withMatches({{"{ a", "}"}})); }), testing::StartsWith("42 "));
  EXPECT_THAT(heard, ElementsAre("heard 0 10"));
}

TEST(NluMatch, NumbersRepeatedEntitiesAndEndsAtAStrayBracket) {
  Texts labels{"{ trip"};
  for (int i = 0; i < 12; ++i) labels.insert(labels.end(), {"{ city", std::to_string(i), "}"});
  // The first bracket closes trip. The second has nothing left to close and ends the parse, so
  // lost never becomes an intent.
  labels.insert(labels.end(), {"}", "}", "{ lost", "}"});

  const NluMatch match(*matchOf(labels));
  EXPECT_EQ(match.intents.size(), 1u);
  // The first of a name keeps it plain and the second gets :1, so the twelfth city is city:11.
  for (const auto& [name, value] : {std::pair{"city", "0"}, {"city:1", "1"}, {"city:2", "2"}, {"city:11", "11"}}) {
    ASSERT_NE(match.findEntity(name), nullptr) << name;
    EXPECT_EQ(match.value(*match.findEntity(name)), value);
  }
}

// The parse as it was first written, which appends each label to the value of every slot open around it, and so takes
// time in the square of the depth: the reference for the one in use.
struct PlainSlot {
  std::string name;
  std::string path;
  std::string value;
  float score;
  std::vector<size_t> children;
};

struct PlainMatch {
  std::vector<PlainSlot> slots;
  // Positions in slots rather than pointers, which would not outlive its growth.
  std::vector<size_t> intents;
  std::vector<std::pair<std::string, size_t>> entities;
};

PlainMatch plainParse(const seglist& labels) {
  PlainMatch match;
  std::vector<size_t> open;
  for (const Segment& segment : labels.segments) {
    const std::string label(segment.label);
    if (label.empty()) continue;
    if (label == "}") {
      if (open.empty()) break;
      // Popped before the append below, so that a closing bracket goes to the slots around but not
      // into its own slot. Of "{ play", "music", "{ song", "yesterday", "}", "}" play gets "music
      // { song yesterday }" and song gets "yesterday".
      open.pop_back();
    }
    for (const size_t outer : open) {
      std::string& value = match.slots[outer].value;
      if (!value.empty()) value += ' ';
      value += label;
    }
    // Only a bracket with a space after it opens a slot, whose name may be empty; a lone { is a
    // word.
    if (label.starts_with("{ ")) {
      PlainSlot slot{label.substr(2), "", "", float(segment.score) * 0x1p-28f, {}};
      slot.path = open.empty() ? slot.name : match.slots[open.back()].path + "." + slot.name;
      (open.empty() ? match.intents : match.slots[open.back()].children).push_back(match.slots.size());
      // The slot's position is the size before it is added, so the push into slots has to come
      // last.
      open.push_back(match.slots.size());
      match.slots.push_back(slot);
    }
  }
  // Slots are in the order of their opening brackets, so the intent met last is the one around the
  // slot at hand. For play the prefix is 5, which leaves song of play.song.
  size_t prefix = 0;
  for (size_t i = 0; i < match.slots.size(); ++i) {
    if (std::ranges::count(match.intents, i) != 0) {
      prefix = match.slots[i].name.size() + 1;
    } else if (match.slots[i].children.empty()) {
      const std::string base = match.slots[i].path.substr(prefix);
      std::string name = base;
      size_t repeats = 0;
      // One pass is enough, as numbered names were added in rising order: with city and city:1
      // there, the name turns into city:1 and then city:2.
      for (const auto& earlier : match.entities) {
        if (earlier.first == name) name = base + ":" + std::to_string(++repeats);
      }
      match.entities.emplace_back(name, i);
    }
  }
  return match;
}

// A fatal failure leaves only this function. The sizes are compared before the loops so that an
// index fits both sides.
void expectSameMatch(const seglist& labels) {
  const PlainMatch expected = plainParse(labels);
  const NluMatch match(labels);
  ASSERT_EQ(match.slots.size(), expected.slots.size());
  for (size_t i = 0; i < match.slots.size(); ++i) {
    const NluSlot& slot = match.slots[i];
    const PlainSlot& plain = expected.slots[i];
    ASSERT_EQ(std::string_view(slot.name), plain.name) << i;
    ASSERT_EQ(std::string_view(match.path(slot)), plain.path) << i;
    ASSERT_EQ(match.value(slot), plain.value) << i;
    ASSERT_EQ(slot.score, plain.score) << i;
    ASSERT_EQ(std::vector<size_t>(slot.children.begin(), slot.children.end()), plain.children) << i;
    // The first slot of a path is the one found by it; in a long list, a few are looked up.
    if (match.slots.size() < 100 || i % 300 == 7) {
      const auto first = std::ranges::find(expected.slots, plain.path, &PlainSlot::path) - expected.slots.begin();
      // Compared by address, since several slots can share a path and the earliest has to be the
      // one found.
      ASSERT_EQ(match.findSlot(plain.path), &match.slots[size_t(first)]) << i;
    }
  }
  EXPECT_EQ(std::vector<size_t>(match.intents.begin(), match.intents.end()), expected.intents);
  ASSERT_EQ(match.entities.size(), expected.entities.size());
  for (size_t i = 0; i < match.entities.size(); ++i) {
    EXPECT_EQ(std::string_view(match.entities[i].name), expected.entities[i].first);
    EXPECT_EQ(match.entities[i].slot, expected.entities[i].second);
  }
  EXPECT_EQ(match.findSlot("no.such.path"), nullptr);
}

TEST(NluMatch, ParsesAsTheAppendingParseDidAtAnyDepth) {
  // Names with points in them make paths that other slots' paths spell too.
  const char* const kinds[] = {"{ a", "{ b", "{ a.b", "{ ", "}", "}", "w", "x y", "", "{", "a"};
  // A fixed seed gives the same lists in every run, so a failing trial can be repeated.
  std::mt19937 random(5);
  for (int trial = 0; trial < 260; ++trial) {
    const bool isLong = trial >= 250;
    Owned<seglist> list = wordListNew(0);
    const size_t count = isLong ? 2000 : random() % 30;
    for (size_t i = 0; i < count; ++i) {
      // Long lists mostly open brackets, and nest a thousand deep and more.
      const size_t kind = !isLong || random() % 4 == 0 ? random() % std::size(kinds) : random() % 4;
      list->segments.push_back({.score = int32_t(random() % (1 << 28)), .label = kinds[kind]});
    }
    SCOPED_TRACE(trial);
    expectSameMatch(*list);
  }
}

}  // namespace
}  // namespace vrn::test
