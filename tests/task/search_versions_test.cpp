// Search fixtures of versions 10 to 16, written field by field from the table of their differences.
#include "task/data/search_versions.h"

#include <gtest/gtest.h>

#include <bit>

#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "support/random_record.h"
#include "task/packed_bytes.h"
#include "task/search_bytes.h"

namespace vrn::test {
namespace {

// Packs the shape and unpacks the bytes as the record type the caller names, so type and
// shape.version have to match. The check is an EXPECT since an ASSERT cannot be used in a function
// that returns a value, and the unpacker's own text goes into the message.
template <typename Search>
RecordPtr<Search> unpacked(const SearchShape& shape) {
  GS_Result result;
  RecordPtr<Search> search = unpackAll<Search>(searchBytes(shape), &result);
  EXPECT_TRUE(search) << shape.version << ": " << result.text();
  return search;
}

TEST(SearchVersions, FixturesFromTheTableUnpackToTheirValuesAndPackBack) {
  // A generic lambda, because each version is a record type of its own. It reads just fields that
  // the seven types have in common; what a single version adds is checked further down.
  const auto check = [](const auto& search, const SearchShape& shape) {
    EXPECT_EQ(search->wordCount, 2) << shape.version;
    EXPECT_EQ(search->outputCount, 7) << shape.version;
    EXPECT_EQ(search->frameMs, 10.0f) << shape.version;
    // The fixture writes 0xFFF0, which as a signed 16-bit value is 65520 - 65536 = -16.
    EXPECT_EQ(search->models[0].scoreOffset, -16) << shape.version;
    EXPECT_EQ(textOf(search->markup, search->markupSize), "ab") << shape.version;
    EXPECT_EQ(search->aux[0], 0x0300) << shape.version;
    // Packing back covers every byte of the fixture, so also the fields that no line above names.
    EXPECT_EQ(packed(*search), searchBytes(shape)) << shape.version;
  };
  check(unpacked<searchfC10>({10}), {10});
  check(unpacked<searchfC11>({11}), {11});
  check(unpacked<searchfC12>({12}), {12});
  check(unpacked<searchfC13>({13}), {13});
  check(unpacked<searchfC14>({14}), {14});
  check(unpacked<searchfC15>({15}), {15});
  check(unpacked<searchfC>({16}), {16});
  // The second of the two u32 values that the version 10 fixture writes, 0x33333333 and
  // 0x44444444.
  EXPECT_EQ(unpacked<searchfC10>({10})->retiredValues[1], 0x44444444u);
  EXPECT_EQ(unpacked<searchfC14>({14})->flags, 0x0004);
  // Packed as 0xFC00, which read as signed is 64512 - 65536 = -1024.
  EXPECT_EQ(unpacked<searchfC15>({15})->nnsvThreshold, -1024);
  const RecordPtr<searchfC> sixteen = unpacked<searchfC>({16});
  EXPECT_EQ(sixteen->nnsvThreshold, -1024);
  EXPECT_EQ(sixteen->traceTableSize, 0x00012345u);
  EXPECT_EQ(sixteen->confExpMean, 0x0123);
  EXPECT_EQ(sixteen->confGaussMean, 0x0456);
  EXPECT_EQ(sixteen->confGaussSd, 0x0789);
  EXPECT_EQ(sixteen->confWeight, 0.375f);
}

TEST(SearchVersions, UpFromVersion10FillsWhatEachVersionAdded) {
  CountingHeap heap;
  const RecordPtr<searchfC10> ten = unpacked<searchfC10>({10});
  const std::string before = packed(*ten);
  // Each step takes a plain pointer and returns a record of its own, so all five stay alive side
  // by side and can be compared below.
  const RecordPtr<searchfC11> eleven = convertSearchfC10(ten.get());
  const RecordPtr<searchfC12> twelve = convertSearchfC11(eleven.get());
  const RecordPtr<searchfC13> thirteen = convertSearchfC12(twelve.get());
  const RecordPtr<searchfC14> fourteen = convertSearchfC13(thirteen.get());
  const RecordPtr<searchfC15> fifteen = convertSearchfC14(fourteen.get());
  ASSERT_TRUE(eleven && twelve && thirteen && fourteen && fifteen);
  // Converting must leave its source as it was, down to the packed bytes.
  EXPECT_EQ(packed(*ten), before);

  // What version 10 lacked comes in empty: flags, thresholds and duration weights, the u16 list of 13 and 14.
  std::string expected = searchBytes({12});
  EXPECT_EQ(eleven->flags, 0);
  EXPECT_EQ(eleven->thresholdCount, 0u);
  EXPECT_EQ(twelve->durationWeightCount, 0);
  // Version 12 has no index map, so the step to 13 makes one that sends each word to itself: two
  // words give 0, 1.
  EXPECT_EQ(std::vector<uint16_t>(thirteen->wordGroups, thirteen->wordGroups + thirteen->wordGroupCount),
            (std::vector<uint16_t>{0, 1}));
  EXPECT_EQ(thirteen->retiredCount, 0);
  EXPECT_EQ(packed(*fourteen), packed(*thirteen));
  // The threshold that version 15 adds is filled with -1024, the same value the version 15 fixture
  // carries as 0xFC00.
  EXPECT_EQ(fifteen->nnsvThreshold, -1024);
  // The second output of a state model starts out equal to the first, here 5.
  EXPECT_EQ(fifteen->models[0].svOutput, fifteen->models[0].output);

  const RecordPtr<searchfC15> direct = unpacked<searchfC15>({15});
  const RecordPtr<searchfC15> fromFourteen = convertSearchfC14(unpacked<searchfC14>({14}).get());
  // The version 14 fixture has one entry, 0x0400, in the list that 15 dropped. Equal bytes show
  // that it is left out and that both added fields match the fixture.
  EXPECT_EQ(packed(*fromFourteen), packed(*direct));
}

TEST(SearchVersions, DownRefusesWhatTheOlderVersionCannotSay) {
  CountingHeap heap;
  // The temporary record lives until the end of the full expression, so the pointer from get() is
  // good for the call.
  const RecordPtr<searchfC14> back = revertSearchfC15(unpacked<searchfC15>({15}).get());
  ASSERT_TRUE(back);
  EXPECT_EQ(packed(*back), searchBytes({.version = 14, .emptyRetired = true}));

  // 0x000C is 0x0004 plus 0x0008. The next line reverts a record with 0x0004 alone, so it is the
  // bit 0x0008 that version 13 cannot take.
  EXPECT_FALSE(revertSearchfC14(unpacked<searchfC14>({.version = 14, .flags = 0x000C}).get()));
  const RecordPtr<searchfC13> thirteen = revertSearchfC14(unpacked<searchfC14>({14}).get());
  ASSERT_TRUE(thirteen);
  const RecordPtr<searchfC12> twelve = revertSearchfC13(thirteen.get());
  ASSERT_TRUE(twelve);
  // The map 0, 1 and the one list entry are both dropped without a refusal.
  EXPECT_EQ(packed(*twelve), searchBytes({12}));
  // Version 12 has nowhere to keep a map, so one that reorders the words is refused.
  EXPECT_FALSE(revertSearchfC13(unpacked<searchfC13>({.version = 13, .map = {1, 0}}).get()));

  // Version 12 to 13 and back, with a map of three.
  std::mt19937 random(4);
  const AnyRecordPtr any = randomRecord(containerType<searchfC12>(), random);
  searchfC12& source = *static_cast<searchfC12*>(any.get());
  // The length of the new map comes from wordCount, so three words give 0, 1, 2, which the way
  // back accepts.
  source.wordCount = 3;
  const RecordPtr<searchfC13> mapped = convertSearchfC12(&source);
  ASSERT_EQ(mapped->wordGroupCount, 3);
  EXPECT_EQ(packed(*revertSearchfC13(mapped.get())), packed(source));
  // Makes the map 0, 2, 1, still each word once but no longer in order.
  mapped->wordGroups[1] = 2;
  mapped->wordGroups[2] = 1;
  EXPECT_FALSE(revertSearchfC13(mapped.get()));

  for (const auto* none : {static_cast<const searchfC13*>(nullptr)}) EXPECT_FALSE(cloneSearchfC13(none));
  EXPECT_FALSE(cloneSearchfC15(nullptr));
  EXPECT_FALSE(convertSearchfC10(nullptr));
}

TEST(SearchVersions, Version16LosesItsNewFieldsAndTheConfidenceFlag) {
  CountingHeap heap;
  const RecordPtr<searchfC> confident = unpacked<searchfC>({.version = 16, .flags = 0x0084});
  const std::string before = packed(*confident);
  const RecordPtr<searchfC15> fifteen = revertSearchfC16(confident.get());
  ASSERT_TRUE(fifteen);
  // 0x0084 is 0x0080 plus 0x0004. The revert clears 0x0080, and the 0x0004 left is the flags value
  // of the plain version 15 fixture.
  EXPECT_EQ(packed(*fifteen), searchBytes({15}));
  EXPECT_EQ(packed(*confident), before);

  std::mt19937 random(8);
  const AnyRecordPtr any = randomRecord(containerType<searchfC>(), random);
  searchfC& search = *static_cast<searchfC*>(any.get());
  search.flags = 0x00FF;
  const RecordPtr<searchfC15> reverted = revertSearchfC16(&search);
  ASSERT_TRUE(reverted);
  EXPECT_EQ(reverted->flags, 0x007F);
  // The source gets the flags that the revert left, so that the two packings can differ in nothing
  // but the tail.
  search.flags = 0x007F;
  const std::string full = packed(search);
  // The tail of version 16 is a u32, three u16 and a u32: 4 + 6 + 4 = 14 bytes.
  EXPECT_EQ(packed(*reverted), full.substr(0, full.size() - 14));
}

TEST(SearchVersions, EveryCutOrChangedByteIsRefusedOrConvertsCleanly) {
  CountingHeap heap;
  // A step that refuses returns null, and the next one in the chain is then handed that null.
  attackBytes<searchfC10>(searchBytes({10}), [](const searchfC10& ten) {
    const RecordPtr<searchfC11> eleven = convertSearchfC10(&ten);
    const RecordPtr<searchfC13> thirteen = convertSearchfC12(convertSearchfC11(eleven.get()).get());
    const RecordPtr<searchfC15> fifteen = convertSearchfC14(convertSearchfC13(thirteen.get()).get());
    revertSearchfC13(revertSearchfC14(revertSearchfC15(fifteen.get()).get()).get());
  });
  attackBytes<searchfC14>(searchBytes({14}), [](const searchfC14& fourteen) {
    revertSearchfC13(revertSearchfC14(&fourteen).get());
    convertSearchfC14(&fourteen);
  });
  attackBytes<searchfC15>(searchBytes({15}), [](const searchfC15& fifteen) { revertSearchfC15(&fifteen); });
  attackBytes<searchfC>(searchBytes({16}), [](const searchfC& sixteen) { revertSearchfC16(&sixteen); });
}

// A name set with these phones, and nothing else.
RecordPtr<Names> namesOf(std::vector<std::string> phones) {
  // Names lie in one pool, each ended by a zero byte, and an entry holds the offset where its name
  // starts. For "a", "b", ".pau" the offsets are 0, 2 and 4.
  RecordPtr<Names> names = newRecord<Names>();
  std::string pool;
  const std::span entries = allocateArray(names->phones, names->phoneCount, phones.size());
  for (size_t i = 0; i < phones.size(); ++i) {
    // Has to be read before the name is appended, while the pool's size is still the start of this
    // name.
    entries[i].nameOffset = pool.size();
    pool += phones[i] + '\0';
  }
  setArray(names->phonePool, names->phonePoolSize, pool);
  return names;
}

TEST(NamesRemap, EachNameGoesToItsLastMatchAndAMissingOneFails) {
  CountingHeap heap;
  ConsoleCapture console;
  const RecordPtr<Names> names = namesOf({"a", "b", ".pau"});
  const RecordPtr<Names> orig = namesOf({".pau", "b", "a", "b"});
  Vector<uint32_t> map;
  EXPECT_EQ(namesRemap(names.get(), orig.get(), &map, 3), kAdaptOk);
  // "b" stands at 1 and 3 in the original names and gets 3, the later one.
  EXPECT_EQ(std::vector<uint32_t>(map.begin(), map.end()), (std::vector<uint32_t>{2, 3, 0}));
  EXPECT_NE(console.out.find("names[1] = b equals origNames[3] = b\n"), std::string::npos);

  console.clear();
  const RecordPtr<Names> other = namesOf({"a", "z"});
  EXPECT_EQ(namesRemap(other.get(), orig.get(), &map, 1), kAdaptNotFound);
  // The map still held three entries from the first call, and "a" does have a match, yet a failure
  // leaves nothing in it.
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(console.out, "Error: names mapping not found for 'z'\n");
  EXPECT_EQ(namesRemap(nullptr, orig.get(), &map, 1), kAdaptMissing);
}

}  // namespace
}  // namespace vrn::test
