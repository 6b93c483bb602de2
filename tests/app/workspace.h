// A directory with task models and audio files in it, in which tests run commands.
#pragma once

#include <gmock/gmock.h>

#include "session/builtin_elements.h"
#include "support/bytes.h"
#include "support/paths.h"
#include "support/tone_spotter.h"

namespace vrn::test {

// Copies 16-bit samples from one channel to another.
inline ModelBuilder copyModel(const std::string& channel, const std::string& type = "feature",
                              const std::string& version = "1.0.0") {
  ModelBuilder model(type, version);
  model.input(channel).output(channel);
  model.add("copy", "chancopy-test",
            {{"in-element", 2},
             {"in-min-chunk", 1},
             {"in-max-chunk", 160},
             {"out-element", 2},
             {"out-min-chunk", 1},
             {"out-max-chunk", 160}});
  model.chain({channel, "copy", channel});
  model.check(dataFlowMapSetting(model.flow(), "pass-through", Key::PassThrough, nullptr));
  return model;
}

class Workspace : public testing::Test {
 protected:
  Workspace() {
    dataFlowRegisterAll();
    copyModel("audio-pcm").save(dir_ / "copy.task");
    toneSpotter().save(dir_ / "tones.task");
    writeFile(dir_ / "tones.raw", bytesOf(speakTones("...goon.....no.....")));
  }

  CommandResult shell(const std::string& command) const {
    return runCommand("cd " + dir_.path() + "; PATH=" + buildPath("bin") + ":$PATH\n" + command);
  }

  // The standard output of a command that must succeed.
  std::string output(const std::string& command) const {
    const CommandResult result = shell("set -e\n" + command);
    EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.err;
    return result.out;
  }

  TempDir dir_;
};

}  // namespace vrn::test
