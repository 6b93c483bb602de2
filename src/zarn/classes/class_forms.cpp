#include "zarn/classes/class_forms.h"

#include <charconv>
#include <cinttypes>

#include "core/stream/memory_streams.h"
#include "zarn/base/hash_text.h"
#include "zarn/base/tagged.h"
#include "zarn/nano/nano_forms.h"

namespace vrn {
namespace {

constexpr ZarnError kBadClassData = zarnError(ZarnKind::BadData, ZarnComponent::Classtrans2);
constexpr ZarnError kWrongKind = zarnError(ZarnKind::BadData);
// Without its main network, or with a class missing, a tree can be neither written nor made a record.
constexpr ZarnError kIncompleteTree = zarnError(ZarnKind::BadParameters, ZarnComponent::Classtrans2);
constexpr int kVersion = 3;
constexpr int kOldestVersion = -1;  // Without a version line, and without names.
constexpr int kFirstVersion = 1;
constexpr int kOneBasedVersion = 2;  // Numbered its classes from 1, and began the spare index after the names.
constexpr size_t kMostLine = 126;
constexpr size_t kFirstImageRoom = 1024;
constexpr size_t kMostImageRoom = size_t{1} << 32;

// Holds the embedded flag of a network for the length of a write or conversion.
class EmbeddedFor {
 public:
  EmbeddedFor(zarn_trans& t, int flag) : t_(t), previous_(t.setEmbedded(flag)) {}
  ~EmbeddedFor() { t_.setEmbedded(previous_); }
  EmbeddedFor(const EmbeddedFor&) = delete;
  EmbeddedFor& operator=(const EmbeddedFor&) = delete;

 private:
  zarn_trans& t_;
  int previous_;
};

// ---- Writing ----

ZarnStatus writeEmptyIndex(ByteStream& stream) { return writeHashText(uhash(), stream); }

// ---- Reading ----

// "a b" of two decimals, the first signed, as a whole line.
template <typename First, typename Second>
bool scanPair(std::string_view line, First& first, Second& second) {
  const char* end = line.data() + line.size();
  const auto [afterFirst, firstError] = std::from_chars(line.data(), end, first);
  if (firstError != std::errc{} || afterFirst == end || *afterFirst != ' ') return false;
  const auto [afterSecond, secondError] = std::from_chars(afterFirst + 1, end, second);
  return secondError == std::errc{} && afterSecond == end;
}

template <typename Number>
bool scanOne(std::string_view line, Number& number) {
  const char* end = line.data() + line.size();
  const auto [after, error] = std::from_chars(line.data(), end, number);
  return error == std::errc{} && after == end;
}

// The version from a line that begins with "version" or "x-version", or the oldest form's -1 for any other line.
bool scanVersion(std::string_view line, int& version, bool& isVersionLine) {
  isVersionLine = line.starts_with("version") || line.starts_with("x-version");
  version = kOldestVersion;
  if (!isVersionLine) return true;
  const size_t blank = line.find(' ');
  return blank != std::string_view::npos && scanOne(line.substr(blank + 1), version);
}

// The head of a nested object, whose tag must be one of those the caller expects.
ZarnStatus readNestedHead(ByteStream& stream, const TaggedReadDepth& depth, String& tag) {
  if (depth.tooDeep()) return kWrongKind;
  return readZarnHead(stream, tag);
}

ZarnOr<Owned<uhash>> readIndex(ByteStream& stream) {
  const TaggedReadDepth depth;
  String tag;
  VRN_TRY(readNestedHead(stream, depth, tag));
  if (tag != kUhashTag) return kWrongKind;
  return readUhashText(stream);
}

// A class or a main network: a nano transducer, or (where `classes` allows) a class transducer. A class that does not
// come at all is the caller's BadData.
ZarnOr<TransPtr> readNetwork(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag,
                             bool classes) {
  const TaggedReadDepth depth;
  String tag;
  if (ZarnStatus head = readNestedHead(stream, depth, tag); failed(head)) {
    return head == zarnError(ZarnKind::BadMagic) ? kBadClassData : std::move(head);
  }
  if (tag == kNanoTag) return zarnAnswerAs<TransPtr>(readNano(stream, inputs, outputs, tableFlag));
  if (classes && tag == kClassTag) return zarnAnswerAs<TransPtr>(readClasstrans2(stream, inputs, outputs, tableFlag));
  return kWrongKind;
}

// Every number in the index must name a class that came.
bool indexFits(const uhash& names, uint64_t count) {
  bool fits = true;
  names.forEach([&](const uhash::Entry& entry) { fits = fits && entry.value < count; });
  return fits;
}

}  // namespace

ZarnStatus classtrans2::write(ByteStream& stream) const {
  if (!main_) return kIncompleteTree;
  // An embedded one stores no classes, and counts none: its parent stores and counts them, and readers pass over its
  // count, so that it writes the same again when read on its own.
  const uint64_t count = embedded_ || !set_ ? 0 : set_->count();
  if (!embedded_ && set_) {
    for (const TransPtr& cls : set_->classes) {
      if (!cls) return kIncompleteTree;
    }
  }
  zarn_io::Writer out(stream);
  writeZarnHead(out, kClassTag);
  out.print("x-version %d\n", kVersion);
  out.print("%d %" PRIu64 "\n", sorted_ ? 1 : 0, count);
  out.putU32(embedded_ ? 1 : 0);
  VRN_TRY(out.finish());
  if (!embedded_) {
    const uhash none;
    VRN_TRY(writeHashText(set_ ? set_->names : none, stream));
    VRN_TRY(writeEmptyIndex(stream));
  }
  {
    const EmbeddedFor flag(*main_, embedded_ ? 1 : 0);
    VRN_TRY(main_->write(stream));
  }
  if (embedded_ || !set_) return ZarnError::Ok;
  for (const TransPtr& cls : set_->classes) {
    const EmbeddedFor flag(*cls, 1);
    VRN_TRY(cls->write(stream));
  }
  return ZarnError::Ok;
}

namespace {

struct ClassHead {
  int version = kOldestVersion;
  bool sorted = false;
  uint64_t count = 0;
  bool embedded = false;
};

ZarnOr<ClassHead> readClassHead(ByteStream& stream) {
  ClassHead head;
  String line;
  bool isVersionLine = false;
  if (!zarn_io::readLine(stream, kMostLine, line) || !scanVersion(line, head.version, isVersionLine)) {
    return kBadClassData;
  }
  if (head.version != kOldestVersion && (head.version < kFirstVersion || head.version > kVersion)) {
    return zarnError(ZarnKind::UnsupportedVersion, ZarnComponent::Classtrans2);
  }
  if (isVersionLine && !zarn_io::readLine(stream, kMostLine, line)) return kBadClassData;
  int sorted = 0;
  const bool scanned = head.version == kOldestVersion ? scanOne(line, head.count) : scanPair(line, sorted, head.count);
  if (!scanned) return kBadClassData;
  head.sorted = sorted != 0;
  uint32_t embedded = 0;
  if (head.version == kVersion && !zarn_io::readU32(stream, embedded)) return kBadClassData;
  head.embedded = embedded != 0;
  return head;
}

// The index from class name to number, and the spare index after it, which nothing uses.
ZarnOr<Owned<uhash>> readClassNames(ByteStream& stream, int version) {
  ZarnOr<Owned<uhash>> names = readIndex(stream);
  if (!names.ok() || version < kOneBasedVersion) return names;
  if (ZarnOr<Owned<uhash>> spare = readIndex(stream); !spare.ok()) return spare.takeStatus();
  if (version == kOneBasedVersion) {
    uhash lowered;
    (*names)->forEach([&](const uhash::Entry& entry) {
      lowered.insert(entry.key(), entry.value == 0 ? uhash::kMissing : entry.value - 1);
    });
    **names = std::move(lowered);
  }
  return names;
}

// The classes that follow the main network, read as they come, so that a count the data does not back costs nothing.
// A nested class transducer that stores no classes of its own shares the root's.
ZarnStatus readClasses(ByteStream& stream, uint64_t count, classtrans2& ct, zarn_symtab* inputs, zarn_symtab* outputs,
                       int tableFlag) {
  ClassSet& set = *ct.classSet();
  for (uint64_t c = 0; c < count; ++c) {
    ZarnOr<TransPtr> read = readNetwork(stream, inputs, outputs, tableFlag, true);
    if (!read.ok()) return read.takeStatus();
    TransPtr cls = std::move(*read);
    if (cls->kind() == TransKind::Class) {
      auto* nested = static_cast<classtrans2*>(cls.get());
      if (!nested->classSet()) nested->joinClasses(ct.classSet(), true);
    }
    set.classes.push_back(std::move(cls));
    set.weights.push_back(0);
  }
  return ZarnError::Ok;
}

}  // namespace

ZarnOr<RcPtr<classtrans2>> readClasstrans2(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs,
                                           int tableFlag) {
  ZarnOr<ClassHead> head = readClassHead(stream);
  if (!head.ok()) return head.takeStatus();
  // The oldest form has no index: its classes have no names to be found by.
  Owned<uhash> names = makeOwned<uhash>();
  if (!head->embedded && head->version != kOldestVersion) {
    ZarnOr<Owned<uhash>> index = readClassNames(stream, head->version);
    if (!index.ok()) return index.takeStatus();
    names = std::move(*index);
  }

  ZarnOr<TransPtr> network = readNetwork(stream, inputs, outputs, tableFlag, false);
  if (!network.ok()) return network.takeStatus();
  RcPtr<nanotrans> main(static_cast<nanotrans*>(network->get()));
  if (!inputs) inputs = main->inputSymbols();
  if (!outputs) outputs = main->outputSymbols();

  RcPtr<classtrans2> ct = zarn_classtrans2_alloc();
  ct->setSortedFlag(head->sorted);
  ct->setEmbedded(head->embedded ? 1 : 0);
  if (head->embedded) {
    // A member of a tree: its parent gives it the classes.
    ct->joinClasses(nullptr, false);
    VRN_TRY(ct->adoptMain(std::move(main)));
    return ct;
  }
  VRN_TRY(readClasses(stream, head->count, *ct, inputs, outputs, tableFlag));
  if (!indexFits(*names, head->count)) return kBadClassData;
  ClassSet& set = *ct->classSet();
  set.names = std::move(*names);
  ++set.namesEpoch;
  VRN_TRY(ct->adoptMain(std::move(main)));
  return ct;
}

// ---- The record ----

namespace {

constexpr ZarnError kTooLargeForRecord = zarnError(ZarnKind::TooLargeForRom, ZarnComponent::Classtrans2);
constexpr size_t kImagePiece = 4096;

// Each class's network as a nano record, with whether it is sorted and whether it was a class transducer.
ZarnStatus fillClassRecords(const ClassSet* set, ZarnClassRom& made) {
  const uint64_t count = set ? set->count() : 0;
  if (count > UINT32_MAX) return kTooLargeForRecord;
  const auto classes = allocateArray(made.classes, made.classCount, count);
  const auto nested = allocateArray(made.nested, made.classCount, count);
  const auto sorted = allocateArray(made.classSorted, made.classCount, count);
  for (uint64_t c = 0; c < count; ++c) {
    zarn_trans* cls = set->classes[c].get();
    if (!cls) return kIncompleteTree;
    sorted[c] = zarn_is_sorted(*cls) ? 1 : 0;
    zarn_trans* network = cls;
    if (zarn_is_classtrans2(cls)) {
      nested[c] = 1;
      network = static_cast<classtrans2*>(cls)->main().get();
      if (!network) return kIncompleteTree;
    }
    const EmbeddedFor flag(*network, 1);
    VRN_TRY(fillNanoRom(*network, classes[c]));
  }
  return ZarnError::Ok;
}

// The whole index of names, however long, in its stream form.
ZarnStatus fillIndexImage(const ClassSet* set, ZarnClassRom& made) {
  const RcPtr<ByteStream> image = streamFromCircularBuffer(kFirstImageRoom, kMostImageRoom);
  const uhash none;
  VRN_TRY(writeHashText(set ? set->names : none, *image));
  String bytes;
  char piece[kImagePiece];
  for (size_t got = 0; (got = streamRead(*image, piece, 1, sizeof piece)) > 0;) bytes.append(piece, got);
  if (bytes.size() > UINT32_MAX) return kTooLargeForRecord;
  setArray(made.image, made.imageSize, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  return ZarnError::Ok;
}

}  // namespace

ZarnOr<RecordPtr<ZarnClassRom>> classtrans2ToRom(zarn_trans* t) {
  if (!zarn_is_classtrans2(t)) return zarnError(ZarnKind::NotSupported, ZarnComponent::Classtrans2);
  auto& ct = static_cast<classtrans2&>(*t);
  if (!ct.main()) return kIncompleteTree;
  RecordPtr<ZarnClassRom> made = newRecord<ZarnClassRom>();
  VRN_TRY(fillNanoRom(*ct.main(), made->main));
  const ClassSet* set = ct.classSet();
  VRN_TRY(fillClassRecords(set, *made));
  VRN_TRY(fillIndexImage(set, *made));
  made->sorted = ct.isSorted() ? 1 : 0;
  // Filling sorted the networks' arcs, which voids the arcs that the contexts of every member of the tree recorded.
  if (set) ++ct.classSet()->generation;
  (void)ct.reindex();
  return made;
}

ZarnCode zarn_classtrans2_to_rom(zarn_trans* t, RecordPtr<ZarnClassRom>& rom) {
  return splitZarnResult(classtrans2ToRom(t), rom);
}

namespace {

ZarnOr<Owned<uhash>> namesOfRecord(const ZarnClassRom& rom) {
  const RcPtr<ByteStream> image = streamFromMemory(rom.imageSize > 0 ? rom.image : reinterpret_cast<const uint8_t*>(""),
                                                   rom.imageSize, StreamMode::Read);
  ZarnOr<Owned<uhash>> names = readIndex(*image);
  if (names.ok() && !indexFits(**names, rom.classCount)) return kBadClassData;
  return names;
}

// The classes over the main network's tables; one that was a class transducer is one again, a member of the tree.
ZarnStatus readRecordClasses(const ZarnClassRom& rom, classtrans2& ct, zarn_symtab* inputs, zarn_symtab* outputs) {
  ClassSet& set = *ct.classSet();
  for (uint32_t c = 0; c < rom.classCount; ++c) {
    ZarnOr<RcPtr<nanotrans>> made = nanoFromRom(rom.classes[c], inputs, outputs);
    if (!made.ok()) return made.takeStatus();
    RcPtr<nanotrans> nano = std::move(*made);
    TransPtr cls = nano;
    if (rom.nested[c] != 0) {
      RcPtr<classtrans2> wrapper = zarn_classtrans2_alloc();
      if (failed(wrapper->adoptMain(nano))) (void)wrapper->adoptMain(nullptr);
      wrapper->joinClasses(ct.classSet(), true);
      cls = wrapper;
    }
    set.classes.push_back(std::move(cls));
    set.weights.push_back(0);
  }
  return ZarnError::Ok;
}

}  // namespace

ZarnOr<RcPtr<classtrans2>> classtrans2FromRom(const ZarnClassRom& rom, zarn_symtab* inputs, zarn_symtab* outputs) {
  if (!isWhole(rom.classes, rom.classCount) || !isWhole(rom.image, rom.imageSize) ||
      !isWhole(rom.nested, rom.classCount) || !isWhole(rom.classSorted, rom.classCount)) {
    return kBadClassData;
  }
  RcPtr<classtrans2> ct = zarn_classtrans2_alloc();
  ct->setSortedFlag(rom.sorted != 0);
  ZarnOr<Owned<uhash>> names = namesOfRecord(rom);
  if (!names.ok()) return names.takeStatus();

  ZarnOr<RcPtr<nanotrans>> madeMain = nanoFromRom(rom.main, inputs, outputs);
  if (!madeMain.ok()) return madeMain.takeStatus();
  RcPtr<nanotrans> main = std::move(*madeMain);
  if (!inputs) inputs = main->inputSymbols();
  if (!outputs) outputs = main->outputSymbols();
  if (!inputs || !outputs) return kBadClassData;

  VRN_TRY(readRecordClasses(rom, *ct, inputs, outputs));
  ClassSet& set = *ct->classSet();
  set.names = std::move(**names);
  ++set.namesEpoch;
  VRN_TRY(ct->adoptMain(std::move(main)));
  inputs->buildIndex();
  outputs->buildIndex();
  return ct;
}

ZarnCode zarn_classtrans2_from_rom(const ZarnClassRom& rom, RcPtr<classtrans2>& result, zarn_symtab* inputs,
                                   zarn_symtab* outputs) {
  return splitZarnResult(classtrans2FromRom(rom, inputs, outputs), result);
}

const char* classtrans2_version_text() { return "s_version"; }

}  // namespace vrn
