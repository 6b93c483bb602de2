#include <gtest/gtest.h>

#include <bit>
#include <functional>

#include "nn/combine/dnn_concat.h"
#include "nn/combine/dnn_outputs.h"
#include "nn/combine/duration_model.h"
#include "nn/combine/names_prune.h"
#include "nn/combine/names_rename.h"
#include "nn/combine/search_combine.h"
#include "nn/combine/state_index.h"
#include "nn/convert/quantise.h"
#include "search/spot/results.h"
#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "support/failures.h"
#include "support/random_nets.h"
#include "support/search_models.h"

namespace vrn::test {
namespace {

using States = std::vector<uint16_t>;
using Texts = std::vector<std::string>;

Texts phoneNames(const Names& names) {
  Texts texts;
  for (int i = 0; i < names.phoneCount + names.tempCount; ++i) texts.emplace_back(namesPhoneName(names, i));
  return texts;
}

// Spots one word in a language whose features say which letter is being spoken. '?' is the state ".any".
struct Spotter {
  static constexpr uint16_t kLetters = 6;

  Spotter() = default;
  Spotter(const Texts& phones, const WordSpec& word, float gain) : names(makeNames(phones)) {
    const RecordPtr<DnnF> model = randomAcousticNet({kLetters, names->stateCount});
    for (size_t output = 0; output < names->stateCount; ++output) {
      float* row = model->weights + output * (kLetters + 1);
      if (output > 0) row[phones[output - 1][0] - 'a'] = 2 * gain;
      row[kLetters] = -gain;
    }
    net = dnnInit(dnnFToC(*model));
    SearchBuilder builder(*names);
    builder.addPhrase({word});
    search = builder.build();
  }

  void prune() {
    RecordPtr<Names> kept = std::move(namesPrune(std::array{names.get()}, std::array{search.get()}).value()[0]);
    ASSERT_EQ(dnnPrune(net.get(), names.get(), kept.get(), net), kDnnOk);
    searchfCRemapNames(*search, *names, *kept);
    names = std::move(kept);
  }

  // Each hit as its word, frames and score.
  Texts spot(std::string_view letters) const {
    SpotFrameBuffers frames(*spotFrameLayout(*search));
    const auto run =
        searchCreate(*search, std::array{names.get()},
                     {.shortPenalty = 0.01f, .longPenalty = 0.05f, .delay = ListeningDelay::ofMs(100)}, frames.spans());
    Texts hits;
    for (size_t frame = 0; frame < 4 * letters.size(); ++frame) {
      const char letter = letters[frame / 4];
      int16_t features[kLetters]{};
      if (letter >= 'a') features[letter - 'a'] = 4096;
      std::ranges::fill(frames.input, kAcousticFloor);
      frames.input[names->stateCount + 1] = letter == '?' ? 0 : kAcousticFloor;
      EXPECT_TRUE(dnnThink(*net, {DnnVectorType::Fixed, features}, {DnnVectorType::Fixed, frames.input.data()}).ok());
      searchProcessFrame(*run);
      if (const SpotHit hit = searchGetResult(*run)) {
        const BorrowedSegment& word = hit.words->segments.back();
        hits.push_back(std::string(word.label) +
                       testing::PrintToString(std::tuple(word.begin, word.end, hit.words->totalScore)));
      }
    }
    return hits;
  }

  RecordPtr<Names> names;
  Owned<DnnNet> net;
  RecordPtr<searchfC> search;
};

TEST(CombinedModel, SpotsEachPhraseWithTheScoreItHadAlone) {
  Spotter a({"f", "a", "b", "c"}, {"first", {"a", ".any", "b"}}, 3.5);
  Spotter b({"e", "c", "d", "a", "f"}, {"second", {"d", "a", "e"}}, 3);
  constexpr std::string_view kSpeech = "   a?b        dae        ";
  Texts alone = a.spot(kSpeech);
  alone.push_back(b.spot(kSpeech).at(0));
  ASSERT_EQ(alone.size(), 2u);

  a.prune();
  b.prune();
  ASSERT_EQ(namesAppendSearch(a.search.get(), b.search.get(), b.names.get(), "~", nullptr), kRenameOk);
  Spotter both;
  uint16_t shared = 0;
  ASSERT_EQ(dnnConcatCheck(a.net.get(), b.net.get(), shared), kDnnOk);
  both.net = dnnConcat(a.net.get(), b.net.get(), shared);
  both.names = combinedNames(a.names.get(), b.names.get());
  both.search = searchCombine(a.search.get(), b.search.get(), "", "", nullptr);
  both.search->namesCrcs[0] = namesCrc(*both.names);

  EXPECT_EQ(phoneNames(*both.names), (Texts{".pau", "a", "b", "e", "d", "a~", ".garbage", ".any", ".nota"}));
  EXPECT_EQ(both.spot(kSpeech), alone);
}

TEST(SearchCombine, RenumbersLabelsAndFillsTablesThatOnlyOneSearchHas) {
  const Spotter a({"a", "b"}, {"ab", {"a", "b"}}, 1), b({"c"}, {"c", {"c"}}, 1);
  resizeArray(a.search->entryScores, a.search->entryScoreCount, 0);
  setArray(b.search->stateThresholds, b.search->thresholdCount, std::array{7});
  const RecordPtr<searchfC> both = searchCombine(a.search.get(), b.search.get(), "1:", "2:", nullptr);
  ASSERT_TRUE(searchfCIsValid(*both));

  Texts labels;
  for (uint32_t state = 0; state < both->stateCount; ++state) {
    forEachLabel(*both, state, [&](uint16_t label) { labels.emplace_back(labelText(*both, label)); });
  }
  EXPECT_EQ(labels, (Texts{"1:ab", "b", "a", "2:c", "c"}));
  EXPECT_TRUE(std::ranges::equal(arrayOf(both->initialStates, both->initialCount), std::array{2u, 1u}));
  EXPECT_TRUE(std::ranges::equal(arrayOf(both->entryScores, both->entryScoreCount), std::array{-200, 0}));
  EXPECT_TRUE(std::ranges::equal(arrayOf(both->stateThresholds, both->thresholdCount), std::array{-30000, -30000, 7}));
  EXPECT_TRUE(std::ranges::equal(arrayOf(both->wordGroups, both->wordGroupCount), std::array{0, 1}));
  searchAddName(*both, "x", "3:");
  EXPECT_EQ(labelText(*both, both->labelCount - 1), "3:x");

  const std::pair<std::function<void(searchfC&)>, std::string> mismatches[]{
      {[](auto& s) { s.flags ^= kSearchFinalMinDuration; }, "Search flags do not match"},
      {[](auto& s) { s.netCount = 2; }, "Hybrid nets are not supported"},
      {[](auto& s) { s.doubleBufferedCount = 1; }, "Recurrent graphs are not supported"},
      {[](auto& s) { s.frameMs = 15; }, "Frame sizes do not match"},
      {[](auto& s) { s.auxCount = 1; }, "Language models not supported"},
      {[](auto& s) { s.outputCount = 2; }, "Damaged search"},
      {[](auto& s) { s.outputCount = 65535; }, "Combined search is too large"}};
  for (const auto& [change, text] : mismatches) {
    searchfC other = *b.search;
    change(other);
    grammarError error;
    EXPECT_FALSE(searchCombine(a.search.get(), &other, "", "", &error));
    EXPECT_EQ(error.code, GRM_E_SEARCH_MISMATCH);
    EXPECT_EQ(error.text.c_str(), "Search mismatch: " + text);
    EXPECT_TRUE(failsAs(combineSearches(a.search.get(), &other, "", ""),
                        grammarFailure(GRM_E_SEARCH_MISMATCH, "%s", text.c_str())));
  }
}

TEST(SearchCombine, SeparateSpeakerNetsFollowEachOtherBehindTheOutputs) {
  const Spotter a({"a", "b"}, {"ab", {"a", "b"}}, 1), b({"c"}, {"c", {"c"}}, 1);  // 6 and 5 outputs; 8 together.
  const auto combine = [&](const States& ofA, uint16_t ofB) {
    for (size_t i = 0; i < ofA.size(); ++i) a.search->models[i].svOutput = ofA[i];
    b.search->models[0].svOutput = ofB;
    const RecordPtr<searchfC> both = searchCombine(a.search.get(), b.search.get(), "", "", nullptr);
    States outputs;
    for (const StateModel& model : arrayOf(both->models, both->modelCount)) outputs.push_back(model.svOutput);
    return outputs;
  };
  EXPECT_EQ(combine({1, 2}, 1), (States{1, 2, 4}));
  EXPECT_EQ(combine({6, 7}, 1), (States{8, 9, 4}));
  EXPECT_EQ(combine({1, 2}, 5), (States{1, 2, 8}));
  EXPECT_EQ(combine({6, 7}, 6), (States{8, 9, 11}));
}

// The states .pau a b; a copy of each of the last two; the special ones; and a context-free state that "b" begins with.
RecordPtr<Names> namesWithEveryKindOfState() {
  RecordPtr<Names> names = makeNames({"a", "b"});
  Vector<uint32_t> offsets;
  for (const char* name : {".pau", "a", "b", "a'", "b'", ".garbage", ".any", ".nota", "*b"}) {
    offsets.push_back(appendToPool(names->statePool, names->statePoolSize, name));
  }
  setArray(names->stateNameOffset, names->stateNameCount, offsets);
  setArray(names->extraStateBase, names->extraStateCount, States{1, 2});
  for (uint16_t special = 3; special < 6; ++special) names->phones[special].midState = special + 2;
  setArray(names->phones[2].beginStates, names->phones[2].nBegin, States{2, 2, 4, 2, 2, 2, 8});
  return names;
}

TEST(NamesPrune, ExtraAndContextFreeStatesGoWithWhatTheSearchFormUses) {
  const RecordPtr<Names> names = namesWithEveryKindOfState();
  const auto prune = [&](const CompactSearches& searches) {
    return std::move(namesPrune(std::array{names.get()}, {}, searches).value()[0]);
  };
  const auto statesOf = [](const RecordPtr<Names>& set) {
    std::string text;
    for (size_t state = 0; state < set->stateNameCount; ++state) text.append(namesStateName(*set, state)).append(" ");
    return text;
  };
  const std::array<uint16_t, 3> models[]{{0, 1, 2}};
  const SearchCView plain[]{{models}};
  const LsearchCView large[]{{models}};
  const uint8_t lengths[]{1};
  const uint32_t starts[]{1};
  const uint16_t states[]{2, 3};
  const SearchcfC2View runs[]{{lengths, starts, states}};

  EXPECT_EQ(statesOf(prune({.searchC = plain})), ".pau a .garbage .any .nota ");
  EXPECT_EQ(statesOf(prune({.searchcfC2 = runs})), ".pau a a' .garbage .any .nota ");
  const RecordPtr<Names> pruned = prune({.lsearchC = large});
  EXPECT_EQ(statesOf(pruned), ".pau b b' .garbage .any .nota *b ");
  EXPECT_EQ(pruned->stateCount, 2);
  EXPECT_EQ(namesBaseOfExtraState(*pruned, 2), 1);
  EXPECT_TRUE(std::ranges::equal(beginStatesOf(pruned->phones[1]), States{1, 2, 1, 1, 1, 6}));

  names->phones[1].ctxStateCount = 1;
  test::ConsoleCapture captured;
  EXPECT_FALSE(prune({.lsearchC = large}));
  EXPECT_EQ(captured.err, "maxmodels not implemented with triphone names!\nERROR!\n");
}

TEST(NamesPrune, RenumbersContextsAndKeepsDroppedNamesKnown) {
  const RecordPtr<Names> names = makeNames({"a", "b", "c", "d"});
  Triphone& b = names->phones[2];
  setArray(b.beginStates, b.nBegin, States{4, 2, 1, 2, 2, kNoState, 2, 2});
  Triphone& d = names->phones[4];
  d.ctxStateCount = 1;
  std::ranges::fill(allocateArray(d.ctxStates, d.ctxCount, 8 * 8), kNoState);
  d.ctxStates[2 * 8 + 4] = 4;
  for (const uint16_t base : {1, 4}) {
    const uint32_t offset = appendToPool(names->phonePool, names->phonePoolSize, base == 1 ? "A" : "D");
    resizeArray(names->temps, names->tempCount, names->tempCount + 1).back() = {offset, base, 10, 90};
  }

  // The states 2 and 4, behind a long header and in both widths.
  const uint8_t bytes[]{0x80, 0, 0x81, 0x01, 0x82, 0x40, 0x04};
  const std::array<uint8_t, 3> offsets[]{{0, 0, 0}};
  CsearchCView packed[]{{offsets, bytes}};
  const auto result = namesPrune(std::array{names.get()}, {}, {.csearchC = packed});
  const Names& pruned = *result.value()[0];
  EXPECT_EQ(phoneNames(pruned), (Texts{".pau", "b", "d", ".garbage", ".any", ".nota", "D", "a", "c", "A"}));
  EXPECT_EQ(pruned.stateCount, 3);
  EXPECT_TRUE(std::ranges::equal(beginStatesOf(pruned.phones[1]), States{2, kNoState, 1, kNoState, 1, 1}));
  EXPECT_EQ(pruned.phones[2].ctxStates[1 * 6 + 2], 2);
  EXPECT_EQ((States{pruned.temps[0].basePhone, pruned.temps[0].maxDur, pruned.temps[3].maxDur}), (States{2, 90, 0}));

  packed[0].bytes = std::span(bytes).first(6);
  const Spotter larger({"a", "b", "c", "d", "e", "f"}, {"f", {"f"}}, 1);
  const std::array<uint16_t, 3> outside[]{{0, 99, 99}};
  const SearchCView modelsC[]{{outside}};
  const LsearchCView modelsL[]{{outside}};
  const uint8_t lengths[]{2};
  const uint32_t starts[]{1};
  const uint16_t states[]{1, 2};
  const SearchcfC2View runs[]{{lengths, starts, states}};
  test::ConsoleCapture captured;
  EXPECT_FALSE(namesPrune(std::array{names.get()}, {}, {.csearchC = packed}));
  EXPECT_FALSE(namesPrune(std::array{names.get()}, {}, {.searchC = modelsC}));
  EXPECT_FALSE(namesPrune(std::array{names.get()}, {}, {.lsearchC = modelsL}));
  EXPECT_FALSE(namesPrune(std::array{names.get()}, {}, {.searchcfC2 = runs}));
  EXPECT_FALSE(namesPrune(std::array{&pruned}, std::array{larger.search.get()}));
  const std::string complaint = "damaged names structure (already pruned?)\n";
  EXPECT_EQ(captured.err, complaint + complaint + complaint + complaint + complaint);
}

TEST(NamesPrune, AnArcBetweenNetsKeepsEachPhoneInTheOtherSet) {
  const Spotter one({"a", "b", "c"}, {"ab", {"a", "b"}}, 1);
  setArray(one.search->netFirstOutput, one.search->netCount, States{0, 7});
  resizeArray(one.search->namesCrcs, one.search->netCount = 1, 2);
  one.search->outputCount = 14;
  one.search->models[1].output += 7;
  const auto pruned = namesPrune(std::array{one.names.get(), one.names.get()}, std::array{one.search.get()});
  for (const RecordPtr<Names>& names : pruned.value()) {
    EXPECT_EQ(phoneNames(*names), (Texts{".pau", "a", "b", ".garbage", ".any", ".nota", "c"}));
    EXPECT_EQ(names->stateCount, 2);
  }
}

TEST(NamesPrune, ALargeSetIsWrittenWithoutResizingAtEveryName) {
  Texts phones;
  for (int i = 0; i < 3000; ++i) phones.push_back("p" + std::to_string(i));
  const RecordPtr<Names> names = makeNames(phones);
  NamesUsage usage(*names);
  std::ranges::fill(usage.states, 1);
  RecordPtr<Names> pruned;
  {
    const ResizeLog log;
    pruned = namesPruneOne(*names, std::move(usage));
    EXPECT_LE(log.sizes.size(), 64u);  // Far fewer than the names.
  }
  ASSERT_TRUE(pruned);
  EXPECT_EQ(phoneNames(*pruned), phoneNames(*names));
  EXPECT_EQ(namesStateName(*pruned, 2999), namesStateName(*names, 2999));
}

TEST(NamesRename, AClashingTemporaryPhonemeTakesItsPhoneAlong) {
  const Spotter a({"a", "a~", "b"}, {"x", {".pau", "a", "a~"}}, 1), b({"a", "c"}, {"y", {".pau", "a", "a"}}, 1);
  Names& names = *b.names;
  resizeArray(names.temps, names.tempCount, 1)[0] = {names.phones[1].nameOffset, 2};
  namesSetPhoneName(names, 1, "e");
  ASSERT_EQ(namesAppendSearch(a.search.get(), b.search.get(), &names, "~", nullptr), kRenameOk);
  EXPECT_EQ(phoneNames(names), (Texts{".pau", "e", "c~", ".garbage", ".any", ".nota", "a~~"}));
  EXPECT_EQ(labelText(*b.search, 1), ".pau");
  EXPECT_EQ(labelText(*b.search, 3), "a~~");
  EXPECT_EQ(namesAppendSearch(a.search.get(), b.search.get(), &names, "", nullptr), kRenameNoSuffix);
}

TEST(NamesRename, AUniqueNameAddsTheSuffixUntilNoPhoneOfTheSearchHasIt) {
  const Spotter a({"a", "a~", "a~~", "b"}, {"x", {".pau", "a", "a~", "a~~", "b"}}, 1);
  const std::pair<std::pair<std::string_view, std::string_view>, std::string_view> cases[]{
      {{"a", "~"}, "a~~~"}, {{"b", "~"}, "b~"}, {{"c", "~"}, "c~"}, {{"a", "~~"}, "a~~~~"}, {{"x", "#"}, "x#"}};
  for (const auto& [input, unique] : cases) {
    EXPECT_EQ(std::string_view(namesUniqueName(input.first, input.second, *a.search)), unique) << input.first;
  }
}

TEST(NamesPrune, AStateIsFoundByNameOrGetsTheOldStateCount) {
  const RecordPtr<Names> old = makeNames({"a", "b", "c"});
  const RecordPtr<Names> pruned = makeNames({"c", "x", "a"});
  const uint16_t absent = old->stateCount;
  // .pau, c, x, a against .pau, a, b, c.
  const uint16_t expected[]{0, 3, absent, 1};
  ASSERT_EQ(pruned->stateCount, std::size(expected));
  for (uint16_t state = 0; state < pruned->stateCount; ++state) {
    EXPECT_EQ(namesFindStateName(state, *old, *pruned), expected[state]) << state;
  }
}

class Durations : public testing::Test {
 protected:
  Durations() {
    durModelInsert(DurSide::Right, States{1, 1, 3}, {40000, 50000}, *model_);
    durModelInsert(DurSide::Right, States{1, 1, 0}, {}, *model_);
    durModelInsert(DurSide::Right, States{1, 1, 2}, {30000, 60000}, *model_);
    durModelInsert(DurSide::Left, States{1}, {10000, kUnsetDuration}, *model_);
  }

  static DurationRange rightOf(const DurModel& model, const States& path) {
    const DurModelNode& node = model.nodes[durModelFind(DurSide::Right, path, model).value()];
    return {node.minDur, node.maxDur};
  }

  // Of the first node in the chain a b c.
  DurationRange bounds() {
    uint32_t next[]{1, 2, 3};
    StoredNode nodes[3];
    for (uint32_t i = 0; i < 3; ++i)
      nodes[i] = {.name = i + 1, .minDur = 1, .maxDur = 2, .succCount = 1, .succ = next + i};
    StoredGraph graph{.nodeCount = 3, .nodes = nodes};
    durationSetStateBounds(graph, *names_, 0, *model_);
    EXPECT_EQ(nodes[1].maxDur, 2);
    return {nodes[0].minDur, nodes[0].maxDur};
  }

  RecordPtr<Names> names_ = makeNames({"a", "b", "c"});
  RecordPtr<DurModel> model_ = durModelCreate(*names_);
};

TEST_F(Durations, MeansSkipUnsetValuesAndTheDeepestContextWins) {
  durModelFillMeans(*model_);
  EXPECT_EQ(rightOf(*model_, {1}), (DurationRange{35000, 55000}));
  EXPECT_EQ(bounds(), (DurationRange{20000, 60000}));
  EXPECT_FALSE(durModelFind(DurSide::Right, States{1, 1, 4}, *model_));
  EXPECT_FALSE(durModelInsert(DurSide::Right, States{1, 7}, {}, *model_));
}

TEST_F(Durations, ALongContextDoesNotWalkEveryPathOfABranchingNetwork) {
  ASSERT_TRUE(durModelInsert(DurSide::Right, States(kLongestDurationPath, 2), {3, 9}, *model_));
  uint32_t both[]{0, 1};
  const StoredNode node{.name = 2, .succCount = 2, .succ = both};
  StoredNode nodes[]{node, node};
  EXPECT_EQ(durEstimate(DurSide::Right, {.nodeCount = 2, .nodes = nodes}, 0, States{2}, *model_),
            (DurationRange{3, 9}));
}

TEST_F(Durations, ManyContextsAreAddedWithoutResizingAtEveryStep) {
  constexpr uint16_t kContexts = 2000;
  const RecordPtr<Names> names = makeNames(std::vector<std::string>(kContexts, "s"));
  const RecordPtr<DurModel> model = durModelCreate(*names);
  {
    const ResizeLog log;
    for (uint16_t state = kContexts; state-- > 0;) {
      ASSERT_TRUE(durModelInsert(DurSide::Left, States{0, state}, {state, kUnsetDuration}, *model));
    }
    EXPECT_LE(log.sizes.size(), 2 * std::bit_width(size_t{4} * kContexts));  // One for each doubling of either array.
  }
  ASSERT_EQ(model->nodeCount, 2u * model->stateCount + kContexts);
  for (const uint16_t state : {0, 1, 1999}) {
    const uint32_t node = durModelFind(DurSide::Left, States{0, state}, *model).value();
    EXPECT_EQ(model->nodes[node].key, state);
    EXPECT_EQ(model->nodes[node].minDur, state);
  }
}

TEST_F(Durations, RemappingDropsContextsThatTheNewSetLacks) {
  const RecordPtr<Names> other = makeNames({"c", "a"});
  const RecordPtr<DurModel> remapped = durModelRemap(*model_, *names_, *other);
  EXPECT_EQ(rightOf(*remapped, {2, 2, 1}), (DurationRange{40000, 50000}));
  EXPECT_EQ(rightOf(*remapped, {2}), (DurationRange{40000, 50000}));
  EXPECT_TRUE(failsAs(remapDurModel(*model_, *other, *names_),
                      {DataFlowRC::InvalidArgument, "The duration model was not made for the name set."}));
  EXPECT_FALSE(durModelRemap(*model_, *other, *names_));
}

TEST_F(Durations, AModelThatIsNoForestIsRefused) {
  const uint32_t inner = durModelFind(DurSide::Right, States{1, 1}, *model_).value();
  for (const uint32_t child : {inner, 0u, model_->nodeCount}) {
    model_->nodes[inner].children[0] = child;
    EXPECT_TRUE(failsAs(remapDurModel(*model_, *names_, *names_),
                        {DataFlowRC::InvalidArgument, "The duration model is damaged."}));
    EXPECT_EQ(bounds(), (DurationRange{1, 2}));
  }
}

}  // namespace
}  // namespace vrn::test
