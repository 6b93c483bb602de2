/*
 * Packs records to bytes, reads them back and clones them, with exact, random, cut and corrupt
 * input. A bare record is its fields with big-endian numbers; a framed object puts a length word,
 * the type name, a NUL and a newline before that. The fixture's unpack() resets the shared index
 * and result first, so after each call they describe that call alone. Many tests then compare
 * index with the size of the input, because a reader that stops at the wrong byte would spoil
 * whatever follows.
 */
#include <gmock/gmock.h>

#include "core/container/keyed_values.h"
#include "core/container/sample_records.h"
#include "core/stream/memory_streams.h"
#include "support/counting_heap.h"
#include "support/random_record.h"

namespace vrn {

// Two stream fields share one length, which makes a record with more streams than a caller can be
// handed through a single tail.
struct TwoStreams {
  uint8_t length;
  uint8_t* first;
  uint8_t* second;
};
VRN_RECORD(TwoStreams, "sample/streams", VRN_FIELD(length), VRN_STREAM(first, length), VRN_STREAM(second, length));

// An array of records that own arrays themselves, with its count declared behind it. In the packed
// bytes the count still comes before the elements.
struct WaveList {
  WaveRecord* waves;
  uint32_t count;
};
VRN_RECORD(WaveList, "sample/waves", VRN_ARRAY(waves, count), VRN_FIELD(count));

namespace {

using namespace std::string_literals;
using test::packed;

constexpr const char* kEndOfStream = "Unexpected end-of-stream encountered.";

// Spaces serve only to group the digits and are dropped; the rest is read in pairs, so the text
// needs an even number of digits.
std::string fromHex(std::string hex) {
  std::erase(hex, ' ');
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// Gives the object with its frame, whereas packed() gives the record's fields alone.
std::string framed(const CntrObj& object) {
  Vector<uint8_t> bytes;
  EXPECT_TRUE(packObject(object, bytes).ok());
  return {bytes.begin(), bytes.end()};
}

class Codec : public testing::Test {
 protected:
  AnyRecordPtr unpack(const CntrType& type, const std::string& bytes) {
    index = 0;
    // Without this, the message of an earlier failure would still stand after a success, and tests
    // that expect an empty text would fail.
    GS_ResultClear(&result);
    return Cntr_Unpack(&result, type, bytesOf(bytes), index);
  }

  test::CountingHeap heap;
  GS_Result result;
  int index = 0;
  // The fixed seed gives each test the same records on each run, so a failure can be repeated.
  std::mt19937 random{1};
};

TEST_F(Codec, KnownRecordsPackToKnownBytesAndReadBack) {
  // 0x22 is 34: 14 for the type name with NUL and newline, 8 each for key and text with their
  // length words, and 4 for the flags. The s suffix keeps the NULs inside the literal.
  EXPECT_EQ(framed(*makeKeyedString("key", "abc")),
            "\0\0\0\x22keyed/string\0\n"s + fromHex("00000004 6b657900 00000004 61626300 00000000"));
  EXPECT_EQ(packed(*makeKeyed("", std::array{1.0}, 9)->as<KeyedDouble>()),
            fromHex("00000001 00 00000001 3ff0000000000000 00000009"));

  int16_t samples[] = {1, 2, -1, 4, 5, 6};
  float half = 0.5F;
  EXPECT_EQ(packed(WaveRecord{3, samples, 1, &half}), fromHex("00000003 0001 0002 ffff 00000001 3f000000"));
  const std::string matrix = fromHex("00000002 00000003 00000006 0001 0002 ffff 0004 0005 0006");
  EXPECT_EQ(packed(ArrayS2D{{2, 3}, 6, samples}), matrix);
  const AnyRecordPtr read = unpack(containerType<ArrayS2D>(), matrix);
  const auto* copy = static_cast<const ArrayS2D*>(read.get());
  ASSERT_TRUE(copy);
  // The row pointers are not among the packed bytes. The reader sets them up from the dimensions,
  // so row 1 starts three values in.
  EXPECT_EQ(copy->rows[0], copy->values);
  EXPECT_EQ(copy->rows[1], copy->values + 3);
  int32_t value = 0x11223344;
  // Packing does not need the table of pointers, so a cube with none packs like any other.
  EXPECT_EQ(packed(SampleCube{nullptr, {1, 1, 1}, &value, 1}), fromHex("010101 00000001 11223344"));
}

TEST_F(Codec, EveryDescribedTypeSurvivesPackingAndCloning) {
  for (const CntrType* type : describedTypes()) {
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(type->name);
      AnyRecordPtr record = test::randomRecord(*type, random);
      const std::string bytes = packed(*type, record.get());
      const AnyRecordPtr clone = Cntr_Clone(nullptr, *type, record.get());
      // The source goes before the clone is looked at, so a clone that shared an array with it
      // would be reading freed memory.
      record.reset();
      ASSERT_TRUE(clone);
      EXPECT_EQ(packed(*type, clone.get()), bytes);

      // The extra text must stay unread: a record has to find its own end without help from the
      // size of the input.
      record = unpack(*type, bytes + "what follows");
      ASSERT_TRUE(record) << result.text();
      EXPECT_EQ(index, std::ssize(bytes));
      EXPECT_EQ(packed(*type, record.get()), bytes);
    }
  }
}

TEST_F(Codec, EveryDescribedTypeRefusesCutBytesAndSurvivesCorruptOnes) {
  for (const CntrType* type : describedTypes()) {
    SCOPED_TRACE(type->name);
    const std::string bytes = packed(*type, test::randomRecord(*type, random).get());
    // Short records are tried at each byte, long ones at 300 places at most. 1200 bytes give a
    // step of 5 and so 240 places.
    for (size_t at = 0; at < bytes.size(); at += 1 + bytes.size() / 300) {
      ASSERT_FALSE(unpack(*type, bytes.substr(0, at)));
      ASSERT_STREQ(result.text(), kEndOfStream);

      // A changed value is just another record; a changed length or shape is that too, or an error.
      std::string corrupt = bytes;
      // Flips a single bit; % binds tighter than <<, so the shift lies between 0 and 7.
      corrupt[at] = static_cast<char>(corrupt[at] ^ (1 << random() % 8));
      const AnyRecordPtr record = unpack(*type, corrupt);
      // If the changed bytes still make a record, it must pack to exactly as many bytes as were
      // consumed. Otherwise there has to be a message.
      ASSERT_TRUE(record ? std::ssize(packed(*type, record.get())) == index : *result.text() != '\0');
    }
  }
}

TEST_F(Codec, ArraysLargerThanAnyBufferComeBackWhole) {
  auto list = newRecord<WaveList>();
  size_t size = 200001;
  for (WaveRecord& wave : allocateArray(list->waves, list->count, 5000)) {
    // std::ref is needed because generate copies its generator. A copy would give each wave the
    // same numbers and leave the fixture's generator where it was.
    std::ranges::generate(allocateArray(wave.samples, wave.sampleCount, size), std::ref(random));
    // Sizes halve from 200001 down to between 0 and 4, so one record mixes arrays of very
    // different lengths.
    size = size / 2 + random() % 3;
  }
  const std::string bytes = packed(*list);
  const AnyRecordPtr copy = unpack(containerType<WaveList>(), bytes);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(std::ranges::equal(std::span(static_cast<WaveList*>(copy.get())->waves, 5000),
                                 std::span(list->waves, 5000), [](const WaveRecord& a, const WaveRecord& b) {
                                   return std::ranges::equal(arrayOf(a.samples, a.sampleCount),
                                                             arrayOf(b.samples, b.sampleCount));
                                 }));
  // The cut lies at the very end, when thousands of waves have already been built and must be
  // given up again.
  EXPECT_FALSE(unpack(containerType<WaveList>(), bytes.substr(0, bytes.size() - 1)));
}

TEST_F(Codec, FalseLengthsAndShapesFailUsingLittleMemory) {
  const char* badDimensions = "invalid dimension values in N-dimensional array";
  const char* badLayers = "invalid layer sizes neural network";
  // 0x21 is 33 dimensions of 1 each. Their product agrees with the length 1 that follows, so it is
  // the number of dimensions that is refused.
  std::string manyDimensions = "21";
  for (int i = 0; i < 33; ++i) manyDimensions += "0001";
  // An empty message marks a record that is valid. 0x10000 * 0x10000 is 2^32, which 32 bits would
  // turn into 0 and thus into the stated length. 0x7fffffff * 0 really is 0 and passes, as does
  // 2*1*2 with length 4.
  const std::tuple<const CntrType&, std::string, const char*> cases[] = {
      {containerType<KeyedDouble>(), "00000000 ffffffff 0011223344556677", kEndOfStream},
      {containerType<RawBytes>(), "ffffffff 00", kEndOfStream},
      {containerType<WaveList>(), "ffffffff 00000001 0001 00000000", kEndOfStream},
      {containerType<ArrayS2D>(), "00000002 00000003 00000001 0001", badDimensions},
      {containerType<ArrayS2D>(), "00010000 00010000 00000000", badDimensions},
      {containerType<ArrayS2D>(), "7fffffff 00000000 00000000", ""},
      {containerType<SampleGrid>(), "01 0003 00000003 010203", badDimensions},
      {containerType<SampleGrid>(), "00 00000000", badDimensions},
      {containerType<SampleGrid>(), manyDimensions + "00000001 07", badDimensions},
      {containerType<SampleGrid>(), "03 0002 0001 0002 00000004 01020304", ""},
      {containerType<SampleNet>(), "0002 00000002 00000002 00000001 3f000000", badLayers},
      {containerType<SampleNet>(), "0004 00000001 00000001 00000000 70000000 00000001 3f000000", badLayers},
  };
  for (const auto& [type, hex, message] : cases) {
    EXPECT_EQ(unpack(type, fromHex(hex)) != nullptr, *message == '\0') << hex;
    EXPECT_STREQ(result.text(), message) << hex;
  }
  // The peak covers all the cases, some of which claim 0xffffffff elements. Memory may therefore
  // grow only with the bytes that really arrive.
  EXPECT_LT(heap.peakBytes(), 100000U);
}

TEST_F(Codec, TextsFromAFileAreTerminatedWhateverItHolds) {
  // Neither text has a NUL in the bytes: the key is "k" with length 1. The reader must add one,
  // and cloning must do the same.
  const AnyRecordPtr record = unpack(containerType<KeyedString>(), fromHex("00000001 6b 00000002 6162 00000000"));
  EXPECT_STREQ(static_cast<KeyedString*>(record.get())->key, "k");
  EXPECT_STREQ(cloneRecord(*static_cast<KeyedString*>(record.get()))->values, "ab");
}

TEST_F(Codec, AFailedReadFreesNothingOfTheCallers) {
  int16_t notOnTheHeap = 0;
  // Both pointers lead to the stack, so freeing either of them would be an error. The input ends
  // inside the second length, after samples has been read.
  WaveRecord wave{1, &notOnTheHeap, 1, reinterpret_cast<float*>(&notOnTheHeap)};
  EXPECT_EQ(Cntr_Unpack(nullptr, containerType<WaveRecord>(), &wave, bytesOf(fromHex("00000001 0001 00")), index),
            kCntrFailed);
  // The caller's old pointer is overwritten, not freed, and the array read before the failure is
  // not left behind in the record.
  EXPECT_EQ(wave.samples, nullptr);
  EXPECT_EQ(index, 0);
}

TEST_F(Codec, RecordsThatContradictThemselvesAreNotWritten) {
  const auto failure = [&]<typename Record>(const Record& record) -> std::string {
    // One byte is there beforehand. Packing appends, and a failure has to bring the vector back to
    // that one byte.
    Vector<uint8_t> bytes{1};
    const Status packed = packRecord(containerType<Record>(), &record, bytes);
    EXPECT_FALSE(packed.ok());
    EXPECT_EQ(bytes.size(), 1U);
    EXPECT_FALSE(cloneRecord(record));
    return std::string(packed.message());
  };
  int16_t values[5] = {};
  EXPECT_EQ(failure(ArrayS2D{{2, 3}, 5, values}), "data block length (5) != dim[0]*dim[1]*...*dim[n] (6)\n");
  // Blocks are counted from 0 over all the fields, so headers, the fourth, is block 3.
  EXPECT_EQ(failure(WaveRecord{.headerCount = 2}), "wave block 3 has a length but no data");
  // 2^30 samples of 2 bytes are 2^31 bytes, one more than INT32_MAX. The array has only five
  // values, so the refusal has to come before the data is read.
  EXPECT_EQ(failure(WaveRecord{1U << 30, values}), "");

  // With its length word the record takes INT32_MAX bytes exactly; the frame around it is what
  // goes over. The size follows from the length alone, so the null data does not matter here.
  const RawBytes justFits{nullptr, INT32_MAX - 4};
  size_t size = 0;
  EXPECT_EQ(Cntr_PackedSize(nullptr, containerType<RawBytes>(), &justFits, size), kCntrOk);
  EXPECT_EQ(Cntr_ObjPackedSize(nullptr, CntrObj(containerType<RawBytes>(), &justFits), size), kCntrFailed);
}

TEST_F(Codec, ATypeWithoutADescriptionNeverPassesAsEmpty) {
  // Clears the result after each check, so that no later call can pass on the message of an
  // earlier one.
  const auto expectNotFound = [&](bool succeeded) {
    EXPECT_FALSE(succeeded);
    EXPECT_STREQ(result.text(), "container \"sample/unknown\" not found");
    GS_ResultClear(&result);
  };
  auto tree = newRecord<SampleTree>();
  std::string bytes = packed(*tree);
  // The record packs while it has no unknown elements. Its last byte then turns the count from 0
  // to 1, which makes the bytes ask for one.
  bytes.back() = 1;
  tree->unknownCount = 1;
  // Comes from the heap of the containers because the tree owns the array and frees it at the end.
  tree->unknown = static_cast<SampleUnknown*>(heapMalloc(1));
  for (const CntrType* type : {&containerType<SampleUnknown>(), &containerType<SampleTree>()}) {
    size_t size = 0;
    // Keep::Arrays matters, as the calls below still use the tree and its array.
    expectNotFound(Cntr_Init(&result, *type, tree.get(), Keep::Arrays) == kCntrOk);
    expectNotFound(Cntr_PackedSize(&result, *type, tree.get(), size) == kCntrOk);
    expectNotFound(Cntr_Write(&result, *type, tree.get(), *streamFromCircularBuffer(999, 999)) == kCntrOk);
    expectNotFound(Cntr_Clone(&result, *type, tree.get()) != nullptr);
    expectNotFound(unpack(*type, bytes) != nullptr);
  }
}

TEST_F(Codec, AnObjectIsWrittenWholeOrFails) {
  const RcPtr<CntrObj> object = makeKeyedStream("key", std::vector<uint8_t>(5000, 7));
  const std::string expected = framed(*object);
  for (size_t room = 0; room <= expected.size(); room += room < 50 || room > 5000 ? 1 : 450) {
    std::vector<uint8_t> buffer(2 + room);
    // The object starts behind two other bytes, so a failure has to leave index at 2 and not at 0.
    index = 2;
    const bool fits = room == expected.size();
    EXPECT_EQ(Cntr_ObjPack(&result, *object, buffer, index), fits ? kCntrOk : kCntrFailed);
    EXPECT_EQ(index, fits ? std::ssize(buffer) : 2);
    EXPECT_STREQ(result.text(), kEndOfStream);
  }
}

TEST_F(Codec, BadFramesAndIndicesAreNamed) {
  // An index equal to the length is allowed and merely finds no bytes; only one beyond it is an
  // error. The name "%s" must appear in the message as it stands and not act as a format.
  const std::tuple<std::string, int, const char*> cases[] = {
      {"wave\0\n"s, -1, "Cntr_ObjUnpack index < 0."},
      {"wave\0\n"s, 7, "Cntr_ObjUnpack index > segment length."},
      {"wave\0\n"s, 6, kEndOfStream},
      {"wave\0"s, 0, kEndOfStream},
      {"%s\0\n"s, 0, "container \"%s\" not found"},
      {std::string(254, 'x') + "\n", 0, "Delimiter character not encountered."},
  };
  for (auto [bytes, start, message] : cases) {
    EXPECT_EQ(Cntr_ObjUnpack(&result, bytesOf(bytes), start), nullptr);
    EXPECT_STREQ(result.text(), message);
  }

  uint8_t word[4];
  uint32_t value = 0;
  ASSERT_EQ(Cntr_PackInt(nullptr, 0x01020304, word, index), kCntrOk);
  EXPECT_THAT(word, testing::ElementsAre(1, 2, 3, 4));
  // The assignment yields index itself, which is passed by reference, so one expression both sets
  // and hands over the position.
  EXPECT_EQ(Cntr_UnpackInt(&result, value, word, index = -1), kCntrFailed);
  EXPECT_STREQ(result.text(), "Cntr_Unpack index < 0.");
  EXPECT_EQ(Cntr_UnpackInt(nullptr, value, word, index = 0), kCntrOk);
  EXPECT_EQ(value, 0x01020304U);
}

// The first round replaces a record in static memory, which must not be freed; the second replaces
// one that the object owns.
TEST_F(Codec, ReadingIntoAnObjectReplacesItsRecord) {
  static const OneInt kStatic{1};
  const std::string bytes = framed(*makeKeyedString("key", "text"));
  CntrObj object(containerType<OneInt>(), &kStatic);
  for (int round = 0; round < 2; ++round) {
    // Reading starts at 4 because this call expects the type name, not the length word before it.
    ASSERT_EQ(Cntr_ObjUnpack(nullptr, object, bytesOf(bytes), index = 4), kCntrOk);
    EXPECT_EQ(textOf(*object.asMutable<KeyedString>()), "text");
  }
  EXPECT_EQ(Cntr_ObjUnpack(nullptr, object, bytesOf("wave\0\n"s), index = 0), kCntrFailed);
  // The type is taken over before its record is read, so after a failure the object has the new
  // type and no data.
  EXPECT_STREQ(object.typeName(), "wave");
  EXPECT_EQ(object.data(), nullptr);
}

TEST_F(Codec, AStreamFieldCanStayInItsInput) {
  const std::string bytes = framed(*makeKeyedStream("key", bytesOf("data"))) + "rest";
  const RcPtr<ByteStream> input = streamFromString(bytes);
  RcPtr<ByteStream> tail;
  // With a tail, the stream field is not loaded: its data stays null and tail reads it from the
  // input instead.
  const RcPtr<CntrObj> object = readObject(*input, &tail).valueOr(nullptr);
  ASSERT_TRUE(object && tail);
  EXPECT_EQ(object->as<KeyedStream>()->data, nullptr);

  EXPECT_EQ(Cntr_ObjRead(&result, *input, &tail), nullptr);
  EXPECT_STREQ(result.text(), "ByteStream *s must be NULL");
  char text[9] = "";
  // Asks for 8 bytes and gets 4, since tail ends with its field and does not run on into "rest".
  streamRead(*tail, text, 1, 8);
  EXPECT_STREQ(text, "data");

  // tail has to be null on entry, or the next read would be refused for that reason alone.
  tail.reset();
  // There is room for one stream only. The second stream field is block 2, and the failure also
  // lets go of the stream made for the first.
  EXPECT_FALSE(Cntr_Read(&result, containerType<TwoStreams>(), *streamFromString("\1ab"), &tail));
  EXPECT_STREQ(result.text(), "ByteStream already created for block 2\n");
  EXPECT_FALSE(tail);
}

TEST_F(Codec, AnAddressIsLittleEndianAndAlignedWhereverItLands) {
  const KeyedCodeStream record{.flags = 1, .address = 0x0807060504030201};
  for (size_t start = 0; start < 8; ++start) {
    // 27 bytes are 4 for the flags, 15 for the address and 4 for each of two empty lengths. The 15
    // are 8 bytes plus up to 7 of padding, so the size is the same at each start.
    std::string bytes(start + 27, '?');
    const RcPtr<ByteStream> output = streamFromMemory(bytes.data(), bytes.size(), StreamMode::Write);
    streamWriteAll(*output, std::string(start, '?'));
    ASSERT_EQ(Cntr_Write(nullptr, containerType<KeyedCodeStream>(), &record, *output), kCntrOk);
    std::string expected = (std::string(start, '?') + "\0\0\0\1"s).append(23, '\0');
    // The address goes to the next multiple of 8 in the stream. From start 4 the flags end at 8,
    // which will do; from start 5 they end at 9, and the address moves to 16.
    EXPECT_EQ(bytes, expected.replace(start <= 4 ? 8 : 16, 8, "\1\2\3\4\5\6\7\10"));

    const RcPtr<ByteStream> input = streamFromString(bytes);
    streamSkip(*input, 1, start);
    KeyedCodeStream copy;
    ASSERT_EQ(Cntr_Read(nullptr, containerType<KeyedCodeStream>(), &copy, *input), kCntrOk);
    EXPECT_EQ(copy.address, record.address);

    // In a buffer the reader starts behind the length word, from which the writer counted.
    std::vector<uint8_t> buffer(start + 49);
    ASSERT_EQ(Cntr_ObjPack(nullptr, CntrObj(containerType<KeyedCodeStream>(), &record), buffer, index = start),
              kCntrOk);
    const RcPtr<CntrObj> object = Cntr_ObjUnpack(nullptr, buffer, index = start + 4);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->as<KeyedCodeStream>()->address, record.address);
    EXPECT_EQ(index, std::ssize(buffer));
  }
}

}  // namespace
}  // namespace vrn
