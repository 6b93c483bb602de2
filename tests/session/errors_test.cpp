#include "session/result_codes.h"
#include "session/session.h"
#include "session/session_rig.h"

namespace vrn::test {
namespace {

TEST(ResultCodes, MapToDataFlowCodesAndBack) {
  for (uint32_t number = 0; number <= 47; ++number) {
    const VrnRC code = number < 5 ? std::array{0u, 2u, 5u, 8u, 11u}[number] : number + 13;
    EXPECT_EQ(toPublicCode(DataFlowRC{number}), code);
    EXPECT_EQ(toDataFlowCode(code), DataFlowRC{number});
  }
  for (const VrnRC code : {1, 3, 16, 17, 61, 70, -1}) EXPECT_FALSE(toDataFlowCode(code)) << code;
  EXPECT_STREQ(vrnResultCodeText(11), "The stream handle is invalid.");
  EXPECT_STREQ(vrnResultCodeText(57), "End-of-stream reached.");
  EXPECT_STREQ(vrnResultCodeText(17), "Invalid return code (VRN_RC_RESERVED_A is not used)");
  EXPECT_STREQ(vrnResultCodeText(70), "Operation timed out.");
  for (const VrnRC code : {66, 71, -1}) EXPECT_STREQ(vrnResultCodeText(code), "Operation failed (unknown error code).");
}

TEST(Session, RefusesAnotherHeaderVersionButHoldsTheMessage) {
  for (const std::string version : {"7.3", "7.3.1", "7.3.0-rc"}) {
    VrnSession made = nullptr;
    EXPECT_EQ(vrnNew(&made, version.c_str()), VRN_RC_HEADER_MISMATCH);
    const TestSession session(made);
    EXPECT_EQ(session.error(),
              "65 vrnNew(): Incorrect VRN_VERSION found in header file. Expecting \"7.3.0\", "
              "but found \"" +
                  version + "\"");
    EXPECT_EQ(vrnLoad(session, vrnStreamFromString("")), VRN_RC_NO_MODEL);
  }
  EXPECT_EQ(vrnNew(nullptr, nullptr), VRN_RC_INVALID_ARGUMENT);
}

TEST(Session, KeepsItsFirstFailureUntilItIsCleared) {
  const TestSession session(probeModel());
  EXPECT_EQ(vrnSetInt(session, "no-%n%s", 1), VRN_RC_SETTING_NOT_FOUND);
  EXPECT_EQ(vrnSetInt(session, "padding", 1), VRN_RC_SETTING_NOT_FOUND);
  EXPECT_EQ(session.run("a"), "50 vrnSetInt(): task: Setting \"no-%n%s\" not found.");
  EXPECT_EQ(session.run("a"), "a");

  vrnSetInt(session, nullptr, 1);
  EXPECT_EQ(vrnReset(session), VRN_RC_OK);
  vrnSetInt(session, std::string(127, 'k').c_str(), 1);
  EXPECT_THAT(session.error(), StartsWith("8 vrnSetInt(): Key is longer than 126 characters"));
}

TEST(Session, SaysThatItHasNoModel) {
  const TestSession session;
  vrnSetInt(session, "padding", 1);
  EXPECT_EQ(session.error(), "62 vrnSetInt(): No task model data found.");
  vrnSetDouble(session, "padding", 1);
  EXPECT_EQ(session.error(), "62 vrnSetDouble(): No task model data found.");
  EXPECT_EQ(vrnSetStream(session, "->in", vrnStreamFromString("")), VRN_RC_NO_MODEL);
}

TEST(Session, ReleasesWhatItIsGivenOnEveryPath) {
  int releases = 0;
  const auto count = [](void* data) { ++*static_cast<int*>(data); };
  const VrnHandler handler = [](VrnSession, const char*, void*) -> VrnRC { return VRN_RC_OK; };
  const TestSession broken(probeModel());
  vrnSet(broken, nullptr);
  for (const VrnSession session : {VrnSession{}, VrnSession{broken}}) {
    const VrnRC expected = session ? VRN_RC_INVALID_ARGUMENT : VRN_RC_INVALID_HANDLE;
    EXPECT_EQ(vrnLoad(session, vrnStreamRaise(nullptr, count, &releases)), expected);
    EXPECT_EQ(vrnSave(session, 0, vrnStreamRaise(nullptr, count, &releases)), expected);
    EXPECT_EQ(vrnSetStream(session, "->in", vrnStreamRaise(nullptr, count, &releases)), expected);
    EXPECT_EQ(vrnSetHandler(session, "^push", vrnNewCallback(handler, count, &releases)), expected);
    EXPECT_EQ(vrnForEach(session, "^push", vrnNewCallback(handler, count, &releases)), expected);
    EXPECT_EQ(std::exchange(releases, 0), 5);
  }
}

TEST(Handlers, OfTheCFormCallTheirFunctionAndReleaseTheirDataOnce) {
  EXPECT_EQ(dataFlowNewCallback(nullptr, nullptr, nullptr), nullptr);
  struct Seen {
    std::string keys;
    int releases = 0;
  } seen;
  const TestSession session(probeModel());
  Element& root = sessionOrNull(session)->root();
  {
    const RcPtr<DataFlowCallback> handler = dataFlowNewCallback(
        [](Element&, const char* key, void* data) {
          static_cast<Seen*>(data)->keys += key;
          return DataFlowRC::Skip;
        },
        [](void* data) { ++static_cast<Seen*>(data)->releases; }, &seen);
    const RcPtr<DataFlowCallback> shared = handler;
    EXPECT_EQ((*handler)(root, "^push"), DataFlowRC::Skip);
    EXPECT_EQ((*shared)(root, "^run"), DataFlowRC::Skip);
    EXPECT_EQ(seen.releases, 0);
  }
  EXPECT_EQ(seen.keys, "^push^run");
  EXPECT_EQ(seen.releases, 1);
}

TEST(Handlers, EndTheRunWithTheirOwnCodeAndText) {
  const std::string stopped = " Stopped by callback.";
  const struct {
    VrnRC code;
    std::string description;
    std::string error;
  } cases[] = {
      {VRN_RC_STOP, "", "55 vrnRun(): task.probe: Stopped by callback."},
      {VRN_RC_NOT_OPEN, "", std::string("3 vrnRun(): task.probe: ") + vrnResultCodeText(VRN_RC_NOT_OPEN)},
      {VRN_RC_TIMED_OUT, "100%d late", "70 vrnRun(): task: 100%d late"},
      {VRN_RC_FAILED, std::string(300, 'x'), "2 vrnRun(): task: " + std::string(214, 'x') + "..."},
      {VRN_RC_NOT_SUPPORTED, std::string(225, 'x') + stopped, "69 vrnRun(): task: " + std::string(214, 'x') + "..."},
      // A text of the handler's own stays as it is, whatever it says.
      {VRN_RC_NOT_SUPPORTED, stopped.substr(1), "69 vrnRun(): task:" + stopped},
  };
  for (const auto& [code, description, error] : cases) {
    const TestSession session(probeModel());
    vrnSetHandler(session, "^push", callbackOf([&, code = code, description = description](VrnSession s) {
                    if (!description.empty()) vrnDescribeError(s, "%s", description.c_str());
                    return code;
                  }));
    EXPECT_EQ(session.run("abc"), error);
    vrnSetHandler(session, "^push", nullptr);
    EXPECT_THAT(session.run("def"), testing::EndsWith("def"));
  }
}

TEST(Handlers, CanPassOnAFailedRead) {
  const TestSession session(probeModel());
  vrnSetHandler(session, "^push", callbackOf([](VrnSession s) {
                  double score = 0;
                  return vrnGetDouble(s, "sv-score", &score);
                }));
  EXPECT_EQ(session.run("abc"), "50 vrnRun(): task: Setting \"sv-score\" not found.");
}

}  // namespace
}  // namespace vrn::test
