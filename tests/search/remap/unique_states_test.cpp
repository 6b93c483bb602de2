/*
 * Runs the two remapping calls on a phrase whose states share outputs, and checks that later users
 * of an output get one of their own while the scores stay as they were. The fixture holds the
 * phrase and a small random net. input() builds the model, a remapping call fills the slots behind
 * out_ and nets_, and expectSameBehaviour() compares the old and new nets on the same features.
 * The last test walks through the failures, after which the slots must still be empty.
 */
#include "search/remap/unique_states.h"

#include <gmock/gmock.h>

#include <numeric>

#include "nn/convert/dnn_convert.h"
#include "search/spot/phone_map.h"
#include "search/spot/spotting.h"
#include "support/console_capture.h"
#include "support/random_nets.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// The phrase "a b a b a" and a garbage state, over seven regular outputs.
class UniqueStates : public testing::Test, public Spotting {
 protected:
  UniqueStates() { builder.addPhrase({{"ababa", {"a", "b", "a", "b", "a", ".garbage"}}}); }

  // Builds the model from the builder as it stands, so changes to the builder have to come before
  // this call. The result borrows the model and the names, and later edits to the names are seen
  // through it.
  RemapInput input(uint16_t verbosity = 0) {
    model = builder.build();
    return {.verbosity = verbosity, .search = model.get(), .names = names.get()};
  }

  static std::vector<int16_t> scoresOf(DnnNet& net) {
    const std::vector<int16_t> features = randomFeatures(net.inputCount());
    std::vector<int16_t> scores(dnnGetNumOutputs(net));
    EXPECT_TRUE(dnnThink(net, {DnnVectorType::Fixed, features.data()}, {DnnVectorType::Fixed, scores.data()}).ok());
    return scores;
  }

  // Each state is scored as it was, and the three copies fit together.
  void expectSameBehaviour(DnnNet& newNet) {
    const std::vector<int16_t> before = scoresOf(*net_);
    const std::vector<int16_t> after = scoresOf(newNet);
    ASSERT_EQ(after.size(), newNames_->stateCount);
    // State 0 is the garbage state. Its output lies one past those of the net, such as 7 where the
    // net has 0 to 6, so it has no score to compare and the loop starts at 1.
    for (uint32_t state = 1; state < model->stateCount; ++state) {
      EXPECT_EQ(after.at(modelOfState(*newSearch_, state).output), before[modelOfState(*model, state).output]);
    }
    EXPECT_EQ(namesStateName(*newNames_, modelOfState(*newSearch_, 0).output), ".garbage");
    EXPECT_EQ(namesStateName(*newNames_, newNames_->phones[7].midState), ".garbage");
    EXPECT_EQ(backgroundOutput(*newSearch_), newNames_->stateCount);
    SpotFrameBuffers frames(*spotFrameLayout(*newSearch_));
    EXPECT_TRUE(searchCreate(*newSearch_, std::array<const Names*, 1>{newNames_.get()}, {}, frames.spans()));
  }

  // The outputs of the net do not depend on each other.
  Owned<DnnNet> net_ = dnnConvert(
      *dnnInit(randomNet({{5, DnnActivation::Linear, DnnLayerType::kBias}, {7, DnnActivation::Linear}})), NNAM_S08);
  RecordPtr<searchfC> newSearch_;
  RecordPtr<Names> newNames_;
  RecordPtr<DnnC> newDnn_;
  Owned<DnnNet> newNet_;
  Vector<int32_t> map_;
  // Points at the fields above, so a second call writes to the same slots, and results that are
  // still needed have to be moved out first.
  const RemapOutput out_{&newSearch_, &newNames_, &map_};
  const RemapNets nets_{.dnn = dnnGetC<DnnC>(*net_), .dnnCopy = &newDnn_};
};

TEST_F(UniqueStates, GiveEachFurtherUserOfAnOutputANewOne) {
  builder.flags |= kSearchTwoSvNets;
  test::ConsoleCapture captured;
  ASSERT_EQ(getModelWithUniqueStates(input(3), nets_, out_), kRemapOk);
  EXPECT_THAT(captured.out, HasSubstr("duplicating nodes: 1 2 1 \n"));

  // State 0 is ".garbage", and states 1 to 5 are a b a b a. The first a and b keep outputs 1 and
  // 2, the other three states get 7, 8 and 9, and ".garbage" moves up from 7 to 10.
  EXPECT_THAT(map_, ElementsAre(10, 1, 2, 7, 8, 9));
  EXPECT_EQ(namesStateName(*newNames_, 9), "a:NEW9");
  EXPECT_EQ(modelOfState(*newSearch_, 3).svOutput, newSearch_->outputCount);
  expectSameBehaviour(*dnnInit(*newDnn_));

  // Once unique, nothing changes.
  const RecordPtr<searchfC> unique = std::move(newSearch_);
  const RecordPtr<Names> uniqueNames = std::move(newNames_);
  ASSERT_EQ(getModelWithUniqueStates({.search = unique.get(), .names = uniqueNames.get()}, nets_, out_), kRemapOk);
  EXPECT_EQ(namesCrc(*newNames_), namesCrc(*uniqueNames));
  EXPECT_EQ(newSearch_->modelCount, unique->modelCount);
}

TEST_F(UniqueStates, GiveEachRepeatedPhoneACopyThatIsANeighbourLikeItsSource) {
  // "c" has a begin state for each neighbour and a context-free one, and "d" a table.
  const size_t phones = names->phoneCount;
  const std::span begin = allocateArray(names->phones[3].beginStates, names->phones[3].nBegin, phones + 1);
  std::iota(begin.begin(), begin.end(), 100);
  const std::span table = allocateArray(names->phones[4].ctxStates, names->phones[4].ctxCount, phones * phones);
  std::iota(table.begin(), table.end(), 200);
  names->phones[4].ctxStateCount = 1;

  test::ConsoleCapture captured;
  const std::array<std::string_view, 1> neverCopied{"b"};
  ASSERT_EQ(getModelWithUniqueStatesAndPhones(input(3), net_.get(), out_, &newNet_, neverCopied), kRemapOk);
  EXPECT_THAT(captured.out, HasSubstr("Added PHN name 'a:NEW11'\n"));

  // "b" is exempt, so state 4 still uses output 2, and just the second and third a get new
  // outputs, 7 and 8.
  EXPECT_THAT(map_, ElementsAre(kSpecialState, 1, 2, 7, 2, 8));
  expectSameBehaviour(*newNet_);
  EXPECT_EQ(searchfCPhoneOfState(*newSearch_, *newNames_, 5).phone, 11);
  EXPECT_STREQ(newSearch_->markup + searchfCStatePhoneLabel(*newSearch_, 5), "a:NEW11");
  // Phones 10 and 11 are the copies of phone 1, so both take its 101, and the context-free 110
  // moves to the end.
  EXPECT_THAT(beginStatesOf(newNames_->phones[3]).last(4), ElementsAre(109, 101, 101, 110));
  EXPECT_EQ(ctxStatesOf(newNames_->phones[4]).size(), 12u * 12);
  // The table grows from 10 x 10 to 12 x 12: column 11 repeats column 1, and row 10 repeats row 1.
  EXPECT_EQ(newNames_->phones[4].ctxStates[2 * 12 + 11], table[2 * phones + 1]);
  EXPECT_EQ(newNames_->phones[4].ctxStates[10 * 12 + 3], table[1 * phones + 3]);
}

TEST_F(UniqueStates, CanBeLeftAsTheyAre) {
  RemapInput in = input();
  in.remap = false;
  ASSERT_EQ(getModelWithUniqueStatesAndPhones(in, net_.get(), out_, &newNet_), kRemapOk);
  EXPECT_THAT(map_, ElementsAre(7, 1, 2, 1, 2, 1));
  expectSameBehaviour(*newNet_);
}

TEST_F(UniqueStates, HandNothingOutAfterAFailure) {
  const CnnC cnn{};
  RecordPtr<CnnC> cnnCopy;
  const RemapInput in = input();
  const auto expectFailure = [&](const auto& call, int code, const char* message) {
    test::ConsoleCapture captured;
    EXPECT_EQ(call(), code);
    EXPECT_THAT(captured.out, testing::EndsWith(message));
    EXPECT_FALSE(newSearch_ || newNames_ || newDnn_ || newNet_ || cnnCopy || !map_.empty());
  };
  // Returns a closure that holds a copy of `nets`, since the parameter is gone by the time
  // expectFailure() makes the call.
  const auto states = [&](RemapNets nets) { return [=, this] { return getModelWithUniqueStates(in, nets, out_); }; };
  const auto phones = [&] { return getModelWithUniqueStatesAndPhones(in, net_.get(), out_, &newNet_); };

  expectFailure(states({}), -1, "NULL pointer(s) (1)");
  expectFailure(states({.cnn = &cnn}), -2, "NULL pointer(s) (2)");
  expectFailure(states({&cnn, nets_.dnn, &cnnCopy}), -3, "two acoustic model inputs");
  expectFailure(states({.cnn = &cnn, .dnnCopy = &newDnn_}), -4, "NULL cnn acoustic model output");
  expectFailure(states({.cnn = &cnn, .cnnCopy = &cnnCopy}), -4, "ERROR: netC code not yet implemented\n");
  expectFailure([&] { return getModelWithUniqueStatesAndPhones(in, nullptr, out_, &newNet_); }, 0xFFFF, "(1)");

  names->phones[1].midState = kNoState;
  expectFailure(phones, 65436, "ERROR in finding phoneme associated with state: 1\n");
  names->phones[1].midState = 1;
  // Brings stateCount plus extraOutputCount to 65535, the most that 16 bits hold, so there is no
  // room for the copies.
  names->extraOutputCount = UINT16_MAX - names->stateCount;
  expectFailure(states(nets_), kRemapUnfit, "");
  expectFailure(phones, kRemapUnfit, "");
}

}  // namespace
}  // namespace vrn::test
