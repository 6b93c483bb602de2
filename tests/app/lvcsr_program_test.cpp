// The program over the hand-made LVCSR model, fed scripted frames of state scores in place of audio.
#include "app/workspace.h"
#include "support/lvcsr_models.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/nano/nanotrans.h"

namespace vrn::test {
namespace {

using Program = Workspace;

// The frames go straight into the decoder: 15 ms each, over the word loop of "ab", "ba" and "ca".
ModelBuilder lvcsrModel(const Names& names, RcPtr<CntrObj> namesObject) {
  ModelBuilder model("lvcsr");
  model.check(dataFlowMapSetting(model.flow(), "names", Key::ConfigObject, nullptr));
  // Only the pointer is moved here. The caller holds another one to the same object, so the
  // reference "names" is still good for the graph below.
  model.set("names", std::move(namesObject));
  model.check(dataFlowMapSetting(model.flow(), "samples-per-second", Key::ConfigInt32, nullptr));
  model.set("samples-per-second", 16000);
  model.input("audio-pcm");
  model.add("decoder", "decoder-zarn", handDecoderSettings());
  // The graph is built from the same names as the scripted frames, so a letter means the same
  // state in both.
  model.check(dataFlowSetRef(model.flow(), "decoder.hclg",
                             handGraphStream(names, {{"ab", {"a", "b"}}, {"ba", {"b", "a"}}, {"ca", {"c", "a"}}})));
  model.connect("audio-pcm", "decoder");
  model.add("results", "spotfilter-callback", {{"pass-through", 0}}).connect("decoder", "results");
  // Mapping "result-max" to the decoder is what lets the command line set it with -s.
  model.map("^result", Key::Callback, "results.callback").map("result-max", Key::ConfigInt32, "decoder.result-max");
  model.expose("results", {"text", "begin-ms", "end-ms", "phrase-iterator", "word-iterator", "phone-iterator",
                           "result-count", "result-index", "sv-score"});
  return model;
}

TEST_F(Program, PrintsTheSlotsOfTheNluOfAnLvcsrModel) {
  RecordPtr<Names> names = makeNames({"a", "b", "c"});
  const std::vector<int16_t> frames = scriptedFrames(*names, "....aaabbbbbccaaaa.......");
  writeFile(dir_ / "frames.raw", std::string(reinterpret_cast<const char*>(frames.data()), frames.size() * 2));
  // The reference is taken before the pointer is moved away, and "object" keeps the names alive to
  // the end of the test.
  const Names& kept = *names;
  const RcPtr<CntrObj> object = makeObject(std::move(names));
  ModelBuilder model = lvcsrModel(kept, object);
  model.check(dataFlowSetRef(model.flow(), "decoder.s", streamOf(*playCity())));
  // The slot event and its results are added to the model before it is saved, as the program sees
  // only what the file holds.
  model.map("^nlu-slot", Key::Callback, "results.nlu-slot");
  model.expose("results", {"nlu-slot-name", "nlu-slot-value", "nlu-slot-score", "nlu-slot-iterator"});
  model.save(dir_ / "nlu.task");
  EXPECT_THAT(output("orrivox -vv -t nlu.task frames.raw"),
              testing::HasSubstr("NLU nlu-slot-value.city (0.0000) = ca\n"));
  // The slot is printed ahead of the result, and the text is "play ca" where the plain model gives
  // "ab ca" for the same frames.
  EXPECT_EQ(output("orrivox -ll -t nlu.task frames.raw"), "NLU nlu-slot-value.city (0.0000) = ca\nplay ca\n");
}

TEST_F(Program, PrintsTheWordsTheirTimesAndPhonesOfAnLvcsrModel) {
  RecordPtr<Names> names = makeNames({"a", "b", "c"});
  const std::vector<int16_t> frames = scriptedFrames(*names, "....aaabbbbbccaaaa.......");
  writeFile(dir_ / "frames.raw", std::string(reinterpret_cast<const char*>(frames.data()), frames.size() * 2));
  const Names& kept = *names;
  const RcPtr<CntrObj> object = makeObject(std::move(names));
  lvcsrModel(kept, object).save(dir_ / "lvcsr.task");

  EXPECT_EQ(output("orrivox -ll -t lvcsr.task frames.raw"), "ab ca\n");
  // Times are frame numbers times 15 ms, and an end is the start of the frame after the last. "ab"
  // takes frames 4 to 11, so 4 * 15 = 60 to 12 * 15 = 180; "ca" takes 12 to 17, so 180 to 18 * 15
  // = 270. The pauses around them belong to no word.
  const std::string words =
      "phrase:\n    60    270 (0.0000 sv) ab ca\n"
      "words:\n    60    180 (0.0000 sv) ab\n   180    270 (0.0000 sv) ca\n";
  EXPECT_EQ(output("orrivox -vv -t lvcsr.task frames.raw"), words + "\n");
  // Frames 0-3 pause, 4-6 "a", 7-11 "b", 12-13 "c", 14-17 "a", 18-24 pause.
  EXPECT_EQ(output("orrivox -vvv -t lvcsr.task frames.raw"),
            words +
                "phonemes:\n     0     60 (0.0000 sv) .pau\n    60    105 (0.0000 sv) a\n   105    180 (0.0000 sv) b\n"
                "   180    210 (0.0000 sv) c\n   210    270 (0.0000 sv) a\n   270    375 (0.0000 sv) .pau\n\n");
  // The best first, then two other strings of the lattice.
  const std::string ranked = output("orrivox -t lvcsr.task -s result-max=3 frames.raw");
  // The first line is fixed to the times and text of the best result. The other two may have any
  // times, but their text must go on after "ab ca", so a repeat of the best string fails.
  EXPECT_THAT(ranked,
              testing::MatchesRegex(" 1/3     60    270 ab ca\n 2/3 .* ab ca [a-z ]+\n 3/3 .* ab ca [a-z ]+\n"));
}

}  // namespace
}  // namespace vrn::test
