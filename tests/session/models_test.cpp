#include "session/session_rig.h"

namespace vrn::test {
namespace {

using testing::Not;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  return text;
}

std::string loadError(const std::string& model, bool isSubset = false) {
  VrnSession made = nullptr;
  vrnCreateSession(&made, VRN_VERSION, isSubset);
  const TestSession session(made);
  vrnLoad(session, streamOver(model));
  return session.error();
}

// A model with an element of another type, whose name has the length of "spotfilter-print".
std::string modelWith(const std::string& type, const std::string& minVersion = "6.12.0") {
  ModelBuilder model = probeModel();
  model.header("min-sdk-version", minVersion).add("odd", "spotfilter-print");
  return replaced(model.bytes(), "spotfilter-print", type);
}

TEST(Load, ExplainsWhyAModelCannotBeUsed) {
  EXPECT_EQ(loadError(modelWith("spotfilter-later")),
            "29 vrnLoad(): task: Unknown element \"spotfilter-later\", model requires an updated library.");
  EXPECT_EQ(loadError(modelWith("spotfilter-later", "7.4.0")),
            "66 vrnLoad(): Task requires library version 7.4.0 or later, this is version 7.3.0.");
  EXPECT_EQ(loadError(modelWith("spotfilter-later"), true),
            "29 vrnLoad(): Model contains elements elided by VRN_USE_SUBSET. Check custom initialization code.");
  EXPECT_EQ(loadError(modelWith("spotfilter-adapt")),
            "30 vrnLoad(): task.odd: Element type \"spotfilter-adapt\" is not implemented in this library.");
  EXPECT_EQ(loadError("no model"), "2 vrnLoad(): Model format is invalid.");
}

TEST(Save, KeepsTheConfigurationAndReportsAWriteThatFailsAnywhere) {
  const TestSession session;
  vrnSetString(session, VRN_PREPARE_SUBSET_INIT, "yes");
  vrnLoad(session, streamOver(probeModel().bytes()));
  vrnSetInt(session, "padding", 1);
  for (const int form : {VRN_SAVE_MODEL, VRN_SAVE_PRUNED_MODEL}) {
    const TestSession again;
    vrnLoad(again, streamOver(session.saved(form)));
    EXPECT_EQ(again.run("ab"), "bc");
  }
  for (int form = VRN_SAVE_MODEL; form <= VRN_SAVE_PRUNED_SOURCE; ++form) {
    const size_t size = session.saved(form).size();
    for (const size_t failAt : {size_t{0}, size - 1}) {
      vrnSave(session, form, failingStream(StreamMode::Write, failAt).get());
      EXPECT_THAT(session.error(), testing::EndsWith(" vrnSave(): task: broken")) << form << " at " << failAt;
    }
  }
  for (const int form : {-1, 6}) EXPECT_EQ(session.saved(form), "8 vrnSave(): Invalid argument.");
}

TEST(Save, LetsNoTextOfTheModelBecomeCode) {
  const TestSession session(probeModel("x */ int evil; /*\n#error"));
  const std::string source = session.saved(VRN_SAVE_SOURCE);
  EXPECT_THAT(source, HasSubstr(" * created from x *_ int evil; _*_#error\n"));

  const RcPtr<ByteStream> output = newQueue();
  vrnSetString(session, "tag-identifier", "a; int evil");
  vrnSave(session, VRN_SAVE_SOURCE, output.get());
  EXPECT_THAT(session.error(), HasSubstr("C identifier \"a; int evil\" must match pattern"));
  EXPECT_EQ(output->bytesWritten, 0u);

  EXPECT_EQ(session.saved(VRN_SAVE_SUBSET_INIT),
            "59 vrnSave(): task: Can't create custom initialization code, VRN_PREPARE_SUBSET_INIT was not set.");
}

TEST(Require, TestsTextsVersionsAndListsOfTasks) {
  constexpr const char* kList = "task-type-and-version-list";
  const struct {
    const char* version;
    const char* key;
    const char* required;
    const char* error;
  } cases[] = {
      {"1.0.0", "task-type", "vad", ""},
      {"1.0.0", "task-type", "va", R"(63 vrnRequire(): "task-type" requires value "va", found "vad" instead.)"},
      {"1.5.0", "task-version", ">=1.0.0 <2.0.0", ""},
      {"1.5", "task-version", "1.0.0", R"(8 vrnRequire(): Task version ("1.5") is not properly formatted.)"},
      {"1.5.0", "task-version", "1||2", R"(8 vrnRequire(): Required version ("1||2") is not properly formatted.)"},
      {"", "task-version", "1.0.0", R"(63 vrnRequire(): "task-version" requires value "1.0.0", found "" instead.)"},
      {"0.5.3", kList, "lvcsr 1.0.0; vad  ~0.5.0 || 1.0.0;broken", ""},
      {"2.0.0", kList, "vad 1.0.0;vad 2.0.0",
       "64 vrnRequire(): Task version does not meet requirement (found 2.0.0, need 1.0.0)."},
      {"1.0.0", kList, "vad2 1.0.0", R"(63 vrnRequire(): "vad" does not match any of the provided task types.)"},
      {"1.0.0", kList, "lvcsr ;vad 1.0.0", R"(8 vrnRequire(): task type "lvcsr" is missing a version specifier.)"},
  };
  for (const auto& [version, key, required, error] : cases) {
    const TestSession session(probeModel("vad", version));
    vrnRequire(session, key, required);
    EXPECT_EQ(session.error(), error);
  }

  const TestSession cleared(probeModel("vad"));
  vrnSetString(cleared, "task-version", nullptr);
  vrnRequire(cleared, "task-version", "1.0.0");
  EXPECT_EQ(cleared.error(), R"(63 vrnRequire(): "task-version" requires value "1.0.0", found "" instead.)");
}

// "in" -> the slot "inner" -> "out", with "padding" mapped into the slot.
ModelBuilder hostModel(const std::vector<std::pair<std::string, std::string>>& demands) {
  probeModel();
  ModelBuilder host("host");
  host.input("in").output("out").addBin("inner").input("in").output("out");
  host.chain({"in", "inner", "out"}).header("0:task-map", "inner.");
  BinBuilder(&host.element("inner")).add("probe", "probe").chain({"in", "probe", "out"}).expose("probe", {"padding"});
  host.expose("inner", {"padding"}).set("padding", 3);
  for (const auto& [key, text] : demands) host.header("inner:" + key, text);
  return host;
}

TEST(TaskSlots, GiveALoadedModelTheValuesOfItsParentAndHandItBack) {
  const TestSession session(hostModel({{"task-type", "feature"}, {"task-version", "1.0.0"}}));
  ModelBuilder guest = probeModel("feature", "1.2.0");
  guest.set("padding", 1).set("probe.threshold", 0.5);
  vrnSetStream(session, "0", streamOver(guest.bytes()));
  EXPECT_EQ(session.run("ab"), "de");

  const TestSession taken;
  vrnLoad(taken, streamOver(session.contents("0")));
  EXPECT_EQ(taken.text("task-version"), "1.2.0");
  EXPECT_EQ(taken.run("ab"), "de");

  vrnSet(session, "+save:filter=inner");
  vrnSetString(session, "tag-identifier", "mine");
  EXPECT_EQ(session.saved(VRN_SAVE_MODEL), session.contents("inner"));
  EXPECT_THAT(session.saved(VRN_SAVE_SOURCE), testing::AllOf(HasSubstr("} mine_priv"), Not(HasSubstr("vrnmodel"))));
  vrnSet(session, "+save:filter:now=\"\"");
  const TestSession whole;
  vrnLoad(whole, streamOver(session.saved(VRN_SAVE_MODEL)));
  EXPECT_EQ(whole.text("inner.task-version"), "1.2.0");

  vrnSetStream(session, "0", vrnStreamFromFileName("/no/such.task", "r"));
  EXPECT_THAT(session.error(), StartsWith("56 vrnSetStream(): task.inner: "));
}

TEST(TaskSlots, RefuseAModelThatIsNotTheOneAskedForButKeepIt) {
  const std::pair<std::string, std::string> list{"task-type-and-version-list", "vad 1.0.0;feature 1.0.0"};
  const struct {
    std::vector<std::pair<std::string, std::string>> demands;
    const char* error;
  } cases[] = {
      {{{"task-type", "vad"}, {"task-version", "1.0.0"}}, R"("task-type" requires value "vad")"},
      {{{"task-type", "feature"}, {"task-version", "2.0.0"}}, "(found 1.2.0, need 2.0.0)"},
      {{{list.first, "vad 1.0.0"}}, R"("feature" does not match any)"},
      {{list, {"task-chan-in:0", "audio"}}, R"(Required input channel "audio" not found in slot "inner".)"},
      {{list, {"task-chan-out:0", "out"}, {"task-chan-out:1", "more"}}, R"(Required output channel "more")"},
      {{list,
        {"task-key:0", "task-type"},
        {"task-value:0", "feature"},
        {"task-key:1", "task-version"},
        {"task-value:1", "x"}},
       R"(Key "task-version" with value "1.2.0" in slot "inner" does not match "x".)"},
  };
  for (const auto& [demands, error] : cases) {
    const TestSession session(hostModel(demands));
    vrnSetStream(session, "inner", streamOver(probeModel("feature", "1.2.0").bytes()));
    EXPECT_THAT(session.error(), HasSubstr(error));
    EXPECT_EQ(session.text("inner.task-version"), "1.2.0");
  }
}

}  // namespace
}  // namespace vrn::test
