/*
 * Checks what the readers and writers of stored objects answer: a code for a broken head or body,
 * the object for a good one. Stream cases run on bytes in memory, made by hand or gathered from a
 * writer with writtenBy, and each read gets a new stream because reading uses it up. File cases
 * choose the form by the extension of the name and work in the current folder.
 */
#include "zarn/io/zarn_io.h"

#include <cstdio>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "core/stream/memory_streams.h"
#include "support/streams.h"
#include "support/trans_paths.h"
#include "zarn/base/hash_text.h"
#include "zarn/base/stored_forms.h"
#include "zarn/text/att_text.h"

namespace vrn {
namespace {

// The code without a component. A fault in the body of a dynatrans is reported with
// ZarnComponent::Dynatrans added, so those checks spell out their own code.
constexpr ZarnCode kBadData = zarnCode(ZarnKind::BadData);

// For input that must be refused: getting an object back fails the test, and the code is returned
// to be compared.
ZarnCode readCode(std::string_view bytes) {
  const RcPtr<ByteStream> stream = streamFromString(bytes);
  ZarnCode code = 0;
  EXPECT_FALSE(zarn_read(*stream, code, nullptr, nullptr, 0));
  return code;
}

// A stream whose first line is not "Zarn", or is cut short as in "Zar", has bad magic. Once that
// line is right, a type name that is missing, not accepted or 200 letters long is bad data
// instead.
TEST(ZarnRead, SaysWhatIsWrongWithTheHead) {
  EXPECT_EQ(readCode(""), zarnCode(ZarnKind::BadMagic));
  EXPECT_EQ(readCode("Zar"), zarnCode(ZarnKind::BadMagic));
  EXPECT_EQ(readCode("Barn\nuhash\n"), zarnCode(ZarnKind::BadMagic));
  EXPECT_EQ(readCode("Zarn\n"), kBadData);
  EXPECT_EQ(readCode("Zarn\nfcomptrans\n"), kBadData);
  EXPECT_EQ(readCode("Zarn\n" + std::string(200, 't') + "\n"), kBadData);
}

TEST(ZarnRead, GivesEachCallerOnlyWhatItExpects) {
  // A hash table is no transducer, and a transducer no hash table.
  uhash table(4);
  table.insert("key", 7);
  const std::string hash = test::writtenBy([&](ByteStream& s) { return zarn_uhash_write(table, s); });
  EXPECT_EQ(readCode(hash), kBadData);
  {
    const RcPtr<ByteStream> stream = streamFromString(hash);
    // The status names the type that was found, which the bare code of zarn_read does not tell.
    const ZarnOr<TransPtr> read = readTrans(*stream, nullptr, nullptr, 0);
    EXPECT_EQ(read.status().message(), "The stream holds a string hash table (\"uhash\"), not a transducer.");
  }
  {
    const RcPtr<ByteStream> stream = streamFromString(hash);
    const ZarnOr<Owned<uhash>> read = readTaggedHash(*stream);
    ASSERT_TRUE(read.ok()) << zarnCode(read);
    EXPECT_EQ((*read)->find("key"), 7U);
  }
  const RcPtr<dynatrans> t = test::randomTransducer(1);
  const std::string dynamic = test::writtenBy([&](ByteStream& s) { return zarn_write(*t, s); });
  const RcPtr<ByteStream> stream = streamFromString(dynamic);
  EXPECT_EQ(zarnCode(readTaggedHash(*stream)), kBadData);
}

TEST(ZarnRead, ReadsTheDynamicFormItWrites) {
  const RcPtr<dynatrans> t = test::randomTransducer(1);
  const std::string dynamic = test::writtenBy([&](ByteStream& s) { return zarn_write(*t, s); });
  const RcPtr<ByteStream> stream = streamFromString(dynamic);
  ZarnCode code = 0;
  const TransPtr back = zarn_read(*stream, code, nullptr, nullptr, 0);
  ASSERT_TRUE(back) << code;
  EXPECT_TRUE(test::samePaths(test::listPaths(*t), test::listPaths(*back)));
  // Magic and type are right here and the body is not, so the code names the component.
  EXPECT_EQ(readCode("Zarn\ndynatrans\nx\n"), zarnCode(ZarnKind::BadData, ZarnComponent::Dynatrans));
}

TEST(ZarnRead, RefusesObjectsNestedDeeperThanSixtyFour) {
  uhash table;
  table.insert("k", 1);
  const std::string bytes = test::writtenBy([&](ByteStream& s) { return zarn_uhash_write(table, s); });
  // The read of an object inside `outer` others.
  const auto readInside = [&](int outer) {
    // Each TaggedReadDepth counts as one open read for as long as it lives. The optionals let the
    // vector be sized first and the guards be built in place; they end with the lambda, which
    // brings the count down again. With 63 of them the read is the 64th and passes, with 64 it is
    // refused.
    std::vector<std::optional<TaggedReadDepth>> depths(static_cast<size_t>(outer));
    for (auto& depth : depths) depth.emplace();
    const RcPtr<ByteStream> stream = streamFromString(bytes);
    const ZarnOr<Owned<uhash>> answer = readTaggedHash(*stream);
    const bool read = answer.ok() && *answer != nullptr;
    EXPECT_EQ(zarnCode(answer), read ? kZarnOk : kBadData) << outer;
    return read;
  };
  EXPECT_TRUE(readInside(0));
  EXPECT_TRUE(readInside(TaggedReadDepth::kMost - 1));
  EXPECT_FALSE(readInside(TaggedReadDepth::kMost));
  EXPECT_TRUE(readInside(0));  // The count falls again as the reads end.
}

TEST(ZarnFiles, AreReadByExtension) {
  struct Case {
    const char* name;
    ZarnCode code;
  };
  // The extension is compared in exact case, so "x.NANO" is unknown, and so is ".nano", which has
  // no name before the dot. In "a.b.nano" the last dot decides.
  for (const Case& c :
       {Case{"model.txt", zarnCode(ZarnKind::UnknownFileType)}, Case{".nano", zarnCode(ZarnKind::UnknownFileType)},
        Case{"noextension", zarnCode(ZarnKind::UnknownFileType)},
        Case{"a.b.nano", zarnCode(ZarnKind::BadMagic)},  // Opened on first read: none there.
        Case{"missing.zarn", zarnCode(ZarnKind::BadMagic)}, Case{"x.NANO", zarnCode(ZarnKind::UnknownFileType)}}) {
    TransPtr t;
    EXPECT_EQ(zarn_read_file(c.name, nullptr, nullptr, t, 0), c.code) << c.name;
    EXPECT_FALSE(t);
  }
  // A slash gets no special treatment: when the last dot is in a folder name, the rest of the path
  // is the extension.
  EXPECT_EQ(zarn_file_extension("dir.d/file"), "d/file");
  EXPECT_EQ(zarn_file_extension("a.b.att"), "att");
}

TEST(ZarnFiles, AreWrittenByExtension) {
  const RcPtr<dynatrans> t = test::randomTransducer(3);
  ASSERT_EQ(zarn_write_file(*t, "written.att", true), kZarnOk);
  ASSERT_EQ(zarn_write_file(*t, "written.dot", false), kZarnOk);
  ASSERT_EQ(zarn_write_file(*t, "written.ltran", false), kZarnOk);
  EXPECT_TRUE(zarn_read_whole_file("written.att")->starts_with("0 "));
  EXPECT_TRUE(zarn_read_whole_file("written.dot")->starts_with("digraph {\n"));
  EXPECT_TRUE(zarn_read_whole_file("written.ltran")->starts_with("Zarn\ndynatrans\n"));
  EXPECT_TRUE(zarn_is_sorted(*t));  // The stream form sorts first.
  String error;
  RcPtr<dynatrans> back;
  ASSERT_EQ(zarn_read_att_file(back, error, "written.att", nullptr, nullptr), kZarnOk) << error;
  EXPECT_TRUE(test::samePaths(test::listPaths(*t), test::listPaths(*back)));
  ASSERT_EQ(zarn_read_dot_file(back, error, "written.dot", nullptr, nullptr), kZarnOk) << error;
  EXPECT_TRUE(test::samePaths(test::listPaths(*t), test::listPaths(*back)));
  TransPtr stored;
  ASSERT_EQ(zarn_read_file("written.ltran", nullptr, nullptr, stored, 0), kZarnOk);
  EXPECT_TRUE(test::samePaths(test::listPaths(*t), test::listPaths(*stored)));
  EXPECT_EQ(zarn_read_dot_file(back, error, "missing.dot", nullptr, nullptr),
            zarnCode(ZarnKind::BadData, ZarnComponent::Dynatrans));
  for (const char* name : {"written.att", "written.dot", "written.ltran"}) std::remove(name);
}

TEST(ZarnFiles, AFullDeviceOrAMissingFolderIsReported) {
  const RcPtr<dynatrans> t = test::randomTransducer(3);
  // /dev/full can be opened but refuses what is written to it, which tells a failed write from a
  // failed open. Its name has no known extension and is written to all the same, whereas a read by
  // name needs one.
  EXPECT_EQ(zarn_write_file(*t, "/dev/full", false), zarnCode(ZarnKind::WriteFailed));
  EXPECT_EQ(zarn_write_file(*t, "no/such/folder/t.zarn", false), zarnCode(ZarnKind::OpenFailed));
  EXPECT_EQ(zarn_write_file(*t, "no/such/folder/t.dot", false), zarnCode(ZarnKind::OpenFailed));
}

}  // namespace
}  // namespace vrn
