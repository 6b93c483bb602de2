// "config-zarn" beside "decoder-zarn": grammar text, phrase lists and class grammars built into the decoder's
// transducers, and scripted frames decoded through them.
#include <gmock/gmock.h>

#include <random>

#include "dataflow/transducers/class_settings.h"
#include "model_builder/lexicon_models.h"
#include "search/result_rig.h"
#include "support/expander.h"
#include "support/lvcsr_models.h"
#include "support/trans_paths.h"
#include "zarn/classes/classtrans.h"
#include "zarn/io/zarn_io.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// "ca" is said two ways.
const std::vector<SpokenWord> kWords{{"ab", {{"a", "b"}}}, {"ca", {{"c", "a"}, {"c", "b"}}}, {"bc", {{"b", "c"}}}};

RcPtr<ByteStream> textStream(std::string_view text) {
  RcPtr<ByteStream> queue = newQueue();
  streamWriteAll(*queue, std::string(text));
  return queue;
}

struct ConfigRig : ResultRig {
  // The decoder starts over the hand graph, which the first build replaces.
  void use(const Settings& extra = {}) {
    check(dataFlowMapSetting(flow(), "names", Key::ConfigObject, nullptr));
    set("names", names);
    Settings settings = lexiconModelSettings(spoken);
    settings.emplace_back("names-key", ".names");
    settings.insert(settings.end(), extra.begin(), extra.end());
    add("config", "config-zarn", settings);
    input("scores").add("decoder", "decoder-zarn", handDecoderSettings());
    check(dataFlowSetRef(flow(), "decoder.hclg", handGraphStream(namesOf(), {{"ab", {"a", "b"}}})));
    connect("scores", "decoder");
    endWith("decoder");
    for (const char* key : {"hc-key", "lg-key", "hclg-key"}) {
      set(std::string("config.") + key, std::string(".decoder.") + std::string(key, std::strlen(key) - 4));
    }
  }

  const Names& namesOf() const { return *names->as<Names>(); }

  // Whether a reference setting holds something.
  bool holds(const char* key) {
    RcPtr<void> value;
    const DataFlowRC rc = dataFlowGetRef(flow(), key, value);
    dataFlowClearError(flow());
    return rc == DataFlowRC::Ok && value != nullptr;
  }

  void give(const char* key, std::string_view text) {
    check(dataFlowSetRef(flow(), (std::string("config.") + key).c_str(), textStream(text)));
  }

  // The words heard in the frames of a phone string (each phone four frames, with pauses around them), or "(none)".
  std::string words(const std::vector<std::string>& phones) {
    std::string letters = ".....";
    for (const std::string& phone : phones) letters += std::string(4, phone[0]);
    letters += ".....";
    heard.clear();
    push(scriptedFrames(namesOf(), letters));
    finish();
    if (heard.empty()) return "(none)";
    std::string text = heard.front();
    for (int times = 0; times < 2; ++times) text.erase(text.rfind(' '));
    return text;
  }

  RcPtr<CntrObj> names = makeObject(makeNames({".", "a", "b", "c"}));
  std::vector<SpokenWord> spoken = kWords;
};

// The phones of the first pronunciation of each word.
std::vector<std::string> phonesOf(const std::vector<std::string>& words) {
  std::vector<std::string> phones;
  for (const std::string& word : words) {
    const auto found = std::ranges::find(kWords, word, &SpokenWord::text);
    phones.insert(phones.end(), found->pronunciations[0].begin(), found->pronunciations[0].end());
  }
  return phones;
}

TEST(ConfigZarn, RefusesBadSettingsAndTextsItCannotBuild) {
  ConfigRig rig;
  rig.use();
  const std::pair<std::function<void()>, const char*> refused[] = {
      {[&] { rig.set("config.mode", std::string("often")); },
       "5 mode must be \"always\", \"as-needed\", or \"never\", not \"often\"."},
      {[&] { rig.set("config.weight-bits", 0); }, "5 weight-bits must be > 0, not 0."},
      {[&] { rig.set("config.pre-compose", 2); }, "5 pre-compose must be 0 or 1, not 2."},
      {[&] {
         RcPtr<void> hc;
         rig.check(dataFlowGetRef(rig.flow(), "config.hc-gen", hc));
       },
       "36 FST \"HC\" does not exist, set \"grammar-stream\" to create."},
      {[&] { rig.give("phrases-stream", " # nothing\n;\n"); }, "3 phrases-stream is empty."},
      {[&] { rig.give("grammar-stream", "g = (ab;"); }, "3 Compiling grammar: "},
      {[&] { rig.give("grammar-stream", "g = ab | zz;"); }, "1 Failed to find pronunciation for \"zz\": "},
      {[&] { rig.give("nlu-grammar-stream", "g = ab;"); }, "3 Configuration for \"s-key\" not found."},
  };
  for (const auto& [action, text] : refused) EXPECT_THAT(refusalOf(action), testing::StartsWith(text));
}

TEST(ConfigZarn, NeedsItsModelsUnlessItOnlyMakesSemanticTransducers) {
  {
    ModelRig rig;
    rig.add("config", "config-zarn", {{"hc-key", "hc"}});
    EXPECT_THAT(refusalOf([&] { rig.init(); }), testing::StartsWith("11 Configuration for \"phonology\" not found."));
    // Text that arrives without the models is not built.
    EXPECT_THAT(
        refusalOf([&] { rig.check(dataFlowSetRef(rig.flow(), "config.grammar-stream", textStream("g = a;"))); }),
        testing::StartsWith("11"));
  }
  {
    ModelRig rig;
    BinBuilder::Settings settings = lexiconModelSettings(kWords);
    settings.emplace_back("lg-key", "lg");
    rig.add("config", "config-zarn", settings);
    EXPECT_EQ(refusalOf([&] { rig.init(); }), "11 Missing configuration: Set one of \"names\" or \"names-key\".");
  }
  {
    ModelRig rig;
    rig.check(dataFlowMapSetting(rig.flow(), "names", Key::ConfigObject, nullptr));
    BinBuilder::Settings settings = lexiconModelSettings(kWords);
    settings.emplace_back("lg-key", "lg");
    settings.emplace_back("names-key", ".names");
    rig.add("config", "config-zarn", settings);
    EXPECT_EQ(refusalOf([&] { rig.init(); }), "46 Setting \".names\" has no value.");
    rig.set("names", makeObject(buildLexiconModels(kWords).phonology));
    EXPECT_THAT(refusalOf([&] { rig.init(); }), testing::StartsWith("10 Expecting configuration type"));
  }
  ModelRig rig;
  rig.add("config", "config-zarn", {{"s-key", ".s"}});
  rig.check(dataFlowMapSetting(rig.flow(), "s", Key::GrammarStream, nullptr));
  EXPECT_EQ(refusalOf([&] { rig.init(); }), "ok");
  // Such an element builds no LG.
  EXPECT_EQ(refusalOf([&] { rig.check(dataFlowSetRef(rig.flow(), "config.grammar-stream", textStream("g = a;"))); }),
            "11 Configuration for \"pronunciation\" not found.");
  rig.check(dataFlowSetRef(rig.flow(), "config.nlu-grammar-stream", textStream("g = ab:x | ca:y;")));
  RcPtr<void> s;
  rig.check(dataFlowGetRef(rig.flow(), "s", s));
  ZarnCode code = kZarnOk;
  const TransPtr read = zarn_read(*rcCast<ByteStream>(s.get()), code, nullptr, nullptr, 0);
  ASSERT_TRUE(read);
  const PathList paths = listPaths(*read, {.maxWords = 1});
  EXPECT_TRUE(paths.contains({"ab", "x"}));
  EXPECT_TRUE(paths.contains({"ca", "y"}));
}

// What a grammar lets through, worked out from its expression, against what the decoder hears in the frames of each
// word string: each sentence of the grammar is heard as itself, and any other string as some sentence, or nothing.
TEST(ConfigZarn, DecodesEachSentenceOfAGrammarAndNothingElse) {
  const std::vector<Expression> atoms{{"ab", {"A"}}, {"ca", {"C"}}, {"bc", {"B"}}};
  const std::map<char, std::string> wordOf{{'A', "ab"}, {'C', "ca"}, {'B', "bc"}};
  std::mt19937 random(26);
  for (int round = 0; round < 3; ++round) {
    const Expression expression = randomExpression(random, atoms, 2, 3, false);
    SCOPED_TRACE(expression.text);
    ConfigRig rig;
    rig.use();
    rig.give("grammar-stream", "g = <s> (" + expression.text + ") </s>;");
    std::set<std::string> sentences;
    for (const std::string& sentence : expression.sentences) {
      std::vector<std::string> words;
      for (const char word : sentence) words.push_back(wordOf.at(word));
      std::string text;
      for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
      sentences.insert(text);
      EXPECT_EQ(rig.words(phonesOf(words)), text);
    }
    for (const auto& [first, second] : {std::pair{"ab", "ab"}, {"bc", "ab"}, {"ca", "ca"}}) {
      const std::string heard = rig.words(phonesOf({first, second}));
      EXPECT_TRUE(heard == "(none)" || sentences.contains(heard)) << heard;
      EXPECT_FALSE(sentences.contains(std::string(first) + " " + second) && heard != std::string(first) + " " + second);
    }
  }
}

// A phrase list or a grammar written from the decoder's "end" handler, as an application swaps what it listens for
// between utterances: the utterance that ended keeps its words, and the next one is heard through the new list.
TEST(ConfigZarn, PhrasesOrAGrammarWrittenFromTheEndHandlerServeTheNextUtterance) {
  struct Source {
    const char* key;
    const char* first;
    const char* next;
  };
  for (const Source& source :
       {Source{"phrases-stream", "ab", "ca"}, Source{"grammar-stream", "g = <s> ab </s>;", "g = <s> ca </s>;"}}) {
    for (const int preCompose : {0, 1}) {
      SCOPED_TRACE(testing::Message() << source.key << " " << preCompose);
      ConfigRig rig;
      rig.use({{"pre-compose", preCompose}});
      rig.set("decoder.trailing-silence", 90);
      rig.give(source.key, source.first);
      bool swapped = false;
      rig.on("decoder.end", [&] {
        if (!std::exchange(swapped, true)) rig.give(source.key, source.next);
      });
      const std::string pause(11, '.');
      rig.push(scriptedFrames(rig.namesOf(), ".....aaaabbbb" + pause + ".....ccccaaaa" + pause));
      rig.finish();
      EXPECT_THAT(rig.heard, ElementsAre(testing::StartsWith("ab "), testing::StartsWith("ca ")));
    }
  }
}

// A phrase list, and the three forms in which the decoder can take what is built: HC with LG, HCLG, and a phrase list
// whose entries are grammar.
TEST(ConfigZarn, PhraseListsDecodeThroughHcWithLgAndThroughHclg) {
  for (const int preCompose : {0, 1}) {
    SCOPED_TRACE(preCompose);
    ConfigRig rig;
    rig.use({{"pre-compose", preCompose}});
    rig.give("phrases-stream", "ab\n# a comment\nca;bc ab");
    EXPECT_EQ(rig.holds("decoder.hclg"), preCompose == 1) << "only what is built is set";
    EXPECT_EQ(rig.holds("decoder.lg"), preCompose == 0);
    EXPECT_EQ(rig.words({"a", "b"}), "ab");
    EXPECT_EQ(rig.words({"c", "b"}), "ca");
    EXPECT_EQ(rig.words({"b", "c", "a", "b"}), "bc ab");
  }
}

// Words of one sound, and a word given twice, in loops and side by side: the lexicon tells them apart, so the graph
// composes ahead too, and the sound decodes to one of the words it may be.
TEST(ConfigZarn, WordsOfOneSoundAndRepeatedWordsDecodeInEveryForm) {
  const char* grammars[] = {"g = <s> (to | two | ca)+ </s>;", "g = <s> (to | to | ca)+ </s>;",
                            "g = <s> (to | two) ca </s>;"};
  for (const int preCompose : {0, 1}) {
    ConfigRig rig;
    rig.spoken = {{"to", {{"a", "b"}}}, {"two", {{"a", "b"}}}, {"ca", {{"c", "a"}}}};
    rig.use({{"pre-compose", preCompose}});
    for (const char* grammar : grammars) {
      SCOPED_TRACE(std::string(grammar) + " pre-compose " + std::to_string(preCompose));
      rig.give("grammar-stream", grammar);
      EXPECT_THAT(rig.words({"a", "b", "c", "a"}), testing::AnyOf("to ca", "two ca"));
    }
    rig.give("phrases-stream", "to\ntwo\nca to");
    EXPECT_THAT(rig.words({"a", "b"}), testing::AnyOf("to", "two"));
    EXPECT_EQ(rig.words({"c", "a", "a", "b"}), "ca to");
  }
}

// The rule set keeps what it was made from: new models and a cleared mode take effect at the next build.
TEST(ConfigZarn, TakesNewModelsAtTheNextBuild) {
  ConfigRig rig;
  rig.use();
  rig.give("phrases-stream", "ab");
  rig.set("names", makeObject(makeNames({".", "a", "b", "c"})));
  rig.set("config.phonology", makeObject(buildLexiconModels(kWords).phonology));
  rig.set("config.pronunciation", makeObject(buildLexiconModels({{"ab", {{"b", "c"}}}}).pronunciation));
  rig.check(dataFlowSetObject(rig.flow(), "config.mode", nullptr));
  rig.give("phrases-stream", "ab");
  EXPECT_EQ(rig.words({"b", "c"}), "ab");
}

// Two outputs for one input: the decoder hears either, and never the input.
TEST(ConfigZarn, AnInputWithTwoOutputsDecodesToOneOfThem) {
  ConfigRig rig;
  rig.use();
  rig.give("grammar-stream", "g = <s> (ab:x | ab:y) </s>;");
  EXPECT_THAT(rig.words({"a", "b"}), testing::AnyOf("x", "y"));
}

TEST(ConfigZarn, ChoosesWhetherLgCarriesTheMeaningAsNeeded) {
  const std::pair<const char*, int> cases[] = {{"g = ab | ca;", 0}, {"g = ab:x | ca;", 1}, {"g = ab ~city;", 1}};
  for (const auto& [grammar, separate] : cases) {
    SCOPED_TRACE(grammar);
    ConfigRig rig;
    rig.use({{"s-key", ".s"}, {"mode", "as-needed"}});
    rig.check(dataFlowMapSetting(rig.flow(), "s", Key::GrammarStream, nullptr));
    rig.check(dataFlowMapSetting(rig.flow(), "lg-out", Key::GrammarStream, nullptr));
    rig.set("config.lg-key", ".lg-out");
    rig.set("config.hc-key", std::string());
    rig.set("config.hclg-key", std::string());
    rig.give("grammar-stream", grammar);
    EXPECT_EQ(rig.read("config.lg-updates-s"), std::to_string(separate));
    EXPECT_EQ(rig.holds("s"), separate == 1);
  }
}

// Class grammars arrive under the class keys of the classes added, and leave as root settings of their own.
TEST(ConfigZarn, BuildsTheGrammarsOfTheClassesItWasGiven) {
  ConfigRig rig;
  rig.use();
  const auto classes = [](std::vector<std::string> names) {
    RcPtr<ClassNameList> list = makeRc<ClassNameList>();
    for (const std::string& name : names) list->names.emplace_back(name);
    return list;
  };
  rig.check(dataFlowMapSetting(rig.flow(), "class.city", Key::GrammarStream, nullptr));
  rig.check(dataFlowMapSetting(rig.flow(), "class.town", Key::GrammarStream, nullptr));
  rig.check(dataFlowSetRef(rig.flow(), "config.add-classes", classes({"city", "town"})));
  rig.check(dataFlowSetRef(rig.flow(), "phrases-stream.city", textStream("ab\nca")));
  RcPtr<void> built;
  rig.check(dataFlowGetRef(rig.flow(), "class.city", built));
  ZarnCode code = kZarnOk;
  const TransPtr lg = zarn_read(*rcCast<ByteStream>(built.get()), code, nullptr, nullptr, 0);
  ASSERT_TRUE(lg);
  std::set<std::string> words;
  for (const auto& [pair, cost] : listPaths(*lg, {.maxWords = 12, .sides = PathSides::OutputOnly})) {
    words.insert(pair.first);
  }
  EXPECT_TRUE(words.contains("<s> ab </s>"));
  EXPECT_TRUE(words.contains("<s> ca </s>"));

  // A class that is no longer in the list is no longer watched.
  rig.check(dataFlowSetRef(rig.flow(), "config.add-classes", classes({"town"})));
  rig.check(dataFlowSetRef(rig.flow(), "class.city", nullptr));
  rig.check(dataFlowSetRef(rig.flow(), "grammar-stream.city", textStream("g = ab;")));
  EXPECT_FALSE(rig.holds("class.city"));
  rig.check(dataFlowSetRef(rig.flow(), "grammar-stream.town", textStream("g = bc;")));
  EXPECT_TRUE(rig.holds("class.town"));

  // A class key must fit in 127 bytes.
  EXPECT_THAT(
      refusalOf([&] { rig.check(dataFlowSetRef(rig.flow(), "config.add-classes", classes({std::string(120, 'x')}))); }),
      testing::StartsWith("3 The class key grammar-stream.xxx"));
  rig.check(dataFlowSetRef(rig.flow(), "config.remove-classes", classes({})));
  EXPECT_EQ(refusalOf([&] { rig.check(dataFlowSetRef(rig.flow(), "grammar-stream.town", textStream("g = ab;"))); }),
            "ok");
}

// A main grammar that names a class, and the class's phrase list, both built here, decode through the decoder.
TEST(ConfigZarn, AClassGrammarBuiltHereDecodesInItsPlace) {
  ConfigRig rig;
  rig.use();
  RcPtr<ClassNameList> list = makeRc<ClassNameList>();
  list->names.emplace_back("city");
  rig.check(dataFlowSetRef(rig.flow(), "config.add-classes", list));
  rig.give("grammar-stream", "g = <s> (ab ~city) </s>;");
  rig.check(dataFlowSetRef(rig.flow(), "phrases-stream.city", textStream("ca\nbc")));
  EXPECT_EQ(rig.words({"a", "b", "c", "a"}), "ab ca");
  EXPECT_EQ(rig.words({"a", "b", "b", "c"}), "ab bc");
  EXPECT_NE(rig.words({"a", "b", "a", "b"}), "ab ab");
}

// Text from outside: each either builds or is refused with a code and a message.
TEST(ConfigZarn, AnswersHostileTextWithACode) {
  std::mt19937 random(7);
  std::vector<std::pair<const char*, std::string>> texts{
      {"grammar-stream", "g = " + std::string(2000, '(') + "ab" + std::string(2000, ')') + ";"},
      {"grammar-stream", "g = " + std::string(5000, 'a') + ";"},
      {"grammar-stream", std::string("g = ab\0ca;\xff\xfe", 12)},
      {"grammar-stream", "g = ~" + std::string(300, 'c') + " ab;"},
      {"grammar-stream", "g = <s> (ab) </s>; h = $g $g $g;"},
      {"phrases-stream", ") | zz ( \n" + std::string(3000, '|')},
      {"phrases-stream", std::string(70000, 'a')},
      {"nlu-grammar-stream", "g = {" + std::string(500, '{') + ";"},
  };
  for (int round = 0; round < 20; ++round) {
    std::string bytes(1 + random() % 200, ' ');
    for (char& c : bytes) c = static_cast<char>(random() % 4 == 0 ? "()|[]{}<>;:~$=%\\#@"[random() % 19] : random());
    texts.emplace_back(round % 2 ? "grammar-stream" : "phrases-stream", "g = " + bytes);
  }
  for (const auto& [key, text] : texts) {
    ConfigRig rig;
    rig.use({{"s-key", ".s"}});
    rig.check(dataFlowMapSetting(rig.flow(), "s", Key::GrammarStream, nullptr));
    const std::string outcome = refusalOf([&] { rig.give(key, text); });
    EXPECT_THAT(outcome, testing::AnyOf("ok", testing::MatchesRegex("[0-9]+ .+")));
  }
}

}  // namespace
}  // namespace vrn::test
