/*
 * Checks search models: their limits on segments, validity, conversion, copying, and the move to
 * another set of names. The fixture builds a small model of two phrases, and the tests alter
 * either the builder and build again, or the finished record directly. Records made by conversion
 * or copying are checked for arrays of their own, and range lookup is tested apart from the model.
 */
#include "speech/search_model.h"

#include <gmock/gmock.h>

#include <cstring>

#include "support/search_models.h"

namespace vrn::test {
namespace {

class SearchModel : public testing::Test {
 protected:
  SearchModel() {
    builder_.addPhrase({{"ab", {"a", "b"}}, {"c", {"c"}}});
    builder_.addPhrase({{"cccc", {"c", "c", "c", "c"}}});
    builder_.states[3].phones.clear();
    model_ = builder_.build();
  }

  // The builder refers to the names, so they are declared, and thus constructed, before it.
  RecordPtr<Names> names_ = makeNames({"a", "b", "c"});
  SearchBuilder builder_{*names_};
  RecordPtr<searchfC> model_;
};

TEST_F(SearchModel, BoundsItsSegmentsUnlessItHasLoops) {
  EXPECT_EQ(searchfCMaxLabels(*model_, LabelKind::Word), 3u);
  EXPECT_EQ(searchfCMaxLabels(*model_, LabelKind::Phone), 3u);
  EXPECT_EQ(searchfCMaxLabels(*model_, LabelKind::State), 4u);
  // A state that follows itself makes a loop, so there is no bound, which is reported as 0.
  builder_.states[1].successors.push_back(1);
  EXPECT_EQ(searchfCMaxLabels(*builder_.build(), LabelKind::State), 0u);
}

TEST_F(SearchModel, IsInvalidIfItsStatesClaimMoreArcsThanThereAre) {
  ASSERT_TRUE(searchfCIsValid(*model_));
  // With the other counts at 0, the successor counts are left to be caught. No single one exceeds
  // the arcs there are, so they have to be added up.
  std::fill_n(model_->stateWord, model_->stateCount, 0);
  std::fill_n(model_->predecessorCount, model_->stateCount, 0);
  std::fill_n(model_->successorCount, model_->stateCount, model_->arcCount);
  EXPECT_FALSE(searchfCIsValid(*model_));
}

TEST_F(SearchModel, IsConvertedFromTheEarlierLayoutWithoutItsPadding) {
  model_->nnsvThreshold = -5;
  // This value and confExpMean must not come through the conversion, unlike the threshold.
  model_->traceTableSize = 0xFFFFFFFF;
  model_->confExpMean = 7;
  searchfC15 older;
  // The bytes include the array pointers, so `older` borrows from the model, and the conversion
  // must copy the arrays.
  std::memcpy(&older, model_.get(), sizeof older);

  const RecordPtr<searchfC> converted = convertSearchfC15(older);
  ASSERT_TRUE(searchfCIsValid(*converted));
  EXPECT_NE(converted->markup, model_->markup);
  EXPECT_EQ(labelText(*converted, 2), "cccc");
  EXPECT_EQ(converted->nnsvThreshold, -5);
  EXPECT_EQ(converted->traceTableSize, 0u);
  EXPECT_EQ(converted->confExpMean, 0);
}

TEST_F(SearchModel, CopiesIntoAnEmptyRecordWithArraysOfItsOwn) {
  searchfC copy{};
  searchfCCopyInto(copy, *model_);
  ASSERT_TRUE(searchfCIsValid(copy));
  EXPECT_EQ(copy.stateCount, model_->stateCount);
  EXPECT_EQ(copy.modelCount, model_->modelCount);
  EXPECT_NE(copy.models, model_->models);
  EXPECT_NE(copy.successorCount, model_->successorCount);
  EXPECT_TRUE(std::equal(copy.successorCount, copy.successorCount + copy.stateCount, model_->successorCount));
  EXPECT_EQ(labelText(copy, 2), "cccc");
  // The copy is a plain local record, so its arrays are freed by hand.
  freeArrays(copy);
}

TEST_F(SearchModel, MovesToAnotherNameSetByStateName) {
  const RecordPtr<Names> other = makeNames({"x", "c", "y", "a"});
  // The set has 7 outputs and "a" is 1, so this becomes 8. A value past the outputs isn't looked
  // up by name but moves with the count: 7 grows to 8, so 8 becomes 9, while the output of "a"
  // goes from 1 to 4.
  model_->models[0].svOutput += model_->outputCount;
  // No state has number 500, so it stays, and the record's svOutput comes out the same.
  model_->models[3].output = 500;
  searchfCRemapNames(*model_, *names_, *other);

  std::vector<std::pair<int, int>> outputs;
  for (const StateModel& record : std::span(model_->models, 4)) outputs.emplace_back(record.output, record.svOutput);
  EXPECT_EQ(outputs, (std::vector<std::pair<int, int>>{{4, 9}, {2, 2}, {2, 2}, {500, 500}}));
  EXPECT_EQ(model_->outputCount, 8);
  EXPECT_EQ(model_->namesCrcs[0], namesCrc(*other));

  const std::array<const Names*, 1> original{names_.get()};
  // The model has a checksum to fill, so an empty list of sets is refused.
  EXPECT_FALSE(searchfCUpdateNamesCrcs(*model_, {}));
  EXPECT_TRUE(searchfCUpdateNamesCrcs(*model_, original));
  EXPECT_EQ(model_->namesCrcs[0], namesCrc(*names_));
  // A checksum marked as absent stays absent, though the update succeeds.
  model_->namesCrcs[0] = kNoNamesCrc;
  EXPECT_TRUE(searchfCUpdateNamesCrcs(*model_, original));
  EXPECT_EQ(model_->namesCrcs[0], kNoNamesCrc);
}

TEST(RangeLookup, FindsTheNetOfAnOutput) {
  // The result is the last start not above the key: 39 is still in range 0, 40 opens range 1, and
  // 500 falls in the last. Without starts it is 0.
  const uint16_t starts[] = {0, 40, 80};
  for (const auto& [key, index] : {std::pair(39, 0), {40, 1}, {500, 2}}) {
    EXPECT_EQ(lookupRangeIndexU16(starts, key), index);
  }
  EXPECT_EQ(lookupRangeIndexU16({}, 5), 0);
}

}  // namespace
}  // namespace vrn::test
