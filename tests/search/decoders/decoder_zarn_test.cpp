#include <gmock/gmock.h>

#include <cmath>
#include <sstream>

#include "core/container/keyed_values.h"
#include "dataflow/element/clock.h"
#include "dataflow/element/registry.h"
#include "dataflow/settings/access.h"
#include "dataflow/settings/store.h"
#include "search/lvcsr/search.h"
#include "search/result_rig.h"
#include "session/session_rig.h"
#include "speech/vad_marker.h"
#include "support/console_capture.h"
#include "support/decoder_soak.h"
#include "support/lvcsr_models.h"
#include "support/probe_element.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/nano/nanotrans.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// The hand model: frames of 15 ms, a loop over the words "ab" and "ba" between pauses.
struct DecoderRig : ResultRig {
  static constexpr double kFrameMs = 15;

  static Settings modelSettings() { return handDecoderSettings(); }

  void use(const Settings& extra = {}) {
    check(dataFlowMapSetting(flow(), "names", Key::ConfigObject, nullptr));
    set("names", names);
    input("scores").add("decoder", "decoder-zarn", modelSettings());
    for (const auto& [key, value] : extra) set("decoder." + key, value);
    if (configure) {
      configure(*this);
    } else {
      setStream("decoder.hclg", handGraphStream(namesOf(), kWords));
    }
    connect("scores", "decoder");
    endWith("decoder");
  }

  const Names& namesOf() const { return *names->as<Names>(); }
  void play(std::string_view letters) { push(scriptedFrames(namesOf(), letters)); }

  // Frame by frame, noting each handler that fires as "name@frames speech-begin speech-end", where frames counts the
  // frames pushed and the times are those that the decoder gives its handlers.
  void follow(std::string_view letters) {
    for (const char* name : {"begin", "silence", "end", "limit"}) {
      on((std::string("decoder.") + name).c_str(), [this, name] {
        events.push_back(std::string(name) + "@" + std::to_string(pushed) + " " +
                         read("decoder", {"begin-ms", "end-ms"}));
      });
    }
    for (const char letter : letters) {
      ++pushed;
      play(std::string_view(&letter, 1));
    }
  }

  void setStream(const std::string& key, RcPtr<ByteStream> stream) {
    check(dataFlowSetRef(flow(), key.c_str(), std::move(stream)));
  }

  size_t pushed = 0;
  Texts events;

  inline static const std::vector<HandWord> kWords{{"ab", {"a", "b"}}, {"ba", {"b", "a"}}, {"ca", {"c", "a"}}};
  RcPtr<CntrObj> names = makeObject(makeNames({"a", "b", "c"}));
  std::function<void(DecoderRig&)> configure;  // In place of the hand graph as "hclg".
};

struct LvcsrDecoder : testing::Test, DecoderRig {};

// Frames 0-4 pause, 5-8 "a", 9-12 "b", 13-17 pause: "ab" from frame 5 to frame 13, 75 to 195 ms.
TEST_F(LvcsrDecoder, DecodesScriptedFramesAtTheStreamEnd) {
  use();
  play(".....aaaabbbb.....");
  EXPECT_THAT(heard, IsEmpty());
  finish();
  EXPECT_THAT(heard, ElementsAre("ab 75 195"));
}

// Speech cut every check by a limit of 10 ms: each result ends when its limit fires, and so before the next begins.
TEST_F(LvcsrDecoder, ResultsCutByALimitNeverEndAfterItNorOverlap) {
  use({{"max-recording", 10}});
  follow("......aaaabbbbbbbbaaaaaaaaaabbbbbbbbbbbbaaaaaaaa..........");
  Texts limits;
  for (const std::string& event : events) {
    if (event.starts_with("limit@")) limits.push_back(event);
  }
  ASSERT_GE(heard.size(), 5U);
  ASSERT_GE(limits.size(), heard.size());
  double lastEnd = 0;
  for (size_t i = 0; i < heard.size(); ++i) {
    SCOPED_TRACE(heard[i] + ", " + limits[i]);
    std::istringstream result(heard[i]);
    std::string text;
    double begin = 0;
    double end = 0;
    result >> text >> begin >> end;
    const double now = std::stod(limits[i].substr(6)) * kFrameMs;
    EXPECT_LE(end, now);
    EXPECT_GE(begin, lastEnd);
    lastEnd = end;
  }
}

// Endpoint checks run every 90 ms (6 frames). The word lasts from frame 6 to frame 14 (90 to 210 ms).
TEST_F(LvcsrDecoder, FindsSpeechAndItsEndAtTheChecksThatAHandCountGives) {
  struct Case {
    Settings settings;
    std::string script;
    Texts events;
    Texts results;
  };
  const std::string word = "......aaaabbbb";
  const Case cases[] = {
      // 300 ms of trailing pause are complete at frame 34; the check at 36 sees them. The next utterance starts at
      // 540 ms, and its checks fall 6 frames apart from there.
      {{{"trailing-silence", 300}},
       word + std::string(22, '.') + "..bbbbaaaa" + std::string(22, '.'),
       {"begin@12 90 error 36", "end@36 90 210", "begin@42 570 error 36", "end@66 570 690"},
       {"ab 90 210", "ba 570 690"}},
      // The pauses before any speech give "silence" and no result at the first check past 300 ms.
      {{{"leading-silence", 300}}, std::string(30, '.'), {"silence@24 error 36 error 36"}, {}},
      // Past 150 ms of speech, at frame 18: the end is that of the word, never later than now.
      {{{"max-recording", 150}}, word + "......", {"begin@12 90 error 36", "limit@18 90 210"}, {"ab 90 210"}},
      // With a hold-over, the end is now at the latest.
      {{{"max-recording", 150}, {"hold-over", 1000}},
       word + "....",
       {"begin@12 90 error 36", "limit@18 90 270"},
       {"ab 90 210"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    DecoderRig rig;
    rig.use(c.settings);
    rig.follow(c.script);
    EXPECT_EQ(rig.events, c.events);
    EXPECT_EQ(rig.heard, c.results);
  }
}

// The search by itself, as the element sets it up, over the same frames: the words with their times in ms.
Texts engineAlone(const Names& names, std::string_view letters) {
  const TransPtr graph = handGraph(names, DecoderRig::kWords);
  ModelNames models;
  Owned<zarn_durations> durations;
  zarn_search* search = handSearch(*graph, names, DecoderRig::kFrameMs, models, durations);
  const std::vector<int16_t> frames = scriptedFrames(names, letters);
  const uint32_t length = names.stateCount + names.extraOutputCount;
  struct Frames final : FrameSource {
    uint32_t outputs() const override { return count; }
    void fill(std::span<int16_t> scores, std::span<const uint8_t>) override {
      std::copy_n(frame, count, scores.begin());
      frame += length;
    }
    const int16_t* frame;
    uint32_t count;
    uint32_t length;
  } source;
  source.frame = frames.data();
  source.count = names.stateCount + 3;
  source.length = length;
  std::vector<int16_t> withExtras = frames;
  for (size_t f = 0; f < letters.size(); ++f) {
    for (int e = 0; e < 3; ++e) withExtras[f * length + names.stateCount + e] = -11789;
  }
  source.frame = withExtras.data();
  for (size_t f = 0; f < letters.size(); ++f) EXPECT_EQ(zarn_search_push_frame(*search, source), kZarnOk);
  zarn_search_finish(*graph, *search, 0);
  zarn_search_add_final_weights(*graph, *search);
  WordAlignment words;
  zarn_search_best_words(*graph, *search, words);
  Texts found;
  for (size_t i = 0; i < words.words.size(); ++i) {
    found.push_back(std::string(words.words[i]) + " " + std::to_string(words.times[i].start) + " " +
                    std::to_string(words.times[i].end));
  }
  zarn_search_free(search);
  return found;
}

// The same frames through a session that loads the saved model, pushed in pieces of any size, through hc with lg
// composed as the search goes, and through the search alone.
TEST(LvcsrDecoderSession, GivesTheSameWordsAndTimesInAnyChunkingAndAsTheSearchAlone) {
  const std::string script = "....aaabbbbbccaaaa.......";
  DecoderRig model;
  model.use();
  const std::string saved = model.bytes();
  const Texts expected{"ab 60 180", "ca 180 270"};
  EXPECT_THAT(engineAlone(model.namesOf(), script), ElementsAre("<s> 0 60", expected[0], expected[1], "</s> 270 375"));

  const std::vector<int16_t> frames = scriptedFrames(model.namesOf(), script);
  const std::string_view bytes(reinterpret_cast<const char*>(frames.data()), frames.size() * sizeof(int16_t));
  const size_t frameBytes = bytes.size() / script.size();
  DecoderRig composed;
  composed.configure = [](DecoderRig& rig) {
    rig.setStream("decoder.hc", streamOf(*handHc(rig.namesOf())));
    rig.setStream("decoder.lg", streamOf(*handGraph(rig.namesOf(), DecoderRig::kWords, true)));
  };
  composed.use();
  composed.play(script);
  composed.finish();
  EXPECT_EQ(composed.heard, (Texts{"ab ca 60 270"})) << "hc with lg";

  for (const size_t piece : {frameBytes, 7 * frameBytes, 10 * frameBytes, bytes.size()}) {
    SCOPED_TRACE(piece);
    VrnSession session = nullptr;
    ASSERT_EQ(vrnNew(&session, VRN_VERSION), VRN_RC_OK);
    const TestSession held(session);
    vrnLoad(held, streamOver(saved));
    ASSERT_EQ(held.error(), "");
    Texts words;
    const auto noteWord = [&](VrnSession w) {
      const char* text = nullptr;
      double begin = 0;
      double end = 0;
      vrnGetString(w, "out.text", &text);
      vrnGetDouble(w, "out.begin-ms", &begin);
      vrnGetDouble(w, "out.end-ms", &end);
      words.push_back(format("%s %.0f %.0f", text ? text : "(null)", begin, end).c_str());
      return vrnGetResultCode(w);
    };
    vrnSetHandler(held, "out.callback", callbackOf(std::function<VrnRC(VrnSession)>([&](VrnSession s) {
                    return vrnForEach(s, "out.word-iterator", callbackOf(std::function<VrnRC(VrnSession)>(noteWord)));
                  })));
    for (size_t at = 0; at < bytes.size(); at += piece) {
      const std::string_view part = bytes.substr(at, piece);
      ASSERT_EQ(vrnPush(held, "->scores", part.data(), part.size()), VRN_RC_OK) << held.error();
    }
    ASSERT_EQ(vrnStop(held), VRN_RC_OK) << held.error();
    EXPECT_EQ(words, expected);
  }
}

// A graph taken away while an utterance is under way goes when that utterance ends: its result still comes, and the
// next push fails for want of a graph.
TEST(LvcsrDecoderHandlers, AGraphTakenAwayGoesWhenTheUtteranceEnds) {
  const auto clear = [](DecoderRig& rig) {
    rig.check(dataFlowSetRef(rig.flow(), "decoder.hclg", RcPtr<ByteStream>()));
  };
  // Pauses a frame at a time until a push is refused.
  const auto pauseUntilRefused = [](DecoderRig& rig) {
    std::string refusal = "ok";
    for (int i = 0; i < 20 && refusal == "ok"; ++i) refusal = refusalOf([&] { rig.play("."); });
    return refusal;
  };
  const std::string missing = "11 FST configuration is missing.";
  DecoderRig between;
  between.use({{"trailing-silence", 90}});
  between.play(".....aaaabbbb");
  clear(between);
  EXPECT_EQ(pauseUntilRefused(between), missing);
  EXPECT_THAT(between.heard, ElementsAre("ab 75 195"));

  DecoderRig rig;
  rig.use({{"trailing-silence", 90}});
  rig.on("decoder.end", [&] { clear(rig); });
  rig.play(".....aaaabbbb");
  EXPECT_EQ(pauseUntilRefused(rig), missing);
  EXPECT_THAT(rig.heard, ElementsAre("ab 75 195"));
}

// The hand model with "trailing-silence" 90, saved and run through the C interface as a product runs it: the frames
// of `script` pushed one at a time, results noted as "text begin end". `atEnd` runs in the "end" handler and
// `between` between the pushes of frames `at` and `at` + 1.
Texts throughSession(std::string_view script, const std::function<void(VrnSession)>& atEnd,
                     size_t at = std::string::npos, const std::function<void(VrnSession)>& between = {}) {
  DecoderRig model;
  model.use({{"trailing-silence", 90}});
  const std::vector<int16_t> frames = scriptedFrames(model.namesOf(), script);
  const size_t frameBytes = frames.size() * sizeof(int16_t) / script.size();
  VrnSession session = nullptr;
  EXPECT_EQ(vrnNew(&session, VRN_VERSION), VRN_RC_OK);
  const TestSession held(session);
  vrnLoad(held, streamOver(model.bytes()));
  EXPECT_EQ(held.error(), "");
  Texts heard;
  vrnSetHandler(held, "out.callback", callbackOf(std::function<VrnRC(VrnSession)>([&](VrnSession s) {
                  const char* text = nullptr;
                  double begin = 0;
                  double end = 0;
                  vrnGetString(s, "out.text", &text);
                  vrnGetDouble(s, "out.begin-ms", &begin);
                  vrnGetDouble(s, "out.end-ms", &end);
                  heard.push_back(format("%s %.0f %.0f", text ? text : "(null)", begin, end).c_str());
                  return VRN_RC_OK;
                })));
  if (atEnd) {
    vrnSetHandler(held, "decoder.end", callbackOf(std::function<VrnRC(VrnSession)>([&](VrnSession s) {
                    atEnd(s);
                    return vrnGetResultCode(s);
                  })));
  }
  const auto* bytes = reinterpret_cast<const char*>(frames.data());
  for (size_t f = 0; f < script.size(); ++f) {
    EXPECT_EQ(vrnPush(held, "->scores", bytes + f * frameBytes, frameBytes), VRN_RC_OK) << held.error();
    if (f == at && between) between(held);
  }
  EXPECT_EQ(vrnStop(held), VRN_RC_OK) << held.error();
  return heard;
}

void writeGraph(VrnSession s, const std::vector<HandWord>& words) {
  DecoderRig names;
  const std::string bytes = readAll(*handGraphStream(names.namesOf(), words));
  EXPECT_EQ(vrnSetStream(s, "decoder.hclg", streamOver(bytes)), VRN_RC_OK) << vrnGetErrorMessage(s);
}

// A graph written while an utterance is under way takes effect when the next one begins: the result of the one
// under way is that of the old graph, and the times of every later one hold.
TEST(LvcsrDecoderHandlers, AGraphWrittenDuringAnUtteranceTakesEffectAtTheNext) {
  // Utterances of 24 frames, each ended by the check at its last frame.
  const std::string pause(11, '.');
  const std::string script = ".....aaaabbbb" + pause + ".....ccccaaaa" + pause + ".....aaaabbbb" + pause;
  const Texts plain = throughSession(script, {});
  ASSERT_EQ(plain, (Texts{"ab 75 195", "ca 435 555", "ab 795 915"}));
  const std::vector<HandWord> onlyBa{{"ba", {"b", "a"}}, {"ca", {"c", "a"}}};

  // The same graph again from the "end" handler changes nothing.
  EXPECT_EQ(throughSession(script, [](VrnSession s) { writeGraph(s, DecoderRig::kWords); }), plain);
  // Taken away and written anew, as a grammar compiler does, from the "end" handler: the next utterance no longer
  // hears "ab".
  const Texts swapped = throughSession(script, [&](VrnSession s) {
    EXPECT_EQ(vrnSetStream(s, "decoder.hclg", nullptr), VRN_RC_OK) << vrnGetErrorMessage(s);
    writeGraph(s, onlyBa);
  });
  ASSERT_EQ(swapped.size(), 3U);
  EXPECT_EQ(swapped[0], plain[0]);
  EXPECT_EQ(swapped[1], plain[1]);
  EXPECT_THAT(swapped[2], Not(HasSubstr("ab")));
  // Between two frames in the middle of "ca": that utterance and the times after it are whole.
  const Texts midway = throughSession(script, {}, 32, [&](VrnSession s) { writeGraph(s, onlyBa); });
  ASSERT_EQ(midway.size(), 3U);
  EXPECT_EQ(midway[0], plain[0]);
  EXPECT_EQ(midway[1], plain[1]);
  EXPECT_THAT(midway[2], Not(HasSubstr("ab")));
}

// A start offset set before the run moves every time; a reset starts again from 0.
TEST_F(LvcsrDecoder, TimesRunFromTheStartOffset) {
  use({{"start-offset-ms", 1500}});
  play(".....aaaabbbb.....");
  send(DataFlowEvent::FlushStart);
  play("");
  send(DataFlowEvent::FlushStop);
  play(".....aaaabbbb.....");
  finish();
  EXPECT_THAT(heard, ElementsAre("ab 1575 1695", "ab 75 195"));
}

// A start offset below 0 moves the times of speech below 0 too, and the speech is still heard.
TEST_F(LvcsrDecoder, SpeechBeforeANegativeStartOffsetIsHeard) {
  use({{"trailing-silence", 90}, {"start-offset-ms", -1500}});
  follow(".....aaaabbbb............");
  EXPECT_THAT(events, ElementsAre("begin@6 -1425 error 36", "end@24 -1425 -1305"));
  EXPECT_THAT(heard, ElementsAre(HasSubstr("ab")));
}

// Every 90 ms a partial result, of the words so far; the final one at the end of the stream.
TEST_F(LvcsrDecoder, SendsPartialResultsAtItsInterval) {
  use({{"interval", 90}});
  Texts partial;
  set("out.pass-through", 1);
  add("partial", "spotfilter-callback", {{"pass-through", 0}, {"partial", 1}}).connect("out", "partial");
  on("partial.callback", [&] { partial.push_back(read("partial", {"text", "end-ms"})); });
  play("......aaaabbbb......");
  EXPECT_THAT(heard, IsEmpty());
  finish();
  EXPECT_THAT(partial, ElementsAre(" 0", "ab 180", "ab 210"));
  EXPECT_THAT(heard, ElementsAre("ab 90 210"));
}

TEST_F(LvcsrDecoder, RefusesBadSettingsAndIncompleteModels) {
  use();
  const std::pair<Settings, const char*> refused[] = {
      {{{"frame-size", 0}}, "5 frame-size must be between 0.1 and 1000 ms, not 0."},
      {{{"frame-size", 1e-30}}, "5 frame-size must be between 0.1 and 1000 ms, not 1e-30."},
      {{{"abs-beam", -1}}, "5 abs-beam must be 0 (no limit) or at least 2, not -1."},
      {{{"abs-beam", 1}}, "5 abs-beam must be 0 (no limit) or at least 2, not 1."},
      {{{"rel-beam", -5}}, "5 rel-beam must be above 0, up to the largest float, not -5."},
      {{{"rel-beam", 0}}, "5 rel-beam must be above 0, up to the largest float, not 0."},
      {{{"ac-prune-top-k", 1}}, "5 ac-prune-top-k must be 0 (every state) or at least 2, not 1."},
      {{{"ac-prune-top-k", -3}}, "5 ac-prune-top-k must be 0 (every state) or at least 2, not -3."},
      {{{"cross-word-penalty", 1e30}}, "5 cross-word-penalty must be between -1e6 and 1e6, not 1e+30."},
      {{{"start-offset-ms", std::nan("")}}, "5 start-offset-ms must be a finite number of ms, not nan."},
      {{{"pool-blocks", -2}}, "5 pool-blocks must be >= 0, not -2.000000."},
      {{{"hold-over", -1}}, "5 hold-over must be positive, not -1."},
      {{{"check-interval", -1}}, "5 check-interval must be >= 0, not -1"},
      {{{"pre-prune", 2}}, "5 pre-prune must be 0 or 1."},
      {{{"mrf", 1}}, "5 mrf value must be between [0, 1), not 1.00."},
      {{{"nail", 3}}, "5 nail value must be 0, 1 or 2, not 3."},
      {{{"result-max", 0}}, "5 result-max value must be >= 1, not 0."},
      {{{"language-model-weight", -1e300}}, "5 language-model-weight must be a finite float value, not -1e+300."},
      {{{"nota-likelihood", HUGE_VAL}}, "5 nota-likelihood must be a finite float value, not inf."},
  };
  for (const auto& [settings, text] : refused) {
    EXPECT_EQ(refusalOf([&] { set("decoder." + settings[0].first, settings[0].second); }), text);
  }
  // The values at the edges are taken.
  for (const auto& [key, value] : Settings{{"frame-size", 0.1},
                                           {"abs-beam", 0},
                                           {"abs-beam", 2},
                                           {"ac-prune-top-k", 0},
                                           {"ac-prune-top-k", 2},
                                           {"cross-word-penalty", -1e6}}) {
    EXPECT_EQ(refusalOf([&] { set("decoder." + key, value); }), "ok") << key;
  }
}

// A memory budget that is too small to make the search, or larger than memory, says which; one that leaves the search
// too little room says so once, and the search goes on.
TEST(LvcsrDecoderBudget, SaysWhatIsWrongWithTheRamLimit) {
  const auto initFailure = [](double budget) {
    DecoderRig rig;
    return refusalOf([&] {
      rig.use({{"ram-limit", budget}});
      rig.init();
    });
  };
  EXPECT_EQ(initFailure(10), "17 The search cannot be made within a budget of 10 bytes: it is too small.");
  EXPECT_EQ(initFailure(1e15),
            "2 The search cannot be made: its budget of 1000000000000000 bytes is more than memory holds.");

  const ConsoleCapture console;
  DecoderRig tight;
  tight.use({{"ram-limit", 1000}});
  tight.play("....aaabbbbbccaaaa.......");
  tight.play("....aaabbbbbccaaaa.......");
  tight.finish();
  EXPECT_EQ(tight.heard.size(), 1U);
  EXPECT_THAT(console.err, HasSubstr("a \"ram-limit\" of 1000 bytes leaves the search too little room"));
  EXPECT_EQ(console.err.find("ram-limit", console.err.find("ram-limit") + 12), std::string::npos) << console.err;
}

TEST(LvcsrDecoderInit, NeedsAGraphAndANameSetWithItsExtraOutputs) {
  const auto initialised = [](const RcPtr<CntrObj>& names, const std::function<void(DecoderRig&)>& configure) {
    DecoderRig rig;
    rig.names = names;
    rig.configure = configure;
    return refusalOf([&] {
      rig.use();
      rig.init();
    });
  };
  const RcPtr<CntrObj> names = makeObject(makeNames({"a", "b", "c"}));
  RecordPtr<Names> short_ = makeNames({"a", "b", "c"});
  short_->extraOutputCount = 2;
  ++short_->stateCount;
  const auto hclg = [&](DecoderRig& rig) {
    rig.setStream("decoder.hclg", handGraphStream(*names->as<Names>(), DecoderRig::kWords));
  };
  EXPECT_EQ(initialised(makeObject(std::move(short_)), hclg),
            "10 The name set has 2 extra outputs; the decoder needs 3.");
  EXPECT_EQ(initialised(names, [](DecoderRig&) {}), "11 FST configuration is missing.");
  EXPECT_EQ(initialised(names,
                        [&](DecoderRig& rig) {
                          hclg(rig);
                          rig.setStream("decoder.hc", handGraphStream(*names->as<Names>(), DecoderRig::kWords));
                        }),
            "11 Need hclg, or hc and lg FSTs. Found: (hclg hc ).");
  // The n best results are kept whole: more than the decoder can hold is refused, not searched for.
  EXPECT_EQ(initialised(names,
                        [&](DecoderRig& rig) {
                          hclg(rig);
                          rig.set("decoder.result-max", 1 << 20);
                        }),
            "2 Cannot hold 1048576 x 1060 bytes.");
}

// ---- Forms of the graph.

// Settings of the decoder written in turn once its transducers are there.
using Steps = std::vector<std::pair<std::string, int>>;

std::function<void(DecoderRig&)> composedGraph(const Steps& after = {}) {
  return [after](DecoderRig& rig) {
    rig.setStream("decoder.hc", streamOf(*handHc(rig.namesOf())));
    rig.setStream("decoder.lg", streamOf(*handGraph(rig.namesOf(), DecoderRig::kWords, true)));
    for (const auto& [key, value] : after) rig.set("decoder." + key, value);
  };
}

std::function<void(DecoderRig&)> readyGraph(const Steps& after = {}) {
  return [after](DecoderRig& rig) {
    rig.setStream("decoder.hclg", handGraphStream(rig.namesOf(), DecoderRig::kWords));
    for (const auto& [key, value] : after) rig.set("decoder." + key, value);
  };
}

// Two words of one sound in a loop whose word ends are all one symbol: no minimisation gets to the end of HC o LG or of
// LG, so composing ahead and flattening fail with a code and a text, never run on.
TEST(LvcsrDecoderGraphs, WordsOfOneSoundOnALoopFailComposingAheadAndFlattening) {
  const std::vector<HandWord> homophones{{"to", {"a", "b"}}, {"two", {"a", "b"}}, {"ca", {"c", "a"}}};
  for (const char* key : {"pre-compose", "flatten"}) {
    SCOPED_TRACE(key);
    DecoderRig rig;
    rig.configure = [&](DecoderRig& r) {
      r.setStream("decoder.hc", streamOf(*handHc(r.namesOf())));
      r.setStream("decoder.lg", streamOf(*handGraph(r.namesOf(), homophones, true)));
      r.set(std::string("decoder.") + key, 1);
    };
    EXPECT_THAT(refusalOf([&] { rig.use(); }), HasSubstr("1 FST conversion to ltran failed (0x14000006)."));
  }
}

Texts decoded(DecoderRig& rig, std::string_view script) {
  rig.play(script);
  rig.finish();
  return rig.heard;
}

// A saved model loaded again into a rig of its own.
Texts decodedAfterLoading(const std::string& saved, std::string_view script) {
  DecoderRig rig;
  rig.load(saved);
  rig.on("out.callback", [&] { rig.heard.push_back(rig.span()); });
  return decoded(rig, script);
}

// A language model over the words, every word at no cost, applied as the search goes.
TransPtr everyWord() {
  RcPtr<dynatrans> lm = zarn_dynatrans_new();
  zarn_add_start(*lm, 0);
  zarn_add_final(*lm, 0);
  for (const char* word : {"<s>", "</s>", "ab", "ba", "ca"}) zarn_add_arc(*lm, 0, 0, word, word, 0);
  return TransPtr(zarn_to_nano_simple(*lm));
}

// The transducer settings that hold something, streams first.
std::string heldForms(DecoderRig& rig) {
  std::string held;
  const auto note = [&](const std::string& key) { held += (held.empty() ? "" : " ") + key; };
  for (const char* key : {"hclg", "hc", "lg"}) {
    RcPtr<void> value;
    if (!failed(dataFlowGetRef(rig.flow(), (std::string("decoder.") + key).c_str(), value)) && value) note(key);
    dataFlowClearError(rig.flow());
  }
  for (const char* key : {"config:hclg", "config:hc", "config:lg"}) {
    RcPtr<CntrObj> value;
    if (!failed(dataFlowGetObject(rig.flow(), (std::string("decoder.") + key).c_str(), value)) && value) note(key);
    dataFlowClearError(rig.flow());
  }
  return held;
}

TEST(LvcsrDecoderGraphs, EveryFormOfTheGraphGivesTheSameWordsAlsoAfterASaveAndALoad) {
  const std::string script = "....aaabbbbbccaaaa.......";
  const Texts expected{"ab ca 60 270"};
  struct Form {
    const char* name;
    std::function<void(DecoderRig&)> configure;
    const char* held;  // What the model then holds: stream settings, then stored records.
  };
  const Form forms[] = {
      {"hclg", readyGraph(), "hclg"},
      {"hc with lg", composedGraph(), "hc lg"},
      {"composed ahead", composedGraph({{"pre-compose", 1}}), "hclg"},
      {"hclg stored", readyGraph({{"use-rom", 1}}), "config:hclg"},
      {"hclg stored with classes", readyGraph({{"use-rom", 2}}), "config:hclg"},
      {"hc with lg stored", composedGraph({{"use-rom", 1}}), "config:hc config:lg"},
      {"hc with lg stored with classes", composedGraph({{"use-rom", 2}}), "config:hc config:lg"},
      {"hclg stored and back", readyGraph({{"use-rom", 1}, {"use-rom", 0}}), "hclg"},
      {"hc with lg stored and back", composedGraph({{"use-rom", 2}, {"use-rom", 0}}), "hc lg"},
      {"flattened", composedGraph({{"flatten", 1}}), "hc lg"},
      {"with a language model, stored",
       [](DecoderRig& rig) {
         rig.setStream("decoder.r", streamOf(*everyWord()));
         readyGraph({{"use-rom", 1}})(rig);
       },
       "config:hclg"},
      {"with a language model, stored and back",
       [](DecoderRig& rig) {
         rig.setStream("decoder.r", streamOf(*everyWord()));
         readyGraph({{"use-rom", 1}, {"use-rom", 0}})(rig);
       },
       "hclg"},
      {"hc with lg and a language model, stored and back",
       [](DecoderRig& rig) {
         rig.setStream("decoder.r", streamOf(*everyWord()));
         composedGraph({{"use-rom", 1}, {"use-rom", 0}})(rig);
       },
       "hc lg"},
  };
  for (const auto& [name, configure, held] : forms) {
    SCOPED_TRACE(name);
    DecoderRig rig;
    rig.configure = configure;
    rig.use();
    EXPECT_EQ(heldForms(rig), held);
    const std::string saved = rig.bytes();
    EXPECT_EQ(decoded(rig, script), expected);
    EXPECT_EQ(decodedAfterLoading(saved, script), expected);
  }
}

// ---- Classes.

// HC by hand, and an LG of these words that is a class transducer.
std::function<void(DecoderRig&)> classGraph(const std::vector<HandWord>& words) {
  return [words](DecoderRig& rig) {
    rig.setStream("decoder.hc", streamOf(*handHc(rig.namesOf())));
    rig.setStream("decoder.lg", streamOf(*handClassGraph(rig.namesOf(), words)));
  };
}

std::string bytesOf(const zarn_trans& t) { return readAll(*streamOf(t)); }

void storeAtRoot(DecoderRig& rig, const std::string& key, RcPtr<CntrObj> object) {
  rig.check(dataFlowEnsureSetting(rig.flow(), key.c_str(), "config"));
  rig.check(dataFlowStoreObject(rig.flow(), key.c_str(), std::move(object)));
}

void storeClass(DecoderRig& rig, const std::string& key, const std::vector<HandWord>& words) {
  const std::string bytes = bytesOf(*handWords(words));
  storeAtRoot(rig, key, makeKeyedStream(key, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
}

const std::string kCityScript = "....ccaaaa.....";

TEST(LvcsrDecoderClasses, AClassSetThroughItsRootKeyChangesWhatIsDecoded) {
  const std::vector<HandWord> words{{"ab", {"a", "b"}}, {"~city", {"~city"}}};
  DecoderRig without;
  without.configure = classGraph(words);
  without.use();
  without.play(kCityScript);
  without.finish();
  EXPECT_THAT(without.heard, Not(ElementsAre(HasSubstr("ca"))));

  DecoderRig with;
  with.configure = classGraph(words);
  with.use();
  with.setStream("class.city", streamOf(*handWords({{"ca", {"c", "a"}}})));
  EXPECT_EQ(with.read("class-weight.city"), "0");
  with.set("class-weight.city", 0.5);
  EXPECT_EQ(with.read("class-weight.city"), "0.5");
  with.play(kCityScript);
  with.finish();
  EXPECT_THAT(with.heard, ElementsAre("ca 60 150"));
}

// A library class ("s." and a name) must be there when the run starts: from the library, or the run fails and says
// why the library could not give it.
TEST(LvcsrDecoderClasses, LibraryClassesComeFromTheLibraryOrFailTheRunStart) {
  const std::vector<HandWord> words{{"ab", {"a", "b"}}, {"~s.town", {"~s.town"}}};
  const std::string library = "class-lib.enUS.12";
  struct Case {
    bool language;
    const char* version;
    const char* detail;
  };
  const Case cases[] = {
      {false, nullptr, " No suitable class library loaded."},
      {true, nullptr, " Class library format is too old."},
      {true, "0.9.0", " Class library format is too old (found 0.9.0, need 1.0.0)."},
      {true, "1.2.0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    DecoderRig rig;
    rig.configure = classGraph(words);
    if (c.language) storeAtRoot(rig, library + ".language", makeKeyedString("language", "enUS"));
    if (c.version) storeAtRoot(rig, library + ".format-version", makeKeyedString("format-version", c.version));
    rig.use();
    EXPECT_THAT(refusalOf([&] { rig.play(kCityScript); }),
                HasSubstr(std::string("3 Unknown library class \"~s.town\".") + c.detail));
  }

  DecoderRig rig;
  rig.configure = classGraph(words);
  storeAtRoot(rig, library + ".language", makeKeyedString("language", "enUS"));
  storeClass(rig, library + ".class.s.town:lg", {{"ca", {"c", "a"}}});
  rig.use();
  rig.play(kCityScript);
  rig.finish();
  EXPECT_THAT(rig.heard, ElementsAre("ca 60 150"));

  // An entry of another type stops the loading.
  DecoderRig wrong;
  wrong.configure = classGraph(words);
  storeAtRoot(wrong, library + ".class.s.town:lg", makeKeyedString("town", "paris"));
  EXPECT_THAT(refusalOf([&] { wrong.use(); }),
              HasSubstr("3 Expecting object of type keyed/stream at class-lib.enUS.12.class.s.town:lg, not "
                        "keyed/string."));
}

// Here the key names the handler of the element behind the decoder, a setting that outlives it.
TEST(LvcsrDecoderClasses, ClearsTheSettingOfItsRemoveKeyWhenItLeavesTheBin) {
  DecoderRig rig;
  rig.configure = classGraph({{"ab", {"a", "b"}}, {"~city", {"~city"}}});
  rig.use({{"remove-classes-key", makeKeyedString("k", ".out.callback")}});
  RcPtr<void> handler;
  rig.check(dataFlowGetRef(rig.flow(), "out.callback", handler));
  ASSERT_TRUE(handler);
  Element* decoder = nullptr;
  rig.check(dataFlowFindElement(rig.flow(), "decoder", decoder));
  rig.check(dataFlowRemoveElement(rig.flow(), *decoder));
  rig.check(dataFlowGetRef(rig.flow(), "out.callback", handler));
  EXPECT_FALSE(handler);
}

TEST(LvcsrDecoderClasses, ALongClassNameIsRefusedNeverCut) {
  const std::string name(130, 'c');
  DecoderRig rig;
  rig.configure = classGraph({{"ab", {"a", "b"}}, {"~" + name, {"~" + name}}});
  EXPECT_THAT(refusalOf([&] { rig.use(); }),
              HasSubstr("3 The setting of class " + name + " would be longer than 127 bytes."));
}

// The n best texts of a result are whole however long they are.
TEST_F(LvcsrDecoder, GivesNBestTextsOfAnyLength) {
  const std::string first(700, 'x');
  const std::string second(700, 'y');
  configure = [&](DecoderRig& r) {
    r.setStream("decoder.hclg",
                handGraphStream(r.namesOf(),
                                {{first, {"a", "b"}}, {second, {"c", "a"}}, {"ba", {"b", "a"}}, {"ab", {"a", "b"}}}));
  };
  use({{"result-max", 3}});
  Texts ranked;
  on("out.callback", [&] { ranked = collect("out.phrase-iterator", [&] { return read("out.text"); }); });
  play("....aaabbbbbccaaaa.......");
  finish();
  ASSERT_EQ(ranked.size(), 3U);
  EXPECT_EQ(ranked[0], first + " " + second);
  // The other entries are other strings of the lattice; the last is over 2,000 bytes long.
  EXPECT_EQ(ranked[1], ranked[0]);
  EXPECT_EQ(ranked[2], ranked[0] + " " + second);
}

// A tag that the graph gives around words is no word of the text.
TEST_F(LvcsrDecoder, LeavesTagsOutOfTheText) {
  configure = [](DecoderRig& r) {
    r.setStream("decoder.hclg",
                handGraphStream(r.namesOf(), {{"{_city", {"b"}}, {"ca", {"c", "a"}}, {"}", {"a", "b"}}}));
  };
  use();
  EXPECT_EQ(decoded(*this, "....bbbbccaaaaaaaabbbb....."), (Texts{"ca 60 330"}));
}

// Readers of the first tag format get "{ name"; the second format needs the newer parser.
TEST(LvcsrDecoderSave, WritesTagsInTheFormThatTheTargetReads) {
  for (const int target : {1, 2}) {
    SCOPED_TRACE(target);
    DecoderRig rig;
    rig.configure = [](DecoderRig& r) {
      r.setStream("decoder.hclg", handGraphStream(r.namesOf(), {{"{_city", {"c"}}, {"ab", {"a", "b"}}}));
    };
    rig.use();
    rig.set("decoder.target-version", target);
    std::string saved;
    EXPECT_EQ(refusalOf([&] { saved = rig.bytes(); }), "ok");
    EXPECT_EQ(saved.find("{_city") == std::string::npos, target == 1);
    EXPECT_EQ(saved.find("{ city") == std::string::npos, target == 2);
    EXPECT_EQ(rig.read("decoder.parser-version"), target == 1 ? "error 46" : "2");
  }
}

// ---- NLU and a language model.

TEST(LvcsrDecoderNlu, TheResultTakesTheTextOfItsInterpretation) {
  const std::string script = "....aaabbbbbccaaaa.......";
  // Under a budget in pools, the search is let go while NLU runs, and made again for the next utterance.
  for (const int pools : {0, 1}) {
    SCOPED_TRACE(pools);
    DecoderRig rig;
    rig.configure = [](DecoderRig& r) {
      r.setStream("decoder.hclg", handGraphStream(r.namesOf(), DecoderRig::kWords));
      r.setStream("decoder.s", streamOf(*playCity()));
    };
    rig.use({{"max-pools", pools}, {"trailing-silence", 90}});
    rig.play(script);
    rig.play(script);
    rig.finish();
    EXPECT_THAT(rig.heard, ElementsAre("play ca 60 270", "play ca 435 645"));
  }
}

TEST(LvcsrDecoderNlu, AnNluInputTextIsInterpretedWithoutFrames) {
  DecoderRig rig;
  rig.configure = [](DecoderRig& r) {
    r.setStream("decoder.hclg", handGraphStream(r.namesOf(), DecoderRig::kWords));
    r.setStream("decoder.s", streamOf(*playCity()));
  };
  rig.use();
  rig.init();
  rig.set("decoder.nlu-input", std::string("ab ba"));
  rig.play("");
  rig.finish();
  // The stream then ends with no speech: complete-only makes that no match.
  EXPECT_THAT(rig.heard, ElementsAre("play ba 0 0", HasSubstr("<no-match/>")));

  DecoderRig without;
  without.use();
  EXPECT_EQ(refusalOf([&] { without.set("decoder.nlu-input", std::string("ab")); }),
            "3 Cannot set \"nlu-input\", model does not have an NLU component.");
}

TEST(LvcsrDecoderLanguageModel, DecodesTheSameWordsWithALanguageModelThatTakesThemAll) {
  DecoderRig rig;
  rig.configure = [](DecoderRig& r) {
    r.setStream("decoder.r", streamOf(*everyWord()));
    r.setStream("decoder.hclg", handGraphStream(r.namesOf(), DecoderRig::kWords));
  };
  rig.use();
  EXPECT_EQ(rig.read("decoder.abs-cobeam"), "15");
  EXPECT_EQ(decoded(rig, "....aaabbbbbccaaaa......."), (Texts{"ab ca 60 270"}));
  // Its stored form is taken as the stream is.
  DecoderRig stored;
  stored.configure = [](DecoderRig& r) {
    r.setStream("decoder.r", streamOf(*everyWord()));
    r.setStream("decoder.hclg", handGraphStream(r.namesOf(), DecoderRig::kWords));
    r.set("decoder.use-rom", 1);
  };
  stored.use();
  EXPECT_EQ(stored.read("decoder.config:r"), "zarn/rom/rec/0");

  // The language model comes first: the graphs over words go with the table they were read to.
  DecoderRig late;
  late.configure = [](DecoderRig& r) {
    r.setStream("decoder.hclg", handGraphStream(r.namesOf(), DecoderRig::kWords));
    r.setStream("decoder.r", streamOf(*everyWord()));
  };
  EXPECT_EQ(refusalOf([&] {
              late.use();
              late.init();
            }),
            "11 FST configuration is missing.");
}

// ---- Markers, flush, the heap check and complete-only.

// The hand model with a "marker" input, which a probe fills.
struct MarkerRig : DecoderRig {
  MarkerRig() { registerElement<Probe>("registerProbe"); }

  void useWithMarkers(const Settings& extra = {}) {
    use(extra);
    input("cues");
    add("vad", "probe", {{"element-size", int{sizeof(void*)}}, {"max-chunk", 1}});
    connect("cues", "vad").connect("vad", "decoder.marker");
    Probe::of(element("vad")).makesObjects = true;
  }

  void mark(VadMarker::Kind kind, uint64_t sample, double beginMs = 0) {
    const auto marker =
        makeRc<VadMarker>(VadMarker{.beginMs = beginMs, .sample = sample, .sampleRate = 16000, .kind = kind});
    push(std::vector{marker.get()}, 1);
  }
};

const std::string kScript = "....aaabbbbbccaaaa.......";  // "ab" from 60 to 180 ms, "ca" to 270 ms.

TEST(LvcsrDecoderMarkers, AnEndMarkerEndsTheUtteranceAtItsSampleAndABeginMarkerSetsTheTimes) {
  using Kind = VadMarker::Kind;
  // The end lies at 19 frames (4560 samples): the result comes with that frame, and the frames after it are drained.
  MarkerRig ended;
  ended.useWithMarkers();
  ended.play(kScript.substr(0, 10));
  ended.mark(Kind::End, 4560);
  ended.play(kScript.substr(10, 8));
  EXPECT_THAT(ended.heard, IsEmpty());
  ended.play(kScript.substr(18, 1));
  EXPECT_THAT(ended.heard, ElementsAre("ab ca 60 270"));
  ended.play(kScript.substr(19));
  ended.finish();
  EXPECT_THAT(ended.heard, ElementsAre("ab ca 60 270"));

  // A begin marker gives frame 0 its time; a limit ends the utterance at once.
  MarkerRig begun;
  begun.useWithMarkers();
  begun.play(kScript.substr(0, 1));
  begun.mark(Kind::Begin, 0, 1500);
  begun.play(kScript.substr(1));
  begun.mark(Kind::Limit, 0);
  begun.play(".");
  EXPECT_THAT(begun.heard, ElementsAre("ab ca 1560 1770"));
}

TEST(LvcsrDecoderFlush, AFlushEndsTheUtteranceAndAResetStartsTheNext) {
  DecoderRig rig;
  rig.use();
  rig.play(kScript);
  rig.send(DataFlowEvent::FlushStart);
  rig.play("");
  EXPECT_THAT(rig.heard, ElementsAre("ab ca 60 270"));
  rig.play(kScript);  // Drained until a reset.
  EXPECT_THAT(rig.heard, ElementsAre("ab ca 60 270"));
  rig.send(DataFlowEvent::FlushStop);
  rig.play("....bbbbaaaa......");
  rig.finish();
  EXPECT_THAT(rig.heard, ElementsAre("ab ca 60 270", "ba 60 180"));
}

// The lazy composition grows as the search walks it; past its limit the element starts again and says so.
TEST(LvcsrDecoderHeap, GrowthPastTheLimitResetsAndFails) {
  DecoderRig rig;
  rig.configure = composedGraph();
  rig.use({{"ram-growth-limit", 1}, {"check-interval", 15}});
  EXPECT_THAT(refusalOf([&] { rig.play(kScript); }),
              testing::MatchesRegex("2 composition heap use of [0-9]+ bytes exceeded set limit of 1\\."));
  // The element started again: the stream still ends with a result.
  dataFlowClearError(rig.flow());
  rig.finish();
  EXPECT_EQ(rig.heard.size(), 1U);

  DecoderRig roomy;
  roomy.configure = composedGraph();
  roomy.use({{"ram-growth-limit", 1e9}, {"check-interval", 15}});
  EXPECT_EQ(decoded(roomy, kScript), (Texts{"ab ca 60 270"}));

  // The check comes every "check-interval" ms, rounded up to whole frames of 15 ms, and at least every frame; the
  // composition has grown by the second frame.
  const std::pair<double, size_t> periods[] = {{0, 2}, {0.5, 2}, {15, 2}, {31, 3}, {46, 4}};
  for (const auto& [interval, frames] : periods) {
    SCOPED_TRACE(interval);
    DecoderRig checked;
    checked.configure = composedGraph();
    checked.use({{"ram-growth-limit", 1}, {"check-interval", interval}});
    size_t pushed = 0;
    while (pushed < kScript.size() && refusalOf([&] { checked.play(kScript.substr(pushed, 1)); }) == "ok") ++pushed;
    EXPECT_EQ(pushed + 1, frames) << "frames pushed until the check failed";
    dataFlowClearError(checked.flow());
    checked.finish();
  }
}

TEST(LvcsrDecoderCompleteOnly, APathThatHasNotEndedIsNoMatch) {
  for (const int completeOnly : {1, 0}) {
    SCOPED_TRACE(completeOnly);
    DecoderRig rig;
    rig.use({{"complete-only", completeOnly}});
    const Texts heard = decoded(rig, "....aaabbbbbcc");
    EXPECT_THAT(heard, ElementsAre(completeOnly ? HasSubstr("<no-match/>") : HasSubstr("ab")));
  }
}

// ---- The deadline of a push.

// Advances by a millisecond at each reading.
struct TickingClock {
  TickingClock() {
    dataFlowSetClock([] { return ticks++; }, 1000, true);
  }
  ~TickingClock() {
    dataFlowSetClock(nullptr, 0, true);
    dataFlowRegistryInit();
  }
  static inline std::atomic<uint64_t> ticks = 1;
};

// The decoder in a bin of its own, whose pushes may last `limitMs` (0 for no limit); the root has no limit, so a push
// that runs past the bin's deadline goes on at the next sweep. Answers the partial results, then the final one.
Texts partialsWithin(double limitMs, std::string_view script) {
  const TickingClock clock;
  ResultRig rig;
  const RcPtr<CntrObj> names = makeObject(makeNames({"a", "b", "c"}));
  BinBuilder::Settings settings = handDecoderSettings();
  settings.emplace_back("interval", 90);
  BinBuilder bin = rig.addBin("bin", {{"push-duration-limit", limitMs}}).input("in").output("out");
  rig.check(dataFlowMapSetting(bin.flow(), "names", Key::ConfigObject, nullptr));
  bin.set("names", names);
  bin.add("decoder", "decoder-zarn", settings).chain({"in", "decoder", "out"});
  rig.check(dataFlowSetRef(rig.flow(), "bin.decoder.hclg", handGraphStream(*names->as<Names>(), DecoderRig::kWords)));
  rig.input("scores").connect("scores", "bin");
  rig.add("final", "spotfilter-callback", {{"pass-through", 1}}).connect("bin", "final");
  rig.add("partial", "spotfilter-callback", {{"pass-through", 0}, {"partial", 1}}).connect("final", "partial");
  Texts heard;
  rig.on("partial.callback", [&] { heard.push_back("partial " + rig.read("partial", {"text", "end-ms"})); });
  rig.on("final.callback", [&] { heard.push_back(rig.read("final", {"text", "begin-ms", "end-ms"})); });
  for (const char letter : script) rig.push(scriptedFrames(*names->as<Names>(), std::string_view(&letter, 1)));
  rig.finish();
  return heard;
}

// The search asks the element at each step of a partial extraction whether the push's deadline has passed; past it
// the partial result is given up. The checks of a growing utterance take longer and longer (a millisecond a step of
// the clock here), so that past some check each one runs into the deadline; the final result is always made whole.
TEST(LvcsrDecoderDeadline, APartialResultStopsAtTheDeadlineOfThePush) {
  const std::string script = "......aaaabbbbccaaaabbbbaaaaaabbbb......";
  const Texts unlimited = partialsWithin(0, script);
  ASSERT_THAT(unlimited, ElementsAre("partial  0", "partial ab 180", "partial ab ca 270", "partial ab ca ba 360",
                                     "partial ab ca ba 450", "partial ab ca ab ab 510", "ab ca ab ab 90 510"));
  // How many checks fit depends on how often the bin reads the clock, so only the shape is held to: the first checks
  // of the utterance, then none, and more of them under a longer limit.
  size_t fitted = 0;
  for (const double ms : {5, 20, 45}) {
    SCOPED_TRACE(ms);
    const Texts heard = partialsWithin(ms, script);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), unlimited.back());
    const size_t partials = heard.size() - 1;
    EXPECT_TRUE(std::equal(heard.begin(), heard.end() - 1, unlimited.begin()));
    EXPECT_GE(partials, fitted);
    EXPECT_LT(partials, unlimited.size() - 1);
    if (ms == 5) {
      EXPECT_EQ(partials, 0U);
    }
    fitted = partials;
  }
  EXPECT_GT(fitted, 0U);
}

// ---- Long runs.

// An hour of pause, word, pause, each utterance ended by its pause: every result keeps the word's absolute time, and
// once warm the heap holds as much each utterance, and is called only at the endpoint checks (a lazy composition that
// forgets its states at each utterance makes them again). The benchmark of the decoder runs a day of it.
TEST(LvcsrDecoderLongRun, AnHourOfUtterancesKeepsItsTimesAndTheHeapFlat) {
  const std::pair<SoakGraph, const char*> graphs[] = {
      {SoakGraph::Ready, "hclg"}, {SoakGraph::Lazy, "hc with lg"}, {SoakGraph::LazyKept, "hc with lg, kept"}};
  for (const auto& [graph, name] : graphs) {
    SCOPED_TRACE(name);
    const DecoderSoak soak = soakDecoder(5000, graph);
    EXPECT_EQ(soak.results, 5000U);
    EXPECT_EQ(soak.wrongResults, 0U) << soak.firstWrong;
    EXPECT_EQ(soak.unevenCycles, 0U);
    EXPECT_EQ(soak.peakGrowthBytes, 0);
    EXPECT_GT(soak.callsPerCycle, 0U);
    if (graph == SoakGraph::Lazy) {
      EXPECT_GT(soak.callsOffChecks, 0U);
    } else {
      EXPECT_EQ(soak.callsOffChecks, 0U);
    }
  }
}

// ---- Damaged transducers.

// Every cut and a flip of every byte of each transducer setting's stream: a code and a text, or a transducer.
TEST(LvcsrDecoderDamage, CutAndFlippedStreamsAreRefusedWithAReason) {
  DecoderRig rig;
  rig.use();
  const Names& names = rig.namesOf();
  const std::pair<const char*, TransPtr> settings[] = {
      {"decoder.r", everyWord()},
      {"decoder.hc", handHc(names)},
      {"decoder.lg", handClassGraph(names, {{"ab", {"a", "b"}}, {"~city", {"~city"}}})},
      {"decoder.hclg", handGraph(names, DecoderRig::kWords)},
      {"decoder.s", playCity()},
  };
  for (const auto& [key, t] : settings) {
    SCOPED_TRACE(key);
    const std::string bytes = bytesOf(*t);
    size_t refused = 0;
    const auto write = [&](std::string_view damaged) {
      const DataFlowRC rc = dataFlowSetRef(rig.flow(), key, streamFromString(damaged));
      refused += failed(rc) ? 1 : 0;
      if (failed(rc)) {
        EXPECT_STRNE(dataFlowGetErrorText(rig.flow()), "") << damaged.size();
      }
      dataFlowClearError(rig.flow());
    };
    for (size_t length = 0; length < bytes.size(); ++length) write(std::string_view(bytes).substr(0, length));
    std::string damaged = bytes;
    for (size_t at = 0; at < bytes.size(); ++at) {
      damaged[at] = static_cast<char>(bytes[at] ^ 0xFF);
      write(damaged);
      damaged[at] = bytes[at];
    }
    EXPECT_GT(refused, bytes.size()) << "of " << 2 * bytes.size();
    const size_t before = refused;
    write(bytes);
    EXPECT_EQ(refused, before) << "The whole stream is taken.";
  }
}

}  // namespace
}  // namespace vrn::test
