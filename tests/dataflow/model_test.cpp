/*
 * Checks how element trees are saved and loaded, along with the text syntax for settings and the
 * layout, dump and source forms. The usual path is to build a model with BinBuilder, turn it into
 * bytes with saved(), load those into a new probeRoot() and compare codes, settings, bytes or the
 * output of copyThrough(). A second set of helpers puts the file format together by hand, so a
 * mistake shared by writer and reader still shows. richModel() is the input of several tests; its
 * two probes shift each byte by 1 and then by 2, which turns "abc" into "def".
 */
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/container/code_model.h"
#include "dataflow/model/layout.h"
#include "support/console_capture.h"
#include "support/paths.h"
#include "support/probe_element.h"
#include "support/streams.h"

namespace vrn {
namespace {

using namespace std::string_literals;
using test::Probe;
using testing::HasSubstr;
using testing::Not;
using enum DataFlowRC;

// A failed save is recorded as a test failure with the element's error text, and whatever reached
// the queue is still returned. Tests that expect a save to fail call dataFlowSave directly.
std::string saved(Element& element, SaveForm form = SaveForm::Model) {
  const RcPtr<ByteStream> queue = test::newQueue();
  EXPECT_EQ(dataFlowSave(element, form, queue), Ok) << dataFlowGetErrorText(element);
  return test::readAll(*queue);
}

DataFlowRC load(const BinBuilder& bin, std::string_view bytes) {
  return dataFlowLoad(bin.flow(), streamFromString(bytes));
}

// EndOfStream is the one code that counts as a finished run. On any other, Ok included, the error
// text is returned in place of the data, so a failed comparison shows the reason.
std::string copyThrough(Element& root, std::string_view input) {
  const RcPtr<ByteStream> sink = test::newQueue();
  dataFlowSetChannelStream(root, Direction::In, "in", streamFromString(input));
  dataFlowSetChannelStream(root, Direction::Out, "out", sink);
  return dataFlowRun(root) == EndOfStream ? test::readAll(*sink) : dataFlowGetErrorText(root);
}

std::string textAt(const BinBuilder& bin, const char* name) {
  String text;
  bin.check(dataFlowGetString(bin.flow(), name, text));
  return text.c_str();
}

// Gives a null pointer when the setting exists but holds no object.
RcPtr<CntrObj> objectAt(const BinBuilder& bin, const char* name) {
  RcPtr<CntrObj> object;
  bin.check(dataFlowGetObject(bin.flow(), name, object));
  return object;
}

// ---- The file format, written out without the library.

std::string word(size_t value) { return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)}; }
// The length counts the closing zero byte: "in" becomes the word 3, two letters and a zero.
std::string text(const std::string& characters) { return word(characters.size() + 1) + characters + '\0'; }

// The length covers the type name, the two bytes after it and the fields, but not its own four
// bytes. For string("k", "v") that is 12 + 2 + 6 + 6 + 4 = 30.
std::string record(const std::string& type, const std::string& fields) {
  return word(type.size() + 2 + fields.size()) + type + "\0\n"s + fields;
}
std::string block(uint32_t flags, const std::string& key, const std::string& data) {
  return record("keyed/stream", word(flags) + text(key) + word(data.size()) + data);
}
// The top bit marks data that is a run of records for the element named by the key. With flags 0
// the block holds one object for the setting of that name, as the config blocks do.
std::string body(const std::string& key, const std::string& data) { return block(0x80000000, key, data); }
std::string string(const std::string& key, const std::string& value) {
  return record("keyed/string", text(key) + text(value) + word(0));
}
// The value takes two words, high one first, so it is the number 64, which is not the address of
// any object. A load has to refuse it by its flags or its place in the file.
std::string address(uint32_t flags) {
  return record("keyed/s64", text("config") + word(1) + word(0) + word(64) + word(flags));
}
std::string bin(const std::string& records) { return body("task", string("type", "dataflow-bin") + records); }

TEST(ModelFile, AModelWrittenByHandLoadsAndEqualsTheWritersOutput) {
  const std::string config = word(2) + word(0) + word(0) + word(1) + word(0) + word(1) + word(0) + word(0) + word(0) +
                             word(2) + word(0) + word(0) + text("probe") + text("p") +  // Elements.
                             word(1) + text("in") + text("input") +                     // Channels.
                             word(1) + text("out") + text("output") +                   //
                             word(1) + text("task-type") + text("header-info") + word(0);
  // Records stand in the writer's order, since the last check compares byte for byte: header
  // strings, the config that lists p, then the body of p. The words 0x3FE00000 and 0 are the high
  // and low halves of the double 0.5.
  const std::string byHand = body(
      "task",
      string("task-type", "copy") + string("type", "dataflow-bin") +
          block(0, "config", record("dataflow/bin/config", config)) +
          body("p", record("keyed/s32", text("padding") + word(1) + word(1) + word(0)) +
                        record("keyed/double", text("threshold") + word(1) + word(0x3FE00000) + word(0) + word(0))));
  const BinBuilder loaded = test::probeRoot();
  ASSERT_EQ(load(loaded, byHand), Ok) << dataFlowGetErrorText(loaded.flow());
  EXPECT_EQ(textAt(loaded, "task-type"), "copy");
  // A padding of 1 moves each byte up by one, so H, A, L come out as I, B, M.
  EXPECT_EQ(copyThrough(loaded.flow(), "HAL"), "IBM");

  BinBuilder model = test::probeRoot();
  model.header("task-type", "copy").add("p", "probe", {{"padding", 1}, {"threshold", 0.5}}).chain({"in", "p", "out"});
  EXPECT_EQ(saved(model.flow()), byHand);
}

// Nested bins, a shared object, a stream-valued setting, and a map whose targets differ.
BinBuilder richModel() {
  BinBuilder model = test::probeRoot();
  // Quotes, angle brackets and a backslash are there because the C source and layout forms have to
  // escape them.
  model.header("task-type", "copy").header("task-name", "a \"<b>\" \\").header("min-sdk-version", "1.0.0");
  // This string and the one for b come from separate calls with equal key and text, which lets
  // tests check that they end up as one object.
  model.add("a", "probe", {{"padding", 1}, {"config", makeKeyedString("k", "shared text")}});
  BinBuilder inner = model.addBin("inner").input("in").output("x<&\">");
  inner.header("task-type", "part")
      .add("b", "probe", {{"padding", 2}, {"config", makeKeyedString("k", "shared text")}});
  inner.chain({"in", "b", "x<&\">"});
  model.chain({"in", "a", "inner", "out"});
  // One name reaches a.padding, which is 1, and inner.b.padding, which is 2.
  model.map("padding", Key::ConfigInt32, "a.padding").map("padding", Key::ConfigInt32, "inner.b.padding");
  Probe::of(model.element("a")).list = "tokens";
  return model;
}

TEST(ModelFile, SaveLoadSaveGivesTheSameBytes) {
  const std::string first = saved(richModel().flow());
  // find and rfind meet at the same place when the text is written once, although two elements
  // refer to it.
  EXPECT_EQ(first.find("shared text"), first.rfind("shared text"));
  const BinBuilder loaded = test::probeRoot();
  ASSERT_EQ(load(loaded, first), Ok) << dataFlowGetErrorText(loaded.flow());
  int32_t padding = 0;
  // The mapped setting is read between the load and the second save, so a read that altered the
  // saved bytes would fail the comparison.
  EXPECT_EQ(dataFlowGetInt(loaded.flow(), "padding", padding), Ok);
  EXPECT_EQ(saved(loaded.flow()), first);
  EXPECT_EQ(objectAt(loaded, "a.config"), objectAt(loaded, "inner.b.config"));
  EXPECT_EQ(Probe::of(loaded.element("a")).list, "tokens");
  EXPECT_EQ(textAt(loaded, "min-sdk-version"), "6.12.0");
  EXPECT_EQ(copyThrough(loaded.flow(), "abc"), "def");
}

// Each cut lacks at least the last byte and must be refused, starting with the empty file. A
// changed byte may still give a loadable model, for instance inside a label, so there the test
// only asks that load and run return.
TEST(ModelFile, EveryTruncationAndByteFlipGivesACode) {
  const std::string whole = saved(richModel().flow());
  for (size_t at = 0; at < whole.size(); ++at) {
    ASSERT_NE(load(test::probeRoot(), whole.substr(0, at)), Ok) << at;
    // 0x01 changes the lowest bit and 0xFF all eight: 'a', which is 0x61, becomes 0x60 and 0x9E.
    for (const int mask : {0x01, 0xFF}) {
      std::string damaged = whole;
      damaged[at] = static_cast<char>(damaged[at] ^ mask);
      const BinBuilder root = test::probeRoot();
      if (load(root, damaged) == Ok) copyThrough(root.flow(), "abc");
    }
  }
}

TEST(ModelFile, RefusesMalformedRecords) {
  std::string deep;
  // Each turn wraps the previous body in another, 200 levels in all, and the load has to give up
  // with a code instead of recursing to the end.
  for (int i = 0; i < 200; ++i) deep = body("x", deep);
  const std::string number = record("keyed/s32", text("threaded") + word(1) + word(0) + word(0));
  // Rows with an empty message check the code alone, as HasSubstr("") matches any text. The record
  // in number is 40 bytes long and its count starts at byte 28, so the cut at 30 ends the bin two
  // bytes into the count, with the rest lying just behind it. The load must stop at the bin's own
  // end and not read on. In word(1) + "k" the length leaves room for the closing zero only.
  const std::tuple<std::string, DataFlowRC, const char*> cases[] = {
      {string("a", "b"), UnknownObjectType, "Expecting a \"keyed/stream\" object, found \"keyed/string\" instead."},
      {body("task", number), UnknownObjectType, "Expecting a \"keyed/string\" object, found \"keyed/s32\" instead."},
      {address(0x80000000), UnknownObjectType, "with module version, not 0x2147483648."},
      {block(1, "task", ""), UnknownObjectType, "Expecting module version, not 0x1."},
      {address(0xA0000000) + bin(""), UnknownObjectType, ""},
      {bin(address(0x20000000)), UnknownObjectType, ""},
      {bin(address(0x10000000)), UnknownObjectType, ""},
      {bin(record("keyed/s32", text("threaded") + word(0) + word(0))), UnknownObjectType, ""},
      {bin(record("keyed/string", word(1) + "k" + text("v") + word(0))), UnknownObjectType, ""},
      {bin(deep), InvalidArgument, ""},
      {bin(number.substr(0, 30)) + number.substr(30), Failed, ""},
      {bin(block(0, "config", string("k", "v") + "rest")), Failed, ""},
      {bin(body("nobody", number)), SettingNotFound, "\"nobody.threaded\" not found"},
  };
  for (const auto& [bytes, code, message] : cases) {
    const BinBuilder root = test::probeRoot();
    EXPECT_EQ(load(root, bytes), code) << testing::PrintToString(bytes);
    EXPECT_THAT(dataFlowGetErrorText(root.flow()), HasSubstr(message));
  }
}

// A reference may name a setting of the bin that holds no object yet: the setting it is loaded into is given none.
TEST(ModelFile, AReferenceToASettingWithoutAnObjectGivesNone) {
  // Same layout as in the first test except for the last line, which declares "names" as a
  // config-object. Nothing in the file gives it a value.
  const std::string config = word(2) + word(0) + word(0) + word(1) + word(0) + word(1) + word(0) + word(0) + word(0) +
                             word(2) + word(0) + word(0) + text("probe") + text("p") +  // Elements.
                             word(1) + text("in") + text("input") +                     // Channels.
                             word(1) + text("out") + text("output") +                   //
                             word(1) + text("names") + text("config-object") + word(0);
  // With 0x10000000 the string is a reference: "names" is the setting to look up, not text to
  // store.
  const std::string reference = record("keyed/string", text("key") + text("names") + word(0x10000000));
  const BinBuilder root = test::probeRoot();
  // The config block precedes the body of p because it brings p into the bin; a body for an absent
  // child is refused, as with "nobody" above.
  EXPECT_EQ(load(root, bin(block(0, "config", record("dataflow/bin/config", config)) +
                           body("p", block(0, "config", reference)))),
            Ok)
      << dataFlowGetErrorText(root.flow());
  EXPECT_FALSE(objectAt(root, "p.config"));
}

TEST(ModelFile, ARecordMayDropTheBinThatIsBeingLoaded) {
  BinBuilder model = test::probeRoot();
  model.addBin("slot");
  // Five zero words describe a bin with nothing in it. The leading dot in ".config" reaches the
  // bin above the one being loaded, so that record empties the model and removes slot while slot's
  // own load is still running.
  const std::string emptyConfig = record("dataflow/bin/config", word(0) + word(0) + word(0) + word(0) + word(0));
  const std::string file = bin(block(0, ".config", emptyConfig) + block(0, "config", emptyConfig));
  EXPECT_EQ(dataFlowLoad(model.element("slot"), streamFromString(file)), SettingNotFound);
  EXPECT_EQ(dataFlowFindChild(model.flow(), "slot", nullptr), NotInBin);
}

TEST(ModelFile, AddressesHoldOnlyWhileTheSavedTreeLives) {
  // The optional lets the test end the original tree at a chosen point while the bytes and the
  // duplicate live on.
  std::optional original = richModel();
  const std::string bytes = saved(original->flow(), SaveForm::InProcess);
  const BinBuilder duplicate = test::probeRoot();
  ASSERT_EQ(load(duplicate, bytes), Ok);
  EXPECT_EQ(objectAt(duplicate, "a.config"), objectAt(*original, "a.config"));
  original.reset();
  EXPECT_EQ(copyThrough(duplicate.flow(), "abc"), "def");
  // These bytes loaded before and are now refused, although the duplicate still holds the shared
  // objects: what counts is the life of the tree that was saved.
  EXPECT_EQ(load(test::probeRoot(), bytes), UnknownObjectType);
}

TEST(ModelFile, AnElementMadeFromAStreamKeepsItsOwnHeader) {
  const std::string bytes = saved(richModel().flow());
  BinBuilder outer = test::probeRoot();
  outer.header("task-type", "outer").header("min-sdk-version", "2.0.0");
  RcPtr<Element> slot;
  // The stream ends partway through the model. The failure must leave outer usable, since the next
  // call makes an element of the same name in it.
  EXPECT_EQ(dataFlowNewFromStream(&outer.flow(), streamFromString(bytes.substr(0, 900)), "slot", slot), Failed);
  dataFlowClearError(outer.flow());
  ASSERT_EQ(dataFlowNewFromStream(&outer.flow(), streamFromString(bytes), "slot", slot), Ok);
  // The loaded header is found under slot and does not replace that of outer. The minimum version
  // is the exception: on outer it rises from 2.0.0 to 6.12.0.
  EXPECT_EQ(textAt(outer, "task-type"), "outer");
  EXPECT_EQ(textAt(outer, "slot.task-type"), "copy");
  EXPECT_EQ(textAt(outer, "min-sdk-version"), "6.12.0");
  EXPECT_EQ(copyThrough(outer.chain({"in", "slot", "out"}).flow(), "abc"), "def");
}

TEST(ModelFile, EachFormKeepsItsOwnSettings) {
  BinBuilder model = richModel();
  // The filter has two entries. "zz" matches nothing in the model, and "inner.b.c" is the start of
  // inner.b.config but not of inner.b.padding, so the Filtered form has the shared text without
  // "padding".
  ASSERT_EQ(dataFlowSetText(model.flow(), "+setting:filter=\"zz inner.b.c\""), Ok);
  model.check(dataFlowMapSetting(model.flow(), "learnt", Key::MergeInt32, nullptr));
  model.set("learnt", 7);
  // Each flag in a row below belongs to the mark at the same index and says whether that text
  // occurs in the bytes.
  const char* marks[] = {"dataflow/bin/config", "padding", "shared text", "learnt"};
  const std::pair<SaveForm, std::vector<bool>> cases[] = {
      {SaveForm::Plain, {true, true, true, false}},     {SaveForm::Structure, {true, true, false, false}},
      {SaveForm::Settings, {false, true, true, false}}, {SaveForm::Filtered, {false, false, true, false}},
      {SaveForm::Runtime, {false, false, false, true}},
  };
  for (const auto& [form, present] : cases) {
    const std::string bytes = saved(model.flow(), form);
    for (size_t i = 0; i < present.size(); ++i)
      EXPECT_EQ(bytes.find(marks[i]) != std::string::npos, present[i]) << static_cast<int>(form) << " " << marks[i];
  }

  // This model never maps learnt, so the Runtime bytes must bring the setting itself as well as
  // its value.
  const BinBuilder fresh = richModel();
  int32_t learnt = 0;
  EXPECT_EQ(load(fresh, saved(model.flow(), SaveForm::Runtime)), Ok);
  EXPECT_EQ(dataFlowGetInt(fresh.flow(), "learnt", learnt), Ok);
  EXPECT_EQ(learnt, 7);

  EXPECT_EQ(dataFlowSave(model.flow(), SaveForm::Model, test::failingStream(StreamMode::Write, 500)), Failed);
  dataFlowClearError(model.flow());
  EXPECT_EQ(dataFlowSave(model.flow(), SaveForm{11}, test::newQueue()), InvalidArgument);
}

TEST(ModelFile, ItsCSourceCompilesAndLoads) {
  const BinBuilder model = richModel();
  model.check(dataFlowAppendMarkup(model.element("a"), "#include <stddef.h>\n#include <stdint.h>\n"));
  const test::TempDir dir;
  // The added line gives the generated data an exported name for dlsym to find.
  test::writeFile(dir / "model.c", saved(model.flow(), SaveForm::Source) + "const void *model = &vrnmodel_priv;\n");
  const test::CommandResult compiled =
      test::runCommand("cd " + dir.path() + " && cc -shared -fPIC -o model.so model.c");
  ASSERT_EQ(compiled.exitCode, 0) << compiled.err;
  // The library is declared before loaded, so it is closed after loaded is destroyed. The loaded
  // tree uses static objects from the library's memory, and closing first would leave it with
  // dangling pointers. RTLD_NOW makes an unresolved symbol fail here and not in the middle of the
  // test.
  const std::unique_ptr<void, int (*)(void*)> library(dlopen((dir / "model.so").c_str(), RTLD_NOW), dlclose);
  ASSERT_TRUE(library);

  const BinBuilder loaded = test::probeRoot();
  // dlsym returns the address of the variable model, not its value, hence the pointer to a pointer
  // and the two dereferences.
  loaded.check(dataFlowLoad(loaded.flow(), streamFromCode(**static_cast<CodeModel**>(dlsym(library.get(), "model")))));
  EXPECT_TRUE(objectAt(loaded, "inner.b.config")->isStatic());
  EXPECT_EQ(saved(loaded.flow()), saved(model.flow()));
  EXPECT_EQ(copyThrough(loaded.flow(), "abc"), "def");
}

TEST(Layout, CustomInitialisationListsTheRecordedTypes) {
  BinBuilder model = test::probeRoot();
  EXPECT_EQ(dataFlowSave(model.flow(), SaveForm::CustomInitSource, test::newQueue()), NoValue);
  dataFlowClearError(model.flow());
  model.set(kModelIdsSetting, "on").add("p", "probe");
  const std::string source = saved(model.flow(), SaveForm::CustomInitSource);
  EXPECT_THAT(source, HasSubstr("= {\n    dataFlow_register_dataflowBin, registerProbe,\n    NULL\n"));

  // The declarations must agree with the definitions, which C checks within one file.
  const test::TempDir dir;
  // A generated declaration that disagrees with these two is a compile error. -fsyntax-only stops
  // before linking, so dataFlow_register_dataflowBin needs no definition.
  test::writeFile(dir / "subset.c",
                  "#include <vrn.h>\nint dataFlow_register_dataflowBin(void);\n"
                  "int registerProbe(void) { return 0; }\n" +
                      source);
  const test::CommandResult compiled = test::runCommand("cc -std=c99 -Wall -Werror -fsyntax-only -I " +
                                                        test::sourcePath("include") + " " + dir / "subset.c");
  EXPECT_EQ(compiled.exitCode, 0) << compiled.err;
}

TEST(Layout, DotAcceptsItWhateverTheNamesHold) {
  const BinBuilder model = richModel();
  // Arrow styles appear only after dataFlowInit, so the same model is saved before and after it.
  EXPECT_THAT(saved(model.flow(), SaveForm::Layout), Not(HasSubstr("arrowhead")));
  model.check(dataFlowInit(model.flow()));
  const std::string layout = saved(model.flow(), SaveForm::Layout);
  EXPECT_THAT(
      layout,
      HasSubstr(R"( "task.a":"chan_1-OUT":e -> "task.inner-IN":"in":w[style=solid arrowhead=onormalnoneodot];)"));
  EXPECT_THAT(layout, HasSubstr("#dddddd"));

  const test::TempDir dir;
  test::writeFile(dir / "layout.dot", layout);
  const test::CommandResult dot = test::runCommand("dot -Tplain " + dir / "layout.dot");
  EXPECT_EQ(dot.exitCode, 0);
  // dot can warn on stderr and still exit with 0, so its error output has to be empty too.
  EXPECT_EQ(dot.err, "");
}

TEST(Layout, TheDumpListsElementsAndConnectionsOfEveryBin) {
  BinBuilder model = test::probeRoot();
  model.addBin("bin").input("in").add("p", "probe").connect("in", "p");
  test::ConsoleCapture captured;
  EXPECT_EQ(dataFlowDumpBin(model.flow()), Ok);
  // The pattern is tied to both ends: the outer bin comes first, then its child, and nothing
  // follows the last name.
  EXPECT_THAT(captured.out,
              testing::ContainsRegex("^task:\n.*\n\ntask.bin:\n.*elem\\[0] = \\(NULL\\) +type: \\(NULL\\)\n"
                                     ".*conn\\[0] = task.bin/in -> task.bin.p/chan:0\n.* task.bin.p +id:probe\n$"));
}

TEST(SettingText, WritesPairsUpToTheFirstFault) {
  const std::string tooLong(256, 'x');
  // An outcome reads as padding, threshold, label and then part of the message. Padding is cut
  // towards zero, so -2.9 gives -2. 12abc leaves the threshold at 12 although the call is refused.
  // A bare word will do for a label, but 5 needs quotes. "nancy" and "info" begin like nan and inf
  // and must not be taken for them.
  const std::tuple<std::string, DataFlowRC, std::string> cases[] = {
      {" \t", Ok, "0 0 old"},
      {"p.padding=-2.9 p.threshold = 1e-1\np.label = \"two words\"", Ok, "-2 0.1 two words"},
      {"p.label=\"5\"p.threshold=-inf", Ok, "0 -inf 5"},
      {"p.label=info", Ok, "0 0 info"},
      {"p.label=\"\"", Ok, "0 0 "},
      {"+one=a two=b p.label=c", Ok, "0 0 c"},
      {"p.threshold=12abc", InvalidArgument, "0 12 old task: Unsupported format \"p.threshold=12abc\", should be"},
      {"p.threshold=nancy", InvalidArgument, "takes a double argument, not \"nancy\"."},
      {"p.padding=3e9", InvalidArgument, "takes an int argument, not \"3e9\"."},
      {"p.padding=-nan", InvalidArgument, "takes an int argument, not \"-nan\"."},
      {"p.label=5", InvalidArgument, "takes a quoted string argument."},
      {"p.label=" + tooLong, InvalidArgument, "old task: Value for key \"p.label\" is too long."},
      {"p.label=\"open", InvalidArgument, "is too long."},
      {"p.label=", InvalidArgument, "Unsupported format"},
      {"padding=1", SettingNotFound, "did you mean \"p.padding\"?"},
  };
  for (const auto& [line, code, outcome] : cases) {
    BinBuilder model = test::probeRoot();
    model.add("p", "probe", {{"padding", 0}, {"threshold", 0}, {"label", "old"}});
    EXPECT_EQ(dataFlowSetText(model.flow(), line.c_str()), code) << line;
    // Copied before the clear, which wipes it.
    const std::string message = dataFlowGetErrorText(model.flow());
    dataFlowClearError(model.flow());
    int32_t padding = 0;
    double threshold = 0;
    dataFlowGetInt(model.flow(), "p.padding", padding);
    dataFlowGetDouble(model.flow(), "p.threshold", threshold);
    // On success the message is empty and the text ends with the space before it. Adding that
    // space to the outcome pins the end of the label, so "0 0 old" does not match a label "older".
    EXPECT_THAT(format("%d %g %s %s", padding, threshold, textAt(model, "p.label").c_str(), message.c_str()).c_str(),
                HasSubstr(code == Ok ? outcome + " " : outcome));
  }
}

}  // namespace
}  // namespace vrn
