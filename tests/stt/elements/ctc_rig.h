// What the rigs of the two CTC decoder elements share. Logits go in as tensors of three frames, of which the geometry
// makes the first new; feature frames are 10 ms, four to a logit frame and to a chunk. Cues pass through a probe
// that makes them markers for the decoder.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/container/keyed_values.h"
#include "search/result_rig.h"
#include "speech/vad_marker.h"

namespace vrn::test {

inline constexpr std::string_view kTokens[] = {"\u2581set", "ti", "mer", "\u2581a"};
inline constexpr int kBlank = 4;
inline constexpr size_t kValues = 5;
inline constexpr size_t kFrames = 3;  // Of each tensor; the decoder reads the first.

class CtcRig : public ResultRig {
 public:
  // One chunk for each token, or kBlank.
  void say(const std::vector<int>& tokens) {
    for (const int token : tokens) {
      std::vector<float> tensor(kFrames * kValues, -5.0f);
      tensor[static_cast<size_t>(token)] = -0.1f;
      push(tensor);
    }
  }

  void mark(VadMarker::Kind kind, uint64_t sample, double ms = 0) {
    const auto marker =
        makeRc<VadMarker>(VadMarker{.beginMs = ms, .sample = sample, .sampleRate = 16000, .kind = kind});
    push(std::vector{marker.get()}, 1);
  }

 protected:
  // The decoder element of `type`, whose settings are `settings` less the one named `without`, with `extra` in place
  // of those it names.
  CtcRig(const char* type, BinBuilder::Settings settings, const BinBuilder::Settings& extra,
         const std::string& without) {
    registerElement<Probe>("registerProbe");
    input("logits").input("cues");
    add("vad", "probe", {{"element-size", int{sizeof(void*)}}, {"max-chunk", 1}});
    std::erase_if(settings, [&](const auto& setting) {
      return setting.first == without ||
             std::ranges::any_of(extra, [&](const auto& other) { return other.first == setting.first; });
    });
    settings.insert(settings.end(), extra.begin(), extra.end());
    add("decoder", type, settings);
    connect("logits", "decoder.state-log-prob").chain({"cues", "vad", "decoder.marker"});
    Probe::of(element("vad")).makesObjects = true;
  }
};

}  // namespace vrn::test
