/*
 * Drives the decoder-spotter element with made-up scores, so that hits, their times and their
 * scores can be worked out by hand. A test builds its search models with phrase or modelOf, calls
 * use to set up the flow, and then plays letters, each standing for a frame of 10 ms. Hits collect
 * in `heard`, mostly as the text with its start and end in milliseconds. The models and the
 * decoder work from the same names object. A last test checks how wake word labels are spelt.
 */
#include <cstring>

#include "search/common/wake_word_label.h"
#include "search/result_rig.h"
#include "support/search_models.h"
#include "support/tone_spotter.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

// Scripted scores go straight into the decoder. With the phones a, b and c of four frames each, a phrase scores 15.5.
struct SpotDecoder : testing::Test, ResultRig {
  static constexpr size_t kOutputs = 7;
  // Twelve frames, so a phrase that starts at 0 is heard as "0 120".
  static constexpr std::string_view kPhrase = "aaaabbbbcccc";

  // Returns the builder and not the finished model, so that a test can add phrases or alter states
  // before build().
  SearchBuilder phrase(const char* word) const {
    SearchBuilder builder(*names->as<Names>());
    builder.addPhrase({{word, {"a", "b", "c"}}});
    return builder;
  }

  RcPtr<CntrObj> modelOf(const char* word) const { return makeObject(phrase(word).build()); }

  void use(
      const Settings& settings, const std::function<std::string()>& addFilter = [] { return "decoder"; }) {
    // The decoder finds its names through the key ".names", so the flow needs a setting of that
    // name before the value can be written.
    check(dataFlowMapSetting(flow(), "names", Key::ConfigObject, nullptr));
    set("names", names);
    input("scores").add("decoder", "decoder-spotter",
                        spotterSettings({{"names-key", ".names"}, {"use-state-mask", 0}, {"delay", 30}}));
    // Written after the defaults given to add, so a test's values win, such as another "delay"
    // than 30.
    for (const auto& [key, value] : settings) set("decoder." + key, value);
    connect("scores", "decoder");
    // `addFilter` runs once the decoder is connected. It may add elements behind it, and it
    // returns the name of the one whose output the handler gets.
    endWith(addFilter());
  }

  // One frame for each letter; any but a, b and c is silence.
  void play(std::string_view letters) {
    std::vector<int16_t> scores(letters.size() * kOutputs);
    for (size_t i = 0; i < letters.size(); ++i) {
      // For a, b and c the position plus 1 gives 1, 2 and 3. For another letter find returns npos,
      // the largest size_t, and adding 1 wraps it to 0, the silence.
      fillFrame(std::span(scores).subspan(i * kOutputs, kOutputs), std::string_view("abc").find(letters[i]) + 1);
    }
    push(scores);
  }

  // 20 frames, of which the first 12 are the phrase.
  void say() { play(std::string(kPhrase) + "........"); }

  // Used by phrase to build models and by use for the decoder, so both sides agree on the phones.
  RcPtr<CntrObj> names = makeObject(makeNames({"a", "b", "c"}));
};

TEST_F(SpotDecoder, SendsAHitAfterTheDelayOrAtTheFlush) {
  use({{"config", modelOf("abc")}, {"start-offset-ms", 1004}});
  on("out.callback", [&] {
    heard.push_back(span() + " " + read("out", {"total-score", "id", "sv-score", "pq-score", "confidence-score"}));
    EXPECT_EQ(collect("out.phone-iterator", [&] { return read("out.text"); }), (Texts{"a", "b", "c"}));
  });
  // The phrase ends with frame 17, and a delay of 30 ms is three more frames. Two are played here,
  // so the hit waits for the next one. The phrase lies at 50 to 170 ms, and the offset of 1004 ms
  // counts as 1000, which gives 1050 to 1170.
  play(".....aaaabbbbcccc..");
  EXPECT_THAT(heard, IsEmpty());
  play(".");
  EXPECT_THAT(heard, ElementsAre("abc 1050 1170 15.5 1 1 -1 -1"));

  // After the full reset time begins at 0 again, without the start offset, as the second hit
  // shows.
  send(DataFlowEvent::ResetFull);
  play(kPhrase);
  // One frame follows the flush, fewer than the three of the delay, so the second hit is owed to
  // the flush.
  send(DataFlowEvent::FlushStart);
  play(".");
  EXPECT_THAT(heard, ElementsAre(testing::_, StartsWith("abc 0 120 ")));
}

// "use-state-mask" says only whether the first frame comes with a mask.
TEST_F(SpotDecoder, SendsAMaskForEveryFrame) {
  use({{"config", modelOf("abc")}, {"use-state-mask", 0}});
  output("mask").connect("decoder.state-mask", "mask");
  play(".....");
  say();
  const std::vector<uint8_t> masks = take<uint8_t>();
  // There are 5 + 20 frames, each with one byte for each of the 7 outputs.
  ASSERT_EQ(masks.size(), 25 * kOutputs);
  const auto maskAt = [&](size_t frame) {
    return std::vector(masks.begin() + frame * kOutputs, masks.begin() + (frame + 1) * kOutputs);
  };
  // Frame 12 is the eighth of the phrase, the last b, while frame 0 is silence before it.
  EXPECT_NE(maskAt(0), maskAt(12));  // It follows the search into the phrase.
  EXPECT_THAT(heard, ElementsAre("abc 50 170"));
}

TEST_F(SpotDecoder, TimeGoesOnWhenTheSearchIsRebuiltAndAFailedRebuildChangesNothing) {
  SearchBuilder wider = phrase("wide");
  // The outputs are numbered 0 to 6, so 7 is one past the end, and the search must refuse to start
  // with these scores.
  wider.states.back().model.svOutput = kOutputs;
  wider.flags |= kSearchSpeakerVerification;
  RecordPtr<searchfC> damaged = phrase("damaged").build();
  // A final state that this small search does not have, for a second kind of failing model.
  damaged->finalStates[0] = 99;
  use({{"config", modelOf("zero")},
       {"config:2", modelOf("two")},
       {"config:3", makeObject(wider.build())},
       {"config:4", makeObject(std::move(damaged))}});

  // Each call of say() lasts 200 ms, so the start times 0, 200, 400 and 600 below prove that a
  // rebuild does not set the clock back.
  say();
  set("decoder.config", modelOf("new"));
  say();
  set("decoder.operating-point", 2).set("decoder.table-size", 16);
  say();
  // After these refusals point 2 has to be still in use, which the last "two" in the list
  // confirms.
  const std::pair<int, const char*> refused[] = {
      {1, "11 operating-point 1 is not defined."},
      {3, "17 Fast search initialization failed."},
      {4, "17 Fast search initialization failed."},
      {22, "5 operating-point must be [0..21], not 22."},
  };
  for (const auto& row : refused) EXPECT_EQ(refusalOf([&] { set("decoder.operating-point", row.first); }), row.second);
  set("decoder.table-size", 0);
  say();
  EXPECT_THAT(heard, ElementsAre("zero 0 120", "new 200 320", "two 400 520", "two 600 720"));
}

TEST_F(SpotDecoder, ParametersApplyToTheRunningSearch) {
  // Kept by the test as well as the decoder, so that its table size can be looked at later.
  const RcPtr<CntrObj> model = modelOf("abc");
  use({{"config", model}, {"abs-beam", 100}});
  on("out.callback", [&] { heard.push_back(read("out.total-score")); });
  say();
  set("decoder.score-offset", -10);
  play("..");  // For the paths that began with the old offset to die.
  // The offset lowers the total from 15.5 to 15.5 - 10 = 5.5.
  say();
  EXPECT_EQ(refusalOf([&] { set("decoder.score-offset", -93.75); }),
            "5 score-offset out of range (larger than absBeam)");
  EXPECT_EQ(refusalOf([&] { set("decoder.score-offset", 1024); }), "5 score-offset out of range");
  set("decoder.table-size", 64);
  say();
  EXPECT_EQ(model->as<searchfC>()->traceTableSize, 0u);  // A model may be shared, so the size goes to the search.
  set("decoder.score-offset", 0).set("decoder.abs-beam", 1);
  say();
  // The phrase is said four times but scored three: with a beam of 1 the last one finds no path to
  // its end.
  EXPECT_THAT(heard, ElementsAre("15.5", "5.5", "5.5"));
}

TEST_F(SpotDecoder, ALoadedDelayChangesOnlyByWayOfZero) {
  use({{"config", modelOf("abc")}});
  send(DataFlowEvent::LoadComplete);
  // Going straight from 30 to another value is refused once loading is complete, while writing 0
  // first opens the way to -1.
  EXPECT_EQ(refusalOf([&] { set("decoder.delay", 40); }), "35 delay value is read-only");
  set("decoder.delay", 0).set("decoder.delay", -1);
  // With a delay of -1 the hit comes before the phrase is over: its end at 90 ms is nine frames,
  // the first frame of c.
  play(kPhrase);
  EXPECT_THAT(heard, ElementsAre("abc 0 90"));
}

TEST_F(SpotDecoder, AsapSettingsApplyToTheRunningSearch) {
  SearchBuilder both = phrase("short");
  // The longer phrase begins with the whole of the short one, so after the first c the decoder has
  // to choose between reporting and waiting.
  both.addPhrase({{"long", {"a", "b", "c", "a", "b"}}});
  use({{"config", makeObject(both.build())}, {"delay", -2}});
  // Twenty frames of speech and ten of silence make 300 ms, where the second round begins. The
  // first round waits for the long phrase, and with "asap-max" at 20 the second settles for the
  // short one.
  play("aaaabbbbccccaaaabbbb..........");
  set("decoder.asap-max", 20);
  play("aaaabbbbccccaaaabbbb..........");
  EXPECT_THAT(heard, ElementsAre("long 0 200", "short 300 420"));
}

TEST_F(SpotDecoder, PutsTheScoresAtTheFirstOutputOfItsOnlyNet) {
  constexpr uint16_t kFirstOutput = 2;
  RecordPtr<searchfC> shifted = phrase("abc").build();
  shifted->netFirstOutput[0] = kFirstOutput;
  // Moves the outputs of the states up by 2 along with the net's first output. The scores played
  // still start at index 0, so a hit shows that the decoder takes the net's first output into
  // account.
  for (StateModel& record : std::span(shifted->models, shifted->modelCount)) record.output += kFirstOutput;
  // Has to follow the loop, so that the outputs it assigns fit the shifted states.
  searchfCAssignSvOutputs(*shifted);

  RecordPtr<searchfC> twoNets = phrase("abc").build();
  const uint32_t crc = twoNets->namesCrcs[0];
  setArray(twoNets->netFirstOutput, twoNets->netCount, std::array{0, 4});
  // Both nets get the same checksum, so that the models differ in the number of nets and not in
  // their names.
  setArray(twoNets->namesCrcs, twoNets->netCount, std::array{crc, crc});

  use({{"config", makeObject(std::move(shifted))}, {"config:1", makeObject(std::move(twoNets))}});
  say();
  EXPECT_THAT(heard, ElementsAre("abc 0 120"));
  EXPECT_EQ(refusalOf([&] { set("decoder.operating-point", 1); }), "17 Fast search initialization failed.");
}

TEST_F(SpotDecoder, RefusesWhatItCannotUse) {
  use({{"config", modelOf("abc")}});
  // Among them are a setting the decoder does not know, a value of 40000 where int16_t ends at
  // 32767, and an object of the wrong type for a model.
  const std::tuple<const char*, Value, const char*> cases[] = {
      {"any", 1, "37 "},
      {"asap-offset", 40000, "5 asap-offset value must fit in int16_t, 40000 does not."},
      {"normalize-scores", 3, "5 normalize-scores value must be 0, 1, or 2, not 3."},
      {"use-state-mask", 2, "5 use-state-mask value must be 0 or 1, not 2."},
      {"config:5", names, "23 "},
  };
  for (const auto& row : cases) {
    EXPECT_THAT(refusalOf([&] { set(std::string("decoder.") + std::get<0>(row), std::get<1>(row)); }),
                StartsWith(std::get<2>(row)));
  }

  // The decoder looks up ".names" when the flow is initialised, so a missing or wrong object is
  // refused there and not when it is set.
  const auto initWith = [&](const RcPtr<CntrObj>& object) {
    return refusalOf([&] { set("names", object).check(dataFlowInit(flow())); });
  };
  EXPECT_EQ(initWith(nullptr), "11 Element .names is NULL.");
  EXPECT_EQ(initWith(modelOf("x")),
            "10 Expecting configuration type \"nn/descript3\" for \".names\", found "
            "\"usearch/searchfC16\" instead.");
}

TEST_F(SpotDecoder, ConvertsTheEarlierLayoutUnlessItIsCompiledIn) {
  const RecordPtr<searchfC> current = phrase("old").build();
  searchfC15 earlier{};
  // Relies on the earlier layout being the leading part of the current one. Pointers among the
  // copied bytes still belong to `current`, which therefore has to live as long as `earlier` is
  // used.
  std::memcpy(&earlier, current.get(), sizeof earlier);
  use({{"config", makeObject(cloneRecord(earlier))}});
  EXPECT_EQ(read("decoder.config"), "usearch/searchfC16");
  // This object is made directly around the record, without the clone used above, and is refused
  // instead of converted. The model set before stays in use, as the hit below shows.
  EXPECT_THAT(refusalOf([&] { set("decoder.config", Cntr_ObjNew(containerType<searchfC15>(), &earlier)); }),
              StartsWith("47 "));
  say();
  EXPECT_THAT(heard, ElementsAre("old 0 120"));
}

TEST_F(SpotDecoder, ListsItsPointsAndPhrasesAndPrunesThePointsNotInUse) {
  SearchBuilder several = phrase("abc");
  // One phrase of three words, the first with an empty text, which must not show up in the listing
  // below.
  several.addPhrase({{"", {".pau"}}, {"turn", {"a", "b"}}, {"left", {"c"}}});
  use({{"config", modelOf("zero")},
       {"config:2", modelOf("two")},
       {"config:21", makeObject(several.build())},
       {"operating-point", 21}});
  const auto points = [&] {
    return collect("decoder.operating-point-iterator", [&] { return read("decoder.available-point"); });
  };
  // The plain "config" is set as well but is not listed as a point.
  EXPECT_THAT(points(), ElementsAre("2", "21"));
  EXPECT_THAT(collect("decoder.vocab-iterator",
                      [&] {
                        return read("decoder", {"id", "text"});
                      }),
              ElementsAre("1 abc", "4 turn left"));
  // These values exist while an iterator runs. Outside one, reading them gives error 36.
  EXPECT_EQ(read("decoder", {"available-point", "id", "text"}), "error 36 error 36 error 36");

  send(DataFlowEvent::Prune);
  EXPECT_THAT(points(), ElementsAre("21"));
  EXPECT_EQ(read("decoder.config"), "usearch/searchfC16");
}

TEST_F(SpotDecoder, AForcedAlignmentComesWithTheEndOfSpeech) {
  SearchBuilder anchored = phrase("abc");
  anchored.anchored = true;
  use({{"config", makeObject(anchored.build())}, {"force-align", 1}});
  set("decoder.speech-end-ms", 10);
  // The end is set to 10 ms, which is this single frame. With no complete path there is neither a
  // hit nor a failure.
  play("a");  // No path has reached the end yet.
  set("decoder.speech-end-ms", 120);
  // These ten frames bring the total to 11, or 110 ms. The final c reaches the 120 ms that were
  // set, and the hit comes on that frame without waiting for the delay.
  play(kPhrase.substr(1, 10));
  EXPECT_THAT(heard, IsEmpty());
  play("c");
  EXPECT_THAT(heard, ElementsAre("abc 0 120"));
}

TEST_F(SpotDecoder, FollowsADynamicThreshold) {
  check(dataFlowMapSetting(flow(), "count", Key::ConfigDouble, nullptr));
  check(dataFlowMapSetting(flow(), "^samples", Key::Callback, nullptr));
  set("count", 0);
  // Point 1 is for normal use and point 2 for the lowered threshold. The phrase has a different
  // text in each, so the hit tells which one was active.
  use({{"config", modelOf("unused")}, {"config:1", modelOf("normal")}, {"config:2", modelOf("lowered")}}, [&] {
    add("steer", "spotfilter-dynthresh",
        {{"operating-point-key", ".decoder.operating-point"},
         {"score-offset-key", ".decoder.score-offset"},
         {"sample-count-key", ".count"},
         {"sample-event-key", ".^samples"},
         {"sample-rate-setting", ".samples-per-second"},
         {"duration", 1000},
         {"operating-point", 1},
         {"operating-point:1", 2},
         {"score-offset", 0},
         {"threshold", 4}});
    connect("decoder", "steer");
    return "steer";
  });
  say();
  set("steer.score-offset", -15.75);
  // The score is now 15.5 - 15.75 = -0.25, a near miss within the threshold of 4. Nothing is
  // heard, but the filter moves to the lowered point for the next attempt.
  say();
  set("steer.score-offset", 0);
  say();
  // The hit at the lowered point has ended its use, so this last one is "normal" again.
  say();
  EXPECT_THAT(heard, ElementsAre("normal 0 120", "lowered 400 520", "normal 600 720"));
}

TEST(WakeWordLabel, IsSpeltByTheMapOrElseWithBlanks) {
  ResultRig rig;
  Element& element = rig.add("any", "spotfilter-overlap").element("any");
  EXPECT_EQ(sttMapWakeWordLabel(element, "hi_there-you"), "hi there you");

  rig.check(dataFlowMapSetting(rig.flow(), "stt-ww-map", Key::ConfigObject, nullptr));
  // Entries end at a semicolon or a line break, and blanks around a label are dropped. "ok" comes
  // twice and gives both labels, one to a line, but must not match "okay". "hi" has no label, so
  // it falls back to its own spelling.
  rig.set("stt-ww-map", "okay: No;hey_there: Hey There\nok:  Okay;ok:OK;hi");
  EXPECT_EQ(sttMapWakeWordLabel(element, "ok"), "Okay\nOK\n");
  EXPECT_EQ(sttMapWakeWordLabel(element, "hey_there"), "Hey There\n");
  EXPECT_EQ(sttMapWakeWordLabel(element, "hi"), "hi");

  // A map without a text is no map.
  rig.check(dataFlowSetString(rig.flow(), "stt-ww-map", nullptr));
  EXPECT_EQ(sttMapWakeWordLabel(element, "hey_there"), "hey there");
}

}  // namespace
}  // namespace vrn::test
