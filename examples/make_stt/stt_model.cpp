#include "make_stt/stt_model.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/container/codec.h"
#include "core/container/keyed_values.h"
#include "core/stream/memory_streams.h"
#include "dataflow/settings/access.h"
#include "dsp/features/feature_context.h"
#include "make_stt/onnx_shapes.h"
#include "make_vad/vad_model.h"
#include "nlu/bert/word_pieces.h"

namespace vrn {
namespace {

constexpr int kFeatures = 80;
constexpr double kFrameMs = 10;
constexpr int kSampleRate = 16000;
constexpr int kHop = 160;
constexpr const char* kDetector = "speech-";  // Leads the names of the voice-activity detector's elements.
constexpr const char* kTextNormRulesType = "textnorm/regexpC5";
constexpr const char* kRecogniser = "stt";  // The bin behind the detector.
// How many tokens a BERT net that takes an input of any length reads at most.
constexpr int kBertLongestInput = 512;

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

std::string shapeText(const std::vector<int64_t>& dimensions) {
  std::string text = "[";
  for (const int64_t size : dimensions) {
    text += (text.size() > 1 ? ", " : "") + (size < 0 ? std::string("?") : std::to_string(size));
  }
  return text + "]";
}

Geometry geometryOf(const SttModelSpec& spec) {
  const auto input = onnxValueShape(spec.net, "x");
  const auto output = onnxValueShape(spec.net, "y");
  if (!input && !output) {
    throw std::runtime_error("The net is damaged or no ONNX model: it declares no input \"x\" and no output \"y\".");
  }
  if (!input) throw std::runtime_error("The net declares no input \"x\" of a known shape.");
  if (input->size() != 3 || (*input)[1] != kFeatures || (*input)[2] <= 0) {
    throw std::runtime_error("The net's input \"x\" is " + shapeText(*input) + ", where it must be [1, 80, W].");
  }
  // A window's features must fit the sizes of the ports that carry them.
  if (constexpr int64_t kMostFrames = INT32_MAX / (int64_t{sizeof(float)} * kFeatures); (*input)[2] > kMostFrames) {
    throw std::runtime_error("The net's input \"x\" is " + shapeText(*input) + ": a window of more than " +
                             std::to_string(kMostFrames) + " frames is too long.");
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

// The voice-activity detector, when the model has one, stands between the input and a bin that holds the rest, so that
// the reset that the detector sends at the start of each utterance reaches every element behind it. The bin is
// returned.
BinBuilder addAudioInput(ModelBuilder& model, const SttModelSpec& spec) {
  model.header("task-name", "Speech to text");
  model.input("audio-pcm", "16-bit PCM audio");
  if (!spec.endpoints) return model;
  addEnergyDetector(model, kDetector);
  BinBuilder recogniser = model.addBin(kRecogniser);
  recogniser.input("audio-pcm", "16-bit PCM audio of an utterance").input("marker", "where the utterance ends");
  const std::string detector = kDetector + std::string("vad");
  // The decoder hands the detector its hold-over at load, lengthened by the audio that its own last window needs.
  model.expose(detector, {"hold-over"});
  model.connect(detector, kRecogniser + std::string(".audio-pcm"));
  model.connect(detector + ".marker", kRecogniser + std::string(".marker"));
  return recogniser;
}

// From audio to the windows of features that the net takes, a step apart.
void addFrontEnd(BinBuilder& model, const Geometry& g) {
  const int step = g.step();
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
}

RcPtr<CntrObj> bytesSetting(const char* name, const std::string& bytes) {
  return makeKeyedStream(name, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

void addNet(BinBuilder& model, const SttModelSpec& spec, const Geometry& g, const std::vector<int64_t>& logits) {
  model.add("acmodel", "transform-onnx",
            {{"config", bytesSetting("model", spec.net)},
             {"input-names", names({"x", "length"})},
             {"output-names", names({"y"})},
             {"input-shape", shape({1, kFeatures, g.width})},
             {"output-shape", shape(logits)},
             {"transpose", 1}});
}

// The beam search's tuning, and its language model when there is one.
void addSearchSettings(BinBuilder::Settings& decoder, const SttModelSpec& spec) {
  const BinBuilder::Settings search{{"alpha", spec.languageModel.empty() ? 0.0 : 0.5},
                                    {"beta", 1.0},
                                    {"cv-reward", 0.0},
                                    {"prune-log", 10.0},
                                    {"max-beam-width", 8},
                                    {"n-gram", 3},
                                    {"top-n", static_cast<int>(std::min<size_t>(4, spec.tokens.size()))},
                                    {"word-level", 1}};
  decoder.insert(decoder.end(), search.begin(), search.end());
  if (!spec.languageModel.empty())
    decoder.push_back({"language-model", bytesSetting("language-model", spec.languageModel)});
}

// Behind the detector, the decoder takes the detector's hold-over, so that it waits for the end of each utterance
// rather than sending a result early at every pause.
void addDecoder(BinBuilder& model, const SttModelSpec& spec, const Geometry& g, const std::vector<int64_t>& logits,
                int holdOver) {
  const int step = g.step();
  const std::vector<std::string_view> tokens(spec.tokens.begin(), spec.tokens.end());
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
  if (holdOver > 0) decoder.push_back({"hold-over", holdOver});
  if (!spec.greedy) addSearchSettings(decoder, spec);
  model.add("decoder", spec.greedy ? "decoder-ctc-greedy" : "decoder-ctc-beam", decoder);
}

// Keeps the geometry of the elements that it names in step when one of its numbers is set.
void addStreamConfig(BinBuilder& model, const Geometry& g) {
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
}

// The one stored object of a rules file.
RcPtr<CntrObj> textNormRules(const std::string& bytes) {
  const RcPtr<ByteStream> stream = streamFromString(bytes);
  StatusOr<RcPtr<CntrObj>> rules = readObject(*stream);
  if (!rules.ok()) {
    throw std::runtime_error("The text-normalisation rules cannot be read: " + std::string(rules.status().message()));
  }
  if (stream->bytesRead != bytes.size() || std::string_view(rules.value()->typeName()) != kTextNormRulesType) {
    throw std::runtime_error("The file does not hold one object of text-normalisation rules.");
  }
  return std::move(rules).value();
}

// The word pieces in the text form that "spotfilter-bert" reads.
RcPtr<ByteStream> wordPieceTable(const std::vector<std::string>& pieces) {
  uhash table;
  for (size_t id = 0; id < pieces.size(); ++id) {
    if (table.find(pieces[id]) != uhash::kMissing) {
      throw std::runtime_error("The word piece \"" + pieces[id] + "\" is listed twice.");
    }
    table.insert(pieces[id], static_cast<uhash::Value>(id));
  }
  RcPtr<ByteStream> stream = streamFromCircularBuffer(size_t{1} << 16, size_t{1} << 30);
  if (failed(bert::WordPieceTable(std::move(table)).write(*stream))) {
    throw std::runtime_error("Cannot write the table of word pieces.");
  }
  return stream;
}

int pieceId(const std::vector<std::string>& pieces, const std::string& piece) {
  const auto found = std::find(pieces.begin(), pieces.end(), piece);
  if (found == pieces.end()) throw std::runtime_error("The word pieces do not list \"" + piece + "\".");
  return static_cast<int>(found - pieces.begin());
}

// The tokens that the net reads: its own input length, to which every input is padded, or at most the longest input
// for a net that takes any length.
struct BertInput {
  int width;
  bool isDynamic;
};
BertInput bertInput(const std::string& net) {
  const auto shape = onnxValueShape(net, "input_ids");
  if (!shape || shape->size() != 2 || (*shape)[1] > std::numeric_limits<int>::max()) {
    throw std::runtime_error("The BERT net's input \"input_ids\" must be [1, W].");
  }
  if ((*shape)[1] > 0) return {static_cast<int>((*shape)[1]), false};
  return {kBertLongestInput, true};
}

void addBert(BinBuilder& model, const SttModelSpec::Bert& bert) {
  const auto labels = [](const char* name, const std::vector<std::string>& list) {
    if (list.empty()) throw std::runtime_error(std::string("The BERT net has no ") + name + " labels.");
    return makeKeyedStringArray(name, std::vector<std::string_view>(list.begin(), list.end()));
  };
  const BertInput input = bertInput(bert.net);
  model.add("bert", "spotfilter-bert",
            {{"config", bytesSetting("config", bert.net)},
             {"context-width", input.width},
             {"use-dynamic-shape", input.isDynamic ? 1 : 0},
             {"intent", labels("intent", bert.intents)},
             {"entity", labels("entity", bert.entities)},
             {"cls-id", pieceId(bert.pieces, "[CLS]")},
             {"sep-id", pieceId(bert.pieces, "[SEP]")},
             {"unk-id", pieceId(bert.pieces, "[UNK]")}});
  model.check(dataFlowSetRef(model.flow(), "bert.token-list-stream", wordPieceTable(bert.pieces)));
}

// The result filters after the decoder, in their order, ending with the two that call the handlers; their names are
// appended to the chain.
void addResultFilters(BinBuilder& model, const SttModelSpec& spec, std::vector<std::string>& chain) {
  if (!spec.entities.empty()) {
    model.add("crf", "spotfilter-crfpp", {{"config", bytesSetting("config", spec.entities)}});
    chain.emplace_back("crf");
  }
  if (!spec.intents.empty()) {
    model.add("fasttext", "spotfilter-fasttext", {{"config", bytesSetting("config", spec.intents)}});
    chain.emplace_back("fasttext");
  }
  if (!spec.nlu.empty()) {
    model.add("nlu", "spotfilter-nlu", {});
    model.check(dataFlowSetRef(model.flow(), "nlu.s", streamFromString(spec.nlu)));
    chain.emplace_back("nlu");
  }
  if (!spec.bert.net.empty()) {
    addBert(model, spec.bert);
    chain.emplace_back("bert");
  }
  for (const SttModelSpec::Filter& filter : spec.filters) {
    model.add(filter.name, filter.type, filter.settings);
    chain.push_back(filter.name);
  }
  if (!spec.textNorm.empty()) {
    model.add("norm", "spotfilter-textnorm", {{"text-normalization", textNormRules(spec.textNorm)}});
    chain.emplace_back("norm");
  }
  model.add("partials", "spotfilter-callback", {{"pass-through", 1}, {"partial", 1}});
  model.add("results", "spotfilter-callback", {{"pass-through", 0}});
  chain.insert(chain.end(), {"partials", "results"});
}

// What an application may read and set, named at the root; `at` leads the names of the elements that hold them. A name
// read by a handler comes from the one filter that holds a result.
void exposeSettings(ModelBuilder& model, const SttModelSpec& spec, const std::string& at) {
  const std::vector<std::string> answers{"text", "begin-ms", "end-ms", "sv-score", "phrase-iterator", "word-iterator"};
  model.map("^result-partial", Key::Callback, at + "partials.callback");
  model.map("^result", Key::Callback, at + "results.callback");
  if (!spec.entities.empty() || !spec.intents.empty() || !spec.nlu.empty() || !spec.bert.net.empty() ||
      !spec.filters.empty() || !spec.textNorm.empty()) {
    model.map("^nlu-intent", Key::NluIntent, at + "results.nlu-intent");
    model.expose(at + "results", {"nlu-intent-name", "nlu-intent-value", "nlu-intent-score", "nlu-entity-iterator",
                                  "nlu-entity-name", "nlu-entity-value", "nlu-entity-score"});
  }
  model.expose(at + "results", answers);
  model.expose(at + "partials", answers);
  model.expose(at + "stream",
               {"context-width", "interval", "frames-per-logit", "frame-size", "left-context", "right-context"});
  model.expose(at + "decoder", {"interval"});
  model.expose(at + "feature", {"samples-per-second", "sample-count"});
  if (!spec.greedy) {
    model.expose(at + "decoder", {"alpha", "beta", "prune-log", "top-n", "max-beam-width", "cv-reward", "n-gram",
                                  "ww-reward", "nlu-input"});
  }
}

}  // namespace

std::string sttElementPrefix(const SttModelSpec& spec) { return spec.endpoints ? kRecogniser + std::string(".") : ""; }

void buildSttModel(ModelBuilder& model, const SttModelSpec& spec) {
  const Geometry g = geometryOf(spec);
  const std::vector<int64_t> logits{1, g.width / g.perLogit, static_cast<int64_t>(spec.tokens.size()) + 1};
  BinBuilder recogniser = addAudioInput(model, spec);
  addFrontEnd(recogniser, g);
  addNet(recogniser, spec, g, logits);
  int holdOver = 0;
  if (spec.endpoints)
    model.check(dataFlowGetInt(model.flow(), (kDetector + std::string("vad.hold-over")).c_str(), holdOver));
  addDecoder(recogniser, spec, g, logits, holdOver);
  addStreamConfig(recogniser, g);
  std::vector<std::string> chain{"audio-pcm", "pad", "feature", "window", "acmodel", "decoder"};
  addResultFilters(recogniser, spec, chain);
  recogniser.chain(chain);
  if (spec.endpoints) {
    recogniser.connect("marker", "decoder.marker");
    // The detector closes each utterance with silence of its own; zeros at the end of the stream would come while it
    // still hands on what it holds.
    recogniser.set("pad.allow-flushing", 0);
    // The handlers' filters read the rate of the audio in their own bin.
    recogniser.expose("feature", {"samples-per-second"});
  }
  exposeSettings(model, spec, sttElementPrefix(spec));
}

}  // namespace vrn
