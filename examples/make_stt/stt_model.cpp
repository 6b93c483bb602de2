#include "make_stt/stt_model.h"

#include <cmath>
#include <stdexcept>

#include "core/container/keyed_values.h"
#include "dsp/features/feature_context.h"
#include "make_stt/onnx_shapes.h"
#include "make_vad/vad_model.h"

namespace vrn {
namespace {

constexpr int kFeatures = 80;
constexpr double kFrameMs = 10;
constexpr int kSampleRate = 16000;
constexpr int kHop = 160;
constexpr const char* kDetector = "speech-";  // Leads the names of the voice-activity detector's elements.

RcPtr<CntrObj> names(const std::vector<std::string_view>& list) { return makeKeyedStringArray("names", list); }
RcPtr<CntrObj> shape(const std::vector<int64_t>& values) { return makeKeyed("shape", values); }
RcPtr<CntrObj> text(const std::string& value) { return makeKeyedString("name", value); }

// The geometry as the "config-stream" element derives it: a step of the room between the two contexts.
struct Geometry {
  int width;
  int perLogit;
  int context;  // Left and right, each a quarter of the window.
  int step() const {
    const int room = width - 2 * context;
    return (room + perLogit - 1) - (room + perLogit - 1) % perLogit;
  }
};

Geometry geometryOf(const SttModelSpec& spec) {
  const auto input = onnxValueShape(spec.net, "x");
  const auto output = onnxValueShape(spec.net, "y");
  if (!input || input->size() != 3 || (*input)[1] != kFeatures || (*input)[2] <= 0) {
    throw std::runtime_error("The net's input \"x\" must be [1, 80, W].");
  }
  if (!output || output->size() != 3 || (*output)[1] <= 0 || (*input)[2] % (*output)[1] != 0) {
    throw std::runtime_error("The net's output \"y\" must be [1, W / F, tokens + 1].");
  }
  if ((*output)[2] != static_cast<int64_t>(spec.tokens.size()) + 1) {
    throw std::runtime_error("The net gives " + std::to_string((*output)[2]) + " values a frame for " +
                             std::to_string(spec.tokens.size()) + " tokens and the blank.");
  }
  const Geometry geometry{static_cast<int>((*input)[2]), static_cast<int>((*input)[2] / (*output)[1]),
                          static_cast<int>((*input)[2] / 4)};
  if (geometry.step() < 2 || geometry.step() >= geometry.width) {
    throw std::runtime_error("A window of " + std::to_string(geometry.width) + " frames leaves no step.");
  }
  return geometry;
}

}  // namespace

void buildSttModel(ModelBuilder& model, const SttModelSpec& spec) {
  const Geometry g = geometryOf(spec);
  const int step = g.step();
  const std::vector<int64_t> logits{1, g.width / g.perLogit, static_cast<int64_t>(spec.tokens.size()) + 1};
  const std::vector<std::string_view> tokens(spec.tokens.begin(), spec.tokens.end());

  model.header("task-name", "Speech to text");
  model.input("audio-pcm", "16-bit PCM audio");
  std::string audio = "audio-pcm";
  if (spec.endpoints) {
    addEnergyDetector(model, kDetector);
    audio = kDetector + std::string("vad");
  }
  // Hands on the audio in the hops of the features.
  model.add("pad", "audiopad-flush",
            {{"flush-samples", static_cast<int>((2.0 * step - 1) * kFrameMs * kSampleRate / 1000.0)},
             {"min-chunk", kHop},
             {"max-chunk", kHop}});
  model.add("feature", "feature-stt", {{"context-width", g.width + step}});
  model.add("window", "window-sliding",
            {{"element-size-in:0", int{sizeof(float)} * kFeatures},
             {"element-size-out:0", int{sizeof(float)} * kFeatures * g.width},
             {"context-before", g.width - step},
             {"context-after", step - 1},
             {"context-slide", step}});
  RecordPtr<fcontextObC> definition = fcontextDefCreate(kFeatures, g.width - step, step - 1);
  if (!definition || fcontextDefAddOp(*definition, ContextOpType::Stride, step) != ContextOpCode::Ok) {
    throw std::runtime_error("Cannot define the context of a step of " + std::to_string(step) + " frames.");
  }
  model.add(
      "context", "featfilter-context",
      {{"config", makeObject(std::move(definition))}, {"scalar-size", int{sizeof(float)}}, {"stride-out:0", step}});
  model.add("acmodel", "transform-onnx",
            {{"config", makeKeyedStream("model", {reinterpret_cast<const uint8_t*>(spec.net.data()), spec.net.size()})},
             {"input-names", names({"x", "length"})},
             {"output-names", names({"y"})},
             {"input-shape", shape({1, kFeatures, g.width})},
             {"output-shape", shape(logits)},
             {"transpose", 1}});
  BinBuilder::Settings decoder{{"config", makeKeyedStringArray("config", tokens)},
                               {"input-shape", shape(logits)},
                               {"context-before", g.width - step},
                               {"context-after", step - 1},
                               {"feature-stride", step},
                               {"frames-per-logit", g.perLogit},
                               {"frame-size", kFrameMs},
                               {"sample-rate", kSampleRate},
                               {"left-context", g.context},
                               {"hold-over-pad", static_cast<int>(step * kFrameMs)},
                               {"special-token", text("\u2581")}};
  if (!spec.greedy) {
    const BinBuilder::Settings search{{"alpha", spec.languageModel.empty() ? 0.0 : 0.5},
                                      {"beta", 1.0},
                                      {"cv-reward", 0.0},
                                      {"prune-log", 10.0},
                                      {"max-beam-width", 8},
                                      {"n-gram", 3},
                                      {"top-n", static_cast<int>(std::min<size_t>(4, spec.tokens.size()))},
                                      {"word-level", 1}};
    decoder.insert(decoder.end(), search.begin(), search.end());
    if (!spec.languageModel.empty()) {
      decoder.push_back({"language-model",
                         makeKeyedStream("language-model", {reinterpret_cast<const uint8_t*>(spec.languageModel.data()),
                                                            spec.languageModel.size()})});
    }
  }
  model.add("decoder", spec.greedy ? "decoder-ctc-greedy" : "decoder-ctc-beam", decoder);
  model.add("stream", "config-stream",
            {{"context-width", g.width},
             {"interval", 0.0},
             {"frames-per-logit", g.perLogit},
             {"frame-size", kFrameMs},
             {"left-context", g.context},
             {"right-context", g.context},
             {"acmodel-name", text(".acmodel")},
             {"bin-name", text(".")},
             {"context-name", text(".context")},
             {"feature-name", text(".feature")},
             {"flush-name", text(".pad")},
             {"search-name", text(".decoder")},
             {"window-name", text(".window")}});
  std::vector<std::string> chain{audio, "pad", "feature", "window", "acmodel", "decoder"};
  const auto stream = [](const std::string& bytes) {
    return makeKeyedStream("config", {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  };
  if (!spec.entities.empty()) {
    model.add("crf", "spotfilter-crfpp", {{"config", stream(spec.entities)}});
    chain.emplace_back("crf");
  }
  if (!spec.intents.empty()) {
    model.add("fasttext", "spotfilter-fasttext", {{"config", stream(spec.intents)}});
    chain.emplace_back("fasttext");
  }
  for (const SttModelSpec::Filter& filter : spec.filters) {
    model.add(filter.name, filter.type, filter.settings);
    chain.push_back(filter.name);
  }
  model.add("partials", "spotfilter-callback", {{"pass-through", 1}, {"partial", 1}});
  model.add("results", "spotfilter-callback", {{"pass-through", 0}});
  chain.insert(chain.end(), {"partials", "results"});
  model.chain(chain);
  if (spec.endpoints) model.connect(audio + ".marker", "decoder.marker");

  // A name read by a handler comes from the one filter that holds a result.
  const std::vector<std::string> answers{"text", "begin-ms", "end-ms", "sv-score", "phrase-iterator", "word-iterator"};
  model.map("^result-partial", Key::Callback, "partials.callback");
  model.map("^result", Key::Callback, "results.callback");
  if (!spec.entities.empty() || !spec.intents.empty() || !spec.filters.empty()) {
    model.map("^nlu-intent", Key::NluIntent, "results.nlu-intent");
    model.expose("results", {"nlu-intent-name", "nlu-intent-value", "nlu-intent-score", "nlu-entity-iterator",
                             "nlu-entity-name", "nlu-entity-value", "nlu-entity-score"});
  }
  model.expose("results", answers);
  model.expose("partials", answers);
  model.expose("stream",
               {"context-width", "interval", "frames-per-logit", "frame-size", "left-context", "right-context"});
  model.expose("decoder", {"interval"});
  model.expose("feature", {"samples-per-second", "sample-count"});
  if (!spec.greedy) {
    model.expose("decoder", {"alpha", "beta", "prune-log", "top-n", "max-beam-width", "cv-reward", "n-gram",
                             "ww-reward", "nlu-input"});
  }
}

}  // namespace vrn
