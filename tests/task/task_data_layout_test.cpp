// Task data fixtures, written field by field from the table of layouts 1 to 11: where each field stands in each
// layout, and what it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "support/random_record.h"
#include "task/data/task_data.h"
#include "task/packed_bytes.h"
#include "task/search_bytes.h"

namespace vrn::test {
namespace {

// The columns of the table: layout 1, layouts 2 and 3, 4 to 7, 8, 9, and 10 and 11.
constexpr int kColumns = 6;
constexpr int kNo = -1;

int columnOf(int layout) {
  if (layout == 1) return 0;
  if (layout <= 3) return 1;
  if (layout <= 7) return 2;
  return layout == 8 ? 3 : layout == 9 ? 4 : 5;
}

// The layout of the feature object that each layout of task data holds.
int featureLayoutOf(int layout) {
  if (layout <= 2) return 1;
  if (layout <= 4) return layout - 1;
  return layout <= 6 ? 4 : 5;
}

struct Item {
  int position[kColumns];  // Of the item's first field.
  std::function<void(PackedBytes&, int layout)> write;
};

// Every field in the order of layout 11, with fixture values that differ from each other. Counts of records are 0,
// but for one search and one feature object of the layout's own, and one operating point.
std::vector<Item> items() {
  const auto text16 = [](std::string text) { return [text](PackedBytes& b, int) { b.text16(text); }; };
  const auto u16 = [](uint16_t value) { return [value](PackedBytes& b, int) { b.u16(value); }; };
  const auto u32 = [](uint32_t value) { return [value](PackedBytes& b, int) { b.u32(value); }; };
  const auto list16 = [](std::vector<uint32_t> values) {
    return [values](PackedBytes& b, int) {
      b.u16(values.size());
      for (const uint32_t value : values) b.u32(value);
    };
  };
  const auto text32 = [](std::string text) { return [text](PackedBytes& b, int) { b.text32(text); }; };
  return {
      {{0, 0, 0, 0, 0, 0}, text16("first text")},
      {{2, 2, 2, 2, 2, 2}, text16("second text")},
      {{kNo, kNo, kNo, kNo, 4, 4}, u16(0x0104)},  // taskLevel
      {{4, 4, 4, 4, 5, 5}, text16("trigger")},
      {{6, 6, 6, 6, 7, 7}, text16("hello-task")},
      {{8, 8, 8, 8, 9, 9}, text16("en-US")},
      {{10, 10, 10, 10, 11, 11}, text16("v1.2")},
      {{12, 12, 12, 12, 13, 13}, text16("third text")},
      {{14, 14, 14, 14, 15, 15}, text16("notice")},  // The length is packed before the notice.
      {{kNo, 16, 16, 16, 17, 17}, u16(3)},           // SV method
      {{16, 17, 17, 17, 18, 18}, u16(0)},            // acoustic models
      {{kNo, 19, 19, 19, 20, 20}, u16(0)},           // txtToPhnC
      {{kNo, kNo, kNo, 21, 22, 22}, u16(0)},         // PCA
      {{kNo, kNo, kNo, 23, 24, 24}, u16(0)},         // contAdapt
      {{kNo, 21, kNo, kNo, kNo, kNo}, u16(0)},       // reserved1 length
      {{kNo, 22, kNo, kNo, kNo, kNo}, u16(0)},       // reserved2 length
      {{kNo, kNo, 21, 25, 26, 26}, u16(0)},          // reservedLenP1, no bytes
      {{kNo, kNo, 23, 27, 28, 28}, u32(0x28282828)},
      {{kNo, kNo, 24, 28, 29, 29}, u32(0x29292929)},
      {{18, 23, 25, 29, 30, 30}, u16(0)},  // names
      {{20, 25, 27, 31, 32, 32}, u16(0)},  // origNames
      {{22, 27, 29, 33, 34, 34}, u32(0xC0C0A001)},
      {{23, 28, 30, 34, 35, 35}, u32(0xC0C0A002)},
      {{24, 29, 31, 35, 36, 36}, [](PackedBytes& b, int) { b.u32(2).u32(7).u32(5); }},  // names map
      {{26, 31, 33, 37, 38, 38},
       [](PackedBytes& b, int layout) {
         b.u16(1).bytes(searchBytes({.version = layout <= 5 ? 15 : 16})).u16(0x0040);  // a search and its index
       }},
      {{29, 34, 36, 40, 41, 41}, u16(0x0041)},  // default search index
      {{30, 35, 37, 41, 42, 42}, u16(0)},       // phoneme search
      {{32, 37, 39, 43, 44, 44},
       [](PackedBytes& b, int layout) { b.u16(1).bytes(featureObjectBytes(featureLayoutOf(layout), 0x21, 0x22222)); }},
      {{34, 39, 41, 45, 46, 46}, list16({460, 461})},
      {{36, 41, 43, 47, 48, 48}, list16({480})},
      {{38, 43, 45, 49, 50, 50}, list16({500, 501, 502})},
      {{40, 45, 47, 51, 52, 52}, u16(0)},  // trigger parameters
      {{42, 47, 49, 53, 54, 54}, u16(0)},  // NNSV parameters
      {{44, 49, 51, 55, 56, 56}, u16(0)},  // background data
      {{kNo, kNo, 53, 57, 58, 58}, u16(0)},
      {{46, 51, 55, 59, 60, 60}, [](PackedBytes& b, int) { b.u32(2).u32(610).u32(611).u32(620).u32(621); }},
      {{49, 54, 58, 62, 63, 63}, u16(0x0063)},
      {{50, 55, 59, 63, 64, 64}, text32("a e i")},
      {{52, 57, 61, 65, 66, 66}, text32("o u")},
      {{54, 59, 63, 67, 68, 68}, text32("b_c d_c")},
      {{56, 61, 65, 69, 70, 70}, text32("k_c")},
      {{58, 63, 67, 71, 72, 72}, [](PackedBytes& b, int) { b.u32(0).u32(3).bytes(std::string("nf\0", 3)); }},
      {{63, 68, 72, 76, 77, 77}, [](PackedBytes& b, int) { b.u32(0).u32(4).bytes(std::string("nwv\0", 4)); }},
      {{kNo, kNo, kNo, kNo, 82, 82},
       [](PackedBytes& b, int) { b.u16(1).u16(0xFFFE).u16(3).u16(4).u16(5).text16("op"); }},
      {{kNo, kNo, kNo, kNo, kNo, 84}, u16(0)},  // enrollment check
  };
}

std::string fixture(int layout) {
  std::vector<Item> present;
  for (Item& item : items()) {
    if (item.position[columnOf(layout)] != kNo) present.push_back(std::move(item));
  }
  const int column = columnOf(layout);
  EXPECT_TRUE(std::ranges::is_sorted(present, {}, [&](const Item& item) { return item.position[column]; }));
  PackedBytes bytes;
  for (const Item& item : present) item.write(bytes, layout);
  return bytes.str();
}

template <typename Count, typename Element>
std::vector<uint32_t> values(const Element* array, Count count) {
  const std::span span = arrayOf(array, count);
  return {span.begin(), span.end()};
}

template <int N>
void checkFixture() {
  SCOPED_TRACE(N);
  const std::string bytes = fixture(N);
  GS_Result result;
  const RecordPtr<TaskDataRecord<N>> record = unpackAll<TaskDataRecord<N>>(bytes, &result);
  ASSERT_TRUE(record) << result.text();
  const auto& r = *record;
  EXPECT_EQ(textOf(r.text1, r.text1Length), "first text");
  EXPECT_EQ(textOf(r.text2, r.text2Length), "second text");
  EXPECT_EQ(textOf(r.taskType, r.taskTypeLength), "trigger");
  EXPECT_EQ(textOf(r.taskId, r.taskIdLength), "hello-task");
  EXPECT_EQ(textOf(r.language, r.languageLength), "en-US");
  EXPECT_EQ(textOf(r.version, r.versionLength), "v1.2");
  EXPECT_EQ(textOf(r.text3, r.text3Length), "third text");
  EXPECT_EQ(textOf(r.notice, r.noticeLength), "notice");
  if constexpr (N >= 9) {
    EXPECT_EQ(r.taskLevel, 0x0104);
  }
  if constexpr (N >= 2) {
    EXPECT_EQ(r.svMethod, 3);
  }
  if constexpr (N >= 4) {
    EXPECT_EQ(r.reservedWord1, 0x28282828u);
  }
  if constexpr (N >= 4) {
    EXPECT_EQ(r.reservedWord2, 0x29292929u);
  }
  EXPECT_EQ(r.namesCrc, 0xC0C0A001u);
  EXPECT_EQ(r.origNamesCrc, 0xC0C0A002u);
  EXPECT_EQ(values(r.namesMap, r.namesMapCount), (std::vector<uint32_t>{7, 5}));
  ASSERT_EQ(r.searchCount, 1);
  EXPECT_EQ(r.searches[0].wordCount, 2);
  EXPECT_EQ(r.searchIndexes[0], 0x40);
  if constexpr (N >= 6) {
    EXPECT_EQ(r.searches[0].confWeight, 0.375f);
  }
  EXPECT_EQ(r.defaultSearchIndex, 0x41);
  ASSERT_EQ(r.featureObCount, 1);
  if constexpr (N <= 2) {
    EXPECT_EQ(r.featureOb[0].reservedCount2, 0x0202);
  } else {
    EXPECT_EQ(r.featureOb[0].frameShiftMs, 0x21);
    EXPECT_EQ(r.featureOb[0].sampleRate, 0x22222u);
  }
  EXPECT_EQ(values(r.searchParams, r.searchParamCount), (std::vector<uint32_t>{460, 461}));
  EXPECT_EQ(values(r.phnRecParams, r.phnRecParamCount), (std::vector<uint32_t>{480}));
  EXPECT_EQ(values(r.enrollParams, r.enrollParamCount), (std::vector<uint32_t>{500, 501, 502}));
  EXPECT_EQ(values(r.checkNumerators, r.checkCount), (std::vector<uint32_t>{610, 611}));
  EXPECT_EQ(values(r.checkDenominators, r.checkCount), (std::vector<uint32_t>{620, 621}));
  EXPECT_EQ(r.phraseQuality, 0x63);
  EXPECT_EQ(textOf(r.vowels, r.vowelsLength), "a e i");
  EXPECT_EQ(textOf(r.repetitionPhones, r.repetitionPhonesLength), "o u");
  EXPECT_EQ(textOf(r.closurePhones, r.closurePhonesLength), "b_c d_c");
  EXPECT_EQ(textOf(r.fourthClass, r.fourthClassLength), "k_c");
  EXPECT_EQ(textOf(r.noiseFeatNames, r.noiseFeatNamesLength), "nf");
  EXPECT_EQ(textOf(r.noiseWaveNames, r.noiseWaveNamesLength), "nwv");
  if constexpr (N >= 9) {
    ASSERT_EQ(r.operatingPointCount, 1);
    EXPECT_EQ(r.operatingPoints[0].index, -2);
    EXPECT_EQ(r.operatingPoints[0].fourth, 5);
    EXPECT_EQ(textOf(r.operatingPoints[0].label, r.operatingPoints[0].labelLength), "op");
  }
  EXPECT_EQ(packed(r), bytes);
}

TEST(TaskDataLayouts, FixturesFromTheFieldTableUnpackToTheirValuesAndPackBack) {
  checkFixture<1>();
  checkFixture<2>();
  checkFixture<3>();
  checkFixture<4>();
  checkFixture<5>();
  checkFixture<6>();
  checkFixture<7>();
  checkFixture<8>();
  checkFixture<9>();
  checkFixture<10>();
  checkFixture<11>();
}

// A cut fixture is refused; a changed byte is refused or gives a record that upgrades and frees cleanly.
template <int N>
void attackFixture(adaptObject* adapt) {
  SCOPED_TRACE(N);
  attackBytes<TaskDataRecord<N>>(fixture(N), [&](const TaskDataRecord<N>& record) {
    taskDataDestroyTrig(taskDataUpgrade<N>(adapt, record).release());
  });
}

TEST(TaskDataLayouts, EveryCutOrChangedByteIsRefusedOrHandledCleanly) {
  CountingHeap heap;
  ConsoleCapture console;
  adaptObject* adapt = nullptr;
  Adapt_create(&adapt);
  adapt->verbosity = 0;
  [&]<int... N>(std::integer_sequence<int, N...>) { (attackFixture<N + 1>(adapt), ...); }
  (std::make_integer_sequence<int, 11>());
  Adapt_destroy(adapt);
}

}  // namespace
}  // namespace vrn::test
