/*
 * Records short runs to debug files in a temporary folder and reads them back. A helper turns a
 * recording into lines of text, which the first test compares in order; the others look at the
 * file's name or at the returned code. Audio flows from the input through the recorder to a probe,
 * and the recorder logs the probe's handler calls before they reach the counting handler.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <numeric>

#include "core/container/codec.h"
#include "support/element_rig.h"
#include "support/paths.h"

namespace vrn::test {
namespace {

// The entries of a debug file, each checked to follow a time.
std::vector<std::string> entriesOf(const std::string& path) {
  const std::string bytes = readFile(path);
  const RcPtr<ByteStream> file = streamFromString(bytes);
  std::vector<std::string> entries;
  // A read that gives no object ends the loop, whether the bytes have run out or cannot be parsed,
  // so an empty file gives no entries.
  while (const RcPtr<CntrObj> time = readObject(*file).valueOr(nullptr)) {
    EXPECT_EQ(keyOf(*time->as<KeyedDouble>()), "time-sec");
    const RcPtr<CntrObj> entry = readObject(*file).valueOr(nullptr);
    if (const auto* text = entry->as<KeyedString>()) {
      entries.push_back(std::string(keyOf(*text)) + " " + std::string(textOf(*text)));
    } else if (const auto* audio = entry->as<KeyedS16>()) {
      // A block is reduced to its first sample and its length: 240 samples that begin with 241
      // become "audio 241+240".
      entries.push_back("audio " + std::to_string(audio->values[0]) + "+" + std::to_string(audio->count));
    } else if (const auto* code = entry->as<KeyedS32>()) {
      entries.push_back("rc " + std::to_string(code->values[0]));
    } else {
      entries.emplace_back(entry->typeName());
    }
  }
  return entries;
}

RcPtr<DataFlowCallback> countingHandler(int& calls) {
  // The comma operator counts the call and then yields Ok. The counter is captured by reference,
  // so it must outlive the handler.
  return makeHandler([&calls](Element&, const char*) { return ++calls, DataFlowRC::Ok; });
}

TEST(DebugRecorder, RecordsTheModelTheAudioAndWatchedHandlers) {
  const TempDir folder;
  std::vector<int16_t> audio(480);
  std::iota(audio.begin(), audio.end(), 1);
  int calls = 0;

  ModelRig rig;
  registerElement<Probe>("registerProbe");
  rig.input("in").output("out");
  rig.add("debug", "audiofilter-debug",
          {{"file-name", folder / "%s-%@-%@.bin"}, {"callback-map", "?^none/.probe.none ^tick/.probe.callback"}});
  rig.add("probe", "probe", {{"element-size", 2}, {"max-chunk", 240}}).chain({"in", "debug", "probe", "out"});
  // A handler set as ^tick on the flow thus lands in the recorder's own callback, which is where
  // calls seen on .probe.callback are forwarded.
  rig.map("^tick", Key::Callback, "debug.callback");
  bool ended = false;
  Probe::of(rig.element("probe")).afterEvent = [&](DataFlowEvent event) {
    return ended |= event == DataFlowEvent::StreamEnd, DataFlowRC::Ok;
  };
  rig.check(dataFlowSetHandler(rig.flow(), "^tick", countingHandler(calls)));
  rig.run({bytesOf(audio)});
  EXPECT_EQ(rig.take<int16_t>(), audio);
  EXPECT_TRUE(ended);

  // The watch outlives the recorder, and still forwards.
  rig.check(dataFlowRemoveElement(rig.flow(), rig.element("debug")));
  const std::string path = std::filesystem::directory_iterator(folder.path())->path();
  // Just the first %@ has become a time; the %s and the second %@ are still plain text.
  EXPECT_THAT(path, testing::MatchesRegex(".*/%s-[0-9]{4}-[0-9-]{5}_[0-9-]{8}\\.[0-9]{3}-%@\\.bin"));
  const std::vector<std::string> entries = entriesOf(path);
  // The checks below need this: subspan(4) is undefined on fewer than four entries. Entries 1 to 3
  // are not compared.
  ASSERT_GT(entries.size(), 4);
  EXPECT_EQ(entries[0], "library-info 7.3.0");
  EXPECT_THAT(
      std::span(entries).subspan(4),
      testing::ElementsAre("event optimize", "event save", "keyed/stream", "event init-complete", "event run-start",
                           "audio 1+240", "callback ^tick", "rc 0", "audio 241+240", "callback ^tick", "rc 0",
                           "event stream-end", "event flush-start", "event flush-stop", "event run-stop"));
  // The 480 samples went through in two chunks of 240 with one call each, so this direct call is
  // the third.
  rig.check(dataFlowInvokeHandler(rig.element("probe"), Key::Callback));
  EXPECT_EQ(calls, 3);
}

TEST(DebugRecorder, StampsTheFirstMarkOfItsFileNameOnly) {
  // In the last pattern %# stands first, yet %@ is stamped and %# stays: the kind of mark counts
  // before its place.
  for (const auto& [pattern, expected] : {std::pair{"plain.bin", "plain\\.bin"},
                                          {"rec-%#-%#.bin", "rec-[0-9]{13}-%#\\.bin"},
                                          {"rec-%#-%@.bin", "rec-%#-[0-9]{4}-[0-9-]{5}_[0-9-]{8}\\.[0-9]{3}\\.bin"}}) {
    const TempDir folder;
    ElementRig("audiofilter-debug", {{"file-name", folder / pattern}, {"include-model", 0}}).init();
    const std::string name = std::filesystem::directory_iterator(folder.path())->path().filename();
    EXPECT_THAT(name, testing::MatchesRegex(expected)) << pattern;
  }
}

TEST(DebugRecorder, TheEndOfAStreamGoesRoundACircleOnlyOnce) {
  const TempDir folder;
  ModelRig rig;
  // The element's output feeds its own input, so an event passed on without a check would come
  // back forever.
  rig.add("e", "audiofilter-debug", {{"file-name", folder / "debug"}}).connect("e", "e");
  EXPECT_EQ(dataFlowSendEvent(rig.element("e"), DataFlowEvent::StreamEnd), DataFlowRC::Ok);
}

TEST(DebugRecorder, RefusesWhatItCannotOpenOrWatch) {
  const TempDir folder;
  const auto refusal = [&](const char* file, const char* map) {
    return refusalOf([&] {
      ElementRig("audiofilter-debug", {{"file-name", folder / file}, {"callback-map", map}}).init();
    });
  };
  EXPECT_EQ(refusal("no/such/folder", "").substr(0, 3), "43 ");
  EXPECT_EQ(refusal("f", "^result"), "3 Callback map format error (^result)");
  // With a slash the entry parses, so the refusal comes from the lookup and has another code than
  // the format error above.
  EXPECT_EQ(refusal("f", "^result/nothing").substr(0, 3), "37 ");
}

}  // namespace
}  // namespace vrn::test
