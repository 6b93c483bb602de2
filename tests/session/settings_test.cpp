/*
 * Drives sessions through the public C functions and compares what settings give back as text,
 * number or stream, then checks what the library says about itself and which heaps it takes. The
 * rig's getters return an error's code and message in place of a value and clear it, so one failed
 * lookup doesn't colour the next check. The heap test works on state that belongs to the whole
 * process, so it tears the library down between its steps.
 */
#include "session/session_rig.h"

namespace vrn::test {
namespace {

TEST(Settings, AreReachedByNameByPathAndByText) {
  const TestSession session(probeModel());
  int padding = 0;
  double threshold = 0;
  vrnSet(session, "padding=2 probe.threshold=0.25");
  vrnGetInt(session, "probe.padding", &padding);
  vrnGetDouble(session, "probe.threshold", &threshold);
  // Padding 2 turns 'a' into 'c' and 'b' into 'd', so the value set under the exposed name did
  // reach the element.
  EXPECT_EQ(session.run("ab"), "cd");
  EXPECT_EQ(padding, 2);
  EXPECT_EQ(threshold, 0.25);
  EXPECT_EQ(session.text("model-name"), "feature");
  EXPECT_THAT(session.text("accel-info"), HasSubstr("acceleration"));
}

TEST(Settings, KeepATextValidWhileItIsTheSame) {
  const TestSession session(probeModel());
  const char* first = nullptr;
  vrnGetString(session, "task-type", &first);
  EXPECT_EQ(session.text("task-version"), "1.0.0");
  EXPECT_EQ(session.text("task-type"), "feature");
  // `first` is read after two more string getters, one of them for the same key, so a getter must
  // not move the stored text while the setting is unchanged.
  EXPECT_STREQ(first, "feature");
  vrnSetString(session, "task-type", "other");
  EXPECT_EQ(session.text("task-type"), "other");
  EXPECT_EQ(session.text("copy:task-type"), "other");
}

TEST(Settings, DoNotTakeOneKindOfObjectForAnother) {
  const TestSession session(probeModel());
  const auto ignore = [](VrnSession) { return VRN_RC_OK; };
  vrnSetHandler(session, "^push", callbackOf(ignore));
  for (const char* key : {"^push", "config", "padding"}) {
    EXPECT_THAT(session.text(key), StartsWith("36 ")) << key;
    EXPECT_EQ(session.contents(key),
              format("36 vrnGetStream(): task: Setting \"%s\" cannot be converted to a stream.", key).c_str());

    // Both variables start out non-null, the stream as a mere address that is never read from, so
    // a null afterwards proves that the failing getter wrote it.
    const char* text = key;
    auto* stream = reinterpret_cast<VrnStream>(&text);
    vrnGetString(session, key, &text);
    vrnClearError(session);
    vrnGetStream(session, key, &stream);
    vrnClearError(session);
    EXPECT_EQ(text, nullptr) << key;
    EXPECT_EQ(stream, nullptr) << key;
  }
  vrnForEach(session, "^push", callbackOf(ignore));
  EXPECT_THAT(session.error(), StartsWith("36 "));
  vrnSetStream(session, "config", vrnStreamFromString("text"));
  EXPECT_THAT(session.error(), StartsWith("36 "));
  EXPECT_EQ(session.text("probe.config"), "59 vrnGetString(): Setting \"probe.config\" has no configured value.");
}

TEST(StreamSettings, CarryTextsAndBytesOfAnyLengthBothWays) {
  ModelBuilder model = probeModel();
  model.check(dataFlowMapSetting(model.flow(), "blob", Key::MetaConfigStream, nullptr));
  const TestSession session(model);
  for (const size_t size : {0, 1, 1024, 5000}) {
    const std::string text(size, 't');
    // With the extra zero byte, a stream that is measured or cut like a C string comes back short.
    const std::string bytes = text + '\0';
    vrnSetStream(session, "+note", streamOver(text));
    vrnSetStream(session, "blob", streamOver(bytes));
    EXPECT_EQ(session.text("note"), text);
    EXPECT_EQ(session.contents("note"), text);
    EXPECT_EQ(session.contents("blob"), bytes);
  }

  // This stream holds the text of the last round, 5000 bytes, and must keep it after the setting
  // is replaced.
  VrnStream old = nullptr;
  vrnGetStream(session, "note", &old);
  vrnSetString(session, "note", "new");
  EXPECT_EQ(readAll(*streamOrNull(old)).size(), 5000u);

  // A stream that breaks while it is being read fails the set as a whole, and the former text
  // stays.
  vrnSetStream(session, "note", failingStream(StreamMode::Read, 3, "abcdef").get());
  EXPECT_EQ(session.error(), "2 vrnSetStream(): broken");
  EXPECT_EQ(session.text("note"), "new");

  vrnSetStream(session, "probe.token-list-stream", vrnStreamFromString("list"));
  EXPECT_EQ(session.contents("probe.token-list-stream"), "list");
}

TEST(StreamSettings, FindAChannelByItsArrowOrByTheStreamsMode) {
  const TestSession session(probeModel());
  vrnSetStream(session, "->out", nullptr);
  EXPECT_THAT(session.error(), StartsWith("52 "));
  vrnSetStream(session, "<-in", nullptr);
  EXPECT_THAT(session.error(), StartsWith("26 "));

  // Without an arrow, the readable stream goes to the input and the writable one to the output. No
  // padding was set, so the bytes arrive unchanged, and the zeros of `output` end the string.
  char output[8] = "";
  vrnSetStream(session, "in", vrnStreamFromString("abc"));
  vrnSetStream(session, "out", vrnStreamFromMemory(output, sizeof output, VRN_STREAM_WRITE));
  EXPECT_EQ(vrnRun(session), VRN_RC_END_OF_STREAM);
  EXPECT_STREQ(output, "abc");
}

TEST(Library, DescribesItselfWithNoticesOnlyThroughASession) {
  const TestSession session;
  dataFlowRegisterOssComponent("zz-project", "MIT", "someone", "address");
  const char* own = nullptr;
  // With no session to keep the text, the caller has to release it, hence the copy into `plain`
  // first.
  ASSERT_EQ(vrnGetString(nullptr, "library-info", &own), VRN_RC_OK);
  const std::string plain = own;
  vrnRelease(own);

  EXPECT_THAT(plain, testing::MatchesRegex("Orrivox SDK version 7.3.0.\nOrrivox DSP version 7.4.0.\n[^\n]*\n"
                                           "Multithreading is supported.\nSpeech-To-Text is [a-z ]*."));
  const std::string notices = session.text("oss-components");
  EXPECT_THAT(notices, HasSubstr("zz-project\tMIT\taddress\n"));
  EXPECT_EQ(session.text("library-info") + "\n",
            plain + "\n\nThis application is built with the following open source projects:\n" + notices);
}

TEST(Library, DescribesItselfThroughCopiesOfASessionThatWasAsked) {
  const TestSession session(probeModel());
  for (const char* key : {"library-info", "oss-components", "accel-info"}) {
    const std::string text = session.text(key);
    VrnSession made = nullptr;
    vrnDup(session, &made);
    const TestSession copy(made);
    const TestSession reloaded;
    vrnLoad(reloaded, streamOver(session.saved(VRN_SAVE_MODEL)));
    // text() hands back an error as text, so without this check two equal errors would pass for
    // equal descriptions.
    EXPECT_THAT(text, testing::Not(HasSubstr("vrnGetString")));
    EXPECT_EQ(copy.text(key), text) << key;
    EXPECT_EQ(reloaded.text(key), text) << key;
  }
}

TEST(Library, InstallsOnlyASoundHeapAndOnlyBeforeOneIsInUse) {
  VrnHeapAllocator heap = *heapDefaultTable();
  // One allocation ties the library to its heap, even once it is freed, and the vrnTearDown below
  // lifts that.
  vrnFree(vrnMalloc(1));
  EXPECT_EQ(vrnConfig(VRN_CONFIG_ALLOCATOR, &heap), VRN_RC_ALLOCATOR_IN_USE);
  EXPECT_EQ(vrnConfig(VRN_CONFIG_ALLOCATOR_CONTROL, nullptr, nullptr), VRN_RC_NOT_SUPPORTED);
  for (const int key : {-1, 5, 7}) EXPECT_EQ(vrnConfig(key), VRN_RC_INVALID_ARGUMENT);
  vrnTearDown();

  VrnHeapAllocator unsound = heap;
  unsound.init = [](void*) { return 3; };
  EXPECT_EQ(vrnConfig(VRN_CONFIG_ALLOCATOR, &unsound), VRN_RC_NO_MEMORY);
  // init would still return 3, yet the missing entry is what gets reported, so completeness counts
  // before init's result.
  unsound.realloc = nullptr;
  EXPECT_EQ(vrnConfig(VRN_CONFIG_ALLOCATOR, &unsound), VRN_RC_ALLOCATOR_INCOMPLETE);

  size_t allocations = 0;
  heap.user = &allocations;
  heap.malloc = [](void* user, size_t size) { return ++*static_cast<size_t*>(user), std::malloc(size); };
  // 4 - 1 gives 3, which comes out as VRN_RC_NO_MEMORY, like the 3 from init above.
  heap.control = [](void*, void* a, void* b) { return *static_cast<int*>(a) - *static_cast<int*>(b); };
  EXPECT_EQ(vrnConfig(VRN_CONFIG_ALLOCATOR, &heap), VRN_RC_OK);
  vrnFree(vrnMalloc(24));
  EXPECT_EQ(allocations, 1u);
  int numbers[] = {4, 1};
  EXPECT_EQ(vrnConfig(VRN_CONFIG_ALLOCATOR_CONTROL, &numbers[0], &numbers[1]), VRN_RC_NO_MEMORY);
  // The installed heap counts into a local variable, so it must be gone before the test returns.
  vrnTearDown();
}

}  // namespace
}  // namespace vrn::test
