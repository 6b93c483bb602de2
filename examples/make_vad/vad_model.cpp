#include "make_vad/vad_model.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/container/keyed_values.h"
#include "dsp/features/fbank.h"
#include "dsp/features/psd.h"

namespace vrn {
namespace {

constexpr int kWeightShift = 14;  // The weights are in Q14.

// Hiss and other broadband noise fill the upper bands, where speech has little energy but for its fricatives, so the
// energy counts the power above 3 kHz at 0.8 and above 7 kHz at 0.3. Lower weights, or dropping those bands, would move
// the ends of the regions found in clean recordings.
std::vector<int16_t> bandWeights(int bins, double sampleRate) {
  std::vector<int16_t> weights(static_cast<size_t>(bins));
  for (int bin = 0; bin < bins; ++bin) {
    const double hz = bin * sampleRate / (2.0 * bins);
    const double weight = hz > 7000 ? 0.3 : hz > 3000 ? 0.8 : 1;
    weights[static_cast<size_t>(bin)] = static_cast<int16_t>(std::lround(weight * (1 << kWeightShift)));
  }
  return weights;
}

}  // namespace

void addEnergyDetector(BinBuilder& model, const std::string& prefix) {
  const RcPtr<CntrObj> constants = makeObject(fbankCreateC(fbankDefaultConfig()));
  const FbankConstants& bank = *constants->as<FbankConstants>();

  // The zeros give the detector some last frames, in which it closes a region that the end of the stream cuts short.
  model.add(prefix + "pad", "audiopad-flush", {{"flush-samples", 4 * bank.shift}});
  model.add(prefix + "history", "history-buffer",
            {{"element-size", int{sizeof(int16_t)}}, {"max-chunk", bank.shift}, {"buffer-size", 10 * bank.sampleRate}});

  // The energy is taken from a copy of the audio with the steady noise taken out, so that speech stands above the
  // background even where the noise is nearly as loud; the regions passed on are cut from the audio as it came.
  const RcPtr<CntrObj> spectrum =
      makeObject(modFeaturePsdConfigHann(static_cast<int>(bank.sampleRate), 0.97, 2 * bank.shiftMs, bank.shiftMs));
  const int bins =
      static_cast<int>(modFeaturePsdGetDim(*modFeaturePsdCreate(*spectrum->as<PsdConfig>()), PsdDim::Bins));
  model.add(prefix + "spectrum", "psd-magphase", {{"config", spectrum}, {"allow-flushing", 1}, {"use-phase", 1}});
  // The noise floor is learnt over half a second, so that it does not rise into a long stretch of speech. The speech
  // estimate is smoothed a little longer than for recognition, which keeps weak syllables above the floor in white
  // noise.
  model.add(prefix + "denoise", "psdmag-denoise",
            {{"vector-size", bins},
             {"asr-mode", 1},
             {"noise-gate", 1},
             {"min-gain", 0.05},
             {"mcra-window-scale", 500.0},
             {"alpha", 0.98},
             {"noise-over-estimation-factor", 1.5}});
  model.add(prefix + "weights", "constant-vector",
            {{"config", makeKeyed("weights", bandWeights(bins, bank.sampleRate))}});
  model.add(prefix + "weighted", "pointwise2-mul",
            {{"vector-size", bins},
             {"element-size-in:0", int{sizeof(uint32_t)}},
             {"element-size-in:1", int{sizeof(int16_t)}},
             {"dst-element-size", int{sizeof(uint32_t)}},
             {"right-shift", kWeightShift}});
  model.add(prefix + "synth", "synth-psd", {{"psd-name", "." + prefix + "spectrum"}});
  model.connect(prefix + "spectrum.right-shift", prefix + "denoise.right-shift");
  model.connect(prefix + "denoise.magnitude", prefix + "weighted.in:0");
  model.connect(prefix + "weights.out:0", prefix + "weighted.in:1");
  model.connect(prefix + "weighted.out:0", prefix + "synth.magnitude");
  model.connect(prefix + "denoise.right-shift", prefix + "synth.right-shift");
  model.connect(prefix + "spectrum.phase", prefix + "synth.phase");

  model.add(prefix + "fbank", "feature-fbank", {{"config", constants}, {"use-log-energy", 1}});

  // Only the energy is wanted, but the filter bank waits until its frames have been read.
  model.add(prefix + "drain", "pointwise1-lpf",
            {{"vector-size", bank.filterCount}, {"out-min-chunk", 0}, {"coeff:0", 0}, {"coeff:1", 0}, {"exp:0", 0}});

  // The thresholds are steps of the log energy, relative to the background; 1 is about 17 dB. Speech that has started
  // goes on a little closer to the background than it has to stand to start, and a region outlasts a pause of almost a
  // second, so that speech that the noise breaks up stays in one region.
  model.add(prefix + "vad", "vad1-energy",
            {{"mode", "auto"},
             {"frame-size", bank.shiftMs},
             {"sample-rate", bank.sampleRate},
             {"pass-through", 1},
             {"buffer-name", "." + prefix + "history"},
             {"speech-threshold", 0.1},
             {"silence-threshold", 0.095},
             {"floor-threshold", -1.0},
             {"ignore-threshold", -0.5},
             {"leading-silence", 5000},
             {"backoff", 100},
             {"min-duration", 105},
             {"hold-over", 100},
             {"trailing-silence", 900},
             {"max-recording", 10000},
             {"endpoint-rc", 0}});

  model.chain({"audio-pcm", prefix + "pad", prefix + "history", prefix + "spectrum", prefix + "denoise"});
  model.chain({prefix + "synth", prefix + "fbank", prefix + "drain"});
  model.chain({prefix + "fbank.log-energy", prefix + "vad"});
}

void buildVadModel(ModelBuilder& model) {
  model.header("task-name", "Energy voice-activity detector");
  model.input("audio-pcm", "16-bit PCM audio").output("audio-pcm", "the audio of the speech regions");
  addEnergyDetector(model, "");
  model.chain({"vad", "audio-pcm"});

  for (const std::string event : {"begin", "end", "limit", "silence"}) {
    model.map("^" + event, Key::Callback, "vad." + event);
  }
  model.expose("vad", {"begin-ms", "begin-sample", "end-ms", "end-sample", "pass-through", "leading-silence", "backoff",
                       "min-duration", "hold-over", "trailing-silence", "max-recording"});
  model.expose("fbank", {"sample-count", "samples-per-second"});
}

}  // namespace vrn
