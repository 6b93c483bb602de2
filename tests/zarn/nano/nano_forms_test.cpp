/*
 * Checks that a nanotrans survives its stored forms: the "Zarn" byte stream, the packed record and
 * AT&T text, with the bloom filter's stream beside them. Most tests build a transducer, pass it
 * through one form and compare the listed paths or the bytes with those they started from.
 * Failures are provoked by streams that run out of room, by damaged bytes and by a file that
 * changes between two passes; they must give a code, while whatever is still accepted must be
 * walkable. Helpers hand-build older stream formats, load a record from a compiled library and
 * swap a text under its reader.
 */
#include "zarn/nano/nano_forms.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include <dlfcn.h>

#include "core/container/c_source.h"
#include "core/container/code_model.h"
#include "core/container/codec.h"
#include "core/container/keyed_values.h"
#include "core/container/object.h"
#include "core/stream/memory_streams.h"
#include "support/console_capture.h"
#include "support/paths.h"
#include "support/random_record.h"
#include "support/trans_paths.h"
#include "zarn/base/bloom_io.h"
#include "zarn/base/stored_forms.h"
#include "zarn/base/symbol_table_io.h"
#include "zarn/io/zarn_io.h"
#include "zarn/text/att_text.h"

namespace vrn {
namespace {

// EXPECT is used because gtest's ASSERT macros return from the function without a value, which a
// function returning a pointer can't do. A failed conversion therefore marks the test failed but
// still returns the pointer, and callers dereference it at once.
RcPtr<nanotrans> converted(const zarn_trans& t, int32_t wbits = 8) {
  RcPtr<nanotrans> nano;
  EXPECT_EQ(zarn_to_nano(nano, t, wbits, nullptr, nullptr), kZarnOk);
  return nano;
}

std::string streamOf(const zarn_trans& t) {
  return test::writtenBy([&](ByteStream& stream) { return zarn_write(t, stream); });
}

// Reads a whole "Zarn" object through the reader table.
TransPtr readBack(const std::string& bytes, ZarnCode& code, zarn_symtab* inputs = nullptr,
                  zarn_symtab* outputs = nullptr) {
  // The stream lives just for this call, and some callers pass a temporary string as well, so the
  // tests rely on the returned transducer holding its own data.
  const RcPtr<ByteStream> stream = streamFromString(bytes);
  return zarn_read(*stream, code, inputs, outputs, 0);
}

// ---- The stream form ----

TEST(NanoStream, ReadsBackWhatItWroteAndWritesTheSameBytesAgain) {
  // Even seeds also carry a lookahead, so both shapes of the stream are written and read.
  // Comparing the second writing byte for byte catches a field that is read but dropped, which
  // equal paths alone could hide.
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    const RcPtr<nanotrans> nano = converted(*test::randomTransducer(seed));
    if (seed % 2 == 0) zarn_nano_build_lookahead(*nano, 3);
    const std::string bytes = streamOf(*nano);
    ASSERT_TRUE(bytes.starts_with("Zarn\nnanotrans\nzarn2017a")) << seed;
    ZarnCode code = 1;
    const TransPtr back = readBack(bytes, code);
    ASSERT_TRUE(back) << std::hex << code;
    ASSERT_EQ(back->kind(), TransKind::Nano);
    const auto& read = static_cast<const nanotrans&>(*back);
    EXPECT_EQ(streamOf(read), bytes);
    EXPECT_TRUE(test::samePaths(test::listPaths(*nano), test::listPaths(read)));
    if (seed % 2 == 0) {
      EXPECT_EQ(*read.lookahead(), *nano->lookahead());
    }
  }
}

TEST(NanoStream, ACallerTableEqualToTheStoredOneIsUsedAndAnotherTakesInTheTexts) {
  const RcPtr<nanotrans> nano = converted(*test::randomTransducer(5));
  // The extra text stands directly behind the object, so a reader that takes one byte too many or
  // too few changes what is left over.
  const std::string bytes = streamOf(*nano) + "tail";
  zarn_symtab* stored = zarn_input_symbols(*nano);

  const RcPtr<ByteStream> stream = streamFromString(bytes);
  ZarnCode code = 1;
  const TransPtr same = zarn_read(*stream, code, stored, nullptr, 0);
  ASSERT_TRUE(same);
  EXPECT_EQ(zarn_input_symbols(*same), stored);
  EXPECT_EQ(test::readAll(*stream), "tail");  // Exactly the stored table's bytes were taken.

  // With "first" already in the table, the stored texts can't be relied on to get the ids they had
  // in the stream. Equal paths then show that the arcs' labels follow their texts and not their
  // old numbers.
  RcPtr<zarn_symtab> other = zarn_symtab_new(0);
  other->add("first");
  const TransPtr moved = readBack(bytes, code, other.get());
  ASSERT_TRUE(moved);
  EXPECT_EQ(zarn_input_symbols(*moved), other.get());
  EXPECT_TRUE(test::samePaths(test::listPaths(*nano), test::listPaths(*moved)));
}

TEST(NanoStream, OmittedTablesNeedTheCallersTables) {
  const RcPtr<nanotrans> nano = converted(*test::randomTransducer(6));
  // Omitting affects what is written, not what the transducer holds: its tables can still be
  // fetched afterwards and are handed back to the reader below.
  zarn_nano_omit_symbols(*nano, 1);
  const std::string bytes = streamOf(*nano);
  // Starting from 0 makes sure the expected code was set by the failing read and is not left over.
  ZarnCode code = 0;
  EXPECT_FALSE(readBack(bytes, code));
  EXPECT_EQ(code, 0x300000cU);
  const TransPtr back = readBack(bytes, code, zarn_input_symbols(*nano), zarn_output_symbols(*nano));
  ASSERT_TRUE(back);
  EXPECT_TRUE(test::samePaths(test::listPaths(*nano), test::listPaths(*back)));
}

// The older formats, built by hand: one arc 0 -a:b-> 1 with weight x, 1 final.
struct OldStream {
  uint32_t format = 14;
  uint32_t wbits = 8;
  // What the number means depends on the format. With 8 weight bits, formats 1, 3, 5 and 10 are
  // expected to read a stored 2 as 2 + 8 - 6 = 4, while formats 12 to 14 take a stored 5 as 5.
  uint32_t shift = 4;
  uint32_t offsetWord = 0;
  uint32_t sorted = 0;

  std::string bytes() const {
    std::string out = "Zarn\nnanotrans\n";
    // Numbers are laid down byte by byte with the lowest first, so the stream is the same whatever
    // the byte order of the machine. The 64-bit form follows suit by writing its low word first.
    const auto u32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const auto u64 = [&](uint64_t v) {
      u32(static_cast<uint32_t>(v));
      u32(static_cast<uint32_t>(v >> 32));
    };
    const char* tags[] = {"zarn2014a", "zarn2015a", "zarn2016a", "zarn2017a"};
    // The length of 10 covers the nine characters and the closing NUL, which belongs to the
    // stream. Formats 1 to 3 have a tag of their own; from 4 on they share the last tag, so the
    // number itself has to follow.
    out.append(tags[std::min<uint32_t>(format, 4) - 1], 10);
    if (format >= 4) u32(format);
    u64(2);  // states
    u64(1);  // arcs
    u64(0);
    // Sbits 1, ibits 2, obits 2, wbits, arcbits.
    for (const uint32_t v : {1U, 2U, 2U, wbits, 5 + wbits, shift, 1U, 1U, 3U}) u32(v);
    if (format >= 3) u32(sorted);
    if (format >= 5) u32(0);
    if (format >= 7) u32(offsetWord);
    u64(0);  // start
    if (format >= 9) u32(0);
    // States: state 0 has first arc 0 and one arc, state 1 none and final: bits 0 1 0 | 0 0 1.
    out += static_cast<char>(0b100010);
    // The arc: input 2, output 3, weight 32, target 1.
    uint64_t arc = 2 | 3 << 2 | uint64_t{32} << 4 | uint64_t{1} << (4 + wbits);
    // The arc is rounded up to whole bytes. With 8 weight bits its value is 2 + 12 + 512 + 4096 =
    // 4622, or 0x120E, and its 13 bits go out as the two bytes 0E 12.
    for (uint32_t i = 0; i < (5 + wbits + 7) / 8; ++i) out += static_cast<char>((arc >> (8 * i)) & 0xFF);
    if (format >= 12) u32(0);
    for (const char* label : {"a", "b"}) {
      RcPtr<zarn_symtab> table = zarn_symtab_new(0);
      // The arc names its output as 3 and its input as 2. Adding "a" first pushes "b" to the
      // second place in the output table, which is the id 3 the arc expects.
      if (label[0] == 'b') table->add("a");
      table->add(label);
      out += test::writtenBy([&](ByteStream& s) { return zarn_symtab_write(*table, s); });
    }
    u64(1);
    u32(1);
    if (format >= 13) out += test::writtenBy([](ByteStream& s) { return AuxTable().write(s); });
    if (format >= 4) u32(0);
    return out;
  }
};

TEST(NanoStream, OlderFormatsReadAsTheyWereWritten) {
  struct Case {
    OldStream stream;
    int32_t wshift;
  };
  // The weight is stored as 32 throughout, so the shift alone decides what is read: a shift of 4
  // gives 2, a shift of 2 gives 8 and a shift of 5 gives 1.
  const Case cases[] = {
      {{.format = 1, .shift = 2}, 4},  // x + wbits - 6
      {{.format = 3, .shift = 2, .sorted = 1}, 4},
      {{.format = 5, .shift = 0}, 2},
      {{.format = 10, .shift = 2, .offsetWord = 0}, 4},
      {{.format = 12, .shift = 5}, 5},
      {{.format = 13, .shift = 5}, 5},
      {{.format = 14, .shift = 5}, 5},
  };
  for (const Case& c : cases) {
    ZarnCode code = 1;
    const TransPtr t = readBack(c.stream.bytes(), code);
    ASSERT_TRUE(t) << c.stream.format << " " << std::hex << code;
    const auto& nano = static_cast<const nanotrans&>(*t);
    EXPECT_EQ(nano.shape().wshift, c.wshift) << c.stream.format;
    EXPECT_FLOAT_EQ(zarn_arc_weight(nano, 0), std::ldexp(32.0F, -c.wshift));
    EXPECT_STREQ(zarn_arc_ilabel_text(nano, 0), "a");
    EXPECT_STREQ(zarn_arc_olabel_text(nano, 0), "b");
    EXPECT_TRUE(zarn_is_final(nano, 1));
    EXPECT_EQ(zarn_final_weight(nano, 1), 0);
  }
}

TEST(NanoStream, RefusesFormatsItDoesNotKnow) {
  struct Case {
    OldStream stream;
    ZarnCode code;
  };
  // Format 10 is accepted above with an offset word of 0; here format 8 carries a 1 in that word
  // and is refused. Format 6 lies below the format that introduces the word, so it is refused for
  // its number alone.
  const Case cases[] = {
      {{.format = 15}, 0x1700000c},
      {{.format = 6}, 0x14000000},
      {{.format = 8, .offsetWord = 1}, 0x14000000},
  };
  for (const Case& c : cases) {
    ZarnCode code = 0;
    EXPECT_FALSE(readBack(c.stream.bytes(), code));
    EXPECT_EQ(code, c.code) << c.stream.format;
  }
  std::string bytes = OldStream{}.bytes();
  // "Zarn\n" and "nanotrans\n" fill the first 15 bytes, so index 15 is the first letter of the
  // version tag. The type name stays intact and the refusal comes from the tag.
  bytes[15] = 'Z';
  ZarnCode code = 0;
  EXPECT_FALSE(readBack(bytes, code));
  EXPECT_EQ(code, 0x100000cU);
}

// The check goes both ways: the transducer reader refuses a hash, and the hash reader refuses a
// transducer, with the same code.
TEST(NanoStream, AUhashIsNoTransducer) {
  const std::string bytes = "Zarn\nuhash\n0 16\n";
  ZarnCode code = 0;
  EXPECT_FALSE(readBack(bytes, code));
  EXPECT_EQ(code, 0x3000000U);
  const std::string nano = streamOf(*converted(*test::randomTransducer(1)));
  const RcPtr<ByteStream> stream = streamFromString(nano);
  EXPECT_EQ(zarnCode(readTaggedHash(*stream)), 0x3000000U);
}

TEST(NanoStream, AFailedWriteIsReported) {
  const RcPtr<nanotrans> nano = converted(*test::randomTransducer(2));
  zarn_nano_build_lookahead(*nano, 2);
  const size_t size = streamOf(*nano).size();
  // The room stays below the full size, so each write must run out somewhere. Steps of 7 move the
  // failure through header, tables, arcs and lookahead without trying each byte.
  for (size_t room = 0; room < size; room += 7) {
    const RcPtr<ByteStream> stream = test::failingStream(StreamMode::Write, room);
    EXPECT_EQ(zarn_write(*nano, *stream), 0x4000000U) << room;
  }
}

TEST(NanoStream, EveryDamageGivesACodeOrAWalkableTransducer) {
  RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "a", "b", 1.5F);
  zarn_add_arc(*t, 1, 2, "c", "ε", -1);
  // This arc leads back to state 0 and closes a cycle, so walking a damaged copy also has to come
  // to an end on a graph with loops.
  zarn_add_arc(*t, 1, 0, "a", "d", 0);
  zarn_add_final(*t, 2);
  zarn_set_final_output(*t, 2, "out");
  const RcPtr<nanotrans> nano = converted(*t);
  zarn_nano_build_lookahead(*nano, 2);
  // The capture must stay alive through the damage loop, because each accepted copy is dumped as
  // well and would otherwise flood the test's output.
  test::ConsoleCapture console;
  zarn_nano_dump(*nano);
  EXPECT_THAT(console.out, testing::StartsWith("\n\nNumber of states 3\nNumber of arcs 3\n"));
  test::forEveryDamage(streamOf(*nano), [](ByteStream& stream) {
    ZarnCode code = 0;
    const TransPtr back = zarn_read(stream, code, nullptr, nullptr, 0);
    if (!back) {
      EXPECT_NE(code, kZarnOk);
      return;
    }
    test::listPaths(*back);
    zarn_nano_dump(static_cast<const nanotrans&>(*back));
  });
}

// ---- The bloom form ----

TEST(BloomStream, RoundTripsAndRefusesSizesThatDoNotFit) {
  ZarnBloom filter(20, 3);
  for (const char* key : {"one", "two", "three"}) filter.add(key, std::strlen(key));
  const std::string bytes = test::writtenBy([&](ByteStream& s) { return zarn_bloom_write(filter, s); });
  ASSERT_TRUE(bytes.starts_with("Zarn\nbloom\n1\n21 3 31 12\n"));
  const auto read = [](const std::string& body, ZarnCode& code) {
    const RcPtr<ByteStream> stream = streamFromString(body);
    return zarn_bloom_read(*stream, code);
  };
  ZarnCode code = 0;
  // "Zarn\n" and "bloom\n" take 11 bytes. zarn_bloom_read starts behind them, at the version line,
  // so the header is cut off here and in the damage run.
  const Owned<ZarnBloom> back = read(bytes.substr(11), code);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, filter);
  // Among the refused headers, two values of 4294967296 multiply to 2^64, which wraps to 0 in 64
  // bits, so a size check done after the multiplication could be fooled. The last one announces
  // 999999999999 where three bytes follow.
  for (const std::string body : {"2\n21 3 31 12\n", "1\n21 3 0 12\n", "1\n21 3 31 11\n", "1\n21 3 31\n",
                                 "1\n1 4294967296 4294967296 16\n", "1\n21 3 31 999999999999\nxyz"}) {
    code = 0;
    EXPECT_FALSE(read(body, code)) << body;
    EXPECT_EQ(code, 0x3000000U);
  }
  for (size_t room = 0; room < bytes.size(); room += 5) {
    const RcPtr<ByteStream> stream = test::failingStream(StreamMode::Write, room);
    EXPECT_EQ(zarn_bloom_write(filter, *stream), 0x4000000U);
  }
  test::forEveryDamage(bytes.substr(11), [](ByteStream& stream) {
    ZarnCode code = 0;
    // A filter that is accepted despite the damage must still answer a query without reading
    // outside its bits.
    if (const Owned<ZarnBloom> damaged = zarn_bloom_read(stream, code)) damaged->test("one", 3);
  });
}

// ---- The record ----

TEST(NanoRom, ATransducerOverARecordWalksLikeItsOriginal) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    const RcPtr<dynatrans> t = test::randomTransducer(seed);
    RecordPtr<ZarnNanoRom> record;
    ASSERT_EQ(zarn_nano_to_rom(*t, record), kZarnOk);
    EXPECT_EQ(record->tablesIncluded, 1U);
    // The transducer borrows the record's arrays, so the record has to outlive it. Being declared
    // later, it is destroyed first.
    RcPtr<nanotrans> nano;
    ASSERT_EQ(zarn_nano_from_rom(*record, nano, nullptr, nullptr), kZarnOk);
    EXPECT_TRUE(nano->borrowed());
    // The size is the same 184 for all six seeds, so it does not grow with the arrays that belong
    // to the record.
    EXPECT_EQ(zarn_memory_size(*nano), 184U);
    // Final outputs and final weights are left out of the comparison on both sides; states, arcs,
    // labels and arc weights still count.
    const test::PathOptions noFinals{.finalOutputs = false, .finalWeights = false};
    EXPECT_TRUE(test::samePaths(test::listPaths(*t, noFinals), test::listPaths(*nano, noFinals))) << seed;

    // The record's packed form, read back, gives the same record again.
    RecordPtr<ZarnNanoRom> again;
    ASSERT_EQ(zarn_nano_to_rom(*nano, again), kZarnOk);
    EXPECT_EQ(test::packed(containerType<ZarnNanoRom>(), again.get()),
              test::packed(containerType<ZarnNanoRom>(), record.get()));
  }
}

TEST(NanoRom, AChangeCopiesTheRecordFirst) {
  const RcPtr<dynatrans> t = test::randomTransducer(3);
  RecordPtr<ZarnNanoRom> record;
  ASSERT_EQ(zarn_nano_to_rom(*t, record), kZarnOk);
  // The packed bytes are taken before the first change and compared at the end, which shows that
  // the edits went to a copy and not into the shared record.
  const std::string packed = test::packed(containerType<ZarnNanoRom>(), record.get());
  RcPtr<nanotrans> nano;
  ASSERT_EQ(zarn_nano_from_rom(*record, nano, nullptr, nullptr), kZarnOk);
  const float weight = zarn_arc_weight(*nano, 0);
  zarn_arc_set_weight(*nano, 0, weight + 1);
  zarn_add_final(*nano, 0);
  zarn_set_final_weight(*nano, 0, 2);
  zarn_remove_final(*nano, 0);
  EXPECT_FALSE(nano->borrowed());
  EXPECT_NE(zarn_arc_weight(*nano, 0), weight);
  // Removing the final mark leaves the weight in place: the 2 set before is still read afterwards.
  EXPECT_EQ(zarn_final_weight(*nano, 0), 2);
  EXPECT_EQ(test::packed(containerType<ZarnNanoRom>(), record.get()), packed);
}

// A record is stricter than the stream about tables. The stream reader lets a differing caller's
// table take in the stored texts, whereas here a table that does not match is refused. A failed
// call also clears its result, so an earlier transducer or record is gone afterwards.
TEST(NanoRom, TablesLeftOutComeFromTheCallerAndStoredOnesMustMatch) {
  const RcPtr<nanotrans> nano = converted(*test::randomTransducer(4));
  zarn_nano_omit_symbols(*nano, 1);
  RecordPtr<ZarnNanoRom> record;
  ASSERT_EQ(zarn_nano_to_rom(*nano, record), kZarnOk);
  EXPECT_EQ(record->tablesIncluded, 0U);
  EXPECT_EQ(record->inputTable, nullptr);
  RcPtr<nanotrans> bare;
  ASSERT_EQ(zarn_nano_from_rom(*record, bare, nullptr, nullptr), kZarnOk);
  EXPECT_EQ(zarn_input_symbols(*bare), nullptr);

  zarn_nano_omit_symbols(*nano, 0);
  ASSERT_EQ(zarn_nano_to_rom(*nano, record), kZarnOk);
  RcPtr<nanotrans> over;
  ASSERT_EQ(zarn_nano_from_rom(*record, over, zarn_input_symbols(*nano), nullptr), kZarnOk);
  EXPECT_EQ(zarn_input_symbols(*over), zarn_input_symbols(*nano));
  RcPtr<zarn_symtab> other = zarn_symtab_new(0);
  EXPECT_EQ(zarn_nano_from_rom(*record, over, other.get(), nullptr), 0x6000000U);
  EXPECT_FALSE(over);

  // A record is not made from a transducer with a lookahead; the conversion gives a code instead
  // of leaving the lookahead out silently.
  zarn_nano_build_lookahead(*nano, 2);
  EXPECT_EQ(zarn_nano_to_rom(*nano, record), 0x1400000cU);
  EXPECT_FALSE(record);
}

// A record compiled into a library from its generated C source, and loaded: its arrays lie in read-only memory.
class CompiledRecord {
 public:
  explicit CompiledRecord(const ZarnNanoRom& record) {
    std::string bytes(1 << 20, '\0');
    const RcPtr<ByteStream> output = streamFromMemory(bytes.data(), bytes.size(), StreamMode::Write);
    GS_Result result;
    // The object takes ownership of what it is given, and the caller's record is const, so a clone
    // goes in.
    const RcPtr<CntrObj> objects[] = {makeObject(RecordPtr<ZarnNanoRom>(cloneRecord(record)))};
    const RcPtr<CntrObj> model = makeKeyedStream("task", {reinterpret_cast<const uint8_t*>("body"), 4});
    EXPECT_EQ(Cntr_ObjWriteC(&result, *model, "model", FloatFormat::Hexadecimal, objects, nullptr, *output), kCntrOk)
        << result.text();
    // The buffer has a fixed size of 1 MiB, so just the part that was written goes into the file.
    // The added line exports a pointer under a fixed name, by which the loaded library can be
    // asked for the model.
    test::writeFile(directory_ / "model.c", "#include <stddef.h>\n#include <stdint.h>\n" +
                                                bytes.substr(0, output->bytesWritten) +
                                                "const void *handle = &model_priv;\n");
    const auto gcc = test::runCommand("cd " + directory_.path() + " && gcc -std=c99 -shared -fPIC model.c");
    EXPECT_EQ(gcc.exitCode, 0) << gcc.err;
    // gcc names its result a.out when it is given no output name. If compiling or loading fails,
    // library_ stays null and get() returns null, which the test checks before it goes on.
    library_ = dlopen((directory_ / "a.out").c_str(), RTLD_NOW);
  }
  ~CompiledRecord() {
    if (library_) dlclose(library_);
  }
  // The result points into the loaded library and is valid as long as this object lives. dlsym
  // gives the address of the variable handle, not its value, hence the extra dereference. The
  // record is objects[0] because it was the single object written.
  const ZarnNanoRom* get() const {
    if (!library_) return nullptr;
    const auto* code = *static_cast<const CodeModel* const*>(dlsym(library_, "handle"));
    return static_cast<const ZarnNanoRom*>(code->objects[0].record);
  }

 private:
  test::TempDir directory_;
  void* library_ = nullptr;
};

TEST(NanoRom, ARecordCompiledIntoTheProgramWalksLikeItsOriginalAndIsNeverWritten) {
  const RcPtr<dynatrans> t = test::randomTransducer(8);
  RecordPtr<ZarnNanoRom> record;
  ASSERT_EQ(zarn_nano_to_rom(*t, record), kZarnOk);
  const CompiledRecord compiled(*record);
  const ZarnNanoRom* rom = compiled.get();
  ASSERT_TRUE(rom);
  RcPtr<nanotrans> nano;
  ASSERT_EQ(zarn_nano_from_rom(*rom, nano, nullptr, nullptr), kZarnOk);
  const test::PathOptions noFinals{.finalOutputs = false, .finalWeights = false};
  EXPECT_TRUE(test::samePaths(test::listPaths(*t, noFinals), test::listPaths(*nano, noFinals)));
  // Writing into the record would fault: the change must copy it first.
  const float other = zarn_arc_weight(*nano, 0) == nano->shape().offset ? nano->dequantise(1) : nano->shape().offset;
  // The new weight is either the offset or the first step above it, whichever the arc does not
  // hold yet. Both can be stored exactly, so the comparison below can ask for equality, and the
  // write really changes something.
  zarn_arc_set_weight(*nano, 0, other);
  zarn_add_final(*nano, 0);
  EXPECT_FALSE(nano->borrowed());
  EXPECT_EQ(zarn_arc_weight(*nano, 0), other);
  EXPECT_EQ(test::packed(containerType<ZarnNanoRom>(), rom), test::packed(containerType<ZarnNanoRom>(), record.get()));
}

TEST(NanoRom, EveryDamageOfThePackedRecordGivesACodeOrAWalkableTransducer) {
  RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "a", "b", 1.5F);
  zarn_add_arc(*t, 1, 2, "c", "d", -1);
  zarn_add_arc(*t, 0, 2, "c", "b", 0);
  zarn_add_final(*t, 2);
  RecordPtr<ZarnNanoRom> record;
  ASSERT_EQ(zarn_nano_to_rom(*t, record), kZarnOk);
  const std::string packed = test::packed(containerType<ZarnNanoRom>(), record.get());
  test::forEveryDamage(packed, [](ByteStream& stream) {
    const std::string bytes = test::readAll(stream);
    // Damage may be noticed while unpacking or while the transducer is built over the record;
    // either ends the case. The record is declared before the transducer that borrows from it, so
    // it is released after it.
    RecordPtr<ZarnNanoRom> damaged = test::unpacked<ZarnNanoRom>(bytes);
    if (!damaged) return;
    RcPtr<nanotrans> nano;
    if (zarn_nano_from_rom(*damaged, nano, nullptr, nullptr) != kZarnOk) return;
    test::listPaths(*nano);
    zarn_nano_dump(*nano);
  });
}

// ---- AT&T text ----

struct AttFile {
  test::TempDir dir;
  std::string path = dir / "t.att";
  explicit AttFile(const std::string& text) { test::writeFile(path, text); }
};

TEST(NanoAtt, TheWorkedExamples) {
  {
    const AttFile file("0 1 a b 2.5\n1\n");
    RcPtr<nanotrans> t;
    String error;
    ASSERT_EQ(zarn_nano_read_att(t, file.path.c_str(), 8, nullptr, nullptr, error), kZarnOk) << error;
    EXPECT_EQ(zarn_num_states(*t), 2U);
    EXPECT_EQ(zarn_num_arcs(*t), 1U);
    EXPECT_TRUE(zarn_is_start(*t, 0));
    EXPECT_TRUE(zarn_is_final(*t, 1));
    EXPECT_EQ(zarn_final_weight(*t, 1), 0);
    // With 8 bits the largest stored number is 255. 2.5 becomes 160 at a shift of 6 but would need
    // 320 at 7, so 6 is the finest shift that fits.
    EXPECT_EQ(t->shape().wshift, 6);
    EXPECT_EQ(t->shape().offset, 0);
    EXPECT_EQ(zarn_arc_weight(*t, 0), 2.5F);
    EXPECT_TRUE(zarn_nano_hpacked(*t));
  }
  {
    const AttFile file("0 1 a b 40\n1 3.5\n");
    RcPtr<nanotrans> t;
    String error;
    ASSERT_EQ(zarn_nano_read_att(t, file.path.c_str(), 8, nullptr, nullptr, error), kZarnOk) << error;
    // The arc weight of 40 is cut to 16 first. At a shift of 3 that is stored as 128, while a
    // shift of 4 would need 256, one more than 8 bits hold.
    EXPECT_EQ(t->shape().wshift, 3);
    EXPECT_EQ(zarn_arc_weight(*t, 0), 16);
    EXPECT_EQ(zarn_final_weight(*t, 1), 3.5F);  // Final weights are not clipped.
  }
}

TEST(NanoAtt, BadLinesAreNamed) {
  struct Case {
    const char* text;
    ZarnCode code;
    const char* error;
  };
  // An empty line in the middle is an error and is not skipped. The state 4000000000 is above
  // 2147483647, the largest signed 32-bit value, though it would fit an unsigned one. In the first
  // case "c" is no number, so the line is reported as having spaces in its labels.
  const Case cases[] = {
      {"0 1 a b c\n1\n", 0x11000000, "Spaces are not allowed in att input/output terms <a b>: line(1):<0 1 a b c>."},
      {"0 1 a b 1\n\n1\n", 0x11000000, "Can't parse line 2: \"\"."},
      {"0 1 a b 1\nx\n", 0x11000000, "Can't parse line 2: \"x\"."},
      {"0 1 a b 1\n-1\n", 0x11000000, "Can't parse line 2: \"-1\"."},
      {"0 4000000000 a b 1\n", 0x11000000, "Can't parse line 1: \"0 4000000000 a b 1\"."},
      {"0 1 a\n", 0x11000000, ""},
  };
  for (const Case& c : cases) {
    const AttFile file(c.text);
    RcPtr<nanotrans> t;
    String error;
    const ZarnCode code = zarn_nano_read_att(t, file.path.c_str(), 8, nullptr, nullptr, error);
    // For a text under ten characters, just the code is checked and not the message. "0 1 a\n" has
    // six.
    if (std::strlen(c.text) < 10) {
      EXPECT_EQ(code, 0x11000000U);
      continue;
    }
    EXPECT_EQ(code, c.code) << c.text;
    EXPECT_EQ(std::string(error), c.error);
    EXPECT_FALSE(t);
  }
  RcPtr<nanotrans> t;
  String error;
  EXPECT_EQ(zarn_nano_read_att(t, "/nonexistent/t.att", 8, nullptr, nullptr, error), 0x11000000U);
  // Long enough, but without a single line: the text of each piece ends at its NUL.
  const AttFile nothing(std::string(16, '\0'));
  EXPECT_EQ(zarn_nano_read_att(t, nothing.path.c_str(), 8, nullptr, nullptr, error), 0x11000000U);
  EXPECT_FALSE(t);
}

TEST(NanoAtt, AgreesWithTheDynamicReaderOnGroupedAndScatteredFiles) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    const RcPtr<dynatrans> t = test::randomTransducer(seed, {.finalOutputs = false});
    const test::TempDir dir;
    const std::string path = dir / "t.att";
    // Sorted lines group each state's arcs; walk order scatters them.
    ASSERT_EQ(zarn_write_att_file(*t, 6, path.c_str(), seed % 2 == 0), kZarnOk);
    RcPtr<dynatrans> dynamic;
    String error;
    ASSERT_EQ(zarn_read_att_file(dynamic, error, path.c_str(), nullptr, nullptr), kZarnOk) << error;
    RcPtr<nanotrans> nano;
    ASSERT_EQ(zarn_nano_read_att(nano, path.c_str(), 8, nullptr, nullptr, error), kZarnOk) << error;
    // The two readers are compared with each other and not with the transducer that was written,
    // so whatever the text rounds off is the same for both.
    EXPECT_TRUE(test::samePaths(test::listPaths(*dynamic), test::listPaths(*nano))) << seed;
  }
}

TEST(NanoAtt, LongLinesTheLastLineWithoutNewlineAndFinalStatesBeyondTheArcs) {
  const std::string label(5000, 'q');
  const AttFile file("0 1 " + label + " b 1\n1 2 c d\n7 0.5");
  RcPtr<nanotrans> t;
  String error;
  ASSERT_EQ(zarn_nano_read_att(t, file.path.c_str(), 8, nullptr, nullptr, error), kZarnOk) << error;
  // The arcs reach state 2 at most, but the final line names state 7, so states 0 to 7 must exist,
  // including 3 to 6, which no line mentions.
  EXPECT_EQ(zarn_num_states(*t), 8U);
  EXPECT_TRUE(zarn_is_final(*t, 7));
  EXPECT_EQ(zarn_final_weight(*t, 7), 0.5F);
  EXPECT_EQ(std::string(zarn_arc_ilabel_text(*t, 0)), label);
}

// A text that is rewritten as it is read: each seek back to its start, after the first, reads the next version.
class ChangingText {
 public:
  explicit ChangingText(std::vector<std::string> versions) : versions_(std::move(versions)) {
    // The object itself is the cookie handed to the C library, so it must stay at one address
    // while the file is open; that is why copying is deleted.
    const cookie_io_functions_t functions{.read = read, .write = nullptr, .seek = seek, .close = nullptr};
    file_ = fopencookie(this, "r", functions);
  }
  ~ChangingText() { std::fclose(file_); }
  ChangingText(const ChangingText&) = delete;
  ChangingText& operator=(const ChangingText&) = delete;
  std::FILE* file() const { return file_; }

 private:
  // The index is held at the last version, so further rewinds keep giving that one. With a single
  // version the text never changes.
  const std::string& text() const { return versions_[std::min(version_, versions_.size() - 1)]; }

  static ssize_t read(void* cookie, char* buffer, size_t size) {
    auto& self = *static_cast<ChangingText*>(cookie);
    // The position is capped at the text's length before the subtraction, because a seek may have
    // put it past the end and the unsigned difference would wrap to a huge count. Past the end the
    // count is 0, which the C library takes as end of file.
    const size_t count = std::min(size, self.text().size() - std::min(self.at_, self.text().size()));
    std::memcpy(buffer, self.text().data() + self.at_, count);
    self.at_ += count;
    return static_cast<ssize_t>(count);
  }

  static int seek(void* cookie, off64_t* offset, int whence) {
    auto& self = *static_cast<ChangingText*>(cookie);
    const size_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? self.at_ : self.text().size();
    // A negative offset turns into a huge unsigned number, but the addition wraps back: 10 with an
    // offset of -3 gives 7.
    self.at_ = base + static_cast<size_t>(*offset);
    // The first arrival at position 0 is just counted; from the second on, the next version is
    // shown. A reader that rewinds before each of its two passes thus sizes the first text and
    // fills from the second. A SEEK_CUR of 0 while at the start counts as an arrival too.
    if (self.at_ == 0 && self.rewinds_++ > 0) ++self.version_;
    *offset = static_cast<off64_t>(self.at_);
    return 0;
  }

  std::vector<std::string> versions_;
  std::FILE* file_;
  size_t at_ = 0;
  size_t version_ = 0;
  size_t rewinds_ = 0;
};

TEST(NanoAtt, AFileThatChangesBetweenThePassesIsAnErrorNotATransducerCutShort) {
  const std::string text = "0 1 a b 1\n1 2 c d 2\n1 3 e f\n2 0 g h\n3\n";
  const struct {
    std::string changed;
    const char* error;
  } cases[] = {
      {"0 1 a b 1\n1 2 c d 2\n", "The file changed while it was read: 5 lines, then 2."},
      {"0 1 a b 1\n1 2 c d 2\n1 3 e f\n2 0 g h\n", "The file changed while it was read: 5 lines, then 4."},
      {"0 1 a b 1\n1 2 c d 2\n1 3\n2 0 g h\n3\n", "The file changed while it was read: 5 lines, then 5."},
      {"0 1 a b 1\n1 2 c d 2\n1 3 e f\n2 0 g h\n3\n3 0 i j\n", "Problem reading line 6."},
      // Lines of the same shape that the first pass did not size: a weight outside its range, a new label.
      {"0 1 a b 1\n1 2 c d 12\n1 3 e f\n2 0 g h\n3\n", "Problem reading line 2."},
      {"0 1 a b -1\n1 2 c d 2\n1 3 e f\n2 0 g h\n3\n", "Problem reading line 1."},
      {"0 1 a b 1\n1 2 c d 2\n1 3 zz f\n2 0 g h\n3\n", "Problem reading line 3."},
      {"0 1 a b 1\n1 2 c d 2\n1 3 e f\n2 0 g zz\n3\n", "Problem reading line 4."},
  };
  for (const auto& [changed, error] : cases) {
    const ChangingText file({text, changed});
    const ZarnOr<RcPtr<nanotrans>> read = readNanoAtt(file.file(), 8, nullptr, nullptr);
    ASSERT_FALSE(read.ok()) << changed;
    EXPECT_EQ(zarnCode(read.status().code()), 0x11000000U);
    EXPECT_EQ(read.status().message(), error);
  }
  // A text that stays as it was reads as the file of its name does.
  const ChangingText steady({text});
  const ZarnOr<RcPtr<nanotrans>> read = readNanoAtt(steady.file(), 8, nullptr, nullptr);
  ASSERT_TRUE(read.ok()) << read.status().message();
  const AttFile named(text);
  RcPtr<nanotrans> t;
  String message;
  ASSERT_EQ(zarn_nano_read_att(t, named.path.c_str(), 8, nullptr, nullptr, message), kZarnOk) << message;
  EXPECT_TRUE(test::samePaths(test::listPaths(**read), test::listPaths(*t)));
  EXPECT_EQ(zarn_num_arcs(**read), 4U);
}

TEST(NanoAtt, EveryDamageGivesACodeOrAWalkableTransducer) {
  const std::string text = "0 1 a b 2.5\n1 2 c d\n1 0 e f -1\n2 0.5\n";
  // The damaged bytes are written to a new file for each case, because this reader is given a path
  // and not a stream.
  test::forEveryDamage(text, [](ByteStream& stream) {
    const AttFile file(test::readAll(stream));
    RcPtr<nanotrans> t;
    String error;
    if (zarn_nano_read_att(t, file.path.c_str(), 8, nullptr, nullptr, error) == kZarnOk) test::listPaths(*t);
  });
}

}  // namespace
}  // namespace vrn
