/*
 * Generates C source for records and models and holds it against exact text, against failure
 * messages and against what gcc makes of it. The fixture's emit() writes one record.
 * Cntr_ObjWriteC writes a whole model: first the records and arrays that others point to, then the
 * table, the bytes and the handle, because C needs a name declared before its use. Output is the
 * bounded memory sink of both, so one class serves to collect text and to provoke a full stream.
 * CompiledModel takes the last step and loads generated text as a shared library, so that records
 * can be compared in memory.
 */
#include "core/container/c_source.h"

#include <dlfcn.h>
#include <gmock/gmock.h>

#include <clocale>
#include <cmath>

#include "core/container/c_array_stream.h"
#include "core/container/code_model.h"
#include "core/container/keyed_values.h"
#include "core/container/sample_records.h"
#include "core/stream/memory_streams.h"
#include "support/counting_heap.h"
#include "support/paths.h"
#include "support/random_record.h"

namespace vrn {
namespace {

using testing::HasSubstr;

// A stream that takes so many bytes, and then fails.
class Output {
 public:
  // The stream writes straight into the characters of bytes_, so the string is sized once here and
  // is not resized afterwards. The default room is 8 MiB, enough for a model of many random
  // records.
  explicit Output(size_t room = 8 << 20)
      : bytes_(room, '\0'), stream_(streamFromMemory(bytes_.data(), room, StreamMode::Write)) {}
  // It is const and still hands out a writable stream, because only the pointer is const. That
  // lets helpers take a const Output& or a temporary.
  ByteStream& operator*() const { return *stream_; }
  // Cuts the text at bytesWritten. Without that, the zero bytes which fill the unused room would
  // be part of it.
  std::string text() const { return bytes_.substr(0, stream_->bytesWritten); }

 private:
  // Must stay declared before stream_: it is built first, since the stream needs its address, and
  // destroyed last.
  std::string bytes_;
  RcPtr<ByteStream> stream_;
};

class CSource : public testing::Test {
 protected:
  // The text, or the message of a failure.
  template <typename Record>
  std::string emit(const Record& record, CntrSrcContext context = {}) {
    // A local sink for each call, so bytesWritten counts this record alone.
    Output output(4096);
    const int code = Cntr_Emit(&result, containerType<Record>(), &record, "x", context, *output);
    // A failure must leave the sink empty and a success must not. Callers therefore get either a
    // complete text or a message, never a mixture.
    EXPECT_EQ(code == kCntrOk, !output.text().empty());
    return code == kCntrOk ? output.text() : result.text();
  }

  // Declared first, so it is in place before result and model are built and goes only after they
  // are destroyed.
  test::CountingHeap heap;
  GS_Result result;
  RcPtr<CntrObj> model = makeKeyedStream("task", bytesOf("body"));
};

// A name is its number in base 52, with a to z as digits 0 to 25 and A to Z as 26 to 51. 52 is
// 1*52+0, so "ba" follows "Z" and "aa" does not occur. 170 is 3*52+14, which spells the keyword
// "do", so the name moves on to 171, "dp". 5610057 spells NULL and moves on likewise.
TEST_F(CSource, NamesCountInBase52AndAvoidReservedWords) {
  // NULL is a macro of <stddef.h>, which generated text includes.
  const std::tuple<uint64_t, const char*, const char*, uint64_t> cases[] = {
      {0, "", "a", 1},
      {51, "", "Z", 52},
      {52, "", "ba", 53},
      {170, "", "dp", 172},
      {2704, "", "baa", 2705},
      {0, "a", "b", 2},
      {5610057, "", "NULM", 5610059},
  };
  for (const auto& [number, reserved, expected, next] : cases) {
    String name;
    // The result is one past the number really used, skipped ones included, so passing it to the
    // next call cannot repeat a name.
    EXPECT_EQ(Cntr_SrcName(number, reserved, name), next);
    EXPECT_EQ(name, expected);
  }
}

// The handle is called "b", so the generated globals run a, c, d, e and leave b out. Struct
// members start again at a in each struct, where b is free to use.
TEST_F(CSource, AModelIsItsObjectsTheirTableItsBytesAndAHandle) {
  auto wave = newRecord<WaveRecord>();
  CntrSrcMarkup markup;
  Cntr_SrcMarkupAppend(markup, "dropped");
  // A null text empties the markup collected so far, which is why "dropped" is missing from the
  // expected output.
  Cntr_SrcMarkupAppend(markup, nullptr);
  Cntr_SrcMarkupAppend(markup, "#define NOTE\n");
  // The note is tied to the address of the samples array and appears at that array's definition.
  // Moving the record into its object later leaves this address as it is.
  Cntr_SrcMarkupSet(markup, allocateArray(wave->samples, wave->sampleCount, 11).data(), "NOTE ");
  // The eleventh sample is the first on a second line, which shows the break after ten values. As
  // 16 bits, -2 is 0xfffe.
  wave->samples[10] = -2;
  const RcPtr<CntrObj> objects[] = {makeObject(std::move(wave))};
  const OneInt seven{7};
  Output output(4096);
  ASSERT_EQ(Cntr_ObjWriteC(&result, CntrObj(containerType<OneInt>(), &seven), "b", FloatFormat::Decimal, objects,
                           &markup, *output),
            kCntrOk);
  // The writer leaves the stream open; closing it is up to the caller.
  EXPECT_TRUE((*output).isOpen);
  // The 16 bytes of c are a length word of 12, then "oneint" with its NUL and newline (8 bytes),
  // then the value 7 (4 bytes). The empty float array has no definition and shows as NULL.
  EXPECT_EQ(output.text(), R"(#define NOTE
static const uint16_t e[] NOTE = {
 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
 0xfffe,
};

static const struct {
 const uint32_t a;
 const uint16_t *b;
 const uint32_t c;
 const float *d;
} d = {
 0x0000000b,
 e,
 0x00000000,
 NULL,
};

static const struct {
 const char *a;
 const void *b;
} a[] = {
 {"wave", &d},
};

static const unsigned char c[] = {
 0x00, 0x00, 0x00, 0x0c, 0x6f, 0x6e, 0x65, 0x69, 0x6e, 0x74, 0x00, 0x0a, 0x00,
 0x00, 0x00, 0x07,
};

static const struct {
 const void *a;
 const void *b;
 size_t c;
} b_priv = {
 &a,
 c,
 16
};

)");
}

// Compiles a model and loads it into this process.
class CompiledModel {
 public:
  // The source must come from a model written as "model", because the added line refers to
  // model_priv. That object is static, so the global handle is what dlsym can find.
  explicit CompiledModel(const std::string& source) {
    test::writeFile(directory_ / "model.c",
                    "#include <stddef.h>\n#include <stdint.h>\n" + source + "const void *handle = &model_priv;\n");
    // Warnings count as errors, so generated text must be clean C99 and not merely accepted. With
    // no -o option gcc names its result a.out.
    const auto gcc =
        test::runCommand("cd " + directory_.path() + " && gcc -std=c99 -Wall -Werror -shared -fPIC model.c");
    // A constructor cannot use ASSERT, which returns a value-less statement from the function.
    // After a failed build dlopen yields null, and get() passes that on to the test.
    EXPECT_EQ(gcc.exitCode, 0) << gcc.err;
    library_ = dlopen((directory_ / "a.out").c_str(), RTLD_NOW);
  }
  // Unloading ends the life of every record reached through get(), so the CompiledModel must
  // outlast those pointers.
  ~CompiledModel() {
    if (library_) dlclose(library_);
  }
  // dlsym gives the address of the variable handle, not its value, hence the one dereference.
  const CodeModel* get() const { return library_ ? *static_cast<CodeModel**>(dlsym(library_, "handle")) : nullptr; }

 private:
  test::TempDir directory_;
  void* library_ = nullptr;
};

TEST_F(CSource, EveryDescribedTypeCompilesToARecordThatPacksLikeItsSource) {
  std::mt19937 random(5);
  // Infinities, NaN, negative zero and the smallest denormals come first, being the values that a
  // decimal text loses most easily. The cube must stay at index 2, where the check of its cells
  // looks for it.
  std::vector objects{makeKeyed("", std::array{INFINITY, -INFINITY, NAN, -0.0F, 1e-45F}),
                      makeKeyed("", std::array{-HUGE_VAL, double{NAN}, 5e-324}),
                      makeRc<CntrObj>(test::randomRecord(containerType<SampleCube>(), random))};
  for (const CntrType* type : describedTypes()) {
    // These two cannot be written from the record alone: one has a block with no C form, and the
    // other holds an address that must match a known C object.
    if (type == &containerType<SampleNet>() || type == &containerType<KeyedCodeStream>()) continue;
    objects.push_back(makeRc<CntrObj>(test::randomRecord(*type, random)));
  }
  for (const FloatFormat floatFormat : {FloatFormat::Decimal, FloatFormat::Hexadecimal}) {
    Output output;
    ASSERT_EQ(Cntr_ObjWriteC(&result, *model, "model", floatFormat, objects, nullptr, *output), kCntrOk)
        << result.text();
    const CompiledModel compiled(output.text());
    const CodeModel* code = compiled.get();
    ASSERT_TRUE(code);
    for (size_t i = 0; i < objects.size(); ++i) {
      const CntrType& type = *objects[i]->type();
      ASSERT_STREQ(code->objects[i].typeName, type.name);
      // Compares packed bytes and not memory, since the pointers differ by nature and a NaN is
      // unequal to itself as a number.
      EXPECT_EQ(test::packed(type, code->objects[i].record), test::packed(type, objects[i]->data())) << type.name;
    }

    const auto& cube = *static_cast<const SampleCube*>(code->objects[2].record);
    const auto [planes, rows, columns] = cube.dimensions;
    // Packing leaves out the table of row pointers, so it needs a check of its own. With 2 planes,
    // 3 rows and 4 columns, i = 4 is cells[1][1] and must point to values + 16.
    for (int i = 0; i < planes * rows; ++i) EXPECT_EQ(cube.cells[i / rows][i % rows], cube.values + i * columns);
    EXPECT_EQ(keyOf(*unpackObject({code->bytes, code->size}).valueOr(nullptr)->as<KeyedStream>()), "task");
  }
}

// An address read from bytes counts as a table only while a stream made from that same table is
// alive.
TEST_F(CSource, TheStreamOfACompiledModelVouchesForItsTableWhileItExists) {
  const CodeObject table[2] = {};
  const uint8_t bytes[] = {1, 2, 3};
  const auto address = reinterpret_cast<uintptr_t>(table);
  EXPECT_EQ(codeObjectTable(address), nullptr);

  RcPtr<ByteStream> stream = streamFromCode({table, bytes, 3});
  const RcPtr<ByteStream> other = streamFromCode({table + 1, bytes, 3});
  const RcPtr<CntrObj> header = readObject(*stream).valueOr(nullptr);
  // 36 is 4 for the length word, 11 for "keyed/s64" with NUL and newline, 5 for an empty key, 12
  // for one counted value and 4 for the flags.
  EXPECT_EQ(stream->bytesRead, 36U);
  EXPECT_EQ(header->as<KeyedS64>()->flags, 0xA0000000);
  // The model's own three bytes follow the header directly, so a request for 100 yields 3.
  EXPECT_EQ(streamSkip(*stream, 1, 100), 3U);
  EXPECT_EQ(codeObjectTable(header->as<KeyedS64>()->values[0]), table);
  // An address inside an entry is no match; it has to be the start of a table.
  EXPECT_EQ(codeObjectTable(address + 8), nullptr);

  stream.reset();
  EXPECT_EQ(codeObjectTable(address), nullptr);
  // Dropping one stream ends only its own entry. The other table stays known through the stream
  // that is still held.
  EXPECT_EQ(codeObjectTable(address + sizeof(CodeObject)), table + 1);
}

TEST_F(CSource, AnOutputThatFillsUpAnywhereIsAFailure) {
  const RcPtr<CntrObj> objects[] = {makeKeyedString("key", "text")};
  const auto write = [&](const Output& output) {
    return Cntr_ObjWriteC(&result, *model, "_", FloatFormat::Decimal, objects, nullptr, *output);
  };
  const Output whole(4096);
  ASSERT_EQ(write(whole), kCntrOk);
  // Cuts the output at each byte before its end, so that a write whose failure goes unnoticed
  // would show up as a false success.
  for (size_t room = 0; room < whole.text().size(); ++room) {
    ASSERT_EQ(write(Output(room)), kCntrFailed) << room;
    ASSERT_STREQ(result.text(), "Unexpected end-of-stream encountered.");
  }
}

TEST_F(CSource, BadIdentifiersAndAddressesInTheBytesWriteNothing) {
  const RcPtr<CntrObj> withAddress = makeObject(newRecord<KeyedCodeStream>());
  // The tuples hold references to the objects, so model and withAddress have to outlive the table.
  const std::tuple<const char*, const CntrObj&, const char*> cases[] = {
      {nullptr, *model, "C identifier must not be NULL"},
      {"", *model, "C identifier must not be empty"},
      {"1x", *model, "C identifier \"1x\" must match pattern [A-Za-z_][A-Za-z_0-9]+"},
      {"x;", *model, "C identifier \"x;\" must match pattern [A-Za-z_][A-Za-z_0-9]+"},
      {"x", *withAddress, "keyed/codestream holds addresses, which do not fit an array of bytes"},
  };
  for (const auto& [identifier, object, message] : cases) {
    Output output(4096);
    EXPECT_EQ(Cntr_ObjWriteC(&result, object, identifier, FloatFormat::Decimal, {}, nullptr, *output), kCntrFailed);
    EXPECT_STREQ(result.text(), message);
    EXPECT_EQ(output.text(), "");
  }
}

TEST_F(CSource, NumbersAreWrittenAlikeInEveryLocale) {
  const test::TempDir directory;
  test::runCommand("localedef -i de_DE -f ISO-8859-1 " + directory / "de_DE");
  setenv("LOCPATH", directory.path().c_str(), 1);
  // The outcome is kept in a variable so that LOCPATH is removed before an assertion can leave the
  // test.
  const bool isSet = std::setlocale(LC_NUMERIC, "de_DE") != nullptr;
  unsetenv("LOCPATH");
  ASSERT_TRUE(isSet) << "localedef could not make a locale with a decimal comma";

  const std::string text = emit(*makeKeyed("", std::array{0.5F})->as<KeyedFloat>());
  // The locale belongs to the whole process. It is put back before the check, so later tests do
  // not inherit a decimal comma.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_THAT(text, HasSubstr("\n +5.00000000e-01f,\n"));
}

TEST_F(CSource, OnlyKnownNamesAreFollowedAndWhatHasNoFormFails) {
  const char* const names[] = {"target"};
  // The address is that of the text "target" itself. The writer finds it by comparing pointers
  // with objectNames, then uses the text found there as the C identifier.
  const KeyedCodeStream record{.address = reinterpret_cast<uintptr_t>(names[0])};
  EXPECT_THAT(emit(record, {.objectNames = names}), HasSubstr("\n (uint64_t)&target,\n"));
  EXPECT_EQ(emit(record), "an address in keyed/codestream names no C object");
  EXPECT_EQ(emit(SampleNet{}), "sample/net block 4 has no C source form");
  EXPECT_EQ(emit(SampleTree{.unknownCount = 1}), "container \"sample/unknown\" not found");
}

TEST_F(CSource, AnArrayOfWordsTakesAddressesOnlyAtWordBoundaries) {
  Output output(4096);
  auto source = CArraySource::ObjectName;
  const RcPtr<ByteStream> array = streamToCArray(&*output, CArrayType::Uint64, "words", &source);
  // The stream looks at source on each write, so setting the variable first decides how the
  // following bytes are taken.
  const auto write = [&](CArraySource kind, std::string_view bytes) -> std::string {
    source = kind;
    streamWriteAll(*array, bytes);
    return streamErrorDetail(*array);
  };
  // source was ObjectName before the stream was made, yet these are accepted as plain bytes:
  // creating the stream sets it to Bytes.
  EXPECT_EQ(write(source, "\1\2\3"), "");
  EXPECT_EQ(write(CArraySource::ObjectName, "object"), "Identifier not aligned on 8 byte boundary, off by 3.");
  EXPECT_EQ(write(CArraySource{2}, "x"), "Invalid source type 2, must be 0 or 1.");
  // The two refused writes left the three pending bytes alone, so five more complete the word. The
  // first byte becomes the lowest: 0x0807060504030201.
  EXPECT_EQ(write(CArraySource::Bytes, "\4\5\6\7\10"), "");
  EXPECT_EQ(write(CArraySource::ObjectName, "object"), "");
  // A name counts as one word of 8 bytes, whatever the number of its letters.
  EXPECT_EQ(array->bytesWritten, 2 * sizeof(uint64_t));
  EXPECT_EQ(write(CArraySource::Bytes, "\11\12"), "");
  // Closing fills up the last word with zeros, so the bytes 9 and 10 become 0x0000000000000a09.
  EXPECT_EQ(streamClose(*array), StreamCode::Ok);
  EXPECT_EQ(output.text(),
            "static const uint64_t words[] = {\n 0x0807060504030201, (uint64_t)&object, 0x0000000000000a09,\n};\n\n");

  const Output byteOutput(4096);
  const RcPtr<ByteStream> bytes = streamToCArray(&*byteOutput, CArrayType::Uint8, "bytes", &source);
  source = CArraySource::ObjectName;
  EXPECT_EQ(streamWrite(*bytes, "object", 1, 7), 0U);
  EXPECT_STREQ(streamErrorDetail(*bytes), "An address does not fit an array of bytes.");

  // A bad argument still yields a stream, one that carries the error code, so the result can be
  // asked without a null check.
  EXPECT_EQ(streamToCArray(nullptr, CArrayType::Uint8, "x", &source)->code(), StreamCode::InvalidArgument);
  EXPECT_EQ(streamToCArray(streamFromString("x"), CArrayType::Uint8, "x", &source)->code(), StreamCode::WrongMode);
}

}  // namespace
}  // namespace vrn
