#include "search/lvcsr/recog_setup.h"

#include <gtest/gtest.h>

#include "core/records/retired_front_ends.h"

namespace vrn::test {
namespace {

TEST(RecogSetup, TakesTheFramePeriodFromTheMfccConfigurationThenTheFilterBank) {
  Owned<zarn_recog_setup> setup;
  int owner = 0;
  ASSERT_EQ(zarn_recog_setup_new(nullptr, &owner, &owner, std::nullopt, 10, 16000, setup), 0);
  EXPECT_EQ(zarn_recog_setup_frame_ms(*setup), 10);
  EXPECT_EQ(setup->mfcc->sampleRate, 16000);
  EXPECT_EQ(setup->mfcc->windowMs, 0);
  EXPECT_EQ(setup->mfcc->options, mfccddConfigNew().options);
  EXPECT_EQ(zarn_recog_setup_second(*setup), &owner);

  ASSERT_EQ(zarn_recog_setup_from_constants(nullptr, nullptr, std::nullopt, nullptr, setup), 0);
  EXPECT_FALSE(setup->mfcc);
  EXPECT_EQ(zarn_recog_setup_frame_ms(*setup), 15);
  setup->filterBank = makeOwned<fbankConfig>(fbankDefaultConfig());
  setup->filterBank->shiftMs = 12.5F;
  EXPECT_EQ(zarn_recog_setup_frame_ms(*setup), 12.5F);
  zarn_recog_setup_free(std::move(setup));
}

// Each stored version keeps the six fields in the same places.
template <typename Constants>
void expectConfigurationOf() {
  RecordPtr<Constants> constants = newRecord<Constants>();
  constants->shiftMs = 12;
  constants->windowMs = 25;
  constants->sampleRate = 16000;
  constants->filterCount = 40;
  constants->cepstrumCount = 13;
  constants->deltaWindow = 7;
  const RcPtr<CntrObj> object = makeObject(std::move(constants));
  Owned<zarn_recog_setup> setup;
  ASSERT_EQ(zarn_recog_setup_from_constants(nullptr, nullptr, std::nullopt, object.get(), setup), 0);
  ASSERT_TRUE(setup->mfcc);
  const MfccConfig& c = *setup->mfcc;
  EXPECT_EQ(std::tuple(c.shiftMs, c.windowMs, c.sampleRate, c.filterCount, c.cepstrumCount, c.deltaWindow),
            std::tuple(12.0F, 25.0F, 16000, 40, 13, 7));
  EXPECT_EQ(c.options, mfccddConfigNew().options);
  EXPECT_EQ(zarn_recog_setup_frame_ms(*setup), 12);
}

TEST(RecogSetup, CopiesTheFrontEndOfMfccConstantsOfEveryVersion) {
  expectConfigurationOf<MfccConstants>();
  expectConfigurationOf<MfccConstants5>();
  expectConfigurationOf<MfccConstants1>();
  // Another object is no MFCC configuration.
  Owned<zarn_recog_setup> setup;
  const RcPtr<CntrObj> other = makeObject(newRecord<FbankConstants>());
  ASSERT_EQ(zarn_recog_setup_from_constants(nullptr, nullptr, std::nullopt, other.get(), setup), 0);
  EXPECT_FALSE(setup->mfcc);
}

TEST(RecogSetup, ParsesDurationsOnlyFromAText) {
  Owned<zarn_recog_setup> setup;
  ASSERT_EQ(zarn_recog_setup_new(nullptr, nullptr, nullptr, std::nullopt, 10, 16000, setup), 0);
  EXPECT_EQ(zarn_recog_setup_durations(*setup), nullptr);
  ASSERT_EQ(zarn_recog_setup_new(nullptr, nullptr, nullptr, "{aa-1 25 104}", 10, 16000, setup), 0);
  ASSERT_NE(zarn_recog_setup_durations(*setup), nullptr);
  EXPECT_EQ(zarn_recog_setup_durations(*setup)->minMs.size(), 1U);
}

}  // namespace
}  // namespace vrn::test
