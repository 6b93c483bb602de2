// The program over an LVCSR model whose grammar is given on the command line, fed scripted frames of state scores.
#include "app/workspace.h"
#include "model_builder/lexicon_models.h"
#include "support/lvcsr_models.h"

namespace vrn::test {
namespace {

using Program = Workspace;

// The decoder starts with a graph of the word "ab" alone; "config-zarn" replaces it by what "grammar-stream" or
// "phrases-stream" say, over the words "ab" and "ca".
ModelBuilder grammarModel(const Names& names, RcPtr<CntrObj> namesObject) {
  ModelBuilder model("lvcsr");
  model.check(dataFlowMapSetting(model.flow(), "names", Key::ConfigObject, nullptr));
  model.set("names", std::move(namesObject));
  model.check(dataFlowMapSetting(model.flow(), "samples-per-second", Key::ConfigInt32, nullptr));
  model.set("samples-per-second", 16000);
  model.input("audio-pcm");
  BinBuilder::Settings settings = lexiconModelSettings({{"ab", {{"a", "b"}}}, {"ca", {{"c", "a"}}}});
  settings.insert(
      settings.end(),
      {{"names-key", ".names"}, {"hc-key", ".decoder.hc"}, {"lg-key", ".decoder.lg"}, {"hclg-key", ".decoder.hclg"}});
  model.add("config", "config-zarn", settings);
  model.add("decoder", "decoder-zarn", handDecoderSettings());
  model.check(dataFlowSetRef(model.flow(), "decoder.hclg", handGraphStream(names, {{"ab", {"a", "b"}}})));
  model.connect("audio-pcm", "decoder");
  model.add("results", "spotfilter-callback", {{"pass-through", 0}}).connect("decoder", "results");
  model.map("^result", Key::Callback, "results.callback");
  model.map("grammar-stream", Key::GrammarStream, "config.grammar-stream");
  model.map("phrases-stream", Key::PhrasesStream, "config.phrases-stream");
  model.expose("results", {"text", "begin-ms", "end-ms", "phrase-iterator", "word-iterator", "phone-iterator",
                           "result-count", "result-index", "sv-score"});
  return model;
}

TEST_F(Program, DecodesWithTheGrammarOrPhrasesGivenOnTheCommandLine) {
  RecordPtr<Names> names = makeNames({".", "a", "b", "c"});
  const std::vector<int16_t> frames = scriptedFrames(*names, ".....ccccaaaa.....");
  writeFile(dir_ / "frames.raw", std::string(reinterpret_cast<const char*>(frames.data()), frames.size() * 2));
  writeFile(dir_ / "words.grammar", "g = <s> (ab | ca) </s>;\n");
  const Names& kept = *names;
  grammarModel(kept, makeObject(std::move(names))).save(dir_ / "grammar.task");

  EXPECT_EQ(output("orrivox -ll -t grammar.task frames.raw"), "ab\n");  // The only word it knows.
  EXPECT_EQ(output("orrivox -ll -t grammar.task -g phrases-stream 'ab;ca' frames.raw"), "ca\n");
  EXPECT_EQ(output("orrivox -ll -t grammar.task -f grammar-stream words.grammar frames.raw"), "ca\n");
  EXPECT_EQ(output("orrivox -ll -t grammar.task -g phrases-stream ab frames.raw"), "ab\n");
}

}  // namespace
}  // namespace vrn::test
