/*
 * Sends hand-made results through the spotfilter-nlu element and checks the bracketed lists it
 * writes to nluLists and the text it rewrites in the phrase. The grammar and the song class start
 * as text, are built into transducers, written out as bytes and given to the element through
 * stream settings. The grammar refers to the song class without holding it, so a test sets it as
 * nlu-class.song, puts it in a library setting or does without it. The element works on the result
 * in place, so the tests look at the same object they sent.
 */
#include <gmock/gmock.h>

#include "core/container/keyed_values.h"
#include "core/stream/memory_streams.h"
#include "dataflow/settings/access.h"
#include "search/result_rig.h"
#include "support/streams.h"
#include "zarn/classes/classtrans.h"
#include "zarn/nano/nanotrans.h"
#include "zarn/text/att_text.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// "play" and a song, or "stop"; each between the sentence marks, with the intent and the song bracketed.
constexpr const char* kGrammar =
    "0 1 <s> <s>\n"
    "1 2 play {_play\n"
    "2 3 \xCE\xB5 play\n"
    "3 4 \xCE\xB5 {_song\n"
    "4 5 ~song ~song\n"
    "5 6 \xCE\xB5 }\n"
    "6 7 \xCE\xB5 }\n"
    "7 8 </s> </s>\n"
    "1 9 stop {_stop\n"
    "9 10 \xCE\xB5 stop\n"
    "10 7 \xCE\xB5 }\n"
    "8\n";
// The song as its title is written.
constexpr const char* kSongs =
    "0 1 yesterday Yesterday\n"
    "0 2 let Let\n"
    "2 3 it it\n"
    "3 1 be Be\n"
    "1\n";

// A text that does not parse fails the test here, with the reader's own error in the message,
// rather than later as a missing match.
RcPtr<dynatrans> fromText(const char* text) {
  String error;
  RcPtr<dynatrans> t = zarn_read_att_text(text, nullptr, nullptr, error);
  EXPECT_TRUE(t) << error.c_str();
  return t;
}

// Goes through a memory buffer, so that the transducer reaches the element as serialised bytes,
// the form in which its stream settings take it.
std::string streamBytes(const zarn_trans& t) {
  const RcPtr<ByteStream> stream = streamFromCircularBuffer(1 << 12, 1 << 24);
  EXPECT_EQ(zarn_write(t, *stream), kZarnOk);
  return readAll(*stream);
}

// Sets the main transducer only. The ~song arc stays without a class, and a path through it
// matches once the class comes from elsewhere.
std::string classGrammar() {
  RcPtr<classtrans2> ct = zarn_classtrans2_new();
  EXPECT_EQ(zarn_classtrans2_set_main(ct.get(), *fromText(kGrammar)), kZarnOk);
  return streamBytes(*ct);
}

// The class is a plain nano transducer, not a class transducer like the grammar that refers to it.
std::string songs() { return streamBytes(*zarn_to_nano_simple(*fromText(kSongs))); }

// One phrase entry a text, with no word list and no NLU lists: whatever is in nluLists after a
// send comes from the element, unless the test put it there.
ResultPtr resultOf(std::initializer_list<const char*> texts) {
  ResultPtr result = makeRc<DataFlowDecoderResult>();
  result->phrase = wordListNew(0);
  for (const char* text : texts) result->phrase->segments.push_back({.label = text});
  return result;
}

Texts itemsOf(const Owned<seglist>& list) {
  Texts items;
  for (const Segment& segment : list->segments) items.emplace_back(segment.label);
  return items;
}

// Reads the phrase, not the NLU lists: the element replaces the label of an entry that matched
// with the words of its first match, without the brackets.
Texts textsOf(const ResultPtr& result) {
  Texts texts;
  for (const Segment& segment : result->phrase->segments) texts.emplace_back(segment.label);
  return texts;
}

// The flow setting nlu-classes is made before the element that is given its name as a key. The
// element starts without a transducer; each test sets what it needs.
struct LightNlu : testing::Test, ResultRig {
  LightNlu() {
    check(dataFlowEnsureSetting(flow(), "nlu-classes", "add-nlu-classes"));
    input("in")
        .add("nlu", "spotfilter-nlu", {{"add-nlu-classes-key", makeKeyedString("k", ".nlu-classes")}})
        .connect("in", "nlu");
    endWith("nlu");
  }

  // The status goes through check, so that refusalOf can report a stream that the element does not
  // take.
  void setStream(const std::string& key, const std::string& bytes) {
    check(dataFlowSetRef(flow(), key.c_str(), streamFromString(bytes)));
  }

  // What reading "s" gives: the transducer as a stream, or nothing.
  ByteStream* stream() {
    RcPtr<void> value;
    check(dataFlowGetRef(flow(), "nlu.s", value));
    // The raw pointer returned below is borrowed, so the reference must outlive this call.
    held = value;
    return rcCast<ByteStream>(value.get());
  }

  // Owns what stream() last read. The next call replaces it, so a pointer from an earlier call
  // must not be used after that.
  RcPtr<void> held;

  // Returns the very result that was sent, with the element's changes in it.
  ResultPtr interpret(std::initializer_list<const char*> texts) {
    const ResultPtr result = resultOf(texts);
    send(result);
    return result;
  }
};

TEST_F(LightNlu, InterpretsWithAClassSetWhileRunning) {
  setStream("nlu.s", classGrammar());

  // Without the class, only "stop" is understood.
  const ResultPtr before = interpret({"play yesterday", "stop"});
  // There is one entry for each phrase entry, empty where nothing matched, so indexes into
  // nluLists and into the phrase agree.
  ASSERT_EQ(before->nluLists.size(), 2u);
  EXPECT_THAT(before->nluLists[0], IsEmpty());
  ASSERT_EQ(before->nluLists[1].size(), 1u);
  EXPECT_THAT(itemsOf(before->nluLists[1][0]), ElementsAre("{ stop", "stop", "}"));

  // The grammar is not set again: the class alone, set after a result has gone through, is enough
  // for the next one.
  setStream("nlu-class.song", songs());
  const ResultPtr after = interpret({"play let it be", "play tomorrow", "stop"});
  ASSERT_EQ(after->nluLists.size(), 3u);
  ASSERT_EQ(after->nluLists[0].size(), 1u);
  // "let it be" takes the song states 0, 2, 3 and 1 and comes out as "Let it Be". The grammar puts
  // "{_play play {_song" before it and two closing brackets after it, and the underscore of a
  // label shows as a space in the item.
  EXPECT_THAT(itemsOf(after->nluLists[0][0]), ElementsAre("{ play", "play", "{ song", "Let", "it", "Be", "}", "}"));
  EXPECT_THAT(after->nluLists[1], IsEmpty());
  // Each text with a match is that of its first match.
  EXPECT_THAT(textsOf(after), ElementsAre("play Let it Be", "play tomorrow", "stop"));
}

// Here the key names the handler of the element behind it, a setting that outlives the light NLU.
TEST_F(LightNlu, ClearsTheSettingOfItsRemoveKeyWhenItLeavesTheBin) {
  interpret({"stop"});
  check(dataFlowSetObject(flow(), "nlu.remove-nlu-classes-key", makeKeyedString("k", ".out.callback")));
  setStream("nlu.s", classGrammar());
  RcPtr<void> handler;
  check(dataFlowGetRef(flow(), "out.callback", handler));
  // The handler must still be there before the removal, or the last check would pass without the
  // element having cleared anything.
  ASSERT_TRUE(handler);
  Element* nlu = nullptr;
  check(dataFlowFindElement(flow(), "nlu", nlu));
  check(dataFlowRemoveElement(flow(), *nlu));
  check(dataFlowGetRef(flow(), "out.callback", handler));
  EXPECT_FALSE(handler);
}

// The paths through states 1 and 2 and through 4 and 5 both read "stop" and meet in state 3, which
// gives two matches. One is kept while nlu-match-max is not set, both at 2, and still two at 5,
// since the value is a limit and not a count to fill.
TEST_F(LightNlu, KeepsAsManyMatchesAsItIsAllowed) {
  // "stop" read as two intents alike.
  const std::string grammar =
      streamBytes(*zarn_to_nano_simple(*fromText("0 1 stop {_stop\n1 2 \xCE\xB5 stop\n"
                                                 "2 3 \xCE\xB5 }\n0 4 stop {_halt\n"
                                                 "4 5 \xCE\xB5 stop\n5 3 \xCE\xB5 }\n3\n")));
  setStream("nlu.s", grammar);
  EXPECT_EQ(interpret({"stop"})->nluLists.at(0).size(), 1u);
  set("nlu.nlu-match-max", 2);
  EXPECT_EQ(interpret({"stop"})->nluLists.at(0).size(), 2u);
  set("nlu.nlu-match-max", 5);
  EXPECT_EQ(interpret({"stop"})->nluLists.at(0).size(), 2u);
}

TEST_F(LightNlu, ReplacesEarlierListsAndPassesPartialResults) {
  setStream("nlu.s", classGrammar());
  setStream("nlu-class.song", songs());
  const ResultPtr labelled = resultOf({"play yesterday"});
  // More lists than the phrase has entries: the old three must give way to one, not be added to or
  // filled in.
  labelled->nluLists.resize(3);
  labelled->nluLists[2].push_back(wordListNew(4));
  send(labelled);
  ASSERT_EQ(labelled->nluLists.size(), 1u);
  EXPECT_THAT(textsOf(labelled), ElementsAre("play Yesterday"));

  const ResultPtr partial = resultOf({"play yesterday"});
  partial->set(DataFlowDecoderResult::kPartial);
  send(partial);
  EXPECT_THAT(partial->nluLists, IsEmpty());
  EXPECT_THAT(textsOf(partial), ElementsAre("play yesterday"));
}

// Read again, the rewritten text would match nothing, and the matches of the first reading would be lost.
TEST_F(LightNlu, InterpretsAnEarlyFinalResultOnce) {
  setStream("nlu.s", classGrammar());
  setStream("nlu-class.song", songs());
  // The song class reads "yesterday" in lower case only, and the first pass turns it into
  // "Yesterday", which a second pass could not match.
  const ResultPtr early = resultOf({"play yesterday"});
  early->set(DataFlowDecoderResult::kEarlyFinal);
  send(early);
  const ResultPtr partial = resultOf({"play let it be"});
  partial->set(DataFlowDecoderResult::kPartial);
  send(partial);  // Partial results of the next utterance may come before the confirmation.
  early->set(DataFlowDecoderResult::kEarlyFinal, false);
  send(early);
  // Both sends of the early result are heard, the partial one between them is not.
  EXPECT_EQ(heard.size(), 2u);
  ASSERT_EQ(early->nluLists.size(), 1u);
  ASSERT_EQ(early->nluLists[0].size(), 1u);
  EXPECT_THAT(itemsOf(early->nluLists[0][0]), ElementsAre("{ play", "play", "{ song", "Yesterday", "}", "}"));
  EXPECT_THAT(textsOf(early), ElementsAre("play Yesterday"));
}

TEST_F(LightNlu, FindsMissingClassesInTheLibrary) {
  // The key is made of the prefix, ".class.", the name of the class without its tilde, and ":s".
  // No nlu-class.song is set here, so the match has to come from this object.
  const std::string key = "songs-lib.class.song:s";
  check(dataFlowEnsureSetting(flow(), key.c_str(), "config"));
  const std::string bytes = songs();
  check(dataFlowStoreObject(flow(), key.c_str(),
                            makeKeyedStream(key, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})));
  set("nlu.prefix", makeKeyedString("prefix", "songs-lib"));
  setStream("nlu.s", classGrammar());
  EXPECT_THAT(textsOf(interpret({"play yesterday"})), ElementsAre("play Yesterday"));
}

TEST_F(LightNlu, MovesItsTransducerToARecordAndBack) {
  setStream("nlu.s", classGrammar());
  setStream("nlu-class.song", songs());
  set("nlu.use-rom", 2);
  // With use-rom at 2 the config names the record that holds the transducer. The class set before
  // the move must still work after it.
  EXPECT_EQ(read("nlu.config:s"), "zarn/rom/classtrans2/0");
  EXPECT_FALSE(stream());  // A transducer that came from a record is not a stream.
  EXPECT_THAT(textsOf(interpret({"play yesterday"})), ElementsAre("play Yesterday"));

  set("nlu.use-rom", 0);
  // Back at 0 the transducer can be read as a stream again, and the song class has survived both
  // moves.
  EXPECT_TRUE(stream());
  EXPECT_THAT(textsOf(interpret({"play let it be"})), ElementsAre("play Let it Be"));
}

// The refusals begin with a number: 5 for a value out of range, 3 for bytes that are no
// transducer.
TEST_F(LightNlu, RefusesWhatItCannotRead) {
  EXPECT_EQ(refusalOf([&] { set("nlu.nlu-match-max", 0); }), "5 nlu-match-max value must be > 0, not 0.");
  EXPECT_EQ(refusalOf([&] { set("nlu.use-rom", 3); }), "5 use-rom value must be 0, 1, or 2, not 3.");
  EXPECT_THAT(refusalOf([&] { setStream("nlu.s", "not a transducer"); }), testing::StartsWith("3 s: "));
  // Without a transducer, results pass untouched.
  const ResultPtr result = interpret({"play yesterday"});
  // Not even an empty entry for the phrase is added, unlike a text that a loaded grammar fails to
  // match.
  EXPECT_THAT(result->nluLists, IsEmpty());
  EXPECT_FALSE(stream());

  // A good grammar comes first, so the refusal below is about the class alone; its message starts
  // with "fst", where that of the grammar starts with "s".
  setStream("nlu.s", classGrammar());
  EXPECT_THAT(refusalOf([&] { setStream("nlu-class.song", "garbage"); }), testing::StartsWith("3 fst: "));
}

}  // namespace
}  // namespace vrn::test
