/*
 * Builds a complete phrase spotter whose phones are pure tones. The filter bank, net, names and
 * search are made by hand here; addToneSpotter wires them into a model, and toneSpotter adds a
 * result filter and the outer keys. speakTones derives its audio from the same filter bank and
 * band table, so that the net responds to it.
 */
#include "support/tone_spotter.h"

#include <cmath>
#include <numbers>

#include "dsp/features/fbank.h"
#include "nn/convert/quantise.h"
#include "nn/engine/layer_type.h"
#include "support/search_models.h"

namespace vrn::test {
namespace {

// A letter's position picks its band below and, plus one for silence, its net output: "o" is at 1,
// with band 8 and output 2. toneNames must list the phones in this same order.
constexpr std::string_view kPhones = "gon";
constexpr size_t kBandOfPhone[] = {3, 8, 13};
constexpr int kBands = 16;
constexpr int kContextFrames = 3;

RecordPtr<FbankConstants> makeFilterBank() {
  return fbankCreateC(fbankCreateConfig(10, 20, kRecordingRate, 0, kBands));
}

// One layer. A phone is likely if, in the middle frame, its band stands well above those of the other two.
RecordPtr<DnnC> makeNet() {
  // Three frames of 16 bands and the bias make 49 inputs; silence and three phones make 4 outputs.
  constexpr uint16_t kInputs = kContextFrames * kBands + 1;
  constexpr uint16_t kOutputs = 1 + kPhones.size();
  const auto net = newRecord<DnnF>();
  setArray(net->layerSizes, net->nLayers, std::array{kInputs, kOutputs});
  setArray(net->layerTypes, net->nLayers,
           std::array{kDnnInputLayer.bits, DnnLayerType::of(DnnActivation::LogSigmoid).bits});

  const std::span weights = allocateArray(net->weights, net->nWeights, kInputs * kOutputs);
  for (size_t phone = 0; phone < kPhones.size(); ++phone) {
    const std::span row = weights.subspan((1 + phone) * kInputs, kInputs);
    // Adding kBands selects the middle frame: the row for "g" uses columns 19, 24 and 29. The
    // weights 12, -6 and -6 sum to zero, so a level common to the three bands cancels out.
    for (const size_t band : kBandOfPhone) row[kBands + band] = band == kBandOfPhone[phone] ? 12 : -6;
    // With a bias input of 1, a phone's own band must exceed the mean of the other two by 8 / 12
    // for the sum to be positive.
    row.back() = -8;
  }
  return dnnFToC(*net);
}

RecordPtr<searchfC> makeSearch(const Names& names) {
  SearchBuilder builder(names);
  // The two words meet in "o", which gives two "o" states in a row. speakTones plays a phone for
  // 0.1 s, or ten 10 ms frames, inside the limits of 6 and 14.
  builder.addPhrase({{"go", {"g", "o"}}, {"on", {"o", "n"}}}, {.entryScore = -1600, .minDur = 6, .maxDur = 14});
  builder.addPhrase({{"no", {"n", "o"}}}, {.entryScore = -800, .minDur = 6, .maxDur = 14});
  return builder.build();
}

}  // namespace

RecordPtr<FbankConstants> toneFilterBank() { return makeFilterBank(); }
RecordPtr<DnnC> toneNet() { return makeNet(); }
RecordPtr<Names> toneNames() { return makeNames({"g", "o", "n"}); }
RecordPtr<searchfC> toneSearch(const Names& names) { return makeSearch(names); }

BinBuilder::Settings spotterSettings(const BinBuilder::Settings& more) {
  BinBuilder::Settings settings{
      {"abs-beam", 1000},  {"rel-beam", 1000}, {"short-penalty", std::exp(-5.5625)}, {"long-penalty", std::exp(-3.0)},
      {"score-offset", 0}, {"delay", 200}};
  // The caller's entries go behind the defaults; a key given twice is not merged here.
  settings.insert(settings.end(), more.begin(), more.end());
  return settings;
}

void addToneSpotter(BinBuilder& model) {
  RecordPtr<Names> names = toneNames();
  // Made in a statement of its own, because the names are moved in the call below and the order in
  // which arguments are evaluated is not fixed.
  const RcPtr<CntrObj> search = makeObject(makeSearch(*names));
  addToneSpotter(model, makeObject(makeFilterBank()), makeObject(makeNet()), makeObject(std::move(names)), search);
}

void addToneSpotter(BinBuilder& model, RcPtr<CntrObj> filterBank, RcPtr<CntrObj> net, RcPtr<CntrObj> names,
                    RcPtr<CntrObj> search, const ToneSpotterNames& elements) {
  constexpr int kFrameBytes = kBands * sizeof(int16_t);
  model.input("audio-pcm");
  model.add(elements.features, "feature-fbank", {{"config", std::move(filterBank)}});
  // One frame before, the current one and one after make the kContextFrames of the output: 96
  // bytes from frames of 32. These sizes must match the net's inputs without the bias.
  model.add(elements.window, "window-sliding",
            {{"element-size-in:0", kFrameBytes},
             {"element-size-out:0", kContextFrames * kFrameBytes},
             {"allow-flushing", 1},
             {"context-before", 1},
             {"context-after", 1},
             {"context-slide", 1}});
  model.add(elements.net, "acmodel-cdnn",
            {{"config", std::move(net)},
             {"names", std::move(names)},
             {"use-extras", 1},
             {"garbage", kAcousticFloor},
             {"any", kAcousticFloor},
             {"nota", kAcousticFloor}});
  model.add(elements.decoder, "decoder-spotter", spotterSettings({{"config:1", search}, {"operating-point", 1}}));
  model.chain({"audio-pcm", elements.features, elements.window, elements.net, elements.decoder});
  // This connection runs against the chain, from the decoder back to the net.
  model.connect(elements.decoder + ".state-mask", elements.net + ".state-mask");
}

ModelBuilder toneSpotter() {
  RecordPtr<Names> names = toneNames();
  const RcPtr<CntrObj> search = makeObject(makeSearch(*names));
  return toneSpotter(makeObject(makeFilterBank()), makeObject(makeNet()), makeObject(std::move(names)), search);
}

ModelBuilder toneSpotter(RcPtr<CntrObj> filterBank, RcPtr<CntrObj> net, RcPtr<CntrObj> names, RcPtr<CntrObj> search) {
  ModelBuilder model("phrasespot");
  // No element names are passed, so the defaults apply, and the literal "decoder" and "features"
  // below have to match them.
  addToneSpotter(model, std::move(filterBank), std::move(net), std::move(names), std::move(search));
  model.add("results", "spotfilter-callback", {{"pass-through", 0}}).connect("decoder", "results");

  model.map("^result", Key::Callback, "results.callback").map("score", Key::ResultDouble, "results.total-score");
  model.expose("features", {"samples-per-second", "sample-count"});
  model.expose("results", {"text", "id", "begin-ms", "end-ms", "begin-sample", "end-sample", "sv-score",
                           "phrase-iterator", "word-iterator", "phone-iterator"});
  model.expose("decoder",
               {"text", "id", "vocab-iterator", "operating-point", "operating-point-iterator", "available-point"});
  return model;
}

Samples speakTones(std::string_view phones) {
  constexpr size_t kPhoneLength = kRecordingRate / 10;
  constexpr double kAmplitude = 8000;
  const RecordPtr<FbankConstants> bank = makeFilterBank();

  Samples samples;
  for (const char letter : phones) {
    const size_t phone = kPhones.find(letter);
    // The tone sits on the bin at the edge after the band's first, taken as its peak. A letter
    // that is no phone gets bin 0, so the step is 0 and the sine gives silence.
    const double peakBin = phone == std::string_view::npos ? 0 : bank->edges[kBandOfPhone[phone] + 1];
    const double step = 2 * std::numbers::pi * peakBin / bank->fftSize;
    // The phase restarts with each letter, so a repeated phone is not one unbroken sine.
    for (size_t i = 0; i < kPhoneLength; ++i) {
      samples.push_back(static_cast<int16_t>(kAmplitude * std::sin(step * static_cast<double>(i))));
    }
  }
  return samples;
}

}  // namespace vrn::test
