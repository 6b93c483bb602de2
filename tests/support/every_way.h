// Runs a model over the same bytes in every way that must not change what comes out: from a stream or by pushes of any
// size, on the caller's thread or a worker, as it was built or after saving and loading.
//
// A test that uses it has threads, and so needs "Thread" in its name.
#pragma once

#include "support/element_rig.h"

namespace vrn::test {

struct Way {
  const char* name;
  size_t pushSize = 0;  // In elements of the input channel; 0 for a stream.
  bool threaded = false;
  bool reloaded = false;
};

inline constexpr Way kEveryWay[] = {
    {"stream"},
    {"pushes of 1", 1},
    {"pushes of 7", 7},
    {"pushes of 997", 997},
    {"one push", SIZE_MAX},
    {"threaded stream", 0, true},
    {"threaded pushes of 251", 251, true},
    {"reloaded stream", 0, false, true},
    {"reloaded threaded pushes of 64", 64, true, true},
};

using RigAction = std::function<void(ModelRig&)>;

// The model has one input channel. `prepare` comes just before the run, for handlers. Gives the bytes of each output.
inline std::vector<std::string> runOneWay(const Way& way, const RigAction& build, const std::string& input,
                                          const RigAction& prepare = nullptr) {
  ModelRig built;
  ModelRig loaded;
  build(built);
  ModelRig& rig = way.reloaded ? loaded : built;
  if (way.reloaded) rig.load(built.bytes());
  rig.set("threaded", int{way.threaded});
  rig.init();
  if (prepare) prepare(rig);

  if (way.pushSize == 0) {
    rig.run({input});
  } else {
    const size_t step = std::min(way.pushSize, input.size() + 1) * rig.flow().inputs[0].elementSize;
    for (size_t at = 0; at <= input.size(); at += step) rig.push(valuesIn<char>(input.substr(at, step)));
    rig.finish();
  }

  std::vector<std::string> outputs;
  for (const DataFlowPort& channel : rig.flow().outputs) {
    if (channel.name()) outputs.push_back(bytesOf(rig.take<char>(outputs.size())));
  }
  return outputs;
}

inline testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  return testing::AssertionFailure() << actual.size() << " bytes for " << expected.size() << ", differing from byte "
                                     << std::ranges::mismatch(actual, expected).in1 - actual.begin();
}

inline void expectEveryWay(const RigAction& build, const std::string& input, const std::vector<std::string>& expected) {
  for (const Way& way : kEveryWay) {
    const std::vector<std::string> outputs = runOneWay(way, build, input);
    ASSERT_EQ(outputs.size(), expected.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
      EXPECT_TRUE(sameBytes(outputs[i], expected[i])) << way.name << ", output " << i;
    }
  }
}

}  // namespace vrn::test
