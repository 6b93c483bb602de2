#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include "core/base/format.h"
#include "core/container/codec.h"
#include "core/container/keyed_values.h"
#include "core/records/text_rules.h"
#include "core/stream/memory_streams.h"
#include "make_stt/stt_model.h"
#include "model_builder/text_models.h"
#include "onnx/bert_oracle.h"
#include "onnx/graphs.h"
#include "session/builtin_elements.h"
#include "support/bytes.h"
#include "support/paths.h"
#include "support/recordings.h"
#include "support/streams.h"
#include "zarn/classes/classtrans.h"
#include "zarn/io/zarn_io.h"
#include "zarn/nano/nanotrans.h"
#include "zarn/networks/nlu.h"
#include "zarn/text/att_text.h"

namespace vrn::test {
namespace {

using More = std::function<void(ModelBuilder&, const std::string&)>;

struct Program {
  // By default the tone net of three tokens, which hears one tone in each third of the mel bands as each of them; or
  // another net with its own token list.
  explicit Program(const std::string& tokens = "\u2581set\n\u2581a\n\u2581timer\n",
                   const std::string& net = "tone_tokens", const std::vector<double>& hertz = {200, 1500, 5000})
      : net(net) {
    writeFile(dir / "tokens.txt", tokens);
    writeFile(dir / "speech.raw", bytesOf(toneSequence(hertz)));
    std::istringstream lines(tokens);
    for (std::string line; std::getline(lines, line);) this->tokens.push_back(line);
  }

  // The model that make-stt writes, with more filters behind the decoder; `more` may set what settings cannot hold,
  // given what leads the names of the decoder and the filters.
  void build(bool greedy, const std::vector<SttModelSpec::Filter>& filters, const More& more = {},
             bool endpoints = false) const {
    ASSERT_EQ(dataFlowRegisterAll(), 0);
    ModelBuilder model("lvcsr");
    const SttModelSpec spec{
        .tokens = tokens, .net = graphBytes(net), .greedy = greedy, .filters = filters, .endpoints = endpoints};
    buildSttModel(model, spec);
    if (more) more(model, sttElementPrefix(spec));
    model.save(dir / "stt.task");
  }

  CommandResult make(const std::string& options) const {
    return runCommand(buildPath("bin/make-stt") + " -o " + dir / "stt.task" + " --tokens " + dir / "tokens.txt" +
                      " --am " + buildPath("tests/graphs/" + net + ".onnx") + " " + options);
  }

  CommandResult listen(const std::string& options = "") const {
    return runCommand(buildPath("bin/orrivox") + " -t " + dir / "stt.task " + options + " - < " + dir / "speech.raw");
  }

  std::string net;
  std::vector<std::string> tokens;
  TempDir dir;
};

// A held-out sentence of the NLU models' test sets, as six tones that the net hears as its six words.
std::string refusalText(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "accepted";
}

const std::vector<std::string> kSentence{"how", "far", "is", "berlin", "from", "oslo"};

Program sentenceProgram() {
  return Program("\u2581how\n\u2581far\n\u2581is\n\u2581berlin\n\u2581from\n\u2581oslo\n", "tone_six",
                 {300, 800, 1100, 2200, 3800, 6000});
}

// The runs of the decoders alone hear each recording whole, as one utterance, without the detector in front.
TEST(MakeStt, WritesAModelThatPrintsTheSpokenSentence) {
  const Program program;
  for (const char* decoder : {"--greedy", ""}) {
    SCOPED_TRACE(decoder);
    const CommandResult made = program.make(std::string(decoder) + " --no-vad");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const CommandResult heard = program.listen();
    EXPECT_EQ(heard.exitCode, 0) << heard.err;
    EXPECT_THAT(heard.out, testing::EndsWith(" set a timer\n"));
    EXPECT_THAT(heard.out, testing::Not(testing::HasSubstr("P ")));

    // The decoders give words and no phones: asked for phones too, the program prints the words alone.
    const CommandResult words = program.listen("-vv");
    EXPECT_THAT(words.out, testing::ContainsRegex("words:\n( +[0-9]+){2} \\(0.0000 sv\\) set\n"
                                                  "( +[0-9]+){2} \\(0.0000 sv\\) a\n"
                                                  "( +[0-9]+){2} \\(0.0000 sv\\) timer\n\n"));
    const CommandResult phones = program.listen("-vvv");
    EXPECT_EQ(phones.exitCode, 0) << phones.err;
    EXPECT_EQ(phones.out, words.out);

    // A new geometry through the streaming configuration keeps the text, and partial results come at the interval.
    const CommandResult shorter = program.listen("-s interval=160");
    EXPECT_EQ(shorter.exitCode, 0) << shorter.err;
    EXPECT_THAT(shorter.out, testing::EndsWith(" set a timer\n"));
    EXPECT_THAT(shorter.out, testing::ContainsRegex("P +[0-9]+ +[0-9]+ set a\n"));
  }
  // The search's tuning is the model's to change.
  const CommandResult tuned = program.listen("-s alpha=0.5 -s top-n=2");
  EXPECT_EQ(tuned.exitCode, 0) << tuned.err;
  EXPECT_THAT(tuned.out, testing::EndsWith(" set a timer\n"));
}

// The token net hears its last tone as "timer" and, a little more softly, as "alarm". The language model knows that an
// alarm is set far more often, and outweighs the difference; without its weight, or greedily, "timer" stays. The net
// hears both words in every frame of the tone, where a trained net would spike once, so the bonus per token would pay
// for switching between them: these runs go without it.
TEST(MakeStt, LetsTheLanguageModelOverruleALouderWord) {
  const Program program(readFile(sourcePath("tests/stt/data/kenlm/text/tokens.list")), "tone_words");
  const std::string model = sourcePath("tests/stt/data/kenlm/binary/tokens-o3-trie-q8b8-a22.bin");
  ASSERT_EQ(program.make("--no-vad --lm " + model).exitCode, 0);
  const CommandResult heard = program.listen("-s beta=0");
  EXPECT_EQ(heard.exitCode, 0) << heard.err;
  EXPECT_THAT(heard.out, testing::EndsWith(" set an alarm\n"));
  EXPECT_THAT(program.listen("-s beta=0 -s alpha=0").out, testing::EndsWith(" set an timer\n"));

  // A new latency through the streaming configuration keeps the text, and partial results come at the interval.
  const CommandResult shorter = program.listen("-s beta=0 -s interval=160");
  EXPECT_EQ(shorter.exitCode, 0) << shorter.err;
  EXPECT_THAT(shorter.out, testing::EndsWith(" set an alarm\n"));
  EXPECT_THAT(shorter.out, testing::ContainsRegex("P +[0-9]+ +[0-9]+ set an\n"));

  const CommandResult made = program.make("--no-vad --greedy");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_THAT(program.listen().out, testing::EndsWith(" set an timer\n"));

  // A model cut short, or one of an unknown quantisation, is refused with the reader's text.
  const std::string bytes = readFile(model);
  std::string unknown = bytes;
  unknown[112 + 3 * 8 + 8 + 8 * 69] = 1;  // The quantisation version, after the word hashes.
  const std::pair<std::string, std::string> cases[] = {
      {bytes.substr(0, bytes.size() / 2), "task.decoder: Model data is truncated.\n"},
      {unknown, "task.decoder: lmqAllocModel(): Unsupported quantization version 1, must be 2.\n"},
  };
  for (const auto& [damaged, text] : cases) {
    writeFile(program.dir / "damaged.bin", damaged);
    ASSERT_EQ(program.make("--no-vad --lm " + program.dir / "damaged.bin").exitCode, 0);
    const CommandResult refused = program.listen();
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_THAT(refused.err, testing::EndsWith(text));
  }
}

TEST(MakeStt, RefusesWhatItCannotBuild) {
  const Program program;
  const CommandResult both =
      program.make("--greedy --lm " + sourcePath("tests/stt/data/kenlm/binary/tokens-o3-trie.bin"));
  EXPECT_EQ(both.exitCode, 1);
  EXPECT_THAT(both.err, testing::HasSubstr("takes no language model"));
  writeFile(program.dir / "tokens.txt", "\u2581set\n");
  const CommandResult mismatch = program.make("--greedy");
  EXPECT_EQ(mismatch.exitCode, 1);
  EXPECT_THAT(mismatch.err, testing::HasSubstr("4 values a frame for 1 tokens"));
  EXPECT_EQ(runCommand(buildPath("bin/make-stt")).exitCode, 2);

  // Nets that are damaged, or of a shape that no model can be made for.
  const std::string whole = graphBytes("tone_tokens");
  const std::pair<std::string, std::string> nets[] = {
      {whole.substr(0, whole.size() / 2), "The net is damaged or no ONNX model"},
      {graphBytes("rank_two"), "The net's input \"x\" is [2, 16], where it must be [1, 80, W]."},
      {graphBytes("huge_window"),
       "The net's input \"x\" is [1, 80, 1099511627776]: a window of more than 6710886 "
       "frames is too long."},
  };
  for (const auto& [net, message] : nets) {
    ModelBuilder model("lvcsr");
    EXPECT_THAT(refusalText([&] { buildSttModel(model, {.tokens = program.tokens, .net = net, .greedy = true}); }),
                testing::HasSubstr(message));
  }
}

TEST(MakeStt, GivesTheSentenceTheIntentAndEntitiesOfItsModels) {
  const Program program = sentenceProgram();
  const std::string classifier = program.dir / "intents";
  const CommandResult trained =
      runCommand("fasttext supervised -input " + sourcePath("tests/nlu/data/intents.train") + " -output " + classifier +
                 " -dim 10 -epoch 20 -bucket 100 -minCount 1 -thread 1 -seed 1 -verbose 0");
  ASSERT_EQ(trained.exitCode, 0) << trained.err;
  // What the classifier's own program predicts for the text, given without a line feed.
  const CommandResult predicted =
      runCommand("printf 'how far is berlin from oslo' | fasttext predict-prob " + classifier + ".bin - 1");
  ASSERT_EQ(predicted.exitCode, 0) << predicted.err;
  std::istringstream fields(predicted.out);
  std::string label;
  double probability = 0;
  fields >> label >> probability;
  ASSERT_TRUE(label.starts_with("__label__")) << predicted.out;

  for (const char* decoder : {"--greedy", ""}) {
    SCOPED_TRACE(decoder);
    const CommandResult made = program.make(std::string(decoder) + " --crf " + sourcePath("tests/nlu/data/model") +
                                            " --fasttext " + classifier + ".bin");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const CommandResult heard = program.listen();
    EXPECT_EQ(heard.exitCode, 0) << heard.err;
    EXPECT_THAT(heard.out, testing::HasSubstr(" how far is berlin from oslo\n"));
    // The intent once, with its probability, and the cities that crf_test tags, with their marginals (B-CITY/0.928496
    // and B-CITY/0.715121).
    const std::string intent = format("NLU intent: %s (%.4f) = ", label.substr(9).c_str(), probability).c_str();
    EXPECT_THAT(heard.out, testing::HasSubstr(intent));
    EXPECT_EQ(heard.out.find(intent), heard.out.rfind(intent));
    EXPECT_THAT(heard.out,
                testing::HasSubstr("NLU entity:   CITY (0.9285) = berlin\nNLU entity:   CITY:1 (0.7151) = oslo\n"));
  }
}

// ---- The other NLU elements behind the decoder, each against a reading of its own model.

using bert::Item;

// What the program prints of an NLU list: each intent (an outermost bracket) with its probability and its words, then
// each entity in it (a bracket with none inside) under its label, repeats as "label:1" and so on. The words of an
// entity inside an intent become `normalise` of them, in the entity and in the intent.
std::string printedNlu(std::vector<Item> items, const std::function<std::string(const std::string&)>& normalise = {}) {
  struct Bracket {
    std::string label;
    double probability;
    size_t depth;
    std::vector<size_t> words;
    bool isLeaf = true;
  };
  std::vector<Bracket> brackets;
  std::vector<size_t> open;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string& text = items[i].text;
    if (text.starts_with("{ ")) {
      if (!open.empty()) brackets[open.back()].isLeaf = false;
      open.push_back(brackets.size());
      brackets.push_back({text.substr(2), items[i].probability, open.size(), {}});
    } else if (text == "}") {
      if (open.empty()) break;  // The match ends there.
      open.pop_back();
    } else {
      for (const size_t o : open) brackets[o].words.push_back(i);
    }
  }
  const auto words = [&](const Bracket& bracket) {
    std::string joined;
    for (const size_t w : bracket.words) {
      if (items[w].text.empty()) continue;
      joined += (joined.empty() ? "" : " ") + items[w].text;
    }
    return joined;
  };
  for (const Bracket& bracket : brackets) {
    if (!normalise || !bracket.isLeaf || bracket.depth < 2 || bracket.words.empty()) continue;
    const std::string value = normalise(words(bracket));
    for (const size_t w : bracket.words) items[w].text.clear();
    items[bracket.words[0]].text = value;
  }
  // Scores are kept in units of 2^-28.
  const auto score = [](double p) { return std::floor(p * 268435456.0) / 268435456.0; };
  std::string printed;
  std::map<std::string, int> repeats;
  for (const Bracket& bracket : brackets) {
    if (bracket.depth == 1) {
      printed += format("NLU intent: %s (%.4f) = %s\n", bracket.label.c_str(), score(bracket.probability),
                        words(bracket).c_str())
                     .c_str();
      repeats.clear();
    } else if (bracket.isLeaf) {
      const int repeat = repeats[bracket.label]++;
      const std::string name = repeat == 0 ? bracket.label : bracket.label + ":" + std::to_string(repeat);
      printed +=
          format("NLU entity:   %s (%.4f) = %s\n", name.c_str(), score(bracket.probability), words(bracket).c_str())
              .c_str();
    }
  }
  return printed;
}

// The sentence's words are whole words of the BERT model, with ids chosen so that its tables make both cities
// entities.
const std::vector<std::vector<int64_t>> kSentenceTokens{{3}, {6}, {9}, {1}, {14}, {4}};
constexpr int kBertWidth = 12;

SttModelSpec::Filter bertFilter() {
  std::vector<std::pair<std::string, int64_t>> sorted;
  for (size_t w = 0; w < kSentence.size(); ++w) sorted.emplace_back(kSentence[w], kSentenceTokens[w][0]);
  std::ranges::sort(sorted);
  std::vector<std::string_view> vocabulary;
  std::vector<int32_t> starts;
  std::vector<int32_t> tokens;
  for (const auto& [word, id] : sorted) {
    vocabulary.push_back(word);
    starts.push_back(int32_t(tokens.size()));
    tokens.push_back(int32_t(0x80000000U | uint32_t(id)));
  }
  return {"bert",
          "spotfilter-bert",
          {{"config", graph("bert")},
           {"context-width", kBertWidth},
           {"intent", makeKeyedStringArray("intent", bert::kIntents)},
           {"entity", makeKeyedStringArray("entity", bert::kEntities)},
           {"cls-id", int(bert::kCls)},
           {"sep-id", int(bert::kSep)},
           {"unk-id", int(bert::kSep)},
           {"intra-op-threads", 1},
           {"debug", 4},
           {"vocabulary", makeKeyedStringArray("vocabulary", vocabulary)},
           {"vocab-token-idx", makeKeyed("vocab-token-idx", starts)},
           {"tokens", makeKeyed("tokens", tokens)}}};
}

// How far it is to a city from a city, each of the class "city", which writes their names as names.
constexpr const char* kDistance =
    "0 1 <s> <s>\n"
    "1 2 how {_distance\n"
    "2 3 \xCE\xB5 how\n"
    "3 4 far far\n"
    "4 5 is is\n"
    "5 6 \xCE\xB5 {_to\n"
    "6 7 ~city ~city\n"
    "7 8 \xCE\xB5 }\n"
    "8 9 from from\n"
    "9 10 \xCE\xB5 {_from\n"
    "10 11 ~city ~city\n"
    "11 12 \xCE\xB5 }\n"
    "12 13 \xCE\xB5 }\n"
    "13 14 </s> </s>\n"
    "14\n";
constexpr const char* kCities =
    "0 1 berlin Berlin\n"
    "0 1 oslo Oslo\n"
    "0 1 paris Paris\n"
    "1\n";

TransPtr fromText(const char* text) {
  String error;
  RcPtr<dynatrans> t = zarn_read_att_text(text, nullptr, nullptr, error);
  EXPECT_TRUE(t) << error.c_str();
  return TransPtr(std::move(t));
}

RcPtr<ByteStream> streamOf(const zarn_trans& t) {
  RcPtr<ByteStream> stream = streamFromCircularBuffer(1 << 12, 1 << 24);
  EXPECT_EQ(zarn_write(t, *stream), kZarnOk);
  return stream;
}

TransPtr cities() { return TransPtr(zarn_to_nano_simple(*fromText(kCities))); }

RcPtr<classtrans2> distanceGrammar() {
  RcPtr<classtrans2> grammar = zarn_classtrans2_new();
  EXPECT_EQ(zarn_classtrans2_set_main(grammar.get(), *fromText(kDistance)), kZarnOk);
  return grammar;
}

// The grammar's own best reading of the sentence, with its class in place.
std::vector<Item> distanceReading() {
  RcPtr<classtrans2> grammar = distanceGrammar();
  EXPECT_EQ(zarn_classtrans2_set_class(grammar.get(), "~city", *cities()), kZarnOk);
  std::vector<std::string_view> words{"<s>"};
  words.insert(words.end(), kSentence.begin(), kSentence.end());
  words.emplace_back("</s>");
  RcPtr<zarn_nlu_result> parsed;
  EXPECT_EQ(zarn_nlu_parse(words, *grammar, 1, parsed), kZarnOk);
  std::vector<Item> items;
  if (!parsed || parsed->candidates().empty()) return items;
  // The grammar's texts write an opening bracket's blank as "_".
  for (const String& token : parsed->candidates()[0].tokens) {
    std::string item(token);
    if (item.starts_with("{_")) item[1] = ' ';
    if (item != "<s>" && item != "</s>" && !item.empty()) items.push_back({item, 0});
  }
  return items;
}

// The grammar as the element's stream, and its class set as the element runs, as a client would set it.
void withDistanceGrammar(ModelBuilder& model, const std::string& at) {
  model.check(dataFlowSetRef(model.flow(), (at + "nlu.s").c_str(), streamOf(*distanceGrammar())));
  model.check(dataFlowSetRef(model.flow(), "nlu-class.city", streamOf(*cities())));
}

TextRule literal(const std::string& text, const std::string& replacement) {
  return {.nodes = {{.kind = TextNode::Literal, .text = text, .next = {kTextAccept}}},
          .starts = {0},
          .replacement = replacement};
}

// What the rules make of a city's name: the name and its code, so that rules applied twice show.
const std::vector<std::pair<std::string, std::string>> kCodes{
    {"berlin", "berlin (BER)"}, {"Berlin", "Berlin (BER)"}, {"oslo", "oslo (OSL)"}, {"Oslo", "Oslo (OSL)"}};

RcPtr<CntrObj> cityCodeRules() {
  std::vector<TextRule> rules;
  for (const auto& [name, code] : kCodes) rules.push_back(literal(name, code));
  return makeObject(buildTextNormRules(rules));
}

SttModelSpec::Filter textNormFilter() {
  return {"norm", "spotfilter-textnorm", {{"text-normalization", cityCodeRules()}}};
}

std::string cityCodes(const std::string& value) {
  std::string coded = value;
  for (const auto& [name, code] : kCodes) {
    for (size_t at = coded.find(name); at != std::string::npos; at = coded.find(name, at + code.size())) {
      coded.replace(at, name.size(), code);
    }
  }
  return coded;
}

// NLU elements behind the decoder, what the program prints of their labels, and the end of the sentence's line.
struct NluChain {
  const char* name;
  std::vector<SttModelSpec::Filter> filters;
  More more;
  std::string printed;
  const char* text;
  size_t heard = 1;  // How many times the handler hears the final result.
};

TEST(MakeStt, GivesTheSentenceTheLabelsOfEachNluElement) {
  const Program program = sentenceProgram();
  const std::vector<Item> bertItems = bert::expectedItems(kSentence, kSentenceTokens, 1.75, kBertWidth);
  const std::vector<Item> reading = distanceReading();
  ASSERT_FALSE(reading.empty());
  const NluChain chains[] = {
      {"BERT", {bertFilter()}, {}, printedNlu(bertItems), " how far is berlin from oslo\n"},
      {"light NLU",
       {{"nlu", "spotfilter-nlu", {}}},
       withDistanceGrammar,
       printedNlu(reading),
       " how far is Berlin from Oslo\n"},
      {"BERT, normalised",
       {bertFilter(), textNormFilter()},
       {},
       printedNlu(bertItems, cityCodes),
       " how far is berlin from oslo\n"},
      {"light NLU, normalised",
       {{"nlu", "spotfilter-nlu", {}}, textNormFilter()},
       withDistanceGrammar,
       printedNlu(reading, cityCodes),
       " how far is Berlin from Oslo\n"},
  };
  for (const NluChain& chain : chains) {
    for (const bool greedy : {true, false}) {
      SCOPED_TRACE(std::string(chain.name) + (greedy ? ", greedy" : ", beam search"));
      program.build(greedy, chain.filters, chain.more);
      ASSERT_THAT(chain.printed, testing::StartsWith("NLU intent: "));
      const CommandResult heard = program.listen();
      EXPECT_EQ(heard.exitCode, 0) << heard.err;
      EXPECT_THAT(heard.out, testing::HasSubstr(chain.printed)) << heard.out;
      EXPECT_THAT(heard.out, testing::EndsWith(chain.text));
      EXPECT_EQ(heard.out.find("NLU intent"), heard.out.rfind("NLU intent")) << heard.out;
    }
  }
}

TEST(MakeStt, ReadsTheLabelsOfAnNluTransducerFileGivenOnTheCommandLine) {
  const Program program = sentenceProgram();
  RcPtr<classtrans2> grammar = distanceGrammar();
  ASSERT_EQ(zarn_classtrans2_set_class(grammar.get(), "~city", *cities()), kZarnOk);
  writeFile(program.dir / "distance.fst", readAll(*streamOf(*grammar)));
  const CommandResult made = program.make("--nlu " + program.dir / "distance.fst");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const CommandResult heard = program.listen();
  EXPECT_EQ(heard.exitCode, 0) << heard.err;
  EXPECT_THAT(heard.out, testing::HasSubstr(printedNlu(distanceReading())));
  EXPECT_THAT(heard.out, testing::EndsWith(" how far is Berlin from Oslo\n"));
}

// The word pieces give the sentence's words the ids of kSentenceTokens, and "[CLS]" and "[SEP]" those of the oracle.
// A net of a fixed input length reads inputs padded to it.
TEST(MakeStt, ReadsTheLabelsOfABertNetGivenOnTheCommandLine) {
  const Program program = sentenceProgram();
  const std::string files = " --bert-pieces " + sourcePath("tests/onnx/data/bert.pieces") + " --bert-intents " +
                            sourcePath("tests/onnx/data/bert.intents") + " --bert-entities " +
                            sourcePath("tests/onnx/data/bert.entities");
  const std::string printed = printedNlu(bert::expectedItems(kSentence, kSentenceTokens, 1.75, kSentence.size() + 2));
  ASSERT_THAT(printed, testing::HasSubstr("NLU entity:   city:1"));
  for (const char* net : {"bert", "bert_fixed"}) {
    SCOPED_TRACE(net);
    const CommandResult made =
        program.make("--bert " + buildPath(std::string("tests/graphs/") + net + ".onnx") + files);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const CommandResult heard = program.listen();
    EXPECT_EQ(heard.exitCode, 0) << heard.err;
    EXPECT_THAT(heard.out, testing::HasSubstr(printed));
    EXPECT_THAT(heard.out, testing::EndsWith(" how far is berlin from oslo\n"));
  }

  const std::string bert = "--bert " + buildPath("tests/graphs/bert.onnx");
  // The net needs all of its files, its special pieces and pieces that name one id each.
  EXPECT_EQ(program.make(bert).exitCode, 2);
  const std::string pieces = readFile(sourcePath("tests/onnx/data/bert.pieces"));
  std::string lowerUnknown = pieces;
  lowerUnknown.replace(lowerUnknown.find("[UNK]"), 5, "[unk]");
  const std::pair<std::string, const char*> refused[] = {
      {lowerUnknown, "make-stt: The word pieces do not list \"[UNK]\".\n"},
      {pieces + "oslo\n", "make-stt: The word piece \"oslo\" is listed twice.\n"},
  };
  for (const auto& [text, error] : refused) {
    writeFile(program.dir / "other.pieces", text);
    const CommandResult refusal = program.make(bert + files + " --bert-pieces " + program.dir / "other.pieces");
    EXPECT_EQ(refusal.exitCode, 1);
    EXPECT_EQ(refusal.err, error);
  }
}

// The rules, stored as an object of their own, rewrite the entities that the transducer found. A file that holds
// anything else is refused.
TEST(MakeStt, NormalisesTheEntitiesWithARulesFileGivenOnTheCommandLine) {
  const Program program = sentenceProgram();
  RcPtr<classtrans2> grammar = distanceGrammar();
  ASSERT_EQ(zarn_classtrans2_set_class(grammar.get(), "~city", *cities()), kZarnOk);
  writeFile(program.dir / "distance.fst", readAll(*streamOf(*grammar)));
  const auto stored = [](const CntrObj& object) {
    const RcPtr<ByteStream> bytes = streamFromCircularBuffer(1 << 12, 1 << 24);
    EXPECT_TRUE(writeObject(object, *bytes).ok());
    return readAll(*bytes);
  };
  const std::string rules = stored(*cityCodeRules());
  writeFile(program.dir / "codes.rules", rules);
  const std::string options = "--nlu " + program.dir / "distance.fst" + " --textnorm ";
  const CommandResult made = program.make(options + program.dir / "codes.rules");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const CommandResult heard = program.listen();
  EXPECT_EQ(heard.exitCode, 0) << heard.err;
  const std::string printed = printedNlu(distanceReading(), cityCodes);
  ASSERT_THAT(printed, testing::HasSubstr("Berlin (BER)"));
  EXPECT_THAT(heard.out, testing::HasSubstr(printed));
  EXPECT_THAT(heard.out, testing::EndsWith(" how far is Berlin from Oslo\n"));

  const std::pair<std::string, const char*> refused[] = {
      {rules.substr(0, rules.size() / 2), "make-stt: The text-normalisation rules cannot be read: "},
      {rules + rules, "make-stt: The file does not hold one object of text-normalisation rules.\n"},
      {stored(*makeKeyedString("name", "berlin")),
       "make-stt: The file does not hold one object of text-normalisation rules.\n"},
  };
  for (const auto& [bytes, text] : refused) {
    writeFile(program.dir / "other.rules", bytes);
    const CommandResult refusal = program.make(options + program.dir / "other.rules");
    EXPECT_EQ(refusal.exitCode, 1);
    EXPECT_THAT(refusal.err, testing::StartsWith(text));
  }
}

// With the ends of speech heard and no hold-over of its own, the beam search sends its final result as soon as it has
// decoded up to the end, and the same object again once the end is confirmed. BERT holds it back until then; without
// it, the handler hears it twice. Each element labels it once: rules applied twice would name a city's code twice, and
// a transducer that read the text it rewrote would find nothing.
TEST(MakeStt, LabelsAnEarlyFinalResultOnce) {
  const Program program = sentenceProgram();
  Samples speech = toneSequence({300, 800, 1100, 2200, 3800, 6000});
  speech.insert(speech.end(), kRecordingRate, 0);  // The end is confirmed after a pause.
  writeFile(program.dir / "speech.raw", bytesOf(speech));
  const NluChain chains[] = {
      {"BERT",
       {bertFilter(), textNormFilter()},
       {},
       printedNlu(bert::expectedItems(kSentence, kSentenceTokens, 1.75, kBertWidth), cityCodes),
       " how far is berlin from oslo\n",
       1},
      {"light NLU",
       {{"nlu", "spotfilter-nlu", {}}, textNormFilter()},
       withDistanceGrammar,
       printedNlu(distanceReading(), cityCodes),
       " how far is Berlin from Oslo\n",
       2},
  };
  const auto count = [](const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
    return found;
  };
  for (const NluChain& chain : chains) {
    SCOPED_TRACE(chain.name);
    ASSERT_THAT(chain.printed, testing::HasSubstr("(BER)"));
    const auto early = [&chain](ModelBuilder& model, const std::string& at) {
      if (chain.more) chain.more(model, at);
      model.set(at + "decoder.hold-over", 0).set(at + "pad.allow-flushing", 1);
    };
    program.build(false, chain.filters, early, true);
    const CommandResult heard = program.listen();
    EXPECT_EQ(heard.exitCode, 0) << heard.err;
    EXPECT_EQ(count(heard.out, chain.text), chain.heard) << heard.out;
    EXPECT_EQ(count(heard.out, chain.printed), chain.heard) << heard.out;
    EXPECT_EQ(count(heard.out, "NLU intent"), chain.heard) << heard.out;
  }
}

// The detector in front hands the decoder each utterance of a recording apart, so that each one gets a final result of
// its own at its own times; without the detector, the decoder hears the first alone and the rest as part of it.
TEST(MakeStt, HearsEachUtteranceOfALongRecording) {
  const Program program;
  const Samples command = toneSequence({200, 1500, 5000});
  constexpr int kPause = 2 * kRecordingRate;
  Samples recording;
  for (int i = 0; i < 3; ++i) {
    if (i != 0) recording.insert(recording.end(), kPause, 0);
    recording.insert(recording.end(), command.begin(), command.end());
  }
  writeFile(program.dir / "speech.raw", bytesOf(recording));
  const double period = 1000.0 * double(command.size() + kPause) / kRecordingRate;
  const double length = 1000.0 * double(command.size()) / kRecordingRate;

  for (const char* decoder : {"--greedy", ""}) {
    SCOPED_TRACE(decoder);
    const CommandResult made = program.make(decoder);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const CommandResult heard = program.listen("-s interval=160");
    ASSERT_EQ(heard.exitCode, 0) << heard.err;
    std::istringstream lines(heard.out);
    int finals = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("P")) continue;
      std::istringstream fields(line);
      double begin = 0;
      double end = 0;
      std::string words;
      fields >> begin >> end;
      std::getline(fields, words);
      SCOPED_TRACE(line);
      ASSERT_LT(finals, 3) << heard.out;
      EXPECT_GE(begin, finals * period);
      EXPECT_LT(begin, end);
      EXPECT_LE(end, finals * period + length);
      EXPECT_THAT(words, testing::StartsWith(" set a timer"));
      ++finals;
    }
    EXPECT_EQ(finals, 3) << heard.out;
  }

  ASSERT_EQ(program.make("--no-vad").exitCode, 0);
  const CommandResult whole = program.listen();
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_EQ(std::count(whole.out.begin(), whole.out.end(), '\n'), 1) << whole.out;
}

}  // namespace
}  // namespace vrn::test
