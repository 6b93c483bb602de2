/*
 * Follows grammars through to search models and runs the models on artificial frames. Acoustics
 * holds phone models of one of four shapes, compiles grammars against them and plays scripts to
 * the resulting search, one frame at a time, returning the words that were spotted. Its statesOf
 * numbers the states both when the phone models are filled and when a script is played, so the two
 * agree. Other tests look at the stages between: expansion of phones to states, sharing of
 * durations, stored options, size limits and later edits of a finished model.
 */
#include <gmock/gmock.h>

#include <cmath>

#include "grammar/spotter/search_edits.h"
#include "search/spot/results.h"
#include "support/grammars.h"
#include "support/search_models.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;

// From ContextParts on, the first state of a phone depends on the phone before it and the last on
// the one after; a test compares with >=, so the order counts. The last two kinds use the same
// states, held in separate arrays or in one table.
enum class Topology { OneState, ThreeStates, ContextParts, ContextTable };

// The phones ".pau", "a", "b", "k", "o" and "s". In a script each letter is a phone, and '.' the pause.
class Acoustics {
 public:
  explicit Acoustics(Topology topology = Topology::OneState) : topology_(topology) {
    if (topology == Topology::OneState) return;
    names_->phoneCount = kPhones;
    names_->stateCount = kPhones * kStatesPerPhone;
    for (uint16_t index = 0; index < kPhones; ++index) {
      Triphone& phone = names_->phones[index];
      // The assignment resets every field it does not name, so the offset of the phone's name has
      // to be carried over.
      phone = {.midState = kNoState, .minDur = 60, .maxDur = 300, .nameOffset = phone.nameOffset};
      if (topology == Topology::ContextTable) {
        phone.ctxStateCount = 3;
        uint16_t* entry = allocateArray(phone.ctxStates, phone.ctxCount, 3 * kPhones * kPhones).data();
        for (int i = 0; i < 3 * kPhones * kPhones; ++i) {
          // The table has three blocks of 36, one for each state of the phone, with rows by left
          // and columns by right neighbour. Entry 51 = 1 * 36 + 2 * 6 + 3 is the middle state
          // between phones 2 and 3.
          entry[i] = statesOf(i / kPhones % kPhones, index, i % kPhones)[i / kPhones / kPhones];
        }
        continue;
      }
      allocateArray(phone.beginStates, phone.nBegin, kPhones);
      allocateArray(phone.endStates, phone.nEnd, kPhones);
      for (int other = 0; other < kPhones; ++other) {
        const auto states = statesOf(other, index, other);
        std::tie(phone.beginStates[other], phone.midState, phone.endStates[other]) =
            std::tie(states[0], states[1], states[2]);
      }
    }
  }

  NameSets sets() const { return sets_; }

  RecordPtr<searchfC> compile(std::string_view grammar, const SearchBuildOptions& options = {.frameMs = 10}) {
    const std::vector<Pronounced> lexicon{
        {"kabo", "k a b o"}, {"so_ba", "s o [.pau] b a"}, {"kaso", "k a s [o] k"}, {"so", "s o"}, {"ba", "b a"}};
    return compileSearch(grammar, lexicon, sets_, error, options);
  }

  // The words of the hits. Without `inContext` each phone sounds as it would between pauses.
  std::string hear(const searchfC& model, const std::string& script, bool inContext = true) {
    SpotFrameBuffers frames(*spotFrameLayout(model));
    const auto search = searchCreate(model, sets_, {.delay = ListeningDelay::ofMs(30)}, frames.spans());
    // The outermost pauses are never played and serve only as neighbours. That leaves one pause
    // before the script and four after it, which lets the delay of 30 ms run out while frames
    // still come.
    const std::string padded = ".." + script + ".....";
    std::string heard;
    for (size_t i = 1; i + 1 < padded.size(); ++i) {
      const auto phoneAt = [&](size_t at) { return at == i || inContext ? int(kLetters.find(padded[at])) : 0; };
      for (const uint16_t state : statesOf(phoneAt(i - 1), phoneAt(i), phoneAt(i + 1))) {
        for (int frame = 0; frame < (topology_ == Topology::OneState ? 8 : 3); ++frame)
          heard += step(*search, frames, state);
      }
    }
    return heard;
  }

  grammarError error;
  int32_t lastScore = 0;

 private:
  static constexpr std::string_view kLetters = ".abkos";
  static constexpr int kPhones = kLetters.size();
  static constexpr int kStatesPerPhone = 2 * kPhones + 1;

  // With k before and b after, a (phone 1) starts at 1 * 13 and has the states 13 + 3 = 16, 13 + 6
  // = 19 and 13 + 7 + 2 = 22. Setting both neighbours to 0 in ThreeStates gives a phone the same
  // three everywhere.
  std::vector<uint16_t> statesOf(int left, int phone, int right) const {
    if (topology_ == Topology::OneState) return {uint16_t(phone)};
    if (topology_ == Topology::ThreeStates) left = right = 0;
    const int first = phone * kStatesPerPhone;
    return {uint16_t(first + left), uint16_t(first + kPhones), uint16_t(first + kPhones + 1 + right)};
  }

  // Makes `state` the one clear best match for the frame. A hit of several words is joined into
  // one label, such as "so ba"; lastScore keeps the score of the latest hit and is not reset in
  // between.
  std::string step(searchfV& search, SpotFrameBuffers& frames, uint16_t state) {
    std::ranges::fill(frames.input, -8192);
    frames.input[state] = 0;
    searchProcessFrame(search);
    const SpotHit hit = searchGetResult(search);
    if (!hit) return "";
    const auto whole = seglistJoinWords(*seglistCopy(hit.words));
    lastScore = whole->segments[0].score;
    return std::string(whole->firstLabel()) + ";";
  }

  Topology topology_;
  // names_ must be declared before sets_, whose initialiser takes its pointer. The constructor
  // changes the record in place, so that pointer stays good.
  RecordPtr<Names> names_ = makeNames({"a", "b", "k", "o", "s"});
  std::array<const Names*, 1> sets_{names_.get()};
};

TEST(GrammarToSearch, ATwoPhraseSpotterHasTheScoreWorkedOutByHand) {
  Acoustics acoustics;
  const auto model = acoustics.compile("g = kabo | so_ba;\nprior: $g -1200;\ngarbage: $g 500;\n");
  ASSERT_TRUE(model) << acoustics.error.text.c_str();
  // Four phones of kabo, four of so_ba and its optional pause make nine states; k and s can start
  // a phrase, o and a can end one.
  EXPECT_EQ(model->stateCount, 9u);
  EXPECT_EQ(model->initialCount, 2);
  EXPECT_EQ(model->finalCount, 2);
  EXPECT_EQ(acoustics.hear(*model, "kabo"), "kabo;");
  EXPECT_EQ(acoustics.lastScore, 32 * 58 - 1200);
  EXPECT_EQ(acoustics.hear(*model, "kab"), "");
}

TEST(GrammarToSearch, SpotsItsPhrasesAndNoOthersWithEveryKindOfPhone) {
  const std::pair<const char*, const char*> cases[] = {
      {"kabo", "kabo;"}, {"soba", "so_ba;"}, {"so.ba", "so_ba;"}, {"kask", "kaso;"}, {"kasok...kabo", "kaso;kabo;"},
      {"kab", ""},       {"abo", ""},        {"koba", ""},        {"sabo", ""},      {"obak", ""},
  };
  for (const Topology topology :
       {Topology::OneState, Topology::ThreeStates, Topology::ContextParts, Topology::ContextTable}) {
    SCOPED_TRACE(static_cast<int>(topology));
    Acoustics acoustics(topology);
    const auto model = acoustics.compile("g = kabo | so_ba | kaso; prior: $g -1500; garbage: $g 500;");
    ASSERT_TRUE(model) << acoustics.error.text.c_str();
    for (const auto& [script, heard] : cases) EXPECT_EQ(acoustics.hear(*model, script), heard) << script;
    // Without context each phone's outer states are those next to a pause, which the context kinds
    // do not accept inside the word. The first two kinds have no others and still hear it.
    EXPECT_EQ(acoustics.hear(*model, "kabo", false), topology >= Topology::ContextParts ? "" : "kabo;");

    const auto loop = acoustics.compile("g = <so> ba; prior: $g -1500; garbage: $g 500;");
    EXPECT_EQ(acoustics.hear(*loop, "sososoba"), "so so so ba;");
  }
}

// The states of an expanded word: '^' for an entry, the state, then "w" for a word label and '$' for an exit.
std::vector<std::string> statesOf(NameSets sets, const std::string& pronunciation, ChainEnds ends = ChainEnds::Split) {
  grammarError error;
  const auto graph = phoneNetwork("g = w;", {{"w", pronunciation}}, sets, error);
  graphMinimize(*graph);
  EXPECT_TRUE(recorded(graphExpandToStates(*graph, sets, ends, 10 * kFrameUnitsPerMs), error)) << error.text.c_str();
  std::vector<std::string> states;
  for (uint32_t index = 0; index < graph->nodeCount(); ++index) {
    const grammarNode& node = graph->nodes[index];
    if (!node.isState()) continue;
    states.push_back((node.isEntry() ? "^" : "") + std::to_string(node.name) +
                     (graph->firstLabelAfter(index) ? "w" : "") + (node.isExit() ? "$" : ""));
  }
  return states;
}

// State 19 is the middle of "a", and 22 its end before "b". That begins with 27 after "a", and has the middle 32.
TEST(Expansion, AStateThatEndsThePhraseAndGoesOnIsSplit) {
  const Acoustics acoustics(Topology::ContextParts);
  // The first state of "a" and the last of "b" are left out, hence four states and not six. Split
  // puts the word label after the last state, Unsplit one state earlier.
  EXPECT_THAT(statesOf(acoustics.sets(), "a b"), ElementsAre("^19", "22", "27", "32w$"));
  EXPECT_THAT(statesOf(acoustics.sets(), "a b", ChainEnds::Unsplit), ElementsAre("^19", "22", "27w", "32$"));

  grammarError error;
  // The phrase may end after "a" or go on to "b". So the middle state of "a" exists twice: one
  // copy leads on, the other is an exit and is followed by the word label.
  const auto graph = phoneNetwork("g = v [w];", {{"v", "a"}, {"w", "b"}}, acoustics.sets(), error);
  ASSERT_TRUE(recorded(graphExpandToStates(*graph, acoustics.sets(), ChainEnds::Split, 10 * kFrameUnitsPerMs), error));
  std::vector<std::pair<bool, bool>> middles;  // Whether each is an exit, and whether it ends the word.
  for (uint32_t index = 0; index < graph->nodeCount(); ++index) {
    const grammarNode& node = graph->nodes[index];
    if (node.isState() && node.name == 19)
      middles.emplace_back(node.isExit(), graph->firstLabelAfter(index).has_value());
  }
  EXPECT_THAT(middles, ElementsAre(std::pair(false, false), std::pair(true, true)));
}

TEST(Expansion, ALonePhoneOfTwoStatesGetsThoseOfAllContexts) {
  const auto names = makeNames({"a"});
  Triphone& phone = names->phones[1];
  phone.midState = kNoState;
  setArray(phone.beginStates, phone.nBegin, std::array<uint16_t, 2>{0, 1});
  setArray(phone.endStates, phone.nEnd, std::array<uint16_t, 2>{2, 3});
  const std::array<const Names*, 1> sets{names.get()};
  EXPECT_THAT(statesOf(sets, "a"), ElementsAre("^0", "^1", "2w$", "3w$"));
}

TEST(Expansion, SharesAPhonesTimeAmongItsStates) {
  const auto split = [](NodeAttributes phone, bool isPause, uint32_t count) {
    std::vector<int> ms;
    for (uint32_t position = 0; position < count; ++position) {
      const DurationRange range = graphSplitStateDurations(phone, isPause, position, count, 320);
      ms.insert(ms.end(), {range.minDur, range.maxDur});
    }
    return ms;
  };
  // 100 / 3 is rounded down to 30 for the outer states, and the middle one takes the remaining 40.
  EXPECT_THAT(split({100, 300}, false, 3), ElementsAre(30, 100, 40, 100, 30, 100));
  EXPECT_THAT(split({10, 50}, false, 2), ElementsAre(5, 20, 10, 30));
  // In a pause the outer states may last 100 each, and the middle one gets what is left, 900 - 200
  // = 700.
  EXPECT_THAT(split({100, 900}, true, 3), ElementsAre(34, 100, 34, 700, 34, 100));
  EXPECT_THAT(split({100, 320}, true, 4), ElementsAre(34, 100, 34, 34, 34, 34, 34, 100));
}

TEST(Expansion, LeavesOutTheOuterStatesAndLetsInnerOnesBeSkipped) {
  const Acoustics acoustics(Topology::ContextParts);
  grammarError error;
  const auto graph = phoneNetwork("g = w;", {{"w", "k a b"}}, acoustics.sets(), error);
  ASSERT_TRUE(recorded(graphExpandToStates(*graph, acoustics.sets(), ChainEnds::Split, 320), error));
  EXPECT_EQ(std::ranges::count_if(graph->nodes, &grammarNode::isState), 2 + 3 + 2);
  graphAddSkipArcs(*graph, acoustics.sets(), false);
  EXPECT_THAT(graph->nodes[2].succ, ElementsAre(3, 4));
  EXPECT_THAT(graph->nodes[0].succ, ElementsAre(1));
}

// A state among the phones of a damaged network is no phone that a neighbour could take its context from.
TEST(Expansion, AStateOfAnyNetNextToAPhoneIsSilence) {
  const Acoustics acoustics(Topology::ContextParts);
  grammarError error;
  const auto graph = phoneNetwork("g = w;", {{"w", "k a b"}}, acoustics.sets(), error);
  graph->nodes[0].flags = GRM_NODE_STATE;
  // The sets hold net 0 alone, so net 9 must not be looked up when the neighbour asks for its
  // context.
  graph->nodes[0].net = 9;
  EXPECT_TRUE(recorded(graphExpandToStates(*graph, acoustics.sets(), ChainEnds::Split, 320), error))
      << error.text.c_str();
}

TEST(Expansion, RefusesPhonesThatTheModelLacks) {
  const auto names = makeNames({"a"});
  const std::array<const Names*, 1> sets{names.get()};
  const auto failure = [&](const auto& damage, uint32_t frameLength = 320) {
    grammarError error;
    const auto graph = phoneNetwork("g = w;", {{"w", "a a"}}, sets, error);
    damage(graph->nodes[0]);
    EXPECT_FALSE(recorded(graphExpandToStates(*graph, sets, ChainEnds::Split, frameLength), error));
    return std::string(error.text.c_str());
  };
  EXPECT_EQ(failure([](auto& node) { node.net = 1; }), "Missing model: Unknown phoneme encountered");
  EXPECT_EQ(failure([](auto& node) { node.name = 99; }), "Missing model: Unknown phoneme encountered");
  EXPECT_THAT(failure([](auto& node) { node.attributes() = {}; }), testing::EndsWith("all zero: a"));
  EXPECT_THAT(failure([](auto&) {}, 0), testing::StartsWith("Parameter error"));
  // This case must stay last: it changes the shared phone models, while the ones before it touch
  // at most a fresh network. One end state covers phone 0 only, and the right neighbour "a" is
  // phone 1.
  EXPECT_EQ(failure([&](auto&) { allocateArray(names->phones[1].endStates, names->phones[1].nEnd, 1); }),
            "Internal 4: Error in applyAcousticModelInPlace(): phn 'a' right phn 'a'\n");
}

TEST(SearchBuilding, EachNetHasItsOwnOutputsAndPhoneLabels) {
  const auto first = makeNames({"a"});
  const auto second = makeNames({"b"});
  const std::array<const Names*, 2> sets{first.get(), second.get()};
  grammarError error;
  const auto model = compileSearch("g = x y; acousticmodel: y 1;", {{"x", "a"}, {"y", "b", 1}}, sets, error);
  ASSERT_TRUE(model) << error.text.c_str();
  // State 1 belongs to x and state 0 to y. The first net has two outputs, the pause and "a", so
  // output 1 of the second net becomes 2 + 1 = 3.
  EXPECT_EQ(modelOfState(*model, 1).output, 1);
  EXPECT_EQ(modelOfState(*model, 0).output, 3);
  std::string labels;
  for (const uint32_t state : {1, 0}) forEachLabel(*model, state, [&](uint16_t l) { labels += labelText(*model, l); });
  EXPECT_EQ(labels, "xayb");
}

TEST(SearchBuilding, StoresItsOptionsOrSaysWhyNot) {
  Acoustics acoustics;
  const auto decoy = acoustics.compile("g = so | ba%nota#so; durW: ba -4; durW: so 7; prior: $g -30000;",
                                       {.frameMs = 10, .entryScoreOffset = -30000, .svDiff = 100});
  EXPECT_EQ(decoy->wordGroups[0], decoy->wordGroups[1]);
  // The sum makes the check independent of the order in which the two words are stored; a total of
  // 7 shows that the -4 was not kept as it is.
  EXPECT_EQ(decoy->durationWeights[0] + decoy->durationWeights[1], 7);
  // -30000 from the prior and -30000 from the options would make -60000, so the score stops at the
  // lowest 16-bit value instead of wrapping.
  EXPECT_EQ(decoy->entryScores[0], INT16_MIN);
  EXPECT_EQ(decoy->nnsvThreshold, INT16_MAX);

  const auto anchored =
      acoustics.compile("g = so;", {.frameMs = 10, .wordEndBonus = 2, .entryScoreOffset = kNoEntryScores});
  EXPECT_EQ(anchored->entryScoreCount + anchored->wordGroupCount, 0);
  EXPECT_EQ(modelOfState(*anchored, 0).scoreOffset, 64);

  const SearchBuildOptions distributed{.frameMs = 10, .flags = kSearchBackgroundRelative};
  const auto spread = acoustics.compile("g = so; prior: so -9;", distributed);
  EXPECT_EQ(modelOfState(*spread, 0).scoreOffset, -9);
  EXPECT_TRUE(spread->stateWord[0] & kStateExitBonus);

  const auto failure = [&](const char* grammar, const SearchBuildOptions& options) {
    EXPECT_FALSE(acoustics.compile(grammar, options));
    return std::string(acoustics.error.text.c_str());
  };
  EXPECT_EQ(failure("g = ba%nota#so;", {.frameMs = 10}), "Decoy: nota#so");
  EXPECT_EQ(failure("g = so ba; garbage: ba 1;", distributed), "Distpriors");
  EXPECT_EQ(failure("g = so;", {.frameMs = 10, .confExpMean = 1}),
            "Parameter error: Confidence statistics partially supplied");
}

// One state that `fanIn` entry states lead to, and `words` word labels that nothing reaches.
Owned<grammarGraph> fanInNetwork(uint32_t fanIn, uint32_t words = 0) {
  auto graph = makeOwned<grammarGraph>();
  const uint32_t last = graph->addNode({});
  graphAddLink(*graph, last, GRM_EXIT);
  for (uint32_t i = 0; i < fanIn; ++i) {
    grammarNode& state = graph->nodes[graph->addNode({})];
    state.pred = {GRM_ENTRY};
    // Links are stored at both ends, so one built by hand needs succ here and pred in the last
    // node. No node is added while the reference to `state` is in use.
    state.succ = {last};
    graph->nodes[last].pred.push_back(graph->nodeCount() - 1);
  }
  for (uint32_t i = 0; i < words; ++i) graph->addLabel(std::to_string(i));
  return graph;
}

// Counts are 16 bits wide in the record, and an arc count of 0xFFFF means an implicit arc.
TEST(SearchBuilding, RefusesWhatItsCountsCannotHold) {
  const auto names = makeNames({"a"});
  const std::array<const Names*, 1> sets{names.get()};
  const auto build = [&](grammarGraph& graph, float frameMs = 10) {
    grammarError error;
    const auto model = recorded(graphToSearchfC(graph, sets, {.frameMs = frameMs}), error);
    EXPECT_EQ(model == nullptr, error.code != GRM_OK) << error.text.c_str();
    return error.code;
  };
  const auto widest = fanInNetwork(UINT16_MAX - 1);
  EXPECT_EQ(build(*widest), GRM_OK);
  EXPECT_EQ(build(*fanInNetwork(UINT16_MAX)), GRM_E_OUT_OF_MEMORY);
  EXPECT_EQ(build(*fanInNetwork(UINT16_MAX + 1)), GRM_E_SEARCH_SIZE);
  EXPECT_EQ(build(*fanInNetwork(1, UINT16_MAX)), GRM_OK);
  EXPECT_EQ(build(*fanInNetwork(1, UINT16_MAX + 1)), GRM_E_SEARCH_SIZE);
  // NaN fails every ordered comparison, so a check for frameMs <= 0 alone would let it through.
  for (const float frameMs : {0.0F, -10.0F, std::nanf("")}) EXPECT_EQ(build(*widest, frameMs), GRM_E_PARAMETER);
}

TEST(SearchEdits, RenameAPhraseAndChooseWhatVerifiesTheSpeaker) {
  Acoustics acoustics;
  const auto model = acoustics.compile("g = so ba; prior: $g -1500; garbage: $g 500;");
  EXPECT_EQ(acoustics.hear(*searchfCChangeWordMarkup(*model, "x"), "soba"), "x;");
  // The renaming yields a new model, so the first one still reports its own phrase.
  EXPECT_EQ(acoustics.hear(*model, "soba"), "so ba;");

  upgradeToSVSearch(*model, *acoustics.sets()[0], "o  zz b");
  std::vector<bool> verifies;
  for (const uint32_t word : arrayOf(model->stateWord, model->stateCount))
    verifies.push_back(word & kStateVerifiesSpeaker);
  // The listed phones are the ones that do not verify: o and b are the two middle states of "so
  // ba". The double space and the unknown phone zz are passed over.
  EXPECT_THAT(verifies, ElementsAre(true, false, false, true));
  upgradeToTwoSVNets(*model, kSearchTwoSvNets, -1);
  // The second net's outputs follow those of the first, so the same state lies outputCount further
  // on.
  EXPECT_EQ(model->models[0].svOutput, model->models[0].output + model->outputCount);
}

}  // namespace
}  // namespace vrn::test
