// A small model around any registered element type, with data that makes it work.
//
// A new type is covered as it is: its required numbers get some value that it accepts. One that cannot run without
// objects or particular values needs a line in settingsFor().
#pragma once

#include <map>

#include "dsp/features/cepstrum.h"
#include "dsp/features/fbank.h"
#include "dsp/features/feature_context.h"
#include "dsp/features/mel_filter.h"
#include "dsp/features/mfcc_constants.h"
#include "dsp/features/pmvdr.h"
#include "dsp/features/psd.h"
#include "model_builder/text_models.h"
#include "nn/convert/quantise.h"
#include "nn/qualifier/nnpq_build.h"
#include "support/element_rig.h"
#include "support/paths.h"
#include "support/random_nets.h"
#include "support/search_models.h"
#include "support/tone_spotter.h"

namespace vrn::test {

using Settings = BinBuilder::Settings;

// What elements look for in the model around them.
inline constexpr std::pair<const char*, Key> kRootSettings[] = {
    {"names", Key::ConfigObject}, {"samples-per-second", Key::ConfigInt32},
    {"point", Key::ConfigInt32},  {"offset", Key::ConfigDouble},
    {"count", Key::ConfigDouble}, {"^samples", Key::Callback}};

inline constexpr uint16_t kStates = 6;  // Of the spotter below: a pause, two phones and three extras.

// kStates and the state numbers in spokenScores() rest on these two phones in this order, so the
// three have to change together. Subject also sets this record as the root's "names", which the
// ".names" keys in the settings below point to.
inline RecordPtr<Names> phoneNames() { return makeNames({"g", "o"}); }

inline Settings spotter() {
  const RecordPtr<Names> names = phoneNames();
  SearchBuilder search(*names);
  search.addPhrase({{"go", {"g", "o"}}});
  return spotterSettings({{"config:1", makeObject(search.build())},
                          {"operating-point", 1},
                          {"delay", 20},
                          {"names-key", ".names"},
                          {"use-state-mask", 0}});
}

// Scores in which that spotter finds its phrase several times.
inline std::string spokenScores() {
  std::vector<int16_t> scores;
  // Three rounds of 20 frames: frames 0 to 2 of a round favour state 1, frames 3 to 5 state 2, and
  // the other 14 the pause, state 0. For example, frame 24 is 4 in its round, and 1 + 4 / 3 gives
  // state 2.
  for (int frame = 0; frame < 60; ++frame) {
    scores.resize(scores.size() + kStates);
    // The span is taken anew for each frame, after the resize, because growing the vector may move
    // its values.
    fillFrame(std::span(scores).last(kStates), frame % 20 < 6 ? 1 + frame % 20 / 3 : 0);
  }
  return bytesOf(scores);
}

// "go" is the phrase that spotter() finds. The thresholds that accompany these labels have two
// entries as well, one for each label.
inline RcPtr<CntrObj> labels() { return makeKeyedStringArray("k", std::array<std::string_view, 2>{"other", "go"}); }

// The two names with a leading dot are elements that Subject creates. Its addNeighbours() adds
// "history" first, on channel i0, so the spot-result input that feed() connects next lands on i1
// and its spotter is called "to-i1". Another fed neighbour ahead of that port would shift the
// number and leave "search-name" pointing at nothing.
inline Settings wholeWordQualifier(const std::string& prefix = "unused") {
  return {{"config:0", makeObject(randomMatchboxClassifier(8, 2, 2))},
          {"vocabulary:0", labels()},
          {"output-names", labels()},
          {"thresholds:1", makeKeyed("k", std::vector{0.1, 0.1})},
          {"operating-point", 1},
          {"frame-size", 10},
          {"feature-buffer-name", ".history"},
          {"search-name", ".to-i1"},
          {"prefix", prefix}};
}

// The net takes 23 inputs, so mu and sigma carry 23 values each. The filter keys refer to the
// element "average", which addNeighbours() adds for this type alone.
inline Settings floatQualifier() {
  const auto ones = [] { return makeKeyed("k", std::vector<float>(23, 1)); };
  return {{"config", makeObject(randomAcousticNet({23, 2}))},
          {"filter-key:0", ".average.data-ptr"},
          {"filter-key:1", ".average.data-ptr"},
          {"mu", ones()},
          {"sigma", ones()},
          {"names-key", ".names"}};
}

inline Settings integerQualifier() {
  const RecordPtr<DnnC> net = dnnFToC(*randomAcousticNet({5, 2}));
  const std::vector<float> ones(5, 1);
  // One value of ones for each of the net's 5 inputs. The call below gets bare pointers: net,
  // phrase and halfLife are locals of this function, and the names record is a temporary that
  // lasts until the end of that statement.
  const NnpqClassSpec phrase{{}, ones, ones};
  const float halfLife = 300;
  NnpqError error{};
  auto model = nnpqModelCreate({{net.get(), 1}, 10, {&phrase, 1}, {&halfLife, 1}}, phoneNames().get(), error);
  return {{"config", makeObject(std::move(model))}, {"names-key", ".names"}};
}

// Returns nullopt for a type without a recipe, which differs from a recipe with empty settings
// such as that of "spotfilter-epq".
inline std::optional<Settings> settingsFor(const std::string& type, const TempDir& folder) {
  const auto psd = [] { return makeObject(modFeaturePsdConfigHamming(16000, 0.97, 30, 15)); };
  const auto net = [] { return makeObject(dnnFToC(*randomAcousticNet({8, 8, 3}))); };
  const auto context = [] { return makeObject(fcontextDefCreate(4, 1, 1)); };
  const auto log = [] {
    auto record = newRecord<LogTableRecord>();
    allocateArray(record->table, record->size, 16);
    return makeObject(std::move(record));
  };
  // Two values, to go with the two of "filter-scale" in the recipe for "pointwise1-ave".
  const auto shorts = [] { return makeKeyed("k", std::vector<int16_t>{4, 9}); };

  using S = Settings;
  // The recipes are functions so that only the one asked for builds its nets and tables, although
  // the map itself is made at each call. They capture the helpers above and the folder by
  // reference, so they must not outlive this call; the one found is run before the return.
  const std::map<std::string, std::function<Settings()>> recipes{
      // clang-format off
      {"acmodel-cdnn", [&] { return S{{"config", net()}, {"names", makeObject(phoneNames())}}; }},
      {"audiofilter-debug", [&] { return S{{"file-name", folder / "debug"}}; }},
      {"chancopy-test", [&] { return S{{"in-element", 2}, {"in-min-chunk", 1}, {"in-max-chunk", 4},
                                       {"out-element", 2}, {"out-min-chunk", 1}, {"out-max-chunk", 4}}; }},
      {"config-select", [&] { return S{{"bin-name", "."}, {"prefix", ".point-"}}; }},
      {"constant-vector", [&] { return S{{"config", shorts()}}; }},
      {"decoder-ctc-beam", [&] {
         // The first token begins with the mark that "special-token" names below, the second does
         // not, so both kinds of token are present.
         const std::string_view tokens[] = {"\u2581a", "b"};
         return S{{"config", makeKeyedStringArray("k", tokens)}, {"input-shape", makeKeyed("k", std::vector<int64_t>{1, 3, 3})},
                  {"context-before", 4}, {"context-after", 4}, {"feature-stride", 4}, {"frames-per-logit", 4},
                  {"left-context", -1}, {"top-n", 2}, {"special-token", makeKeyedString("k", "\u2581")},
                  {"sample-rate", 16000}, {"frame-size", 10.0}}; }},
      {"decoder-ctc-greedy", [&] {
         const std::string_view tokens[] = {"\u2581a", "b"};
         return S{{"config", makeKeyedStringArray("k", tokens)}, {"input-shape", makeKeyed("k", std::vector<int64_t>{1, 3, 3})},
                  {"context-before", 4}, {"context-after", 4}, {"feature-stride", 4}, {"frames-per-logit", 4}}; }},
      {"decoder-spotter", spotter},
      {"error-init", [&] { return S{{"return-code", 0}}; }},
      {"featfilter-context", [&] { return S{{"config", context()}}; }},
      {"featfiltervad-context", [&] { return S{{"config", context()}}; }},
      {"feature-fbank", [&] { return S{{"config", makeObject(fbankCreateC(fbankDefaultConfig()))}}; }},
      {"feature-imfccdd", [&] { return S{{"config", makeObject(imfccddCreateC({}))}}; }},
      {"feature-pmvdr", [&] { return S{{"config", makeObject(pmvdrCreateC(pmvdrDefaultConfig()))}}; }},
      {"island-textnorm", [&] { return S{{"text-normalization", makeObject(buildTextNormRules({}))}}; }},
      {"pointwise1-ave", [&] { return S{{"filter-scale", makeKeyed("k", std::vector{1.0, 9.0})}, {"filter-time-constant", shorts()}}; }},
      {"pointwise1-lpf", [&] { return S{{"out-min-chunk", 1}}; }},
      {"pointwise1shift-log", [&] { return S{{"config", log()}}; }},
      {"psd-magphase", [&] { return S{{"config", psd()}}; }},
      {"psdfilter-mel", [&] { return S{{"config", makeObject(modFeatureFilterConfig40())}}; }},
      {"spotaudio-segment", [&] { return S{{"buffer-name", ".history"}, {"switch-name", ".switch"}, {"include-spot", 0}, {"loop", 1}}; }},
      {"spotenergy-add", [&] { return S{{"feature-type", "fbank"}}; }},
      {"spotenergy-epq", [&] { return S{}; }},
      {"spotfilter-combine", [&] { return S{{"config", makeObject(dnnFToC(*randomAcousticNet({3, 2})))}, {"output-names", labels()},
                                            {"thresholds:1", makeKeyed("k", std::vector{0.1, 0.1})}, {"operating-point", 1}}; }},
      {"spotfilter-dynthresh", [&] { return S{{"operating-point-key", ".point"}, {"score-offset-key", ".offset"}, {"sample-count-key", ".count"},
                                              {"sample-event-key", ".^samples"}, {"sample-rate-setting", ".samples-per-second"}}; }},
      {"spotfilter-epq", [&] { return S{}; }},
      {"spotfilter-matchboxnet", [&] { return wholeWordQualifier(folder / "window"); }},
      {"spotfilter-nnpq", floatQualifier},
      {"spotfilter-print", [&] { return S{{"print-phrase", 0}, {"print-word", 0}, {"print-phone", 0}, {"print-model", 0}}; }},
      {"spotprobfilter-nnpq", integerQualifier},
      {"synth-psd", [&] { return S{{"config", psd()}}; }},
      {"transform-cdnn", [&] { return S{{"config", net()}, {"source-type", 0}}; }},
      {"transform-cepstrum", [&] { return S{{"config", makeObject(modFeatureCepstrumDefault())}}; }},
      {"vad-efsdet", [&] { return S{{"max-recording", 500}, {"short-term-ms", 10}, {"long-term-ms", 300}, {"silence-threshold", 0.1}}; }},
      {"vad1-energy", [&] { return S{{"endpoint-rc", 0}, {"frame-size", 10}, {"emit-leading-silence", 1}, {"leading-silence", 100}}; }},
      {"window-sliding", [&] { return S{{"element-size-in:0", 2}, {"element-size-out:0", 10}}; }},
      // clang-format on
  };
  const auto found = recipes.find(type);
  return found == recipes.end() ? std::nullopt : std::optional(found->second());
}

// Adds a value for each required number that the settings lack.
inline Settings completed(const std::string& type, Settings settings) {
  // The rig tries the settings out: each round initialises it, reads the missing key from the
  // refusal, and stores a value both in the rig and in the list that is returned. Another refusal,
  // or success, ends the search, and the caller gets the settings collected so far.
  ModelRig rig;
  rig.add("e", type, settings);
  const std::string missing = "11 Configuration for \"";
  // Runs again only while the last round added a setting. The start value differs from any real
  // size, so there is a first round; with 3 settings that become 4, the next test compares 3 with
  // 4 and goes on, and if nothing is added then, 4 meets 4 and the loop stops. Without this, a key
  // that accepts none of the values would be tried forever.
  for (size_t size = ~size_t{0}; std::exchange(size, settings.size()) != settings.size();) {
    const std::string refusal = refusalOf([&] { rig.init(); });
    if (!refusal.starts_with(missing)) break;
    // The key lies between the prefix, which ends in a quote, and the last quote of the text. The
    // prefix has 22 characters, so for "vector-size" the last quote is at 33 and 11 characters are
    // taken.
    const std::string key = refusal.substr(missing.size(), refusal.rfind('"') - missing.size());
    // The first value that the setting itself accepts is kept, so 0 is used only if 2 and 1 are
    // refused. Whether the element can start with it shows at the next init.
    for (const int value : {2, 1, 0}) {
      if (refusalOf([&] { rig.set("e." + key, value); }) != "ok") continue;
      settings.emplace_back(key, value);
      break;
    }
  }
  return settings;
}

// The element with data on each input that can be fed from here, and a sink on each output that needs one.
class Subject : public ModelRig {
 public:
  // The order matters: the root settings must be mapped before they are set, the neighbours must
  // claim the first channels, and the subject has to be initialised once before its ports are
  // walked, as some are known only then. Outputs come last because drain() is used only when some
  // input has data.
  Subject(const std::string& type, const Settings& settings) {
    for (const auto& [name, kind] : kRootSettings) check(dataFlowMapSetting(flow(), name, kind, nullptr));
    set("names", makeObject(phoneNames())).set("samples-per-second", 16000).set("count", 0);
    addNeighbours(type);
    add("e", type, settings);
    Element& subject = element("e");
    if (failed(takeStatus(subject, subject.runInit()))) dataFlowClearError(flow());  // To learn what its ports are.

    for (const DataFlowPort& port : subject.inputs) {
      if (port.name()) feed(port);
    }
    for (const DataFlowPort& port : subject.outputs) {
      // The sink is numbered by the position of the port, so ports without a name leave gaps: with
      // a nameless second port, the sinks are o0 and o2.
      if (!data_.empty() && port.name()) drain(port, "o" + std::to_string(&port - subject.outputs.data()));
    }
  }

  // Objects that leave through a channel belong to whoever reads it.
  ~Subject() {
    // Sinks exist only once run() has collected the outputs, hence the test of ran_. Each pointer
    // read from an object channel stands for one reference, which is released here; otherwise the
    // objects would stay allocated.
    for (size_t i = 0; ran_ && i < flow().outputs.size(); ++i) {
      if (flow().outputs[i].flags.objects && flow().outputs[i].elementSize == sizeof(void*)) {
        std::ranges::for_each(take<void*>(i), rcRelease);
      }
    }
  }

  // Results are read before and after the run, so an element is also asked for them before it has
  // processed anything. A subject without any fed input is only initialised. Both resets follow in
  // either case, on a model that has already been in use.
  void exercise() {
    readResults();
    // Set before the run, so that the destructor also releases objects that came out of a run that
    // then threw.
    ran_ = !data_.empty();
    data_.empty() ? init() : run(data_);
    readResults();
    send(DataFlowEvent::ResetPartial);
    send(DataFlowEvent::ResetFull);
  }

 private:
  static bool isPlainData(const DataFlowPort& port) {
    // Apart from that one port, an element size of 0 means there is no unit to feed, and the port
    // is left alone. The line below also leaves out ports that carry objects, take their size from
    // the peer, or accept nothing.
    if (port.elementSize == 0) return port.name() == std::string_view("audio-pcm");  // Declared only when connected.
    return !port.flags.objects && port.elementSize != USE_PEER_ELEMENT_SIZE && port.maxCount != 0;
  }

  // The elements that the settings of some types name. They are fed before the subject is.
  void addNeighbours(const std::string& type) {
    // The channel number is the size of data_ before the push, so each new root input and its
    // bytes get the same index.
    const auto addFed = [&](const std::string& name, const char* neighbour, const Settings& settings, size_t values) {
      const std::string channel = "i" + std::to_string(data_.size());
      add(name, neighbour, settings).input(channel).connect(channel, name);
      data_.push_back(bytesOf(randomFeatures(values)));
    };
    const auto addHistory = [&](int elementSize, int count) {
      // An element size of 4 and a count of 60 ask for 120 values, and 2 with 10000 for 10000.
      addFed("history", "history-buffer", {{"element-size", elementSize}, {"buffer-size", count}, {"max-chunk", count}},
             count * elementSize / 2);
    };
    if (type == "spotfilter-nnpq") {
      addFed("average", "pointwise1-lpf", {{"vector-size", 3}, {"coeff:0", 0.5}, {"out-min-chunk", 0}}, 60);
    } else if (type == "spotfilter-matchboxnet" || type == "spotfilter-combine") {
      addHistory(4, 60);
      output("frames").connect("history", "frames");
    } else if (type == "spotaudio-segment") {
      // The settings for this type name both elements, ".history" and ".switch". The switch has
      // two outputs, and each gets a root channel of its own so that neither is left without a
      // reader.
      addHistory(2, 10000);
      add("switch", "switch-dmx",
          {{"element-size-in:0", 2},
           {"element-size-out:0", 2},
           {"element-size-out:1", 2},
           {"stride-out:0", 1},
           {"stride-out:1", 0},
           {"max-chunk", 10000}});
      output("before").output("after").chain({"history", "switch", "before"}).connect("switch.out:1", "after");
    }
  }

  // The first case that fits decides: a spot result comes from a real spotter, "log-energy" from a
  // bin with its own rate, and plain data straight from a root channel. A port that fits none
  // stays unconnected and adds nothing to data_. The noise is made once and shared by all
  // subjects.
  void feed(const DataFlowPort& port) {
    static const std::string kNoise = bytesOf(randomFeatures(4096));
    const std::string name = port.name();
    const std::string channel = "i" + std::to_string(data_.size());
    if (name.starts_with("spot-result")) {
      add("to-" + channel, "decoder-spotter", spotter());
      std::vector<std::string> path{channel, "to-" + channel, "e." + name};
      if (element("e").type->name == std::string_view("spotfilter-combine")) {
        add("scorer", "spotfilter-matchboxnet", wholeWordQualifier()).set("scorer.pass-through", 1);
        // The scorer goes in just before the subject, so the path i1, to-i1, e.spot-result becomes
        // i1, to-i1, scorer, e.spot-result. Its settings search for "to-i1" too, which is why the
        // spotter keeps its name here.
        path.insert(path.end() - 1, "scorer");
      }
      input(channel).chain(path);
      data_.push_back(spokenScores());
    } else if (name == "log-energy") {
      BinBuilder extractor = addBin("extractor").input("in").output("out");
      extractor.add("mean", "pointwise1-meansub", {{"vector-size", 1}}).chain({"in", "mean", "out"});
      // Mapping gives the bin these two names, so it has to come before the values are set on it
      // below. They are the bin's own: its rate of 1000 is separate from the 16000 at the root,
      // and makes a frame of 10 ms 10 samples long.
      check(dataFlowMapSetting(extractor.flow(), "frame-size-ms", Key::ConfigDouble, nullptr));
      check(dataFlowMapSetting(extractor.flow(), "samples-per-second", Key::ConfigInt32, nullptr));
      set("extractor.frame-size-ms", 10).set("extractor.samples-per-second", 1000);
      input(channel).chain({channel, "extractor", "e." + name});
      data_.push_back(kNoise);
    } else if (isPlainData(port)) {
      input(channel).connect(channel, "e." + name);
      // An entry is added even when it holds no bytes, as for "end-token": run() pairs inputs and
      // entries by index, so leaving it out would give the later inputs the wrong data.
      data_.push_back(name == "state-log-prob" ? spokenScores() : name == "end-token" ? "" : kNoise);
    }
  }

  void drain(const DataFlowPort& port, const std::string& sink) {
    const std::string name = port.name();
    if (name.starts_with("spot-result")) {
      // With "pass-through" 0 the callback element ends the path itself, so spot results need no
      // root channel.
      add(sink, "spotfilter-callback", {{"pass-through", 0}}).connect("e." + name, sink);
    } else if (element("e").type->elementClass->index == ElementClass::Vad) {
      add("reader", "pointwise1-square", {{"vector-size", 1}});
      output(sink).chain({"e." + name, "reader", sink});
    } else if (port.minCount != 0) {
      // An output whose minimum is 0 may stay open and gets no sink.
      output(sink).connect("e." + name, sink);
    }
  }

  void readResults() {
    for (const Key key : element("e").type->keys) {
      if (keyRecord(key).category != SettingCategory::Result) continue;
      SettingValue value;
      // The return code is dropped and the error cleared, because a result may not be available
      // yet. The point is that asking is possible at any time, not what the value is.
      dataFlowGetValue(element("e"), key, keyRecord(key).type, value);
      dataFlowClearError(flow());
    }
  }

  // Entry i is the whole input of root channel i, in the order in which addFed() and feed()
  // created the channels.
  std::vector<std::string> data_;
  bool ran_ = false;
};

}  // namespace vrn::test
