/*
 * Builds small text models in memory and drives the "island-textnorm" element by three routes: the
 * session interface, the model builder's own settings, and the orrivox command. textnormModel puts
 * the element together from the rule makers above it, and listen hangs a handler on "^phrases"
 * that walks the phrases and gathers what it reads in a Heard. Writing "normalize-text" is what
 * sets that handler running, so listen has to come before the write, and the results are there
 * once the write returns.
 */
#include <gtest/gtest.h>

#include "core/container/object.h"
#include "dataflow/element/handler.h"
#include "dataflow/settings/access.h"
#include "model_builder/text_models.h"
#include "session/session_rig.h"
#include "support/paths.h"
#include "support/phone_rules.h"

namespace vrn::test {
namespace {

const std::string kLetters = "abcdefghijklmnopqrstuvwxyz";

// Each letter is its own phone.
RcPtr<CntrObj> letterModel() {
  // "." is a phone without a letter; it shows up around each phrase's phonemes, as in ". u n e .".
  // Phones and rule lists are then added in the order of kLetters, one of each per letter.
  PronunModel model{.letters = kLetters, .phones = {"."}};
  for (const char letter : kLetters) {
    model.phones.emplace_back(1, letter);
    model.letterRules.push_back({{.pattern = std::string(1, letter), .output = std::string(1, letter)}});
  }
  return makeObject(buildPronunModel(model));
}

// A break mark behind every comma and full stop.
RcPtr<CntrObj> breakRules() {
  // Class 0 holds the comma and the full stop, group 1 captures the one that matched, and the
  // replacement puts it back with "_" behind it: "one, two" becomes "one,_ two".
  return makeObject(
      buildTextNormRules({{.nodes = {{.kind = TextNode::Class, .classIndex = 0, .group = 1, .next = {kTextAccept}}},
                           .starts = {0},
                           .replacement = "\\1_"}},
                         {{{{",", ""}, {".", ""}}}}));
}

// A rule set without rules leaves the text as it is, but it can't be left out: the element does
// not start without "text-normalization".
RcPtr<CntrObj> identityRules() { return makeObject(buildTextNormRules({})); }

// Makes the work of the phonology visible in the phonemes: "two" is spelled t w o and comes out as
// t w u.
RcPtr<CntrObj> vowelRule() { return makeObject(makePhoneRules({{"o", "u", "o-to-u"}}, {{"Default", "1"}})); }

// With `copy`, the model also copies its audio through, so that orrivox can run it.
ModelBuilder textnormModel(const BinBuilder::Settings& extra = {}, bool copy = false) {
  dataFlowRegisterAll();
  ModelBuilder model("feature");
  if (copy) {
    model.input("audio-pcm").output("audio-pcm");
    model.add("copy", "chancopy-test",
              {{"in-element", 2},
               {"in-min-chunk", 1},
               {"in-max-chunk", 160},
               {"out-element", 2},
               {"out-min-chunk", 1},
               {"out-max-chunk", 160}});
    model.chain({"audio-pcm", "copy", "audio-pcm"});
    model.check(dataFlowMapSetting(model.flow(), "pass-through", Key::PassThrough, nullptr));
  }
  BinBuilder::Settings settings{{"text-normalization", identityRules()},
                                {"phrase-break", breakRules()},
                                {"pronunciation", letterModel()},
                                {"phonology", vowelRule()}};
  settings.insert(settings.end(), extra.begin(), extra.end());
  model.add("tn", "island-textnorm", settings);
  model.map("^phrases", Key::Callback, "tn.callback");
  // Sessions use these names bare, while tests on the builder write "tn." in front.
  // "txt-condition" and "dialect" are not listed, so they are only set the second way.
  model.expose("tn", {"normalize-text", "phrase-iterator", "text", "phonemes", "add-pause", "add-punctuation",
                      "text-normalization", "part-of-speech", "brk-condition", "phonology"});
  return model;
}

// The two lists grow separately: a phrase whose phonemes can't be read still adds its text, which
// leaves phonemes the shorter one.
struct Heard {
  std::vector<std::string> texts;
  std::vector<std::string> phonemes;
};

void listen(VrnSession session, Heard& heard) {
  // The lambda below copies note, but the copy still refers to the caller's heard, which must
  // therefore outlive every write that runs the handler.
  const auto note = [&heard](VrnSession s) {
    const char* text = nullptr;
    const char* phonemes = nullptr;
    if (vrnGetString(s, "text", &text) == VRN_RC_OK) heard.texts.emplace_back(text);
    if (vrnGetString(s, "phonemes", &phonemes) == VRN_RC_OK) heard.phonemes.emplace_back(phonemes);
    // Passes on the session's result code, so that a failed read reaches the walk instead of being
    // dropped here.
    return vrnGetResultCode(s);
  };
  vrnSetHandler(session, "^phrases",
                callbackOf([=](VrnSession s) { return vrnForEach(s, "phrase-iterator", callbackOf(note)); }));
}

TEST(IslandTextnorm, AHandlerWalksThePhrasesThroughTheInterface) {
  const TestSession session(textnormModel());
  Heard heard;
  listen(session, heard);
  EXPECT_EQ(vrnSetString(session, "normalize-text", "one, two. three"), VRN_RC_OK) << session.error();
  EXPECT_EQ(heard.texts, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(heard.phonemes, (std::vector<std::string>{". u n e .", ". t w u .", ". t h r e e ."}));

  // Empties the same object the handler refers to, so there is no need to call listen again.
  heard = {};
  EXPECT_EQ(vrnSetInt(session, "add-pause", 1), VRN_RC_OK);
  EXPECT_EQ(vrnSetInt(session, "add-punctuation", 1), VRN_RC_OK);
  EXPECT_EQ(vrnSetString(session, "normalize-text", "bob, odd."), VRN_RC_OK) << session.error();
  // Only the first phrase opens with a pause while both end with one, so the gap between them
  // holds a single ".pau". The full stop appears as "_._"; the comma leaves no mark.
  EXPECT_EQ(heard.phonemes, (std::vector<std::string>{".pau . b u b . .pau", ". u d d . .pau _._"}));
}

TEST(IslandTextnorm, PhrasesAndTheirEnds) {
  const TestSession session(textnormModel());
  Heard heard;
  listen(session, heard);
  const std::pair<const char*, std::vector<std::string>> kCases[] = {
      {"a b,   c", {"a b", "c"}},
      {"a  b", {"a b"}},  // Two blanks are one.
      {",. a.", {"a"}},   // Marks without words end nothing.
      {"a. ", {"a"}},
      {"   ", {}},
  };
  for (const auto& [text, phrases] : kCases) {
    // Without this the phrases of earlier cases would pile up in front of those expected here.
    heard = {};
    EXPECT_EQ(vrnSetString(session, "normalize-text", text), VRN_RC_OK) << text << ": " << session.error();
    EXPECT_EQ(heard.texts, phrases) << text;
  }
}

// The code and the text, without the element's name, of what `action` throws; or "ok".
std::string refusalOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ModelError& error) {
    const std::string text = error.what();
    // Cuts at the first ": " only, so a message with a colon of its own, such as "Phonology error:
    // (30) ...", stays whole.
    return std::to_string(toInt(error.rc)) + " " + text.substr(text.find(": ") + 2);
  }
  return "ok";
}

TEST(IslandTextnorm, RefusalsCarryTheElementsMessageAndCode) {
  ModelBuilder model = textnormModel();
  const std::pair<BinBuilder::Settings, std::string> kCases[] = {
      {{{"add-pause", 2}}, "5 add-pause must be 0 or 1, not 2."},
      {{{"add-punctuation", -1}}, "5 add-punctuation must be 0 or 1, not -1."},
      {{{"brk-condition", -1}}, "5 brk-condition value must be 0..32767, not -1"},
      {{{"txt-condition", 32768}}, "5 txt-condition value must be 0..32767, not 32768"},
      {{{"normalize-text", std::string("ok, x9")}}, "1 Grapheme \"9\" does not exist in the pronunciation model."},
      {{{"part-of-speech", makeObject(newRecord<KeyedStream>())}},
       "36 The model uses part-of-speech tagging, but the library was built without support for this."},
      {{{"dialect", std::string("north")}}, "3 Phonology error: (30) Unknown dialect: north."},
  };
  // All cases share one model, so a refused value must not disturb the next case. Each case holds
  // a single setting, hence settings[0].
  for (const auto& [settings, expected] : kCases) {
    EXPECT_EQ(refusalOf([&] { model.set("tn." + settings[0].first, settings[0].second); }), expected);
  }

  auto damaged = buildTextNormRules({{.nodes = {{.kind = TextNode::Literal, .text = "x", .next = {kTextAccept}}},
                                      .starts = {0},
                                      .replacement = "y"}});
  // 900 lies far outside a rule set whose only replacement is "y". The object is refused when it
  // is set, before any text is run through it.
  damaged->ruleReplacement[0] = 900;
  EXPECT_EQ(refusalOf([&] { model.set("tn.phrase-break", makeObject(std::move(damaged))); }),
            "3 The object of \"phrase-break\" is damaged.");
  // A rewrite that feeds itself grows the word past what a pronunciation can hold.
  PronunModel growing{.letters = "s", .phones = {".", "s"}, .letterRules = {{{.pattern = "s", .output = "s"}}}};
  // One "s" becomes two and each of them matches again, so only the limit on phones ends the
  // growth.
  growing.rewrites = {{{{"s"}}, {"s", "s"}}};
  model.set("tn.pronunciation", makeObject(buildPronunModel(growing)));
  EXPECT_EQ(refusalOf([&] { model.set("tn.normalize-text", std::string("s")); }),
            "5 The pronunciation of \"s\" grows beyond 65535 phones.");
  // Puts back a working model, so that the start and the last refusal below depend on nothing but
  // the normalization rules.
  model.set("tn.pronunciation", letterModel());
  auto model4 = buildPronunModel({.letters = "a", .phones = {"."}});
  model4->phoneCount = 0;
  EXPECT_EQ(refusalOf([&] { model.set("tn.pronunciation", makeObject(std::move(model4))); }),
            "3 The object of \"pronunciation\" is damaged.");

  // Without its rules the element cannot start, nor go on once they are cleared.
  ModelBuilder bare("feature");
  // Adding the element without settings is accepted; the missing rules are only noticed at init.
  bare.add("tn", "island-textnorm");
  EXPECT_EQ(refusalOf([&] { bare.check(dataFlowInit(bare.flow())); }),
            "11 Configuration for \"text-normalization\" not found.");
  model.check(dataFlowInit(model.flow()));
  // A null object clears the setting. The clearing itself succeeds, and the refusal comes with the
  // next text.
  model.set("tn.text-normalization", RcPtr<CntrObj>());
  EXPECT_EQ(refusalOf([&] { model.set("tn.normalize-text", std::string("a")); }),
            "11 Configuration for \"text-normalization\" not found.");
}

TEST(IslandTextnorm, ResultsNeedAPhraseAndPhonemesTheirRules) {
  ModelBuilder model = textnormModel();
  model.set("tn.phonology", RcPtr<CntrObj>());
  const TestSession session(model);
  const char* text = nullptr;
  // No phrase is current outside a walk, so there is no text to read.
  EXPECT_NE(vrnGetString(session, "text", &text), VRN_RC_OK);
  EXPECT_NE(session.error().find("Setting is not available in this context."), std::string::npos);
  std::string failure;
  vrnSetHandler(session, "^phrases", callbackOf([&](VrnSession s) {
                  return vrnForEach(s, "phrase-iterator", callbackOf([&](VrnSession inner) {
                                      const char* phonemes = nullptr;
                                      vrnGetString(inner, "phonemes", &phonemes);
                                      failure = vrnGetErrorMessage(inner);
                                      // The failed read is expected, so its error is cleared and
                                      // the callback reports success; the write below then returns
                                      // VRN_RC_OK.
                                      vrnClearError(inner);
                                      return VRN_RC_OK;
                                    }));
                }));
  EXPECT_EQ(vrnSetString(session, "normalize-text", "a"), VRN_RC_OK) << session.error();
  EXPECT_EQ(failure, "vrnGetString(): task.tn: No Phonology model found.");
}

TEST(IslandTextnorm, AnIteratorKeptPastItsTextFindsNoPhrase) {
  ModelBuilder model = textnormModel();
  model.check(dataFlowInit(model.flow()));
  model.set("tn.normalize-text", std::string("one, two"));
  RcPtr<void> kept;
  model.check(dataFlowGetRef(model.flow(), "tn.phrase-iterator", kept));
  // A plain reference: kept is what holds the iterator alive while the text is replaced.
  auto& phrases = *rcCast<DataFlowIterator>(kept.get());
  bool hasItem = false;
  phrases.first(model.flow(), hasItem);
  ASSERT_TRUE(hasItem);

  // The next text has more phrases than the first, but the old iterator belongs to the first.
  model.set("tn.normalize-text", std::string("a, b, c"));
  // In the new text a second phrase, "b", does exist, so finding none shows that the iterator is
  // tied to its own text and not just past the end. It also leaves no phrase current, which is why
  // "tn.text" is unavailable.
  phrases.next(model.flow(), hasItem);
  EXPECT_FALSE(hasItem);
  String text;
  EXPECT_EQ(dataFlowGetString(model.flow(), "tn.text", text), DataFlowRC::SettingNotAvailable);
}

TEST(IslandTextnorm, RunsInOrrivox) {
  const TempDir dir;
  textnormModel({}, true).save(dir / "tn.task");
  // 320 bytes are 160 elements of 2 bytes, the largest chunk "copy" is set up to take.
  writeFile(dir / "in.raw", std::string(320, '\0'));
  const auto run = [&](const std::string& setting) {
    // The single quotes keep the shell from splitting the setting at its blank or removing its
    // double quotes.
    return runCommand(buildPath("bin/orrivox") + " -t " + dir / "tn.task" + " -s '" + setting + "' -o " + dir / "out" +
                      " " + dir / "in.raw");
  };
  // The second run happens only if the check fails, to fetch the error text for the report.
  EXPECT_EQ(run("normalize-text=\"one, two\"").exitCode, 0) << run("normalize-text=\"one, two\"").err;
  const CommandResult pause = run("add-pause=2");
  EXPECT_NE(pause.exitCode, 0);
  EXPECT_NE(pause.err.find("add-pause must be 0 or 1, not 2."), std::string::npos) << pause.err;
  const CommandResult letter = run("normalize-text=\"x7\"");
  EXPECT_NE(letter.exitCode, 0);
  EXPECT_NE(letter.err.find("Grapheme \"7\" does not exist in the pronunciation model."), std::string::npos)
      << letter.err;
}

}  // namespace
}  // namespace vrn::test
