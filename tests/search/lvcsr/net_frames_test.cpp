// The search scored by a net, frame by frame.
#include "search/lvcsr/net_frames.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/base/format.h"
#include "nn/convert/cnn_convert.h"
#include "search/lvcsr/lvcsr_rig.h"
#include "support/random_nets.h"

namespace vrn::test {
namespace {

// Checks that a search scored by a net ends up where the net's own outputs would take it. The
// tests run a net by itself, feed its outputs to one search as a table, hand the net to a second
// search on the same graph, and compare the best token scores. Deep and three-layer nets are
// covered, as are outputs for extra models and calls that must be refused without pushing a frame.
constexpr uint32_t kStates = 4;
constexpr uint16_t kInputs = 6;

struct Scored {
  LvcsrTables tables{kStates, 2};
  // Arcs into state s carry model s mod 4, except that states 3 and 7 are entered by reserved
  // arcs, so the emitting arcs use models 0 to 2. It is built from tables, which must stay
  // declared above it.
  RcPtr<dynatrans> graph = randomLvcsrGraph(3, tables, 9, kStates, 2);
  ModelNames names = modelNames(kStates);

  SearchPtr start() {
    SearchPtr search = openSearch(*graph, names);
    zarn_search_seed(*search, *graph);
    return search;
  }
  // The search after the given outputs of a net, handed over as a table.
  SearchPtr byTable(const std::vector<std::vector<int16_t>>& outputs) {
    SearchPtr search = start();
    // One source serves the whole loop because it counts the rows it has given; a new one per
    // frame would hand out the first row again and again.
    TableFrames table(kStates, outputs);
    for (size_t t = 0; t < outputs.size(); ++t) zarn_search_push_frame(*search, table);
    return search;
  }
};

// The first entry is taken as the best of a sorted list. An empty list gives -1e30F, so a search
// that lost its tokens does not match one that kept them.
float bestOf(zarn_search& search) { return search.active->count ? search.active->entries[0]->score : -1e30F; }

// The pointers borrow the rows and carry no length: the frames must outlive them, and a row must
// have a value for each input of the net.
std::vector<const int16_t*> pointersTo(const std::vector<std::vector<int16_t>>& frames) {
  std::vector<const int16_t*> pointers;
  for (const auto& frame : frames) pointers.push_back(frame.data());
  return pointers;
}

TEST(LvcsrNetFrames, ANetScoresTheFramesAsItsOwnOutputsWould) {
  Scored scored;
  const Owned<DnnNet> net = dnnInit(randomAcousticNet({kInputs, 8, kStates}));
  ASSERT_TRUE(net);
  std::vector<float> matrix;
  std::vector<std::vector<int16_t>> expected;
  std::vector<std::vector<int16_t>> features;
  for (int t = 0; t < 5; ++t) {
    const std::vector<int16_t> frame = randomFeatures(kInputs, 10 + t);
    features.push_back(frame);
    std::vector<int16_t> outputs(kStates);
    ASSERT_TRUE(dnnThink(*net, {DnnVectorType::Fixed, frame.data()}, {DnnVectorType::Fixed, outputs.data()}).ok());
    expected.push_back(outputs);
    // Row after row, five frames of six features make 30 floats; 4096 in fixed point becomes 1.0.
    for (const int16_t x : frame) matrix.push_back(static_cast<float>(x) / 4096);
  }
  SearchPtr byTable = scored.byTable(expected);
  SearchPtr byNet = scored.start();
  ASSERT_TRUE(pushNetFrames(*byNet, {.dnn = net.get()}, pointersTo(features)).ok());
  EXPECT_EQ(byNet->nframes, 5);
  // Exact, because both searches add up the same 16-bit scores over the same graph.
  EXPECT_EQ(bestOf(*byNet), bestOf(*byTable));

  // Float rows go through the same net; a row shorter than its input is refused.
  SearchPtr byRows = scored.start();
  ASSERT_TRUE(pushFeatureRows(*byRows, {.dnn = net.get()}, matrix, kInputs).ok());
  EXPECT_EQ(byRows->nframes, 5);
  EXPECT_NEAR(bestOf(*byRows), bestOf(*byTable), 0.05);
  // At five to a row the 30 floats would still make six whole rows, so the net's input width, not
  // the length of the matrix, gives the mistake away.
  const ZarnStatus shortRows = pushFeatureRows(*byRows, {.dnn = net.get()}, matrix, kInputs - 1);
  EXPECT_EQ(zarnCode(shortRows), 0x13000000U);
  EXPECT_EQ(shortRows.message(),
            format("LVCSR search: rows of %d features for a net of %d inputs", kInputs - 1, int{kInputs}));
  EXPECT_EQ(zarn_search_push_matrix(*byRows, {.dnn = net.get()}, matrix, kInputs - 1), 0x13000000U);
  EXPECT_EQ(byRows->nframes, 5);
}

TEST(LvcsrNetFrames, TheThreeLayerRuntimeScoresWhenThereIsNoDeepNet) {
  Scored scored;
  using enum DnnActivation;
  const Owned<DnnNet> deep =
      dnnInit(randomNet({{kInputs + 1, Linear, DnnLayerType::kBias}, {9, Sigmoid}, {kStates, Sigmoid}}));
  ASSERT_TRUE(deep);
  const RecordPtr<CnnC> model = dnnToCnnC(*deep);
  ASSERT_TRUE(model);
  const Owned<CnnNet> net = cnnInit(*model);
  std::vector<std::vector<int16_t>> features;
  std::vector<std::vector<int16_t>> expected;
  for (int t = 0; t < 4; ++t) {
    features.push_back(randomFeatures(kInputs, 20 + t));
    std::vector<int16_t> outputs(kStates);
    cnnThink(*net, features.back(), outputs);
    expected.push_back(outputs);
  }
  SearchPtr byTable = scored.byTable(expected);
  SearchPtr byNet = scored.start();
  ASSERT_EQ(zarn_search_push_frames_net(*byNet, {.cnn = net.get()}, pointersTo(features)), 0U);
  EXPECT_EQ(byNet->nframes, 4);
  EXPECT_EQ(bestOf(*byNet), bestOf(*byTable));
}

// Of the three extra models the net has outputs for two, which it scores; the third keeps its constant score.
TEST(LvcsrNetFrames, ANetWithOutputsForExtraModelsScoresThem) {
  Scored scored;
  // Must come before start(), which hands the names to the search: four states and three extras
  // make seven models.
  scored.names = modelNames(kStates, 3);
  using enum DnnActivation;
  const Owned<DnnNet> deep =
      dnnInit(randomNet({{kInputs + 1, Linear, DnnLayerType::kBias}, {9, Sigmoid}, {kStates + 2, Sigmoid}}));
  ASSERT_TRUE(deep);
  const RecordPtr<CnnC> model = dnnToCnnC(*deep);
  ASSERT_TRUE(model);
  const Owned<CnnNet> cnn = cnnInit(*model);
  const std::vector<std::vector<int16_t>> features = {randomFeatures(kInputs, 40)};

  for (const bool byCnn : {false, true}) {
    std::vector<int16_t> outputs(kStates + 2);
    if (byCnn) {
      cnnThink(*cnn, features[0], outputs);
    } else {
      ASSERT_TRUE(
          dnnThink(*deep, {DnnVectorType::Fixed, features[0].data()}, {DnnVectorType::Fixed, outputs.data()}).ok());
    }
    SearchPtr search = scored.start();
    zarn_search_set_nota_model(*search, 0.5F, 0, 1000);
    const ScoreNets nets = byCnn ? ScoreNets{.cnn = cnn.get()} : ScoreNets{.dnn = deep.get()};
    ASSERT_TRUE(pushNetFrames(*search, nets, pointersTo(features)).ok());
    std::vector<float> expected;
    for (const int16_t x : outputs) expected.push_back(static_cast<float>(x) / 1024);
    // The constant passes through 16 bits on its way: ln 0.5 in Q10 is about -710, read back as
    // about -0.69.
    expected.push_back(static_cast<float>(saturate16(std::log(0.5F) * 1024)) / 1024);
    EXPECT_EQ(std::vector<float>(search->stepScores.begin(), search->stepScores.end()), expected) << byCnn;
    EXPECT_EQ(search->intScores[kStates], outputs[kStates]) << byCnn;
  }
}

TEST(LvcsrNetFrames, ANetOfMoreOutputsThanModelsOrNoNetIsRefused) {
  Scored scored;
  const Owned<DnnNet> net = dnnInit(randomAcousticNet({kInputs, 8, kStates + 1}));
  SearchPtr search = scored.start();
  const std::vector<int16_t> frame = randomFeatures(kInputs);
  const int16_t* frames[] = {frame.data()};
  const ZarnStatus tooWide = pushNetFrames(*search, {.dnn = net.get()}, frames);
  EXPECT_EQ(zarnCode(tooWide), 0x13000000U);
  EXPECT_EQ(tooWide.message(), format("LVCSR search: a frame of %u scores for %u models", kStates + 1, kStates));
  EXPECT_EQ(zarn_search_push_frames_net(*search, {.dnn = net.get()}, frames), 0x13000000U);
  EXPECT_EQ(search->framesPushed, 0);
  // No net at all pushes nothing either, and says so.
  EXPECT_EQ(pushNetFrames(*search, {}, frames).message(), "LVCSR search: no net to score the frames");
  EXPECT_EQ(zarn_search_push_frames_net(*search, {}, frames), 0x13000000U);
  // A whole row of the right width, so that what is refused is the missing net.
  const std::vector<float> row(kInputs);
  EXPECT_EQ(pushFeatureRows(*search, {}, row, kInputs).message(), "LVCSR search: no deep net to score the rows");
  EXPECT_EQ(zarn_search_push_matrix(*search, {}, row, kInputs), 0x13000000U);
  EXPECT_EQ(search->framesPushed, 0);
}

}  // namespace
}  // namespace vrn::test
