// Writes the inputs that the fuzzers start from, into a folder for each target below the one given, and a dictionary
// beside each folder. Fails if the library refuses a seed, for a fuzzer would learn little from that one.
#include <filesystem>

#include "core/container/codec.h"
#include "core/container/keyed_values.h"
#include "core/stream/memory_streams.h"
#include "make_vad/vad_model.h"
#include "model_builder/lexicon_models.h"
#include "model_builder/text_models.h"
#include "support/element_samples.h"
#include "support/lvcsr_models.h"
#include "support/paths.h"
#include "support/random_record.h"
#include "support/streams.h"
#include "support/trans_paths.h"
#include "targets.h"
#include "zarn/base/bloom_io.h"
#include "zarn/base/hash_text.h"
#include "zarn/base/symbol_table_io.h"
#include "zarn/classes/class_forms.h"
#include "zarn/classes/classtrans.h"
#include "zarn/graph/dot_text.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/loud/arpa.h"
#include "zarn/nano/nano_forms.h"
#include "zarn/nano/nanotrans.h"
#include "zarn/text/att_text.h"

#if ORRIVOX_WITH_ONNX
#include "onnx/graphs.h"
#endif

namespace vrn::test {
namespace {

using namespace std::string_literals;

// Cleared by complain and read once at the end of main, where it decides the exit status.
bool allTaken = true;

// Reports and returns rather than stopping, so one run names each refused seed and still writes
// the ones after it.
void complain(const std::string& subject, const std::string& complaint) {
  std::cerr << subject << ": " << complaint << "\n";
  allTaken = false;
}

// One target's folder and the words for its dictionary. The functions that take a Seeds by value
// get a temporary built from a folder and a target, so the dictionary is written when their call
// ends. Hand a Seeds on by reference only: a copy would gather words apart and write them to the
// same .dict path.
class Seeds {
 public:
  // Missing parents are made too, so the root need not exist. A folder that is already there is
  // kept with its contents, and seeds from an earlier run under names no longer used stay in it.
  Seeds(std::filesystem::path folder, fuzz::Target& target) : folder_(std::move(folder)), target_(target) {
    std::filesystem::create_directories(folder_);
  }
  // The suffix goes on the folder's own path, so root/model has its words in root/model.dict,
  // outside the folder where they would count as a seed. Until then the words are only in memory.
  ~Seeds() { writeFile(folder_.string() + ".dict", dictionary_); }

  // The path depends on the name alone, so names within one folder must differ. The file is
  // written before the target runs, which leaves a seed that stops the process on disk to be
  // looked at.
  void add(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = folder_ / ("seed-" + name);
    writeFile(path, bytes);
    // An empty complaint means that the target took the input.
    if (const fuzz::Complaint complaint = target_(bytes); !complaint.empty()) complain(path, complaint);
  }

  void add(std::initializer_list<std::string> inputs) {
    // The count carries on between calls: a list of five and then a list of one give seed-0 to
    // seed-4 and seed-5.
    for (const std::string& input : inputs) add(std::to_string(count_++), input);
  }

  // A dictionary entry is quoted, with its quote, backslash and every byte outside printable ASCII written as \xNN.
  void addWord(std::string_view word) {
    dictionary_ += '"';
    for (const char c : word) {
      // Where char is signed, a byte above 0x7F would be negative, and its shifted value would
      // index before the start of kHex.
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\') {
        constexpr char kHex[] = "0123456789ABCDEF";
        // High half first and two digits even for small values: a tab becomes \x09 and the byte
        // 0xE2 becomes \xE2.
        dictionary_ += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
      } else {
        dictionary_ += c;
      }
    }
    dictionary_ += "\"\n";
  }
  void addWords(std::initializer_list<std::string_view> words) {
    for (const std::string_view word : words) addWord(word);
  }

 private:
  std::filesystem::path folder_;
  fuzz::Target& target_;
  std::string dictionary_;
  int count_ = 0;  // Of the seeds that have no name of their own.
};

// The element lies two bins deep, and is reached through a map at each level.
std::string nestedModel(int threaded) {
  // The value 40 set on the model goes through outer.size and inner.vector-size to the element e,
  // in place of the 20 it was added with. Each map names the key of the level below, so a key
  // renamed at one level must be renamed in the map above it.
  ModelBuilder model("feature");
  BinBuilder outer = model.input("i0").output("o0").addBin("outer", {{"threaded", threaded}});
  BinBuilder inner = outer.input("in").output("out").addBin("inner");
  inner.input("in").output("out").add("e", "pointwise1-square", {{"vector-size", 20}}).chain({"in", "e", "out"});
  inner.expose("e", {"vector-size"});
  outer.chain({"in", "inner", "out"}).map("size", Key::ConfigInt32, "inner.vector-size");
  model.chain({"i0", "outer", "o0"}).map("size", Key::ConfigInt32, "outer.size").set("size", 40);
  return model.bytes();
}

// Results, which are objects, leave a bin that has a thread of its own.
std::string threadedSpotter() {
  // The bin holds the decoder, while the element that calls back sits outside it, so each result
  // has to cross from the bin's thread.
  ModelBuilder model("phrasespot");
  BinBuilder bin = model.input("i0").addBin("bin", {{"threaded", 1}}).input("in").output("out");
  // The key is mapped with a null target before it is set, so the bin has a setting of its own
  // called names. The model's samples-per-second below is made in the same way.
  bin.check(dataFlowMapSetting(bin.flow(), "names", Key::ConfigObject, nullptr));
  bin.set("names", makeObject(phoneNames()));
  bin.add("decoder", "decoder-spotter", spotter()).chain({"in", "decoder", "out"});
  model.check(dataFlowMapSetting(model.flow(), "samples-per-second", Key::ConfigInt32, nullptr));
  model.set("samples-per-second", kRecordingRate);
  model.add("results", "spotfilter-callback", {{"pass-through", 0}}).chain({"i0", "bin", "results"});
  // The callback goes by the name ^result, and the two result keys are exposed on results; the
  // model target asks for handlers and results by such names.
  model.map("^result", Key::Callback, "results.callback").expose("results", {"text", "phrase-iterator"});
  return model.bytes();
}

// Settings that let an element of this type be built and run. A few types need models of their
// own; for the others settingsFor decides, and a type it has nothing for gets an empty list.
Settings sampleSettings(const std::string& type, const TempDir& folder) {
#if ORRIVOX_WITH_ONNX
  // Without ONNX support this branch is gone, and the type would take the general way at the end.
  if (type == "transform-onnx") {
    return {{"config", graph("identity")},
            {"input-names", makeKeyedStringArray("k", std::array<std::string_view, 2>{"x", "length"})},
            {"output-names", makeKeyedStringArray("k", std::array<std::string_view, 1>{"y"})},
            {"input-shape", makeKeyed("k", std::vector<int64_t>{1, 2, 16})},
            {"output-shape", makeKeyed("k", std::vector<int64_t>{1, 2, 16})},
            {"intra-op-threads", 1}};
  }
#endif
  // The NLU filters with models of their own, so that results are labelled.
  const auto stream = [](const std::string& bytes) {
    return makeKeyedStream("config", {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  };
  if (type == "spotfilter-crfpp") return {{"config", stream(readFile(sourcePath("tests/nlu/data/model")))}};
  if (type == "spotfilter-fasttext") {
    const std::string seed = readFile(sourcePath("fuzz/regressions/fasttext/seed-small"));
    // Big-endian means that each step moves what is there up by one byte: 0, 0, 1, 2 gives 1 * 256
    // + 2 = 258. The cast to uint8_t keeps a byte above 0x7F from setting all the higher bits.
    // This undoes what withLength writes.
    size_t length = 0;  // The seed holds the model after its big-endian length.
    for (int i = 0; i < 4; ++i) length = length << 8 | static_cast<uint8_t>(seed[i]);
    // Only the model is wanted here, so the four length bytes before it and the text behind it are
    // cut off.
    return {{"config", stream(seed.substr(4, length))}};
  }
  return settingsFor(type, folder).value_or(Settings{});
}

// Wraps one element of the type in a model of its own and gives back the bytes. Whatever keeps the
// element from being made shows here, before a seed file exists.
std::string sampleModel(const std::string& type, const TempDir& folder) {
  Subject subject(type, completed(type, sampleSettings(type, folder)));
  if (type == "spotaudio-segment") subject.set("samples-per-second", 500);  // So that little data lasts long.
  // The test for no inputs must come first, as inputs[0] is read only if there is one. The added
  // branch from i3 to o2 does not touch the subject; it only gives the run a named input that can
  // end. The model target feeds i3 and listens to o2.
  if (subject.flow().inputs.empty() || !subject.flow().inputs[0].name()) {  // A run ends when its input does.
    subject.input("i3").output("o2").add("other", "pointwise1-square", {{"vector-size", 100}});
    subject.chain({"i3", "other", "o2"});
  }
  return subject.bytes();
}

// The hand LVCSR model over frames of state scores: a ready graph, HC with a class LG whose class is set, and both
// kept as stored records.
std::vector<std::string> lvcsrModels() {
  std::vector<std::string> models;
  // ~city stands for a class: its only phone is its own name, which marks the place where the
  // class's words go.
  const std::vector<HandWord> words{{"ab", {"a", "b"}}, {"ba", {"b", "a"}}, {"~city", {"~city"}}};
  // Form 0 has the ready graph, form 1 has HC and LG as separate streams, and form 2 is form 1
  // with use-rom set.
  for (int form = 0; form < 3; ++form) {
    RecordPtr<Names> made = makeNames({"a", "b", "c"});
    // Bound before made is moved into the object below, since made is not to be used after that.
    // The graphs must be built over the same names as the decoder is given, or their labels would
    // not agree.
    const Names& names = *made;
    ModelBuilder model("lvcsr");
    model.check(dataFlowMapSetting(model.flow(), "names", Key::ConfigObject, nullptr));
    model.set("names", makeObject(std::move(made)));
    model.check(dataFlowMapSetting(model.flow(), "samples-per-second", Key::ConfigInt32, nullptr));
    model.set("samples-per-second", 16000);
    model.input("i0").add("decoder", "decoder-zarn", handDecoderSettings());
    if (form == 0) {
      // Only the two plain words go in, as this form sets no class that ~city could stand for.
      model.check(dataFlowSetRef(model.flow(), "decoder.hclg", handGraphStream(names, {words[0], words[1]})));
    } else {
      model.check(dataFlowSetRef(model.flow(), "decoder.hc", streamOf(*handHc(names))));
      model.check(dataFlowSetRef(model.flow(), "decoder.lg", streamOf(*handClassGraph(names, words))));
      // Fills the class: where LG has ~city, the word ca with the phones c and a can be spoken.
      model.check(dataFlowSetRef(model.flow(), "class.city", streamOf(*handWords({{"ca", {"c", "a"}}}))));
      if (form == 2) model.set("decoder.use-rom", 2);
    }
    model.add("results", "spotfilter-callback", {{"pass-through", 0}}).chain({"i0", "decoder", "results"});
    model.map("^result", Key::Callback, "results.callback").expose("results", {"text", "word-iterator"});
    models.push_back(model.bytes());
  }
  return models;
}

// The LVCSR decoder beside the element that builds its graphs from a grammar text and a lexicon.
std::string configuredLvcsrModel() {
  // The names hold "." besides the three phones, unlike those of the hand models above.
  RecordPtr<Names> made = makeNames({".", "a", "b", "c"});
  const Names& names = *made;
  ModelBuilder model("lvcsr");
  model.check(dataFlowMapSetting(model.flow(), "names", Key::ConfigObject, nullptr));
  model.set("names", makeObject(std::move(made)));
  model.check(dataFlowMapSetting(model.flow(), "samples-per-second", Key::ConfigInt32, nullptr));
  model.set("samples-per-second", 16000);
  // The word ca has two pronunciations, so the lexicon must give more than one path for a word.
  BinBuilder::Settings settings = lexiconModelSettings({{"ab", {{"a", "b"}}}, {"ca", {{"c", "a"}, {"c", "b"}}}});
  // These keys tell the config element where its neighbours keep their settings. They are paths
  // within this model, so they have to follow the names given to the elements: calling the decoder
  // something else means changing three of them.
  settings.emplace_back("names-key", ".names");
  settings.emplace_back("hc-key", ".decoder.hc");
  settings.emplace_back("lg-key", ".decoder.lg");
  settings.emplace_back("hclg-key", ".decoder.hclg");
  model.add("config", "config-zarn", settings);
  model.input("i0").add("decoder", "decoder-zarn", handDecoderSettings());
  // The decoder starts with a ready graph of the word ab alone, so it has something to search
  // before any grammar is set.
  model.check(dataFlowSetRef(model.flow(), "decoder.hclg", handGraphStream(names, {{"ab", {"a", "b"}}})));
  model.add("results", "spotfilter-callback", {{"pass-through", 0}}).chain({"i0", "decoder", "results"});
  model.map("^result", Key::Callback, "results.callback").expose("results", {"text", "word-iterator"});
  return model.bytes();
}

// Needs the element types to be registered already, both to build the models and to list the type
// names. Whole models come first under numbers, then one model for each type under the type's
// name.
void addModels(Seeds seeds) {
  ModelBuilder detector("vad");
  buildVadModel(detector);
  // These become seed-0 to seed-4 in this order, the three hand models 5 to 7 and the configured
  // one 8.
  seeds.add({detector.bytes(), toneSpotter().bytes(), nestedModel(0), nestedModel(1), threadedSpotter()});
  for (const std::string& lvcsr : lvcsrModels()) seeds.add({lvcsr});
  seeds.add({configuredLvcsrModel()});

  const TempDir folder;
  for (const String& name : registeredTypeNames()) {
    const std::string type(name);
    // Added before the skip below, so types without a seed of their own here are still in the
    // dictionary.
    seeds.addWord(type);
    if (type == "decoder-zarn" || type == "config-zarn") continue;  // The models above hold them, set up.
    // The model is made before seeds.add is entered, so a type that cannot be made leaves no file.
    // A model that is made but refused by the target is reported inside add instead. A type that
    // the library says it does not implement is passed over without a complaint.
    const std::string outcome = refusalOf([&] { seeds.add(type, sampleModel(type, folder)); });
    if (outcome != "ok" && !outcome.ends_with("is not implemented in this library.")) complain(type, outcome);
  }
  for (const DataFlowSettingKey& key : kSettingKeys) seeds.addWord(key.name);
}

void addContainers(Seeds seeds) {
  // The generator starts from a fixed number, so the records are the same from one run to the
  // next.
  std::mt19937 random(1);
  int count = 0;
  for (const CntrType* type : Cntr_TypeList()) {
    seeds.addWord(type->name);
    // Without a description there is nothing to fill at random, so such a type adds only its name
    // to the words.
    if (!type->isDescribed()) continue;
    Vector<uint8_t> bytes;
    static_cast<void>(packObject(CntrObj(randomRecord(*type, random)), bytes));  // An empty seed, if not.
    // Numbered by the types that are described and not by place in the type list: if the second of
    // three has no description, the third is seed-1.
    seeds.add(std::to_string(count++), bytesOf(bytes));
  }
}

void addWaves(Seeds seeds) {
  // The s suffix is needed on each literal with zero bytes; as a plain C string it would end at
  // the first one.
  const std::string header = "RIFF\x2c\0\0\0WAVEfmt \x10\0\0\0\1\0\1\0\x80\x3e\0\0\0\x7d\0\0\2\0\x10\0"s;
  // The LIST chunk has three bytes of content, and RIFF chunks start at even places, so one more
  // zero comes before data. The last three inputs have other headers or none, and the target must
  // take them as well.
  seeds.add({header + "data\x08\0\0\0samples."s, header + "LIST\3\0\0\0odd\0data\2\0\0\0ab"s, "NIST_1A\n   1024\n",
             ".snd and what follows it", "samples without a header"});
  seeds.addWords({"RIFF", "RIFX", "WAVE", "fmt ", "data", "LIST"});
}

// For a key k of the element window the word is " window.k=1"; an element with an empty path gives
// " k=1". The space in front lets a fuzzer put the word behind another setting.
void addKeysOf(Element& element, Seeds& seeds) {
  const std::string path(element.relativeName());
  for (const Key key : element.type->keys) seeds.addWord(" " + (path.empty() ? "" : path + ".") + keyName(key) + "=1");
}

void addSettings(Seeds seeds) {
  // The settings target tries a text on the tone spotter and then on the detector, and takes it if
  // either does. So one text may name elements that only one of the two models has, such as vad or
  // decoder.
  seeds.add({"operating-point = 1", "decoder.score-offset=-1.5e1 decoder.rel-beam=10",
             "window.context-slide=1 net.garbage=-100", "threaded=1 push-duration-limit=0.1 push-buffer-size=64",
             "vad.mode=\"auto\" vad.trailing-silence=30 pass-through=0", "history.buffer-size=100 pad.flush-samples=1",
             "+note=\"a quoted text\" task-type=word"});
  // Values to put in place of another one, most of them at or just past the ends of 16-bit and
  // 32-bit integers, or very large or small as doubles.
  seeds.addWords({"=0", "=-1", "=32768", "=65536", "=2147483647", "=-2147483648", "=1e300", "=1e-300", "nan", "inf"});

  // The same two models that the settings target loads, so the words name keys that its sessions
  // can have. The lists of element names must follow those models.
  const ModelBuilder spotter = toneSpotter();
  for (const char* name : {"features", "window", "net", "decoder", "results"}) addKeysOf(spotter.element(name), seeds);
  ModelBuilder detector("vad");
  buildVadModel(detector);
  for (const char* name : {"pad", "history", "fbank", "drain", "vad"}) addKeysOf(detector.element(name), seeds);
  addKeysOf(detector.flow(), seeds);
}

void addGrammars(Seeds seeds) {
  // In two of these a zero byte stands between the grammar and a second text, and the s suffix
  // keeps what comes after it. The others are one text each, with several statements ended by
  // semicolons.
  seeds.add(
      {"g = kabo | a b;\nprior: $g -1200;\ngarbage: $g 500;",
       "d = a | b; g = x <$d%number> [kabo] {a};\0k [a] (o | s,20,90)"s, "w = a%first b; $g = $w (x | $w%again);",
       "g = a b | x;\0k [o] s"s,
       "g = y a | b%nota#a; acousticmodel: y 1; durW: a -4; paramA: b 1; paramB: b 2; paramC: b 3;",
       "g = kabo | x; widorder: x kabo; phonology: r1/r2 optional; phonology: r3 rewrite; phonology: r4 ignore;"});
  // Spaces and semicolons are part of the words, so that one dropped into a grammar can stand as a
  // whole piece of it. The numbers are the ends of the signed and unsigned 16-bit ranges.
  seeds.addWords({"acousticmodel: ", "widorder: ",  "garbage: ",    "prior: ", "durW: ", "paramA: ",  "paramB: ",
                  "paramC: ",        "phonology: ", "optional",     "rewrite", "ignore", "kabo",      ".pau",
                  ".nota",           ".garbage",    ".any",         "%nota#",  "$g",     " (a | b) ", " [x] ",
                  " <x> ",           " {x} ",       "; h = $g $g;", ",20,90",  "32767",  "-32768",    "65535"});
}

// Each Seeds here lives to the end of the function, so the four dictionaries are written only when
// it returns.
void addLmForms(const std::filesystem::path& root) {
  Seeds words(root / "lmwords", fuzz::lmwords);
  // Two ways to store a list of words: each after its length, and each with a zero behind it.
  words.add({"\3\0\0\0\0\0\0\0\3\0<s>\4\0</s>\1\0a"s, "<unk>\0<s>\0</s>\0a\0b\0"s});
  words.addWords({"<s>", "</s>", "<unk>"});
  Seeds text(root / "lmtext", fuzz::lmtext);
  // The odd lines belong here: a word with no number, an empty line, 1e300, nan and -1 all stand
  // in seeds that must not be refused.
  text.add({"<s>\t10\n</s>\t10\na\t3\n", "a b\t1.5\na b c 2\n<s> a\t4\nb\n\n", "<s> 1e300\nx nan\ny -1\n"});
  text.addWords({"<s>", "</s>", "\t", "1e300", "nan", "-1"});
  Seeds counts(root / "kenlm", fuzz::kenlm);
  // The arrays go into the seeds as raw memory, so their bytes follow the order of the machine
  // that runs this. With eight and fifteen values of four bytes they add 32 and 60 bytes after the
  // first byte.
  const uint32_t bigrams[] = {1, 3, 2, 0, 3, 4, 1, 0};
  const uint32_t trigrams[] = {1, 1, 3, 2, 0, 1, 3, 4, 1, 0, 3, 4, 2, 1, 0};
  counts.add({"\1"s + std::string(reinterpret_cast<const char*>(bigrams), sizeof bigrams),
              "\2"s + std::string(reinterpret_cast<const char*>(trigrams), sizeof trigrams)});
  Seeds arpa(root / "arpa", fuzz::arpa);
  // The first text is a plain file after an empty line. The second is looser: it has a section for
  // order 2 but no count line for it, puts tabs in its first section, and ends without a newline.
  arpa.add(
      {"\n\\data\\\nngram 1=3\nngram 2=2\n\n\\1-grams:\n-99 <s> -0.5\n-1 a -0.3\n-0.5 </s>\n\n\\2-grams:\n"
       "-0.2 <s> a\n-0.1 a </s>\n\n\\end\\\n",
       "\\data\\\nngram 1=2\nngram 3=1\n\\1-grams:\n-1\t<s>\t-1\n-1\ta\t-1\n\\2-grams:\n-1 <s> a -1\n"
       "\\3-grams:\n-1 <s> a a\n\\end\\"});
  arpa.addWords({"\\data\\", "ngram ", "\\1-grams:", "\\2-grams:", "\\3-grams:", "\\end\\", "<s>", "</s>", "-0.5"});
}

void addSttForms(const std::filesystem::path& root) {
  Seeds models(root / "lmtrie", fuzz::lmtrie);
  // The name serves both as the test file to read and as the name of the seed.
  for (const char* name : {"tokens-o3-trie", "tokens-o3-trie-q8b8-a22", "small-o3-pruned-trie-a22"}) {
    models.add(name, readFile(sourcePath("tests/stt/data/kenlm/binary/") + name + ".bin"));
  }
  // The last word is one character but three bytes in UTF-8, so the dictionary has it as
  // \xE2\x96\x81.
  models.addWords({"<s>", "</s>", "<unk>", "\u2581"});
}

// A packed object with a text behind it.
template <typename Record>
std::string withText(RecordPtr<Record> record, const std::string& text) {
  // No length is written between the two, so the reader has to find from the object itself where
  // the text begins. If packing fails, the complaint marks the run as failed and the text still
  // follows whatever bytes there are.
  Vector<uint8_t> bytes;
  const RcPtr<CntrObj> object = makeObject(std::move(record));
  if (!packObject(*object, bytes).ok()) complain("text object", "not packed");
  return std::string(bytes.begin(), bytes.end()) + text;
}

void addTextForms(const std::filesystem::path& root) {
  Seeds regex(root / "regex", fuzz::regex);
  regex.add({"d = 1 | 2 | 3; g = <s> $d+ (point:. $d)? </s>/0.5;", "x = a:b/2 [c] d*; g = $x:out e\\ f | $x/1;"});
  regex.addWords({" = ", "; ", " | ", "*", "+", "?", "(", ")", "[", "]", "$", ":", "/0.5", "#", "\\", "^"});
  Seeds semantics(root / "semantics", fuzz::semantics);
  semantics.add({"title = yesterday | help;\ng = play {song $title} | stop @cmd@ ;", "g = {city} @x@:y;\ncity = a;"});
  semantics.addWords({"{", "}", "@", "@:", "{_", "$"});

  // The node can go on to itself, as node 0, or accept, so it matches one digit or more. Class 0
  // is the range from 0 to 9 given to the builder below, and what matched is kept as group 1.
  const TextNode digit{.kind = TextNode::Class, .classIndex = 0, .group = 1, .next = {0, kTextAccept}};
  Seeds rules(root / "textrules", fuzz::textrules);
  // The text gives both rules work: 12 and 9 are runs of digits for the first, and the x between
  // them is the literal of the second.
  rules.add("digits",
            withText(buildTextNormRules({{.nodes = {digit}, .starts = {0}, .replacement = "<\\1+1>"},
                                         {.nodes = {{.kind = TextNode::Literal, .text = "x", .next = {kTextAccept}}},
                                          .starts = {0},
                                          .replacement = "COND|0001",
                                          .flags = kTextRuleRescan}},
                                        {{{{"0", "9"}}}}),
                     "a 12 x 9"));
  Seeds pronunciation(root / "pronunciation", fuzz::pronunciation);
  // The letter rules stand in the order of the letters, one list for each. The word ab has an
  // exception with phones of its own, while cab has to go by the letter rules, which turn c into
  // k.
  pronunciation.add("rules",
                    withText(buildPronunModel({.letters = "abc",
                                               .phones = {".", "a1", "a", "b", "k"},
                                               .letterRules = {{{"a", 0, "a"}}, {{"b", 0, "b"}}, {{"c", 0, "k"}}},
                                               .rewrites = {{{{"b"}, {"k"}}, {"$1", "$0"}}},
                                               .exceptions = {{"ab", {"a1", "b"}, 3, 0}}}),
                             "ab cab\tb"));
  Seeds orthographic(root / "orthnorm", fuzz::orthnorm);
  auto map = newRecord<ortNormC>();
  // One byte for a code and one for a value make the slot size of 2 below, and two slots make the
  // four bytes of the table. These numbers describe the same array and must be changed together.
  map->codeWidth = map->valueWidth = 1;
  setArray(map->codePoints, map->codePointCount, std::vector<uint32_t>{0, ' ', 'a', 'b'});
  setArray(map->outputs, map->outputCount, std::vector<int32_t>{0, 'a'});
  // The length is given because the text starts with a zero; without it the view would be empty.
  setArray(map->strings, map->stringsLength, std::string_view("\0\1\0", 3));
  // The pointer leads into an array that belongs to map, so the group must be filled in before map
  // is moved away below.
  auto* group = allocateArray(map->groups, map->groupCount, 1).data();
  group->slotSize = 2;
  group->slotCount = 2;
  setArray(group->table, group->tableSize, std::vector<uint8_t>{2, 1, 3, 1});
  orthographic.add("map", withText(std::move(map), "abba"));
}

}  // namespace
}  // namespace vrn::test

namespace vrn::test {

// Class transducers: one with a nested class and a plain one, and one of the pair stored as a member of a tree.
void addClassForms(Seeds seeds) {
  // One table serves all the transducers here, for input and output, so that a label such as ~B
  // means the same in each.
  const RcPtr<zarn_symtab> table = zarn_symtab_new(16);
  // Builds a single path: arc n leads from state n to n + 1, and the last state reached is final.
  // Three pairs give states 0 to 3 with 3 final.
  const auto net = [&](std::initializer_list<std::pair<const char*, const char*>> arcs) {
    RcPtr<dynatrans> t = zarn_dynatrans_new(table.get(), table.get());
    uint32_t state = 0;
    for (const auto& [input, output] : arcs) {
      zarn_add_arc(*t, state, state + 1, input, output, 0.5F);
      ++state;
    }
    zarn_add_final(*t, state);
    return t;
  };
  const RcPtr<classtrans2> ct = zarn_classtrans2_new();
  const RcPtr<classtrans2> nested = zarn_classtrans2_new();
  zarn_classtrans2_set_main(ct.get(), *net({{"~A", "~A"}, {"b", "c"}, {"~B", "Y"}}));
  zarn_classtrans2_set_main(nested.get(), *net({{"a", "\xCE\xB5"}, {"~B", "~B"}}));
  zarn_classtrans2_set_class(ct.get(), "~A", *nested);
  // Only ct has ~B set. The arcs of nested name ~B as well, and the second seed below is nested
  // alone, with that class left unset.
  zarn_classtrans2_set_class(ct.get(), "~B", *net({{"d", "d"}}));
  const auto streamOf = [](const zarn_trans& t) {
    const RcPtr<ByteStream> stream = streamFromCircularBuffer(1 << 12, 1 << 20);
    zarn_write(t, *stream);
    return readAll(*stream);
  };
  seeds.add({streamOf(*ct), streamOf(*nested)});
  seeds.addWords({"Zarn\n", "classtrans2 transducer\n", "nanotrans\n", "uhash\n", "x-version 3\n", "~A"});
}

// Runs the writer at once and then reads back what it wrote, so a lambda may capture its
// surroundings by reference. Nothing is read until the writer has returned, so the buffer must
// have room for the whole output.
std::string written(const std::function<ZarnCode(ByteStream&)>& write) {
  const RcPtr<ByteStream> stream = streamFromCircularBuffer(1 << 12, 1 << 24);
  if (write(*stream) != kZarnOk) complain("seed", "not written");
  return readAll(*stream);
}

std::string packed(const RcPtr<CntrObj>& object) {
  Vector<uint8_t> bytes;
  if (!packObject(*object, bytes).ok()) complain("record", "not packed");
  return bytesOf(bytes);
}

// The counts at the top agree with the sections, four single words and three pairs. Change an
// entry and its count line has to follow.
constexpr char kArpa[] =
    "\\data\\\nngram 1=4\nngram 2=3\n\n\\1-grams:\n-1 <s> -0.5\n-0.7 a -0.3\n-0.9 b -0.2\n-0.5 </s>\n\n"
    "\\2-grams:\n-0.2 <s> a\n-0.3 a b\n-0.1 b </s>\n\n\\end\\\n";

// The reader wants a path, so the text goes through a file. The folder lasts until this returns,
// by which time the transducer is made.
RcPtr<loudertrans> loudFromArpa() {
  const TempDir folder;
  writeFile(folder / "lm.arpa", kArpa);
  zarn_lm_error err;
  RcPtr<loudertrans> loud = zarn_loud_from_arpa((folder / "lm.arpa").c_str(), nullptr, 8, &err);
  if (!loud) complain("loud seed", err.text.c_str());
  return loud;
}

// The streams of the compact kinds, one with a lookahead index, and of a hash table.
void addTransducerStreams(Seeds seeds, const RcPtr<nanotrans>& nano, const RcPtr<nanotrans>& indexed,
                          const RcPtr<loudertrans>& loud, const uhash& hash) {
  seeds.add({written([&](ByteStream& out) { return zarn_write(*nano, out); }),
             written([&](ByteStream& out) { return zarn_write(*indexed, out); }),
             written([&](ByteStream& out) { return zarn_write(*loud, out); }),
             written([&](ByteStream& out) { return zarn_uhash_write(hash, out); })});
  seeds.addWords({"Zarn\n", "nanotrans\n", "loudertrans\n", "uhash\n", "bloom\n", "zarnst", "zarn2017a"});
}

// The stored records of a nano transducer, a class transducer and a symbol table.
void addTransducerRecords(Seeds seeds, const RcPtr<dynatrans>& plain, const RcPtr<nanotrans>& nano) {
  RecordPtr<ZarnNanoRom> nanoRom;
  if (zarn_nano_to_rom(*nano, nanoRom) != kZarnOk) complain("nano record", "not made");
  seeds.add("nano", packed(makeObject(std::move(nanoRom))));
  const RcPtr<classtrans2> classes = zarn_classtrans2_new();
  // Here the main part is a compact transducer made from a random one without final outputs, where
  // the class seeds above use hand-made paths.
  zarn_classtrans2_set_main(classes.get(), *zarn_to_nano_simple(*randomTransducer(5, {.finalOutputs = false})));
  RecordPtr<ZarnClassRom> classRom;
  if (zarn_classtrans2_to_rom(classes.get(), classRom) != kZarnOk) complain("class record", "not made");
  seeds.add("classes", packed(makeObject(std::move(classRom))));
  const Owned<SymtabImageBuffer> image = zarn_symtab_to_image(*zarn_input_symbols(*plain));
  // The copy below takes over every field of the image, its pointer and size for the texts
  // included. Both must be cleared before setArray gives the record an array of its own.
  auto table = newRecord<ZarnSymtabImage>();
  *table = image->image;
  table->texts = nullptr;  // The image's texts belong to its buffer; the record gets a copy.
  table->textBytes = 0;
  setArray(table->texts, table->textBytes,
           std::string_view(reinterpret_cast<const char*>(image->texts.data()), image->texts.size()));
  seeds.add("table", packed(makeObject(std::move(table))));
}

// Each transducer as AT&T text of both kinds and as dot text.
void addGraphTexts(Seeds seeds, std::initializer_list<RcPtr<dynatrans>> transducers) {
  for (const RcPtr<dynatrans>& t : transducers) {
    String att;
    String dot;
    if (zarn_att_text(*t, 8, att) != kZarnOk || zarn_dot_text(*t, 8, dot) != kZarnOk) complain("text", "not made");
    // The first byte picks the reader, and 0 and 1 get the same AT&T text. The s suffix matters
    // most for "\0", which as a plain literal would add nothing. Two transducers make six seeds.
    seeds.add({"\0"s + att.c_str(), "\1"s + att.c_str(), "\2"s + dot.c_str()});
  }
  seeds.addWords({"digraph {", "rankdir=LR", " -> ", "[label=\"", ":", "/", "shape=doublecircle", "\\\"", "\t"});
}

// A symbol table and each kind of hash table, after the byte that picks the reader.
void addHashTables(Seeds seeds, const RcPtr<dynatrans>& plain, const uhash& hash) {
  // The key has a zero inside, so it is kept whole only where lengths are used, and 1 << 40 needs
  // more than 32 bits.
  u64hash numbers(4);
  numbers.insert("x\0y"s, 1ULL << 40);
  dhash reals(4);
  reals.insert("p", 0.25);
  reals.insert("q", -3.5);
  ZarnBloom bloom(8, 3);
  for (const char* key : {"a", "b", "c"}) bloom.add(key, 1);
  // The leading bytes 0 to 4 must stay matched to the kind of table behind them, or the target
  // would give the bytes to another reader.
  seeds.add({"\0"s + written([&](ByteStream& out) { return zarn_symtab_write(*zarn_output_symbols(*plain), out); }),
             "\1"s + written([&](ByteStream& out) { return zarn_uhash_write(hash, out); }),
             "\2"s + written([&](ByteStream& out) { return zarn_u64hash_write(numbers, out); }),
             "\3"s + written([&](ByteStream& out) { return zarn_dhash_write(reals, out); }),
             "\4"s + written([&](ByteStream& out) { return zarn_bloom_write(bloom, out); })});
  seeds.addWords({"Zarn\n", "uhash\n", "u64hash\n", "dhash\n", "bloom\n", "zarnst\0"s, "\3\0\0\0"s});
}

// Transducers of every stored kind, their records, their texts, and the tables they are made of.
void addTransducerForms(const std::filesystem::path& root) {
  const RcPtr<dynatrans> plain = randomTransducer(3);
  // Has more than one start state, and so covers what plain does not.
  const RcPtr<dynatrans> starts = randomTransducer(4, {.states = 5, .arcs = 9, .extraStarts = true});
  const RcPtr<nanotrans> nano = zarn_to_nano_simple(*plain);
  const RcPtr<nanotrans> indexed = zarn_to_nano_simple(*starts);
  // The index is added to the transducer in place, so this has to come before the streams are
  // written.
  zarn_nano_build_lookahead(*indexed, 2);
  const RcPtr<loudertrans> loud = loudFromArpa();
  uhash hash(8);
  // The size is read before the insertion, so the keys are numbered from 1: a is 1, ##b is 2, ab
  // is 3 and the newline is 4.
  for (const char* key : {"a", "##b", "ab", "\n"}) hash.insert(key, static_cast<uint32_t>(hash.size() + 1));
  addTransducerStreams({root / "streams", fuzz::streams}, nano, indexed, loud, hash);
  addTransducerRecords({root / "records", fuzz::records}, plain, nano);
  addGraphTexts({root / "graphtext", fuzz::graphtext}, {plain, starts});
  addHashTables({root / "tables", fuzz::tables}, plain, hash);
}

// Count files of both forms and each order.
void addCounts(Seeds seeds) {
  // These three give a number as raw memory, in two, eight and eight bytes and in the byte order
  // of this machine.
  const auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
  const auto u64 = [](uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
  const auto f64 = [](double v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
  // The number of words, then each word after its length. Further on a word is meant by its place
  // in this list: <s> is 0, a is 1, b is 2 and </s> is 3.
  std::string binary = u64(4);
  for (const std::string word : {"<s>", "a", "b", "</s>"}) binary += u16(static_cast<uint16_t>(word.size())) + word;
  // Two orders follow. Order 1 has three entries, a 3 times, b twice and </s> 3 times, just as in
  // the text below.
  binary += u16(2) + u16(1) + u64(3) + u64(1) + f64(3) + u64(2) + f64(2) + u64(3) + f64(3);
  // Order 2 has two entries with two places each: 0 and 1 are <s> a, counted twice, and 1 and 2
  // are a b, counted once.
  binary += u16(2) + u64(2) + u64(0) + u64(1) + f64(2) + u64(1) + u64(2) + f64(1);
  const std::string text = "<s>\t3\na\t3\nb 2\n</s> 3\n<s> a\t2\na b 1\nb </s> 1\n<s> a b\t1\na b </s> 1\n";
  seeds.add({"\2"s + text, "\1"s + text, "\5"s + binary, "\6"s + binary});
  seeds.addWords({"<s>", "</s>", "<unk>", "\t", " 1e38", " -1", " nan"});
}

// A model after its length, then a text.
std::string withLength(const std::string& model, const std::string& text) {
  std::string bytes;
  // Highest byte first, each cast keeping the low eight bits: a size of 258 gives 0, 0, 1, 2. Four
  // bytes can tell only sizes below 4 GiB. The seed for fasttext has the same layout.
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(model.size() >> shift);
  return bytes + model + text;
}

void addNluForms(const std::filesystem::path& root) {
  Seeds crf(root / "crf", fuzz::crf);
  // One token to a line with its second column after a tab; the empty line ends the first
  // sequence, so the text has two.
  crf.add("shape",
          withLength(readFile(sourcePath("tests/nlu/data/model-shape")), "i\tx\nneed\tx\nSalt\tX\nLake\tX\n\nto\tx\n"));
  crf.addWords({"U00:%x[0,0]", "B", "%x[-1,0]", "\n\n"});
  Seeds fasttext(root / "fasttext", fuzz::fasttext);
  // The file already has the length, the model and the text, so withLength is not used on it.
  fasttext.add("small", readFile(sourcePath("fuzz/regressions/fasttext/seed-small")));  // Trained by the tool.
  fasttext.addWords({"__label__", "</s>", " "});
  Seeds bert(root / "bert", fuzz::bert);
  uhash pieces(8);
  for (const char* piece : {"[UNK]", "play", "##ing", "##s", "song", "a"}) {
    // The numbers start at 5, so [UNK] is 5, play 6, ##ing 7, ##s 8, song 9 and a 10. The text
    // below splits into these: playing is play and ##ing, songs is song and ##s, and zz can be
    // built from none of them.
    pieces.insert(piece, static_cast<uint32_t>(pieces.size() + 5));
  }
  const std::string table = written([&](ByteStream& out) { return zarn_uhash_write(pieces, out); });
  std::string whole = "\2\0\0\0play\0song\0"s;
  // 0x80000009 is too large for int and so unsigned; the cast gives the list one type and keeps
  // the highest bit set.
  for (const int32_t value : {0, 1, 2, 7, 8, static_cast<int32_t>(0x80000009)}) {
    whole.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  // The first byte tells the two kinds of table apart, and both have the length before them and
  // lines of text behind.
  bert.add({"\0"s + withLength(table, "playing songs\na song\nzz"), "\1"s + withLength(whole, "play\nsong\nx")});
  bert.addWords({"##", "Zarn\nuhash\n", "\n"});
}

// Random records of every stored layout of task data, saved users, enrollments and searches.
void addTaskRecords(Seeds seeds) {
  // Another starting number than in addContainers, so the records of the same types differ from
  // those.
  std::mt19937 random(2);
  for (const CntrType* type : Cntr_TypeList()) {
    const std::string_view name = type->name;
    if (!type->isDescribed() || !(name.starts_with("adapt/") || name.starts_with("usearch/"))) continue;
    const std::string bytes = packed(makeRc<CntrObj>(randomRecord(*type, random)));
    // The target serves as a filter here, so a refusal is no complaint, unlike in add. A record
    // that gets past it is checked once more when it is added.
    if (!fuzz::taskdata(bytes).empty()) continue;  // A record of another kind.
    // The file is named by what follows the last slash, so two types that end alike would share
    // one seed.
    seeds.add(std::string(name.substr(name.rfind('/') + 1)), bytes);
  }
}

// Duration items and vocabulary lines, with written and spoken forms.
void addPhrases(Seeds seeds) {
  // A hex escape takes in every hex digit after it. Here the letters l and t end it, but a letter
  // from a to f right after one would be read as part of the byte.
  seeds.add({"{aa-1 25 104} {.pau-2 0 90}\nplay list,play\xE2\x96\x81list;hey orri",
             "Orrivox,or ri vox,orivox\n\xC3\xA9t\xC3\xA9\n{x 1 2} { 3 4}"});
  seeds.addWords({"{", "} ", ",", ";", "\n", "\xE2\x96\x81", " 65535"});
}

}  // namespace vrn::test

// Gives 2 for a wrong call, 1 if anything was complained of and 0 otherwise. After a refusal the
// other folders are still filled.
int main(int argc, char** argv) {
  using namespace vrn;
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " folder\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  // Has to come before the rest, since models can be built and type names listed only once the
  // types are registered.
  dataFlowRegisterAll();
  test::addModels({root / "model", fuzz::model});
  test::addContainers({root / "container", fuzz::container});
  test::addWaves({root / "wave", fuzz::wave});
  test::addSettings({root / "settings", fuzz::settings});
  test::addGrammars({root / "grammar", fuzz::grammar});
  test::addLmForms(root);
  test::addTextForms(root);
  test::addSttForms(root);
  test::addClassForms({root / "classes", fuzz::classes});
  test::addTransducerForms(root);
  test::addCounts({root / "counts", fuzz::counts});
  test::addNluForms(root);
  test::addTaskRecords({root / "taskdata", fuzz::taskdata});
  test::addPhrases({root / "phrases", fuzz::phrases});
  return test::allTaken ? 0 : 1;
}
