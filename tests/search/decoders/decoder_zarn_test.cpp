#include <gmock/gmock.h>

#include "dataflow/settings/access.h"
#include "search/result_rig.h"
#include "support/lvcsr_models.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The hand model: frames of 15 ms, a loop over the words "ab" and "ba" between pauses.
struct LvcsrDecoder : testing::Test, ResultRig {
  static constexpr double kFrameMs = 15;

  static Settings modelSettings() {
    return {{"names-key", ".names"},
            {"frame-size", kFrameMs},
            {"abs-beam", 10000},
            {"rel-beam", 100},
            {"long-penalty", -0.135},
            {"short-penalty", -0.0025},
            {"cross-word-penalty", -10},
            {"state-insertion-penalty", 0},
            {"language-model-weight", 1},
            {"frame-nota", 0},
            {"garbage-likelihood", 0.00001},
            {"garbage-min-duration", 0},
            {"garbage-max-duration", 3000},
            {"any-likelihood", 0.00001},
            {"any-min-duration", 0},
            {"any-max-duration", 3000},
            {"nota-likelihood", 0.00001},
            {"nota-min-duration", 0},
            {"nota-max-duration", 3000},
            {"ghost-words", 1},
            {"hash-mode", 3},
            {"nail", 1},
            {"show-silence", 0},
            {"state-durations", ""},
            {"use-state-mask", 0}};
  }

  void use(const Settings& extra = {}) {
    check(dataFlowMapSetting(flow(), "names", Key::ConfigObject, nullptr));
    set("names", names);
    input("scores").add("decoder", "decoder-zarn", modelSettings());
    for (const auto& [key, value] : extra) set("decoder." + key, value);
    check(dataFlowSetRef(flow(), "decoder.hclg", handGraphStream(namesOf(), kWords)));
    connect("scores", "decoder");
    endWith("decoder");
  }

  const Names& namesOf() const { return *names->as<Names>(); }
  void play(std::string_view letters) { push(scriptedFrames(namesOf(), letters)); }

  inline static const std::vector<HandWord> kWords{{"ab", {"a", "b"}}, {"ba", {"b", "a"}}};
  RcPtr<CntrObj> names = makeObject(makeNames({"a", "b"}));
};

// Frames 0-4 pause, 5-8 "a", 9-12 "b", 13-17 pause: "ab" from frame 5 to frame 13, 75 to 195 ms.
TEST_F(LvcsrDecoder, DecodesScriptedFramesAtTheStreamEnd) {
  use();
  play(".....aaaabbbb.....");
  EXPECT_THAT(heard, IsEmpty());
  finish();
  EXPECT_THAT(heard, ElementsAre("ab 75 195"));
}

}  // namespace
}  // namespace vrn::test
